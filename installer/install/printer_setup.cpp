#include "installer/install/printer_setup.h"

#include "installer/shell/spooler_control.h"
#include "installer/shell/trace.h"
#include "platform/text_search.h"

namespace {

const int kPrinterChecks = 5;
const DWORD kCheckInterval = 1000;

}  // namespace

BOOL PrinterExists(LPCWSTR printerName)
{
    PRINTER_DEFAULTSW defaults = {NULL, NULL, PRINTER_ALL_ACCESS};
    HANDLE printer = NULL;
    if (!OpenPrinterW((LPWSTR)printerName, &printer, &defaults) || !printer)
        return FALSE;
    ClosePrinter(printer);
    return TRUE;
}

BOOL CreatePrinter(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName)
{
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
    if (printer)
        ClosePrinter(printer);
    else
        TraceMessage("AddPrinter failed, errcode:%d.", (int)GetLastError());

    // The spooler may add the printer in the background even after an error.
    for (int check = 0; check < kPrinterChecks; ++check) {
        if (PrinterExists(printerName))
            return TRUE;
        Sleep(kCheckInterval);
    }
    return FALSE;
}

void EnsurePortKnown(LPCWSTR portName)
{
    DWORD needed = 0;
    DWORD count = 0;
    EnumPortsW(NULL, 2, NULL, 0, &needed, &count);
    LPBYTE buffer = needed ? (LPBYTE)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, needed) : NULL;
    if (!buffer) {
        RestartSpooler(NULL, NULL);
        return;
    }
    BOOL found = FALSE;
    if (EnumPortsW(NULL, 2, buffer, needed, &needed, &count)) {
        PORT_INFO_2W* ports = (PORT_INFO_2W*)buffer;
        for (DWORD i = 0; i < count && !found; ++i)
            found = ports[i].pPortName && SameText(ports[i].pPortName, portName);
    }
    HeapFree(GetProcessHeap(), 0, buffer);
    if (!found)
        RestartSpooler(NULL, NULL);
}
