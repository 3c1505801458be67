#include "installer/install/quiet_install.h"

#include "installer/install/driver_registration.h"
#include "installer/install/install_dialog.h"
#include "installer/install/install_rollback.h"
#include "common/deployment_switches.h"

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

DWORD Finish(DWORD exitCode) {
    if (!IsInstalledOutcome(exitCode)) UndoInstallSince(BeforeRun);
    else RemoveOlderPackages();
    LogStep(TEXT("One-click installation"), DescribeExitCode(exitCode), exitCode);
    return exitCode;
}

}  // namespace

DWORD RunQuietInstall(DWORD waitSeconds) {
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
        return Finish(ERROR_DEVICE_NOT_CONNECTED);
    }
    if (scan.MoveDelayed || UpdateMoveDelayed) return Finish(ERROR_SUCCESS_REBOOT_REQUIRED);
    return Finish(ERROR_SUCCESS);
}
