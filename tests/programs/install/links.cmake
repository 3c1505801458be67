# The install modules under test in this program (qelclick_core), and the
# machine that runs qelclick itself for the install dialog scenarios (the
# x86 build's image starts its host build too).
target_link_libraries(${area}_tests PRIVATE qelclick_core program_machine)
target_compile_definitions(${area}_tests PRIVATE QELCLICK_HOST="$<TARGET_FILE:qelclick>")
