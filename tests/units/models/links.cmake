# The model table and the hardware identifiers, from qelclick_core, checked
# against the package's INF.
target_link_libraries(${area}_tests PRIVATE qelclick_core)
target_compile_definitions(${area}_tests PRIVATE QEL_TEST_INF="${CMAKE_SOURCE_DIR}/package/qelpack.inf")
