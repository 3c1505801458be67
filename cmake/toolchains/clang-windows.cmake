# Shared part of the freestanding Windows toolchains: clang and lld from the
# distribution, the mingw-w64 SDK headers, no C runtime. The including file
# sets QEL_WINDOWS_ARCH and QEL_WINDOWS_TRIPLE first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${QEL_WINDOWS_ARCH})
set(QEL_WINDOWS_BUILD freestanding)

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${QEL_WINDOWS_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${QEL_WINDOWS_TRIPLE})
set(CMAKE_AR llvm-ar-14 CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB llvm-ranlib-14 CACHE FILEPATH "Archive indexer")
set(QEL_LLVM_NM llvm-nm-14)
set(QEL_LLVM_OBJDUMP llvm-objdump-14)
set(QEL_LLVM_DLLTOOL llvm-dlltool-14)

# The SDK headers; cmake/windows.cmake puts them in place of the host's.
set(QEL_MINGW_INCLUDE /usr/share/mingw-w64/include)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib -nostartfiles")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib -nostartfiles")

# Without a C runtime a test program cannot be linked.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
