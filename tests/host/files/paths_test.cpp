// How Windows paths of drive C: reach files: letter case, separators,
// "." and "..", relative paths, and nothing outside the machine.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "files_fixture.h"

namespace {

using PathsTest = FilesTest;

TEST_F(PathsTest, EverySpellingOfAPathReachesTheFileAndTheDiskKeepsItsCase) {
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Data", nullptr));
    Make(u"C:\\Data\\MyFile.txt", "hello");
    // The relative spellings below, such as myfile.txt, ..\data\MyFile.txt and C:myfile.txt, start
    // from this folder.
    ASSERT_TRUE(SetCurrentDirectoryW(u"c:\\DATA"));
    // The folder x in one spelling does not exist. It does no harm because ".." removes the
    // component before it from the text, without looking at the disk.
    const char16_t* spellings[] = {
        u"c:\\data\\myfile.TXT",
        u"C:/DATA/MYFILE.TXT",
        u"C:\\Data\\\\MyFile.txt",
        u"C:\\\\Data//MyFile.txt",
        u"C:\\Data\\.\\x\\..\\MyFile.txt",
        u"\\\\?\\C:\\Data\\MyFile.txt",
        u"\\Data\\MyFile.txt",
        u"myfile.txt",
        u".\\MyFile.txt",
        u"..\\data\\MyFile.txt",
        u"C:myfile.txt",
    };
    for (const char16_t* path : spellings) {
        SetLastError(0xdeadbeef);
        EXPECT_EQ(GetFileAttributesW(path), DWORD(FILE_ATTRIBUTE_ARCHIVE)) << sim::Utf8(path) << " " << GetLastError();
        EXPECT_EQ(Bytes(path), "hello") << sim::Utf8(path);
    }
    EXPECT_TRUE(std::filesystem::exists(Drive() / "Data" / "MyFile.txt"));
    // On a host that tells case apart, this shows that no second folder was made for the
    // lower-case spelling.
    EXPECT_FALSE(std::filesystem::exists(Drive() / "data"));
    EXPECT_EQ(sim::files::Resolve(u"c:\\data\\MYFILE.txt"), Drive() / "Data" / "MyFile.txt");
}

TEST_F(PathsTest, MissingComponentsKeepTheirSpellingBehindExistingOnes) {
    // The existing folder takes its case from the disk, "Windows", while the two missing
    // components stay as written. Resolve needs no file at the end of the path.
    EXPECT_EQ(sim::files::Resolve(u"c:\\windows\\NewDir\\File.TXT"), Drive() / "Windows" / "NewDir" / "File.TXT");
    Make(u"c:\\windows\\Mixed.Case");
    EXPECT_TRUE(std::filesystem::exists(Drive() / "Windows" / "Mixed.Case"));
}

TEST_F(PathsTest, DotDotStopsAtTheRootOfDriveC) {
    // Each ".." at the root is dropped, so the file lands directly in the drive's folder.
    Make(u"C:\\..\\..\\..\\escape.txt", "inside");
    EXPECT_TRUE(std::filesystem::exists(Drive() / "escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder_.parent_path() / "escape.txt"));
    // The machine has a folder named state beside its drive. The path must lead to a place of that
    // name inside the drive and not to the real one.
    EXPECT_EQ(sim::files::Resolve(u"C:\\..\\state\\files.json"), Drive() / "state" / "files.json");
    EXPECT_EQ(sim::files::Resolve(u"..\\..\\..\\..\\x"), Drive() / "x");
}

TEST_F(PathsTest, PathsOutsideDriveCAreNotFound) {
    struct Case {
        const char16_t* path;
        DWORD error;
    };
    // Other drives, network shares and devices give path not found, while characters that no name
    // may hold give invalid name. A colon belongs only after the drive letter, so C:\a:b is
    // refused.
    const Case cases[] = {
        {u"D:\\file.txt", ERROR_PATH_NOT_FOUND},
        {u"d:file.txt", ERROR_PATH_NOT_FOUND},
        {u"\\\\server\\share\\file.txt", ERROR_PATH_NOT_FOUND},
        {u"//server/share/file.txt", ERROR_PATH_NOT_FOUND},
        {u"\\\\.\\PhysicalDrive0", ERROR_PATH_NOT_FOUND},
        {u"\\\\?\\D:\\file.txt", ERROR_PATH_NOT_FOUND},
        {u"", ERROR_PATH_NOT_FOUND},
        {u"C:\\bad<name", ERROR_INVALID_NAME},
        {u"C:\\bad|name\\x", ERROR_INVALID_NAME},
        {u"C:\\what?", ERROR_INVALID_NAME},
        {u"C:\\a:b", ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sim::files::Resolve(c.path), std::nullopt) << sim::Utf8(c.path);
        SetLastError(0xdeadbeef);
        // CREATE_ALWAYS would make the file if the path were let through, so a failure here cannot
        // come from a file that is merely missing.
        HANDLE file = CreateFileW(c.path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(file, INVALID_HANDLE_VALUE) << sim::Utf8(c.path);
        EXPECT_EQ(GetLastError(), c.error) << sim::Utf8(c.path);
    }
}

TEST_F(PathsTest, PathsOfMaxPathCharactersAreRefusedUnlessVerbatim) {
    // The folder's path has 3 + 100 = 103 characters. A backslash and 155 more make 259, which
    // with the closing null just fills MAX_PATH; 156 more make 260, one too many.
    std::u16string folder = u"C:\\" + std::u16string(100, u'a');
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    auto create = [](const std::u16string& path) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // CloseHandle runs only after success, so the last error of a failed create is kept for
        // the check below.
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        return file != INVALID_HANDLE_VALUE;
    };
    std::u16string longest = folder + u"\\" + std::u16string(155, u'b');  // 259 characters
    EXPECT_TRUE(create(longest));
    std::u16string tooLong = folder + u"\\" + std::u16string(156, u'b');
    EXPECT_FAILS_WITH(create(tooLong), ERROR_FILENAME_EXCED_RANGE);
    // The verbatim prefix lifts the limit, and CREATE_NEW proves that the refused attempt above
    // had made no file.
    EXPECT_TRUE(create(u"\\\\?\\" + tooLong));
}

TEST_F(PathsTest, WindowsPathOfGivesTheDriveCPathOfAHostPath) {
    EXPECT_EQ(sim::files::WindowsPathOf(Drive() / "Windows" / "System32"), u"C:\\Windows\\System32");
    EXPECT_EQ(sim::files::WindowsPathOf(Drive()), u"C:\\");
    EXPECT_EQ(sim::files::WindowsPathOf(folder_ / "state"), u"");
    // The ".." is resolved before the drive is judged. A path that begins with the drive's folder
    // but leaves it counts as outside.
    EXPECT_EQ(sim::files::WindowsPathOf(Drive() / ".." / "state"), u"");
}

TEST_F(PathsTest, CurrentDirectoryKeepsTheGivenSpellingAndMustExist) {
    WCHAR buffer[MAX_PATH];
    // The drive letter is raised, slashes are turned and those at the end are dropped, but
    // "program files" stays in lower case.
    ASSERT_TRUE(SetCurrentDirectoryW(u"c:/program files//"));
    EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, buffer), DWORD(16));
    EXPECT_EQ(std::u16string(buffer), u"C:\\program files");
    EXPECT_EQ(sim::files::CurrentDirectory(), u"C:\\program files");
    // When the buffer is too small the result is the size needed with the null, 17, and not the 16
    // characters of the path.
    EXPECT_EQ(GetCurrentDirectoryW(5, buffer), DWORD(17));

    EXPECT_FAILS_WITH(SetCurrentDirectoryW(u"C:\\missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_FAILS_WITH(SetCurrentDirectoryW(u"C:\\missing\\deeper"), ERROR_PATH_NOT_FOUND);
    Make(u"C:\\plain.txt");
    EXPECT_FAILS_WITH(SetCurrentDirectoryW(u"C:\\plain.txt"), ERROR_DIRECTORY);
    EXPECT_FAILS_WITH(SetCurrentDirectoryW(u"E:\\"), ERROR_PATH_NOT_FOUND);
    // None of the refused calls may have moved the process.
    EXPECT_EQ(sim::files::CurrentDirectory(), u"C:\\program files");
}

// A process keeps its current folder open: the folder cannot be deleted
// until the process moves to another.
TEST_F(PathsTest, TheHeldCurrentFolderMovesWithTheProcess) {
    sim::control::MakeFolder(u"C:\\Work");
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Work"));
    // From here on the current folder is held under this holder's name, and that alone makes the
    // removal fail.
    sim::files::HoldCurrentDirectory("pid:1");
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(RemoveDirectoryW(u"C:\\Work"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));

    // The change of folder moves the hold by itself, without another call to HoldCurrentDirectory.
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Windows"));
    EXPECT_TRUE(RemoveDirectoryW(u"C:\\Work"));
    EXPECT_EQ(sim::control::HoldersOf(u"C:\\Windows"), std::vector<std::string>{"pid:1"});
    sim::files::HoldCurrentDirectory("");
    EXPECT_TRUE(sim::control::HoldersOf(u"C:\\Windows").empty());
}

TEST_F(PathsTest, FullPathNamesAreFoldedWithoutLookingAtTheDisk) {
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Windows"));
    struct Case {
        const char16_t* given;
        const char16_t* full;
        const char16_t* filePart;  // null when there is none
    };
    // Drive D: is accepted here although no file on it can be reached, since only text is handled.
    // A path that ends in a backslash has no file part.
    const Case cases[] = {
        {u"notes.txt", u"C:\\Windows\\notes.txt", u"notes.txt"},
        {u"..\\a\\\\b/./c.txt", u"C:\\a\\b\\c.txt", u"c.txt"},
        {u"\\x\\", u"C:\\x\\", nullptr},
        {u"d:\\one\\..\\two", u"D:\\two", u"two"},
        {u"C:\\", u"C:\\", nullptr},
    };
    for (const auto& c : cases) {
        WCHAR buffer[MAX_PATH];
        LPWSTR filePart = nullptr;
        DWORD length = GetFullPathNameW(c.given, MAX_PATH, buffer, &filePart);
        EXPECT_EQ(std::u16string(buffer), c.full) << sim::Utf8(c.given);
        EXPECT_EQ(length, std::u16string(c.full).size());
        if (c.filePart) {
            ASSERT_NE(filePart, nullptr);
            // The file part points into the buffer, at the start of the last component.
            EXPECT_EQ(std::u16string(filePart), c.filePart);
        } else {
            EXPECT_EQ(filePart, nullptr);
        }
    }
    WCHAR small[4];
    // C:\Windows\notes.txt has 20 characters, so 21 are needed with the null.
    EXPECT_EQ(GetFullPathNameW(u"notes.txt", 4, small, nullptr), DWORD(21));
}

}  // namespace

namespace {

// A fresh process of this test program, which reports its first current
// directory through its exit code.
int StartWithCwd(const std::filesystem::path& machine, const char* cwd, const char16_t* expected) {
    // A fresh process is needed because the value is looked at when the process starts. A fork
    // alone would inherit the current directory that the parent already has.
    pid_t child = fork();
    if (child == 0) {
        setenv("QEL_MACHINE", machine.c_str(), 1);
        if (cwd) {
            setenv("QEL_CWD", cwd, 1);
        } else {
            // Removed explicitly, or a value inherited from the caller's environment would decide
            // the result.
            unsetenv("QEL_CWD");
        }
        setenv("QEL_FILES_EXPECTED_CWD", sim::Utf8(expected).c_str(), 1);
        // The program starts itself again with only the test below selected. The expected folder
        // in the environment tells that test that it is the child.
        execl("/proc/self/exe", "files_tests", "--gtest_filter=CurrentDirectoryAtStart.*", nullptr);
        // Reached only if the program could not be started; 3 differs from the child's own results
        // 0 and 1.
        _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit code and gives -1, which no caller expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CurrentDirectoryAtStart, ComesFromQelCwdOrIsTheSystemFolder) {
    // This branch runs in the child. It leaves through _exit, so it never reaches the lines below
    // that would start further processes.
    if (const char* expected = std::getenv("QEL_FILES_EXPECTED_CWD")) {
        WCHAR buffer[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, buffer);
        _exit(std::u16string(buffer) == sim::Utf16(expected) ? 0 : 1);
    }
    auto machine = qeltest::TestFolder();
    sim::control::CreateMachine(machine, sim::control::DefaultSettings());
    // The starting folder is folded like other paths: ".." is resolved and the backslash at the
    // end is dropped.
    EXPECT_EQ(StartWithCwd(machine, "C:\\Users\\User\\..\\User\\", u"C:\\Users\\User"), 0);
    EXPECT_EQ(StartWithCwd(machine, nullptr, u"C:\\Windows\\System32"), 0);
    // A folder outside drive C is not taken, and the process starts in the system folder as if
    // none had been given.
    EXPECT_EQ(StartWithCwd(machine, "D:\\elsewhere", u"C:\\Windows\\System32"), 0);
    std::filesystem::remove_all(machine);
}

}  // namespace
