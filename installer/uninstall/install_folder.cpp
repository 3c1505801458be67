#include "installer/uninstall/install_folder.h"

#include "installer/shell/program_state.h"
#include "platform/bounded_format.h"
#include "platform/text_search.h"

BOOL PackageFolderFound;

namespace {

const SIZE_T kPathCapacity = 260;

struct PackageFolder {
    LPCWSTR Name;
    const LPCWSTR* Files;
    int FileCount;
};

// What setup places: the payload tree and the copies of the installer and
// the uninstaller in the folder's root; beside them the one-click installer
// runs under its own name, since it reads the package from its own folder.
const LPCWSTR kRootFiles[] = {TEXT("qelpack.inf"), TEXT("qelrend6.cat"), TEXT("qelremove.exe"), TEXT("qelwizard.exe"),
                              TEXT("qelclick.exe")};
const LPCWSTR kArchitectureFiles[] = {TEXT("qelwizard.exe"), TEXT("qelrend6.dll"), TEXT("qelrend6ui.dll"),
                                      TEXT("qelremove.exe")};
const LPCWSTR kDataFiles[] = {TEXT("qelrend6.dat")};
const PackageFolder kRoot = {NULL, kRootFiles, 5};
const PackageFolder kSubfolders[] = {{TEXT("amd64"), kArchitectureFiles, 4},
                                     {TEXT("arm"), kArchitectureFiles, 4},
                                     {TEXT("arm64"), kArchitectureFiles, 4},
                                     {TEXT("dat"), kDataFiles, 1},
                                     {TEXT("i386"), kArchitectureFiles, 4}};
const int kSubfolderCount = 5;
const int kMostEntries = 5 + 4 * 4 + 1;

// The package's entries found in the folder, as a list of paths for the
// shell: each path ended by a null character, the list by a second one.
struct PackageEntries {
    bool Foreign;  // the folder holds something that is not the package's
    int Count;
    SIZE_T Length;
    WCHAR List[kMostEntries * kPathCapacity + 1];
};

bool IsNamed(LPCWSTR name, const LPCWSTR* names, int count)
{
    for (int i = 0; i < count; ++i) {
        if (SameText(name, names[i]))
            return true;
    }
    return false;
}

const PackageFolder* FindSubfolder(LPCWSTR name)
{
    for (int i = 0; i < kSubfolderCount; ++i) {
        if (SameText(name, kSubfolders[i].Name))
            return &kSubfolders[i];
    }
    return NULL;
}

bool IsDotEntry(LPCWSTR name)
{
    return name[0] == TEXT('.') && (name[1] == 0 || (name[1] == TEXT('.') && name[2] == 0));
}

bool AddPath(PackageEntries& entries, LPCWSTR path)
{
    SIZE_T length = (SIZE_T)lstrlenW(path);
    if (entries.Count == kMostEntries || entries.Length + length + 2 > kMostEntries * kPathCapacity + 1)
        return false;
    lstrcpynW(entries.List + entries.Length, path, (int)length + 1);
    entries.Length += length + 1;
    entries.List[entries.Length] = 0;
    ++entries.Count;
    return true;
}

bool ReadFolder(LPCWSTR folder, const PackageFolder& layout, PackageEntries& entries, bool& foreign);

// A package folder that holds nothing else goes whole; otherwise only the
// package's files in it go, and it stays with the rest.
bool ReadSubfolder(LPCWSTR path, const PackageFolder& layout, PackageEntries& entries)
{
    SIZE_T length = entries.Length;
    int count = entries.Count;
    bool foreign = false;
    if (!ReadFolder(path, layout, entries, foreign))
        return false;
    if (foreign) {
        entries.Foreign = true;
        return true;
    }
    entries.Length = length;
    entries.Count = count;
    entries.List[length] = 0;
    return AddPath(entries, path);
}

// Reads one folder of the layout; a folder that is not there reads as
// empty. False when it could not be read.
bool ReadFolder(LPCWSTR folder, const PackageFolder& layout, PackageEntries& entries, bool& foreign)
{
    WCHAR pattern[kPathCapacity];
    FormatToBuffer(pattern, kPathCapacity, TEXT("%ws\\*"), folder);
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(pattern, &entry);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    bool read = true;
    do {
        if (IsDotEntry(entry.cFileName))
            continue;
        WCHAR path[kPathCapacity];
        FormatToBuffer(path, kPathCapacity, TEXT("%ws\\%ws"), folder, entry.cFileName);
        bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const PackageFolder* subfolder = !layout.Name && isFolder ? FindSubfolder(entry.cFileName) : NULL;
        if (subfolder)
            read = ReadSubfolder(path, *subfolder, entries) && read;
        else if (!isFolder && IsNamed(entry.cFileName, layout.Files, layout.FileCount))
            read = AddPath(entries, path) && read;
        else
            foreign = true;
    } while (FindNextFileW(find, &entry));
    if (GetLastError() != ERROR_NO_MORE_FILES)
        read = false;
    FindClose(find);
    return read;
}

bool ReadInstallFolder(PackageEntries& entries)
{
    entries.Foreign = false;
    entries.Count = 0;
    entries.Length = 0;
    entries.List[0] = 0;
    bool foreign = false;
    bool read = ReadFolder(InstallFolder, kRoot, entries, foreign);
    entries.Foreign = entries.Foreign || foreign;
    return read;
}

bool Exists(LPCWSTR path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

void DeleteThroughShell(HWND owner, LPCWSTR list)
{
    SHFILEOPSTRUCTW operation = {};
    operation.hwnd = owner;
    operation.wFunc = FO_DELETE;
    operation.pFrom = list;
    operation.fFlags = FOF_ALLOWUNDO;
    SHFileOperationW(&operation);
}

void DeleteWholeFolder(HWND owner)
{
    // A list of one path, ended by two null characters.
    WCHAR from[kInstallFolderCapacity + 1] = {};
    lstrcpynW(from, InstallFolder, kInstallFolderCapacity);
    SHChangeNotify(SHCNE_DELETE, SHCNF_PATHW, InstallFolder, InstallFolder);
    DeleteThroughShell(owner, from);
}

}  // namespace

void FindPackageFolder()
{
    WCHAR inf[kPathCapacity];
    FormatToBuffer(inf, kPathCapacity, TEXT("%ws\\%ws"), InstallFolder, TEXT("qelpack.inf"));
    DWORD attributes = GetFileAttributesW(inf);
    PackageFolderFound = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL DeletePackageFiles(HWND owner)
{
    if (!PackageFolderFound)
        return TRUE;
    PackageEntries* entries = (PackageEntries*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(PackageEntries));
    if (!entries)
        return FALSE;
    BOOL gone = FALSE;
    if (ReadInstallFolder(*entries)) {
        bool whole = !entries->Foreign;
        if (whole && Exists(InstallFolder))
            DeleteWholeFolder(owner);
        else if (!whole && entries->Count != 0)
            DeleteThroughShell(owner, entries->List);
        // The shell may have been refused, cancelled or stopped half-way:
        // what is left is read again.
        gone = ReadInstallFolder(*entries) && entries->Count == 0 && !(whole && Exists(InstallFolder));
    }
    HeapFree(GetProcessHeap(), 0, entries);
    return gone;
}
