// Program entry: the instance lock, the process-wide values and the choice
// between uninstall mode, the relaunch from a temporary copy, the installed
// uninstaller and install mode.
#include "installer/install/install_dialog.h"
#include "installer/shell/instance_lock.h"
#include "installer/shell/path_split.h"
#include "installer/shell/program_state.h"
#include "installer/shell/relaunch.h"
#include "installer/uninstall/inventory.h"
#include "installer/uninstall/uninstall_dialog.h"
#include "platform/bounded_format.h"
#include "platform/folder_security.h"
#include "platform/install_location.h"
#include "platform/program_start.h"
#include "platform/text_search.h"

HINSTANCE ModuleInstance;
WCHAR InstallFolder[kInstallFolderCapacity];

namespace {

const WCHAR kUninstallSwitch[] = TEXT("-u ");
const WCHAR kRelaunchBaseName[] = TEXT("qelremove");
const int kIconId = 102;
const int kUninstallDialogId = 105;
const int kInstallDialogId = 106;
const UINT kTextCaption = 102;
const UINT kTextUnsafeFolder = 119;
const int kCaptionCapacity = 64;
const int kTextCapacity = 1024;
const SIZE_T kCommandLineCapacity = 1024;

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

// The uninstaller is taken only from the install folder, whatever folder
// the launcher runs from. The started process takes the lock itself, so the
// lock is given up before the start.
void StartInstalledUninstaller(InstanceLock& lock)
{
    WCHAR folder[kInstallFolderCapacity] = {};
    WCHAR uninstaller[MAX_PATH] = {};
    WCHAR commandLine[kCommandLineCapacity] = {};
    if (IsInstallLocation(InstallFolder))
        lstrcpynW(folder, InstallFolder, kInstallFolderCapacity);
    else if (!GetInstallLocation(folder, kInstallFolderCapacity))
        return;
    FormatToBuffer(uninstaller, MAX_PATH, TEXT("%ws\\qelremove.exe"), folder);
    FormatToBuffer(commandLine, kCommandLineCapacity, TEXT("\"%ws\""), uninstaller);
    ReleaseInstanceLock(lock);
    StartDetachedProgramFile(uninstaller, commandLine, NULL);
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

// Install mode copies the package's files from the program's folder into the
// spooler's folder and System32, where they run as SYSTEM: from a folder
// that a user can change (Downloads, a USB stick) it would install the
// user's files. Copying the package elsewhere first would copy them just the
// same, so the program refuses and sends the user to setup.
void RefuseUnsafeFolder()
{
    WCHAR caption[kCaptionCapacity] = {};
    WCHAR text[kTextCapacity] = {};
    LoadStringW(ModuleInstance, kTextCaption, caption, kCaptionCapacity);
    LoadStringW(ModuleInstance, kTextUnsafeFolder, text, kTextCapacity);
    MessageBoxW(NULL, text, caption, MB_OK);
}

void RunByOwnName(InstanceLock& lock)
{
    WCHAR ownPath[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(NULL, ownPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    BOOL isUninstaller = FALSE;
    if (!TakeOwnPath(ownPath, isUninstaller))
        return;

    // The copy would remove only the install folder, so an uninstaller
    // anywhere else has nothing to relaunch for.
    if (isUninstaller) {
        if (IsInstallLocation(InstallFolder))
            RelaunchFromTemporaryCopy(ownPath, lock);
        return;
    }
    FindDriverPackages();
    FindInstalledDrivers();
    if (IsDriverPresent())
        StartInstalledUninstaller(lock);
    else if (IsAdministratorsFolder(InstallFolder))
        DialogBoxParamW(ModuleInstance, MAKEINTRESOURCEW(kInstallDialogId), NULL, InstallDialogProc, 0);
    else
        RefuseUnsafeFolder();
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

    InstanceLock lock;
    if (!TakeInstanceLock(lock)) {
        ReleaseInstanceLock(lock);
        return 0;
    }

    LPCWSTR uninstallFolder = FindUninstallFolder(commandLine);
    if (uninstallFolder) {
        // A folder too long for the paths formed under it is refused, and so
        // is any folder but the install folder: the removal deletes it.
        if (FitsAsInstallFolder(uninstallFolder) && IsInstallLocation(uninstallFolder)) {
            lstrcpynW(InstallFolder, uninstallFolder, kInstallFolderCapacity);
            DialogBoxParamW(ModuleInstance, MAKEINTRESOURCEW(kUninstallDialogId), NULL, UninstallDialogProc, 0);
        }
    } else {
        RunByOwnName(lock);
    }

    ReleaseInstanceLock(lock);
    return 0;
}
