// Drive C: of the simulated machine and the contract other components use
// to reach it. Drive C: is the folder drive_c/ of the machine, holding real
// bytes; what a Linux file system does not keep (attributes, creation time,
// files in use, delayed moves) is kept in the state document "files".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace sim::files {

// The host path of a Windows path of drive C:. Either separator, doubled
// separators, "." and ".." (never above C:\), a "\\?\" prefix, and paths
// relative to the process's current directory are accepted. Components that
// exist are matched without regard to letter case and take the spelling on
// disk; missing ones keep the spelling given. nullopt for paths outside the
// machine (another drive, a network path) and malformed ones.
std::optional<std::filesystem::path> Resolve(const std::u16string& windowsPath);

// The Windows path ("C:\...") of a host path inside drive_c/; empty when the
// path lies outside drive C:.
std::u16string WindowsPathOf(const std::filesystem::path& host);

// The process's current directory, as SetCurrentDirectoryW left it (first
// the environment variable QEL_CWD, else C:\Windows\System32). A started
// process takes it over through QEL_CWD.
std::u16string CurrentDirectory();
// From now on the process's current folder is held in use by the holder, as
// Windows keeps a process's current folder open: SetCurrentDirectoryW moves
// the hold to the new folder. An empty holder ends the hold.
void HoldCurrentDirectory(const std::string& holder);

// Files in use by a component. A held file can be read but neither deleted,
// overwritten, truncated nor moved: such calls fail with
// ERROR_SHARING_VIOLATION, and deleting a file mapped as an image (a running
// program, a module the spooler loaded) fails with ERROR_ACCESS_DENIED, as
// Windows reports it. One holder may hold a file once; holds are
// machine-wide and last until released.
enum class HoldKind { InUse, MappedImage };
void Hold(const std::u16string& windowsPath, const std::string& holder, HoldKind kind = HoldKind::InUse);
void Release(const std::u16string& windowsPath, const std::string& holder);
void ReleaseAll(const std::string& holder);
// Every hold of every holder goes (a restart of the machine).
void ReleaseEveryHold();

}  // namespace sim::files

// Faults (sim::control::InjectFault) match against these subjects: the path
// as given for the path functions, "<from> -> <to>" for CopyFileW and
// MoveFileExW, the file's Windows path for the functions on a handle, the
// first item of pFrom for SHFileOperationW and the CSIDL in decimal for
// SHGetFolderPathW, whose fault error is the HRESULT it returns.

namespace sim::control {

// Test and tool access to drive C:, bypassing the Win32 rules (read-only
// files, holds) but keeping the metadata right; files removed behind the
// simulator's back would leave their attributes and times to a later file
// of that name, so remove them with RemovePath. Paths are Windows paths;
// one outside drive C: reads as missing, and writing to it throws
// std::invalid_argument. WriteFileBytes makes missing parent folders and
// gives a new file the archive attribute and the machine's current time.
void WriteFileBytes(const std::u16string& windowsPath, const std::string& bytes);
std::optional<std::string> ReadFileBytes(const std::u16string& windowsPath);
void MakeFolder(const std::u16string& windowsPath);
void RemovePath(const std::u16string& windowsPath);  // a file, or a folder with all it holds
bool FileExists(const std::u16string& windowsPath);  // a file or a folder
// Makes link a reparse point that leads to target: a mount point (folder)
// or a file's symbolic link, as a user makes one in a folder of their own
// (DeviceIoControl with FSCTL_SET_REPARSE_POINT, mklink). The file
// functions follow it, the last component of a path unless opened with
// FILE_FLAG_OPEN_REPARSE_POINT; GetFileAttributesW, DeleteFileW and
// RemoveDirectoryW take the reparse point itself.
void MakeReparsePoint(const std::u16string& link, const std::u16string& target, bool folder);
DWORD FileAttributes(const std::u16string& windowsPath);  // INVALID_FILE_ATTRIBUTES when missing
void SetAttributes(const std::u16string& windowsPath, DWORD attributes);

struct FileTimes {
    uint64_t creation;
    uint64_t access;
    uint64_t write;
};
std::optional<FileTimes> GetTimes(const std::u16string& windowsPath);
// Sets a file's last write time, as a copy that keeps its source's time
// leaves it; a missing file is left alone.
void SetWriteTime(const std::u16string& windowsPath, uint64_t write);

// Holders of a file, in the order they took it.
std::vector<std::string> HoldersOf(const std::u16string& windowsPath);

// Moves registered with MOVEFILE_DELAY_UNTIL_REBOOT, in order; an empty
// destination deletes the source.
struct DelayedMove {
    std::u16string from;
    std::u16string to;
    bool replaceExisting;
};
std::vector<DelayedMove> PendingMoves();
// Restarts the machine as far as drive C: is concerned: performs the pending
// moves in order, as the session manager does before any program runs (holds
// and open handles do not stop them), and forgets them. Returns the moves
// that could not be performed (source missing, destination present without
// MOVEFILE_REPLACE_EXISTING, a read-only file in the way, a folder to delete
// that is not empty).
std::vector<DelayedMove> Reboot();

// The recycle bin C:\$Recycle.Bin, filled by SHFileOperationW with
// FOF_ALLOWUNDO. RestoreFromRecycleBin puts the item that came from the
// given path back there (merging into what was left behind) and returns
// false when the bin holds no such item.
struct RecycledItem {
    std::u16string original;
    std::u16string location;
    uint64_t deletedTime;
};
std::vector<RecycledItem> RecycleBin();
bool RestoreFromRecycleBin(const std::u16string& original);
// The recycle bin of drive C: as the machine has it ("shell" document): none
// at all, or one that takes items up to a size (0: any size). What it cannot
// take, SHFileOperationW with FOF_ALLOWUNDO deletes for good, after asking
// whether to delete it permanently.
void SetRecycleBin(bool present, uint64_t capacityBytes = 0);

// SHChangeNotify calls, in order. Items given as paths or printer names are
// kept as text; other items are kept empty.
struct ShellNotification {
    LONG event;
    UINT flags;
    std::u16string item1;
    std::u16string item2;
};
std::vector<ShellNotification> ShellNotifications();

// A volume of another kind mounted on a folder of drive C: (the folder is
// made when missing), as Windows mounts a drive in an empty NTFS folder:
// GetVolumePathNameW gives the folder as the root of what lies below it
// and GetDriveTypeW(root) the kind (DRIVE_REMOVABLE for a USB stick,
// DRIVE_REMOTE for a network share). C:\ itself is a fixed drive.
void MountVolume(const std::u16string& folder, UINT driveType);

}  // namespace sim::control
