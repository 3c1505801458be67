# Freestanding Windows build for 64-bit x86.
set(QEL_WINDOWS_ARCH x64)
set(QEL_WINDOWS_TRIPLE x86_64-w64-windows-gnu)
set(QEL_DLLTOOL_MACHINE i386:x86-64)
include(${CMAKE_CURRENT_LIST_DIR}/clang-windows.cmake)
