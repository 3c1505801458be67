// Private to the files component: paths of drive C:, the metadata kept in
// the state document "files", holds and the open handles of this process.
// The public contract for other components is files.h.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/files/files.h"
#include "platform/host/core/machine.h"

namespace sim::files {

// Components of a full path below C:\, "." and ".." folded. Fails with
// ERROR_PATH_NOT_FOUND (another drive, a network or device path, empty),
// ERROR_INVALID_NAME (characters Windows refuses in names; wildcards are
// allowed in the last component when asked for) or
// ERROR_FILENAME_EXCED_RANGE (MAX_PATH or longer without "\\?\").
std::optional<std::vector<std::u16string>> ParsePath(const std::u16string& text, DWORD* error,
                                                     bool wildcardsInLast = false);
std::u16string JoinPath(const std::vector<std::u16string>& parts);  // "C:\a\b", "C:\" for none

// A path made full and folded without looking at the disk, on any drive:
// the drive letter and the components. ParsePath is this, restricted to C:.
struct FullPath {
    char16_t drive;
    std::vector<std::u16string> parts;
    bool trailingSeparator;
    bool verbatim;  // given with "\\?\"
};
std::optional<FullPath> MakeFullPath(const std::u16string& text, DWORD* error, bool wildcardsInLast = false);
void SetCurrentDirectoryText(const std::u16string& windowsPath);

// A path looked up on disk.
struct Location {
    std::filesystem::path host;
    std::u16string windows;  // the spelling on disk where the components exist
    std::string key;  // lower-case Windows path, the key of the metadata
    std::u16string name;  // last component, "" for C:\ itself
    bool exists = false;
    bool isFolder = false;
    bool parentIsFolder = false;
    bool isRoot = false;
    // The last component is a reparse point (a mount point or a symbolic
    // link) that was not followed; every other one on the way is followed,
    // so windows and key name what it leads to.
    bool isReparsePoint = false;
};
// Reparse points are followed, the last component's only when followLast.
std::optional<Location> Locate(const std::u16string& text, DWORD* error, bool wildcardsInLast = false,
                               bool followLast = true);
Location LocateParts(const std::vector<std::u16string>& parts, bool followLast = true);
// A reparse point is a host symbolic link whose target text is this prefix,
// "folder:" or "file:", and the Windows path it leads to; the host never
// follows it.
inline constexpr char kReparsePrefix[] = "qel-reparse:";
// ERROR_PATH_NOT_FOUND when the parent folder is missing, else ERROR_FILE_NOT_FOUND.
DWORD MissingError(const Location& location);
std::string KeyOf(const std::u16string& windowsPath);
std::filesystem::path DriveFolder();

// Metadata of an existing file or folder; the caller holds a StateLock and
// passes the "files" document. Files that the Win32 functions did not make
// get the archive attribute and their host modification time.
struct Meta {
    DWORD attributes;
    uint64_t creation;
    uint64_t access;
    uint64_t write;
};
Meta ReadMeta(json& doc, const Location& location);
// The attributes as GetFileAttributesW tells them: a reparse point's with
// FILE_ATTRIBUTE_REPARSE_POINT.
DWORD AttributesOf(json& doc, const Location& location);
void WriteMeta(json& doc, const Location& location, const Meta& meta);
void ForgetTree(json& doc, const std::string& key);
void MoveTree(json& doc, const std::string& from, const std::string& to);
// The attributes a file or folder keeps from a requested value.
DWORD StoredAttributes(DWORD requested, bool folder);

// Why a file cannot be deleted, overwritten or moved now: 0, or
// ERROR_SHARING_VIOLATION (held in use, open without the needed sharing, a
// running image overwritten) or ERROR_ACCESS_DENIED (a running image
// deleted). A running image can be moved, as on Windows; its holds follow.
enum class Change { Delete, Overwrite, Move };
DWORD BusyError(json& doc, const std::string& key, Change change);
// Whether a component holds the file (it reads it, sharing reading only).
bool Held(json& doc, const std::string& key);
// Whether anything at or below the path is held or open.
bool TreeInUse(json& doc, const std::string& key);
void MoveHolds(json& doc, const std::string& from, const std::string& to);
// Moves a file or folder whose checks have passed; metadata, holds and open
// handles follow it. False when the host refuses.
bool MoveChecked(json& doc, const Location& from, const Location& to);
// The session manager's registry list of renames at the next start
// (PendingFileRenameOperations), kept as Windows keeps it beside the
// machine's own record of the delayed moves; a restart empties it.
void RecordPendingRename(const std::u16string& from, const std::u16string& to, bool replace);
void ClearPendingRenames();

// Open handles of this process and their share modes. Conflict checks
// follow Windows: a new open must share what existing ones use and use
// only what they share.
struct OpenRecord {
    std::string key;
    std::u16string windowsPath;
    DWORD access;
    DWORD share;
};
DWORD ShareConflict(const std::string& key, DWORD access, DWORD share);
uint64_t AddOpen(const OpenRecord& record);
void RemoveOpen(uint64_t id);
std::optional<OpenRecord> OpenOf(uint64_t id);
bool OpenWithout(const std::string& key, DWORD share);  // an open handle that does not grant this sharing
void MoveOpens(const std::string& from, const std::string& to, const std::u16string& toWindows);
void ForgetOpens(const std::string& key);

// Plain file system steps on host paths; false on failure.
bool CopyBytes(const std::filesystem::path& from, const std::filesystem::path& to);
bool HostRename(const std::filesystem::path& from, const std::filesystem::path& to);
bool HostRemoveAll(const std::filesystem::path& path);

// Host modification time as FILETIME.
uint64_t HostWriteTime(const std::filesystem::path& path);
uint64_t HostSize(const std::filesystem::path& path);

FILETIME ToFileTime(uint64_t value);
uint64_t FromFileTime(const FILETIME& value);

// Copies a string into a caller's buffer the way the Get...Directory
// functions report it: the length without terminator when it fits, else
// the size needed with the terminator.
DWORD CopyOut(const std::u16string& text, LPWSTR buffer, DWORD size);

}  // namespace sim::files
