#include "installer/install/driver_registration.h"

#include "installer/install/architecture.h"
#include "installer/install/driver_staging.h"
#include "installer/install/installed_drivers.h"
#include "installer/install/printer_setup.h"
#include "installer/shell/package_files.h"
#include "installer/shell/path_split.h"
#include "installer/shell/program_state.h"
#include "installer/shell/spooler_records.h"
#include "installer/shell/trace.h"
#include "installer/uninstall/inventory.h"
#include "common/bounded_format.h"
#include "common/install_log.h"
#include "common/package_version.h"
#include "common/text_search.h"

namespace {

const SIZE_T kPathCapacity = 260;
// Where the package keeps it.
const WCHAR kModelDataPath[] = TEXT("dat\\qelrend6.dat");
// A double-terminated list of one name.
const WCHAR kLanguageMonitorDependentFiles[] = TEXT("qellang.dll\0");
const WCHAR kProvider[] = TEXT("QEL_LANG");
const WCHAR kDefaultDataType[] = TEXT("RAW");
const int kPlugAndPlayChecks = 10;
const int kRegistrationChecks = 5;
const DWORD kCheckInterval = 1000;

BOOL CopyModelDataFile() {
    WCHAR driverDirectory[kPathCapacity] = {};
    WCHAR source[kPathCapacity] = {};
    WCHAR destination[kPathCapacity] = {};
    if (!GetDriverDirectory(driverDirectory, kPathCapacity)) return FALSE;
    JoinPath(source, kPathCapacity, InstallFolder, kModelDataPath);
    JoinPath(destination, kPathCapacity, driverDirectory, kModelDataFile);
    DeleteFileW(destination);
    BOOL copied = CopyFileW(source, destination, FALSE);
    DWORD error = GetLastError();
    TraceMessage("CopyFile file:%ws to %ws, %d, errcode:%d.", source, destination, copied ? 1 : 0, (int)error);
    SetLastError(error);
    return copied;
}

// Keeps the error of the first step that failed.
void NoteFailure(BOOL succeeded, DWORD& error) {
    if (!succeeded && error == ERROR_SUCCESS) error = GetLastError();
}

// Set once this process added the language monitor, which a failed quiet
// run takes away again.
BOOL LanguageMonitorAdded;

BOOL InstallPrinterLanguageMonitor(BOOL& moveDelayed) {
    StageDriverFile(kLanguageMonitorDll, moveDelayed);
    MONITOR_INFO_2W monitor = {};
    monitor.pName = (LPWSTR)kLanguageMonitorName;
    monitor.pDLLName = (LPWSTR)kLanguageMonitorDll;
    if (AddMonitorW(NULL, 2, (LPBYTE)&monitor)) {
        LanguageMonitorAdded = TRUE;
        return TRUE;
    }
    if (GetLastError() == ERROR_PRINT_MONITOR_ALREADY_INSTALLED) return TRUE;
    DWORD error = GetLastError();
    TraceMessage("InstallPrinterLanguageMonitor failed, errcode:%d.", (int)error);
    SetLastError(error);
    return FALSE;
}

// A new driver is added as it always was; one that replaces an installed
// driver copies all its files, so that none of the old ones stays for
// having a later time.
BOOL RegisterDriver(LPCWSTR driverName, LPCWSTR hardwareId, BOOL needsMonitor, BOOL replace = FALSE) {
    SYSTEMTIME date = {};
    date.wYear = kPackageVersion[0];
    date.wMonth = kPackageVersion[1];
    date.wDay = kPackageVersion[2];

    DRIVER_INFO_8W record = {};
    record.cVersion = 3;
    record.pName = (LPWSTR)driverName;
    record.pDriverPath = (LPWSTR)kRenderingDll;
    record.pDataFile = (LPWSTR)kModelDataFile;
    record.pConfigFile = (LPWSTR)kConfigurationDll;
    if (needsMonitor) {
        record.pDependentFiles = (LPWSTR)kLanguageMonitorDependentFiles;
        record.pMonitorName = (LPWSTR)kLanguageMonitorName;
    }
    record.pDefaultDataType = (LPWSTR)kDefaultDataType;
    SystemTimeToFileTime(&date, &record.ftDriverDate);
    record.dwlDriverVersion = PackageDriverVersion();
    record.pszHardwareID = (LPWSTR)hardwareId;
    record.pszProvider = (LPWSTR)kProvider;
    if (replace) return AddPrinterDriverExW(NULL, 8, (LPBYTE)&record, APD_COPY_ALL_FILES);
    return AddPrinterDriverW(NULL, 8, (LPBYTE)&record);
}

// The driver files PrepareDriver stages, and which of them wait for the next
// system start.
const int kStagedFileCount = 3;
struct StagedFiles {
    LPCWSTR Names[kStagedFileCount];
    BOOL Delayed[kStagedFileCount];
};

// A file that waits for the next system start in the driver directory is
// the old one when the spooler copies it into the folder it loads the
// driver from. The restart that the run asks for must replace that copy
// too; where that cannot be arranged, the driver is not left registered
// from the old file (one registered before this run is left to the run's
// failure) and the registration counts as failed.
PreparedDriver CompleteAtRestart(PreparedDriver result, LPCWSTR driverName, const StagedFiles& staged,
                                 BOOL registeredNow) {
    for (int i = 0; i < kStagedFileCount; ++i) {
        if (!staged.Delayed[i]) continue;
        DWORD error = ReplaceRegisteredFileAtRestart(driverName, staged.Names[i]);
        if (error == ERROR_SUCCESS) continue;
        if (registeredNow) DeletePrinterDriverExW(NULL, NULL, (LPWSTR)driverName, 0, 0);
        result.RegistrationFailed = TRUE;
        result.Error = error;
        SetLastError(error);
        return result;
    }
    return result;
}

// --- Upgrade and repair of an installed driver of ours -------------------

const SIZE_T kFileChunk = 4096;
const SIZE_T kDataCapacity = 400;

// The last component of a path.
LPCWSTR FileNameOf(LPCWSTR path) {
    LPCWSTR name = path;
    for (LPCWSTR p = path; *p; ++p) {
        if (*p == TEXT('\\') || *p == TEXT('/')) name = p + 1;
    }
    return name;
}

HANDLE OpenForReading(LPCWSTR path) {
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, NULL);
}

// Whether both files can be read and hold the same bytes.
BOOL SameBytes(LPCWSTR first, LPCWSTR second) {
    HANDLE a = OpenForReading(first);
    if (a == INVALID_HANDLE_VALUE) return FALSE;
    HANDLE b = OpenForReading(second);
    if (b == INVALID_HANDLE_VALUE) {
        CloseHandle(a);
        return FALSE;
    }
    LARGE_INTEGER sizeA = {}, sizeB = {};
    BOOL same = GetFileSizeEx(a, &sizeA) && GetFileSizeEx(b, &sizeB) && sizeA.QuadPart == sizeB.QuadPart;
    BYTE* chunks = same ? (BYTE*)HeapAlloc(GetProcessHeap(), 0, 2 * kFileChunk) : NULL;
    if (!chunks) same = FALSE;
    while (same) {
        DWORD readA = 0, readB = 0;
        if (!ReadFile(a, chunks, kFileChunk, &readA, NULL) ||
            !ReadFile(b, chunks + kFileChunk, kFileChunk, &readB, NULL) || readA != readB) {
            same = FALSE;
            break;
        }
        if (readA == 0) break;
        for (DWORD i = 0; i < readA && same; ++i) same = chunks[i] == chunks[kFileChunk + i];
    }
    if (chunks) HeapFree(GetProcessHeap(), 0, chunks);
    CloseHandle(b);
    CloseHandle(a);
    return same;
}

// The package's copy of one of the driver's files: the data file in the
// data folder, the modules in the processor's folder.
BOOL FormPackageCopy(LPCWSTR name, LPWSTR path) {
    if (SameText(name, kModelDataFile)) return JoinPath(path, kPathCapacity, InstallFolder, kModelDataPath);
    LPCWSTR architecture = NativeArchitectureFolder();
    WCHAR inPackage[kPathCapacity];
    return architecture && JoinPath(inPackage, kPathCapacity, architecture, name) &&
           JoinPath(path, kPathCapacity, InstallFolder, inPackage);
}

// Whether a file the driver uses differs from the package's copy, or is
// missing. A file that is not the package's is not looked at.
BOOL IsFileDamaged(LPCWSTR usedPath) {
    if (!usedPath || !usedPath[0]) return FALSE;
    LPCWSTR name = FileNameOf(usedPath);
    if (!SameText(name, kRenderingDll) && !SameText(name, kConfigurationDll) && !SameText(name, kModelDataFile) &&
        !SameText(name, kLanguageMonitorDll))
        return FALSE;
    WCHAR packageCopy[kPathCapacity];
    return FormPackageCopy(name, packageCopy) && !SameBytes(usedPath, packageCopy);
}

BOOL IsDriverDamaged(const DRIVER_INFO_8W& driver) {
    if (IsFileDamaged(driver.pDriverPath) || IsFileDamaged(driver.pConfigFile) || IsFileDamaged(driver.pDataFile))
        return TRUE;
    for (LPCWSTR file = driver.pDependentFiles; file && *file; file += lstrlenW(file) + 1) {
        if (IsFileDamaged(file)) return TRUE;
    }
    return FALSE;
}

BOOL NamesMonitor(const DRIVER_INFO_8W& driver) { return driver.pMonitorName && driver.pMonitorName[0]; }

// Puts this version's files in place and registers the driver over the
// installed one, under its name, so that its printers keep it with their
// ports and settings. A file that waits for the next system start is also
// replaced then where the spooler loads the driver from, as for a new
// driver; where that cannot be arranged the upgrade fails, and the driver,
// registered before this run, is left to the run's failure.
DWORD ReplaceDriver(const DRIVER_INFO_8W& driver, BOOL& moveDelayed) {
    DWORD error = ERROR_SUCCESS;
    StagedFiles staged = {{kRenderingDll, kConfigurationDll, kLanguageMonitorDll}, {FALSE, FALSE, FALSE}};
    BOOL rendering = StageDriverFile(kRenderingDll, staged.Delayed[0]);
    NoteFailure(rendering, error);
    BOOL configuration = StageDriverFile(kConfigurationDll, staged.Delayed[1]);
    NoteFailure(configuration, error);
    BOOL data = CopyModelDataFile();
    NoteFailure(data, error);
    BOOL needsMonitor = NamesMonitor(driver);
    BOOL monitor = !needsMonitor || InstallPrinterLanguageMonitor(staged.Delayed[2]);
    NoteFailure(monitor, error);
    for (int i = 0; i < kStagedFileCount; ++i) moveDelayed = moveDelayed || staged.Delayed[i];
    if (!rendering || !configuration || !data || !monitor) return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
    if (!RegisterDriver(driver.pName, driver.pszHardwareID ? driver.pszHardwareID : TEXT(""), needsMonitor, TRUE)) {
        error = GetLastError();
        return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
    }
    PreparedDriver result = {TRUE, FALSE, ERROR_SUCCESS, FALSE};
    result = CompleteAtRestart(result, driver.pName, staged, FALSE);
    if (!result.RegistrationFailed) return ERROR_SUCCESS;
    return result.Error != ERROR_SUCCESS ? result.Error : ERROR_GEN_FAILURE;
}

}  // namespace

DWORD BringInstalledDriversUpToDate(LPCWSTR infPath, BOOL& moveDelayed) {
    DRIVER_INFO_8W* drivers = NULL;
    DWORD count = 0;
    if (!EnumerateSpoolerRecords(DriversOfThisEnvironment, drivers, count)) {
        DWORD error = GetLastError();
        LogStep(TEXT("Read the installed printer drivers"), TEXT("failed"), error);
        return ERROR_INSTALL_FAILURE;
    }
    DWORDLONG ours = PackageDriverVersion();
    WCHAR data[kDataCapacity];
    WCHAR version[kVersionTextCapacity];
    // A newer driver of ours stays as it is, and so does all else.
    for (DWORD i = 0; i < count; ++i) {
        if (!IsOurDriver(drivers[i]) || drivers[i].dwlDriverVersion <= ours) continue;
        FormatDriverVersion(drivers[i].dwlDriverVersion, version);
        FormatToBuffer(data, kDataCapacity, TEXT("%ws, version %ws"), drivers[i].pName ? drivers[i].pName : TEXT(""),
                       version);
        LogStepData(TEXT("Compare with the installed printer driver"), data, TEXT("newer version installed"),
                    ERROR_PRODUCT_VERSION);
        FreeSpoolerRecords(drivers);
        return ERROR_PRODUCT_VERSION;
    }
    DWORD outcome = ERROR_SUCCESS;
    BOOL uploaded = FALSE;
    for (DWORD i = 0; i < count && outcome == ERROR_SUCCESS; ++i) {
        const DRIVER_INFO_8W& driver = drivers[i];
        if (!IsOurDriver(driver) || !driver.pName) continue;
        BOOL older = driver.dwlDriverVersion < ours;
        if (!older && !IsDriverDamaged(driver)) continue;
        // This version's package goes into the store first, as a new
        // installation puts it there.
        if (!uploaded) {
            HRESULT result = DoUploadDriverPackage(infPath);
            LogStep(TEXT("Put the driver package into the driver store"),
                    result == S_OK ? TEXT("done") : TEXT("failed"), (DWORD)result);
            uploaded = TRUE;
        }
        // An upgrade names the version the driver had.
        FormatDriverVersion(driver.dwlDriverVersion, version);
        if (older) FormatToBuffer(data, kDataCapacity, TEXT("%ws, version %ws"), driver.pName, version);
        DWORD error = ReplaceDriver(driver, moveDelayed);
        LogStepData(older ? TEXT("Upgrade the printer driver") : TEXT("Repair the printer driver"),
                    older ? data : driver.pName, error == ERROR_SUCCESS ? TEXT("done") : TEXT("failed"), error);
        if (error != ERROR_SUCCESS) outcome = ERROR_INSTALL_FAILURE;
    }
    FreeSpoolerRecords(drivers);
    return outcome;
}

void RemoveOlderPackages() {
    ComponentInventory inventory = {};
    if (!FindDriverPackages(inventory)) return;
    DWORDLONG ours = PackageDriverVersion();
    for (DriverPackageInfo* package = inventory.Packages; package; package = package->Next) {
        if (!package->InfPath[0] || !package->DriverVer[0] || VersionOfDriverVer(package->DriverVer) >= ours) continue;
        // A package that a driver still uses stays.
        HRESULT result = DeletePrinterDriverPackageW(NULL, package->InfPath, NULL);
        if (result == HRESULT_FROM_WIN32(ERROR_PRINTER_DRIVER_PACKAGE_IN_USE)) continue;
        LogStepData(TEXT("Remove an older driver package"), package->InfPath,
                    result == S_OK ? TEXT("done") : TEXT("failed"), (DWORD)result);
    }
}

BOOL WasLanguageMonitorAdded() { return LanguageMonitorAdded; }

HRESULT DoUploadDriverPackage(LPCWSTR infPath) {
    WCHAR destination[kPathCapacity] = {};
    DWORD size = kPathCapacity;
    HRESULT result = UploadPrinterDriverPackageW(NULL, infPath, NULL, UPDP_UI_UPLOAD, NULL, destination, &size);
    TraceMessage("DoUploadDriverPackage, %ws, code:%d.", destination, (int)result);
    return result;
}

void InstallForHardwareId(LPCWSTR hardwareId, LPCWSTR infPath) {
    DEVINST root = 0;
    if (CM_Locate_DevNodeW(&root, NULL, 0) == CR_SUCCESS) CM_Reenumerate_DevNode(root, 0);
    UpdateDriverForPlugAndPlayDevicesW(NULL, hardwareId, infPath, INSTALLFLAG_FORCE, NULL);
}

void WaitForPlugAndPlayPrinter(LPCWSTR printerName, const SupportedModel* model, BOOL& moveDelayed) {
    for (int check = 0; check < kPlugAndPlayChecks; ++check) {
        if (PrinterExists(printerName) && ModelNeedsMonitor(model)) {
            StageDriverFile(kLanguageMonitorDll, moveDelayed);
            return;
        }
        Sleep(kCheckInterval);
    }
}

BOOL FindPrinterDriver(LPCWSTR driverName, BOOL& found) {
    found = FALSE;
    DRIVER_INFO_8W* drivers = NULL;
    DWORD count = 0;
    if (!EnumerateSpoolerRecords(DriversOfThisEnvironment, drivers, count)) return FALSE;
    for (DWORD i = 0; i < count && !found; ++i) found = drivers[i].pName && SameText(drivers[i].pName, driverName);
    FreeSpoolerRecords(drivers);
    return TRUE;
}

PreparedDriver PrepareDriver(LPCWSTR driverName, LPCWSTR hardwareId, const SupportedModel* model) {
    PreparedDriver result = {FALSE, FALSE, ERROR_SUCCESS, FALSE};
    StagedFiles staged = {{kRenderingDll, kConfigurationDll, kLanguageMonitorDll}, {FALSE, FALSE, FALSE}};
    BOOL rendering = StageDriverFile(kRenderingDll, staged.Delayed[0]);
    NoteFailure(rendering, result.Error);
    BOOL configuration = StageDriverFile(kConfigurationDll, staged.Delayed[1]);
    NoteFailure(configuration, result.Error);
    BOOL data = CopyModelDataFile();
    NoteFailure(data, result.Error);
    result.FilesInPlace = rendering && configuration && data;
    BOOL needsMonitor = ModelNeedsMonitor(model);
    if (needsMonitor) {
        BOOL monitor = InstallPrinterLanguageMonitor(staged.Delayed[2]);
        NoteFailure(monitor, result.Error);
        result.FilesInPlace = result.FilesInPlace && monitor;
    }
    for (int i = 0; i < kStagedFileCount; ++i) result.MoveDelayed = result.MoveDelayed || staged.Delayed[i];
    if (!result.FilesInPlace) return result;

    // A driver list that cannot be read says nothing about the driver: it
    // is not registered over one that may be there.
    BOOL installed = FALSE;
    if (!FindPrinterDriver(driverName, installed)) {
        result.Error = GetLastError();
        result.RegistrationFailed = TRUE;
        return result;
    }
    if (installed) return CompleteAtRestart(result, driverName, staged, FALSE);

    if (!RegisterDriver(driverName, hardwareId, needsMonitor)) {
        result.Error = GetLastError();
        TraceMessage("AddPrinterDriver failed, errcode:%d.", (int)result.Error);
        result.RegistrationFailed = TRUE;
        return result;
    }
    for (int check = 0; check < kRegistrationChecks; ++check) {
        BOOL read = FindPrinterDriver(driverName, installed);
        if (read && installed) return CompleteAtRestart(result, driverName, staged, TRUE);
        result.Error = read ? ERROR_UNKNOWN_PRINTER_DRIVER : GetLastError();
        Sleep(kCheckInterval);
    }
    result.RegistrationFailed = TRUE;
    return result;
}
