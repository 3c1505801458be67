// The one install folder of the driver package: the folder
// "POS Printer Driver for Windows" that setup makes under the 32-bit
// Program Files folder, where only administrators can write.
#pragma once

#include "platform/win32.h"

// The folder's full path, without a trailing backslash. FALSE when the
// Program Files folder cannot be found or the path does not fit.
BOOL GetInstallLocation(LPWSTR folder, SIZE_T capacity);

// Whether a folder names the install folder: made full (relative parts,
// "." and "..", doubled separators and a trailing backslash do not count)
// and compared without regard to letter case.
BOOL IsInstallLocation(LPCWSTR folder);
