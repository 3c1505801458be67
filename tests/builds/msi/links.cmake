# The MSI read back with msitools, and built again by tools/msi/make_msi.py
# from the same inputs (msi/CMakeLists.txt). Skipped where the build made no
# MSI.
set(msi_built 0)
set(msi_command "")
set(msi_entries "")
if(QEL_MSI)
  set(msi_built 1)
  add_dependencies(${area}_tests msi payload)
  get_property(msi_command GLOBAL PROPERTY QEL_MSI_COMMAND)
  get_property(msi_entries GLOBAL PROPERTY QEL_PAYLOAD_ENTRIES)
endif()
list(JOIN msi_command "|" msi_command)
list(JOIN msi_entries "|" msi_entries)
target_compile_definitions(${area}_tests PRIVATE
  QEL_TEST_MSI_BUILT=${msi_built}
  QEL_TEST_MSI="${QEL_MSI}"
  QEL_TEST_MSI_COMMAND="${msi_command}"
  QEL_TEST_MSI_ENTRIES="${msi_entries}"
  QEL_TEST_MSI_VERSION="${QEL_PACKAGE_VERSION}"
  QEL_TEST_MSI_CUSTOM_ACTION="${QEL_MSI_CUSTOM_ACTION_x86}"
  QEL_TEST_PAYLOAD="${QEL_PAYLOAD_ARCHIVE}")
