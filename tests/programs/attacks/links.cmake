# loader_test: the loader scenarios start the real Windows builds (the
# simulated loader reads their imports and load configuration), run the host
# builds of qelclick and setup, and use the program machine; the attacks on
# qelclick's start-up use that machine too.
target_link_libraries(${area}_tests PRIVATE qelcommon program_machine)
add_dependencies(${area}_tests qelclick setup)
if(QEL_BUILD_WINDOWS)
  add_dependencies(${area}_tests windows_builds windows_build_setup)
endif()
target_compile_definitions(${area}_tests PRIVATE
  QELCLICK_HOST="$<TARGET_FILE:qelclick>"
  QEL_HOST_SETUP="$<TARGET_FILE:setup>"
  QEL_LOADER_BUILDS_DIR="${QEL_WINDOWS_BUILDS_DIR}"
  QEL_LOADER_SETUP_EXE="${QEL_SETUP_EXE}"
  QEL_LOADER_WINDOWS_BUILT=$<BOOL:${QEL_BUILD_WINDOWS}>)
