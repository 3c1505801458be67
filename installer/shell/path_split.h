// Splitting a path into drive, folder, base name and extension, as the
// platform's wide path splitter does, into buffers of given capacities; and
// the one way a path is joined from a folder and a name in it.
#pragma once

#include "platform/win32.h"

struct PathParts {
    LPWSTR Drive;
    SIZE_T DriveCapacity;
    LPWSTR Folder;
    SIZE_T FolderCapacity;
    LPWSTR BaseName;
    SIZE_T BaseNameCapacity;
    LPWSTR Extension;
    SIZE_T ExtensionCapacity;
};

// Fills every part that is given (a NULL part is skipped): the drive ("C:"),
// the folder with its leading and trailing separators, the base name, and
// the extension with its dot. When a part does not fit its capacity, every
// part is emptied and FALSE returned.
BOOL SplitPath(LPCWSTR path, const PathParts& parts);

// True when every path that the programs form under the folder fits a path
// buffer of 260 characters: the longest is the folder, a backslash and
// "amd64\qelrend6ui.dll" (or the same under "arm64").
BOOL FitsAsInstallFolder(LPCWSTR folder);

// Joins a folder and a name in it ("qelpack.inf", "amd64\qelrend6.dll")
// with one backslash between them: none is added when the folder ends in
// one (a root, "C:\") or the name begins with one ("\amd64", a path
// under the folder). FALSE, with the path cut, when it does not fit.
BOOL JoinPath(LPWSTR path, SIZE_T capacity, LPCWSTR folder, LPCWSTR name);

// Drops the separators that end a folder, other than the one of a root,
// so that it has the form GetInstallLocation gives: "C:\Folder".
void DropTrailingSeparators(LPWSTR folder);
