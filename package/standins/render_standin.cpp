// Stand-in for the driver's rendering module qelrend6.dll (the INF's
// DriverFile), used when the build has no copy of the driver's own delivery.
// It exports the entry points that the spooler and the graphics engine look
// up, says that it runs in user mode, and renders nothing: enabling it as a
// graphics driver fails, so no device context can be made with it.
#include "platform/win32.h"

#define DRVQUERY_USERMODE 0x00000001

extern "C" {

__declspec(dllexport) BOOL APIENTRY DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded) {
    if (dwMode != DRVQUERY_USERMODE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (pcbNeeded != NULL) *pcbNeeded = sizeof(DWORD);
    if (pBuffer == NULL || cbBuf < sizeof(DWORD)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    *static_cast<DWORD*>(pBuffer) = TRUE;
    return TRUE;
}

__declspec(dllexport) BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, PVOID pded) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

__declspec(dllexport) VOID APIENTRY DrvDisableDriver(VOID) {}

}  // extern "C"
