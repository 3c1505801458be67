#include "installer/uninstall/uninstall_dialog.h"

#include "installer/resources/resource.h"
#include "installer/shell/program_state.h"
#include "installer/shell/spooler_control.h"
#include "installer/uninstall/install_folder.h"
#include "installer/uninstall/inventory.h"
#include "installer/uninstall/removal.h"
#include "common/bounded_format.h"

namespace {

const int kTextCapacity = 1024;

// The dialog thread's own text buffers; the workers format in theirs.
WCHAR TreeTemplate[kTextCapacity];
WCHAR TreeText[kTextCapacity];

// What the tree shows. A worker fills it while Remove and Close are off;
// the dialog thread reads it when the worker posts UM_REFRESHTREE.
ComponentInventory Found;

DWORD WINAPI InventoryWorker(LPVOID parameter) {
    HWND dialog = (HWND)parameter;
    EnableRemoveAndClose(dialog, FALSE);
    HWND progress = GetDlgItem(dialog, IDC_PROGRESS);
    ShowWindow(progress, SW_SHOW);
    SendMessageW(progress, PBM_SETPOS, 80, 0);
    // A stopped spooler lists nothing; it is started as the removal starts it.
    StartSpooler();
    TakeInventory(Found);
    PostMessageW(dialog, UM_REFRESHTREE, 0, 0);
    ShowWindow(progress, SW_HIDE);
    EnableRemoveAndClose(dialog, TRUE);
    return 0;
}

// An item whose text cannot be loaded stays in the tree, empty.
LPCWSTR LoadTreeTemplate(UINT id) {
    LoadText(id, TreeTemplate, kTextCapacity);
    return TreeTemplate;
}

// The spooler leaves out what a record does not have, such as the
// manufacturer of a driver registered without one.
LPCWSTR TextOrEmpty(LPCWSTR text) { return text ? text : TEXT(""); }

HTREEITEM InsertItem(HWND tree, HTREEITEM parent, LPCWSTR text) {
    TVINSERTSTRUCTW insert = {};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = (LPWSTR)text;
    return (HTREEITEM)SendMessageW(tree, TVM_INSERTITEMW, 0, (LPARAM)&insert);
}

void Expand(HWND tree, HTREEITEM item) { SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)item); }

void InsertPrinters(HWND tree, HTREEITEM parent, InstalledDriverInfo* driver) {
    for (InstalledPrinterInfo* printer = driver->Printers; printer; printer = printer->Next) {
        if (printer->Info) {
            FormatToBuffer(TreeText, kTextCapacity, LoadTreeTemplate(IDS_PRINTER),
                           TextOrEmpty(printer->Info->pPrinterName), TextOrEmpty(printer->Info->pPortName),
                           printer->Status);
            InsertItem(tree, parent, TreeText);
        } else {
            InsertItem(tree, parent, LoadTreeTemplate(IDS_NO_PRINTER));
        }
    }
}

void InsertDrivers(HWND tree, HTREEITEM parent, DriverPackageInfo* package) {
    for (InstalledDriverInfo* driver = package->Drivers; driver; driver = driver->Next) {
        HTREEITEM item;
        if (driver->Info) {
            DWORDLONG version = driver->Info->dwlDriverVersion;
            FormatToBuffer(TreeText, kTextCapacity, LoadTreeTemplate(IDS_DRIVER), TextOrEmpty(driver->Info->pName),
                           TextOrEmpty(driver->Info->pszMfgName), (int)((version >> 48) & 0xFFFF),
                           (int)((version >> 32) & 0xFFFF), (int)((version >> 16) & 0xFFFF), (int)(version & 0xFFFF),
                           driver->Status);
            item = InsertItem(tree, parent, TreeText);
        } else {
            item = InsertItem(tree, parent, LoadTreeTemplate(IDS_NO_DRIVER));
        }
        InsertPrinters(tree, item, driver);
        Expand(tree, item);
    }
}

void RefreshTree(HWND dialog) {
    HWND tree = GetDlgItem(dialog, IDC_COMPONENTS);
    SendMessageW(tree, TVM_DELETEITEM, 0, (LPARAM)TVI_ROOT);
    // The folder is listed only where it is the package's, which the
    // removal deletes; "nothing" is said only when all could be read.
    if (!Found.Packages && !Found.PackageFolderFound) {
        if (!Found.Incomplete) InsertItem(tree, TVI_ROOT, LoadTreeTemplate(IDS_NOTHING_FOUND));
        return;
    }
    if (Found.PackageFolderFound) {
        FormatToBuffer(TreeText, kTextCapacity, LoadTreeTemplate(IDS_FOLDER), InstallFolder);
        InsertItem(tree, TVI_ROOT, TreeText);
    }
    for (DriverPackageInfo* package = Found.Packages; package; package = package->Next) {
        HTREEITEM item;
        if (package->InfPath[0]) {
            FormatToBuffer(TreeText, kTextCapacity, LoadTreeTemplate(IDS_PACKAGE), package->InfName, package->DriverVer,
                           package->InfPath, package->Status);
            item = InsertItem(tree, TVI_ROOT, TreeText);
        } else {
            item = InsertItem(tree, TVI_ROOT, LoadTreeTemplate(IDS_NO_PACKAGE));
        }
        InsertDrivers(tree, item, package);
        Expand(tree, item);
    }
}

DWORD WINAPI RemovalWorker(LPVOID parameter) {
    RemoveEverything((HWND)parameter, Found);
    return 0;
}

BOOL StartWorker(HWND dialog, LPTHREAD_START_ROUTINE worker) {
    HANDLE thread = CreateThread(NULL, 0, worker, dialog, 0, NULL);
    if (!thread) return FALSE;
    CloseHandle(thread);
    return TRUE;
}

// Enter, Escape and the close box reach the dialog even while a worker has
// disabled the buttons; only the worker's own closing command (without a
// control handle) may end the dialog then.
bool IsButtonEnabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

}  // namespace

BOOL LoadText(UINT id, LPWSTR buffer, int capacity) {
    if (LoadStringW(ModuleInstance, id, buffer, capacity) > 0) return TRUE;
    buffer[0] = 0;
    return FALSE;
}

void EnableRemoveAndClose(HWND dialog, BOOL enable) {
    EnableWindow(GetDlgItem(dialog, IDOK), enable);
    EnableWindow(GetDlgItem(dialog, IDCANCEL), enable);
}

INT_PTR CALLBACK UninstallDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            EnableRemoveAndClose(dialog, FALSE);
            // Without an inventory nothing may be removed, but the dialog must
            // still close.
            if (!StartWorker(dialog, InventoryWorker)) EnableWindow(GetDlgItem(dialog, IDCANCEL), TRUE);
            break;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK && IsButtonEnabled(dialog, IDOK)) {
                // Off on this thread before the worker runs, so that a command
                // queued behind this one finds the buttons disabled.
                EnableRemoveAndClose(dialog, FALSE);
                if (!StartWorker(dialog, RemovalWorker)) EnableRemoveAndClose(dialog, TRUE);
            } else if (LOWORD(wParam) == IDCANCEL && (lParam == 0 || IsButtonEnabled(dialog, IDCANCEL)))
                EndDialog(dialog, IDCANCEL);
            break;
        case UM_REFRESHTREE:
            RefreshTree(dialog);
            break;
    }
    return FALSE;
}
