# The test program carries qelclick's compiled resources as its own, and reads
# setup's resources compiled around a stand-in payload archive.
qel_embed_resources(resources_tests "${QEL_QELCLICK_RES}")

set(stand_in_archive "${CMAKE_CURRENT_BINARY_DIR}/resources_stand_in_archive.zip")
file(CONFIGURE OUTPUT "${stand_in_archive}"
  CONTENT "A stand-in for the payload archive, of odd length.\n")
set(setup_test_res "${CMAKE_CURRENT_BINARY_DIR}/resources_setup.res")
qel_setup_resources(resources_setup_res "${setup_test_res}" ARCHIVE "${stand_in_archive}")
add_dependencies(resources_tests resources_setup_res)

target_compile_definitions(resources_tests PRIVATE
  QEL_TEST_QELCLICK_RES="${QEL_QELCLICK_RES}"
  QEL_TEST_SETUP_RES="${setup_test_res}"
  QEL_TEST_STAND_IN_ARCHIVE="${stand_in_archive}")
