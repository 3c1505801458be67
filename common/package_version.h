// The version of the driver this package installs, as its INF's DriverVer
// gives it: the version its printer drivers carry and the one the entry
// among installed apps names while nothing else is installed.
#pragma once

#include "platform/win32.h"

const WORD kPackageVersion[4] = {2024, 8, 29, 1};

// A version as the spooler keeps it in dwlDriverVersion: its four parts
// from the most significant 16 bits down.
inline DWORDLONG PackedVersion(const WORD parts[4]) {
    return ((DWORDLONG)parts[0] << 48) | ((DWORDLONG)parts[1] << 32) | ((DWORDLONG)parts[2] << 16) |
           (DWORDLONG)parts[3];
}
