# The inventory runs inside the test program for the inventory tests; every
# other test runs qelclick itself as a process on the program machine.
target_sources(${area}_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/installer/uninstall/inventory.cpp
  ${CMAKE_SOURCE_DIR}/installer/install/architecture.cpp
  ${CMAKE_SOURCE_DIR}/installer/shell/spooler_control.cpp
  ${CMAKE_SOURCE_DIR}/installer/shell/spooler_records.cpp)
target_link_libraries(${area}_tests PRIVATE qelcommon program_machine)
