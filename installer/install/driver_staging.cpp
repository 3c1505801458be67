#include "installer/install/driver_staging.h"

#include "installer/install/architecture.h"
#include "installer/shell/package_files.h"
#include "installer/shell/path_split.h"
#include "installer/shell/program_state.h"
#include "installer/shell/spooler_control.h"
#include "installer/shell/system_folder_path.h"
#include "installer/shell/trace.h"
#include "common/bounded_format.h"
#include "common/text_search.h"

namespace {

const SIZE_T kPathCapacity = 260;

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
    // the move at the next start has to replace it.
    BOOL delayed = MoveFileExW(source, destination, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
    if (delayed) moveDelayed = TRUE;
    return delayed;
}
