#include "installer/install/quiet_install.h"

#include "installer/install/driver_registration.h"
#include "installer/install/install_dialog.h"
#include "installer/shell/spooler_control.h"
#include "common/deployment_switches.h"

namespace {

const DWORD kScanInterval = 1000;

DWORD Finish(DWORD exitCode) {
    LogStep(TEXT("One-click installation"), DescribeExitCode(exitCode), exitCode);
    return exitCode;
}

}  // namespace

DWORD RunQuietInstall(DWORD waitSeconds) {
    // Nothing is installed while the spooler is down: a stopped spooler is
    // started first, as the quiet removal does.
    if (StartSpooler()) LogStep(TEXT("Start the print spooler"), TEXT("done"), ERROR_SUCCESS);
    WCHAR infPath[kInfPathCapacity];
    FormInfPath(infPath);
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
    if (scan.MoveDelayed) return Finish(ERROR_SUCCESS_REBOOT_REQUIRED);
    return Finish(ERROR_SUCCESS);
}
