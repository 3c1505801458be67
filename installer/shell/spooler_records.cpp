#include "installer/shell/spooler_records.h"

namespace {

BOOL FetchList(SpoolerList list, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD count) {
    switch (list) {
        case DriversOfThisEnvironment:
            return EnumPrinterDriversW(NULL, NULL, 8, buffer, size, needed, count);
        case DriversOfAllEnvironments:
            return EnumPrinterDriversW(NULL, (LPWSTR)TEXT("all"), 3, buffer, size, needed, count);
        case LocalPrinters:
            return EnumPrintersW(PRINTER_ENUM_LOCAL, NULL, 2, buffer, size, needed, count);
        case Ports:
            return EnumPortsW(NULL, 2, buffer, size, needed, count);
        case Monitors:
            return EnumMonitorsW(NULL, 2, buffer, size, needed, count);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

}  // namespace

void FreeSpoolerRecords(void* records) {
    if (records) HeapFree(GetProcessHeap(), 0, records);
}

BOOL EnumerateSpoolerRecords(SpoolerList list, LPBYTE& records, DWORD& count) {
    records = NULL;
    count = 0;
    DWORD needed = 0;
    DWORD listed = 0;
    // Windows answers the size question with success when there is nothing
    // to list.
    if (FetchList(list, NULL, 0, &needed, &listed)) return TRUE;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return FALSE;
    LPBYTE buffer = (LPBYTE)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, needed);
    if (!buffer) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (!FetchList(list, buffer, needed, &needed, &listed)) {
        DWORD error = GetLastError();
        HeapFree(GetProcessHeap(), 0, buffer);
        SetLastError(error);
        return FALSE;
    }
    records = buffer;
    count = listed;
    return TRUE;
}
