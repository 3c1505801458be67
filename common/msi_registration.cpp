#include "common/msi_registration.h"

namespace {

const WCHAR kRegistrationKey[] = TEXT("SOFTWARE\\POS Printer Driver for Windows");

BOOL IsHexDigit(WCHAR c) { return (c >= TEXT('0') && c <= TEXT('9')) || (c >= TEXT('A') && c <= TEXT('F')); }

// "{8-4-4-4-12}" of upper-case hexadecimal digits, as Windows Installer
// writes [ProductCode]: nothing else reaches msiexec's command line.
BOOL IsProductCode(LPCWSTR text) {
    if (lstrlenW(text) != kProductCodeCapacity - 1 || text[0] != TEXT('{') || text[37] != TEXT('}')) return FALSE;
    for (int i = 1; i < 37; ++i) {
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
    WCHAR value[kProductCodeCapacity + 1] = {};
    DWORD type = 0;
    DWORD size = kProductCodeCapacity * sizeof(WCHAR);
    LSTATUS status = RegQueryValueExW(key, TEXT("ProductCode"), NULL, &type, (LPBYTE)value, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ || !IsProductCode(value)) return FALSE;
    lstrcpynW(productCode, value, kProductCodeCapacity);
    return TRUE;
}
