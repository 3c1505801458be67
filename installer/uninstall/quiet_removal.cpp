/*
 * Runs inventory and removal in sequence on the calling thread, then turns the result into an exit
 * code.
 */
#include "installer/uninstall/quiet_removal.h"

#include "installer/shell/spooler_control.h"
#include "installer/uninstall/install_folder.h"
#include "installer/uninstall/inventory.h"
#include "installer/uninstall/removal.h"
#include "common/deployment_switches.h"

DWORD RunQuietRemoval() {
    // The inventory as the uninstall dialog's worker takes it.
    StartSpooler();
    ComponentInventory inventory = {};
    TakeInventory(inventory);
    // One driver still there after its ten attempts makes this ERROR_INSTALL_FAILURE, even if all
    // else went.
    DWORD exitCode = RemoveEverything(NULL, inventory) ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
    LogStep(TEXT("Uninstallation"), DescribeExitCode(exitCode), exitCode);
    return exitCode;
}
