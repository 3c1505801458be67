#include "installer/install/install_rollback.h"

#include "installer/install/driver_registration.h"
#include "installer/install/driver_staging.h"
#include "installer/install/installed_drivers.h"
#include "installer/shell/package_files.h"
#include "installer/shell/path_split.h"
#include "installer/shell/spooler_records.h"
#include "installer/shell/system_folder_path.h"
#include "common/install_log.h"

namespace {

const SIZE_T kPathCapacity = 260;
const int kDriverAttempts = 3;
const DWORD kRetryInterval = 1000;
const WCHAR kLanguageMonitorName[] = TEXT("Language Monitor");
LPCWSTR const kStagedFiles[4] = {kRenderingDll, kConfigurationDll, kModelDataFile, kLanguageMonitorDll};

// Whether the undoing in progress may have left something behind.
BOOL UndoIncomplete;

// The step is a fixed key; what it takes back is its data.
void LogUndo(LPCWSTR step, LPCWSTR what, BOOL undone, DWORD error) {
    if (!undone) UndoIncomplete = TRUE;
    LogStepData(step, what, undone ? TEXT("done") : TEXT("failed"), undone ? ERROR_SUCCESS : error);
}

BOOL WasPrinterThere(const InstallSnapshot& snapshot, LPCWSTR name) {
    // The spooler tells printer names apart regardless of letter case.
    for (DWORD i = 0; i < snapshot.PrinterCount; ++i) {
        if (snapshot.Printers[i].pPrinterName && lstrcmpiW(snapshot.Printers[i].pPrinterName, name) == 0) return TRUE;
    }
    return FALSE;
}

BOOL WasDriverThere(const InstallSnapshot& snapshot, LPCWSTR name) {
    for (DWORD i = 0; i < snapshot.DriverCount; ++i) {
        if (snapshot.Drivers[i].pName && lstrcmpiW(snapshot.Drivers[i].pName, name) == 0) return TRUE;
    }
    return FALSE;
}

BOOL WasPackageThere(const InstallSnapshot& snapshot, LPCWSTR infPath) {
    for (const DriverPackageInfo* package = snapshot.Packages.Packages; package; package = package->Next) {
        if (lstrcmpiW(package->InfPath, infPath) == 0) return TRUE;
    }
    return FALSE;
}

BOOL IsDriverOfOurs(const DRIVER_INFO_8W* drivers, DWORD count, LPCWSTR name) {
    for (DWORD i = 0; i < count; ++i) {
        if (drivers[i].pName && lstrcmpiW(drivers[i].pName, name) == 0 && IsOurDriver(drivers[i])) return TRUE;
    }
    return FALSE;
}

void RemovePrinter(LPCWSTR name) {
    PRINTER_DEFAULTSW defaults = {NULL, NULL, PRINTER_ALL_ACCESS};
    HANDLE handle = NULL;
    BOOL removed = FALSE;
    DWORD error = ERROR_SUCCESS;
    if (OpenPrinterW((LPWSTR)name, &handle, &defaults)) {
        removed = DeletePrinter(handle);
        error = GetLastError();
        ClosePrinter(handle);
    } else {
        error = GetLastError();
    }
    LogUndo(TEXT("Undo: delete the printer"), name, removed, error);
}

// The printers of our drivers that the run added.
void RemoveNewPrinters(const InstallSnapshot& snapshot, const DRIVER_INFO_8W* drivers, DWORD driverCount) {
    PRINTER_INFO_2W* printers = NULL;
    DWORD count = 0;
    if (!EnumerateSpoolerRecords(LocalPrinters, printers, count)) {
        UndoIncomplete = TRUE;
        return;
    }
    for (DWORD i = 0; i < count; ++i) {
        const PRINTER_INFO_2W& printer = printers[i];
        if (!printer.pPrinterName || !printer.pDriverName || WasPrinterThere(snapshot, printer.pPrinterName)) continue;
        if (IsDriverOfOurs(drivers, driverCount, printer.pDriverName)) RemovePrinter(printer.pPrinterName);
    }
    FreeSpoolerRecords(printers);
}

void RemoveDriver(LPCWSTR name) {
    BOOL removed = FALSE;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < kDriverAttempts && !removed; ++attempt) {
        if (attempt > 0) Sleep(kRetryInterval);
        removed = DeletePrinterDriverExW(NULL, NULL, (LPWSTR)name, DPD_DELETE_UNUSED_FILES, 0);
        error = GetLastError();
        if (!removed && error == ERROR_UNKNOWN_PRINTER_DRIVER) removed = TRUE;
    }
    LogUndo(TEXT("Undo: remove the printer driver"), name, removed, error);
}

void RemoveAddedMonitor() {
    if (!WasLanguageMonitorAdded() || IsMonitorNamed(kLanguageMonitorName)) return;
    BOOL removed = DeleteMonitorW(NULL, NULL, (LPWSTR)kLanguageMonitorName);
    DWORD error = GetLastError();
    if (!removed && error == ERROR_UNKNOWN_PRINT_MONITOR) removed = TRUE;
    LogUndo(TEXT("Undo: remove the language monitor"), kLanguageMonitorName, removed, error);
}

void RemoveNewPackages(const InstallSnapshot& snapshot) {
    ComponentInventory now = {};
    if (!FindDriverPackages(now)) {
        UndoIncomplete = TRUE;
        return;
    }
    if (now.Incomplete) UndoIncomplete = TRUE;
    for (DriverPackageInfo* package = now.Packages; package; package = package->Next) {
        if (!package->InfPath[0] || WasPackageThere(snapshot, package->InfPath)) continue;
        HRESULT result = DeletePrinterDriverPackageW(NULL, package->InfPath, NULL);
        LogUndo(TEXT("Undo: remove the driver package"), package->InfPath, result == S_OK, (DWORD)result);
    }
}

BOOL FileThere(LPCWSTR path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// Whether the path is surely free of a file: false when it cannot be told.
BOOL ReadFileThere(LPCWSTR path, BOOL& there) {
    there = FileThere(path);
    if (there) return TRUE;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

void RemoveStagedFiles(const InstallSnapshot& snapshot) {
    WCHAR directory[kPathCapacity] = {};
    if (!snapshot.StagedFilesRead || !GetDriverDirectory(directory, kPathCapacity)) {
        UndoIncomplete = TRUE;
        return;
    }
    BOOL any = FALSE;
    DWORD error = ERROR_SUCCESS;
    for (int i = 0; i < 4; ++i) {
        WCHAR path[kPathCapacity];
        if (snapshot.StagedFiles[i] || !JoinPath(path, kPathCapacity, directory, kStagedFiles[i]) || !FileThere(path))
            continue;
        any = TRUE;
        if (!DeleteFileW(path) && error == ERROR_SUCCESS) error = GetLastError();
    }
    if (any) LogUndo(TEXT("Undo: remove the staged driver files"), directory, error == ERROR_SUCCESS, error);
}

// The monitor's DLL in the system folder goes with the monitor; one still
// loaded goes at the next start.
void RemoveSystemMonitorDll(const InstallSnapshot& snapshot) {
    WCHAR path[kPathCapacity];
    if (!snapshot.SystemMonitorDllRead || snapshot.SystemMonitorDll ||
        !FormSystemFolderPath(path, kPathCapacity, kLanguageMonitorDll) || !FileThere(path) ||
        IsMonitorNamed(kLanguageMonitorName))
        return;
    BOOL removed = DeleteFileW(path) || MoveFileExW(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
    LogUndo(TEXT("Undo: delete the language monitor DLL"), path, removed, GetLastError());
}

}  // namespace

void TakeInstallSnapshot(InstallSnapshot& snapshot) {
    snapshot.PrintersRead = EnumerateSpoolerRecords(LocalPrinters, snapshot.Printers, snapshot.PrinterCount);
    snapshot.DriversRead = EnumerateSpoolerRecords(DriversOfThisEnvironment, snapshot.Drivers, snapshot.DriverCount);
    snapshot.PackagesRead = FindDriverPackages(snapshot.Packages) && !snapshot.Packages.Incomplete;
    WCHAR directory[kPathCapacity] = {};
    snapshot.StagedFilesRead = GetDriverDirectory(directory, kPathCapacity);
    for (int i = 0; i < 4 && snapshot.StagedFilesRead; ++i) {
        WCHAR path[kPathCapacity];
        snapshot.StagedFilesRead =
            JoinPath(path, kPathCapacity, directory, kStagedFiles[i]) && ReadFileThere(path, snapshot.StagedFiles[i]);
    }
    WCHAR path[kPathCapacity];
    snapshot.SystemMonitorDllRead = FormSystemFolderPath(path, kPathCapacity, kLanguageMonitorDll) &&
                                    ReadFileThere(path, snapshot.SystemMonitorDll);
}

BOOL UndoInstallSince(InstallSnapshot& snapshot) {
    UndoIncomplete = FALSE;
    DRIVER_INFO_8W* drivers = NULL;
    DWORD count = 0;
    BOOL driversRead = EnumerateSpoolerRecords(DriversOfThisEnvironment, drivers, count);
    if (snapshot.PrintersRead && driversRead) RemoveNewPrinters(snapshot, drivers, count);
    if (snapshot.DriversRead && driversRead) {
        for (DWORD i = 0; i < count; ++i) {
            if (drivers[i].pName && IsOurDriver(drivers[i]) && !WasDriverThere(snapshot, drivers[i].pName))
                RemoveDriver(drivers[i].pName);
        }
        RemoveAddedMonitor();
    }
    FreeSpoolerRecords(drivers);
    if (!snapshot.PrintersRead || !snapshot.DriversRead || !driversRead || !snapshot.PackagesRead ||
        !snapshot.SystemMonitorDllRead)
        UndoIncomplete = TRUE;
    if (snapshot.PackagesRead) RemoveNewPackages(snapshot);
    RemoveStagedFiles(snapshot);
    RemoveSystemMonitorDll(snapshot);
    return !UndoIncomplete;
}
