// The shell's delete (SHFileOperationW): into the Recycle Bin or for good,
// its confirmation answered by the user, files in use left behind; and the
// change notifications the shell records.
#include "files_fixture.h"
#include "platform/host/windows/user_script.h"
#include "platform/host/windows/windows.h"

namespace {

using ShellTest = FilesTest;

const char16_t kInstall[] = u"C:\\Program Files (x86)\\POS Printer Driver for Windows";

// The four files hold one byte each, and the test of the bin's capacity counts on the sum of 4.
// Writing them also makes the folders amd64 and dat.
void MakeInstallFolder() {
    std::u16string base = kInstall;
    for (const char16_t* name :
         {u"\\qelpack.inf", u"\\qelremove.exe", u"\\amd64\\qelrend6.dll", u"\\dat\\qelrend6.dat"})
        sim::control::WriteFileBytes(base + name, "x");
}

// A caller who wants to read fAnyOperationsAborted passes its own structure; otherwise a local one
// serves for the call. The structure keeps a pointer into the list, which is valid only as long as
// the list lives.
int Delete(const std::u16string& list, FILEOP_FLAGS flags, SHFILEOPSTRUCTW* op = nullptr) {
    SHFILEOPSTRUCTW local{};
    if (!op) op = &local;
    op->wFunc = FO_DELETE;
    op->pFrom = list.c_str();  // the caller's list ends in two nulls
    op->fFlags = flags;
    return SHFileOperationW(op);
}

// Adds the null that ends one item; c_str() supplies the second one that ends the list. Lists can
// therefore be joined with +: List(a) + List(b) holds a, null, b, null, and the final null
// follows.
std::u16string List(std::u16string path) { return path + std::u16string(1, u'\0'); }

TEST_F(ShellTest, DeletingWithUndoMovesTheFolderIntoTheRecycleBin) {
    MakeInstallFolder();
    SHFILEOPSTRUCTW op{};
    EXPECT_EQ(Delete(List(kInstall), FOF_ALLOWUNDO | FOF_NOCONFIRMATION, &op), 0);
    EXPECT_FALSE(op.fAnyOperationsAborted);
    EXPECT_FALSE(sim::control::FileExists(kInstall));
    auto bin = sim::control::RecycleBin();
    ASSERT_EQ(bin.size(), 1u);
    EXPECT_EQ(bin[0].original, kInstall);
    // rfind with position 0 tests only the beginning, because the rest of the name in the bin is
    // not fixed.
    EXPECT_EQ(bin[0].location.rfind(u"C:\\$Recycle.Bin\\$R", 0), 0u) << sim::Utf8(bin[0].location);
    EXPECT_EQ(Bytes(bin[0].location + u"\\amd64\\qelrend6.dll"), "x");
    EXPECT_EQ(GetFileAttributesW(u"C:\\$Recycle.Bin"),
              DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY));

    // The item is found by its original path in a different case and comes back with its
    // subfolders.
    ASSERT_TRUE(sim::control::RestoreFromRecycleBin(u"c:\\program files (x86)\\pos printer driver for windows"));
    EXPECT_EQ(Bytes(std::u16string(kInstall) + u"\\dat\\qelrend6.dat"), "x");
    EXPECT_TRUE(sim::control::RecycleBin().empty());
    // The first restore took the entry out of the bin, so there is nothing left to restore.
    EXPECT_FALSE(sim::control::RestoreFromRecycleBin(kInstall));
}

TEST_F(ShellTest, DeletingWithoutUndoRemovesEverythingForGood) {
    MakeInstallFolder();
    // DeleteFileW would refuse this file, but the shell's delete removes it with the rest.
    SetFileAttributesW((std::u16string(kInstall) + u"\\qelpack.inf").c_str(), FILE_ATTRIBUTE_READONLY);
    sim::control::WriteFileBytes(u"C:\\single.txt", "s");
    std::u16string list = List(kInstall) + List(u"C:\\single.txt");
    EXPECT_EQ(Delete(list, FOF_NOCONFIRMATION | FOF_SILENT), 0);
    EXPECT_FALSE(sim::control::FileExists(kInstall));
    EXPECT_FALSE(sim::control::FileExists(u"C:\\single.txt"));
    EXPECT_TRUE(sim::control::RecycleBin().empty());
    // Deleting for good does not even make the bin's folder.
    EXPECT_FALSE(sim::control::FileExists(u"C:\\$Recycle.Bin"));
}

TEST_F(ShellTest, FilesInUseStayBehindWithTheirFolders) {
    MakeInstallFolder();
    std::u16string held = std::u16string(kInstall) + u"\\amd64\\qelrend6.dll";
    sim::files::Hold(held, "spooler");
    // The error does not mean that nothing happened: what is not in use has been moved into the
    // bin by then.
    EXPECT_EQ(Delete(List(kInstall), FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(sim::control::FileExists(held));
    EXPECT_FALSE(sim::control::FileExists(std::u16string(kInstall) + u"\\qelremove.exe"));
    // The folder dat goes completely because nothing in it is held, while amd64 stays for the file
    // in use.
    EXPECT_FALSE(sim::control::FileExists(std::u16string(kInstall) + u"\\dat"));
    auto bin = sim::control::RecycleBin();
    // The part that could be moved is one entry under the folder's original path, not one entry
    // for each file.
    ASSERT_EQ(bin.size(), 1u);
    EXPECT_TRUE(sim::control::FileExists(bin[0].location + u"\\qelremove.exe"));
    EXPECT_FALSE(sim::control::FileExists(bin[0].location + u"\\amd64\\qelrend6.dll"));

    sim::files::ReleaseAll("spooler");
    // The folder still exists at the original place, so the restore has to put the files back into
    // it beside the one that stayed.
    ASSERT_TRUE(sim::control::RestoreFromRecycleBin(kInstall));
    EXPECT_TRUE(sim::control::FileExists(std::u16string(kInstall) + u"\\qelremove.exe"));
    EXPECT_TRUE(sim::control::FileExists(held));

    sim::files::Hold(held, "spooler");
    // Without undo the outcome is the same, except that the other files are gone for good.
    EXPECT_EQ(Delete(List(kInstall), FOF_NOCONFIRMATION | FOF_NOERRORUI), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(sim::control::FileExists(held));
    EXPECT_FALSE(sim::control::FileExists(std::u16string(kInstall) + u"\\qelpack.inf"));
}

TEST_F(ShellTest, MissingItemsFailBeforeAnythingIsDeleted) {
    MakeInstallFolder();
    // The existing folder comes first in the list. That it survives shows that all items are
    // looked up before the first is deleted.
    std::u16string list = List(kInstall) + List(u"C:\\nothing");
    EXPECT_EQ(Delete(list, FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(sim::control::FileExists(kInstall));
    EXPECT_EQ(Delete(List(u"D:\\x"), FOF_NO_UI), ERROR_PATH_NOT_FOUND);
    // The root of the drive exists but may not be deleted.
    EXPECT_EQ(Delete(List(u"C:\\"), FOF_NO_UI), ERROR_ACCESS_DENIED);
}

TEST_F(ShellTest, TheUserConfirmsTheMoveToTheRecycleBin) {
    MakeInstallFolder();
    // The answers are used up in order: the first delete meets No and the second meets Yes.
    sim::control::ScriptUser({sim::control::UserStep::OnMessageBox(u"Recycle Bin").Answer(IDNO),
                              sim::control::UserStep::OnMessageBox(u"Recycle Bin").Answer(IDYES)});
    SHFILEOPSTRUCTW op{};
    EXPECT_EQ(Delete(List(kInstall), FOF_ALLOWUNDO, &op), ERROR_CANCELLED);
    EXPECT_TRUE(op.fAnyOperationsAborted);
    EXPECT_TRUE(sim::control::FileExists(kInstall));
    // The same structure is used again, so the call has to set the flag back to FALSE after the
    // cancelled one.
    EXPECT_EQ(Delete(List(kInstall), FOF_ALLOWUNDO, &op), 0);
    EXPECT_FALSE(op.fAnyOperationsAborted);
    EXPECT_FALSE(sim::control::FileExists(kInstall));

    auto boxes = sim::control::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, u"Delete Folder");
    // The caption speaks of a folder, and the text names only the last component of its path.
    EXPECT_EQ(boxes[0].text,
              u"Are you sure you want to move this folder to the Recycle Bin?\r\n\r\nPOS Printer Driver for Windows");
    EXPECT_EQ(boxes[0].type, UINT(MB_YESNO | MB_ICONWARNING));
    EXPECT_EQ(boxes[0].result, IDNO);
    EXPECT_EQ(boxes[1].result, IDYES);
}

// What the recycle bin cannot take (no bin on the drive, or an item larger
// than it takes) is deleted for good after the shell's own question.
TEST_F(ShellTest, WhatCannotBeRecycledIsDeletedPermanentlyAfterItsOwnQuestion) {
    // The second case allows 3 bytes and the folder holds 4, so it is too big by one. In the first
    // case no bin is there and the capacity does not matter.
    const struct {
        const char* name;
        bool present;
        uint64_t capacity;
        std::u16string question;
    } cases[] = {
        {"no recycle bin on the drive", false, 0,
         u"Are you sure you want to permanently delete this folder?\r\n\r\nPOS Printer Driver for Windows"},
        {"a folder larger than the bin takes", true, 3,
         u"This folder is too big to recycle. Do you want to permanently delete it?\r\n\r\n"
         u"POS Printer Driver for Windows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine for each round, so that files and message boxes of the round before do not
        // count in this one.
        MakeMachine(sim::control::DefaultSettings());
        MakeInstallFolder();
        sim::control::SetRecycleBin(c.present, c.capacity);
        sim::control::ScriptUser({sim::control::UserStep::OnMessageBox(u"permanently delete").Answer(IDYES)});

        EXPECT_EQ(Delete(List(kInstall), FOF_ALLOWUNDO), 0);

        EXPECT_FALSE(sim::control::FileExists(kInstall));
        EXPECT_TRUE(sim::control::RecycleBin().empty());
        auto boxes = sim::control::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, u"Delete Folder");
        EXPECT_EQ(boxes[0].text, c.question);
        EXPECT_EQ(boxes[0].type, UINT(MB_YESNO | MB_ICONWARNING));
    }
    // A bin large enough takes the folder as before.
    MakeMachine(sim::control::DefaultSettings());
    MakeInstallFolder();
    // A capacity of 4 equals the size of the folder: an item that just fits is still recycled.
    sim::control::SetRecycleBin(true, 4);
    EXPECT_EQ(Delete(List(kInstall), FOF_ALLOWUNDO | FOF_NOCONFIRMATION), 0);
    EXPECT_EQ(sim::control::RecycleBin().size(), 1u);
}

TEST_F(ShellTest, FilesThatStayBehindAreReportedToTheUser) {
    MakeInstallFolder();
    sim::files::Hold(std::u16string(kInstall) + u"\\amd64\\qelrend6.dll", "spooler");
    // Without FOF_NOERRORUI a second box follows the question. The script needs an answer for
    // both, in this order.
    sim::control::ScriptUser({sim::control::UserStep::OnMessageBox(u"Recycle Bin").Answer(IDYES),
                              sim::control::UserStep::OnMessageBox(u"Cannot delete").Answer(IDOK)});
    EXPECT_EQ(Delete(List(kInstall), FOF_ALLOWUNDO), ERROR_SHARING_VIOLATION);
    auto boxes = sim::control::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].caption, u"Error Deleting File or Folder");
    // The message names the folder that was to be deleted, not the file in it that is held.
    EXPECT_EQ(boxes[1].text,
              u"Cannot delete POS Printer Driver for Windows: It is being used by another person or program.");
}

TEST_F(ShellTest, ChangeNotificationsAreRecordedWithTheirItems) {
    SHChangeNotify(SHCNE_DELETE, SHCNF_PATHW, kInstall, kInstall);
    // Without items the notification is still recorded, in its place between the other two.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    // With SHCNF_PRINTERW the item is a printer's name and not a path. The flush flag stays in the
    // recorded flags and is not stripped.
    SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PRINTERW | SHCNF_FLUSH, u"POS TR-A1T", nullptr);
    auto list = sim::control::ShellNotifications();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].event, SHCNE_DELETE);
    EXPECT_EQ(list[0].flags, UINT(SHCNF_PATHW));
    EXPECT_EQ(list[0].item1, kInstall);
    EXPECT_EQ(list[0].item2, kInstall);
    EXPECT_EQ(list[1].event, SHCNE_ASSOCCHANGED);
    EXPECT_EQ(list[1].item1, u"");
    EXPECT_EQ(list[2].item1, u"POS TR-A1T");
    EXPECT_EQ(list[2].flags, UINT(SHCNF_PRINTERW | SHCNF_FLUSH));
}

}  // namespace
