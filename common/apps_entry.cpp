/*
 * Writes, updates, removes and probes the registry key that puts the package in the Windows list
 * of installed apps. A full write builds its paths and date first, then creates the key and fills
 * in values until one fails. The version values go through one helper that the version-only update
 * shares, so both paths split a packed version alike. The size value comes from a recursive walk
 * of the install folder, so the files should be in place before the entry is written.
 */
#include "common/apps_entry.h"

#include "common/bounded_format.h"
#include "common/package_version.h"

namespace {

const WCHAR kAppsEntryKey[] =
    TEXT("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\POS Printer Driver for Windows");
const WCHAR kDisplayName[] = TEXT("POS Printer Driver for Windows");
const WCHAR kPublisher[] = TEXT("POS");
const SIZE_T kPathCapacity = 260;
const SIZE_T kCommandCapacity = 1024;
const SIZE_T kVersionCapacity = 24;

LSTATUS SetText(HKEY key, LPCWSTR name, LPCWSTR text) {
    // The size is in bytes and counts the terminator, as REG_SZ data should: "POS" is stored as (3
    // + 1) * 2 = 8 bytes.
    return RegSetValueExW(key, name, 0, REG_SZ, (const BYTE*)text, (DWORD)(lstrlenW(text) + 1) * sizeof(WCHAR));
}

LSTATUS SetNumber(HKEY key, LPCWSTR name, DWORD number) {
    return RegSetValueExW(key, name, 0, REG_DWORD, (const BYTE*)&number, sizeof(number));
}

// The version values of the entry: "2024.8.29.1" and its first two parts.
LSTATUS SetVersion(HKEY key, DWORDLONG version) {
    // Four 16-bit parts take at most "65535.65535.65535.65535", 23 characters, so 24 with the
    // terminator always fit.
    WCHAR text[kVersionCapacity];
    // Each part is 16 bits, the major one on top: 0x07E80008001D0001 gives 2024, 8, 29 and 1. The
    // WORD cast drops the higher parts left after the shift.
    int parts[4] = {(int)(WORD)(version >> 48), (int)(WORD)(version >> 32), (int)(WORD)(version >> 16),
                    (int)(WORD)version};
    FormatToBuffer(text, kVersionCapacity, TEXT("%d.%d.%d.%d"), parts[0], parts[1], parts[2], parts[3]);
    LSTATUS status = SetText(key, TEXT("DisplayVersion"), text);
    if (status == ERROR_SUCCESS) status = SetNumber(key, TEXT("VersionMajor"), (DWORD)parts[0]);
    if (status == ERROR_SUCCESS) status = SetNumber(key, TEXT("VersionMinor"), (DWORD)parts[1]);
    return status;
}

// The bytes of the files below a folder; a folder whose path does not fit
// is not counted.
ULONGLONG FolderBytes(LPCWSTR folder) {
    WCHAR pattern[kPathCapacity];
    if (FAILED(FormatToBuffer(pattern, kPathCapacity, TEXT("%ws\\*"), folder))) return 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    ULONGLONG bytes = 0;
    do {
        // A link leads out of the folder, to what is not the package's.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // These two name the folder itself and its parent; following them would count the same
            // files again and climb out of the folder.
            if (lstrcmpW(found.cFileName, TEXT(".")) == 0 || lstrcmpW(found.cFileName, TEXT("..")) == 0) continue;
            WCHAR inner[kPathCapacity];
            if (SUCCEEDED(FormatToBuffer(inner, kPathCapacity, TEXT("%ws\\%ws"), folder, found.cFileName)))
                bytes += FolderBytes(inner);
        } else {
            // The high half is widened before the shift, so files of 4 GB and more count in full.
            bytes += ((ULONGLONG)found.nFileSizeHigh << 32) | found.nFileSizeLow;
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return bytes;
}

DWORD EstimatedKilobytes(LPCWSTR installFolder) {
    // Rounds up to whole kilobytes: 1 byte gives 1, 1024 give 1, 1025 give 2, and an empty folder
    // stays 0.
    ULONGLONG kilobytes = (FolderBytes(installFolder) + 1023) / 1024;
    // A registry DWORD holds 32 bits, so a larger size is capped rather than wrapped to a small
    // one.
    return kilobytes > 0xFFFFFFFFull ? 0xFFFFFFFF : (DWORD)kilobytes;
}

}  // namespace

LSTATUS WriteAppsEntry(LPCWSTR installFolder) {
    WCHAR uninstaller[kPathCapacity];
    WCHAR command[kCommandCapacity];
    WCHAR quietCommand[kCommandCapacity];
    WCHAR installDate[9];
    SYSTEMTIME today = {};
    GetLocalTime(&today);
    FormatToBuffer(installDate, 9, TEXT("%04d%02d%02d"), (int)today.wYear, (int)today.wMonth, (int)today.wDay);
    // All paths are built before the registry is touched, so a folder that is too long leaves an
    // existing entry unchanged. The quotes and " /quiet" add 9 characters to a path of at most
    // 259, well within the command buffers.
    if (FAILED(FormatToBuffer(uninstaller, kPathCapacity, TEXT("%ws\\qelremove.exe"), installFolder)) ||
        FAILED(FormatToBuffer(command, kCommandCapacity, TEXT("\"%ws\""), uninstaller)) ||
        FAILED(FormatToBuffer(quietCommand, kCommandCapacity, TEXT("\"%ws\" /quiet"), uninstaller)))
        return ERROR_FILENAME_EXCED_RANGE;

    // setup is a 32-bit program: without KEY_WOW64_64KEY the entry would land
    // in the 32-bit view, where the 64-bit uninstaller does not look.
    HKEY key = NULL;
    // Opens the key if it exists, so a repeated run overwrites the values in place.
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAppsEntryKey, 0, NULL, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE | KEY_WOW64_64KEY, NULL, &key, NULL);
    if (status != ERROR_SUCCESS) return status;
    const struct {
        LPCWSTR name;
        LPCWSTR text;
    } texts[] = {
        {TEXT("DisplayName"), kDisplayName},
        {TEXT("Publisher"), kPublisher},
        {TEXT("InstallLocation"), installFolder},
        // Quoted, as the Apps list reads a path with spaces in it.
        {TEXT("DisplayIcon"), command},
        {TEXT("InstallDate"), installDate},
        {TEXT("UninstallString"), command},
        {TEXT("QuietUninstallString"), quietCommand},
    };
    // The first failure ends the writing and becomes the result; values already set stay, and the
    // key is still closed below.
    for (SIZE_T i = 0; i < sizeof(texts) / sizeof(texts[0]) && status == ERROR_SUCCESS; ++i)
        status = SetText(key, texts[i].name, texts[i].text);
    // The version setup's run installs: the package's.
    if (status == ERROR_SUCCESS) status = SetVersion(key, PackedVersion(kPackageVersion));
    if (status == ERROR_SUCCESS) status = SetNumber(key, TEXT("EstimatedSize"), EstimatedKilobytes(installFolder));
    // These two make the Apps list offer no Modify or Repair, leaving removal.
    if (status == ERROR_SUCCESS) status = SetNumber(key, TEXT("NoModify"), 1);
    if (status == ERROR_SUCCESS) status = SetNumber(key, TEXT("NoRepair"), 1);
    RegCloseKey(key);
    return status;
}

LSTATUS SetAppsEntryVersion(DWORDLONG version) {
    HKEY key = NULL;
    // Opens without creating, so an absent entry does not come back holding nothing but version
    // values.
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAppsEntryKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key);
    if (status != ERROR_SUCCESS) return status;
    status = SetVersion(key, version);
    RegCloseKey(key);
    return status;
}

LSTATUS DeleteAppsEntry() {
    // RegDeleteKeyW takes no view flag and works in the caller's own registry view; it also
    // refuses a key that has subkeys.
    LSTATUS status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, kAppsEntryKey);
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

BOOL AppsEntryExists() {
    HKEY key = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAppsEntryKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return FALSE;
    RegCloseKey(key);
    return TRUE;
}
