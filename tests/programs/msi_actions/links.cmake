# The MSI's custom actions, called in this test program as Windows Installer
# calls them in its own process; the programs they start run on the
# program machine.
target_link_libraries(${area}_tests PRIVATE qelmsica program_machine)
