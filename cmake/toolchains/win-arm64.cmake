# Freestanding Windows build for ARM64.
set(QEL_WINDOWS_ARCH arm64)
set(QEL_WINDOWS_TRIPLE aarch64-w64-windows-gnu)
set(QEL_DLLTOOL_MACHINE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/clang-windows.cmake)
