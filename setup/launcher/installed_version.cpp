// The version of the package that is installed, as the entry among
// installed apps names it: a quiet run leaves a newer one as it is.
#include "common/install_log.h"
#include "setup/launcher/setup_steps.h"

namespace {

const WCHAR kAppsEntryKey[] =
    TEXT("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\POS Printer Driver for Windows");
// The version this setup carries.
const WCHAR kPackageVersion[] = TEXT("2024.8.29.1");
const DWORD kVersionCapacity = 64;

// "a.b.c.d" as four 16-bit fields, the first the most significant; missing
// fields count as 0. FALSE for a text that is no version.
BOOL ParseVersion(LPCWSTR text, ULONGLONG& version) {
    version = 0;
    int fields = 0;
    for (; fields < 4; ++fields) {
        if (*text < TEXT('0') || *text > TEXT('9')) return FALSE;
        DWORD value = 0;
        while (*text >= TEXT('0') && *text <= TEXT('9') && value <= 0xFFFF) value = value * 10 + (*text++ - TEXT('0'));
        if (value > 0xFFFF) return FALSE;
        version = (version << 16) | value;
        if (*text != TEXT('.')) break;
        ++text;
    }
    if (*text) return FALSE;
    for (++fields; fields < 4; ++fields) version <<= 16;
    return TRUE;
}

}  // namespace

BOOL IsNewerVersionInstalled() {
    // setup is a 32-bit program; the entry is in the 64-bit view.
    HKEY key = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAppsEntryKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return FALSE;
    WCHAR installed[kVersionCapacity + 1] = {};
    DWORD type = 0;
    DWORD size = kVersionCapacity * sizeof(WCHAR);
    LSTATUS status = RegQueryValueExW(key, TEXT("DisplayVersion"), NULL, &type, (LPBYTE)installed, &size);
    RegCloseKey(key);
    ULONGLONG ours = 0;
    ULONGLONG theirs = 0;
    if (status != ERROR_SUCCESS || type != REG_SZ || !ParseVersion(kPackageVersion, ours) ||
        !ParseVersion(installed, theirs) || theirs <= ours)
        return FALSE;
    LogStepData(TEXT("Compare with the installed version"), installed, TEXT("newer version installed"),
                ERROR_PRODUCT_VERSION);
    return TRUE;
}
