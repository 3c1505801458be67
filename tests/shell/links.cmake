# The installer shell's sources under test, and qelclick itself for the
# start-up scenarios that run it on a simulated machine.
target_sources(${area}_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/installer/shell/instance_lock.cpp
  ${CMAKE_SOURCE_DIR}/installer/shell/path_split.cpp
  ${CMAKE_SOURCE_DIR}/installer/shell/spooler_control.cpp
  ${CMAKE_SOURCE_DIR}/installer/shell/trace.cpp)
target_link_libraries(${area}_tests PRIVATE qelcommon)
add_dependencies(${area}_tests qelclick)
target_compile_definitions(${area}_tests PRIVATE
  QELCLICK_HOST="$<TARGET_FILE:qelclick>"
  QEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
