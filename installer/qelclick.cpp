// Program entry: the instance lock, the process-wide values and the choice
// between uninstall mode, the relaunch from a temporary copy, the installed
// uninstaller and install mode.
#include "installer/install/install_dialog.h"
#include "installer/install/quiet_install.h"
#include "installer/resources/resource.h"
#include "common/instance_lock.h"
#include "installer/shell/msi_handover.h"
#include "installer/shell/path_split.h"
#include "installer/shell/program_state.h"
#include "installer/shell/relaunch.h"
#include "installer/shell/spooler_control.h"
#include "installer/uninstall/inventory.h"
#include "installer/uninstall/quiet_removal.h"
#include "installer/uninstall/uninstall_dialog.h"
#include "common/bounded_format.h"
#include "common/deployment_switches.h"
#include "common/folder_security.h"
#include "common/install_location.h"
#include "common/program_start.h"
#include "common/text_search.h"

namespace {

const WCHAR kUninstallSwitch[] = TEXT("-u ");
const WCHAR kRelaunchBaseName[] = TEXT("qelremove");
const int kCaptionCapacity = 64;
const int kTextCapacity = 1024;
const SIZE_T kCommandLineCapacity = 1024;

// The text that follows the first "-u " of the command line, or NULL when
// the switch is absent or nothing follows it.
LPCWSTR FindUninstallFolder(LPCWSTR commandLine) {
    LPCWSTR found = FindText(commandLine, kUninstallSwitch);
    if (!found) return NULL;
    LPCWSTR folder = found + lstrlenW(kUninstallSwitch);
    return *folder ? folder : NULL;
}

// The uninstaller is taken only from the install folder, whatever folder
// the launcher runs from. The started process takes the lock itself, so the
// lock is given up before the start.
void StartInstalledUninstaller(InstanceLock& lock) {
    WCHAR folder[kInstallFolderCapacity] = {};
    WCHAR uninstaller[MAX_PATH] = {};
    WCHAR commandLine[kCommandLineCapacity] = {};
    if (IsInstallLocation(InstallFolder)) lstrcpynW(folder, InstallFolder, kInstallFolderCapacity);
    else if (!GetInstallLocation(folder, kInstallFolderCapacity)) return;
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
BOOL TakeOwnPath(LPCWSTR ownPath, BOOL& isUninstaller) {
    WCHAR drive[3];
    WCHAR folder[256];
    WCHAR baseName[260];
    WCHAR extension[256];
    PathParts parts = {drive, 3, folder, 256, baseName, 260, extension, 256};
    if (!SplitPath(ownPath, parts)) return FALSE;
    FormatToBuffer(InstallFolder, kInstallFolderCapacity, TEXT("%ws%ws"), drive, folder);
    if (!FitsAsInstallFolder(InstallFolder)) return FALSE;
    DropTrailingSeparators(InstallFolder);
    isUninstaller = SameText(baseName, kRelaunchBaseName);
    return TRUE;
}

// Install mode copies the package's files from the program's folder into the
// spooler's folder and System32, where they run as SYSTEM: from a folder
// that a user can change (Downloads, a USB stick) it would install the
// user's files. Copying the package elsewhere first would copy them just the
// same, so the program refuses and sends the user to setup.
void RefuseUnsafeFolder() {
    WCHAR caption[kCaptionCapacity] = {};
    WCHAR text[kTextCapacity] = {};
    LoadStringW(ModuleInstance, IDS_CAPTION, caption, kCaptionCapacity);
    LoadStringW(ModuleInstance, IDS_UNSAFE_FOLDER, text, kTextCapacity);
    MessageBoxW(NULL, text, caption, MB_OK);
}

// An uninstaller started anywhere but in the install folder removes nothing:
// it says so, and where the one that removes the driver is.
void RefuseOtherFolder() {
    WCHAR location[kInstallFolderCapacity] = {};
    WCHAR caption[kCaptionCapacity] = {};
    WCHAR format[kTextCapacity] = {};
    WCHAR text[kTextCapacity] = {};
    if (!GetInstallLocation(location, kInstallFolderCapacity)) return;
    LoadStringW(ModuleInstance, IDS_CAPTION, caption, kCaptionCapacity);
    if (!LoadStringW(ModuleInstance, IDS_NOT_INSTALL_FOLDER, format, kTextCapacity)) return;
    FormatToBuffer(text, kTextCapacity, format, location);
    MessageBoxW(NULL, text, caption, MB_OK);
}

// A quiet run refuses with its log and exit code, not a message. The folder
// refused, where there is one, is the line's data.
DWORD Refuse(const DeploymentSwitches& switches, LPCWSTR step, LPCWSTR folder, DWORD error) {
    LogStepData(step, folder, TEXT("refused"), error);
    return switches.Quiet ? ERROR_INSTALL_FAILURE : ERROR_SUCCESS;
}

// The exit code of a quiet run.
DWORD RunByOwnName(InstanceLock& lock, const DeploymentSwitches& switches) {
    WCHAR ownPath[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(NULL, ownPath, MAX_PATH);
    BOOL isUninstaller = FALSE;
    if (length == 0 || length >= MAX_PATH || !TakeOwnPath(ownPath, isUninstaller))
        return Refuse(switches, TEXT("Find the program's folder"), NULL, ERROR_FILENAME_EXCED_RANGE);

    // The copy would remove only the install folder, so an uninstaller
    // anywhere else has nothing to relaunch for.
    if (isUninstaller) {
        if (IsInstallLocation(InstallFolder)) {
            // What the MSI installed, Windows Installer removes, its entry
            // among installed apps and files included; started by the MSI,
            // the uninstaller does the driver's part of that removal.
            WCHAR productCode[kProductCodeCapacity];
            if (!switches.Msi && FindMsiProductCode(productCode))
                return HandOverToWindowsInstaller(productCode, lock, switches);
            return RelaunchFromTemporaryCopy(ownPath, lock, switches);
        }
        if (!switches.Quiet) RefuseOtherFolder();
        return Refuse(switches, TEXT("Run from the install folder"), InstallFolder, ERROR_ACCESS_DENIED);
    }
    // A deployment installs whatever is there already: a second run finds
    // its printers present.
    if (switches.Quiet) {
        if (!IsAdministratorsFolder(InstallFolder))
            return Refuse(switches, TEXT("Run from a folder only administrators can change"), InstallFolder,
                          ERROR_ACCESS_DENIED);
        return RunQuietInstall(switches.WaitSeconds);
    }
    ComponentInventory inventory = {};
    FindDriverPackages(inventory);
    FindInstalledDrivers(inventory);
    if (IsDriverPresent(inventory)) StartInstalledUninstaller(lock);
    else if (IsAdministratorsFolder(InstallFolder))
        DialogBoxParamW(ModuleInstance, MAKEINTRESOURCEW(IDD_INSTALL), NULL, InstallDialogProc, 0);
    else RefuseUnsafeFolder();
    return ERROR_SUCCESS;
}

void ShowUsage(SwitchSet set) {
    WCHAR caption[kCaptionCapacity] = {};
    LoadStringW(ModuleInstance, IDS_CAPTION, caption, kCaptionCapacity);
    MessageBoxW(NULL, DeploymentUsage(set), caption, MB_OK);
}

// Without the version 6 manifest the tree view and progress bar classes of
// the dialogs exist only once comctl32 has registered them.
void RegisterControlClasses() {
    INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_TREEVIEW_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&classes);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    LoadIconW(instance, MAKEINTRESOURCEW(IDI_PRINTER));
    RegisterControlClasses();
    ModuleInstance = instance;

    // Deployment switches stand in front of "-u ", behind which everything
    // is the folder.
    LPCWSTR uninstallFolder = FindUninstallFolder(commandLine);
    SwitchSet set = uninstallFolder ? UninstallerSwitches : InstallerSwitches;
    DeploymentSwitches switches;
    ReadDeploymentSwitches(commandLine, uninstallFolder ? FindText(commandLine, kUninstallSwitch) : NULL, set,
                           &switches);
    if (switches.Usage && !switches.Quiet) {
        ShowUsage(set);
        return 0;
    }
    if (switches.Quiet || switches.LogPath[0]) {
        if (StartInstallLog(switches.LogPath)) LogRunHeader(TEXT("qelclick"));
        else if (switches.Quiet) return ERROR_INSTALL_LOG_FAILURE;
    }
    if (switches.Quiet && RefusesQuietRun(switches)) {
        LogStep(switches.Usage ? TEXT("Show the usage") : TEXT("Read the command line"),
                switches.Usage ? TEXT("shown") : TEXT("failed"), ERROR_INVALID_COMMAND_LINE);
        return ERROR_INVALID_COMMAND_LINE;
    }

    InstanceLock lock;
    if (!TakeInstanceLock(lock)) {
        ReleaseInstanceLock(lock);
        if (!switches.Quiet) return 0;
        LogStep(TEXT("Take the instance lock"), TEXT("another instance runs"), ERROR_INSTALL_ALREADY_RUNNING);
        return ERROR_INSTALL_ALREADY_RUNNING;
    }

    DWORD exitCode = ERROR_SUCCESS;
    if (uninstallFolder) {
        // A folder too long for the paths formed under it is refused, and so
        // is any folder but the install folder: the removal deletes it.
        if (FitsAsInstallFolder(uninstallFolder) && IsInstallLocation(uninstallFolder)) {
            lstrcpynW(InstallFolder, uninstallFolder, kInstallFolderCapacity);
            DropTrailingSeparators(InstallFolder);
            if (switches.Quiet) exitCode = RunQuietRemoval();
            else DialogBoxParamW(ModuleInstance, MAKEINTRESOURCEW(IDD_UNINSTALL), NULL, UninstallDialogProc, 0);
        } else {
            exitCode = Refuse(switches, TEXT("Read the folder to remove"), uninstallFolder, ERROR_INVALID_COMMAND_LINE);
        }
    } else {
        exitCode = RunByOwnName(lock, switches);
    }

    // A stop of ours that has not been followed by a running spooler is
    // finished on every path, quiet or not, before the program ends.
    FinishSpoolerWork();
    ReleaseInstanceLock(lock);
    // An interactive run ends with 0 on every path.
    return switches.Quiet ? (int)exitCode : 0;
}
