// Program entry: the instance lock, the process-wide values and the choice
// between uninstall mode, the relaunch from a temporary copy, the installed
// uninstaller and install mode.
#include "installer/install/install_dialog.h"
#include "installer/install/quiet_install.h"
#include "installer/shell/path_split.h"
#include "installer/shell/program_state.h"
#include "installer/uninstall/inventory.h"
#include "installer/uninstall/quiet_removal.h"
#include "installer/uninstall/uninstall_dialog.h"
#include "platform/bounded_format.h"
#include "platform/deployment_switches.h"
#include "platform/install_log.h"
#include "platform/program_start.h"
#include "platform/text_search.h"

HINSTANCE ModuleInstance;
WCHAR InstallFolder[kInstallFolderCapacity];

namespace {

const WCHAR kInstanceLockName[] = TEXT("ONECLICKINSTALLERFORPRINTERDRIVER");
const WCHAR kUninstallSwitch[] = TEXT("-u ");
const WCHAR kRelaunchBaseName[] = TEXT("qelremove");
const int kIconId = 102;
const int kUninstallDialogId = 105;
const int kInstallDialogId = 106;
const SIZE_T kCommandLineCapacity = 1024;
const SIZE_T kTempFolderCapacity = 256;

// The text that follows the first "-u " of the command line, or NULL when
// the switch is absent or nothing follows it.
LPCWSTR FindUninstallFolder(LPCWSTR commandLine)
{
    LPCWSTR found = FindText(commandLine, kUninstallSwitch);
    if (!found)
        return NULL;
    LPCWSTR folder = found + lstrlenW(kUninstallSwitch);
    return *folder ? folder : NULL;
}

// The started process takes the lock itself, so the starter gives it up
// before the start rather than after it.
void ReleaseLock(HANDLE& lock)
{
    if (lock) {
        CloseHandle(lock);
        lock = NULL;
    }
}

// The switches of a quiet run or a log, handed on to the temporary copy in
// front of "-u ", behind which everything is the folder; empty otherwise.
void FormHandedOnSwitches(const DeploymentSwitches& switches, LPWSTR handedOn, SIZE_T capacity)
{
    FormatToBuffer(handedOn, capacity, TEXT("%ws"), switches.Quiet ? TEXT(" /quiet") : TEXT(""));
    if (InstallLogPath()[0]) {
        SIZE_T length = (SIZE_T)lstrlenW(handedOn);
        FormatToBuffer(handedOn + length, capacity - length, TEXT(" /log:\"%ws\""), InstallLogPath());
    }
}

// A quiet run waits for the copy and ends with its exit code.
DWORD RelaunchFromTemporaryCopy(LPCWSTR ownPath, HANDLE& lock, const DeploymentSwitches& switches)
{
    WCHAR tempFolder[kTempFolderCapacity] = {};
    WCHAR tempFile[MAX_PATH] = {};
    WCHAR handedOn[kLogPathCapacity + 20] = {};
    WCHAR commandLine[kCommandLineCapacity] = {};
    GetTempPathW(kTempFolderCapacity, tempFolder);
    GetTempFileNameW(tempFolder, TEXT("qelrm"), 0, tempFile);
    CopyFileW(ownPath, tempFile, FALSE);
    FormHandedOnSwitches(switches, handedOn, kLogPathCapacity + 20);
    FormatToBuffer(commandLine, kCommandLineCapacity, TEXT("\"%ws\"%ws -u %ws"), tempFile, handedOn, InstallFolder);
    ReleaseLock(lock);
    // The copy deletes the install folder at its end, which Windows refuses
    // while it is the copy's current folder: the copy runs in the temporary
    // folder.
    if (!switches.Quiet) {
        StartDetachedProgram(commandLine, tempFolder);
        return ERROR_SUCCESS;
    }
    // A running program's file can be moved but not deleted: while this
    // process waits, its file is set aside in the temporary folder so that
    // the copy can delete the install folder, and put back when the removal
    // failed, so that the uninstaller can be run again.
    WCHAR setAside[MAX_PATH] = {};
    BOOL movedOut = GetTempFileNameW(tempFolder, TEXT("qelrm"), 0, setAside) &&
                    MoveFileExW(ownPath, setAside, MOVEFILE_REPLACE_EXISTING);
    PROCESS_INFORMATION process = {};
    DWORD exitCode = ERROR_INSTALL_FAILURE;
    if (StartProgram(commandLine, tempFolder, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        if (!GetExitCodeProcess(process.hProcess, &exitCode))
            exitCode = ERROR_INSTALL_FAILURE;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        LogStep(TEXT("Start the uninstaller's temporary copy"), TEXT("failed"), GetLastError());
    }
    if (movedOut && exitCode != ERROR_SUCCESS)
        MoveFileExW(setAside, ownPath, 0);
    return exitCode;
}

void StartInstalledUninstaller(HANDLE& lock)
{
    WCHAR commandLine[kCommandLineCapacity] = {};
    FormatToBuffer(commandLine, kCommandLineCapacity, TEXT("\"%ws\\qelremove.exe\""), InstallFolder);
    ReleaseLock(lock);
    StartDetachedProgram(commandLine, NULL);
}

// Sets the install folder from the program's own path and tells whether the
// program runs as the uninstaller. A path whose parts do not fit is refused.
// The parts live only here, so that the Windows builds can reuse their stack
// space for the command line that follows.
BOOL TakeOwnPath(LPCWSTR ownPath, BOOL& isUninstaller)
{
    WCHAR drive[3];
    WCHAR folder[256];
    WCHAR baseName[260];
    WCHAR extension[256];
    PathParts parts = {drive, 3, folder, 256, baseName, 260, extension, 256};
    if (!SplitPath(ownPath, parts))
        return FALSE;
    FormatToBuffer(InstallFolder, kInstallFolderCapacity, TEXT("%ws%ws"), drive, folder);
    isUninstaller = SameText(baseName, kRelaunchBaseName);
    return TRUE;
}

// The exit code of a quiet run.
DWORD RunByOwnName(HANDLE& lock, const DeploymentSwitches& switches)
{
    WCHAR ownPath[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(NULL, ownPath, MAX_PATH);
    BOOL isUninstaller = FALSE;
    if (length == 0 || length >= MAX_PATH || !TakeOwnPath(ownPath, isUninstaller)) {
        LogStep(TEXT("Find the program's folder"), TEXT("failed"), ERROR_FILENAME_EXCED_RANGE);
        return ERROR_INSTALL_FAILURE;
    }

    if (isUninstaller)
        return RelaunchFromTemporaryCopy(ownPath, lock, switches);
    // A deployment installs whatever is there already: a second run finds
    // its printers present.
    if (switches.Quiet)
        return RunQuietInstall(switches.WaitSeconds);
    FindDriverPackages();
    FindInstalledDrivers();
    if (IsDriverPresent())
        StartInstalledUninstaller(lock);
    else
        DialogBoxParamW(ModuleInstance, MAKEINTRESOURCEW(kInstallDialogId), NULL, InstallDialogProc, 0);
    return ERROR_SUCCESS;
}

// Without the version 6 manifest the tree view and progress bar classes of
// the dialogs exist only once comctl32 has registered them.
void RegisterControlClasses()
{
    INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_TREEVIEW_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&classes);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int)
{
    LoadIconW(instance, MAKEINTRESOURCEW(kIconId));
    RegisterControlClasses();
    ModuleInstance = instance;

    // Deployment switches stand in front of "-u ", behind which everything
    // is the folder.
    LPCWSTR uninstallFolder = FindUninstallFolder(commandLine);
    DeploymentSwitches switches;
    ReadDeploymentSwitches(commandLine, uninstallFolder ? FindText(commandLine, kUninstallSwitch) : NULL,
                           uninstallFolder ? UninstallerSwitches : InstallerSwitches, &switches);
    if (switches.Quiet || switches.LogPath[0])
        StartInstallLog(switches.LogPath);
    if (switches.Quiet && switches.Malformed) {
        LogStep(TEXT("Read the command line"), TEXT("failed"), ERROR_INVALID_COMMAND_LINE);
        return ERROR_INVALID_COMMAND_LINE;
    }

    HANDLE lock = CreateMutexW(NULL, FALSE, kInstanceLockName);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        ReleaseLock(lock);
        if (!switches.Quiet)
            return 0;
        LogStep(TEXT("Take the instance lock"), TEXT("another instance runs"), ERROR_INSTALL_ALREADY_RUNNING);
        return ERROR_INSTALL_ALREADY_RUNNING;
    }

    DWORD exitCode = ERROR_SUCCESS;
    if (uninstallFolder) {
        // A folder too long for the paths formed under it is refused.
        if (lstrlenW(uninstallFolder) < (int)kInstallFolderCapacity) {
            lstrcpynW(InstallFolder, uninstallFolder, kInstallFolderCapacity);
            if (switches.Quiet)
                exitCode = RunQuietRemoval();
            else
                DialogBoxParamW(ModuleInstance, MAKEINTRESOURCEW(kUninstallDialogId), NULL, UninstallDialogProc, 0);
        } else {
            LogStep(TEXT("Read the command line"), TEXT("failed"), ERROR_INVALID_COMMAND_LINE);
            exitCode = ERROR_INVALID_COMMAND_LINE;
        }
    } else {
        exitCode = RunByOwnName(lock, switches);
    }

    ReleaseLock(lock);
    // An interactive run ends with 0 on every path.
    return switches.Quiet ? (int)exitCode : 0;
}
