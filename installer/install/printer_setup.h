// The printer of a supported device and the spooler's knowledge of its port.
#pragma once

#include "platform/win32.h"

// True when a printer of that name can be opened with full access.
BOOL PrinterExists(LPCWSTR printerName);
// Adds the printer on the port with "WinPrint" and "RAW" unless it exists;
// true when, at the end, it exists.
BOOL CreatePrinter(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName);
// The name of the device's printer: the model's name or, when a printer of
// that name is elsewhere, the name Windows gives a further printer of the
// model ("%ws (Copy %d)"), the first one free. Present is set when a printer
// of one of these names is on the device's port already; its name is given.
// False, with the last error, when the printers cannot be listed or every
// name is taken.
BOOL ChoosePrinterName(LPCWSTR modelName, LPCWSTR portName, LPWSTR printerName, SIZE_T capacity, BOOL& present);
// Restarts the spooler when its port list lacks the port. False, with the
// last error, when the port list cannot be read, or when the restart
// stopped the spooler and could not start it.
BOOL EnsurePortKnown(LPCWSTR portName);
