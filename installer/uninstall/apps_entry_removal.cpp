#include "installer/uninstall/apps_entry_removal.h"

#include "installer/shell/program_state.h"
#include "platform/apps_entry_key.h"
#include "platform/install_log.h"

LSTATUS RemoveAppsEntryWhenNothingRemains(int failures)
{
    // While anything of the package is left, the entry still leads to the
    // uninstaller that can remove it.
    if (failures != 0 || GetFileAttributesW(InstallFolder) != INVALID_FILE_ATTRIBUTES) {
        LogStep(TEXT("Remove the entry among installed apps"), TEXT("kept"), ERROR_SUCCESS);
        return ERROR_SUCCESS;
    }
    LSTATUS status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, kAppsEntryKey);
    if (status == ERROR_FILE_NOT_FOUND)
        status = ERROR_SUCCESS;
    LogStep(TEXT("Remove the entry among installed apps"), status == ERROR_SUCCESS ? TEXT("done") : TEXT("failed"),
            (DWORD)status);
    return status;
}
