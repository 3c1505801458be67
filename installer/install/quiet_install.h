// The one-click installation without a user, for deployment tools.
#pragma once

#include "platform/win32.h"

// Scans as the install worker does, for up to waitSeconds until a
// supported printer is plugged in, and installs every supported printer of
// that scan; without one, puts the driver package into the driver store so
// that Plug and Play installs a printer plugged in later. No window is
// shown. The exit code: 0 when every supported printer plugged in is
// installed, or none is and this version's printer drivers are installed;
// ERROR_SUCCESS_REBOOT_REQUIRED when a driver file waits for the next
// system start; ERROR_DEVICE_NOT_CONNECTED when no driver of ours is
// installed, no supported printer is plugged in and the package is in the
// driver store; ERROR_INSTALL_FAILURE otherwise.
DWORD RunQuietInstall(DWORD waitSeconds);
