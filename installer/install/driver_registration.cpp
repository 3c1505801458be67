#include "installer/install/driver_registration.h"

#include "installer/install/driver_staging.h"
#include "installer/install/printer_setup.h"
#include "installer/shell/package_files.h"
#include "installer/shell/path_split.h"
#include "installer/shell/program_state.h"
#include "installer/shell/spooler_records.h"
#include "installer/shell/trace.h"
#include "common/bounded_format.h"
#include "common/text_search.h"

namespace {

const SIZE_T kPathCapacity = 260;
// Where the package keeps it.
const WCHAR kModelDataPath[] = TEXT("dat\\qelrend6.dat");
// A double-terminated list of one name.
const WCHAR kLanguageMonitorDependentFiles[] = TEXT("qellang.dll\0");
const WCHAR kLanguageMonitorName[] = TEXT("Language Monitor");
const WCHAR kProvider[] = TEXT("QEL_LANG");
const WCHAR kDefaultDataType[] = TEXT("RAW");
const WCHAR kDriverVersion[] = TEXT("2024.08.29.1");
const int kPlugAndPlayChecks = 10;
const int kRegistrationChecks = 5;
const DWORD kCheckInterval = 1000;

// Reads "%d.%d.%d.%d" from the version text.
void ParseVersion(LPCWSTR text, WORD parts[4]) {
    for (int i = 0; i < 4; ++i) {
        DWORD value = 0;
        while (*text >= TEXT('0') && *text <= TEXT('9')) value = value * 10 + (DWORD)(*text++ - TEXT('0'));
        parts[i] = (WORD)value;
        if (*text == TEXT('.')) ++text;
    }
}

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

BOOL RegisterDriver(LPCWSTR driverName, LPCWSTR hardwareId, BOOL needsMonitor) {
    WORD version[4];
    ParseVersion(kDriverVersion, version);
    SYSTEMTIME date = {};
    date.wYear = version[0];
    date.wMonth = version[1];
    date.wDay = version[2];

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
    record.dwlDriverVersion = ((DWORDLONG)version[0] << 48) | ((DWORDLONG)version[1] << 32) |
                              ((DWORDLONG)version[2] << 16) | (DWORDLONG)version[3];
    record.pszHardwareID = (LPWSTR)hardwareId;
    record.pszProvider = (LPWSTR)kProvider;
    return AddPrinterDriverW(NULL, 8, (LPBYTE)&record);
}

}  // namespace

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
    BOOL rendering = StageDriverFile(kRenderingDll, result.MoveDelayed);
    NoteFailure(rendering, result.Error);
    BOOL configuration = StageDriverFile(kConfigurationDll, result.MoveDelayed);
    NoteFailure(configuration, result.Error);
    BOOL data = CopyModelDataFile();
    NoteFailure(data, result.Error);
    result.FilesInPlace = rendering && configuration && data;
    BOOL needsMonitor = ModelNeedsMonitor(model);
    if (needsMonitor) {
        BOOL monitor = InstallPrinterLanguageMonitor(result.MoveDelayed);
        NoteFailure(monitor, result.Error);
        result.FilesInPlace = result.FilesInPlace && monitor;
    }
    if (!result.FilesInPlace) return result;

    // A driver list that cannot be read says nothing about the driver: it
    // is not registered over one that may be there.
    BOOL installed = FALSE;
    if (!FindPrinterDriver(driverName, installed)) {
        result.Error = GetLastError();
        result.RegistrationFailed = TRUE;
        return result;
    }
    if (installed) return result;

    if (!RegisterDriver(driverName, hardwareId, needsMonitor)) {
        result.Error = GetLastError();
        TraceMessage("AddPrinterDriver failed, errcode:%d.", (int)result.Error);
        result.RegistrationFailed = TRUE;
        return result;
    }
    for (int check = 0; check < kRegistrationChecks; ++check) {
        BOOL read = FindPrinterDriver(driverName, installed);
        if (read && installed) return result;
        result.Error = read ? ERROR_UNKNOWN_PRINTER_DRIVER : GetLastError();
        Sleep(kCheckInterval);
    }
    result.RegistrationFailed = TRUE;
    return result;
}
