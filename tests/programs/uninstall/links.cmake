# The inventory runs inside the test program for the inventory tests; every
# other test runs qelclick itself as a process on the program machine.
target_link_libraries(${area}_tests PRIVATE qelclick_core program_machine)
