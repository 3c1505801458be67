#include "installer/uninstall/apps_entry_removal.h"

#include "common/apps_entry_key.h"

LSTATUS DeleteAppsEntry()
{
    LSTATUS status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, kAppsEntryKey);
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}
