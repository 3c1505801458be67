// The native file layer: the Win32 file calls of the archive reader on
// plain POSIX files, for the benchmark and the fuzz targets. Windows paths
// are taken as they are, with backslashes as slashes.
#pragma once

#include <string>

#include "platform/win32.h"

// The POSIX path that the layer uses for a Windows path: UTF-8, slashes for
// backslashes; empty when the path is not valid UTF-16.
std::string NativePosixPath(LPCWSTR path);

// From now on every file or folder that the layer would create or change
// outside the folder root (an absolute POSIX path) ends the process with a
// message instead: the fuzz targets' guard that no entry lands outside its
// base folder. The path is judged as written, "." and ".." resolved; one
// that ends in "." or ".." names an existing folder and creates nothing.
void NativeConfineFiles(const char* root);
