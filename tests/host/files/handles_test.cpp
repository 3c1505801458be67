// CreateFileW and what works on its handles: dispositions, read-only
// files, share modes, reading and writing, positions, sizes and times.
#include "files_fixture.h"

namespace {

using HandlesTest = FilesTest;

HANDLE Open(const char16_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}

TEST_F(HandlesTest, DispositionsOnExistingAndMissingFiles) {
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;
        const char* content;  // afterwards
    };
    const Case cases[] = {
        {CREATE_NEW, false, true, 0, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, 0, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
        {OPEN_EXISTING, true, true, 0, "old"},
        {OPEN_ALWAYS, false, true, 0, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
        {TRUNCATE_EXISTING, true, true, 0, ""},
    };
    for (const auto& c : cases) {
        DeleteFileW(u"C:\\case.txt");
        if (c.exists) sim::control::WriteFileBytes(u"C:\\case.txt", "old");
        SetLastError(0xdeadbeef);
        HANDLE file = Open(u"C:\\CASE.TXT", GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        DWORD error = GetLastError();
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << c.disposition << " exists " << c.exists;
        EXPECT_EQ(error, c.error) << c.disposition << " exists " << c.exists;
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        EXPECT_EQ(Bytes(u"C:\\case.txt"), c.content) << c.disposition << " exists " << c.exists;
    }
    EXPECT_EQ(Open(u"C:\\no\\such\\folder.txt", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST_F(HandlesTest, ReadOnlyFilesOpenForReadingOnlyEvenForAnAdministrator) {
    Make(u"C:\\locked.txt", "keep", FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(GetFileAttributesW(u"C:\\locked.txt"), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    const struct {
        DWORD access;
        DWORD disposition;
    } refused[] = {
        {GENERIC_WRITE, CREATE_ALWAYS}, {GENERIC_WRITE, OPEN_EXISTING}, {GENERIC_WRITE, TRUNCATE_EXISTING},
        {GENERIC_READ, CREATE_ALWAYS},  {DELETE, OPEN_EXISTING},        {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS},
    };
    for (const auto& c : refused) {
        SetLastError(0xdeadbeef);
        EXPECT_EQ(Open(u"C:\\locked.txt", c.access, 0, c.disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << std::hex << c.access << " " << c.disposition;
    }
    HANDLE file = Open(u"C:\\locked.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[8] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "keep");
    CloseHandle(file);
    EXPECT_EQ(Bytes(u"C:\\locked.txt"), "keep");
}

TEST_F(HandlesTest, CreatedFilesTakeTheirAttributesFromTheFlags) {
    struct Case {
        DWORD flags;
        DWORD attributes;
    };
    const Case cases[] = {
        {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_ARCHIVE},
        {0, FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_READONLY | FILE_FLAG_SEQUENTIAL_SCAN, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::u16string path = u"C:\\made" + sim::Utf16(std::to_string(n++));
        HANDLE file = Open(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, c.flags);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        EXPECT_EQ(GetFileAttributesW(path.c_str()), c.attributes) << std::hex << c.flags;
    }
}

TEST_F(HandlesTest, OverwritingAHiddenFileMustNameItsAttributes) {
    Make(u"C:\\hidden.dat", "x", FILE_ATTRIBUTE_HIDDEN);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(Open(u"C:\\hidden.dat", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    HANDLE file = Open(u"C:\\hidden.dat", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    CloseHandle(file);
    EXPECT_EQ(GetFileAttributesW(u"C:\\hidden.dat"), DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
}

TEST_F(HandlesTest, ASecondOpenMustFitTheShareModesOfTheFirst) {
    Make(u"C:\\shared.txt");
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    };
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE;
    const DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;
    const Case cases[] = {
        {R, 0, R, SR, false},      {R, SR, R, SR, true},       {R, SR, W, SR, false},
        {R, SR | SW, W, SR, true}, {W, SR, R, SR, false},  // the second does not let the first write
        {W, SR, R, SR | SW, true}, {R, SR, DELETE, SR, false}, {R, SR | SD, DELETE, SR, true},
        {0, 0, R | W, 0, true},  // an open for attributes only conflicts with nothing
    };
    for (const auto& c : cases) {
        HANDLE first = Open(u"C:\\shared.txt", c.firstAccess, c.firstShare, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        SetLastError(0xdeadbeef);
        HANDLE second = Open(u"c:\\SHARED.txt", c.secondAccess, c.secondShare, OPEN_EXISTING);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens)
            << std::hex << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/" << c.secondShare;
        if (second == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        } else {
            CloseHandle(second);
        }
        CloseHandle(first);
    }
    HANDLE again = Open(u"C:\\shared.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << "closing gives the file free";
    CloseHandle(again);
}

TEST_F(HandlesTest, HeldFilesOpenOnlyForReadingSharedWithTheirHolder) {
    Make(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qelrend6.dll", "driver");
    const char16_t* path = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qelrend6.dll";
    sim::files::Hold(path, "spooler");
    struct Case {
        DWORD access;
        DWORD share;
        DWORD disposition;
        bool opens;
    };
    const Case cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, true},
        {GENERIC_READ, 0, OPEN_EXISTING, false},
        {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, false},
        {GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, false},
        {FILE_READ_ATTRIBUTES, 0, OPEN_EXISTING, true},
    };
    for (const auto& c : cases) {
        SetLastError(0xdeadbeef);
        HANDLE file = Open(path, c.access, c.share, c.disposition);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << std::hex << c.access << " " << c.share;
        if (file == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        } else {
            CloseHandle(file);
        }
    }
    EXPECT_EQ(Bytes(path), "driver");
}

TEST_F(HandlesTest, ReadWriteAndPositionsWorkOnTheRealBytes) {
    HANDLE file = Open(u"C:\\bytes.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "0123456789", 10, &done, nullptr));
    EXPECT_EQ(done, DWORD(10));
    EXPECT_EQ(SetFilePointer(file, 2, nullptr, FILE_BEGIN), DWORD(2));
    char buffer[16] = {};
    ASSERT_TRUE(ReadFile(file, buffer, 3, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "234");
    EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_CURRENT), DWORD(4));
    ASSERT_TRUE(WriteFile(file, "xy", 2, &done, nullptr));
    LARGE_INTEGER position{};
    LARGE_INTEGER distance{};
    distance.QuadPart = -3;
    ASSERT_TRUE(SetFilePointerEx(file, distance, &position, FILE_END));
    EXPECT_EQ(position.QuadPart, 7);
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "789");
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(done, DWORD(0)) << "reading at the end gives nothing and succeeds";

    SetLastError(0xdeadbeef);
    EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
    DWORD high = 1;
    EXPECT_EQ(GetFileSize(file, &high), DWORD(10));
    EXPECT_EQ(high, DWORD(0));
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 10);
    CloseHandle(file);
    EXPECT_EQ(Bytes(u"C:\\bytes.bin"), "0123xy6789");
}

TEST_F(HandlesTest, HandlesRefuseWhatTheirAccessDoesNotAllow) {
    Make(u"C:\\file.txt", "abc");
    HANDLE reader = Open(u"C:\\file.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    DWORD done = 0;
    EXPECT_FAILS_WITH(WriteFile(reader, "x", 1, &done, nullptr), ERROR_ACCESS_DENIED);
    FILETIME time{1, 1};
    EXPECT_FAILS_WITH(SetFileTime(reader, nullptr, nullptr, &time), ERROR_ACCESS_DENIED);
    CloseHandle(reader);
    HANDLE writer = Open(u"C:\\file.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
    char buffer[4];
    EXPECT_FAILS_WITH(ReadFile(writer, buffer, 4, &done, nullptr), ERROR_ACCESS_DENIED);
    CloseHandle(writer);
    EXPECT_FAILS_WITH(ReadFile(reader, buffer, 4, &done, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Bytes(u"C:\\file.txt"), "abc");
}

TEST_F(HandlesTest, FoldersOpenOnlyWithBackupSemantics) {
    EXPECT_EQ(Open(u"C:\\Windows", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    HANDLE folder = Open(u"C:\\Windows", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    const uint64_t stamp = 132000000000000000ull;
    FILETIME time{DWORD(stamp & 0xFFFFFFFF), DWORD(stamp >> 32)};
    EXPECT_TRUE(SetFileTime(folder, &time, &time, &time));
    CloseHandle(folder);
    EXPECT_EQ(sim::control::GetTimes(u"C:\\Windows")->write, stamp);
}

TEST_F(HandlesTest, NewFilesTakeTheMachineTimeAndWritesMoveTheWriteTime) {
    uint64_t start = sim::NowFileTime();
    HANDLE file = Open(u"C:\\timed.txt", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    sim::AdvanceMs(5000);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "a", 1, &done, nullptr));
    CloseHandle(file);
    auto times = sim::control::GetTimes(u"C:\\timed.txt");
    ASSERT_TRUE(times);
    EXPECT_EQ(times->creation, start);
    EXPECT_EQ(times->access, start);
    EXPECT_EQ(times->write, start + 5000 * 10000ull);
}

TEST_F(HandlesTest, TimesSetThroughAHandleReadBackAndLaterWritesKeepThem) {
    HANDLE file = Open(u"C:\\stamped.txt", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME creation{0x11111111, 0x01D00000}, access{0x22222222, 0x01D00000}, write{0x33333333, 0x01D00000};
    ASSERT_TRUE(SetFileTime(file, &creation, &access, &write));
    sim::AdvanceMs(1000);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "later", 5, &done, nullptr));
    FILETIME gotCreation{}, gotAccess{}, gotWrite{};
    ASSERT_TRUE(GetFileTime(file, &gotCreation, &gotAccess, &gotWrite));
    EXPECT_EQ(gotCreation.dwLowDateTime, creation.dwLowDateTime);
    EXPECT_EQ(gotAccess.dwLowDateTime, access.dwLowDateTime);
    EXPECT_EQ(gotWrite.dwLowDateTime, write.dwLowDateTime);
    EXPECT_EQ(gotWrite.dwHighDateTime, write.dwHighDateTime);

    FILETIME zero{0, 0};
    FILETIME other{0x44444444, 0x01D00000};
    ASSERT_TRUE(SetFileTime(file, &zero, nullptr, &other));
    CloseHandle(file);
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(u"C:\\stamped.txt", &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    EXPECT_EQ(found.ftCreationTime.dwLowDateTime, creation.dwLowDateTime) << "a zero time changes nothing";
    EXPECT_EQ(found.ftLastWriteTime.dwLowDateTime, other.dwLowDateTime);
    EXPECT_EQ(found.nFileSizeLow, DWORD(5));
}

}  // namespace
