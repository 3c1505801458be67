#include "installer/install/install_dialog.h"

#include "installer/install/driver_registration.h"
#include "installer/install/installed_drivers.h"
#include "installer/install/model_table.h"
#include "installer/install/printer_setup.h"
#include "installer/install/usb_discovery.h"
#include "installer/resources/resource.h"
#include "installer/shell/dialog_output.h"
#include "installer/shell/package_files.h"
#include "installer/shell/path_split.h"
#include "installer/shell/program_state.h"
#include "installer/shell/spooler_control.h"
#include "common/bounded_format.h"
#include "common/install_log.h"
#include "common/program_start.h"
#include "common/text_search.h"

namespace {

const SIZE_T kNameCapacity = 260;
const int kTemplateCapacity = 260;
const int kTextCapacity = 256;
// The wizard's 50 fixed characters, the system folder and an INF path of up
// to 259 each.
const SIZE_T kWizardCommandCapacity = 50 + 259 + 259 + 1;
const DWORD kWizardWindowDelay = 300;
const DWORD kScanInterval = 1000;

// A text that cannot be loaded is left out rather than shown in another's
// place.
void AppendText(HWND dialog, UINT id) {
    WCHAR text[kTemplateCapacity];
    if (LoadStringW(ModuleInstance, id, text, kTemplateCapacity) > 0) AppendToPane(dialog, IDC_MESSAGES, text);
}

void AppendFormatted(HWND dialog, UINT id, LPCWSTR first, LPCWSTR second) {
    WCHAR textTemplate[kTemplateCapacity];
    WCHAR text[kTextCapacity];
    if (LoadStringW(ModuleInstance, id, textTemplate, kTemplateCapacity) == 0) return;
    FormatToBuffer(text, kTextCapacity, textTemplate, first, second);
    AppendToPane(dialog, IDC_MESSAGES, text);
}

void AppendError(HWND dialog, DWORD error) {
    WCHAR textTemplate[kTemplateCapacity];
    WCHAR text[kTextCapacity];
    if (LoadStringW(ModuleInstance, IDS_INSTALL_FAILED, textTemplate, kTemplateCapacity) == 0) return;
    FormatToBuffer(text, kTextCapacity, textTemplate, (int)error);
    AppendToPane(dialog, IDC_MESSAGES, text);
}

// The hardware ID of the first device, from the head, on the same port.
LPCWSTR HardwareIdOfPort(const UsbPrinterDevice* devices, LPCWSTR portName) {
    for (const UsbPrinterDevice* device = devices; device; device = device->Next) {
        if (SameText(device->PortName, portName)) return device->HardwareId;
    }
    return TEXT("");
}

// A failed step never reads as a success, whatever its last error was.
DWORD FailureOf(DWORD error) { return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE; }

// The failed call's own line, with what it was for, before the printer's.
DWORD LoggedFailure(LPCWSTR step, LPCWSTR name, DWORD error) {
    error = FailureOf(error);
    LogStepData(step, name, TEXT("failed"), error);
    return error;
}

// ERROR_SUCCESS when the device has its printer and the spooler runs with
// its port; otherwise the error of the call that failed. The printer's name
// is the one chosen before, or the one Plug and Play gave it. Sets
// moveDelayed when a driver file waits for the next system start.
DWORD InstallPrinter(LPCWSTR infPath, LPWSTR printerName, LPCWSTR driverName, LPCWSTR portName, LPCWSTR hardwareId,
                     const SupportedModel* model, BOOL& moveDelayed) {
    if (DoUploadDriverPackage(infPath) == S_OK) {
        InstallForHardwareId(hardwareId, infPath);
        WaitForPlugAndPlayPrinter(printerName, model, moveDelayed);
    }
    // Plug and Play installs every device with the hardware ID and names
    // their printers in its own order: the device's printer is the one on
    // its port.
    BOOL present = FALSE;
    if (!ChoosePrinterName(driverName, portName, printerName, kNameCapacity, present)) return FailureOf(GetLastError());
    if (!present) {
        PreparedDriver driver = PrepareDriver(driverName, hardwareId, model);
        if (driver.MoveDelayed) moveDelayed = TRUE;
        // Each failed call has a line of its own, with its own error.
        if (driver.RegistrationFailed)
            return LoggedFailure(TEXT("Register the printer driver"), driverName, driver.Error);
        // The spooler adds a printer only on a port it lists, and lists the
        // port of a printer plugged in since it started only after a restart.
        if (!EnsurePortKnown(portName)) return LoggedFailure(TEXT("Make the port known"), portName, GetLastError());
        if (!CreatePrinter(printerName, driverName, portName))
            return LoggedFailure(TEXT("Create the printer"), printerName,
                                 driver.FilesInPlace ? GetLastError() : driver.Error);
        return ERROR_SUCCESS;
    }
    return EnsurePortKnown(portName) ? ERROR_SUCCESS
                                     : LoggedFailure(TEXT("Make the port known"), portName, GetLastError());
}

// The printer and its port are the line's data, "NAME on PORT".
void LogPrinter(LPCWSTR printerName, LPCWSTR portName, LPCWSTR result, DWORD error) {
    WCHAR data[2 * kNameCapacity + 4];
    FormatToBuffer(data, 2 * kNameCapacity + 4, TEXT("%ws on %ws"), printerName, portName);
    LogStepData(TEXT("Install the printer"), data, result, error);
}

DWORD WINAPI InstallWorker(LPVOID parameter) {
    HWND dialog = (HWND)parameter;
    HWND wizard = GetDlgItem(dialog, IDC_WIZARD);
    WCHAR infPath[kInfPathCapacity];
    FormInfPath(infPath);
    ShowControl(dialog, IDC_PROGRESS, SW_SHOW);
    PostProgress(dialog, IDC_PROGRESS, 0);

    InstallScan scan;
    do {
        scan = InstallScannedPrinters(dialog, infPath);
        if (scan.Failed) {
            RecordInstalledVersion();
            AppendError(dialog, scan.Error);
            PostProgress(dialog, IDC_PROGRESS, 100);
            return 0;
        }
        if (!scan.Found) {
            AppendText(dialog, IDS_NO_DEVICE);
            Sleep(kScanInterval);
        }
        ShowWindow(wizard, scan.Found ? SW_HIDE : SW_SHOW);
    } while (!scan.Found);

    RecordInstalledVersion();
    PostProgress(dialog, IDC_PROGRESS, 100);
    WCHAR done[kTemplateCapacity];
    if (LoadStringW(ModuleInstance, IDS_DONE, done, kTemplateCapacity) > 0)
        SetWindowTextW(GetDlgItem(dialog, IDCANCEL), done);
    return 0;
}

BOOL CALLBACK BringProcessWindowToFront(HWND window, LPARAM processId) {
    DWORD windowProcess = 0;
    if (GetWindowThreadProcessId(window, &windowProcess) == 0 || windowProcess != (DWORD)processId) return TRUE;
    SetForegroundWindow(window);
    return FALSE;
}

void StartWizard() {
    // rundll32 by its full path: under a bare name it would be looked for in
    // the program's folder and the current folder before System32.
    WCHAR systemFolder[MAX_PATH] = {};
    WCHAR program[MAX_PATH] = {};
    WCHAR commandLine[kWizardCommandCapacity] = {};
    WCHAR infPath[kInfPathCapacity] = {};
    FormInfPath(infPath);
    UINT length = GetSystemDirectoryW(systemFolder, MAX_PATH);
    // A wizard that did not start leaves no process ID, so the enumeration
    // finds no window of it.
    PROCESS_INFORMATION process = {};
    BOOL started = FALSE;
    // A program path that does not fit is never started cut.
    if (length > 0 && length < MAX_PATH &&
        SUCCEEDED(FormatToBuffer(program, MAX_PATH, TEXT("%ws\\rundll32.exe"), systemFolder))) {
        FormatToBuffer(commandLine, kWizardCommandCapacity, TEXT("\"%ws\" printui.dll PrintUIEntry /ii /f \"%ws\""),
                       program, infPath);
        started = StartProgramFile(program, commandLine, NULL, &process);
    }
    Sleep(kWizardWindowDelay);
    EnumWindows(BringProcessWindowToFront, (LPARAM)process.dwProcessId);
    if (started) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

}  // namespace

void FormInfPath(LPWSTR infPath) { JoinPath(infPath, kInfPathCapacity, InstallFolder, kPackageInfName); }

InstallScan InstallScannedPrinters(HWND dialog, LPCWSTR infPath) {
    InstallScan scan = {FALSE, FALSE, ERROR_SUCCESS, FALSE};
    UsbScan found = ScanUsbPrinters();
    UsbPrinterDevice* devices = found.Devices;
    if (dialog) SetWindowTextW(GetDlgItem(dialog, IDC_MESSAGES), TEXT(""));
    // A scan that could not see every device cannot tell that no supported
    // printer is plugged in, nor install half of them.
    if (found.FailedCall) {
        LogStepData(TEXT("Scan the USB printers"), found.FailedCall, TEXT("failed"), found.Error);
        FreeUsbPrinters(devices);
        scan.Failed = TRUE;
        scan.Error = found.Error;
        return scan;
    }
    for (UsbPrinterDevice* device = devices; device; device = device->Next) {
        PostProgress(dialog, IDC_PROGRESS, 40);
        const SupportedModel* model = FindSupportedModel(device->Description);
        if (!model) continue;
        scan.Found = TRUE;
        WCHAR driverName[kNameCapacity];
        WCHAR printerName[kNameCapacity];
        WCHAR portName[kNameCapacity];
        FormatModelName(model, driverName, kNameCapacity);
        lstrcpynW(portName, device->PortName, kNameCapacity);

        AppendFormatted(dialog, IDS_FOUND_PRINTER, driverName, NULL);
        ShowControl(dialog, IDC_WIZARD, SW_HIDE);
        LPCWSTR hardwareId = HardwareIdOfPort(devices, portName);

        // Each device gets a printer of its own on its own port: a
        // further printer of the model is named as Windows names a copy.
        BOOL present = FALSE;
        DWORD error = ERROR_SUCCESS;
        if (!ChoosePrinterName(driverName, portName, printerName, kNameCapacity, present))
            error = FailureOf(GetLastError());
        if (present) {
            LogPrinter(printerName, portName, TEXT("present"), ERROR_SUCCESS);
            PostProgress(dialog, IDC_PROGRESS, 80);
        } else {
            if (error == ERROR_SUCCESS)
                error = InstallPrinter(infPath, printerName, driverName, portName, hardwareId, model, scan.MoveDelayed);
            // A failed printer may have no name of its own yet: the log names
            // its model.
            LogPrinter(error == ERROR_SUCCESS ? printerName : driverName, portName,
                       error == ERROR_SUCCESS ? TEXT("installed") : TEXT("failed"), error);
            PostProgress(dialog, IDC_PROGRESS, 80);
            if (error != ERROR_SUCCESS) {
                scan.Failed = TRUE;
                scan.Error = error;
                break;
            }
        }
        AppendFormatted(dialog, IDS_INSTALLED, printerName, portName);
    }
    FreeUsbPrinters(devices);
    return scan;
}

INT_PTR CALLBACK InstallDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        HANDLE worker = CreateThread(NULL, 0, InstallWorker, dialog, 0, NULL);
        if (worker) CloseHandle(worker);
    } else if (message == WM_COMMAND) {
        if (LOWORD(wParam) == IDCANCEL) {
            // The worker ends with the program, maybe in the middle of a
            // spooler restart: the spooler is brought back first.
            FinishSpoolerWork();
            EndDialog(dialog, IDCANCEL);
        } else if (LOWORD(wParam) == IDC_WIZARD) StartWizard();
    }
    return FALSE;
}
