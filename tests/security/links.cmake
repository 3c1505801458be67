# The programs' shared platform code (folder security, program start) and
# qelclick, setup and their companions for the attack scenarios.
target_link_libraries(${area}_tests PRIVATE qelcommon)
