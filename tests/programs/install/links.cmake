# The install modules under test in this program (with the shell modules they
# use), and the machine that runs qelclick itself for the install dialog
# scenarios (the x86 build's image starts its host build too).
target_sources(${area}_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/installer/install/architecture.cpp
  ${CMAKE_SOURCE_DIR}/installer/install/driver_registration.cpp
  ${CMAKE_SOURCE_DIR}/installer/install/driver_staging.cpp
  ${CMAKE_SOURCE_DIR}/installer/install/hardware_id.cpp
  ${CMAKE_SOURCE_DIR}/installer/install/model_table.cpp
  ${CMAKE_SOURCE_DIR}/installer/install/printer_setup.cpp
  ${CMAKE_SOURCE_DIR}/installer/install/usb_discovery.cpp
  ${CMAKE_SOURCE_DIR}/installer/shell/instance_lock.cpp
  ${CMAKE_SOURCE_DIR}/installer/shell/path_split.cpp
  ${CMAKE_SOURCE_DIR}/installer/shell/spooler_control.cpp
  ${CMAKE_SOURCE_DIR}/installer/shell/spooler_records.cpp
  ${CMAKE_SOURCE_DIR}/installer/shell/system_folder_path.cpp
  ${CMAKE_SOURCE_DIR}/installer/shell/trace.cpp)
target_link_libraries(${area}_tests PRIVATE qelcommon program_machine)
target_compile_definitions(${area}_tests PRIVATE QELCLICK_HOST="$<TARGET_FILE:qelclick>")
