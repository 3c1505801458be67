// What a quiet run of setup made in the install folder, so that a failed run
// can take it away again: the folder itself when the run created it, every
// file and folder it unpacked where nothing stood before, and the one-click
// installer it placed. What stood there before the run is never noted, so
// it stays.
#include "common/bounded_format.h"
#include "common/install_log.h"
#include "setup/launcher/setup_steps.h"

namespace {

struct MadePath {
    WCHAR Path[kSetupPathCapacity];
    BOOL Folder;
    MadePath* Next;
};

// The newest first, which is the order they are taken away in: a folder's
// contents before the folder.
MadePath* MadePaths;
BOOL Noting;

void Note(LPCWSTR path, BOOL folder) {
    if (!Noting) return;
    // Only a path that is surely not there is the run's to make.
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return;
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return;
    MadePath* made = (MadePath*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(MadePath));
    // A path that cannot be noted stays after a failure, as before.
    if (!made) return;
    lstrcpynW(made->Path, path, kSetupPathCapacity);
    made->Folder = folder;
    made->Next = MadePaths;
    MadePaths = made;
}

bool IsSeparator(WCHAR c) { return c == TEXT('\\') || c == TEXT('/'); }

enum Outcome { NothingThere, TakenAway, Stayed };

// A path that is gone already was never made or is taken away by now.
Outcome TakeAway(const MadePath& made) {
    if (GetFileAttributesW(made.Path) == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return NothingThere;
    }
    if (made.Folder ? RemoveDirectoryW(made.Path) : DeleteFileW(made.Path)) return TakenAway;
    DWORD error = GetLastError();
    // A read-only file is deleted once it is writable.
    if (!made.Folder && error == ERROR_ACCESS_DENIED && SetFileAttributesW(made.Path, FILE_ATTRIBUTE_NORMAL) &&
        DeleteFileW(made.Path))
        return TakenAway;
    SetLastError(error);
    return Stayed;
}

}  // namespace

void NoteWhatIsMade() { Noting = TRUE; }

void NoteInstallFolderMade() { Note(SetupInstallFolder, TRUE); }

void NotePathMade(LPCWSTR path) { Note(path, FALSE); }

void NoteEntryMade(LPCWSTR name) {
    WCHAR path[kSetupPathCapacity];
    if (!Noting || FAILED(FormatToBuffer(path, kSetupPathCapacity, TEXT("%ws\\%ws"), SetupInstallFolder, name))) return;
    SIZE_T start = (SIZE_T)lstrlenW(SetupInstallFolder) + 1;
    // The folders on the way, which the extraction makes as it needs them.
    for (SIZE_T i = start; path[i]; ++i) {
        if (!IsSeparator(path[i])) continue;
        WCHAR kept = path[i];
        path[i] = 0;
        Note(path, TRUE);
        path[i] = kept;
    }
    SIZE_T length = (SIZE_T)lstrlenW(path);
    if (length > start && IsSeparator(path[length - 1])) return;
    Note(path, FALSE);
}

void KeepWhatWasMade() {
    while (MadePaths) {
        MadePath* next = MadePaths->Next;
        HeapFree(GetProcessHeap(), 0, MadePaths);
        MadePaths = next;
    }
    Noting = FALSE;
}

void TakeAwayWhatWasMade() {
    BOOL folderMade = FALSE;
    DWORD folderError = ERROR_SUCCESS;
    BOOL contentsMade = FALSE;
    DWORD error = ERROR_SUCCESS;
    for (MadePath* made = MadePaths; made;) {
        MadePath* next = made->Next;
        Outcome outcome = TakeAway(*made);
        BOOL isFolder = made->Folder && lstrcmpiW(made->Path, SetupInstallFolder) == 0;
        if (outcome != NothingThere) {
            if (isFolder) folderMade = TRUE;
            else contentsMade = TRUE;
        }
        if (outcome == Stayed) {
            if (isFolder) folderError = GetLastError();
            else if (error == ERROR_SUCCESS) error = GetLastError();
        }
        HeapFree(GetProcessHeap(), 0, made);
        made = next;
    }
    MadePaths = NULL;
    if (contentsMade)
        LogStep(TEXT("Undo: remove what this run unpacked into the install folder"),
                error == ERROR_SUCCESS ? TEXT("done") : TEXT("failed"), error);
    if (folderMade)
        LogStep(TEXT("Undo: remove the install folder"), folderError == ERROR_SUCCESS ? TEXT("done") : TEXT("failed"),
                folderError);
}
