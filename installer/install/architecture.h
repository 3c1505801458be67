// The processor of the running system (not of the process), as the names
// the package and the spooler use for it.
#pragma once

#include "platform/win32.h"

// "i386", "arm", "amd64" or "arm64"; NULL for another processor.
LPCWSTR NativeArchitectureFolder();
// "Windows NT x86", "Windows ARM", "Windows x64" or "Windows ARM64"; NULL
// for another processor.
LPCWSTR NativeEnvironmentName();
