// Reparse points (mount points and symbolic links) and hard links: what a
// program sees through them and how it can tell.
#include <gtest/gtest.h>

#include "platform/host/registry/registry.h"
#include "tests/host/files/files_fixture.h"

namespace {

// Each test sets up files, links or registry values on the simulated machine through the fixture
// and the sim functions, then works on them with ordinary Win32 calls. Handles come from Open and
// are named back by FinalPath, so a test can tell whether a path led to the link itself or to its
// target. What was written through one name is then read back through another. The last test
// leaves links aside and follows GetTempPathW as the user's environment values change.
class Links : public FilesTest {
protected:
    // A result of 0 means failure, and a result of MAX_PATH or more is the size that would have
    // been needed, with no path in the buffer. Both give "<failed>", which equals no expected
    // path.
    static std::u16string FinalPath(HANDLE file) {
        WCHAR path[MAX_PATH] = {};
        DWORD length = GetFinalPathNameByHandleW(file, path, MAX_PATH, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        return length && length < MAX_PATH ? std::u16string(path, length) : u"<failed>";
    }
    // Append access without general write access puts written bytes at the end of the file, so
    // "target's" becomes "target's+" without a seek. The caller closes the handle.
    static HANDLE Open(const std::u16string& path, DWORD flags = 0, DWORD disposition = OPEN_EXISTING) {
        return CreateFileW(path.c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    }
};

TEST_F(Links, AMountPointOnThePathLeadsToItsTargetAndTheFinalPathTellsIt) {
    Make(u"C:\\Target\\file.txt", "target's");
    sim::control::MakeFolder(u"C:\\Users\\User\\Mine");
    // The last argument chooses the kind: true for a mount point to a folder, false for a symbolic
    // link, as in the next test.
    sim::control::MakeReparsePoint(u"C:\\Users\\User\\Mine\\Through", u"C:\\Target", true);

    EXPECT_EQ(GetFileAttributesW(u"C:\\Users\\User\\Mine\\Through"),
              DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    // The flag keeps only the last component from being followed.
    HANDLE file = Open(u"C:\\Users\\User\\Mine\\Through\\FILE.TXT", FILE_FLAG_OPEN_REPARSE_POINT);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The file was opened as FILE.TXT, but the final path shows the target's folder and the case
    // stored on the disk.
    EXPECT_EQ(sim::Utf8(FinalPath(file)), "\\\\?\\C:\\Target\\file.txt");
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "+", 1, &written, nullptr));
    CloseHandle(file);
    EXPECT_EQ(Bytes(u"C:\\Target\\file.txt"), "target's+");

    // A new file made through it is made in the target.
    file = Open(u"C:\\Users\\User\\Mine\\Through\\new.log", 0, OPEN_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(sim::control::FileExists(u"C:\\Target\\new.log"));

    // Removing the mount point leaves the target.
    EXPECT_TRUE(RemoveDirectoryW(u"C:\\Users\\User\\Mine\\Through"));
    // The target still holds files, and RemoveDirectoryW refuses a folder that is not empty, so
    // only the mount point was removed.
    EXPECT_EQ(Bytes(u"C:\\Target\\file.txt"), "target's+");
}

TEST_F(Links, ASymbolicLinkIsFollowedUnlessItIsOpenedItself) {
    Make(u"C:\\Target\\file.txt", "target's");
    sim::control::MakeFolder(u"C:\\Users\\User\\Mine");
    const std::u16string link = u"C:\\Users\\User\\Mine\\link.log";
    sim::control::MakeReparsePoint(link, u"C:\\Target\\file.txt", false);

    EXPECT_EQ(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, DWORD(FILE_ATTRIBUTE_REPARSE_POINT));
    HANDLE followed = Open(link, 0, OPEN_ALWAYS);
    ASSERT_NE(followed, INVALID_HANDLE_VALUE);
    EXPECT_EQ(sim::Utf8(FinalPath(followed)), "\\\\?\\C:\\Target\\file.txt");
    CloseHandle(followed);

    HANDLE itself = Open(link, FILE_FLAG_OPEN_REPARSE_POINT, OPEN_ALWAYS);
    ASSERT_NE(itself, INVALID_HANDLE_VALUE);
    // OPEN_ALWAYS succeeds on something that exists and reports this through the last error, so it
    // is read before the next system call can change it.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    BY_HANDLE_FILE_INFORMATION information = {};
    ASSERT_TRUE(GetFileInformationByHandle(itself, &information));
    EXPECT_EQ(information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT, DWORD(FILE_ATTRIBUTE_REPARSE_POINT));
    EXPECT_EQ(sim::Utf8(FinalPath(itself)), sim::Utf8(u"\\\\?\\" + link));
    CloseHandle(itself);

    EXPECT_TRUE(DeleteFileW(link.c_str()));
    EXPECT_EQ(Bytes(u"C:\\Target\\file.txt"), "target's");
}

TEST_F(Links, AHardLinkIsASecondNameOfTheSameFile) {
    Make(u"C:\\Users\\User\\notes.txt", "notes");
    ASSERT_TRUE(CreateHardLinkW(u"C:\\Users\\User\\second.txt", u"C:\\Users\\User\\notes.txt", nullptr));
    // Neither refused call may add a name, or the count of links below would not be 2.
    EXPECT_FAILS_WITH(CreateHardLinkW(u"C:\\Users\\User\\second.txt", u"C:\\Users\\User\\notes.txt", nullptr),
                      ERROR_ALREADY_EXISTS);
    EXPECT_FAILS_WITH(CreateHardLinkW(u"C:\\Users\\User\\third.txt", u"C:\\Users\\User\\gone.txt", nullptr),
                      ERROR_FILE_NOT_FOUND);

    HANDLE file = Open(u"C:\\Users\\User\\second.txt");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION information = {};
    ASSERT_TRUE(GetFileInformationByHandle(file, &information));
    EXPECT_EQ(information.nNumberOfLinks, 2u);
    EXPECT_EQ(information.nFileSizeLow, 5u);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "!", 1, &written, nullptr));
    CloseHandle(file);
    EXPECT_EQ(Bytes(u"C:\\Users\\User\\notes.txt"), "notes!");

    // Deleting one name lowers the count from 2 to 1; the content stays reachable through the
    // other.
    ASSERT_TRUE(DeleteFileW(u"C:\\Users\\User\\notes.txt"));
    file = Open(u"C:\\Users\\User\\second.txt");
    ASSERT_TRUE(GetFileInformationByHandle(file, &information));
    EXPECT_EQ(information.nNumberOfLinks, 1u);
    CloseHandle(file);
}

// A process of the user takes its temporary folder from the user's
// environment, which the user may set.
TEST_F(Links, TheTemporaryFolderComesFromTheUsersEnvironment) {
    WCHAR path[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, path), 0u);
    EXPECT_EQ(sim::Utf8(path), "C:\\Users\\User\\AppData\\Local\\Temp\\");
    sim::registry::SetString(u"HKCU\\Environment", u"TEMP", u"C:\\Temp", REG_SZ);
    // TMP is taken before TEMP. REG_EXPAND_SZ has %USERPROFILE% replaced by C:\Users\User, and the
    // backslash already at the end is not doubled.
    sim::registry::SetString(u"HKCU\\Environment", u"TMP", u"%USERPROFILE%\\Mine\\", REG_EXPAND_SZ);
    ASSERT_GT(GetTempPathW(MAX_PATH, path), 0u);
    EXPECT_EQ(sim::Utf8(path), "C:\\Users\\User\\Mine\\");
    // With TMP gone TEMP counts, and C:\Temp gains the closing backslash.
    sim::registry::DeleteValue(u"HKCU\\Environment", u"TMP");
    ASSERT_GT(GetTempPathW(MAX_PATH, path), 0u);
    EXPECT_EQ(sim::Utf8(path), "C:\\Temp\\");
}

}  // namespace
