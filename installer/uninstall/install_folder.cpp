#include "installer/uninstall/install_folder.h"

#include "installer/shell/package_files.h"
#include "installer/shell/path_split.h"
#include "installer/shell/program_state.h"
#include "common/text_search.h"

namespace {

const SIZE_T kPathCapacity = 260;

// What setup places, each path as it is joined to the install folder: the
// payload tree and the copies of the installer and the uninstaller in the
// folder's root; beside them the one-click installer runs under its own
// name, since it reads the package from its own folder.
const LPCWSTR kPackageFolders[] = {TEXT("\\amd64"), TEXT("\\arm"), TEXT("\\arm64"), TEXT("\\dat"), TEXT("\\i386")};
const LPCWSTR kPackageFiles[] = {
    TEXT("\\qelpack.inf"),          TEXT("\\qelrend6.cat"),          TEXT("\\qelremove.exe"),
    TEXT("\\qelwizard.exe"),        TEXT("\\qelclick.exe"),          TEXT("\\dat\\qelrend6.dat"),
    TEXT("\\amd64\\qelwizard.exe"), TEXT("\\amd64\\qelrend6.dll"),   TEXT("\\amd64\\qelrend6ui.dll"),
    TEXT("\\amd64\\qelremove.exe"), TEXT("\\arm\\qelwizard.exe"),    TEXT("\\arm\\qelrend6.dll"),
    TEXT("\\arm\\qelrend6ui.dll"),  TEXT("\\arm\\qelremove.exe"),    TEXT("\\arm64\\qelwizard.exe"),
    TEXT("\\arm64\\qelrend6.dll"),  TEXT("\\arm64\\qelrend6ui.dll"), TEXT("\\arm64\\qelremove.exe"),
    TEXT("\\i386\\qelwizard.exe"),  TEXT("\\i386\\qelrend6.dll"),    TEXT("\\i386\\qelrend6ui.dll"),
    TEXT("\\i386\\qelremove.exe")};
const int kPackageFolderCount = 5;
const int kPackageFileCount = 22;
const int kMostEntries = kPackageFileCount;

// The package's entries found in the folder, as a list of paths for the
// shell: each path ended by a null character, the list by a second one.
struct PackageEntries {
    bool Foreign;  // the folder holds something that is not the package's
    int Count;
    SIZE_T Length;
    WCHAR List[kMostEntries * kPathCapacity + 1];
};

bool IsNamed(LPCWSTR relative, const LPCWSTR* names, int count) {
    for (int i = 0; i < count; ++i) {
        if (SameText(relative, names[i])) return true;
    }
    return false;
}

bool IsDotEntry(LPCWSTR name) {
    return name[0] == TEXT('.') && (name[1] == 0 || (name[1] == TEXT('.') && name[2] == 0));
}

bool AddPath(PackageEntries& entries, LPCWSTR path) {
    SIZE_T length = (SIZE_T)lstrlenW(path);
    if (entries.Count == kMostEntries || entries.Length + length + 2 > kMostEntries * kPathCapacity + 1) return false;
    lstrcpynW(entries.List + entries.Length, path, (int)length + 1);
    entries.Length += length + 1;
    entries.List[entries.Length] = 0;
    ++entries.Count;
    return true;
}

bool ReadFolder(LPCWSTR relative, PackageEntries& entries, bool& foreign);

// A package folder that holds nothing else goes whole; otherwise only the
// package's files in it go, and it stays with the rest.
bool ReadSubfolder(LPCWSTR relative, LPCWSTR path, PackageEntries& entries) {
    SIZE_T length = entries.Length;
    int count = entries.Count;
    bool foreign = false;
    if (!ReadFolder(relative, entries, foreign)) return false;
    if (foreign) {
        entries.Foreign = true;
        return true;
    }
    entries.Length = length;
    entries.Count = count;
    entries.List[length] = 0;
    return AddPath(entries, path);
}

// Reads one folder of the package, given by its path under the install
// folder ("" for the folder itself); a folder that is not there reads as
// empty. False when it could not be read.
bool ReadFolder(LPCWSTR relative, PackageEntries& entries, bool& foreign) {
    WCHAR folder[kPathCapacity];
    WCHAR pattern[kPathCapacity];
    JoinPath(folder, kPathCapacity, InstallFolder, relative);
    JoinPath(pattern, kPathCapacity, folder, TEXT("*"));
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(pattern, &entry);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    bool read = true;
    do {
        if (IsDotEntry(entry.cFileName)) continue;
        WCHAR entryRelative[kPathCapacity];
        WCHAR path[kPathCapacity];
        JoinPath(entryRelative, kPathCapacity, relative, entry.cFileName);
        JoinPath(path, kPathCapacity, InstallFolder, entryRelative);
        bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (isFolder && IsNamed(entryRelative, kPackageFolders, kPackageFolderCount))
            read = ReadSubfolder(entryRelative, path, entries) && read;
        else if (!isFolder && IsNamed(entryRelative, kPackageFiles, kPackageFileCount))
            read = AddPath(entries, path) && read;
        else foreign = true;
    } while (FindNextFileW(find, &entry));
    if (GetLastError() != ERROR_NO_MORE_FILES) read = false;
    FindClose(find);
    return read;
}

bool ReadInstallFolder(PackageEntries& entries) {
    entries.Foreign = false;
    entries.Count = 0;
    entries.Length = 0;
    entries.List[0] = 0;
    bool foreign = false;
    bool read = ReadFolder(TEXT(""), entries, foreign);
    entries.Foreign = entries.Foreign || foreign;
    return read;
}

bool Exists(LPCWSTR path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

void DeleteThroughShell(HWND owner, LPCWSTR list) {
    SHFILEOPSTRUCTW operation = {};
    operation.hwnd = owner;
    operation.wFunc = FO_DELETE;
    operation.pFrom = list;
    // Without a window to own the shell's questions nobody is asked: the
    // files are deleted for good and quietly.
    operation.fFlags = owner ? FOF_ALLOWUNDO : FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;
    SHFileOperationW(&operation);
}

void DeleteWholeFolder(HWND owner) {
    // A list of one path, ended by two null characters.
    WCHAR from[kInstallFolderCapacity + 1] = {};
    lstrcpynW(from, InstallFolder, kInstallFolderCapacity);
    SHChangeNotify(SHCNE_DELETE, SHCNF_PATHW, InstallFolder, InstallFolder);
    DeleteThroughShell(owner, from);
}

// A folder without the package's INF is not the package's, but an empty
// one is what an earlier run that could not delete the folder itself left:
// it goes. Only an empty folder can be removed this way, so nothing else is
// touched. True when no such empty folder stays.
BOOL RemoveEmptyInstallFolder() {
    if (RemoveDirectoryW(InstallFolder)) return TRUE;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_DIR_NOT_EMPTY ||
           error == ERROR_DIRECTORY;
}

}  // namespace

void FindPackageFolder(ComponentInventory& inventory) {
    WCHAR inf[kPathCapacity];
    JoinPath(inf, kPathCapacity, InstallFolder, kPackageInfName);
    DWORD attributes = GetFileAttributesW(inf);
    inventory.PackageFolderFound = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    // An INF that cannot be looked at may be there: the folder would stay
    // while the removal says that nothing is left.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) inventory.Incomplete = TRUE;
    }
}

BOOL DeletePackageFiles(HWND owner, const ComponentInventory& inventory) {
    if (!inventory.PackageFolderFound) return RemoveEmptyInstallFolder();
    PackageEntries* entries = (PackageEntries*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(PackageEntries));
    if (!entries) return FALSE;
    BOOL gone = FALSE;
    if (ReadInstallFolder(*entries)) {
        bool whole = !entries->Foreign;
        if (whole && Exists(InstallFolder)) DeleteWholeFolder(owner);
        else if (!whole && entries->Count != 0) DeleteThroughShell(owner, entries->List);
        // The shell may have been refused, cancelled or stopped half-way:
        // what is left is read again.
        gone = ReadInstallFolder(*entries) && entries->Count == 0 && !(whole && Exists(InstallFolder));
    }
    HeapFree(GetProcessHeap(), 0, entries);
    return gone;
}

void TakeInventory(ComponentInventory& inventory) {
    FindDriverPackages(inventory);
    FindInstalledDrivers(inventory);
    FindDriverPrinters(inventory);
    FindPackageFolder(inventory);
}
