#include "installer/install/driver_staging.h"

#include "installer/install/architecture.h"
#include "installer/shell/package_files.h"
#include "installer/shell/path_split.h"
#include "installer/shell/program_state.h"
#include "installer/shell/spooler_control.h"
#include "installer/shell/spooler_records.h"
#include "installer/shell/system_folder_path.h"
#include "installer/shell/trace.h"
#include "common/bounded_format.h"
#include "common/install_log.h"
#include "common/text_search.h"

namespace {

const SIZE_T kPathCapacity = 260;

// The log names every file that waits for the next system start.
void LogReplacementAtRestart(LPCWSTR path, DWORD error) {
    LogStepData(TEXT("Replace a file at the next system start"), path,
                error == ERROR_SUCCESS ? TEXT("waits for the restart") : TEXT("failed"),
                error == ERROR_SUCCESS ? ERROR_SUCCESS_REBOOT_REQUIRED : error);
}

LPCWSTR FileNameOf(LPCWSTR path) {
    LPCWSTR name = path;
    for (LPCWSTR p = path; *p; ++p) {
        if (*p == TEXT('\\')) name = p + 1;
    }
    return name;
}

// The full path under which the registered driver names the file; NULL when
// it does not name it. The dependent files are a double-terminated list.
LPCWSTR RegisteredPathOf(const DRIVER_INFO_8W& driver, LPCWSTR fileName) {
    LPCWSTR files[] = {driver.pDriverPath, driver.pConfigFile, driver.pDataFile, driver.pHelpFile};
    for (SIZE_T i = 0; i < sizeof(files) / sizeof(files[0]); ++i) {
        if (files[i] && lstrcmpiW(FileNameOf(files[i]), fileName) == 0) return files[i];
    }
    for (LPCWSTR file = driver.pDependentFiles; file && *file; file += lstrlenW(file) + 1) {
        if (lstrcmpiW(FileNameOf(file), fileName) == 0) return file;
    }
    return NULL;
}

// A copy of the package's file beside the target, moved onto it at the next
// system start: the move within one folder needs no copy then, does not
// depend on the install folder, and leaves the package's file there.
DWORD ScheduleReplacement(LPCWSTR source, LPCWSTR target) {
    WCHAR folder[kPathCapacity] = {};
    WCHAR copy[MAX_PATH] = {};
    lstrcpynW(folder, target, (int)kPathCapacity);
    LPWSTR name = (LPWSTR)FileNameOf(folder);
    if (name == folder) return ERROR_PATH_NOT_FOUND;
    name[-1] = 0;
    if (GetTempFileNameW(folder, TEXT("qel"), 0, copy) == 0) return GetLastError();
    if (CopyFileW(source, copy, FALSE) &&
        MoveFileExW(copy, target, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING))
        return ERROR_SUCCESS;
    DWORD error = GetLastError();
    DeleteFileW(copy);
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

}  // namespace

BOOL GetDriverDirectory(LPWSTR directory, SIZE_T capacity) {
    DWORD needed = 0;
    if (!GetPrinterDriverDirectoryW(NULL, NULL, 1, (LPBYTE)directory, (DWORD)(capacity * sizeof(WCHAR)), &needed))
        return FALSE;
    if (directory[0] == 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

BOOL CopyToSystemFolder(LPCWSTR sourcePath) {
    WCHAR baseName[256];
    WCHAR extension[256];
    PathParts parts = {NULL, 0, NULL, 0, baseName, 256, extension, 256};
    if (!SplitPath(sourcePath, parts)) return FALSE;
    WCHAR name[kPathCapacity] = {};
    WCHAR target[kPathCapacity] = {};
    if (FAILED(FormatToBuffer(name, kPathCapacity, TEXT("%ws%ws"), baseName, extension)) ||
        !FormSystemFolderPath(target, kPathCapacity, name))
        return FALSE;
    return CopyFileW(sourcePath, target, FALSE);
}

BOOL StageDriverFile(LPCWSTR fileName, BOOL& moveDelayed) {
    LPCWSTR architecture = NativeArchitectureFolder();
    if (!architecture) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }

    WCHAR driverDirectory[kPathCapacity] = {};
    if (!GetDriverDirectory(driverDirectory, kPathCapacity)) return FALSE;

    WCHAR destination[kPathCapacity] = {};
    WCHAR source[kPathCapacity] = {};
    WCHAR inPackage[kPathCapacity] = {};
    JoinPath(destination, kPathCapacity, driverDirectory, fileName);
    JoinPath(inPackage, kPathCapacity, architecture, fileName);
    JoinPath(source, kPathCapacity, InstallFolder, inPackage);

    BOOL deleted = DeleteFileW(destination);
    TraceMessage("Remove file:%ws, %d, errcode:%d.", destination, deleted ? 1 : 0, (int)GetLastError());

    BOOL copied = CopyFileW(source, destination, FALSE);
    TraceMessage("CopyFile file:%ws to %ws, %d, errcode:%d.", source, destination, copied ? 1 : 0, (int)GetLastError());

    if (SameText(fileName, kLanguageMonitorDll)) RestartSpooler(CopyToSystemFolder, source);

    if (copied) return TRUE;
    // The copy fails when the old file is in use and could not be deleted:
    // the move at the next start has to replace it, from a copy, so that
    // the install folder keeps the package's file.
    DWORD error = ScheduleReplacement(source, destination);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    moveDelayed = TRUE;
    LogReplacementAtRestart(destination, ERROR_SUCCESS);
    return TRUE;
}

DWORD ReplaceRegisteredFileAtRestart(LPCWSTR driverName, LPCWSTR fileName) {
    LPCWSTR architecture = NativeArchitectureFolder();
    WCHAR driverDirectory[kPathCapacity] = {};
    WCHAR source[kPathCapacity] = {};
    WCHAR inPackage[kPathCapacity] = {};
    WCHAR target[kPathCapacity] = {};
    DRIVER_INFO_8W* drivers = NULL;
    DWORD count = 0;
    DWORD error = ERROR_SUCCESS;
    if (!architecture) error = ERROR_NOT_SUPPORTED;
    else if (!GetDriverDirectory(driverDirectory, kPathCapacity) ||
             !EnumerateSpoolerRecords(DriversOfThisEnvironment, drivers, count))
        error = GetLastError();
    if (error == ERROR_SUCCESS) {
        error = ERROR_UNKNOWN_PRINTER_DRIVER;
        for (DWORD i = 0; i < count; ++i) {
            if (!drivers[i].pName || !SameText(drivers[i].pName, driverName)) continue;
            LPCWSTR registered = RegisteredPathOf(drivers[i], fileName);
            // A file the driver does not name is not loaded from there.
            error = ERROR_SUCCESS;
            if (registered) lstrcpynW(target, registered, (int)kPathCapacity);
            break;
        }
    }
    FreeSpoolerRecords(drivers);
    if (error == ERROR_SUCCESS && target[0] == 0) return ERROR_SUCCESS;
    if (error != ERROR_SUCCESS) {
        JoinPath(target, kPathCapacity, driverDirectory[0] ? driverDirectory : TEXT("(the printer driver directory)"),
                 fileName);
        LogReplacementAtRestart(target, error);
        return error;
    }
    // Registered from the driver directory itself, the file is replaced by
    // the staging's own move.
    WCHAR staged[kPathCapacity] = {};
    JoinPath(staged, kPathCapacity, driverDirectory, fileName);
    if (lstrcmpiW(staged, target) == 0) return ERROR_SUCCESS;
    JoinPath(inPackage, kPathCapacity, architecture, fileName);
    JoinPath(source, kPathCapacity, InstallFolder, inPackage);
    error = ScheduleReplacement(source, target);
    LogReplacementAtRestart(target, error);
    return error;
}
