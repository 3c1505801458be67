# The programs' shared platform code, and qelclick run for real on the
# machine (with the start-up fixture of the shell tests) for the attacks on
# its start-up.
target_sources(${area}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/shell/qelclick_machine.cpp)
target_link_libraries(${area}_tests PRIVATE qelcommon)
add_dependencies(${area}_tests qelclick)
target_compile_definitions(${area}_tests PRIVATE
  QELCLICK_HOST="$<TARGET_FILE:qelclick>"
  QEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
