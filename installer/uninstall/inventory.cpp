#include "installer/uninstall/inventory.h"

#include "installer/install/architecture.h"
#include "platform/bounded_format.h"
#include "platform/text_search.h"

DriverPackageInfo* DriverPackages;

namespace {

const WCHAR kPackagesKey[] =
    TEXT("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\PackageInstallation\\%ws\\DriverPackages");
const WCHAR kPackageInfName[] = TEXT("qelpack.inf");
const WCHAR kRenderingDll[] = TEXT("qelrend6.dll");
const SIZE_T kKeyPathCapacity = 260;
const DWORD kKeyNameCapacity = 260;
const DWORD kStorePathBytes = 1024;
const SIZE_T kInfPathCapacity = 1024;
const SIZE_T kInfNameCapacity = 50;
const DWORD kDriverVerCapacity = 50;

// The enumerations stay for the life of the process: the records point into
// them.
DRIVER_INFO_8W* InstalledDrivers;
PRINTER_INFO_2W* InstalledPrinters;

template <typename T>
T* AllocateRecord()
{
    return (T*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(T));
}

LPCWSTR AfterLastBackslash(LPCWSTR path)
{
    LPCWSTR name = NULL;
    for (LPCWSTR p = path; *p; ++p) {
        if (*p == TEXT('\\'))
            name = p + 1;
    }
    return name;
}

void ReadDriverVer(DriverPackageInfo* package)
{
    DWORD needed = 0;
    SetupGetInfInformationW(package->InfPath, INFINFO_INF_NAME_IS_ABSOLUTE, NULL, 0, &needed);
    if (needed == 0)
        return;
    PSP_INF_INFORMATION information = (PSP_INF_INFORMATION)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, needed);
    if (!information)
        return;
    if (SetupGetInfInformationW(package->InfPath, INFINFO_INF_NAME_IS_ABSOLUTE, information, needed, NULL)) {
        if (!SetupQueryInfVersionInformationW(information, 0, TEXT("DriverVer"), package->DriverVer,
                                              kDriverVerCapacity, NULL))
            package->DriverVer[0] = 0;
    }
    HeapFree(GetProcessHeap(), 0, information);
}

void AddPackageFromSubkey(HKEY subkey)
{
    // One unit more than the value can fill, so the text always ends.
    WCHAR storePath[kStorePathBytes / sizeof(WCHAR) + 1] = {};
    DWORD size = kStorePathBytes;
    RegGetValueW(subkey, NULL, TEXT("DriverStorePath"), RRF_RT_REG_MULTI_SZ, NULL, storePath, &size);
    if (!FindText(storePath, kPackageInfName))
        return;
    DriverPackageInfo* package = AllocateRecord<DriverPackageInfo>();
    if (!package)
        return;
    lstrcpynW(package->InfPath, storePath, kInfPathCapacity);
    LPCWSTR name = AfterLastBackslash(storePath);
    if (name)
        lstrcpynW(package->InfName, name, kInfNameCapacity);
    ReadDriverVer(package);
    package->Next = DriverPackages;
    DriverPackages = package;
}

bool AttachDriver(DriverPackageInfo* package, const DRIVER_INFO_8W& driver)
{
    InstalledDriverInfo* record = AllocateRecord<InstalledDriverInfo>();
    if (!record)
        return false;
    record->Info = AllocateRecord<DRIVER_INFO_8W>();
    if (record->Info)
        *record->Info = driver;
    record->Next = package->Drivers;
    package->Drivers = record;
    ++package->DriverCount;
    return true;
}

bool HasText(LPCWSTR text)
{
    return text && text[0];
}

// A driver that no package can take gets a package record of its own.
void AddFallbackPackage(DRIVER_INFO_8W* driver)
{
    DriverPackageInfo* package = AllocateRecord<DriverPackageInfo>();
    InstalledDriverInfo* record = AllocateRecord<InstalledDriverInfo>();
    if (!package || !record) {
        if (package)
            HeapFree(GetProcessHeap(), 0, package);
        if (record)
            HeapFree(GetProcessHeap(), 0, record);
        return;
    }
    record->Info = driver;
    package->Drivers = record;
    package->DriverCount = 1;
    package->Next = DriverPackages;
    DriverPackages = package;
}

template <typename T>
T* Enumerate(BOOL (*enumerate)(LPBYTE, DWORD, LPDWORD, LPDWORD), DWORD& count)
{
    DWORD needed = 0;
    count = 0;
    enumerate(NULL, 0, &needed, &count);
    if (needed == 0)
        return NULL;
    LPBYTE buffer = (LPBYTE)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, needed);
    if (!buffer)
        return NULL;
    if (!enumerate(buffer, needed, &needed, &count))
        count = 0;
    return (T*)buffer;
}

BOOL EnumerateDrivers(LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD count)
{
    return EnumPrinterDriversW(NULL, NULL, 8, buffer, size, needed, count);
}

BOOL EnumerateLocalPrinters(LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD count)
{
    return EnumPrintersW(PRINTER_ENUM_LOCAL, NULL, 2, buffer, size, needed, count);
}

}  // namespace

BOOL FindDriverPackages()
{
    LPCWSTR environment = NativeEnvironmentName();
    if (!environment)
        return FALSE;
    WCHAR keyPath[kKeyPathCapacity];
    FormatToBuffer(keyPath, kKeyPathCapacity, kPackagesKey, environment);
    HKEY packages = NULL;
    if (RegOpenKeyW(HKEY_LOCAL_MACHINE, keyPath, &packages) != ERROR_SUCCESS)
        return TRUE;
    WCHAR name[kKeyNameCapacity];
    for (DWORD index = 0; RegEnumKeyW(packages, index, name, kKeyNameCapacity) == ERROR_SUCCESS; ++index) {
        HKEY subkey = NULL;
        if (RegOpenKeyW(packages, name, &subkey) != ERROR_SUCCESS)
            continue;
        AddPackageFromSubkey(subkey);
        RegCloseKey(subkey);
    }
    RegCloseKey(packages);
    return TRUE;
}

void FindInstalledDrivers()
{
    DWORD count = 0;
    InstalledDrivers = Enumerate<DRIVER_INFO_8W>(EnumerateDrivers, count);
    for (DWORD i = 0; i < count; ++i) {
        DRIVER_INFO_8W* driver = &InstalledDrivers[i];
        if (!FindText(driver->pDriverPath, kRenderingDll))
            continue;
        if (!DriverPackages && HasText(driver->pszInfPath))
            DriverPackages = AllocateRecord<DriverPackageInfo>();
        BOOL attached = FALSE;
        for (DriverPackageInfo* package = DriverPackages; package; package = package->Next) {
            if (package->InfPath[0] == 0 && HasText(driver->pszInfPath))
                lstrcpynW(package->InfPath, driver->pszInfPath, kInfPathCapacity);
            if (AttachDriver(package, *driver))
                attached = TRUE;
        }
        if (!attached)
            AddFallbackPackage(driver);
    }
}

void FindDriverPrinters()
{
    DWORD count = 0;
    InstalledPrinters = Enumerate<PRINTER_INFO_2W>(EnumerateLocalPrinters, count);
    for (DWORD i = 0; i < count; ++i) {
        PRINTER_INFO_2W* printer = &InstalledPrinters[i];
        for (DriverPackageInfo* package = DriverPackages; package; package = package->Next) {
            for (InstalledDriverInfo* driver = package->Drivers; driver; driver = driver->Next) {
                if (!driver->Info || !driver->Info->pName || !printer->pDriverName ||
                    !SameText(driver->Info->pName, printer->pDriverName))
                    continue;
                InstalledPrinterInfo* record = AllocateRecord<InstalledPrinterInfo>();
                if (!record)
                    continue;
                record->Info = printer;
                record->Next = driver->Printers;
                driver->Printers = record;
                ++driver->PrinterCount;
            }
        }
    }
}

BOOL IsDriverPresent()
{
    return DriverPackages && DriverPackages->DriverCount != 0;
}
