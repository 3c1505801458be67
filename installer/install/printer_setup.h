// The printer of a supported device and the spooler's knowledge of its port.
#pragma once

#include "platform/win32.h"

// True when a printer of that name can be opened with full access.
BOOL PrinterExists(LPCWSTR printerName);
// Adds the printer on the port with "WinPrint" and "RAW" unless it exists;
// true when, at the end, it exists.
BOOL CreatePrinter(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName);
// Restarts the spooler when its port list lacks the port.
void EnsurePortKnown(LPCWSTR portName);
