# The tests run the qelsim command of this build.
add_dependencies(qelsim_tests qelsim)
target_compile_definitions(qelsim_tests PRIVATE QELSIM_PROGRAM="$<TARGET_FILE:qelsim>")
