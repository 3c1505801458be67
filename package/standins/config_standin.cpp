// Stand-in for the driver's configuration module qelrend6ui.dll (the INF's
// ConfigFile), used when the build has no copy of the driver's own delivery.
// The spooler loads it when a printer of the driver is created or changed;
// it answers every call without user interface: property sheets add no
// pages, the default DEVMODEW is the bare public part, events succeed.
#include "platform/win32.h"

namespace {

// The record that the spooler hands DrvDocumentPropertySheets when it asks
// for a DEVMODEW without a user interface.
struct DOCUMENTPROPERTYHEADER {
    WORD cbSize;
    WORD Reserved;
    HANDLE hPrinter;
    LPWSTR pszPrinterName;
    PDEVMODEW pdmIn;
    PDEVMODEW pdmOut;
    DWORD cbOut;
    DWORD fMode;
};

const LONG kPropertySheetOk = 1;

void FillDefaultDevMode(PDEVMODEW devMode, LPCWSTR printerName) {
    BYTE* bytes = reinterpret_cast<BYTE*>(devMode);
    for (SIZE_T i = 0; i < sizeof(DEVMODEW); ++i) bytes[i] = 0;
    for (int i = 0; printerName != NULL && printerName[i] != 0 && i < CCHDEVICENAME - 1; ++i)
        devMode->dmDeviceName[i] = printerName[i];
    devMode->dmSpecVersion = DM_SPECVERSION;
    devMode->dmSize = sizeof(DEVMODEW);
}

}  // namespace

extern "C" {

__declspec(dllexport) LONG WINAPI DrvDocumentPropertySheets(PVOID pPSUIInfo, LPARAM lParam) {
    if (pPSUIInfo != NULL) return kPropertySheetOk;
    DOCUMENTPROPERTYHEADER* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam);
    if (header == NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (header->fMode == 0) {
        header->cbOut = sizeof(DEVMODEW);
        return sizeof(DEVMODEW);
    }
    if ((header->fMode & DM_OUT_BUFFER) == 0) return IDOK;
    if (header->pdmOut == NULL || header->cbOut < sizeof(DEVMODEW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return -1;
    }
    FillDefaultDevMode(header->pdmOut, header->pszPrinterName);
    return IDOK;
}

__declspec(dllexport) LONG WINAPI DrvDevicePropertySheets(PVOID pPSUIInfo, LPARAM lParam) { return kPropertySheetOk; }

__declspec(dllexport) DWORD WINAPI
    DrvDeviceCapabilities(HANDLE hPrinter, PWSTR pDeviceName, WORD iDevCap, PVOID pvOutput, PDEVMODEW pDevMode) {
    switch (iDevCap) {
        case DC_SIZE:
            return sizeof(DEVMODEW);
        case DC_VERSION:
            return DM_SPECVERSION;
        default:
            return 0;
    }
}

__declspec(dllexport) BOOL WINAPI DrvPrinterEvent(LPWSTR pPrinterName, INT DriverEvent, DWORD Flags, LPARAM lParam) {
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI
    DrvDriverEvent(DWORD dwDriverEvent, DWORD dwLevel, LPBYTE pDriverInfo, LPARAM lParam) {
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI
    DrvConvertDevMode(LPWSTR pPrinterName, PDEVMODEW pdmIn, PDEVMODEW pdmOut, PLONG pcbNeeded, DWORD fMode) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

__declspec(dllexport) BOOL WINAPI DrvUpgradePrinter(DWORD dwLevel, LPBYTE pDriverUpgradeInfo) { return TRUE; }

}  // extern "C"
