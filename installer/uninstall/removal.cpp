#include "installer/uninstall/removal.h"

#include "installer/resources/resource.h"
#include "installer/shell/dialog_output.h"
#include "installer/shell/package_files.h"
#include "installer/shell/program_state.h"
#include "installer/shell/relaunch.h"
#include "installer/shell/spooler_control.h"
#include "installer/shell/system_folder_path.h"
#include "installer/uninstall/install_folder.h"
#include "installer/uninstall/inventory.h"
#include "installer/uninstall/uninstall_dialog.h"
#include "common/apps_entry.h"
#include "common/bounded_format.h"
#include "common/install_log.h"

namespace {

const int kTextCapacity = 1024;
const int kCaptionCapacity = 25;
const SIZE_T kPathCapacity = 260;
const int kDriverAttempts = 10;
const int kLanguageMonitorAttempts = 5;
const DWORD kRetryInterval = 1000;
const DWORD kPauseAfterRemoval = 300;
const DWORD kPauseAfterRestart = 1000;

struct RemovalRun {
    HWND Dialog;
    ComponentInventory* Inventory;
    int Failures;
    WCHAR Template[kTextCapacity];
    WCHAR Text[kTextCapacity];
};

void OfferRemoveAndClose(HWND dialog, BOOL enable) {
    if (dialog) EnableRemoveAndClose(dialog, enable);
}

// The step is a fixed key; the component's name is its data.
void LogRemoval(LPCWSTR step, LPCWSTR name, BOOL removed, DWORD error) {
    LogStepData(step, name, removed ? TEXT("removed") : TEXT("failed"), removed ? ERROR_SUCCESS : error);
}

// Records the outcome of one attempt in the component's Status.
void SetStatus(RemovalRun& run, LPWSTR status, BOOL removed, DWORD error) {
    status[0] = 0;
    if (LoadText(removed ? IDS_REMOVED : IDS_REMOVE_FAILED, run.Template, kTextCapacity)) {
        FormatToBuffer(run.Text, kTextCapacity, run.Template, (int)error);
        lstrcpynW(status, run.Text, kStatusCapacity);
    }
    if (!removed) ++run.Failures;
}

// Records the outcome of one attempt on a component: its flag, its Status
// and the log's line.
void NoteOutcome(RemovalRun& run, BOOL& flag, LPWSTR status, LPCWSTR step, LPCWSTR name, BOOL removed, DWORD error) {
    flag = removed;
    SetStatus(run, status, removed, error);
    LogRemoval(step, name, removed, error);
}

void RemovePrinter(RemovalRun& run, InstalledDriverInfo* driver, InstalledPrinterInfo* printer) {
    PRINTER_DEFAULTSW defaults = {NULL, NULL, PRINTER_ALL_ACCESS};
    HANDLE handle = NULL;
    BOOL removed;
    DWORD error;
    if (OpenPrinterW(printer->Info->pPrinterName, &handle, &defaults)) {
        SetPrinterW(handle, 0, NULL, PRINTER_CONTROL_PURGE);
        removed = DeletePrinter(handle);
        error = GetLastError();
        ClosePrinter(handle);
    } else {
        error = GetLastError();
        // A printer that is gone already counts as removed.
        removed = error == ERROR_INVALID_PRINTER_NAME;
    }
    NoteOutcome(run, printer->Removed, printer->Status, TEXT("Delete the printer"), printer->Info->pPrinterName,
                removed, error);
    if (removed) {
        --driver->PrinterCount;
        Sleep(kPauseAfterRemoval);
    }
}

// The monitor goes after the driver that names it, since Windows does not
// delete a monitor in use, and only when no other driver still names it. A
// monitor that stays keeps its DLL; one that could not be deleted fails the
// run.
void DeleteUnusedMonitor(RemovalRun& run, LPCWSTR monitor) {
    if (!monitor || !monitor[0]) return;
    if (IsMonitorNamed(monitor)) {
        run.Inventory->LanguageMonitorKept = TRUE;
        return;
    }
    BOOL deleted = DeleteMonitorW(NULL, NULL, (LPWSTR)monitor);
    DWORD error = GetLastError();
    // A monitor that is gone already counts as deleted.
    if (!deleted && error == ERROR_UNKNOWN_PRINT_MONITOR) deleted = TRUE;
    if (!deleted) {
        run.Inventory->LanguageMonitorKept = TRUE;
        ++run.Failures;
    }
    LogRemoval(TEXT("Remove the language monitor"), monitor, deleted, error);
}

void RemoveDriver(RemovalRun& run, DriverPackageInfo* package, InstalledDriverInfo* driver) {
    BOOL removed = FALSE;
    DWORD error = 0;
    for (int attempt = 0; attempt < kDriverAttempts && !removed; ++attempt) {
        removed = DeletePrinterDriverExW(NULL, NULL, driver->Info->pName, DPD_DELETE_UNUSED_FILES, 0);
        error = GetLastError();
        // The same driver listed under another package is gone already.
        if (!removed && error == ERROR_UNKNOWN_PRINTER_DRIVER) removed = TRUE;
        if (!removed) Sleep(kRetryInterval);
    }
    if (removed) DeleteUnusedMonitor(run, driver->Info->pMonitorName);
    NoteOutcome(run, driver->Removed, driver->Status, TEXT("Remove the printer driver"), driver->Info->pName, removed,
                error);
    if (removed) {
        --package->DriverCount;
        Sleep(kPauseAfterRemoval);
    }
}

void RemovePackage(RemovalRun& run, DriverPackageInfo* package) {
    HRESULT result = DeletePrinterDriverPackageW(NULL, package->InfPath, NULL);
    NoteOutcome(run, package->Removed, package->Status, TEXT("Remove the driver package"), package->InfPath,
                result == S_OK, (DWORD)result);
}

void RemoveComponents(RemovalRun& run) {
    for (DriverPackageInfo* package = run.Inventory->Packages; package; package = package->Next) {
        for (InstalledDriverInfo* driver = package->Drivers; driver; driver = driver->Next) {
            for (InstalledPrinterInfo* printer = driver->Printers; printer; printer = printer->Next) {
                if (!printer->Removed && printer->Info) RemovePrinter(run, driver, printer);
            }
            PostProgress(run.Dialog, IDC_PROGRESS, 60);
            if (driver->PrinterCount == 0 && driver->Info && !driver->Removed) RemoveDriver(run, package, driver);
        }
        PostProgress(run.Dialog, IDC_PROGRESS, 80);
        if (package->DriverCount == 0 && package->InfPath[0] && !package->Removed) RemovePackage(run, package);
    }
}

// The last error of the last attempt, or 0 when the DLL is gone.
DWORD DeleteLanguageMonitorDll(LPCWSTR path) {
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < kLanguageMonitorAttempts; ++attempt) {
        if (DeleteFileW(path)) return ERROR_SUCCESS;
        error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        Sleep(kRetryInterval);
    }
    return error;
}

// The dialog stays open, Remove and Close usable again, for another try.
void ReportFailedRun(RemovalRun& run) {
    if (!run.Dialog) return;
    EnableRemoveAndClose(run.Dialog, TRUE);
    if (LoadText(IDS_UNINSTALL_FAILED, run.Text, kTextCapacity)) MessageBoxW(run.Dialog, run.Text, NULL, MB_OK);
}

// A path that cannot be looked at for another reason may still be there.
BOOL IsGone(LPCWSTR path) {
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return FALSE;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The DLL in the system folder goes while the spooler is stopped, unless it
// is not the package's to take: the package's monitor stayed for another
// driver, or a monitor that is not the package's loads a DLL of that name.
// True when it is gone or kept for another; false when it may still be there.
BOOL SettleLanguageMonitorDll(RemovalRun& run) {
    BOOL kept = run.Inventory->LanguageMonitorKept;
    BOOL anotherMonitor = FALSE;
    // The monitors are listed while the spooler still runs; a list that
    // cannot be read may hide another's monitor, so the DLL stays.
    BOOL listed = kept || FindAnotherMonitorOfDll(kLanguageMonitorDll, anotherMonitor);
    DWORD listError = listed ? ERROR_SUCCESS : GetLastError();
    BOOL others = kept || anotherMonitor;
    WCHAR languageMonitor[kPathCapacity] = {};
    // Without the system folder the DLL cannot be named: it may still be there.
    BOOL named = FormSystemFolderPath(languageMonitor, kPathCapacity, kLanguageMonitorDll);
    BOOL stopped = StopSpooler();
    DWORD error = !listed ? listError : named ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
    if (stopped) {
        if (listed && !others && named) error = DeleteLanguageMonitorDll(languageMonitor);
        StartSpooler();
    }
    BOOL done = others || (named && IsGone(languageMonitor));
    LogStep(TEXT("Delete the language monitor DLL"),
            kept             ? TEXT("kept, another driver uses it")
            : anotherMonitor ? TEXT("kept, another monitor uses it")
            : done           ? TEXT("done")
            : !listed        ? TEXT("kept, the monitors could not be listed")
            : stopped        ? TEXT("failed")
                             : TEXT("kept, the spooler did not stop"),
            done ? ERROR_SUCCESS : error);
    return done;
}

// The entry among installed apps and the uninstaller stay together: the
// entry goes only when nothing but the package's files is left, and it goes
// before them, so that it never names an uninstaller that is gone. True
// when it is gone; hadEntry tells whether it was there.
BOOL RemoveAppsEntry(BOOL nothingElseRemains, BOOL& hadEntry) {
    hadEntry = FALSE;
    if (!nothingElseRemains) {
        LogStep(TEXT("Remove the entry among installed apps"), TEXT("kept"), ERROR_SUCCESS);
        return FALSE;
    }
    hadEntry = AppsEntryExists();
    LSTATUS status = DeleteAppsEntry();
    LogStep(TEXT("Remove the entry among installed apps"), status == ERROR_SUCCESS ? TEXT("done") : TEXT("failed"),
            (DWORD)status);
    return status == ERROR_SUCCESS;
}

// Files that stayed keep their uninstaller: its entry comes back, so that
// the removal can be run again from the list of installed apps. An entry
// without its uninstaller would lead nowhere: it stays away, and so does one
// whose uninstaller cannot be looked at.
void RestoreAppsEntry() {
    WCHAR uninstaller[kPathCapacity];
    FormatToBuffer(uninstaller, kPathCapacity, TEXT("%ws\\qelremove.exe"), InstallFolder);
    if (GetFileAttributesW(uninstaller) == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        BOOL gone = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        LogStep(TEXT("Restore the entry among installed apps"),
                gone ? TEXT("not done, the uninstaller is gone") : TEXT("not done, the uninstaller cannot be seen"),
                error);
        return;
    }
    LSTATUS status = WriteAppsEntry(InstallFolder);
    LogStep(TEXT("Restore the entry among installed apps"), status == ERROR_SUCCESS ? TEXT("done") : TEXT("failed"),
            (DWORD)status);
}

// True when nothing of the package remains. The uninstaller's files go
// last: until then the user can try again.
BOOL FinishRemoval(RemovalRun& run) {
    BOOL dllSettled = SettleLanguageMonitorDll(run);
    BOOL nothingElseRemains = dllSettled && !IsAnythingInstalled();
    BOOL hadEntry = FALSE;
    BOOL entryGone = RemoveAppsEntry(nothingElseRemains, hadEntry);
    // A quiet removal runs from a copy while the uninstaller waits for it,
    // holding its own file: that file is moved aside for the deletion only.
    WCHAR setAside[MAX_PATH] = {};
    if (entryGone && !run.Dialog) SetUninstallerAside(setAside);
    BOOL filesGone = entryGone && DeletePackageFiles(run.Dialog, *run.Inventory);
    if (!filesGone) PutUninstallerBack(setAside);
    LogStep(TEXT("Delete the package's files"),
            filesGone            ? TEXT("done")
            : entryGone          ? TEXT("failed")
            : nothingElseRemains ? TEXT("kept, the entry stays")
                                 : TEXT("kept, some of the driver stays"),
            filesGone ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE);
    if (!filesGone) {
        if (entryGone && hadEntry) RestoreAppsEntry();
        ReportFailedRun(run);
        return FALSE;
    }
    if (!run.Dialog) return TRUE;
    WCHAR caption[kCaptionCapacity];
    LoadText(IDS_CAPTION, caption, kCaptionCapacity);
    if (LoadText(IDS_UNINSTALLED, run.Text, kTextCapacity)) MessageBoxW(run.Dialog, run.Text, caption, MB_OK);
    // The dialog must not be left without a way to close it.
    if (!PostMessageW(run.Dialog, WM_COMMAND, IDCANCEL, 0)) EnableWindow(GetDlgItem(run.Dialog, IDCANCEL), TRUE);
    return TRUE;
}

}  // namespace

BOOL RemoveEverything(HWND dialog, ComponentInventory& inventory) {
    OfferRemoveAndClose(dialog, FALSE);
    // Without its buffers the run cannot start: Remove is offered again, as
    // when the worker could not be started at all.
    RemovalRun* run = (RemovalRun*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(RemovalRun));
    if (!run) {
        OfferRemoveAndClose(dialog, TRUE);
        LogStep(TEXT("Start the removal"), TEXT("failed"), ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    run->Dialog = dialog;
    run->Inventory = &inventory;
    ShowControl(dialog, IDC_PROGRESS, SW_SHOW);
    PostProgress(dialog, IDC_PROGRESS, 20);

    StopSpooler();
    StartSpooler();
    Sleep(kPauseAfterRestart);
    PostProgress(dialog, IDC_PROGRESS, 30);

    RemoveComponents(*run);
    // What the inventory could not see or keep is not removed: the run has
    // not done its work.
    if (inventory.Incomplete) ++run->Failures;

    PostProgress(dialog, IDC_PROGRESS, 100);
    if (dialog) PostMessageW(dialog, UM_REFRESHTREE, 0, 0);
    ShowControl(dialog, IDC_PROGRESS, SW_HIDE);

    BOOL nothingRemains = FALSE;
    if (run->Failures != 0) {
        BOOL hadEntry = FALSE;
        RemoveAppsEntry(FALSE, hadEntry);
        ReportFailedRun(*run);
    } else {
        nothingRemains = FinishRemoval(*run);
    }
    HeapFree(GetProcessHeap(), 0, run);
    return nothingRemains;
}
