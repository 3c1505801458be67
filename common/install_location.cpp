#include "common/install_location.h"

#include "common/bounded_format.h"

BOOL GetInstallLocation(LPWSTR folder, SIZE_T capacity) {
    WCHAR programFiles[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(NULL, CSIDL_PROGRAM_FILESX86, NULL, SHGFP_TYPE_CURRENT, programFiles))) return FALSE;
    return SUCCEEDED(
        FormatToBuffer(folder, capacity, TEXT("%ws\\%ws"), programFiles, TEXT("POS Printer Driver for Windows")));
}

BOOL IsInstallLocation(LPCWSTR folder) {
    WCHAR expected[MAX_PATH] = {};
    WCHAR given[MAX_PATH] = {};
    if (!GetInstallLocation(expected, MAX_PATH)) return FALSE;
    DWORD length = GetFullPathNameW(folder, MAX_PATH, given, NULL);
    if (length == 0 || length >= MAX_PATH) return FALSE;
    while (length > 3 && given[length - 1] == TEXT('\\')) given[--length] = 0;
    return lstrcmpiW(given, expected) == 0;
}
