#include "installer/shell/relaunch.h"

#include "installer/shell/program_state.h"
#include "common/bounded_format.h"
#include "common/folder_security.h"
#include "common/install_log.h"
#include "common/program_start.h"

namespace {

const SIZE_T kCommandLineCapacity = 1024;
// Names that someone else took first are skipped; a folder of this name is
// never used unless this run made it.
const int kFolderAttempts = 8;

// A new folder %SystemRoot%\Temp\qelrm<16 random hexadecimal digits>.
BOOL CreateCopyFolder(LPWSTR folder) {
    WCHAR windowsFolder[MAX_PATH] = {};
    UINT length = GetWindowsDirectoryW(windowsFolder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return FALSE;
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        DWORD random[2] = {};
        if (!SystemFunction036(random, sizeof(random))) return FALSE;
        FormatToBuffer(folder, MAX_PATH, TEXT("%ws\\Temp\\qelrm%08x%08x"), windowsFolder, random[0], random[1]);
        if (CreateAdministratorsFolder(folder, FALSE)) return TRUE;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return FALSE;
    }
    return FALSE;
}

// The switches of a quiet run or a log, handed on in front of "-u ", behind
// which everything is the folder; empty otherwise.
void FormHandedOnSwitches(const DeploymentSwitches& switches, LPWSTR handedOn, SIZE_T capacity) {
    FormatToBuffer(handedOn, capacity, TEXT("%ws"), switches.Quiet ? TEXT(" /quiet") : TEXT(""));
    if (InstallLogPath()[0]) {
        SIZE_T length = (SIZE_T)lstrlenW(handedOn);
        FormatToBuffer(handedOn + length, capacity - length, TEXT(" /log:\"%ws\""), InstallLogPath());
    }
}

// A process keeps its current folder open, and an open folder cannot be
// deleted: the uninstaller that waits moves to the system folder first, so
// that a start from within the install folder does not keep it.
void LeaveCurrentFolder() {
    WCHAR systemFolder[MAX_PATH] = {};
    UINT length = GetSystemDirectoryW(systemFolder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || !SetCurrentDirectoryW(systemFolder))
        LogStep(TEXT("Leave the current folder"), TEXT("failed"), GetLastError());
}

// A running program's file can be moved but not deleted: while the quiet
// uninstaller waits, its file is set aside beside the copy so that the copy
// can delete the install folder, and put back when the removal failed, so
// that the uninstaller can be run again.
DWORD RunCopyAndWait(LPCWSTR ownPath, LPCWSTR copy, LPWSTR commandLine, LPCWSTR folder, LPCWSTR setAside) {
    BOOL movedOut = setAside[0] && MoveFileExW(ownPath, setAside, MOVEFILE_REPLACE_EXISTING);
    PROCESS_INFORMATION process = {};
    DWORD exitCode = ERROR_INSTALL_FAILURE;
    if (StartProgramFile(copy, commandLine, folder, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        if (!GetExitCodeProcess(process.hProcess, &exitCode)) exitCode = ERROR_INSTALL_FAILURE;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        LogStep(TEXT("Start the uninstaller's temporary copy"), TEXT("failed"), GetLastError());
    }
    // The set-aside file goes at the next start: one that cannot be moved
    // back is copied back instead, so that the uninstaller stays.
    if (movedOut && exitCode != ERROR_SUCCESS && !MoveFileExW(setAside, ownPath, 0) &&
        !CopyFileW(setAside, ownPath, TRUE))
        LogStep(TEXT("Put the uninstaller back"), TEXT("failed"), GetLastError());
    return exitCode;
}

}  // namespace

DWORD RelaunchFromTemporaryCopy(LPCWSTR ownPath, InstanceLock& lock, const DeploymentSwitches& switches) {
    WCHAR folder[MAX_PATH] = {};
    WCHAR copy[MAX_PATH] = {};
    WCHAR setAside[MAX_PATH] = {};
    WCHAR handedOn[kLogPathCapacity + 20] = {};
    WCHAR commandLine[kCommandLineCapacity] = {};
    if (!CreateCopyFolder(folder)) {
        LogStep(TEXT("Make the uninstaller's temporary copy"), TEXT("failed"), GetLastError());
        return ERROR_INSTALL_FAILURE;
    }
    if (!GetTempFileNameW(folder, TEXT("qelrm"), 0, copy) || !CopyFileW(ownPath, copy, FALSE)) {
        LogStep(TEXT("Make the uninstaller's temporary copy"), TEXT("failed"), GetLastError());
        if (copy[0]) DeleteFileW(copy);
        RemoveDirectoryW(folder);
        return ERROR_INSTALL_FAILURE;
    }
    // The session manager deletes the copy, then its folder, at the next
    // start, when nothing runs from them any more.
    MoveFileExW(copy, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
    if (switches.Quiet && GetTempFileNameW(folder, TEXT("qelrm"), 0, setAside))
        MoveFileExW(setAside, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
    MoveFileExW(folder, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
    FormHandedOnSwitches(switches, handedOn, kLogPathCapacity + 20);
    FormatToBuffer(commandLine, kCommandLineCapacity, TEXT("\"%ws\"%ws -u %ws"), copy, handedOn, InstallFolder);
    ReleaseInstanceLock(lock);
    if (!switches.Quiet) {
        StartDetachedProgramFile(copy, commandLine, folder);
        return ERROR_SUCCESS;
    }
    LeaveCurrentFolder();
    return RunCopyAndWait(ownPath, copy, commandLine, folder, setAside);
}
