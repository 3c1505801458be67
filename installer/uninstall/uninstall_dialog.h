// The uninstall dialog (IDD_UNINSTALL) and its inventory worker.
#pragma once

#include "platform/win32.h"

// Posted by a worker when the inventory may be read again.
const UINT UM_REFRESHTREE = WM_USER + 1;

// Remove and Close are off while a worker runs, so that no second worker can
// start and the dialog cannot end.
void EnableRemoveAndClose(HWND dialog, BOOL enable);

// Loads a text of the string table into the buffer; a text that cannot be
// loaded leaves the buffer empty and gives FALSE, so that it is never shown
// or formatted as another.
BOOL LoadText(UINT id, LPWSTR buffer, int capacity);

INT_PTR CALLBACK UninstallDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
