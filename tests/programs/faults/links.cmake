# The flows run for real: setup unpacks the package, the package's own
# qelclick installs and removes; the payload is read as the setup tests read
# it. Each flow's sweep is split into shards so that ctest runs them side by
# side. Its scripted user still ends a program it has given up on, which
# under load can cut a program's own waits short, so it runs on its own
# (./run sweep, ctest label sweep) and not in the suites.
set(area_labels sweep)
target_sources(${area}_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/programs/setup/setup_machine.cpp
  ${CMAKE_SOURCE_DIR}/tests/builds/payload/raw_zip.cpp)
target_link_libraries(${area}_tests PRIVATE ZLIB::ZLIB program_machine)
add_dependencies(${area}_tests setup qelwizard qelclick)
set(faults_test_payload "")
if(QEL_BUILD_WINDOWS)
  set(faults_test_payload "${QEL_PAYLOAD_ARCHIVE}")
  add_dependencies(${area}_tests payload windows_build_setup)
endif()
target_compile_definitions(${area}_tests PRIVATE
  QEL_HOST_SETUP="$<TARGET_FILE:setup>"
  QEL_HOST_QELWIZARD="$<TARGET_FILE:qelwizard>"
  QEL_HOST_QELCLICK="$<TARGET_FILE:qelclick>"
  QEL_HOST_COMPANION=""
  QEL_TEST_PAYLOAD="${faults_test_payload}"
  QEL_TEST_SETUP_RES=""
  QEL_TEST_SETUP_EXE="${QEL_SETUP_EXE}")
