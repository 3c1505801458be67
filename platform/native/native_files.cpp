// The file and folder calls of the archive reader on POSIX.
#include "platform/native/native_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define FILETIME_UNIX_EPOCH 116444736000000000ull

// Empty means no limit is in force, and CheckConfined then lets every path through.
static std::string confinedRoot;

// An empty result covers both an empty path and a broken one, so the calls below need one test to
// refuse either with ERROR_INVALID_PARAMETER.
std::string NativePosixPath(LPCWSTR path) {
    std::string out;
    for (size_t i = 0; path[i]; ++i) {
        uint32_t c = path[i];
        // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
        // = 0x1F600. Reading path[i + 1] stays in bounds, since path[i] is not the terminator.
        if (c >= 0xD800 && c <= 0xDBFF && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (path[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A lone surrogate has no UTF-8 form. The whole path is dropped, so that no call works
            // on a shortened name.
            return std::string();
        }
        if (c == '\\') c = '/';
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            // U+00E9 takes this branch and becomes C3 A9.
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += (char)(0xE0 | (c >> 12));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xF0 | (c >> 18));
            out += (char)(0x80 | ((c >> 12) & 0x3F));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The path with "." and ".." resolved as written, relative paths taken
// from the current directory.
static std::string LexicalPath(const std::string& path) {
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char current[4096];
        // The empty result matches no root, so CheckConfined ends the process when the current
        // directory is unknown.
        if (!getcwd(current, sizeof(current))) return std::string();
        full = std::string(current) + "/" + full;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    // The bound is inclusive because start may equal the size after a trailing slash; that last
    // part is empty and is skipped. "/base/x/../y/" gives "/base/y".
    while (start <= full.size()) {
        size_t end = full.find('/', start);
        if (end == std::string::npos) end = full.size();
        std::string part = full.substr(start, end - start);
        if (part == "..") {
            // At the root, ".." stays at the root, as POSIX resolves it.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

// A path whose last step is "." or ".." names a folder that exists, so that
// no call can create anything there (open gives EISDIR, mkdir EEXIST); it
// is left to the system to refuse.
static void CheckConfined(const std::string& path) {
    if (confinedRoot.empty()) return;
    size_t last = path.find_last_of('/');
    std::string step = last == std::string::npos ? path : path.substr(last + 1);
    if (step == "." || step == "..") return;
    std::string resolved = LexicalPath(path);
    // A matching prefix is not enough; the next character must end the step. With the root
    // "/tmp/a", "/tmp/a/x" passes but "/tmp/ab" does not.
    if (resolved.compare(0, confinedRoot.size(), confinedRoot) == 0 &&
        (resolved.size() == confinedRoot.size() || resolved[confinedRoot.size()] == '/'))
        return;
    fprintf(stderr, "native files: \"%s\" lies outside %s\n", path.c_str(), confinedRoot.c_str());
    abort();
}

// The root goes through the same resolution as the paths compared with it, which also removes a
// trailing slash: "/tmp/a/" is kept as "/tmp/a".
void NativeConfineFiles(const char* root) { confinedRoot = LexicalPath(root); }

static DWORD ErrorOf(int error) {
    switch (error) {
        case ENOENT:
            // ENOENT does not tell a missing file from a missing parent folder, so both get this
            // code.
            return ERROR_PATH_NOT_FOUND;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOSPC:
            return ERROR_DISK_FULL;
        default:
            return ERROR_WRITE_FAULT;
    }
}

// Only creating or emptying a file for writing is supported; any other access or disposition is
// refused before the disk is touched. Share mode, security attributes and template are ignored.
HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    std::string path = NativePosixPath(lpFileName);
    if (path.empty() || dwCreationDisposition != CREATE_ALWAYS || dwDesiredAccess != GENERIC_WRITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    CheckConfined(path);
    // The mode applies only to a file that open creates, less the umask. A 0444 file can still be
    // written through this descriptor, because the mode is checked at later opens.
    mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        SetLastError(ErrorOf(errno));
        return INVALID_HANDLE_VALUE;
    }
    // The handle is the descriptor itself, which WriteFile, SetFileTime and CloseHandle cast back.
    return (HANDLE)(intptr_t)fd;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped) {
    const char* bytes = (const char*)lpBuffer;
    DWORD done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done. A request for zero
    // bytes succeeds without a system call.
    while (done < nNumberOfBytesToWrite) {
        ssize_t n = write((int)(intptr_t)hFile, bytes + done, nNumberOfBytesToWrite - done);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno and would repeat forever, so it counts as a full disk. The
        // caller still learns how many bytes went out.
        if (n <= 0) {
            SetLastError(n < 0 ? ErrorOf(errno) : ERROR_DISK_FULL);
            if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
            return FALSE;
        }
        done += (DWORD)n;
    }
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
    return TRUE;
}

static struct timespec TimespecOf(const FILETIME* time) {
    struct timespec unixTime;
    if (!time) {
        // A NULL time means "leave unchanged"; with UTIME_OMIT futimens skips that timestamp and
        // ignores tv_sec.
        unixTime.tv_sec = 0;
        unixTime.tv_nsec = UTIME_OMIT;
        return unixTime;
    }
    // The subtraction is signed because times before 1970 come out negative.
    LONGLONG ticks =
        (LONGLONG)(((ULONGLONG)time->dwHighDateTime << 32) | time->dwLowDateTime) - (LONGLONG)FILETIME_UNIX_EPOCH;
    LONGLONG seconds = ticks / 10000000;
    LONGLONG rest = ticks % 10000000;
    // Division rounds toward zero, but tv_nsec must not be negative. One tick before 1970 gives 0
    // seconds and -1, which becomes -1 seconds and 9999999 ticks, or 999999900 ns.
    if (rest < 0) {
        rest += 10000000;
        seconds -= 1;
    }
    unixTime.tv_sec = (time_t)seconds;
    unixTime.tv_nsec = (long)(rest * 100);
    return unixTime;
}

// POSIX keeps no creation time; access and modification times are set.
BOOL WINAPI SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                        const FILETIME* lpLastWriteTime) {
    // futimens expects the access time first, then the modification time.
    struct timespec times[2] = {TimespecOf(lpLastAccessTime), TimespecOf(lpLastWriteTime)};
    if (futimens((int)(intptr_t)hFile, times) != 0) {
        SetLastError(ErrorOf(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
    if (close((int)(intptr_t)hObject) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
    std::string path = NativePosixPath(lpFileName);
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0) {
        SetLastError(path.empty() ? ERROR_INVALID_PARAMETER : ErrorOf(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    // Read-only reflects the owner's write bit, not whether this process may write.
    return (info.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
}

BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
    std::string path = NativePosixPath(lpPathName);
    if (path.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CheckConfined(path);
    if (mkdir(path.c_str(), 0755) != 0) {
        SetLastError(ErrorOf(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
    char current[4096];
    if (!getcwd(current, sizeof(current))) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    std::u16string wide;
    for (const unsigned char* c = (const unsigned char*)current; *c;) {
        uint32_t code = *c++;
        // The lead byte gives the number of continuation bytes, and the mask keeps its payload
        // bits. E2 82 AC: more is 2, E2 & 0x0F is 2, and the two steps give 0x82 and then 0x20AC.
        int more = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
        if (more) code &= 0x3F >> more;
        // The continuation test also fails on the terminator, so a sequence cut short cannot run
        // past the end.
        for (; more > 0 && (*c & 0xC0) == 0x80; --more) code = (code << 6) | (*c++ & 0x3F);
        if (code >= 0x10000) {
            wide += (char16_t)(0xD800 + ((code - 0x10000) >> 10));
            wide += (char16_t)(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            wide += (char16_t)code;
        }
    }
    // When the buffer is too small it stays untouched and the result counts the terminator; on
    // success it does not. For "/tmp", a length of 4 returns 5, and a length of 5 returns 4.
    if (wide.size() + 1 > nBufferLength) return (DWORD)wide.size() + 1;
    for (size_t i = 0; i < wide.size(); ++i) lpBuffer[i] = wide[i];
    lpBuffer[wide.size()] = 0;
    return (DWORD)wide.size();
}
