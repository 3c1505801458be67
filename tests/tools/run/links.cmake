# The tests source the shell functions of ./run's steps.
target_compile_definitions(run_tests PRIVATE QEL_RUN_STEPS="${CMAKE_SOURCE_DIR}/cmake/steps.sh")
