#include "installer/shell/relaunch.h"

#include "installer/shell/program_state.h"
#include "platform/bounded_format.h"
#include "platform/folder_security.h"
#include "platform/program_start.h"

namespace {

const SIZE_T kCommandLineCapacity = 1024;
// Names that someone else took first are skipped; a folder of this name is
// never used unless this run made it.
const int kFolderAttempts = 8;

// A new folder %SystemRoot%\Temp\qelrm<16 random hexadecimal digits>.
BOOL CreateCopyFolder(LPWSTR folder)
{
    WCHAR windowsFolder[MAX_PATH] = {};
    UINT length = GetWindowsDirectoryW(windowsFolder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return FALSE;
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        DWORD random[2] = {};
        if (!SystemFunction036(random, sizeof(random)))
            return FALSE;
        FormatToBuffer(folder, MAX_PATH, TEXT("%ws\\Temp\\qelrm%08x%08x"), windowsFolder, random[0], random[1]);
        if (CreateAdministratorsFolder(folder, FALSE))
            return TRUE;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return FALSE;
    }
    return FALSE;
}

}  // namespace

void RelaunchFromTemporaryCopy(LPCWSTR ownPath, InstanceLock& lock)
{
    WCHAR folder[MAX_PATH] = {};
    WCHAR copy[MAX_PATH] = {};
    WCHAR commandLine[kCommandLineCapacity] = {};
    if (!CreateCopyFolder(folder))
        return;
    if (!GetTempFileNameW(folder, TEXT("qelrm"), 0, copy) || !CopyFileW(ownPath, copy, FALSE)) {
        if (copy[0])
            DeleteFileW(copy);
        RemoveDirectoryW(folder);
        return;
    }
    // The session manager deletes the copy, then its folder, at the next
    // start, when nothing runs from them any more.
    MoveFileExW(copy, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
    MoveFileExW(folder, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
    FormatToBuffer(commandLine, kCommandLineCapacity, TEXT("\"%ws\" -u %ws"), copy, InstallFolder);
    ReleaseInstanceLock(lock);
    StartDetachedProgramFile(copy, commandLine, folder);
}
