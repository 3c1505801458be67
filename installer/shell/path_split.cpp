/*
 * Takes paths apart and puts them together purely as text, without looking at the disk. Splitting
 * first finds where the name and the extension start, then copies the four ranges, which together
 * make up the whole path. Both kinds of slash count as separators.
 */
#include "installer/shell/path_split.h"

#include "common/bounded_format.h"

namespace {

const int kPathCapacity = 260;
// 1 for the backslash, 5 for the architecture folder, 1 for the next backslash and 14 for the file
// name.
const int kLongestPathInFolder = 21;  // a backslash and "amd64\qelrend6ui.dll"

bool IsSeparator(WCHAR c) { return c == TEXT('\\') || c == TEXT('/'); }

bool CopyPart(LPWSTR target, SIZE_T capacity, LPCWSTR from, SIZE_T length) {
    if (!target) return true;
    // The terminating zero needs room too: "C:" takes a capacity of 3.
    if (length + 1 > capacity) return false;
    for (SIZE_T i = 0; i < length; ++i) target[i] = from[i];
    target[length] = 0;
    return true;
}

void Empty(LPWSTR target, SIZE_T capacity) {
    if (target && capacity > 0) target[0] = 0;
}

}  // namespace

BOOL SplitPath(LPCWSTR path, const PathParts& parts) {
    SIZE_T length = (SIZE_T)lstrlenW(path);
    SIZE_T driveLength = (length >= 2 && path[1] == TEXT(':')) ? 2 : 0;

    SIZE_T nameStart = driveLength;
    for (SIZE_T i = driveLength; i < length; ++i) {
        if (IsSeparator(path[i])) nameStart = i + 1;
    }
    SIZE_T extensionStart = length;
    // The search runs backwards and stops at the name, so "a.tar.gz" gives ".gz", and the dot in
    // "C:\v1.2\setup" is not taken for an extension.
    for (SIZE_T i = length; i > nameStart; --i) {
        if (path[i - 1] == TEXT('.')) {
            extensionStart = i - 1;
            break;
        }
    }

    bool fits = CopyPart(parts.Drive, parts.DriveCapacity, path, driveLength) &&
                CopyPart(parts.Folder, parts.FolderCapacity, path + driveLength, nameStart - driveLength) &&
                CopyPart(parts.BaseName, parts.BaseNameCapacity, path + nameStart, extensionStart - nameStart) &&
                CopyPart(parts.Extension, parts.ExtensionCapacity, path + extensionStart, length - extensionStart);
    // The copying stops at the first part that does not fit, when earlier parts are already
    // filled.
    if (!fits) {
        Empty(parts.Drive, parts.DriveCapacity);
        Empty(parts.Folder, parts.FolderCapacity);
        Empty(parts.BaseName, parts.BaseNameCapacity);
        Empty(parts.Extension, parts.ExtensionCapacity);
    }
    return fits ? TRUE : FALSE;
}

// The longest folder accepted has 238 characters: 238 + 21 = 259, which leaves one for the
// terminating zero.
BOOL FitsAsInstallFolder(LPCWSTR folder) { return lstrlenW(folder) + kLongestPathInFolder < kPathCapacity; }

BOOL JoinPath(LPWSTR path, SIZE_T capacity, LPCWSTR folder, LPCWSTR name) {
    int length = lstrlenW(folder);
    bool between = (length > 0 && IsSeparator(folder[length - 1])) || IsSeparator(name[0]);
    LPCWSTR separator = between ? TEXT("") : TEXT("\\");
    return SUCCEEDED(FormatToBuffer(path, capacity, TEXT("%ws%ws%ws"), folder, separator, name));
}

// Works in place: "C:\Folder\\" becomes "C:\Folder", while "C:\" stays.
void DropTrailingSeparators(LPWSTR folder) {
    int length = lstrlenW(folder);
    // What is left must not be a drive alone ("C:"), which names the
    // drive's current folder, nor empty.
    int least = (length >= 2 && folder[1] == TEXT(':')) ? 3 : 1;
    while (length > least && IsSeparator(folder[length - 1])) folder[--length] = 0;
}
