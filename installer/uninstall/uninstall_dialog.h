// Dialog 105, the uninstall dialog, and its inventory worker.
#pragma once

#include "platform/win32.h"

// Posted by a worker when the inventory may be read again.
const UINT UM_REFRESHTREE = WM_USER + 1;

INT_PTR CALLBACK UninstallDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
