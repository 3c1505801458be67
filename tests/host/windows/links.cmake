# The window tests load qelclick's compiled resources as a module.
add_dependencies(windows_tests qelclick_res)
target_compile_definitions(windows_tests PRIVATE QEL_TEST_QELCLICK_RES="${QEL_QELCLICK_RES}")
