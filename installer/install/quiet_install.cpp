#include "installer/install/quiet_install.h"

#include "installer/install/driver_registration.h"
#include "installer/install/install_dialog.h"
#include "installer/install/install_rollback.h"
#include "installer/install/installed_drivers.h"
#include "installer/shell/program_state.h"
#include "installer/shell/spooler_control.h"
#include "common/bounded_format.h"
#include "common/deployment_switches.h"
#include "common/install_log.h"
#include "common/undo_mark.h"

namespace {

const DWORD kScanInterval = 1000;

// What was installed when the run began: a run that fails takes back what
// it added since.
InstallSnapshot BeforeRun;

bool IsInstalledOutcome(DWORD exitCode) {
    return exitCode == ERROR_SUCCESS || exitCode == ERROR_SUCCESS_REBOOT_REQUIRED ||
           exitCode == ERROR_DEVICE_NOT_CONNECTED;
}

// A file of an upgraded or repaired driver waits for the next start.
BOOL UpdateMoveDelayed;

// What could not be taken back keeps its uninstaller: the mark tells setup
// to leave the install folder in place.
void MarkUndoIncomplete() {
    WCHAR path[kInstallFolderCapacity + 16];
    BOOL marked = FALSE;
    if (SUCCEEDED(
            FormatToBuffer(path, kInstallFolderCapacity + 16, TEXT("%ws\\%ws"), InstallFolder, kUndoIncompleteMark))) {
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        marked = file != INVALID_HANDLE_VALUE;
        if (marked) CloseHandle(file);
    }
    LogStep(TEXT("Mark what could not be taken back"), marked ? TEXT("done") : TEXT("failed"),
            marked ? ERROR_SUCCESS : GetLastError());
}

DWORD Finish(DWORD exitCode) {
    if (!IsInstalledOutcome(exitCode)) {
        if (!UndoInstallSince(BeforeRun)) MarkUndoIncomplete();
    } else {
        RemoveOlderPackages();
    }
    // The Apps entry names what is installed once the run's work, or its
    // undoing, is over.
    RecordInstalledVersion();
    LogStep(TEXT("One-click installation"), DescribeExitCode(exitCode), exitCode);
    return exitCode;
}

// Without a supported printer plugged in, what is installed decides: a till
// with this version's printer drivers is done, one without a driver of ours
// waits for a printer that Plug and Play installs from the driver store,
// and one that keeps a driver of another version is not on this version.
DWORD OutcomeWithoutPrinter() {
    InstalledDrivers drivers;
    if (!ReadInstalledDriverVersions(drivers)) {
        LogStep(TEXT("Read the installed printer drivers"), TEXT("failed"), GetLastError());
        return ERROR_INSTALL_FAILURE;
    }
    if (drivers.Count == 0) return ERROR_DEVICE_NOT_CONNECTED;
    if (drivers.ThisVersionCount == drivers.Count) {
        LogStep(TEXT("Find this version's printer drivers"), TEXT("installed"), ERROR_SUCCESS);
        return ERROR_SUCCESS;
    }
    WCHAR version[kVersionTextCapacity];
    FormatDriverVersion(drivers.LowestVersion, version);
    WCHAR result[64];
    FormatToBuffer(result, 64, TEXT("version %ws installed"), version);
    LogStep(TEXT("Find this version's printer drivers"), result, ERROR_INSTALL_FAILURE);
    return ERROR_INSTALL_FAILURE;
}

}  // namespace

DWORD RunQuietInstall(DWORD waitSeconds) {
    // Nothing is installed while the spooler is down: a stopped spooler is
    // started first, as the quiet removal does.
    if (StartSpooler()) LogStep(TEXT("Start the print spooler"), TEXT("done"), ERROR_SUCCESS);
    WCHAR infPath[kInfPathCapacity];
    FormInfPath(infPath);
    TakeInstallSnapshot(BeforeRun);
    // The drivers of ours that are there are brought to this version first;
    // a newer one ends the run before anything changes.
    DWORD updated = BringInstalledDriversUpToDate(infPath, UpdateMoveDelayed);
    if (updated != ERROR_SUCCESS) return Finish(updated);
    DWORD started = GetTickCount();
    InstallScan scan;
    for (;;) {
        scan = InstallScannedPrinters(NULL, infPath);
        if (scan.Failed) return Finish(ERROR_INSTALL_FAILURE);
        if (scan.Found || GetTickCount() - started >= waitSeconds * 1000) break;
        Sleep(kScanInterval);
    }
    if (!scan.Found) {
        HRESULT uploaded = DoUploadDriverPackage(infPath);
        LogStep(TEXT("Put the driver package into the driver store for printers plugged in later"),
                uploaded == S_OK ? TEXT("done") : TEXT("failed"), (DWORD)uploaded);
        if (uploaded != S_OK) return Finish(ERROR_INSTALL_FAILURE);
        return Finish(OutcomeWithoutPrinter());
    }
    if (scan.MoveDelayed || UpdateMoveDelayed) return Finish(ERROR_SUCCESS_REBOOT_REQUIRED);
    return Finish(ERROR_SUCCESS);
}
