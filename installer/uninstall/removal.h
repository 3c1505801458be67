// Removing what the inventory found, bottom up, and the final clean-up.
#pragma once

#include "platform/win32.h"

// Thread procedure; its argument is the uninstall dialog.
DWORD WINAPI RemovalWorker(LPVOID dialog);
