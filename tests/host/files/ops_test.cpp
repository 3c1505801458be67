// DeleteFileW, CopyFileW and MoveFileExW on ordinary, read-only, held and
// open files, and moves delayed until the machine restarts.
#include <functional>

#include "files_fixture.h"

namespace {

using OpsTest = FilesTest;

// How a file is kept busy in a case of a table.
enum class Busy { None, ReadOnly, Hidden, HeldInUse, RunningImage, OpenExclusive, OpenSharingDelete, Folder };

// Applies the busy state; returns a handle to close afterwards, if any.
HANDLE MakeBusy(const std::u16string& path, Busy busy) {
    // Only the two open states return a real handle, which has to stay open while the call under
    // test runs. The other states leave the switch and return INVALID_HANDLE_VALUE, which tells
    // the caller that there is nothing to close.
    switch (busy) {
        case Busy::None:
            break;
        case Busy::ReadOnly:
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
            break;
        case Busy::Hidden:
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
            break;
        case Busy::HeldInUse:
            // This is the default kind of hold. It makes a delete fail with a sharing violation,
            // while the mapped image below makes it fail with access denied.
            sim::files::Hold(path, "spooler");
            break;
        case Busy::RunningImage:
            sim::files::Hold(path, "process 42", sim::files::HoldKind::MappedImage);
            break;
        case Busy::OpenExclusive:
            // A share mode of 0 lets nobody else open the file, whether to read, write or delete
            // it.
            return CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        case Busy::OpenSharingDelete:
            // FILE_SHARE_DELETE is the part that lets DeleteFileW succeed while this handle is
            // open.
            return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        case Busy::Folder:
            // The path must still be free here, so the delete test makes no file for this state.
            CreateDirectoryW(path.c_str(), nullptr);
            break;
    }
    return INVALID_HANDLE_VALUE;
}

TEST_F(OpsTest, DeleteFileSucceedsOrFailsAsOnWindows) {
    struct Case {
        Busy busy;
        BOOL deleted;
        DWORD error;
    };
    // In the rows that succeed, 0xdeadbeef is the value set before the call: a successful delete
    // leaves the last error alone.
    const Case cases[] = {
        {Busy::None, TRUE, 0xdeadbeef},
        {Busy::ReadOnly, FALSE, ERROR_ACCESS_DENIED},
        {Busy::HeldInUse, FALSE, ERROR_SHARING_VIOLATION},
        {Busy::RunningImage, FALSE, ERROR_ACCESS_DENIED},
        {Busy::OpenExclusive, FALSE, ERROR_SHARING_VIOLATION},
        {Busy::OpenSharingDelete, TRUE, 0xdeadbeef},
        {Busy::Folder, FALSE, ERROR_ACCESS_DENIED},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case has its own file, Victim0.dll, Victim1.dll and so on, because attributes and
        // holds are not undone between cases.
        std::u16string path = u"C:\\Victim" + sim::Utf16(std::to_string(n++)) + u".dll";
        if (c.busy != Busy::Folder) Make(path);
        HANDLE open = MakeBusy(path, c.busy);
        // Set after MakeBusy, whose own system calls could otherwise change the value that is
        // compared below.
        SetLastError(0xdeadbeef);
        // The lower-case path shows that the delete finds the file whatever the case of its
        // letters.
        BOOL result = DeleteFileW(sim::Lower(path).c_str());
        EXPECT_EQ(result, c.deleted) << sim::Utf8(path);
        EXPECT_EQ(GetLastError(), c.error) << sim::Utf8(path);
        // Checked while the handle is still open: with delete sharing the name is gone at once,
        // not only after the last handle is closed.
        EXPECT_EQ(sim::control::FileExists(path), !c.deleted) << sim::Utf8(path);
        if (open != INVALID_HANDLE_VALUE) CloseHandle(open);
    }
    // The error tells how much of the path is missing: only the last component here, the folder
    // before it in the next line.
    EXPECT_FAILS_WITH(DeleteFileW(u"C:\\missing.txt"), ERROR_FILE_NOT_FOUND);
    EXPECT_FAILS_WITH(DeleteFileW(u"C:\\missing\\file.txt"), ERROR_PATH_NOT_FOUND);
}

TEST_F(OpsTest, ReleasedFilesCanBeDeletedAgain) {
    Make(u"C:\\Windows\\System32\\qellang.dll");
    // Both holds name the same file in different spellings, and HoldersOf lists the two holders
    // together in the order in which they came.
    sim::files::Hold(u"c:\\windows\\system32\\QELLANG.DLL", "spooler");
    sim::files::Hold(u"C:\\Windows\\System32\\qellang.dll", "other");
    EXPECT_EQ(sim::control::HoldersOf(u"C:\\Windows\\System32\\qellang.dll"),
              (std::vector<std::string>{"spooler", "other"}));
    // Releasing one holder leaves the other in place, so the delete still fails.
    sim::files::Release(u"C:\\Windows\\System32\\qellang.dll", "spooler");
    EXPECT_FAILS_WITH(DeleteFileW(u"C:\\Windows\\System32\\qellang.dll"), ERROR_SHARING_VIOLATION);
    // ReleaseAll takes just the holder's name and no path.
    sim::files::ReleaseAll("other");
    EXPECT_TRUE(DeleteFileW(u"C:\\Windows\\System32\\qellang.dll"));
}

TEST_F(OpsTest, CopyFileOverwritesUnlessTheDestinationIsProtected) {
    struct Case {
        Busy busy;
        BOOL failIfExists;
        BOOL copied;
        DWORD error;
    };
    // Two rows differ from a delete: a hidden destination is refused, and a running image gives a
    // sharing violation where DeleteFileW reports access denied.
    const Case cases[] = {
        {Busy::None, FALSE, TRUE, 0},  // a successful copy clears the last error
        {Busy::None, TRUE, FALSE, ERROR_FILE_EXISTS},
        {Busy::ReadOnly, FALSE, FALSE, ERROR_ACCESS_DENIED},
        {Busy::Hidden, FALSE, FALSE, ERROR_ACCESS_DENIED},
        {Busy::HeldInUse, FALSE, FALSE, ERROR_SHARING_VIOLATION},
        {Busy::RunningImage, FALSE, FALSE, ERROR_SHARING_VIOLATION},
        {Busy::OpenExclusive, FALSE, FALSE, ERROR_SHARING_VIOLATION},
    };
    Make(u"C:\\source.dll", "new bytes");
    int n = 0;
    for (const auto& c : cases) {
        std::u16string target = u"C:\\Target" + sim::Utf16(std::to_string(n++)) + u".dll";
        // The destination exists in each case, so the first two rows differ only in failIfExists:
        // the same file is overwritten with FALSE and refused with TRUE.
        Make(target, "old");
        HANDLE open = MakeBusy(target, c.busy);
        SetLastError(0xdeadbeef);
        BOOL result = CopyFileW(u"C:\\SOURCE.dll", target.c_str(), c.failIfExists);
        EXPECT_EQ(result, c.copied) << sim::Utf8(target);
        EXPECT_EQ(GetLastError(), c.error) << sim::Utf8(target);
        // The exclusive handle shares nothing, so it is closed before the content is read.
        if (open != INVALID_HANDLE_VALUE) CloseHandle(open);
        // A refused copy must leave the old bytes whole, neither emptied nor partly overwritten.
        EXPECT_EQ(Bytes(target), c.copied ? "new bytes" : "old") << sim::Utf8(target);
    }
}

TEST_F(OpsTest, CopyFileReportsMissingSourcesAndFolders) {
    Make(u"C:\\source.dll");
    EXPECT_FAILS_WITH(CopyFileW(u"C:\\nothing.dll", u"C:\\copy.dll", FALSE), ERROR_FILE_NOT_FOUND);
    EXPECT_FAILS_WITH(CopyFileW(u"C:\\none\\nothing.dll", u"C:\\copy.dll", FALSE), ERROR_PATH_NOT_FOUND);
    EXPECT_FAILS_WITH(CopyFileW(u"C:\\source.dll", u"C:\\none\\copy.dll", FALSE), ERROR_PATH_NOT_FOUND);
    // A folder is refused with access denied on either side, as the source here and as the
    // destination in the next line.
    EXPECT_FAILS_WITH(CopyFileW(u"C:\\Windows", u"C:\\copy.dll", FALSE), ERROR_ACCESS_DENIED);
    EXPECT_FAILS_WITH(CopyFileW(u"C:\\source.dll", u"C:\\Windows", FALSE), ERROR_ACCESS_DENIED);
    // Both spellings name one file, so this would be a copy onto itself, which is refused as a
    // sharing violation.
    EXPECT_FAILS_WITH(CopyFileW(u"C:\\source.dll", u"c:\\SOURCE.DLL", FALSE), ERROR_SHARING_VIOLATION);
    // None of the failed copies above may leave a destination behind.
    EXPECT_FALSE(sim::control::FileExists(u"C:\\copy.dll"));
}

TEST_F(OpsTest, CopyFileCarriesAttributesAndWriteTimeAndReadsHeldFiles) {
    Make(u"C:\\image.exe", "program", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    // A running program can be read, so the hold stops no copy that has it as the source.
    sim::files::Hold(u"C:\\image.exe", "process 7", sim::files::HoldKind::MappedImage);
    uint64_t written = sim::control::GetTimes(u"C:\\image.exe")->write;
    // One minute passes between the making of the source and the copy. Without it the kept write
    // time and the new creation time could not be told apart.
    sim::AdvanceMs(60000);
    ASSERT_TRUE(CopyFileW(u"C:\\image.exe", u"C:\\Users\\User\\AppData\\Local\\Temp\\copy.exe", FALSE));
    auto times = sim::control::GetTimes(u"C:\\Users\\User\\AppData\\Local\\Temp\\copy.exe");
    EXPECT_EQ(times->write, written);
    // The creation time is that of the copy, compared exactly against the simulated clock, which
    // only moved before the copy.
    EXPECT_EQ(times->creation, sim::NowFileTime());
    // The read-only and hidden attributes come along although both would have protected an
    // existing destination.
    EXPECT_EQ(GetFileAttributesW(u"C:\\Users\\User\\AppData\\Local\\Temp\\copy.exe"),
              DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(Bytes(u"C:\\Users\\User\\AppData\\Local\\Temp\\copy.exe"), "program");
}

TEST_F(OpsTest, MoveFileRenamesAndReplacesOnlyWhenAsked) {
    Make(u"C:\\a.txt", "A");
    Make(u"C:\\b.txt", "B");
    // B.TXT and b.txt are one name, so the destination counts as existing, and without the flag
    // the move is refused.
    EXPECT_FAILS_WITH(MoveFileExW(u"C:\\a.txt", u"C:\\B.TXT", 0), ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(MoveFileExW(u"C:\\a.txt", u"C:\\B.TXT", MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(sim::control::FileExists(u"C:\\a.txt"));
    EXPECT_EQ(Bytes(u"C:\\b.txt"), "A");
    EXPECT_TRUE(std::filesystem::exists(Drive() / "b.txt")) << "the replaced file's name stays";

    ASSERT_TRUE(MoveFileExW(u"C:\\b.txt", u"C:\\Windows\\Moved.txt", MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(Bytes(u"C:\\windows\\moved.txt"), "A");
    // The destination exists only as the source itself, so a change of case needs no
    // MOVEFILE_REPLACE_EXISTING.
    ASSERT_TRUE(MoveFileExW(u"C:\\Windows\\Moved.txt", u"C:\\Windows\\MOVED.TXT", 0));
    EXPECT_TRUE(std::filesystem::exists(Drive() / "Windows" / "MOVED.TXT")) << "a rename may change only the case";

    EXPECT_FAILS_WITH(MoveFileExW(u"C:\\nothing", u"C:\\x", 0), ERROR_FILE_NOT_FOUND);
    EXPECT_FAILS_WITH(MoveFileExW(u"C:\\Windows\\MOVED.TXT", u"C:\\none\\x", 0), ERROR_PATH_NOT_FOUND);
}

TEST_F(OpsTest, MovedFilesKeepTheirAttributesAndTimes) {
    // The path is folded to C:\keep.txt before anything is made. No C:\Folder comes into being,
    // and so CreateDirectoryW can succeed below.
    Make(u"C:\\Folder\\..\\keep.txt", "k", FILE_ATTRIBUTE_READONLY);
    auto times = sim::control::GetTimes(u"C:\\keep.txt");
    // One second passes before the moves, so a move that stamped a new write time would show in
    // the comparison.
    sim::AdvanceMs(1000);
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Folder", nullptr));
    ASSERT_TRUE(MoveFileExW(u"C:\\keep.txt", u"C:\\Folder\\kept.txt", 0)) << "read-only files can be moved";
    // Renaming the folder takes its content along: kept.txt is found under C:\Renamed with its
    // attributes and time unchanged.
    ASSERT_TRUE(MoveFileExW(u"C:\\Folder", u"C:\\Renamed", 0));
    EXPECT_EQ(GetFileAttributesW(u"C:\\Renamed\\kept.txt"), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(sim::control::GetTimes(u"C:\\Renamed\\kept.txt")->write, times->write);
    // A folder cannot be moved into itself.
    EXPECT_FAILS_WITH(MoveFileExW(u"C:\\Renamed", u"C:\\Renamed\\inner", 0), ERROR_SHARING_VIOLATION);
}

TEST_F(OpsTest, FilesInUseCannotBeMovedButRunningImagesCan) {
    Make(u"C:\\driver.dll");
    sim::files::Hold(u"C:\\driver.dll", "spooler");
    EXPECT_FAILS_WITH(MoveFileExW(u"C:\\driver.dll", u"C:\\old.dll", 0), ERROR_SHARING_VIOLATION);

    Make(u"C:\\Tools\\run.exe");
    sim::files::Hold(u"C:\\Tools\\run.exe", "process 9", sim::files::HoldKind::MappedImage);
    // A folder is refused while a running image lies in it, although the image itself can be
    // renamed in the next step.
    EXPECT_FAILS_WITH(MoveFileExW(u"C:\\Tools", u"C:\\Elsewhere", 0), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(MoveFileExW(u"C:\\Tools\\run.exe", u"C:\\Tools\\run.old", 0));
    // The hold belongs to the file and follows it to the new name, so the delete below is still
    // denied.
    EXPECT_EQ(sim::control::HoldersOf(u"C:\\Tools\\run.old"), std::vector<std::string>{"process 9"});
    EXPECT_FAILS_WITH(DeleteFileW(u"C:\\Tools\\run.old"), ERROR_ACCESS_DENIED);

    Make(u"C:\\target.dll");
    sim::files::Hold(u"C:\\target.dll", "spooler");
    Make(u"C:\\new.dll");
    // Here the destination is the file in use, and replacing it fails as moving it would.
    EXPECT_FAILS_WITH(MoveFileExW(u"C:\\new.dll", u"C:\\target.dll", MOVEFILE_REPLACE_EXISTING),
                      ERROR_SHARING_VIOLATION);
    // The attribute is set before the hold is released. After the release the read-only attribute
    // alone is left to refuse the move, and the error changes from sharing violation to access
    // denied.
    SetFileAttributesW(u"C:\\target.dll", FILE_ATTRIBUTE_READONLY);
    sim::files::Release(u"C:\\target.dll", "spooler");
    EXPECT_FAILS_WITH(MoveFileExW(u"C:\\new.dll", u"C:\\target.dll", MOVEFILE_REPLACE_EXISTING), ERROR_ACCESS_DENIED);
}

TEST_F(OpsTest, DelayedMovesAreRecordedAndCarriedOutByAReboot) {
    Make(u"C:\\Stage\\new.dll", "new");
    Make(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qelrend6.dll", "old");
    Make(u"C:\\Stage\\obsolete.txt");
    sim::files::Hold(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qelrend6.dll", "spooler");
    // The call succeeds although the spooler holds the destination, because it only records the
    // move.
    ASSERT_TRUE(MoveFileExW(u"C:\\Stage\\new.dll", u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qelrend6.dll",
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    // A null destination stands for deletion at the restart.
    ASSERT_TRUE(MoveFileExW(u"c:/stage/obsolete.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(Bytes(u"C:\\Stage\\new.dll"), "new") << "nothing moves before the restart";
    auto pending = sim::control::PendingMoves();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].from, u"C:\\Stage\\new.dll");
    EXPECT_EQ(pending[0].to, u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qelrend6.dll");
    EXPECT_TRUE(pending[0].replaceExisting);
    // Paths are recorded in full form, with an upper-case drive letter and backslashes, but
    // "stage" keeps the case it was given in and does not take that of the folder on the disk.
    EXPECT_EQ(pending[1].from, u"C:\\stage\\obsolete.txt");
    EXPECT_EQ(pending[1].to, u"");

    // Reboot returns the moves that failed, so an empty list means that both were carried out. The
    // spooler's hold was not released by the test and does not stop the replacement.
    EXPECT_TRUE(sim::control::Reboot().empty());
    EXPECT_EQ(Bytes(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qelrend6.dll"), "new");
    EXPECT_FALSE(sim::control::FileExists(u"C:\\Stage\\new.dll"));
    EXPECT_FALSE(sim::control::FileExists(u"C:\\Stage\\obsolete.txt"));
    EXPECT_TRUE(sim::control::PendingMoves().empty());
}

TEST_F(OpsTest, ARebootDoesNotReplaceAFileWithoutReplaceExisting) {
    Make(u"C:\\Stage\\new.dll", "new");
    Make(u"C:\\Stage\\present.dll", "old");
    // The existing destination is no error yet; whether it may be replaced is decided at the
    // restart.
    ASSERT_TRUE(MoveFileExW(u"C:\\Stage\\new.dll", u"C:\\Stage\\present.dll", MOVEFILE_DELAY_UNTIL_REBOOT));
    // Even a source that does not exist is recorded without complaint and only fails at the
    // restart.
    ASSERT_TRUE(MoveFileExW(u"C:\\Stage\\gone.dll", u"C:\\Stage\\x.dll", MOVEFILE_DELAY_UNTIL_REBOOT));
    // This takes the same source as the first move. It can succeed only because that move fails
    // and leaves new.dll where it is.
    ASSERT_TRUE(MoveFileExW(u"C:\\Stage\\new.dll", u"C:\\Stage\\free.dll", MOVEFILE_DELAY_UNTIL_REBOOT));
    auto failed = sim::control::Reboot();
    // Failures come in the order of recording: present.dll was not to be replaced, and gone.dll
    // was not there.
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].to, u"C:\\Stage\\present.dll");
    EXPECT_EQ(failed[1].from, u"C:\\Stage\\gone.dll");
    EXPECT_EQ(Bytes(u"C:\\Stage\\present.dll"), "old");
    EXPECT_EQ(Bytes(u"C:\\Stage\\free.dll"), "new") << "later moves still run, in order";
}

// The same tests' base on a machine where the user has no administrator rights; the other settings
// keep their defaults.
class UnelevatedOpsTest : public OpsTest {
protected:
    sim::SystemSettings Settings() override {
        auto settings = sim::control::DefaultSettings();
        settings.elevated = false;
        return settings;
    }
};

TEST_F(UnelevatedOpsTest, DelayedMovesNeedAnAdministrator) {
    Make(u"C:\\Stage\\new.dll");
    EXPECT_FAILS_WITH(MoveFileExW(u"C:\\Stage\\new.dll", u"C:\\Stage\\x.dll", MOVEFILE_DELAY_UNTIL_REBOOT),
                      ERROR_ACCESS_DENIED);
    // The refused call must not have left an entry that a later restart would carry out.
    EXPECT_TRUE(sim::control::PendingMoves().empty());
    // The two flags exclude each other, and this is checked before the rights of the user: the
    // error is the invalid parameter, not access denied.
    EXPECT_FAILS_WITH(
        MoveFileExW(u"C:\\Stage\\new.dll", u"C:\\Stage\\x.dll", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED),
        ERROR_INVALID_PARAMETER);
}

TEST_F(OpsTest, EveryOperationCanBeMadeToFail) {
    Make(u"C:\\Stage\\file.dll");
    // The count of 1 makes the fault strike once, so the same copy succeeds when it is repeated
    // below.
    sim::control::InjectFault("CopyFileW", ERROR_DISK_FULL, 1, "Target");
    EXPECT_FAILS_WITH(CopyFileW(u"C:\\Stage\\file.dll", u"C:\\Target.dll", FALSE), ERROR_DISK_FULL);
    EXPECT_TRUE(CopyFileW(u"C:\\Stage\\file.dll", u"C:\\Target.dll", FALSE));
    // The calls are stored as functions so that each one runs only after its own fault has been
    // set. Results that are handles, attributes or numbers are turned into a BOOL that is false on
    // failure.
    const struct {
        const char* operation;
        std::function<BOOL()> call;
    } cases[] = {
        {"DeleteFileW", [] { return DeleteFileW(u"C:\\Stage\\file.dll"); }},
        {"MoveFileExW", [] { return MoveFileExW(u"C:\\Stage\\file.dll", u"C:\\x", 0); }},
        {"CreateDirectoryW", [] { return CreateDirectoryW(u"C:\\New", nullptr); }},
        {"SetFileAttributesW", [] { return SetFileAttributesW(u"C:\\Stage\\file.dll", 0); }},
        {"CreateFileW",
         [] {
             return BOOL(CreateFileW(u"C:\\Stage\\file.dll", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr) !=
                         INVALID_HANDLE_VALUE);
         }},
        {"GetFileAttributesW",
         [] { return BOOL(GetFileAttributesW(u"C:\\Stage\\file.dll") != INVALID_FILE_ATTRIBUTES); }},
        {"GetTempFileNameW",
         [] {
             WCHAR name[MAX_PATH];
             return BOOL(GetTempFileNameW(u"C:\\Stage", u"tmp", 0, name) != 0);
         }},
    };
    for (const auto& c : cases) {
        sim::control::InjectFault(c.operation, ERROR_WRITE_PROTECT, 1);
        EXPECT_FAILS_WITH(c.call(), ERROR_WRITE_PROTECT);
    }
    // An injected fault stops the operation before it takes effect: neither the delete nor the
    // move touched the file.
    EXPECT_TRUE(sim::control::FileExists(u"C:\\Stage\\file.dll"));
}

}  // namespace
