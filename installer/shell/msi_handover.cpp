/*
 * Reads a product code from the registry, checks its form, and runs msiexec with it to remove the
 * product. The code found by the first function is the input of the second, which relies on the
 * form already checked when it builds the command line. Failures to form the command or start
 * msiexec are logged and come back as ERROR_INSTALL_FAILURE.
 */
#include "installer/shell/msi_handover.h"

#include "common/bounded_format.h"
#include "common/install_log.h"
#include "common/program_start.h"

namespace {

const WCHAR kRegistrationKey[] = TEXT("SOFTWARE\\POS Printer Driver for Windows");
const SIZE_T kPathCapacity = 260;
const SIZE_T kCommandCapacity = 1024;

BOOL IsHexDigit(WCHAR c) { return (c >= TEXT('0') && c <= TEXT('9')) || (c >= TEXT('A') && c <= TEXT('F')); }

// "{8-4-4-4-12}" of upper-case hexadecimal digits, as Windows Installer
// writes [ProductCode]: nothing else reaches msiexec's command line.
BOOL IsProductCode(LPCWSTR text) {
    // The capacity of 39 counts the terminating zero, so the text has 38 characters, with its
    // braces at 0 and 37.
    if (lstrlenW(text) != kProductCodeCapacity - 1 || text[0] != TEXT('{') || text[37] != TEXT('}')) return FALSE;
    for (int i = 1; i < 37; ++i) {
        // Eight digits fill 1 to 8, which puts the first dash at 9; groups of four put the others
        // at 14, 19 and 24.
        BOOL dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? text[i] != TEXT('-') : !IsHexDigit(text[i])) return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL FindMsiProductCode(LPWSTR productCode) {
    productCode[0] = 0;
    HKEY key = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRegistrationKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) !=
        ERROR_SUCCESS)
        return FALSE;
    // One element more than the query may fill: a registry string can be stored without its
    // terminating zero, and the zeroed last element then still ends it.
    WCHAR value[kProductCodeCapacity + 1] = {};
    DWORD type = 0;
    DWORD size = kProductCodeCapacity * sizeof(WCHAR);
    LSTATUS status = RegQueryValueExW(key, TEXT("ProductCode"), NULL, &type, (LPBYTE)value, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ || !IsProductCode(value)) return FALSE;
    lstrcpynW(productCode, value, kProductCodeCapacity);
    return TRUE;
}

DWORD HandOverToWindowsInstaller(LPCWSTR productCode, InstanceLock& lock, const DeploymentSwitches& switches) {
    WCHAR system[kPathCapacity] = {};
    WCHAR msiexec[kPathCapacity] = {};
    WCHAR commandLine[kCommandCapacity] = {};
    UINT length = GetSystemDirectoryW(system, kPathCapacity);
    if (length == 0 || length >= kPathCapacity ||
        FAILED(FormatToBuffer(msiexec, kPathCapacity, TEXT("%ws\\msiexec.exe"), system)) ||
        FAILED(FormatToBuffer(commandLine, kCommandCapacity, TEXT("\"%ws\" /x %ws%ws"), msiexec, productCode,
                              switches.Quiet ? TEXT(" /qn") : TEXT("")))) {
        LogStepData(TEXT("Hand the removal over to Windows Installer"), productCode, TEXT("failed"),
                    length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        return ERROR_INSTALL_FAILURE;
    }
    // The lock is not taken again here, so the caller goes on without it even when the start
    // fails.
    ReleaseInstanceLock(lock);
    PROCESS_INFORMATION process = {};
    if (!StartProgramFile(msiexec, commandLine, system, &process)) {
        LogStepData(TEXT("Hand the removal over to Windows Installer"), productCode, TEXT("failed"), GetLastError());
        return ERROR_INSTALL_FAILURE;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = ERROR_INSTALL_FAILURE;
    if (!GetExitCodeProcess(process.hProcess, &exitCode)) exitCode = ERROR_INSTALL_FAILURE;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    LogStepData(TEXT("Hand the removal over to Windows Installer"), productCode, TEXT("ended"), exitCode);
    // Passed on unchanged, so a success that needs a restart (3010) is not zero either.
    return exitCode;
}
