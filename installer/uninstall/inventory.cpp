#include "installer/uninstall/inventory.h"

#include "installer/install/architecture.h"
#include "installer/install/installed_drivers.h"
#include "installer/shell/package_files.h"
#include "installer/shell/spooler_records.h"
#include "common/bounded_format.h"
#include "common/text_search.h"

namespace {

const WCHAR kPackagesKey[] =
    TEXT("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\PackageInstallation\\%ws\\DriverPackages");
const SIZE_T kKeyPathCapacity = 260;
const DWORD kKeyNameCapacity = 260;
const DWORD kStorePathBytes = 1024;
const SIZE_T kInfPathCapacity = 1024;
const SIZE_T kInfNameCapacity = 50;
const DWORD kDriverVerCapacity = 50;

// One unit more than the value can fill, so the text always ends.
typedef WCHAR StorePath[kStorePathBytes / sizeof(WCHAR) + 1];

template <typename T>
T* AllocateRecord(ComponentInventory& inventory) {
    T* record = (T*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(T));
    if (!record) inventory.Incomplete = TRUE;
    return record;
}

LPCWSTR AfterLastBackslash(LPCWSTR path) {
    LPCWSTR name = NULL;
    for (LPCWSTR p = path; *p; ++p) {
        if (*p == TEXT('\\')) name = p + 1;
    }
    return name;
}

void ReadDriverVer(DriverPackageInfo* package) {
    DWORD needed = 0;
    SetupGetInfInformationW(package->InfPath, INFINFO_INF_NAME_IS_ABSOLUTE, NULL, 0, &needed);
    if (needed == 0) return;
    PSP_INF_INFORMATION information = (PSP_INF_INFORMATION)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, needed);
    if (!information) return;
    if (SetupGetInfInformationW(package->InfPath, INFINFO_INF_NAME_IS_ABSOLUTE, information, needed, NULL)) {
        if (!SetupQueryInfVersionInformationW(information, 0, TEXT("DriverVer"), package->DriverVer, kDriverVerCapacity,
                                              NULL))
            package->DriverVer[0] = 0;
    }
    HeapFree(GetProcessHeap(), 0, information);
}

void AddPackage(ComponentInventory& inventory, LPCWSTR storePath) {
    DriverPackageInfo* package = AllocateRecord<DriverPackageInfo>(inventory);
    if (!package) return;
    lstrcpynW(package->InfPath, storePath, kInfPathCapacity);
    LPCWSTR name = AfterLastBackslash(storePath);
    if (name) lstrcpynW(package->InfName, name, kInfNameCapacity);
    ReadDriverVer(package);
    package->Next = inventory.Packages;
    inventory.Packages = package;
}

// A package key without the value, or with a value of another type, names
// no package; any other failure may hide one.
bool ReadStorePath(HKEY subkey, StorePath& storePath) {
    DWORD size = kStorePathBytes;
    LSTATUS status = RegGetValueW(subkey, NULL, TEXT("DriverStorePath"), RRF_RT_REG_MULTI_SZ, NULL, storePath, &size);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND || status == ERROR_UNSUPPORTED_TYPE;
}

// Reads every package key of the system's environment; with an inventory, a
// record is added to it for each copy of this package. Tells whether a copy
// was found, and false as its result when a key could not be read.
bool ScanPackageKeys(LPCWSTR environment, ComponentInventory* inventory, bool& found) {
    found = false;
    WCHAR keyPath[kKeyPathCapacity];
    FormatToBuffer(keyPath, kKeyPathCapacity, kPackagesKey, environment);
    HKEY packages = NULL;
    LSTATUS status = RegOpenKeyW(HKEY_LOCAL_MACHINE, keyPath, &packages);
    if (status != ERROR_SUCCESS) return status == ERROR_FILE_NOT_FOUND;  // no package was ever registered here
    bool complete = true;
    WCHAR name[kKeyNameCapacity];
    DWORD index = 0;
    for (; (status = RegEnumKeyW(packages, index, name, kKeyNameCapacity)) == ERROR_SUCCESS; ++index) {
        HKEY subkey = NULL;
        if (RegOpenKeyW(packages, name, &subkey) != ERROR_SUCCESS) {
            complete = false;
            continue;
        }
        StorePath storePath = {};
        if (!ReadStorePath(subkey, storePath)) complete = false;
        if (FindText(storePath, kPackageInfName)) {
            found = true;
            if (inventory) AddPackage(*inventory, storePath);
        }
        RegCloseKey(subkey);
    }
    RegCloseKey(packages);
    return complete && status == ERROR_NO_MORE_ITEMS;
}

bool AttachDriver(ComponentInventory& inventory, DriverPackageInfo* package, const DRIVER_INFO_8W& driver) {
    InstalledDriverInfo* record = AllocateRecord<InstalledDriverInfo>(inventory);
    if (!record) return false;
    // A driver without its record copy stays in the tree, but it cannot be
    // removed: the inventory is incomplete.
    record->Info = AllocateRecord<DRIVER_INFO_8W>(inventory);
    if (record->Info) *record->Info = driver;
    record->Next = package->Drivers;
    package->Drivers = record;
    ++package->DriverCount;
    return true;
}

bool HasText(LPCWSTR text) { return text && text[0]; }

// A driver that no package can take gets a package record of its own.
void AddFallbackPackage(ComponentInventory& inventory, DRIVER_INFO_8W* driver) {
    DriverPackageInfo* package = AllocateRecord<DriverPackageInfo>(inventory);
    InstalledDriverInfo* record = AllocateRecord<InstalledDriverInfo>(inventory);
    if (!package || !record) {
        if (package) HeapFree(GetProcessHeap(), 0, package);
        if (record) HeapFree(GetProcessHeap(), 0, record);
        return;
    }
    record->Info = driver;
    package->Drivers = record;
    package->DriverCount = 1;
    package->Next = inventory.Packages;
    inventory.Packages = package;
}

// The file name of a monitor's DLL, which may be given with its folder.
LPCWSTR FileNameOf(LPCWSTR path) {
    LPCWSTR name = AfterLastBackslash(path);
    return name ? name : path;
}

}  // namespace

BOOL FindDriverPackages(ComponentInventory& inventory) {
    LPCWSTR environment = NativeEnvironmentName();
    if (!environment) return FALSE;
    bool found = false;
    if (!ScanPackageKeys(environment, &inventory, found)) inventory.Incomplete = TRUE;
    return TRUE;
}

void FindInstalledDrivers(ComponentInventory& inventory) {
    // The enumeration stays for the life of the process: the records point
    // into it.
    DRIVER_INFO_8W* drivers = NULL;
    DWORD count = 0;
    if (!EnumerateSpoolerRecords(DriversOfThisEnvironment, drivers, count)) inventory.Incomplete = TRUE;
    for (DWORD i = 0; i < count; ++i) {
        DRIVER_INFO_8W* driver = &drivers[i];
        if (!IsOurDriver(*driver)) continue;
        if (!inventory.Packages && HasText(driver->pszInfPath))
            inventory.Packages = AllocateRecord<DriverPackageInfo>(inventory);
        BOOL attached = FALSE;
        for (DriverPackageInfo* package = inventory.Packages; package; package = package->Next) {
            if (package->InfPath[0] == 0 && HasText(driver->pszInfPath))
                lstrcpynW(package->InfPath, driver->pszInfPath, kInfPathCapacity);
            if (AttachDriver(inventory, package, *driver)) attached = TRUE;
        }
        if (!attached) AddFallbackPackage(inventory, driver);
    }
}

void FindDriverPrinters(ComponentInventory& inventory) {
    // As the drivers' enumeration, this one stays: the records point into it.
    PRINTER_INFO_2W* printers = NULL;
    DWORD count = 0;
    if (!EnumerateSpoolerRecords(LocalPrinters, printers, count)) inventory.Incomplete = TRUE;
    for (DWORD i = 0; i < count; ++i) {
        PRINTER_INFO_2W* printer = &printers[i];
        for (DriverPackageInfo* package = inventory.Packages; package; package = package->Next) {
            for (InstalledDriverInfo* driver = package->Drivers; driver; driver = driver->Next) {
                if (!driver->Info || !driver->Info->pName || !printer->pDriverName ||
                    !SameText(driver->Info->pName, printer->pDriverName))
                    continue;
                InstalledPrinterInfo* record = AllocateRecord<InstalledPrinterInfo>(inventory);
                if (!record) continue;
                record->Info = printer;
                record->Next = driver->Printers;
                driver->Printers = record;
                ++driver->PrinterCount;
            }
        }
    }
}

BOOL IsDriverPresent(const ComponentInventory& inventory) {
    return inventory.Packages && inventory.Packages->DriverCount != 0;
}

BOOL IsAnythingInstalled() {
    DRIVER_INFO_8W* drivers = NULL;
    DWORD count = 0;
    if (!EnumerateSpoolerRecords(DriversOfThisEnvironment, drivers, count)) return TRUE;
    bool found = false;
    for (DWORD i = 0; i < count && !found; ++i) found = IsOurDriver(drivers[i]);
    FreeSpoolerRecords(drivers);
    if (found) return TRUE;
    LPCWSTR environment = NativeEnvironmentName();
    return environment && (!ScanPackageKeys(environment, NULL, found) || found);
}

BOOL IsMonitorNamed(LPCWSTR monitor) {
    DRIVER_INFO_3W* drivers = NULL;
    DWORD count = 0;
    if (!EnumerateSpoolerRecords(DriversOfAllEnvironments, drivers, count)) return TRUE;
    bool named = false;
    // Windows tells monitors apart without regard to letter case.
    for (DWORD i = 0; i < count && !named; ++i)
        named = drivers[i].pMonitorName && lstrcmpiW(drivers[i].pMonitorName, monitor) == 0;
    FreeSpoolerRecords(drivers);
    return named;
}

BOOL FindAnotherMonitorOfDll(LPCWSTR dll, BOOL& found) {
    found = FALSE;
    MONITOR_INFO_2W* monitors = NULL;
    DWORD count = 0;
    if (!EnumerateSpoolerRecords(Monitors, monitors, count)) return FALSE;
    bool used = false;
    // Another vendor may ship a monitor DLL of the same name; Windows tells
    // names apart without regard to letter case.
    for (DWORD i = 0; i < count && !used; ++i) {
        const MONITOR_INFO_2W& monitor = monitors[i];
        used = monitor.pName && monitor.pDLLName && lstrcmpiW(monitor.pName, kLanguageMonitorName) != 0 &&
               lstrcmpiW(FileNameOf(monitor.pDLLName), dll) == 0;
    }
    FreeSpoolerRecords(monitors);
    found = used;
    return TRUE;
}
