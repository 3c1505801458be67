// Kernel behaviour: the instance lock across processes, temporary file
// names, copies over read-only and locked files, delete errors, moves at the
// next restart, the DOS time conversions.
#include <string>

#include "conformance.h"

using conformance::LastError;
using conformance::ScratchPath;
using conformance::Text;
using conformance::WriteBytes;

namespace {

typedef std::basic_string<WCHAR> WString;

bool IsHexDigit(WCHAR c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// The name's existence is the lock, not ownership of the mutex: whoever finds the name taken knows
// that another instance runs. The test therefore follows the name from its first handle to its
// last, in this process and in a child.
CONFORMANCE_TEST(mutex_across_processes) {
    static const WCHAR kName[] = TEXT("QELCONFORMANCELOCK");
    // The odd value is one that the calls under test do not set themselves, so a call that leaves
    // the last error alone is told apart from one that sets it to 0.
    SetLastError(0xdeadbeef);
    HANDLE lock = CreateMutexW(NULL, FALSE, kName);
    ok(lock != NULL, "CreateMutexW failed, error %u\n", LastError());
    // This still sees the error of CreateMutexW, because a check that holds makes no Windows call
    // in between.
    ok(GetLastError() == ERROR_SUCCESS, "new mutex: error %u\n", LastError());

    SetLastError(0xdeadbeef);
    // Opening an existing mutex succeeds and gives a handle of its own. Only the last error shows
    // that it was there before.
    HANDLE again = CreateMutexW(NULL, FALSE, kName);
    ok(again != NULL && again != lock, "second handle %p\n", again);
    ok(GetLastError() == ERROR_ALREADY_EXISTS, "existing mutex: error %u\n", LastError());
    // The first handle still keeps the mutex alive, which the child's check below depends on.
    CloseHandle(again);

    // Names are compared with their letter case.
    SetLastError(0xdeadbeef);
    HANDLE other = CreateMutexW(NULL, FALSE, TEXT("qelconformancelock"));
    ok(other != NULL && GetLastError() == ERROR_SUCCESS, "lower-case name: error %u\n", LastError());
    CloseHandle(other);

    // The child's exit code is the last error of its own CreateMutexW, so the comparison is with
    // an error code.
    DWORD code = conformance::RunChild(TEXT("mutex QELCONFORMANCELOCK"));
    ok(code == ERROR_ALREADY_EXISTS, "child while the lock is held: %u\n", unsigned(code));
    CloseHandle(lock);
    // With the last handle closed the name is gone, and the child makes a new mutex and ends with
    // 0.
    code = conformance::RunChild(TEXT("mutex QELCONFORMANCELOCK"));
    ok(code == ERROR_SUCCESS, "child after the lock was closed: %u\n", unsigned(code));
}

CONFORMANCE_TEST(temp_file_names) {
    WCHAR folder[MAX_PATH];
    // The length leaves out the terminator, so it is also the index at which a file name appended
    // to the folder starts.
    DWORD length = GetTempPathW(MAX_PATH, folder);
    ok(length > 0 && length == DWORD(lstrlenW(folder)), "GetTempPathW gave %u for %s\n", unsigned(length),
       Text(folder));
    ok(length > 0 && folder[length - 1] == '\\', "temporary folder %s has no trailing backslash\n", Text(folder));

    WCHAR first[MAX_PATH] = {}, second[MAX_PATH] = {};
    SetLastError(0xdeadbeef);
    // With the number 0 the system picks one itself and creates the file, which reserves the name.
    UINT number = GetTempFileNameW(folder, TEXT("qelrm"), 0, first);
    ok(number != 0, "GetTempFileNameW failed, error %u\n", LastError());
    // folder, the prefix's first three characters, 1 to 4 hex digits, .tmp
    WString name = first;
    // substr throws when the start lies past the end, so a name that is too short becomes an empty
    // tail and fails the form check instead.
    WString tail = name.size() > length ? name.substr(length) : WString();
    // Three prefix characters, one to four digits and the four of .tmp make 8 to 11 in all. The
    // name qel1A2B.tmp has 3 + 4 + 4 = 11.
    bool form = tail.size() >= 8 && tail.size() <= 11 && tail.compare(0, 3, TEXT("qel")) == 0 &&
                lstrcmpiW(tail.c_str() + tail.size() - 4, TEXT(".tmp")) == 0 && name.compare(0, length, folder) == 0;
    // Looks only at what lies between the prefix and .tmp; in qel1A2B.tmp these are the indexes 3
    // to 6.
    for (size_t i = 3; form && i < tail.size() - 4; ++i) form = IsHexDigit(tail[i]);
    ok(form, "temporary file name %s\n", Text(first));
    DWORD attributes = GetFileAttributesW(first);
    ok(attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY),
       "the temporary file was not created: %x\n", unsigned(attributes));
    HANDLE file = CreateFileW(first, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ok(file != INVALID_HANDLE_VALUE && GetFileSize(file, NULL) == 0, "the temporary file is not empty\n");
    CloseHandle(file);

    // The first file still exists at this point, so the same request has to come up with another
    // name.
    UINT next = GetTempFileNameW(folder, TEXT("qelrm"), 0, second);
    ok(next != 0 && lstrcmpiW(first, second) != 0, "second name %s after %s\n", Text(second), Text(first));

    // A given number makes the name only.
    WCHAR given[MAX_PATH] = {};
    WString scratch = conformance::ScratchFolder();
    SetLastError(0xdeadbeef);
    // The number is written in hex and returned unchanged, and a prefix shorter than three
    // characters is used as it is, which gives ab1234.tmp.
    number = GetTempFileNameW(scratch.c_str(), TEXT("ab"), 0x1234, given);
    ok(number == 0x1234, "given number: %u\n", number);
    ok(lstrcmpiW(given, (scratch + TEXT("\\ab1234.tmp")).c_str()) == 0, "given number: %s\n", Text(given));
    ok(GetFileAttributesW(given) == INVALID_FILE_ATTRIBUTES, "a file was made for a given number\n");

    SetLastError(0xdeadbeef);
    number = GetTempFileNameW(ScratchPath(TEXT("missing")).c_str(), TEXT("qel"), 0, given);
    // A missing folder is reported as ERROR_DIRECTORY, not as the ERROR_PATH_NOT_FOUND that
    // DeleteFileW gives for one.
    ok(number == 0 && GetLastError() == ERROR_DIRECTORY, "missing folder: %u, error %u\n", number, LastError());

    DeleteFileW(first);
    DeleteFileW(second);
}

// The same two files go through each case in turn. Every obstacle, an attribute or an open handle,
// is removed before the next is set up, as otherwise the earlier one could decide the later
// result.
CONFORMANCE_TEST(copy_file_over_read_only_and_locked) {
    WString source = ScratchPath(TEXT("copy-source.bin")), target = ScratchPath(TEXT("copy-target.bin"));
    ok(WriteBytes(source.c_str(), "new bytes"), "cannot write %s\n", Text(source.c_str()));

    SetLastError(0xdeadbeef);
    BOOL ret = CopyFileW(source.c_str(), target.c_str(), FALSE);
    ok(ret, "copy to a new file failed, error %u\n", LastError());
    SetLastError(0xdeadbeef);
    ret = CopyFileW(source.c_str(), target.c_str(), TRUE);
    // CopyFileW answers ERROR_FILE_EXISTS here, whereas CreateMutexW and CreateHardLinkW use
    // ERROR_ALREADY_EXISTS for a name that is taken.
    ok(!ret && GetLastError() == ERROR_FILE_EXISTS, "fail-if-exists: %d, error %u\n", ret, LastError());
    SetLastError(0xdeadbeef);
    ret = CopyFileW(source.c_str(), target.c_str(), FALSE);
    ok(ret, "copy over an existing file failed, error %u\n", LastError());

    // A read-only target is not replaced. Wine keeps the attribute as the
    // file's Unix write permission, which does not stop a Wine that runs as
    // root: there the file can be written and the copy replaces it.
    ok(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY), "SetFileAttributesW failed\n");
    HANDLE writer = CreateFileW(target.c_str(), GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    bool writable = writer != INVALID_HANDLE_VALUE;
    CloseHandle(writer);
    SetLastError(0xdeadbeef);
    ret = CopyFileW(source.c_str(), target.c_str(), FALSE);
    todo_wine_if(writable)
        ok(!ret && GetLastError() == ERROR_ACCESS_DENIED, "read-only target: %d, error %u\n", ret, LastError());
    // Without this the next copy would fail on the attribute and never get as far as the sharing
    // rules.
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);

    // A target held open by someone who shares only reading is in use.
    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ok(held != INVALID_HANDLE_VALUE, "cannot open the target, error %u\n", LastError());
    SetLastError(0xdeadbeef);
    // The copy has to open the target for writing, which the holder's FILE_SHARE_READ does not
    // allow.
    ret = CopyFileW(source.c_str(), target.c_str(), FALSE);
    ok(!ret && GetLastError() == ERROR_SHARING_VIOLATION, "target in use: %d, error %u\n", ret, LastError());
    CloseHandle(held);

    // A source held open without sharing cannot be read.
    held = CreateFileW(source.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ok(held != INVALID_HANDLE_VALUE, "cannot open the source, error %u\n", LastError());
    SetLastError(0xdeadbeef);
    // Here the target is free and the holder of the source shares nothing, so even opening it for
    // reading fails.
    ret = CopyFileW(source.c_str(), target.c_str(), FALSE);
    ok(!ret && GetLastError() == ERROR_SHARING_VIOLATION, "source in use: %d, error %u\n", ret, LastError());
    CloseHandle(held);

    SetLastError(0xdeadbeef);
    ret = CopyFileW(ScratchPath(TEXT("no-such-source")).c_str(), target.c_str(), FALSE);
    ok(!ret && GetLastError() == ERROR_FILE_NOT_FOUND, "missing source: %d, error %u\n", ret, LastError());

    DeleteFileW(source.c_str());
    DeleteFileW(target.c_str());
}

// What a successful copy leaves as the last error: 0, whether it made the
// target or replaced it (as Wine 8 answers; CreateFileW alone would give
// ERROR_ALREADY_EXISTS for a replaced file).
CONFORMANCE_TEST(copy_file_last_error) {
    WString source = ScratchPath(TEXT("last-error-source.bin")), target = ScratchPath(TEXT("last-error-target.bin"));
    ok(WriteBytes(source.c_str(), "bytes"), "cannot write %s\n", Text(source.c_str()));
    // Removes what an earlier run may have left, so that the first copy below really makes its
    // target.
    DeleteFileW(target.c_str());

    SetLastError(0xdeadbeef);
    BOOL ret = CopyFileW(source.c_str(), target.c_str(), FALSE);
    // The value set beforehand is not 0, so a 0 here was written by the copy and not merely left
    // over.
    ok(ret && GetLastError() == 0, "new target: %d, error %u\n", ret, LastError());
    SetLastError(0xdeadbeef);
    ret = CopyFileW(source.c_str(), target.c_str(), FALSE);
    ok(ret && GetLastError() == 0, "replaced target: %d, error %u\n", ret, LastError());
    // The third copy is told to fail if the target exists, so the target has to go first.
    DeleteFileW(target.c_str());
    SetLastError(0xdeadbeef);
    ret = CopyFileW(source.c_str(), target.c_str(), TRUE);
    ok(ret && GetLastError() == 0, "new target, fail if it exists: %d, error %u\n", ret, LastError());

    DeleteFileW(source.c_str());
    DeleteFileW(target.c_str());
}

// A file mapped as an image, here the running program, cannot be deleted:
// ERROR_ACCESS_DENIED, where a file merely open without delete sharing
// gives ERROR_SHARING_VIOLATION.
CONFORMANCE_TEST(delete_mapped_image) {
    WCHAR image[MAX_PATH] = {};
    // With no module given, this is the path of the program that is running, whose file is mapped
    // for as long as the test lasts.
    ok(GetModuleFileNameW(NULL, image, MAX_PATH) > 0, "no module file name, error %u\n", LastError());
    SetLastError(0xdeadbeef);
    BOOL ret = DeleteFileW(image);
    ok(!ret && GetLastError() == ERROR_ACCESS_DENIED, "running image %s: %d, error %u\n", Text(image), ret,
       LastError());
    // The error code alone would not show whether the file survived the attempt.
    ok(GetFileAttributesW(image) != INVALID_FILE_ATTRIBUTES, "the running image is gone\n");
}

// Each way a delete can fail is tried before the one that succeeds. The file is made only after
// the missing-file case, which needs the name to be free.
CONFORMANCE_TEST(delete_file_errors) {
    WString path = ScratchPath(TEXT("delete-me.bin"));
    SetLastError(0xdeadbeef);
    BOOL ret = DeleteFileW(path.c_str());
    ok(!ret && GetLastError() == ERROR_FILE_NOT_FOUND, "missing file: %d, error %u\n", ret, LastError());
    SetLastError(0xdeadbeef);
    // The missing part is the folder, not the file, and that changes the error from
    // ERROR_FILE_NOT_FOUND to ERROR_PATH_NOT_FOUND.
    ret = DeleteFileW(ScratchPath(TEXT("no-such-folder\\file.bin")).c_str());
    ok(!ret && GetLastError() == ERROR_PATH_NOT_FOUND, "missing folder: %d, error %u\n", ret, LastError());
    SetLastError(0xdeadbeef);
    ret = DeleteFileW(conformance::ScratchFolder());
    // A folder gives the same error as the read-only file below, so this code alone does not tell
    // the two apart.
    ok(!ret && GetLastError() == ERROR_ACCESS_DENIED, "a folder: %d, error %u\n", ret, LastError());

    ok(WriteBytes(path.c_str(), "bytes"), "cannot write %s\n", Text(path.c_str()));
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    SetLastError(0xdeadbeef);
    ret = DeleteFileW(path.c_str());
    ok(!ret && GetLastError() == ERROR_ACCESS_DENIED, "read-only file: %d, error %u\n", ret, LastError());
    // Cleared so that the open handle is the only thing in the way of the next delete.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);

    // Open without delete sharing, as a loaded module is.
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    SetLastError(0xdeadbeef);
    ret = DeleteFileW(path.c_str());
    ok(!ret && GetLastError() == ERROR_SHARING_VIOLATION, "file in use: %d, error %u\n", ret, LastError());
    CloseHandle(held);

    SetLastError(0xdeadbeef);
    // The same file goes now, which shows that the attribute and the handle alone had stopped the
    // earlier attempts.
    ret = DeleteFileW(path.c_str());
    ok(ret, "delete failed, error %u\n", LastError());
    ok(GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES, "the file is still there\n");
}

// The list of pending moves belongs to the whole machine. The test saves it, adds one move, looks
// for it in the registry and puts the old list back before it deletes its files.
CONFORMANCE_TEST(move_file_delay_until_reboot) {
    static const WCHAR kSessionManager[] = TEXT("SYSTEM\\CurrentControlSet\\Control\\Session Manager");
    static const WCHAR kPending[] = TEXT("PendingFileRenameOperations");
    WString source = ScratchPath(TEXT("delayed-source.dll")), target = ScratchPath(TEXT("delayed-target.dll"));
    ok(WriteBytes(source.c_str(), "new module"), "cannot write the source\n");
    ok(WriteBytes(target.c_str(), "old module"), "cannot write the target\n");

    // What was pending before this test, to put back afterwards.
    HKEY key = NULL;
    // Opens the key, or makes it where it is missing, with just the rights to read the list and to
    // write it back.
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, NULL, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                     NULL, &key, NULL);
    ok(status == ERROR_SUCCESS, "cannot open the session manager key: %d\n", int(status));
    DWORD type = 0, size = 0;
    // Asks only for the size. When nothing is pending the call fails and the size stays 0, and
    // that result later decides how the value is restored.
    LSTATUS before = RegQueryValueExW(key, kPending, NULL, &type, NULL, &size);
    // The value is a run of strings with zeros between them, so it is kept as counted bytes and
    // not as a terminated string.
    std::basic_string<BYTE> saved(size, 0);
    if (before == ERROR_SUCCESS) RegQueryValueExW(key, kPending, NULL, &type, &saved[0], &size);

    SetLastError(0xdeadbeef);
    BOOL ret = MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT);
    ok(ret, "MoveFileExW failed, error %u\n", LastError());
    // With this flag the call only records the move, and the source has to stay in place until the
    // restart.
    ok(GetFileAttributesW(source.c_str()) != INVALID_FILE_ATTRIBUTES, "the source was moved at once\n");

    // The move is recorded as the pair \??\source, \??\target.
    WCHAR pending[4096] = {};
    // Two characters are held back from the call. They stay zero, so the list read below has an
    // end even if the stored value lacks its terminators.
    DWORD bytes = sizeof pending - sizeof(WCHAR) * 2;
    status = RegQueryValueExW(key, kPending, NULL, &type, reinterpret_cast<BYTE*>(pending), &bytes);
    ok(status == ERROR_SUCCESS && type == REG_MULTI_SZ, "pending renames: status %d, type %u\n", int(status),
       unsigned(type));
    WString wantSource = WString(TEXT("\\??\\")) + source, wantTarget = WString(TEXT("\\??\\")) + target;
    bool found = false;
    // The strings come in pairs, a source and then its target, with at on the source and next on
    // the target. The empty string behind the last pair ends the loop.
    for (const WCHAR* at = pending; *at; at += lstrlenW(at) + 1) {
        const WCHAR* next = at + lstrlenW(at) + 1;
        if (lstrcmpiW(at, wantSource.c_str()) == 0) {
            found = lstrcmpiW(next, wantTarget.c_str()) == 0;
            ok(found, "the move of %s is recorded with the target %s\n", Text(at), Text(next));
            break;
        }
        if (*next == 0) break;
        // Together with the loop's own step this goes two strings on, from one source to the next,
        // so a target is never compared as if it were a source.
        at = next;
    }
    ok(found, "the move of %s is not recorded\n", Text(wantSource.c_str()));

    // Puts the earlier list back, or removes the value if there was none. Otherwise a move of
    // files that are deleted just below would stay pending.
    if (before == ERROR_SUCCESS) RegSetValueExW(key, kPending, 0, REG_MULTI_SZ, saved.data(), DWORD(saved.size()));
    else RegDeleteValueW(key, kPending);
    RegCloseKey(key);
    DeleteFileW(source.c_str());
    DeleteFileW(target.c_str());
}

CONFORMANCE_TEST(dos_date_time_to_file_time) {
    // 29 August 2024, 13:45:58: date (44 << 9) | (8 << 5) | 29, time
    // (13 << 11) | (45 << 5) | (58 / 2).
    FILETIME local = {}, utc = {}, back = {};
    SetLastError(0xdeadbeef);
    // The year counts from 1980, so 44 is 2024. Seconds are stored in steps of two, so 29 stands
    // for 58 and an odd second cannot be expressed.
    BOOL ret = DosDateTimeToFileTime(WORD(44 << 9 | 8 << 5 | 29), WORD(13 << 11 | 45 << 5 | 29), &local);
    ok(ret, "DosDateTimeToFileTime failed, error %u\n", LastError());
    // A FILETIME is one 64-bit count in two halves. The high half must be widened before the
    // shift, or its bits would be lost.
    ULONGLONG value = ULONGLONG(local.dwHighDateTime) << 32 | local.dwLowDateTime;
    // The count is in units of 100 nanoseconds since the start of 1601. It divides by ten million
    // into 13369412758 whole seconds.
    ok(value == 133694127580000000ULL, "2024-08-29 13:45:58 gave %llu\n", static_cast<unsigned long long>(value));

    // Midnight of the first day the format can hold.
    ret = DosDateTimeToFileTime(WORD(0 << 9 | 1 << 5 | 1), 0, &local);
    value = ULONGLONG(local.dwHighDateTime) << 32 | local.dwLowDateTime;
    // The year field is 0 while month and day start at 1. From 1601 to 1980 there are 138426 days,
    // times 86400 seconds, times ten million.
    ok(ret && value == 119600064000000000ULL, "1980-01-01: %d, %llu\n", ret, static_cast<unsigned long long>(value));

    // Local time to UTC and back gives the same time.
    ret = DosDateTimeToFileTime(WORD(44 << 9 | 8 << 5 | 29), WORD(13 << 11 | 45 << 5 | 29), &local);
    SetLastError(0xdeadbeef);
    // The UTC value itself is not checked, as it depends on the time zone of the machine. Only the
    // way there and back has to agree.
    ret = LocalFileTimeToFileTime(&local, &utc);
    ok(ret, "LocalFileTimeToFileTime failed, error %u\n", LastError());
    ret = FileTimeToLocalFileTime(&utc, &back);
    ok(ret && back.dwLowDateTime == local.dwLowDateTime && back.dwHighDateTime == local.dwHighDateTime,
       "local -> UTC -> local changed the time\n");
}

CONFORMANCE_TEST(wsprintf_formats) {
    // wsprintfW writes at most 1024 characters, so this buffer is large enough for whatever the
    // formats give.
    WCHAR out[1100];
    int n =
        wsprintfW(out, TEXT("%ws|%s|%d|%u|0x%x|%04x|%.3d|%%"), TEXT("wide"), TEXT("also"), -5, 7u, 0xbeefu, 0x4721u, 7);
    // Both %ws and %s take a wide string here, %.3d fills 7 up to 007, and %% takes no argument.
    // The returned count leaves out the terminator, so it equals lstrlenW.
    ok(n == lstrlenW(out) && lstrcmpW(out, TEXT("wide|also|-5|7|0xbeef|4721|007|%")) == 0, "%d %s\n", n, Text(out));
    // An HRESULT failure reads negative through %d and in lower-case hex
    // through %x.
    wsprintfW(out, TEXT("%d 0x%x"), int(0x80004001u), 0x80004001u);
    // The bits of 0x80004001 are 2147500033 without a sign. Less 4294967296 that is -2147467263.
    ok(lstrcmpW(out, TEXT("-2147467263 0x80004001")) == 0, "%s\n", Text(out));
    wsprintfW(out, TEXT("USB%.3d USB%.3d"), 1, 1234);
    // For a number the precision is a minimum of digits: 1 is filled up to 001, while 1234 keeps
    // all four.
    ok(lstrcmpW(out, TEXT("USB001 USB1234")) == 0, "%s\n", Text(out));
    wsprintfW(out, TEXT("[%.4ws]"), TEXT("c0de&pid"));
    // For a string the precision is a maximum instead, so four of the eight characters remain.
    ok(lstrcmpW(out, TEXT("[c0de]")) == 0, "precision cuts a string: %s\n", Text(out));
    wsprintfW(out, TEXT("[%ws]"), static_cast<const WCHAR*>(NULL));
    // A NULL string is printed as text and does not crash the call.
    ok(lstrcmpW(out, TEXT("[(null)]")) == 0, "NULL string: %s\n", Text(out));
}

// A second name of a file counts as a link of the same file, and the final
// path of a handle is the path of the name it was opened by.
CONFORMANCE_TEST(hard_links_and_final_paths) {
    WString first = ScratchPath(TEXT("first-name.log"));
    WString second = ScratchPath(TEXT("second-name.log"));
    // CreateHardLinkW does not replace an existing name, so one left by an earlier run has to go
    // first.
    DeleteFileW(second.c_str());
    ok(WriteBytes(first.c_str(), "lines"), "cannot write %s\n", Text(first.c_str()));
    SetLastError(0xdeadbeef);
    // The new name comes first and the existing file second, the reverse of CopyFileW.
    BOOL ret = CreateHardLinkW(second.c_str(), first.c_str(), NULL);
    ok(ret, "CreateHardLinkW failed, error %u\n", LastError());
    SetLastError(0xdeadbeef);
    ret = CreateHardLinkW(second.c_str(), first.c_str(), NULL);
    ok(!ret && GetLastError() == ERROR_ALREADY_EXISTS, "existing name: %d, error %u\n", ret, LastError());

    // Opens the file by its second name for appending, creating it if missing. With
    // FILE_FLAG_OPEN_REPARSE_POINT a symbolic link would be opened itself and not followed, so the
    // attributes read below would show it.
    HANDLE file =
        CreateFileW(second.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    ok(file != INVALID_HANDLE_VALUE, "cannot open %s, error %u\n", Text(second.c_str()), LastError());
    // OPEN_ALWAYS succeeds either way, and the last error tells an opened file from a new one. It
    // must be read before another Windows call changes it.
    ok(GetLastError() == ERROR_ALREADY_EXISTS, "opened an existing file: error %u\n", LastError());
    BY_HANDLE_FILE_INFORMATION information = {};
    ret = GetFileInformationByHandle(file, &information);
    ok(ret, "GetFileInformationByHandle failed, error %u\n", LastError());
    // The count belongs to the file and not to the name, so both names are seen through this one
    // handle.
    ok(information.nNumberOfLinks == 2, "links: %u\n", unsigned(information.nNumberOfLinks));
    // The five bytes of the word lines were written through the first name and are read here
    // through the second.
    ok(information.nFileSizeLow == 5 && information.nFileSizeHigh == 0, "size %u\n",
       unsigned(information.nFileSizeLow));
    ok(!(information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)), "attributes 0x%x\n",
       unsigned(information.dwFileAttributes));

    WCHAR finalPath[MAX_PATH + 8] = {};
    DWORD length = GetFinalPathNameByHandleW(file, finalPath, MAX_PATH + 8, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    WString expected = WString(TEXT("\\\\?\\")) + second;
    ok(length == expected.size() && lstrcmpiW(finalPath, expected.c_str()) == 0, "final path %s (%u)\n",
       Text(finalPath), unsigned(length));
    // Too small a buffer: the size needed, with the terminator.
    length = GetFinalPathNameByHandleW(file, finalPath, 4, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    ok(length == expected.size() + 1, "size needed %u\n", unsigned(length));
    CloseHandle(file);

    // Deleting one name leaves the file and its other name in place. The count read through the
    // second name then falls from 2 to 1.
    ok(DeleteFileW(first.c_str()), "cannot delete the first name, error %u\n", LastError());
    file = CreateFileW(second.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ok(GetFileInformationByHandle(file, &information) && information.nNumberOfLinks == 1, "links after a delete: %u\n",
       unsigned(information.nNumberOfLinks));
    CloseHandle(file);
    DeleteFileW(second.c_str());
}
