# setup runs for real on the machine: its host build for the image of the
# Windows setup.exe, the host builds of qelwizard and qelclick for the images
# it unpacks, and a stand-in for the companion service program. The payload
# archive is read independently of setup's reader.
add_executable(setup_companion_standin ${area_dir}/companion/companion_standin.cpp)
target_link_libraries(setup_companion_standin PRIVATE winsim_entry winsim)

target_sources(${area}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/builds/payload/raw_zip.cpp)
target_link_libraries(${area}_tests PRIVATE ZLIB::ZLIB program_machine qelclick_core)
add_dependencies(${area}_tests setup qelwizard qelclick setup_companion_standin)
set(setup_test_payload "")
set(setup_test_res "")
if(QEL_BUILD_WINDOWS)
  set(setup_test_payload "${QEL_PAYLOAD_ARCHIVE}")
  set(setup_test_res "${QEL_SETUP_RES}")
  add_dependencies(${area}_tests payload setup_res windows_build_setup)
endif()
target_compile_definitions(${area}_tests PRIVATE
  QEL_HOST_SETUP="$<TARGET_FILE:setup>"
  QEL_HOST_QELWIZARD="$<TARGET_FILE:qelwizard>"
  QEL_HOST_QELCLICK="$<TARGET_FILE:qelclick>"
  QEL_HOST_COMPANION="$<TARGET_FILE:setup_companion_standin>"
  QEL_TEST_PAYLOAD="${setup_test_payload}"
  QEL_TEST_SETUP_RES="${setup_test_res}"
  QEL_TEST_SETUP_EXE="${QEL_SETUP_EXE}")
