// The one-click install dialog (IDD_INSTALL) and its worker.
#pragma once

#include "platform/win32.h"

INT_PTR CALLBACK InstallDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Forms the path of the package's INF in the install folder, in a buffer of
// kInfPathCapacity characters.
void FormInfPath(LPWSTR infPath);

// What one scan of the install worker found and did.
struct InstallScan {
    // A plugged-in printer is of a supported model.
    BOOL Found;
    // The scan or an installation failed; Error is the error of the call
    // that failed.
    BOOL Failed;
    DWORD Error;
    // A driver file waits for the next system start to be put in place.
    BOOL MoveDelayed;
};

// One scan of the install worker: installs driver package, printer driver
// and printer for every supported printer plugged in, until one fails; a
// scan that could not see every device fails before anything is installed.
// With
// the install dialog, its progress, pane and Wizard button follow; without
// one (NULL) nothing is shown. Each printer's outcome goes to the log. The
// package is the one of the INF path that FormInfPath gives.
InstallScan InstallScannedPrinters(HWND dialog, LPCWSTR infPath);
