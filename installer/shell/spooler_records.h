// The spooler's lists of drivers, printers and ports, each read as Windows
// hands them out: the size first, then the records into a buffer of that
// size.
#pragma once

#include "platform/win32.h"

// The lists the programs read.
enum SpoolerList {
    // DRIVER_INFO_8W of the environment of the running program.
    DriversOfThisEnvironment,
    // DRIVER_INFO_3W of every environment.
    DriversOfAllEnvironments,
    // PRINTER_INFO_2W of the local printers.
    LocalPrinters,
    // PORT_INFO_2W.
    Ports,
    // MONITOR_INFO_2W of every installed monitor.
    Monitors,
};

// Reads the list into a zero-filled buffer from the process heap, which the
// caller gives back with FreeSpoolerRecords (NULL when the list is empty). FALSE, with the
// last error, when the spooler could not be asked or the buffer not had:
// a list that could not be read is never taken for an empty one.
BOOL EnumerateSpoolerRecords(SpoolerList list, LPBYTE& records, DWORD& count);

// Frees what EnumerateSpoolerRecords read (nothing for an empty list).
void FreeSpoolerRecords(void* records);

// The same, for records of the list's own type.
template <typename T>
BOOL EnumerateSpoolerRecords(SpoolerList list, T*& records, DWORD& count) {
    LPBYTE buffer = NULL;
    BOOL listed = EnumerateSpoolerRecords(list, buffer, count);
    records = (T*)buffer;
    return listed;
}
