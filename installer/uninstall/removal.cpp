#include "installer/uninstall/removal.h"

#include "installer/shell/program_state.h"
#include "installer/shell/spooler_control.h"
#include "installer/uninstall/install_folder.h"
#include "installer/uninstall/inventory.h"
#include "installer/uninstall/uninstall_dialog.h"
#include "platform/bounded_format.h"

namespace {

const int kProgressBar = 1003;
const UINT kTextCaption = 102;
const UINT kTextRemoved = 112;
const UINT kTextFailed = 113;
const UINT kTextRunFailed = 114;
const UINT kTextUninstalled = 115;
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
    int Failures;
    WCHAR Template[kTextCapacity];
    WCHAR Text[kTextCapacity];
};

// Set once a language monitor stayed because another driver names it: the
// monitor's DLL in the system folder then stays too.
BOOL LanguageMonitorKept;

void PostProgress(HWND dialog, int position)
{
    PostMessageW(GetDlgItem(dialog, kProgressBar), PBM_SETPOS, (WPARAM)position, 0);
}

// Records the outcome of one attempt in the component's Status.
void SetStatus(RemovalRun& run, LPWSTR status, BOOL removed, DWORD error)
{
    status[0] = 0;
    if (LoadText(removed ? kTextRemoved : kTextFailed, run.Template, kTextCapacity)) {
        wsprintfW(run.Text, run.Template, (int)error);
        lstrcpynW(status, run.Text, kStatusCapacity);
    }
    if (!removed)
        ++run.Failures;
}

void RemovePrinter(RemovalRun& run, InstalledDriverInfo* driver, InstalledPrinterInfo* printer)
{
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
    printer->Removed = removed;
    SetStatus(run, printer->Status, removed, error);
    if (removed) {
        --driver->PrinterCount;
        Sleep(kPauseAfterRemoval);
    }
}

// The monitor goes after the driver that names it, since Windows does not
// delete a monitor in use, and only when no other driver still names it.
void DeleteUnusedMonitor(LPCWSTR monitor)
{
    if (!monitor || !monitor[0])
        return;
    if (IsMonitorNamed(monitor))
        LanguageMonitorKept = TRUE;
    else
        DeleteMonitorW(NULL, NULL, (LPWSTR)monitor);
}

void RemoveDriver(RemovalRun& run, DriverPackageInfo* package, InstalledDriverInfo* driver)
{
    BOOL removed = FALSE;
    DWORD error = 0;
    for (int attempt = 0; attempt < kDriverAttempts && !removed; ++attempt) {
        removed = DeletePrinterDriverExW(NULL, NULL, driver->Info->pName, DPD_DELETE_UNUSED_FILES, 0);
        error = GetLastError();
        // The same driver listed under another package is gone already.
        if (!removed && error == ERROR_UNKNOWN_PRINTER_DRIVER)
            removed = TRUE;
        if (!removed)
            Sleep(kRetryInterval);
    }
    if (removed)
        DeleteUnusedMonitor(driver->Info->pMonitorName);
    driver->Removed = removed;
    SetStatus(run, driver->Status, removed, error);
    if (removed) {
        --package->DriverCount;
        Sleep(kPauseAfterRemoval);
    }
}

void RemovePackage(RemovalRun& run, DriverPackageInfo* package)
{
    HRESULT result = DeletePrinterDriverPackageW(NULL, package->InfPath, NULL);
    package->Removed = result == S_OK;
    SetStatus(run, package->Status, package->Removed, (DWORD)result);
}

void RemoveComponents(RemovalRun& run)
{
    for (DriverPackageInfo* package = DriverPackages; package; package = package->Next) {
        for (InstalledDriverInfo* driver = package->Drivers; driver; driver = driver->Next) {
            for (InstalledPrinterInfo* printer = driver->Printers; printer; printer = printer->Next) {
                if (!printer->Removed && printer->Info)
                    RemovePrinter(run, driver, printer);
            }
            PostProgress(run.Dialog, 60);
            if (driver->PrinterCount == 0 && driver->Info && !driver->Removed)
                RemoveDriver(run, package, driver);
        }
        PostProgress(run.Dialog, 80);
        if (package->DriverCount == 0 && package->InfPath[0] && !package->Removed)
            RemovePackage(run, package);
    }
}

void DeleteLanguageMonitorDll()
{
    WCHAR systemFolder[kPathCapacity] = {};
    WCHAR path[kPathCapacity] = {};
    GetSystemDirectoryW(systemFolder, kPathCapacity);
    FormatToBuffer(path, kPathCapacity, TEXT("%ws\\%ws"), systemFolder, TEXT("qellang.dll"));
    for (int attempt = 0; attempt < kLanguageMonitorAttempts; ++attempt) {
        if (DeleteFileW(path) || GetLastError() == ERROR_FILE_NOT_FOUND)
            return;
        Sleep(kRetryInterval);
    }
}

// The dialog stays open, Remove and Close usable again, for another try.
void ReportFailedRun(RemovalRun& run)
{
    EnableRemoveAndClose(run.Dialog, TRUE);
    if (LoadText(kTextRunFailed, run.Text, kTextCapacity))
        MessageBoxW(run.Dialog, run.Text, NULL, MB_OK);
}

void FinishRemoval(RemovalRun& run)
{
    if (StopSpooler()) {
        if (!LanguageMonitorKept)
            DeleteLanguageMonitorDll();
        StartSpooler();
    }
    // The uninstaller in the install folder stays while anything of the
    // driver is left, so that the user can try again.
    if (IsAnythingInstalled() || !DeletePackageFiles(run.Dialog)) {
        ReportFailedRun(run);
        return;
    }
    WCHAR caption[kCaptionCapacity];
    LoadText(kTextCaption, caption, kCaptionCapacity);
    if (LoadText(kTextUninstalled, run.Text, kTextCapacity))
        MessageBoxW(run.Dialog, run.Text, caption, MB_OK);
    // The dialog must not be left without a way to close it.
    if (!PostMessageW(run.Dialog, WM_COMMAND, IDCANCEL, 0))
        EnableWindow(GetDlgItem(run.Dialog, IDCANCEL), TRUE);
}

}  // namespace

DWORD WINAPI RemovalWorker(LPVOID parameter)
{
    HWND dialog = (HWND)parameter;
    EnableRemoveAndClose(dialog, FALSE);
    // Without its buffers the run cannot start: Remove is offered again, as
    // when the worker could not be started at all.
    RemovalRun* run = (RemovalRun*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(RemovalRun));
    if (!run) {
        EnableRemoveAndClose(dialog, TRUE);
        return 0;
    }
    run->Dialog = dialog;
    ShowWindow(GetDlgItem(dialog, kProgressBar), SW_SHOW);
    PostProgress(dialog, 20);

    StopSpooler();
    StartSpooler();
    Sleep(kPauseAfterRestart);
    PostProgress(dialog, 30);

    RemoveComponents(*run);
    // What the inventory could not see or keep is not removed: the run has
    // not done its work.
    if (InventoryIncomplete)
        ++run->Failures;

    PostProgress(dialog, 100);
    PostMessageW(dialog, UM_REFRESHTREE, 0, 0);
    ShowWindow(GetDlgItem(dialog, kProgressBar), SW_HIDE);

    if (run->Failures != 0)
        ReportFailedRun(*run);
    else
        FinishRemoval(*run);
    HeapFree(GetProcessHeap(), 0, run);
    return 0;
}
