#include "installer/install/printer_setup.h"

#include "installer/shell/spooler_control.h"
#include "installer/shell/spooler_records.h"
#include "installer/shell/trace.h"
#include "common/bounded_format.h"
#include "common/text_search.h"

namespace {

const int kPrinterChecks = 5;
const DWORD kCheckInterval = 1000;
// Copy numbers tried for a further printer of one model.
const int kCopies = 99;

// The printer of that name among the listed ones, or NULL. The spooler
// tells printer names apart regardless of letter case.
const PRINTER_INFO_2W* FindListedPrinter(const PRINTER_INFO_2W* printers, DWORD count, LPCWSTR name) {
    for (DWORD i = 0; i < count; ++i) {
        if (printers[i].pPrinterName && lstrcmpiW(printers[i].pPrinterName, name) == 0) return &printers[i];
    }
    return NULL;
}

// The name of copy 0 (the model's own name) and of the further copies.
void FormatCopyName(LPCWSTR modelName, int copy, LPWSTR name, SIZE_T capacity) {
    if (copy == 0) FormatToBuffer(name, capacity, TEXT("%ws"), modelName);
    else FormatToBuffer(name, capacity, TEXT("%ws (Copy %d)"), modelName, copy);
}

}  // namespace

BOOL PrinterExists(LPCWSTR printerName) {
    PRINTER_DEFAULTSW defaults = {NULL, NULL, PRINTER_ALL_ACCESS};
    HANDLE printer = NULL;
    if (!OpenPrinterW((LPWSTR)printerName, &printer, &defaults) || !printer) return FALSE;
    ClosePrinter(printer);
    return TRUE;
}

BOOL CreatePrinter(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName) {
    if (PrinterExists(printerName)) {
        TraceMessage("The printer %ws is already added.", printerName);
        return TRUE;
    }

    PRINTER_INFO_2W record = {};
    record.pPrinterName = (LPWSTR)printerName;
    record.pPortName = (LPWSTR)portName;
    record.pDriverName = (LPWSTR)driverName;
    record.pPrintProcessor = (LPWSTR)TEXT("WinPrint");
    record.pDatatype = (LPWSTR)TEXT("RAW");
    record.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    HANDLE printer = AddPrinterW(NULL, 2, (LPBYTE)&record);
    DWORD error = ERROR_SUCCESS;
    if (printer) {
        ClosePrinter(printer);
    } else {
        error = GetLastError();
        TraceMessage("AddPrinter failed, errcode:%d.", (int)error);
    }

    // The spooler may add the printer in the background even after an error.
    for (int check = 0; check < kPrinterChecks; ++check) {
        if (PrinterExists(printerName)) return TRUE;
        if (error == ERROR_SUCCESS) error = GetLastError();
        Sleep(kCheckInterval);
    }
    SetLastError(error);
    return FALSE;
}

BOOL ChoosePrinterName(LPCWSTR modelName, LPCWSTR portName, LPWSTR printerName, SIZE_T capacity, BOOL& present) {
    present = FALSE;
    PRINTER_INFO_2W* printers = NULL;
    DWORD count = 0;
    if (!EnumerateSpoolerRecords(LocalPrinters, printers, count)) return FALSE;

    // A printer of one of the names on the device's port is the device's own,
    // wherever it lies in the row of copies; otherwise the first free name.
    BOOL chosen = FALSE;
    WCHAR candidate[260];
    for (int copy = 0; copy <= kCopies && !present; ++copy) {
        FormatCopyName(modelName, copy, candidate, 260);
        const PRINTER_INFO_2W* listed = FindListedPrinter(printers, count, candidate);
        if (listed && listed->pPortName && SameText(listed->pPortName, portName)) {
            present = TRUE;
            lstrcpynW(printerName, listed->pPrinterName, (int)capacity);
        } else if (!listed && !chosen) {
            chosen = TRUE;
            lstrcpynW(printerName, candidate, (int)capacity);
        }
    }
    FreeSpoolerRecords(printers);
    if (!present && !chosen) {
        SetLastError(ERROR_PRINTER_ALREADY_EXISTS);
        return FALSE;
    }
    return TRUE;
}

BOOL EnsurePortKnown(LPCWSTR portName) {
    PORT_INFO_2W* ports = NULL;
    DWORD count = 0;
    if (!EnumerateSpoolerRecords(Ports, ports, count)) return FALSE;
    BOOL found = FALSE;
    for (DWORD i = 0; i < count && !found; ++i) found = ports[i].pPortName && SameText(ports[i].pPortName, portName);
    FreeSpoolerRecords(ports);
    return found || RestartSpooler(NULL, NULL);
}
