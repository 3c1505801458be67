// Dialog 106, the one-click install dialog, and its worker.
#pragma once

#include "platform/win32.h"

INT_PTR CALLBACK InstallDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
