#include "installer/shell/relaunch.h"

#include "installer/shell/program_state.h"
#include "common/bounded_format.h"
#include "common/folder_security.h"
#include "common/install_log.h"
#include "common/program_start.h"
#include "common/text_search.h"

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

// The name beside the temporary copy under which the copy sets the waiting
// uninstaller's file aside.
const WCHAR kSetAsideName[] = TEXT("\\qelremove.exe");

BOOL Exists(LPCWSTR path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// Moves the set-aside file back, or copies it back when it cannot be moved,
// so that the uninstaller stays; a folder that is gone has nothing to hold.
void PutBack(LPCWSTR setAside, LPCWSTR uninstaller) {
    if (!Exists(setAside) || Exists(uninstaller) || !Exists(InstallFolder)) return;
    if (!MoveFileExW(setAside, uninstaller, 0) && !CopyFileW(setAside, uninstaller, TRUE))
        LogStep(TEXT("Put the uninstaller back"), TEXT("failed"), GetLastError());
}

// The copy sets the waiting uninstaller's file aside only for the moment it
// deletes the package's files, and puts it back itself when they stay; a
// copy that ended without success, killed in between included, has it put
// back here. A kill of this program never leaves the file away.
DWORD RunCopyAndWait(LPCWSTR ownPath, LPCWSTR copy, LPWSTR commandLine, LPCWSTR folder, LPCWSTR setAside) {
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
    if (exitCode != ERROR_SUCCESS) PutBack(setAside, ownPath);
    return exitCode;
}

// The set-aside name beside this program when it runs as a temporary copy
// (not from the install folder); false otherwise.
BOOL FormSetAsidePath(LPWSTR setAside) {
    DWORD length = GetModuleFileNameW(NULL, setAside, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return FALSE;
    LPWSTR name = setAside + length;
    while (name > setAside && name[-1] != TEXT('\\')) --name;
    if (name == setAside) return FALSE;
    name[-1] = 0;
    if (SameText(setAside, InstallFolder)) return FALSE;
    SIZE_T folderLength = (SIZE_T)lstrlenW(setAside);
    if (folderLength + (SIZE_T)lstrlenW(kSetAsideName) >= MAX_PATH) return FALSE;
    lstrcpynW(setAside + folderLength, kSetAsideName, (int)(MAX_PATH - folderLength));
    return TRUE;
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
    // The uninstaller's file that the copy sets aside goes with them.
    if (switches.Quiet) {
        FormatToBuffer(setAside, MAX_PATH, TEXT("%ws%ws"), folder, kSetAsideName);
        MoveFileExW(setAside, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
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

BOOL SetUninstallerAside(LPWSTR setAside) {
    setAside[0] = 0;
    WCHAR uninstaller[MAX_PATH] = {};
    if (!FormSetAsidePath(setAside)) {
        setAside[0] = 0;
        return FALSE;
    }
    FormatToBuffer(uninstaller, MAX_PATH, TEXT("%ws%ws"), InstallFolder, kSetAsideName);
    if (!MoveFileExW(uninstaller, setAside, MOVEFILE_REPLACE_EXISTING)) {
        setAside[0] = 0;
        return FALSE;
    }
    return TRUE;
}

void PutUninstallerBack(LPCWSTR setAside) {
    if (!setAside[0]) return;
    WCHAR uninstaller[MAX_PATH] = {};
    FormatToBuffer(uninstaller, MAX_PATH, TEXT("%ws%ws"), InstallFolder, kSetAsideName);
    PutBack(setAside, uninstaller);
}
