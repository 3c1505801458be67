# The installer shell's modules under test (qelclick_core), and the machine
# that runs qelclick itself for the start-up scenarios.
target_link_libraries(${area}_tests PRIVATE qelclick_core program_machine)
