// What of this driver is installed: driver packages in the driver store,
// the printer drivers of the driver under each package, and the printers
// that use those drivers.
#pragma once

#include "platform/win32.h"

const SIZE_T kStatusCapacity = 256;

struct InstalledPrinterInfo {
    PRINTER_INFO_2W* Info;
    BOOL Removed;
    WCHAR Status[kStatusCapacity];
    InstalledPrinterInfo* Next;
};

struct InstalledDriverInfo {
    DRIVER_INFO_8W* Info;
    InstalledPrinterInfo* Printers;
    LONG PrinterCount;
    BOOL Removed;
    WCHAR Status[kStatusCapacity];
    InstalledDriverInfo* Next;
};

struct DriverPackageInfo {
    WCHAR InfName[50];
    WCHAR InfPath[1024];
    WCHAR DriverVer[50];
    InstalledDriverInfo* Drivers;
    LONG DriverCount;
    BOOL Removed;
    WCHAR Status[kStatusCapacity];
    DriverPackageInfo* Next;
};

// What the inventory found, filled step by step: FindDriverPackages, then
// FindInstalledDrivers, FindDriverPrinters and FindPackageFolder; the
// removal records its outcomes in it. Its records live until the process
// ends.
struct ComponentInventory {
    DriverPackageInfo* Packages;
    // Whether the install folder is the package's (FindPackageFolder).
    BOOL PackageFolderFound;
    // Set when a part of the machine could not be read or a record could
    // not be kept: the lists then do not hold all that is installed, and
    // nothing may be taken as absent.
    BOOL Incomplete;
    // Set by a removal once a language monitor stayed because another
    // driver names it, or because it could not be deleted: the monitor's
    // DLL in the system folder then stays too, in later runs as well.
    BOOL LanguageMonitorKept;
};

BOOL FindDriverPackages(ComponentInventory& inventory);
void FindInstalledDrivers(ComponentInventory& inventory);
void FindDriverPrinters(ComponentInventory& inventory);
BOOL IsDriverPresent(const ComponentInventory& inventory);
// Looks again, after a removal: true when a printer driver or a driver
// package of this driver is still installed, or when that cannot be told.
BOOL IsAnythingInstalled();
// True when an installed printer driver of any environment names the
// monitor, or when that cannot be told.
BOOL IsMonitorNamed(LPCWSTR monitor);
// Tells whether an installed monitor that is not the package's, of any
// environment, loads the DLL of that file name. FALSE when the monitors
// cannot be listed.
BOOL FindAnotherMonitorOfDll(LPCWSTR dll, BOOL& found);
