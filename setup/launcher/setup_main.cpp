// The setup program: unpacks the driver package into the install folder,
// starts the package's installer for the native processor, drives the
// companion service around the unpacking and leaves the uninstaller.
#include "common/apps_entry.h"
#include "common/bounded_format.h"
#include "common/deployment_switches.h"
#include "common/dll_search.h"
#include "common/folder_security.h"
#include "common/instance_lock.h"
#include "common/install_location.h"
#include "common/program_start.h"
#include "common/text_search.h"
#include "setup/launcher/setup_steps.h"

HINSTANCE SetupInstance;
WCHAR SetupInstallFolder[kSetupPathCapacity];
InstanceLock SetupLock;
HANDLE OwnSetupLock;

namespace {

const WCHAR kErrorCaption[] = TEXT("Error happened!");
const WCHAR kProductName[] = TEXT("POS Printer Driver for Windows");
const WCHAR kCompanionStop[] = TEXT("\"%ws\\qelhub\\qelhubsrv.exe\" --service stop");
const WCHAR kCompanionUnregister[] = TEXT("\"%ws\\qelhub\\qelhubsrv.exe\" --service uninstall");
const WCHAR kCompanionRegister[] = TEXT("\"%ws\\qelhub\\qelhubsrv.exe\" --service install");
const WCHAR kCompanionStart[] = TEXT("\"%ws\\qelhub\\qelhubsrv.exe\" --service start");

// Set while the companion's service is off for this run: its stop or
// unregister command ran before the unpacking, and the register and start
// commands have not run yet.
bool CompanionStopped = false;

bool IsFolder(LPCWSTR path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool HasCompanionFolder(LPWSTR buffer) {
    FormatToBuffer(buffer, kSetupCommandCapacity, TEXT("%ws\\qelhub"), SetupInstallFolder);
    return IsFolder(buffer);
}

// The failures after which nothing of this run is installed: setup's own,
// and those the one-click installer ends with once it took back what it
// did. Any other code, such as that of an installer that crashed, leaves
// it unknown what is installed, so the uninstaller and the entry that
// leads to it are placed all the same.
bool IsTakenBack(DWORD exitCode) {
    return exitCode == ERROR_INSTALL_FAILURE || exitCode == ERROR_INSTALL_ALREADY_RUNNING ||
           exitCode == ERROR_INSTALL_PLATFORM_UNSUPPORTED || exitCode == ERROR_PRODUCT_VERSION ||
           exitCode == ERROR_INVALID_COMMAND_LINE;
}

void RunCompanionCommandAgain(LPCWSTR step, LPCWSTR format) {
    if (RunCompanionCommand(format)) LogStep(step, TEXT("ended"), ERROR_SUCCESS);
    else LogStep(step, TEXT("failed"), GetLastError());
}

// The companion's service belongs to another program: a run that ends
// before it registered and started it again does so on its way out, so
// that a failed run leaves it on as it found it.
void RestartStoppedCompanion() {
    if (!CompanionStopped) return;
    CompanionStopped = false;
    const WCHAR kRegister[] = TEXT("Register the companion service again");
    const WCHAR kStart[] = TEXT("Start the companion service again");
    WCHAR program[kSetupPathCapacity] = {};
    FormatToBuffer(program, kSetupPathCapacity, TEXT("%ws\\qelhub\\qelhubsrv.exe"), SetupInstallFolder);
    DWORD attributes = GetFileAttributesW(program);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_FILE_NOT_FOUND;
        LogStep(kRegister, TEXT("not done, the companion program is gone"), error);
        LogStep(kStart, TEXT("not done, the companion program is gone"), error);
        return;
    }
    RunCompanionCommandAgain(kRegister, kCompanionRegister);
    RunCompanionCommandAgain(kStart, kCompanionStart);
}

// A quiet run shows no message: its log and exit code tell the failure.
// The companion's service is not left off while the message waits.
void ReportFailure(const DeploymentSwitches& switches, LPCWSTR step, DWORD error, LPCWSTR text) {
    LogStep(step, TEXT("failed"), error);
    if (switches.Quiet) return;
    RestartStoppedCompanion();
    MessageBoxW(NULL, text, kErrorCaption, MB_OK);
}

// An interactive run ends with 0 on every path, a quiet one with its outcome.
// A quiet run that failed leaves the install folder as it found it, and no
// run leaves the companion's service off.
int Finish(const DeploymentSwitches& switches, DWORD exitCode) {
    if (switches.Quiet && IsTakenBack(exitCode)) TakeAwayWhatWasMade();
    RestartStoppedCompanion();
    ReleaseInstanceMutex(SetupLock);
    LogStep(TEXT("Setup"), DescribeExitCode(exitCode), exitCode);
    if (OwnSetupLock) CloseHandle(OwnSetupLock);
    OwnSetupLock = NULL;
    ReleaseInstanceLock(SetupLock);
    return switches.Quiet ? (int)exitCode : 0;
}

// Without its uninstaller the package could not be removed again. The entry
// among installed apps leads to it, so it is written only with it.
BOOL PlaceUninstaller(const DeploymentSwitches& switches, LPCWSTR architecture) {
    WCHAR source[kSetupPathCapacity] = {};
    WCHAR destination[kSetupPathCapacity] = {};
    FormatToBuffer(source, kSetupPathCapacity, TEXT("%ws\\%ws\\qelremove.exe"), SetupInstallFolder, architecture);
    FormatToBuffer(destination, kSetupPathCapacity, TEXT("%ws\\qelremove.exe"), SetupInstallFolder);
    if (!CopyFileW(source, destination, FALSE)) {
        DWORD error = GetLastError();
        // The one-click installer a quiet run placed is the same program:
        // what it installed keeps its way out under the uninstaller's name.
        WCHAR placed[kSetupPathCapacity] = {};
        FormatToBuffer(placed, kSetupPathCapacity, TEXT("%ws\\qelclick.exe"), SetupInstallFolder);
        if (!switches.Quiet || !MoveFileExW(placed, destination, MOVEFILE_REPLACE_EXISTING)) {
            ReportFailure(switches, TEXT("Place the uninstaller"), error, TEXT("Treat driver files failed!"));
            return FALSE;
        }
    }
    LogStep(TEXT("Place the uninstaller"), TEXT("done"), ERROR_SUCCESS);
    LSTATUS status = WriteAppsEntry(SetupInstallFolder);
    LogStep(TEXT("Register among installed apps"), status == ERROR_SUCCESS ? TEXT("done") : TEXT("failed"),
            (DWORD)status);
    return status == ERROR_SUCCESS;
}

// The programs setup starts run elevated from the install folder, so it
// must be a folder that only administrators can change: setup makes it so,
// and uses one that is already there only when it is so.
BOOL PrepareInstallFolder() {
    if (!GetInstallLocation(SetupInstallFolder, kSetupPathCapacity)) return FALSE;
    if (IsFolder(SetupInstallFolder)) return IsAdministratorsFolder(SetupInstallFolder);
    NoteInstallFolderMade();
    return CreateAdministratorsFolder(SetupInstallFolder, TRUE);
}

// Started by its full path, with no search and no file association.
BOOL StartInstaller(LPCWSTR installer, LPCWSTR commandTail, bool upgrade, LPWSTR commandBuffer) {
    if (upgrade) FormatToBuffer(commandBuffer, kSetupCommandCapacity, TEXT("\"%ws\" %ws"), installer, commandTail);
    else FormatToBuffer(commandBuffer, kSetupCommandCapacity, TEXT("\"%ws\""), installer);
    return StartDetachedProgramFile(installer, commandBuffer, SetupInstallFolder);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    RestrictDllSearchToSystem32();
    SetupInstance = instance;
    // A tail with "/Upgrade" goes to the wizard whole, with switches of its
    // own such as "/S": setup does not read that one from it.
    bool upgrade = FindText(commandLine, TEXT("/Upgrade")) != NULL;

    // Deployment switches, the log and the instance lock: all before setup
    // changes anything.
    SwitchSet set = upgrade ? SetupUpgradeSwitches : SetupSwitches;
    DeploymentSwitches switches;
    ReadDeploymentSwitches(commandLine, NULL, set, &switches);
    if (switches.Usage && !switches.Quiet) {
        MessageBoxW(NULL, DeploymentUsage(set), kProductName, MB_OK);
        return 0;
    }
    if (switches.Quiet || switches.LogPath[0]) {
        if (StartInstallLog(switches.LogPath)) LogRunHeader(TEXT("setup"));
        else if (switches.Quiet) return ERROR_INSTALL_LOG_FAILURE;
    }
    if (switches.Quiet) NoteWhatIsMade();
    if (switches.Quiet && RefusesQuietRun(switches)) {
        LogStep(switches.Usage ? TEXT("Show the usage") : TEXT("Read the command line"),
                switches.Usage ? TEXT("shown") : TEXT("failed"), ERROR_INVALID_COMMAND_LINE);
        return Finish(switches, ERROR_INVALID_COMMAND_LINE);
    }
    // The instance lock keeps setup from unpacking over a running installer
    // or uninstaller. It is given up just before the installer starts: the
    // one-click installer takes it itself, and the interactive wizard starts
    // it. setup's own lock, held to the end, keeps a second setup away
    // meanwhile.
    if (!TakeInstanceLock(SetupLock) || !TakeSetupLock(SetupLock, &OwnSetupLock)) {
        LogStep(TEXT("Take the instance lock"), TEXT("another instance runs"), ERROR_INSTALL_ALREADY_RUNNING);
        return Finish(switches, ERROR_INSTALL_ALREADY_RUNNING);
    }

    // A newer version that is installed stays as it is: a quiet run
    // unpacks nothing over it.
    if (switches.Quiet && IsNewerVersionInstalled()) return Finish(switches, ERROR_PRODUCT_VERSION);

    if (!PrepareInstallFolder()) {
        ReportFailure(switches, TEXT("Create the install folder"), GetLastError(), TEXT("Create temp folder failed!"));
        return Finish(switches, ERROR_INSTALL_FAILURE);
    }

    WCHAR commandBuffer[kSetupCommandCapacity] = {};
    if (HasCompanionFolder(commandBuffer)) {
        BOOL stopped = RunCompanionCommand(kCompanionStop);
        BOOL unregistered = RunCompanionCommand(kCompanionUnregister);
        CompanionStopped = stopped || unregistered;
    }

    if (!ExtractPayload()) {
        ReportFailure(switches, TEXT("Unpack the driver package"), GetLastError(), TEXT("Treat driver files failed!"));
        return Finish(switches, ERROR_INSTALL_FAILURE);
    }
    LogStep(TEXT("Unpack the driver package"), TEXT("done"), ERROR_SUCCESS);

    WCHAR architecture[kArchitectureFolderCapacity] = {};
    DetectArchitectureFolder(architecture);
    if (architecture[0] == 0) {
        LogStep(TEXT("Find the processor's folder"), TEXT("failed"), ERROR_INSTALL_PLATFORM_UNSUPPORTED);
        return Finish(switches, ERROR_INSTALL_PLATFORM_UNSUPPORTED);
    }

    DWORD outcome = ERROR_SUCCESS;
    BOOL leftInstalled = FALSE;
    if (switches.Quiet) {
        outcome = RunQuietInstaller(architecture, switches.WaitSeconds, SetupLock, leftInstalled);
    } else {
        WCHAR source[kSetupPathCapacity] = {};
        WCHAR destination[kSetupPathCapacity] = {};
        FormatToBuffer(source, kSetupPathCapacity, TEXT("%ws\\%ws\\qelwizard.exe"), SetupInstallFolder, architecture);
        FormatToBuffer(destination, kSetupPathCapacity, TEXT("%ws\\qelwizard.exe"), SetupInstallFolder);
        if (!CopyFileW(source, destination, FALSE)) {
            LogStep(TEXT("Place the installer"), TEXT("failed"), GetLastError());
            return Finish(switches, ERROR_INSTALL_FAILURE);
        }
        // An installer that did not start leaves the installation undone.
        ReleaseInstanceMutex(SetupLock);
        if (StartInstaller(destination, commandLine, upgrade, commandBuffer)) {
            LogStep(TEXT("Start the installer"), TEXT("done"), ERROR_SUCCESS);
        } else {
            LogStep(TEXT("Start the installer"), TEXT("failed"), GetLastError());
            outcome = ERROR_INSTALL_FAILURE;
        }
    }

    if (HasCompanionFolder(commandBuffer)) {
        RunCompanionCommand(kCompanionRegister);
        RunCompanionCommand(kCompanionStart);
    }
    CompanionStopped = false;

    // A quiet installation that failed is taken back: no uninstaller and no
    // entry among installed apps is left for it. One that succeeded, or that
    // may have left something installed, keeps its folder whatever follows:
    // the uninstaller there removes what it did.
    if (switches.Quiet && IsTakenBack(outcome) && !leftInstalled) return Finish(switches, outcome);
    KeepWhatWasMade();
    if (!PlaceUninstaller(switches, architecture)) outcome = ERROR_INSTALL_FAILURE;
    return Finish(switches, outcome);
}
