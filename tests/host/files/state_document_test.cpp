// The files document shared by the processes of a machine: what one process
// changes, another sees, and the document on disk is the machine's whole
// state, written as if each change had written it whole.
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "tests/host/files/files_fixture.h"

namespace {

class FilesDocument : public FilesTest {
protected:
    std::filesystem::path State(const std::string& name) const { return folder_ / "state" / name; }

    static std::u16string Numbered(const std::u16string& folder, int i) {
        return folder + u"\\model" + sim::Utf16(std::to_string(i)) + u".dat";
    }

    // Runs the steps in a process of their own on this machine.
    void InOtherProcess(const std::function<void()>& steps) {
        pid_t child = fork();
        if (child == 0) {
            sim::UseMachine(folder_);
            steps();
            std::exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    static sim::json Files() {
        return sim::WithState("files", [](sim::json& doc) { return doc; });
    }
};

TEST_F(FilesDocument, MetadataChangedByAnotherProcessIsSeen) {
    const std::u16string folder = u"C:\\Data\\Set";
    for (int i = 0; i < 3; ++i) Make(Numbered(folder, i));
    ASSERT_EQ(GetFileAttributesW(Numbered(folder, 0).c_str()), DWORD(FILE_ATTRIBUTE_ARCHIVE));

    InOtherProcess([&] {
        SetFileAttributesW(Numbered(folder, 0).c_str(), FILE_ATTRIBUTE_HIDDEN);
        MoveFileExW(u"C:\\Data\\Set", u"C:\\Data\\Moved", 0);
        Make(u"C:\\Data\\Late.dat");
        SetFileAttributesW(u"C:\\Data\\Late.dat", FILE_ATTRIBUTE_READONLY);
    });
    EXPECT_EQ(GetFileAttributesW(u"C:\\Data\\Moved\\model0.dat"), DWORD(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesW(u"C:\\Data\\Moved\\model1.dat"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesW(Numbered(folder, 0).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(u"C:\\Data\\Late.dat"), DWORD(FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(DeleteFileW(u"C:\\Data\\Late.dat"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

// Enough changes that the journal is folded into the document on the way,
// from two processes in turn, each starting from what it kept.
TEST_F(FilesDocument, DocumentOnDiskIsTheWholeStateOfTheMachine) {
    auto fill = [](const std::u16string& folder, int from, int to) {
        for (int i = from; i < to; ++i) {
            Make(Numbered(folder, i));
            if (i % 3 == 0) SetFileAttributesW(Numbered(folder, i).c_str(), FILE_ATTRIBUTE_READONLY);
        }
    };
    fill(u"C:\\Data\\A", 0, 150);
    InOtherProcess([&] {
        fill(u"C:\\Data\\B", 0, 150);
        MoveFileExW(u"C:\\Data\\A", u"C:\\Data\\C", 0);
    });
    fill(u"C:\\Data\\A", 0, 20);
    InOtherProcess([&] {
        for (int i = 1; i < 150; i += 3) DeleteFileW(Numbered(u"C:\\Data\\C", i).c_str());
    });
    SetFileAttributesW(u"C:\\Data\\B\\model1.dat", FILE_ATTRIBUTE_HIDDEN);

    sim::json seen = Files();
    EXPECT_EQ(GetFileAttributesW(u"C:\\Data\\C\\model3.dat"), DWORD(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesW(u"C:\\Data\\C\\model4.dat"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(u"C:\\Data\\B\\model1.dat"), DWORD(FILE_ATTRIBUTE_HIDDEN));
    int moved = 0;
    for (const auto& [key, meta] : seen["entries"].items()) moved += key.rfind("c:\\data\\c\\", 0) == 0;
    EXPECT_EQ(moved, 100);

    // A process that leaves the machine leaves the document whole, as the
    // machine sees it, and no journal beside it.
    sim::UseMachine(folder_);
    std::ifstream in(State("files.json"));
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), seen.dump(1));
    EXPECT_FALSE(std::filesystem::exists(State("files.journal")));
    EXPECT_EQ(Files(), seen);
}

}  // namespace
