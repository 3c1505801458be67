# The PE checks read the files of the Windows builds (cmake/windows_builds.cmake).
find_program(QEL_LLVM_READOBJ NAMES llvm-readobj-14 llvm-readobj REQUIRED)
if(QEL_BUILD_WINDOWS)
  set(pe_windows_built 1)
  add_dependencies(${area}_tests windows_builds)
  if(QEL_HAVE_SETUP_SOURCES)
    add_dependencies(${area}_tests windows_build_setup)
  endif()
else()
  set(pe_windows_built 0)
endif()
target_compile_definitions(${area}_tests PRIVATE
  "QEL_LLVM_READOBJ=\"${QEL_LLVM_READOBJ}\""
  "QEL_PE_BUILDS_DIR=\"${QEL_WINDOWS_BUILDS_DIR}\""
  "QEL_PE_SETUP_EXE=\"${QEL_SETUP_EXE}\""
  "QEL_PE_WINDOWS_BUILT=${pe_windows_built}"
  "QEL_PE_HAVE_QELCLICK=$<BOOL:${QEL_HAVE_QELCLICK_SOURCES}>"
  "QEL_PE_HAVE_SETUP=$<BOOL:${QEL_HAVE_SETUP_SOURCES}>")
