# setup runs for real on the setup machine (tests/support/setup_machine.h);
# the chain tests also read setup's builds and resources and the payload
# archive.
target_link_libraries(${area}_tests PRIVATE setup_machine qelclick_core)
set(setup_test_payload "")
set(setup_test_res "")
if(QEL_BUILD_WINDOWS)
  set(setup_test_payload "${QEL_PAYLOAD_ARCHIVE}")
  set(setup_test_res "${QEL_SETUP_RES}")
  add_dependencies(${area}_tests payload setup_res windows_build_setup)
endif()
target_compile_definitions(${area}_tests PRIVATE
  QEL_HOST_SETUP="$<TARGET_FILE:setup>"
  QEL_TEST_PAYLOAD="${setup_test_payload}"
  QEL_TEST_SETUP_RES="${setup_test_res}"
  QEL_TEST_SETUP_EXE="${QEL_SETUP_EXE}")
