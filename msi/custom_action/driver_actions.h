// The custom actions of the driver's MSI (qelmsica.dll in its Binary
// table). Windows Installer runs them deferred, as SYSTEM, with the install
// folder as CustomActionData; each starts one of the package's programs by
// its full path with "/quiet /msi" and the deployment log, waits for it,
// hands the lines the run added to the log on to the installation's log,
// and answers from the program's exit code:
// - 0: done;
// - ERROR_SUCCESS_REBOOT_REQUIRED (3010): done, and Windows Installer asks
//   for the restart at its end (msiexec ends with 3010);
// - ERROR_DEVICE_NOT_CONNECTED (1167): done, the driver package waits in
//   the driver store for a printer plugged in later; a line in the log
//   says so;
// - anything else: the action fails, so that the installation rolls back
//   (msiexec ends with 1603).
#pragma once

#include "platform/win32.h"

#if defined(_WIN32)
#define QEL_CUSTOM_ACTION extern "C" __declspec(dllexport)
#else
#define QEL_CUSTOM_ACTION extern "C"
#endif

// After the files are installed: places the native processor's build of
// qelclick in the install folder's root as the uninstaller (qelremove.exe)
// and as the one-click installer (qelclick.exe), as setup places them, and
// runs the one-click installer.
QEL_CUSTOM_ACTION UINT WINAPI InstallDriver(MSIHANDLE install);

// Undoes an installation that failed after InstallDriver ran: the quiet
// removal, when the uninstaller was placed.
QEL_CUSTOM_ACTION UINT WINAPI RollbackDriver(MSIHANDLE install);

// Before the files are removed: the quiet removal of printers, printer
// drivers and driver packages; it also deletes the files setup or
// InstallDriver placed.
QEL_CUSTOM_ACTION UINT WINAPI RemoveDriver(MSIHANDLE install);
