# Freestanding Windows build for 32-bit x86.
set(QEL_WINDOWS_ARCH x86)
set(QEL_WINDOWS_TRIPLE i686-w64-windows-gnu)
set(QEL_DLLTOOL_MACHINE i386)
include(${CMAKE_CURRENT_LIST_DIR}/clang-windows.cmake)
