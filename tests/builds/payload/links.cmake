# The payload tests read the packed payload (when the Windows builds are on),
# run the packer on fixtures and extract with the setup archive reader.
target_link_libraries(payload_tests PRIVATE setup_archive ZLIB::ZLIB)
add_dependencies(payload_tests qelpacker)
set(payload_qelclick_builds)
set(payload_archive "")
if(QEL_BUILD_WINDOWS)
  set(payload_archive "${QEL_PAYLOAD_ARCHIVE}")
  add_dependencies(payload_tests payload)
  foreach(arch IN LISTS QEL_WINDOWS_ARCHES)
    list(APPEND payload_qelclick_builds "${QEL_PAYLOAD_FOLDER_${arch}}=${QEL_QELCLICK_EXE_${arch}}")
  endforeach()
endif()
list(JOIN payload_qelclick_builds "|" payload_qelclick_builds)
target_compile_definitions(payload_tests PRIVATE
  QEL_TEST_PACKER="$<TARGET_FILE:qelpacker>"
  QEL_TEST_INF="${CMAKE_SOURCE_DIR}/package/qelpack.inf"
  QEL_TEST_PAYLOAD="${payload_archive}"
  QEL_TEST_QELCLICK_BUILDS="${payload_qelclick_builds}")
