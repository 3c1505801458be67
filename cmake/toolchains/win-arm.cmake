# Freestanding Windows build for 32-bit ARM (Thumb-2).
set(QEL_WINDOWS_ARCH arm)
set(QEL_WINDOWS_TRIPLE armv7-w64-windows-gnu)
set(QEL_DLLTOOL_MACHINE arm)
include(${CMAKE_CURRENT_LIST_DIR}/clang-windows.cmake)
