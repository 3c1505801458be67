// The removal without a user, for deployment tools.
#pragma once

#include "platform/win32.h"

// Runs the inventory and the removal as Remove does, without a window, a
// question or the Recycle Bin. The exit code: 0 when nothing of the package
// remains, ERROR_INSTALL_FAILURE otherwise.
DWORD RunQuietRemoval();
