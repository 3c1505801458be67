# The PE checks read the files of the Windows builds (cmake/windows_builds.cmake).
find_program(QEL_LLVM_READOBJ NAMES llvm-readobj-14 llvm-readobj REQUIRED)
if(QEL_BUILD_WINDOWS)
  set(pe_windows_built 1)
  add_dependencies(${area}_tests windows_builds windows_build_setup)
else()
  set(pe_windows_built 0)
endif()
target_compile_definitions(${area}_tests PRIVATE
  "QEL_LLVM_READOBJ=\"${QEL_LLVM_READOBJ}\""
  "QEL_PE_BUILDS_DIR=\"${QEL_WINDOWS_BUILDS_DIR}\""
  "QEL_PE_SETUP_EXE=\"${QEL_SETUP_EXE}\""
  "QEL_PE_WINDOWS_BUILT=${pe_windows_built}")

# Wine's own DLLs, whose export tables the import checks read; empty when
# Wine is not installed (those checks are then skipped).
find_path(QEL_WINE_DLLS_X64 kernel32.dll NO_DEFAULT_PATH PATHS
  /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows /usr/lib64/wine/x86_64-windows)
find_path(QEL_WINE_DLLS_X86 kernel32.dll NO_DEFAULT_PATH PATHS
  /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows /usr/lib/x86_64-linux-gnu/wine/i386-windows)
if(QEL_BUILD_WINDOWS)
  add_dependencies(${area}_tests setup_res)
endif()
target_compile_definitions(${area}_tests PRIVATE
  "QEL_WINE_DLLS_X64=\"$<$<BOOL:${QEL_WINE_DLLS_X64}>:${QEL_WINE_DLLS_X64}>\""
  "QEL_WINE_DLLS_X86=\"$<$<BOOL:${QEL_WINE_DLLS_X86}>:${QEL_WINE_DLLS_X86}>\""
  "QEL_PE_PAYLOAD_ARCHIVE=\"${QEL_PAYLOAD_ARCHIVE}\""
  "QEL_PE_QELCLICK_RES=\"${QEL_QELCLICK_RES}\""
  "QEL_PE_SETUP_RES=\"${QEL_SETUP_RES}\"")
