// Taking back a quiet installation that failed. What was installed before
// the run is read first; after a failure, what the run added since is
// removed again: its printers, printer drivers and language monitor, the
// driver packages it put into the driver store and the files it staged.
// What was there before the run stays as it is.
#pragma once

#include "installer/uninstall/inventory.h"

struct InstallSnapshot {
    // Each list is compared only when it could be read before the run:
    // what may have been there is never taken away.
    PRINTER_INFO_2W* Printers;
    DWORD PrinterCount;
    BOOL PrintersRead;
    DRIVER_INFO_8W* Drivers;
    DWORD DriverCount;
    BOOL DriversRead;
    ComponentInventory Packages;
    BOOL PackagesRead;
    // The driver files in the driver directory, and qellang.dll in the
    // system folder, that were there.
    BOOL StagedFiles[4];
    BOOL StagedFilesRead;
    BOOL SystemMonitorDll;
    BOOL SystemMonitorDllRead;
};

// Reads what is installed now.
void TakeInstallSnapshot(InstallSnapshot& snapshot);

// Removes what was added since the snapshot, one log line per step undone.
// FALSE when something may remain: a step failed, or what is installed
// could not be read.
BOOL UndoInstallSince(InstallSnapshot& snapshot);
