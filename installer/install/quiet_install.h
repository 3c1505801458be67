// The one-click installation without a user, for deployment tools.
#pragma once

#include "platform/win32.h"

// Scans as the install worker does, for up to waitSeconds until a
// supported printer is plugged in, and installs every supported printer of
// that scan; without one, puts the driver package into the driver store so
// that Plug and Play installs a printer plugged in later. No window is
// shown. The exit code: 0, ERROR_SUCCESS_REBOOT_REQUIRED,
// ERROR_DEVICE_NOT_CONNECTED or ERROR_INSTALL_FAILURE.
DWORD RunQuietInstall(DWORD waitSeconds);
