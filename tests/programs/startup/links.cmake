# The installer shell's sources under test, and the machine that runs
# qelclick itself for the start-up scenarios.
target_sources(${area}_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/installer/shell/instance_lock.cpp
  ${CMAKE_SOURCE_DIR}/installer/shell/path_split.cpp
  ${CMAKE_SOURCE_DIR}/installer/shell/spooler_control.cpp
  ${CMAKE_SOURCE_DIR}/installer/shell/trace.cpp)
target_link_libraries(${area}_tests PRIVATE qelcommon program_machine)
