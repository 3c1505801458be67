// Program entry: the instance lock, the process-wide values and the choice
// between uninstall mode, the relaunch from a temporary copy, the installed
// uninstaller and install mode.
#include "installer/install/install_dialog.h"
#include "installer/shell/path_split.h"
#include "installer/shell/program_state.h"
#include "installer/uninstall/inventory.h"
#include "installer/uninstall/uninstall_dialog.h"
#include "platform/bounded_format.h"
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

void RelaunchFromTemporaryCopy(LPCWSTR ownPath, HANDLE& lock)
{
    WCHAR tempFolder[kTempFolderCapacity] = {};
    WCHAR tempFile[MAX_PATH] = {};
    WCHAR commandLine[kCommandLineCapacity] = {};
    GetTempPathW(kTempFolderCapacity, tempFolder);
    GetTempFileNameW(tempFolder, TEXT("qelrm"), 0, tempFile);
    CopyFileW(ownPath, tempFile, FALSE);
    FormatToBuffer(commandLine, kCommandLineCapacity, TEXT("\"%ws\" -u %ws"), tempFile, InstallFolder);
    ReleaseLock(lock);
    // The copy deletes the install folder at its end, which Windows refuses
    // while it is the copy's current folder: the copy runs in the temporary
    // folder.
    StartDetachedProgram(commandLine, tempFolder);
}

void StartInstalledUninstaller(HANDLE& lock)
{
    WCHAR commandLine[kCommandLineCapacity] = {};
    FormatToBuffer(commandLine, kCommandLineCapacity, TEXT("\"%ws\\qelremove.exe\""), InstallFolder);
    ReleaseLock(lock);
    StartDetachedProgram(commandLine, NULL);
}

// Sets the install folder from the program's own path and tells whether the
// program runs as the uninstaller. A path whose parts do not fit, or whose
// folder is too long for the paths formed under it, is refused.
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
    if (!FitsAsInstallFolder(InstallFolder))
        return FALSE;
    isUninstaller = SameText(baseName, kRelaunchBaseName);
    return TRUE;
}

void RunByOwnName(HANDLE& lock)
{
    WCHAR ownPath[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(NULL, ownPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    BOOL isUninstaller = FALSE;
    if (!TakeOwnPath(ownPath, isUninstaller))
        return;

    if (isUninstaller) {
        RelaunchFromTemporaryCopy(ownPath, lock);
        return;
    }
    FindDriverPackages();
    FindInstalledDrivers();
    if (IsDriverPresent())
        StartInstalledUninstaller(lock);
    else
        DialogBoxParamW(ModuleInstance, MAKEINTRESOURCEW(kInstallDialogId), NULL, InstallDialogProc, 0);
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

    HANDLE lock = CreateMutexW(NULL, FALSE, kInstanceLockName);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        ReleaseLock(lock);
        return 0;
    }

    LPCWSTR uninstallFolder = FindUninstallFolder(commandLine);
    if (uninstallFolder) {
        // A folder too long for the paths formed under it is refused.
        if (FitsAsInstallFolder(uninstallFolder)) {
            lstrcpynW(InstallFolder, uninstallFolder, kInstallFolderCapacity);
            DialogBoxParamW(ModuleInstance, MAKEINTRESOURCEW(kUninstallDialogId), NULL, UninstallDialogProc, 0);
        }
    } else {
        RunByOwnName(lock);
    }

    ReleaseLock(lock);
    return 0;
}
