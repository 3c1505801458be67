// File handles: CreateFileW and the functions that work on what it opens.
// A handle owns a real file descriptor and its entry among the open
// handles; both go when CloseHandle drops the last reference.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/files/model.h"
#include "platform/host/security/security.h"

namespace sim::files {
namespace {

// CreateFileW gets attributes and FILE_FLAG_ options in one parameter. This mask picks out the
// attribute bits, so an option such as FILE_FLAG_BACKUP_SEMANTICS doesn't end up in the stored
// metadata.
constexpr DWORD kAttributeFlags = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The access word is kept as the caller gave it, with generic rights not mapped to specific ones,
// so these tests name both kinds. A request for FILE_WRITE_ATTRIBUTES alone is neither a read nor
// a write of data.
bool WantsRead(DWORD access) { return access & (GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE | FILE_READ_DATA); }
bool WantsWrite(DWORD access) { return access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA); }
// FILE_APPEND_DATA alone makes WriteFile write at the end of the file. Once FILE_WRITE_DATA or a
// generic write right is added, the handle writes at its position or at the given offset.
bool AppendsOnly(DWORD access) {
    return (access & FILE_APPEND_DATA) && !(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA));
}
bool WantsDelete(DWORD access) { return access & (DELETE | GENERIC_ALL); }
bool WantsAttributeWrite(DWORD access) { return access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_ATTRIBUTES); }

// What one handle stands for. CreateFileW fills it in, and the other functions reach it through
// FileOf. The path is not stored here but looked up through openId, because a move can change it
// while the handle is open.
struct FileObject : Object {
    // Stays -1 for folders and for reparse points opened themselves; no descriptor is opened for
    // these, so functions that work on data must refuse them or test for it.
    int fd = -1;
    bool folder = false;
    // A reparse point opened itself (FILE_FLAG_OPEN_REPARSE_POINT): the
    // machine keeps no data of its own in it.
    bool reparsePoint = false;
    // As requested in CreateFileW. Descriptors may be opened with more rights than this, so
    // ReadFile, WriteFile and SetFileTime have to check it themselves.
    DWORD access = 0;
    // Set by AddOpen as the last step of a successful open. After a refused open it is still 0,
    // and the destructor hands that to RemoveOpen, so 0 must not stand for a live record.
    uint64_t openId = 0;
    // Times set through SetFileTime are no longer kept up to date by writes
    // through this handle, as on NTFS.
    bool writeTimeFixed = false;
    // Also runs when CreateFileW gives up halfway, because its early returns drop the last
    // reference to the object.
    ~FileObject() override {
        if (fd >= 0) close(fd);
        RemoveOpen(openId);
    }
    // Empty when the record is gone. SetFileTime, GetFileTime and GetFileInformationByHandle turn
    // that into ERROR_FILE_NOT_FOUND.
    std::u16string Path() const {
        auto record = OpenOf(openId);
        return record ? record->windowsPath : std::u16string();
    }
};

// Sets the last error on failure, so callers just return their own failure value. The shared
// pointer keeps the object and its descriptor alive for the whole call, even if the handle is
// closed meanwhile.
std::shared_ptr<FileObject> FileOf(HANDLE handle) {
    auto file = HandleAs<FileObject>(handle);
    if (!file) SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

HANDLE Fail(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

BOOL FailBool(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Brings the metadata of an open file up to date after a write.
void NoteWrite(const FileObject& file) {
    // Without a record or a key there is no metadata to bring up to date. The bytes are already
    // written by then, so WriteFile still succeeds.
    auto record = OpenOf(file.openId);
    if (!record || record->key.empty()) return;
    StateLock lock;
    auto location = Locate(record->windowsPath, nullptr);
    if (!location || !location->exists) return;
    auto& doc = lock.Doc("files");
    Meta meta = ReadMeta(doc, *location);
    if (!file.writeTimeFixed) meta.write = NowFileTime();
    // FILE_ATTRIBUTE_NORMAL is valid only when it stands alone, so it goes when the archive bit
    // comes: 0x80 becomes 0x20, and read-only 0x01 becomes 0x21.
    meta.attributes = (meta.attributes & ~DWORD(FILE_ATTRIBUTE_NORMAL)) | FILE_ATTRIBUTE_ARCHIVE;
    WriteMeta(doc, *location, meta);
}

}  // namespace
}  // namespace sim::files

using namespace sim::files;

// Looks the path up, then treats it as one of four cases: a reparse point opened itself, a folder,
// an existing file or a new name. Each case makes its checks before it touches the disk, so a
// refusal by a check leaves file, metadata and open records as they were. The order of the checks
// decides which error the caller sees when several apply.
HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    std::u16string given = sim::Str(lpFileName);
    if (sim::Fault("CreateFileW", given)) return INVALID_HANDLE_VALUE;
    if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING)
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD error = 0;
    // The last reparse point is followed unless the caller passes FILE_FLAG_OPEN_REPARSE_POINT, so
    // the isReparsePoint case below arises only with that flag.
    auto location = Locate(given, &error, false, !(dwFlagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT));
    if (!location) return Fail(error);

    auto file = std::make_shared<FileObject>();
    file->access = dwDesiredAccess;
    // Both dispositions discard the content. They count as a change below even when the caller
    // asked for read access alone.
    bool overwrite = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING;
    // Held back until the handle exists, so that no call in between can replace what the caller
    // reads from GetLastError.
    DWORD lastError = 0;
    {
        // Held from the first check until AddOpen, so that checks, disk change, metadata and open
        // record form one step for others who take this lock.
        sim::StateLock lock;
        auto& doc = lock.Doc("files");
        // Tested before the folder case, because a reparse point can have isFolder set too and
        // would otherwise be opened as an ordinary folder.
        if (location->isReparsePoint) {
            if (location->isFolder && !(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS))
                return Fail(ERROR_ACCESS_DENIED);
            if (dwCreationDisposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS);
            if (overwrite) return Fail(ERROR_ACCESS_DENIED);
            // Reduces generic rights to the two data rights that CheckRights is asked about. A
            // request for attributes alone gives 0.
            DWORD rights =
                (WantsRead(dwDesiredAccess) ? FILE_READ_DATA : 0) | (WantsWrite(dwDesiredAccess) ? FILE_WRITE_DATA : 0);
            if (DWORD denied = CheckRights(doc, location->key, location->isFolder, rights)) return Fail(denied);
            if (DWORD conflict = ShareConflict(location->key, dwDesiredAccess, dwShareMode)) return Fail(conflict);
            file->folder = location->isFolder;
            file->reparsePoint = true;
            if (dwCreationDisposition == OPEN_ALWAYS) lastError = ERROR_ALREADY_EXISTS;
        } else if (location->exists && location->isFolder) {
            // Folders open only for their metadata, and only when asked so.
            if (!(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || overwrite) return Fail(ERROR_ACCESS_DENIED);
            if (dwCreationDisposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS);
            // No descriptor is opened, so fd stays -1, and ReadFile and WriteFile turn the handle
            // away by this flag.
            file->folder = true;
        } else if (location->exists) {
            if (dwCreationDisposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS);
            Meta meta = ReadMeta(doc, *location);
            // CREATE_ALWAYS with GENERIC_READ is a change too: it needs the right to write, fails
            // on a read-only file and gets an O_RDWR descriptor.
            bool changes = WantsWrite(dwDesiredAccess) || overwrite;
            DWORD rights = (WantsRead(dwDesiredAccess) ? FILE_READ_DATA : 0) | (changes ? FILE_WRITE_DATA : 0);
            if (DWORD denied = CheckRights(doc, location->key, false, rights)) return Fail(denied);
            if (WantsDelete(dwDesiredAccess)) {
                if (DWORD denied = CheckDelete(doc, location->key, false)) return Fail(denied);
            }
            if ((meta.attributes & FILE_ATTRIBUTE_READONLY) && (changes || WantsDelete(dwDesiredAccess)))
                return Fail(ERROR_ACCESS_DENIED);
            // Overwriting a hidden or system file must name those attributes.
            constexpr DWORD kMustKeep = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
            // With stored attributes 0x22 (hidden, archive) and a request of 0x80, 0x22 & 0x06 &
            // ~0x80 leaves 0x02 and the open is refused. A request of 0x02 leaves 0 and passes.
            if (dwCreationDisposition == CREATE_ALWAYS && (meta.attributes & kMustKeep & ~dwFlagsAndAttributes) != 0)
                return Fail(ERROR_ACCESS_DENIED);
            if (changes) {
                if (DWORD busy = BusyError(doc, location->key, Change::Overwrite)) return Fail(busy);
            }
            // Delete access is tested as a move, not as a deletion: a running image may be moved,
            // and what the caller will do with the handle is not known yet.
            if (WantsDelete(dwDesiredAccess)) {
                if (DWORD busy = BusyError(doc, location->key, Change::Move)) return Fail(busy);
            }
            // A holding component reads the file, so an open that uses its data must share
            // reading. An open for attributes alone is exempt.
            bool usesData = WantsRead(dwDesiredAccess) || changes || WantsDelete(dwDesiredAccess);
            if (usesData && !(dwShareMode & FILE_SHARE_READ) && Held(doc, location->key))
                return Fail(ERROR_SHARING_VIOLATION);
            if (DWORD conflict = ShareConflict(location->key, dwDesiredAccess, dwShareMode)) return Fail(conflict);
            int flags = changes ? O_RDWR : O_RDONLY;
            if (overwrite) flags |= O_TRUNC;
            // O_TRUNC empties the file within this call, so every check that can refuse the open
            // has to stand above it.
            file->fd = open(location->host.c_str(), flags | O_CLOEXEC);
            if (file->fd < 0) return Fail(ERROR_ACCESS_DENIED);
            uint64_t now = sim::NowFileTime();
            // CREATE_ALWAYS replaces the attributes, while TRUNCATE_EXISTING keeps them. A request
            // of 0x80 is stored as 0x20, one of 0x02 as 0x22. The creation time survives both.
            if (dwCreationDisposition == CREATE_ALWAYS) {
                meta.attributes =
                    (dwFlagsAndAttributes & kAttributeFlags & ~DWORD(FILE_ATTRIBUTE_NORMAL)) | FILE_ATTRIBUTE_ARCHIVE;
            }
            if (overwrite) {
                meta.write = now;
                meta.access = now;
                WriteMeta(doc, *location, meta);
            }
            // The open succeeds all the same; this last error is how the caller learns that the
            // file was there before.
            if (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS)
                lastError = ERROR_ALREADY_EXISTS;
        } else {
            // Comes before the test of the disposition, so a missing parent folder gives
            // ERROR_PATH_NOT_FOUND even for OPEN_EXISTING.
            if (!location->parentIsFolder || location->isRoot) return Fail(ERROR_PATH_NOT_FOUND);
            if (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING)
                return Fail(ERROR_FILE_NOT_FOUND);
            if (DWORD denied = CheckAddTo(doc, location->key, false)) return Fail(denied);
            // O_EXCL makes the host refuse a name that has appeared since Locate ran, rather than
            // open a file whose rights were not checked. The descriptor is O_RDWR whatever was
            // asked; the access field sets the limits.
            file->fd = open(location->host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (file->fd < 0) return Fail(ERROR_ACCESS_DENIED);
            location->exists = true;
            uint64_t now = sim::NowFileTime();
            DWORD attributes =
                (dwFlagsAndAttributes & kAttributeFlags & ~DWORD(FILE_ATTRIBUTE_NORMAL)) | FILE_ATTRIBUTE_ARCHIVE;
            WriteMeta(doc, *location, Meta{attributes, now, now, now});
            SecureNew(doc, location->key, false, nullptr);
        }
        // Added after the last check that can fail, so a refused open leaves no record behind that
        // ShareConflict would count against later opens.
        file->openId = AddOpen(OpenRecord{location->key, location->windows, dwDesiredAccess, dwShareMode});
    }
    HANDLE handle = sim::NewHandle(file);
    SetLastError(lastError);
    return handle;
}

// Reads until the buffer is full or the file ends, so a count below the one asked for means end of
// file, which is a success. A read error leaves the reported count at 0, even if earlier rounds
// filled part of the buffer.
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    auto file = FileOf(hFile);
    if (!file) return FALSE;
    if (sim::Fault("ReadFile", file->Path())) return FALSE;
    if (file->folder || file->reparsePoint) return FailBool(ERROR_INVALID_FUNCTION);
    if (!WantsRead(file->access)) return FailBool(ERROR_ACCESS_DENIED);
    auto* out = static_cast<char*>(lpBuffer);
    off_t offset = -1;
    // OffsetHigh 1 and Offset 0x10 give 0x100000010. An offset of -1 stands for the handle's own
    // position.
    if (lpOverlapped) offset = off_t((uint64_t(lpOverlapped->u.s.OffsetHigh) << 32) | lpOverlapped->u.s.Offset);
    DWORD done = 0;
    while (done < nNumberOfBytesToRead) {
        // pread leaves the file position alone, whereas read moves it on. Both may return less
        // than asked, hence the loop.
        ssize_t n = offset >= 0 ? pread(file->fd, out + done, nNumberOfBytesToRead - done, offset + done)
                                : read(file->fd, out + done, nNumberOfBytesToRead - done);
        if (n < 0) return FailBool(ERROR_READ_FAULT);
        if (n == 0) break;
        done += DWORD(n);
    }
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
    auto file = FileOf(hFile);
    if (!file) return FALSE;
    if (sim::Fault("WriteFile", file->Path())) return FALSE;
    if (file->folder || file->reparsePoint) return FailBool(ERROR_INVALID_FUNCTION);
    if (!WantsWrite(file->access)) return FailBool(ERROR_ACCESS_DENIED);
    const auto* in = static_cast<const char*>(lpBuffer);
    off_t offset = -1;
    // For an append-only handle the end of the file wins over an offset in lpOverlapped.
    if (AppendsOnly(file->access)) {
        offset = lseek(file->fd, 0, SEEK_END);
    } else if (lpOverlapped) {
        offset = off_t((uint64_t(lpOverlapped->u.s.OffsetHigh) << 32) | lpOverlapped->u.s.Offset);
    }
    DWORD done = 0;
    while (done < nNumberOfBytesToWrite) {
        ssize_t n = offset >= 0 ? pwrite(file->fd, in + done, nNumberOfBytesToWrite - done, offset + done)
                                : write(file->fd, in + done, nNumberOfBytesToWrite - done);
        // Zero counts as an error as well, since the loop would not end if the host kept accepting
        // nothing.
        if (n <= 0) return FailBool(ERROR_WRITE_FAULT);
        done += DWORD(n);
    }
    // pwrite did not move the position, so it is set behind the new data here.
    if (AppendsOnly(file->access)) lseek(file->fd, 0, SEEK_END);
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
    // A write of zero bytes changes neither the write time nor the archive bit.
    if (done > 0) NoteWrite(*file);
    return TRUE;
}

// Adds the distance to the chosen base and sets the result as an absolute position. A position
// beyond the end is accepted; the file grows only when something is written there.
BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                             DWORD dwMoveMethod) {
    auto file = FileOf(hFile);
    if (!file) return FALSE;
    if (sim::Fault("SetFilePointerEx", file->Path())) return FALSE;
    if (file->folder) return FailBool(ERROR_INVALID_FUNCTION);
    int64_t base;
    switch (dwMoveMethod) {
        case FILE_BEGIN:
            base = 0;
            break;
        case FILE_CURRENT:
            base = lseek(file->fd, 0, SEEK_CUR);
            break;
        case FILE_END:
            base = lseek(file->fd, 0, SEEK_END);
            break;
        default:
            return FailBool(ERROR_INVALID_PARAMETER);
    }
    int64_t position = base + liDistanceToMove.QuadPart;
    // From position 10, a distance of -11 gives -1 and fails, while -10 gives 0 and is fine.
    if (position < 0) return FailBool(ERROR_NEGATIVE_SEEK);
    lseek(file->fd, off_t(position), SEEK_SET);
    if (lpNewFilePointer) lpNewFilePointer->QuadPart = position;
    SetLastError(NO_ERROR);
    return TRUE;
}

// Puts the two halves together and leaves the work to SetFilePointerEx, whose own Fault check
// therefore applies to this call too.
DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    auto file = FileOf(hFile);
    if (!file) return INVALID_SET_FILE_POINTER;
    if (sim::Fault("SetFilePointer", file->Path())) return INVALID_SET_FILE_POINTER;
    LARGE_INTEGER distance;
    if (lpDistanceToMoveHigh) {
        // With a high part the low one is unsigned: high -1 and low -1 join to 0xFFFFFFFFFFFFFFFF,
        // a distance of -1. Without a high part the low one carries the sign itself.
        distance.QuadPart = int64_t((uint64_t(uint32_t(*lpDistanceToMoveHigh)) << 32) | uint32_t(lDistanceToMove));
    } else {
        distance.QuadPart = lDistanceToMove;
    }
    LARGE_INTEGER position;
    if (!SetFilePointerEx(hFile, distance, &position, dwMoveMethod)) return INVALID_SET_FILE_POINTER;
    // Without a high part the position must fit in 32 bits.
    if (!lpDistanceToMoveHigh && position.QuadPart > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = LONG(uint64_t(position.QuadPart) >> 32);
    // The low half of a valid position can equal INVALID_SET_FILE_POINTER, as for 0x1FFFFFFFF.
    // NO_ERROR is what lets the caller tell it from a failure.
    SetLastError(NO_ERROR);
    return DWORD(uint64_t(position.QuadPart) & 0xFFFFFFFFu);
}

// Asks the descriptor, not the path, so the answer holds even if the file's name has changed
// since. Folders and reparse points have no descriptor and report 0.
BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
    auto file = FileOf(hFile);
    if (!file) return FALSE;
    if (sim::Fault("GetFileSizeEx", file->Path())) return FALSE;
    struct stat info {};
    lpFileSize->QuadPart = 0;
    if (!file->folder && file->fd >= 0 && fstat(file->fd, &info) == 0) lpFileSize->QuadPart = info.st_size;
    SetLastError(NO_ERROR);
    return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    auto file = FileOf(hFile);
    if (!file) return INVALID_FILE_SIZE;
    if (sim::Fault("GetFileSize", file->Path())) return INVALID_FILE_SIZE;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(hFile, &size)) return INVALID_FILE_SIZE;
    if (lpFileSizeHigh) *lpFileSizeHigh = DWORD(uint64_t(size.QuadPart) >> 32);
    // A low half of 0xFFFFFFFF looks like INVALID_FILE_SIZE, so the cleared last error marks it as
    // a real size.
    SetLastError(NO_ERROR);
    return DWORD(uint64_t(size.QuadPart) & 0xFFFFFFFFu);
}

// Changes the times in the metadata, not those of the host file. Times that are not given keep the
// values ReadMeta returned.
BOOL WINAPI SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                        const FILETIME* lpLastWriteTime) {
    auto file = FileOf(hFile);
    if (!file) return FALSE;
    std::u16string path = file->Path();
    if (sim::Fault("SetFileTime", path)) return FALSE;
    if (!WantsAttributeWrite(file->access)) return FailBool(ERROR_ACCESS_DENIED);
    sim::StateLock lock;
    auto location = Locate(path, nullptr);
    if (path.empty() || !location || !location->exists) return FailBool(ERROR_FILE_NOT_FOUND);
    auto& doc = lock.Doc("files");
    Meta meta = ReadMeta(doc, *location);
    // A zero time leaves the time as it is; all ones only stops its updates.
    auto apply = [](const FILETIME* given, uint64_t& time) {
        if (!given) return false;
        uint64_t value = FromFileTime(*given);
        // Neither value is stored. Zero returns false, and all ones returns true, which for the
        // write time tells NoteWrite to leave it alone.
        if (value == 0 || value == ~uint64_t(0)) return value != 0;
        time = value;
        return true;
    };
    apply(lpCreationTime, meta.creation);
    apply(lpLastAccessTime, meta.access);
    // Only the write time needs the result, being the one time NoteWrite updates. The flag is not
    // taken back later and belongs to this handle alone; another handle's writes still move the
    // time.
    if (apply(lpLastWriteTime, meta.write)) file->writeTimeFixed = true;
    WriteMeta(doc, *location, meta);
    return TRUE;
}

BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                        LPFILETIME lpLastWriteTime) {
    auto file = FileOf(hFile);
    if (!file) return FALSE;
    std::u16string path = file->Path();
    if (sim::Fault("GetFileTime", path)) return FALSE;
    sim::StateLock lock;
    auto location = Locate(path, nullptr);
    if (path.empty() || !location || !location->exists) return FailBool(ERROR_FILE_NOT_FOUND);
    Meta meta = ReadMeta(lock.Doc("files"), *location);
    if (lpCreationTime) *lpCreationTime = ToFileTime(meta.creation);
    if (lpLastAccessTime) *lpLastAccessTime = ToFileTime(meta.access);
    if (lpLastWriteTime) *lpLastWriteTime = ToFileTime(meta.write);
    return TRUE;
}

BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
    auto file = FileOf(hFile);
    if (!file) return FALSE;
    std::u16string path = file->Path();
    if (sim::Fault("GetFileInformationByHandle", path)) return FALSE;
    if (!lpFileInformation) return FailBool(ERROR_INVALID_PARAMETER);
    sim::StateLock lock;
    // A handle to a reparse point must find the point itself again; other handles follow it, as
    // their open did.
    auto location = Locate(path, nullptr, false, !file->reparsePoint);
    if (path.empty() || !location || !location->exists) return FailBool(ERROR_FILE_NOT_FOUND);
    auto& doc = lock.Doc("files");
    Meta meta = ReadMeta(doc, *location);
    struct stat info {};
    // A reparse point is a name of its own; links to one file share its
    // data and count each other.
    bool known = file->fd >= 0 ? fstat(file->fd, &info) == 0 : lstat(location->host.c_str(), &info) == 0;
    if (!known) return FailBool(ERROR_FILE_NOT_FOUND);
    *lpFileInformation = {};
    lpFileInformation->dwFileAttributes = AttributesOf(doc, *location);
    lpFileInformation->ftCreationTime = ToFileTime(meta.creation);
    lpFileInformation->ftLastAccessTime = ToFileTime(meta.access);
    lpFileInformation->ftLastWriteTime = ToFileTime(meta.write);
    lpFileInformation->dwVolumeSerialNumber = 0x5EED0C0D;
    // For a symbolic link lstat gives the length of its target text, which is no file size, so it
    // is reported as 0.
    uint64_t size = file->folder || file->reparsePoint ? 0 : uint64_t(info.st_size);
    lpFileInformation->nFileSizeHigh = DWORD(size >> 32);
    lpFileInformation->nFileSizeLow = DWORD(size & 0xFFFFFFFFu);
    // On many host file systems the link count of a folder also counts its subfolders, so folders
    // report a fixed 1.
    lpFileInformation->nNumberOfLinks = file->folder ? 1 : DWORD(info.st_nlink);
    // The host's inode number serves as the index, so two hard links to one file show the same
    // one.
    lpFileInformation->nFileIndexHigh = DWORD(uint64_t(info.st_ino) >> 32);
    lpFileInformation->nFileIndexLow = DWORD(uint64_t(info.st_ino) & 0xFFFFFFFFu);
    return TRUE;
}

DWORD WINAPI GetFinalPathNameByHandleW(HANDLE hFile, LPWSTR lpszFilePath, DWORD cchFilePath, DWORD dwFlags) {
    auto file = FileOf(hFile);
    if (!file) return 0;
    std::u16string path = file->Path();
    if (sim::Fault("GetFinalPathNameByHandleW", path)) return 0;
    // The name as opened, without the drive, or the normalized DOS name.
    if (dwFlags & ~DWORD(FILE_NAME_OPENED | VOLUME_NAME_NONE)) {
        // FILE_NAME_NORMALIZED and VOLUME_NAME_DOS are both 0 and pass; VOLUME_NAME_GUID and
        // VOLUME_NAME_NT end here.
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The handle's path is the one its reparse points led to, spelled as on
    // disk.
    std::u16string text = (dwFlags & VOLUME_NAME_NONE) ? path.substr(2) : u"\\\\?\\" + path;
    // For C:\a.txt the text with its prefix has 12 characters. A buffer of 12 is too small and
    // returns 13, the size with the terminator; a buffer of 13 is filled and returns 12.
    if (!lpszFilePath || cchFilePath <= text.size()) return DWORD(text.size() + 1);
    text.copy(lpszFilePath, text.size());
    lpszFilePath[text.size()] = 0;
    return DWORD(text.size());
}
