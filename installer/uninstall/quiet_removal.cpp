#include "installer/uninstall/quiet_removal.h"

#include "installer/uninstall/inventory.h"
#include "installer/uninstall/removal.h"
#include "platform/deployment_switches.h"

DWORD RunQuietRemoval()
{
    FindDriverPackages();
    FindInstalledDrivers();
    FindDriverPrinters();
    DWORD exitCode = RemoveEverything(NULL) ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
    LogStep(TEXT("Uninstallation"), DescribeExitCode(exitCode), exitCode);
    return exitCode;
}
