// Folders: making and removing them, listing them, the standard folders
// and temporary file names.
#include <set>

#include "files_fixture.h"

namespace {

using FoldersTest = FilesTest;

TEST_F(FoldersTest, CreateDirectoryMakesOnlyTheLastComponent) {
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Program Files (x86)\\POS Printer Driver for Windows", nullptr));
    EXPECT_EQ(GetFileAttributesW(u"c:\\program files (x86)\\pos printer driver for windows\\"),
              DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FAILS_WITH(CreateDirectoryW(u"C:\\PROGRAM FILES (X86)\\POS Printer Driver for Windows", nullptr),
                      ERROR_ALREADY_EXISTS);
    EXPECT_FAILS_WITH(CreateDirectoryW(u"C:\\missing\\child", nullptr), ERROR_PATH_NOT_FOUND);
    Make(u"C:\\file.txt");
    EXPECT_FAILS_WITH(CreateDirectoryW(u"C:\\file.txt", nullptr), ERROR_ALREADY_EXISTS);
    EXPECT_FAILS_WITH(CreateDirectoryW(u"C:\\file.txt\\child", nullptr), ERROR_PATH_NOT_FOUND);
    EXPECT_FAILS_WITH(GetFileAttributesW(u"C:\\file.txt\\child") != INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND);
    EXPECT_FAILS_WITH(GetFileAttributesW(u"C:\\missing") != INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND);
}

TEST_F(FoldersTest, RemoveDirectoryRemovesOnlyEmptyFolders) {
    Make(u"C:\\Full\\file.txt");
    EXPECT_FAILS_WITH(RemoveDirectoryW(u"C:\\Full"), ERROR_DIR_NOT_EMPTY);
    EXPECT_FAILS_WITH(RemoveDirectoryW(u"C:\\Full\\file.txt"), ERROR_DIRECTORY);
    EXPECT_FAILS_WITH(RemoveDirectoryW(u"C:\\Nothing"), ERROR_FILE_NOT_FOUND);
    EXPECT_FAILS_WITH(RemoveDirectoryW(u"C:\\"), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(DeleteFileW(u"C:\\Full\\file.txt"));
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\full"));
    EXPECT_FAILS_WITH(RemoveDirectoryW(u"C:\\Full"), ERROR_SHARING_VIOLATION);
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\"));
    SetFileAttributesW(u"C:\\Full", FILE_ATTRIBUTE_READONLY);
    EXPECT_FAILS_WITH(RemoveDirectoryW(u"C:\\Full"), ERROR_ACCESS_DENIED);
    SetFileAttributesW(u"C:\\Full", FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesW(u"C:\\Full"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_TRUE(RemoveDirectoryW(u"C:\\FULL\\"));
    EXPECT_FALSE(std::filesystem::exists(Drive() / "Full"));
}

TEST_F(FoldersTest, AttributesSetAreReadBackAsWindowsReportsThem) {
    Make(u"C:\\a.txt");
    struct Case {
        DWORD set;
        DWORD read;
    };
    const Case cases[] = {
        {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
        {0, FILE_ATTRIBUTE_NORMAL},
        {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_READONLY},
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE,
         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(SetFileAttributesW(u"C:\\A.TXT", c.set));
        EXPECT_EQ(GetFileAttributesW(u"C:\\a.txt"), c.read) << std::hex << c.set;
    }
    EXPECT_FAILS_WITH(SetFileAttributesW(u"C:\\b.txt", 0), ERROR_FILE_NOT_FOUND);
}

TEST_F(FoldersTest, RemovedPathsTakeTheirMetadataWithThem) {
    Make(u"C:\\Old\\file.txt", "x", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    sim::control::RemovePath(u"C:\\old");
    EXPECT_FALSE(sim::control::FileExists(u"C:\\Old"));
    sim::control::WriteFileBytes(u"C:\\Old\\file.txt", "y");
    EXPECT_EQ(GetFileAttributesW(u"C:\\Old\\file.txt"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(sim::control::FileAttributes(u"D:\\elsewhere"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(sim::control::ReadFileBytes(u"\\\\server\\share\\x"), std::nullopt);
}

TEST_F(FoldersTest, FindListsAFolderInNtfsOrderWithItsDots) {
    Make(u"C:\\List\\beta.txt", "12345");
    Make(u"C:\\List\\Alpha.TXT");
    Make(u"C:\\List\\gamma.dat");
    ASSERT_TRUE(CreateDirectoryW(u"C:\\List\\Sub", nullptr));
    auto list = [](const char16_t* pattern) {
        std::vector<std::u16string> names;
        WIN32_FIND_DATAW data{};
        HANDLE search = FindFirstFileW(pattern, &data);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            names.push_back(data.cFileName);
        } while (FindNextFileW(search, &data));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(search));
        return names;
    };
    using Names = std::vector<std::u16string>;
    EXPECT_EQ(list(u"C:\\list\\*"), (Names{u".", u"..", u"Alpha.TXT", u"beta.txt", u"gamma.dat", u"Sub"}));
    EXPECT_EQ(list(u"C:\\List\\*.txt"), (Names{u"Alpha.TXT", u"beta.txt"}));
    EXPECT_EQ(list(u"C:\\List\\?eta.*"), (Names{u"beta.txt"}));
    EXPECT_EQ(list(u"C:\\List\\SUB"), (Names{u"Sub"}));
    EXPECT_EQ(list(u"C:\\*.*"), (Names{u"List", u"Program Files", u"Program Files (x86)", u"ProgramData", u"Users", u"Windows"}))
        << "no dots in the root";

    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(u"C:\\List\\BETA.TXT", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeLow, DWORD(5));
    EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_ARCHIVE));
    FindClose(search);

    EXPECT_FAILS_WITH(FindFirstFileW(u"C:\\List\\*.none", &data) != INVALID_HANDLE_VALUE, ERROR_FILE_NOT_FOUND);
    EXPECT_FAILS_WITH(FindFirstFileW(u"C:\\Nowhere\\*", &data) != INVALID_HANDLE_VALUE, ERROR_PATH_NOT_FOUND);
}

TEST_F(FoldersTest, StandardFoldersAreReportedWithBufferSizesAsWindowsDoes) {
    WCHAR buffer[MAX_PATH];
    EXPECT_EQ(GetSystemDirectoryW(buffer, MAX_PATH), UINT(19));
    EXPECT_EQ(std::u16string(buffer), u"C:\\Windows\\System32");
    EXPECT_EQ(GetSystemDirectoryW(buffer, 19), UINT(20)) << "too small: the size with the terminator";
    EXPECT_EQ(GetWindowsDirectoryW(buffer, MAX_PATH), UINT(10));
    EXPECT_EQ(std::u16string(buffer), u"C:\\Windows");
    EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), DWORD(33));
    EXPECT_EQ(std::u16string(buffer), u"C:\\Users\\User\\AppData\\Local\\Temp\\");
    EXPECT_EQ(GetFileAttributesW(buffer), DWORD(FILE_ATTRIBUTE_DIRECTORY));
}

TEST_F(FoldersTest, TempFileNamesTakeThreePrefixCharactersAndAHexNumber) {
    WCHAR temp[MAX_PATH], first[MAX_PATH], second[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    UINT a = GetTempFileNameW(temp, u"qelrm", 0, first);
    UINT b = GetTempFileNameW(temp, u"qelrm", 0, second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    for (const WCHAR* name : {first, second}) {
        std::u16string text = name;
        std::u16string folder = temp;
        ASSERT_EQ(text.compare(0, folder.size() + 3, folder + u"qel"), 0) << sim::Utf8(text);
        std::u16string number = text.substr(folder.size() + 3);
        ASSERT_GE(number.size(), 5u);
        EXPECT_EQ(number.substr(number.size() - 4), u".TMP");
        for (char16_t c : number.substr(0, number.size() - 4)) EXPECT_TRUE(std::isxdigit(c) && !std::islower(c));
        EXPECT_EQ(Bytes(text), "") << "made as an empty file";
        EXPECT_EQ(GetFileAttributesW(name), DWORD(FILE_ATTRIBUTE_ARCHIVE));
    }
    WCHAR given[MAX_PATH];
    EXPECT_EQ(GetTempFileNameW(u"C:\\Users\\User\\AppData\\Local\\Temp", u"ab", 0x12ABC, given), UINT(0x2ABC));
    EXPECT_EQ(std::u16string(given), u"C:\\Users\\User\\AppData\\Local\\Temp\\ab2ABC.TMP");
    EXPECT_FALSE(sim::control::FileExists(given)) << "a given number makes no file";
    EXPECT_FAILS_WITH(GetTempFileNameW(u"C:\\NoFolder", u"x", 0, given), ERROR_DIRECTORY);
}

TEST_F(FoldersTest, TempFileNamesSkipNumbersInUse) {
    WCHAR name[MAX_PATH];
    std::set<std::u16string> seen;
    for (int i = 0; i < 20; ++i) {
        ASSERT_NE(GetTempFileNameW(u"C:\\Users\\User\\AppData\\Local\\Temp", u"t", 0, name), 0u);
        EXPECT_TRUE(seen.insert(name).second) << sim::Utf8(name);
    }
}

struct FolderCase {
    int csidl;
    WORD architecture;
    const char16_t* folder;
};

TEST_F(FoldersTest, ShellFoldersFollowTheProcessorOfTheMachine) {
    const FolderCase cases[] = {
        {CSIDL_PROGRAM_FILESX86, 9, u"C:\\Program Files (x86)"},
        {CSIDL_PROGRAM_FILESX86, 0, u"C:\\Program Files"},
        {CSIDL_PROGRAM_FILES, 9, u"C:\\Program Files"},
        {CSIDL_WINDOWS, 12, u"C:\\Windows"},
        {CSIDL_SYSTEM, 9, u"C:\\Windows\\System32"},
        {CSIDL_SYSTEMX86, 9, u"C:\\Windows\\SysWOW64"},
        {CSIDL_SYSTEMX86, 0, u"C:\\Windows\\System32"},
        {CSIDL_PROGRAM_FILESX86 | CSIDL_FLAG_CREATE, 12, u"C:\\Program Files (x86)"},
    };
    for (const auto& c : cases) {
        sim::WithState("system", [&](sim::json& doc) { doc["processorArchitecture"] = c.architecture; });
        WCHAR path[MAX_PATH] = u"junk";
        EXPECT_EQ(SHGetFolderPathW(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
        EXPECT_EQ(std::u16string(path), c.folder) << std::hex << c.csidl << " on " << c.architecture;
    }
    WCHAR path[MAX_PATH] = u"junk";
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7E, nullptr, SHGFP_TYPE_CURRENT, path), E_INVALIDARG);
    sim::control::InjectFault("SHGetFolderPathW", DWORD(E_FAIL), 1, "42");
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, SHGFP_TYPE_CURRENT, path), E_FAIL);
    EXPECT_EQ(path[0], 0);
}

}  // namespace
