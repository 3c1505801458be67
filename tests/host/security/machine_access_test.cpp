// Who may write where on the machine, and the private namespaces that only
// elevated processes reach.
#include "tests/support/attacker.h"

namespace {

using Access = SecurityTest;

// Tries to create or overwrite a file at each path with the rights of an ordinary user process,
// and compares the error with the one in the table. Existing and new files are both covered, since
// replacing a file and adding one to a folder are separate rights.
TEST_F(Access, AProcessOfTheUserWritesOnlyInItsProfileAndWhereUsersMayAdd) {
    // Written by the elevated test process, so the files exist before the user's process tries to
    // replace them.
    sim::control::WriteFileBytes(u"C:\\Windows\\System32\\winspool.drv", "MZ system");
    sim::control::WriteFileBytes(u"C:\\Program Files (x86)\\Vendor\\tool.exe", "MZ vendor");
    const struct {
        const char16_t* path;
        DWORD error;  // of the attacker's CreateFileW with CREATE_ALWAYS
    } cases[] = {
        {u"C:\\Windows\\System32\\winspool.drv", ERROR_ACCESS_DENIED},
        {u"C:\\Windows\\System32\\newdev.dll", ERROR_ACCESS_DENIED},
        {u"C:\\Windows\\planted.dll", ERROR_ACCESS_DENIED},
        {u"C:\\Program Files (x86)\\Vendor\\tool.exe", ERROR_ACCESS_DENIED},
        {u"C:\\Program Files (x86)\\Vendor\\cfgmgr32.dll", ERROR_ACCESS_DENIED},
        {u"C:\\Program Files\\comctl32.dll", ERROR_ACCESS_DENIED},
        // Users may create files in the system's temporary folder, and a
        // folder made on C:\ is theirs to change.
        {u"C:\\Windows\\Temp\\mine.tmp", 0},
        {u"C:\\Users\\User\\AppData\\Local\\Temp\\winspool.drv", 0},
        {u"C:\\Users\\User\\Downloads\\newdev.dll", 0},
    };
    sim::control::MakeFolder(u"C:\\Tools");
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::Utf8(c.path));
        // Starts at a value that no row expects, so a lambda that did not run could not pass for
        // success.
        DWORD error = 1;
        AsAttacker([&] { error = Plant(c.path); });
        EXPECT_EQ(error, c.error);
    }
    DWORD error = 1;
    AsAttacker([&] { error = Plant(u"C:\\Tools\\tool.dll"); });
    EXPECT_EQ(error, 0u);
    // What was there is unchanged; the elevated test process may write.
    EXPECT_EQ(sim::control::ReadFileBytes(u"C:\\Windows\\System32\\winspool.drv"), "MZ system");
    // This path was refused in the table above. That it works here shows that the refusal came
    // from the caller's rights and not from the path.
    EXPECT_EQ(Plant(u"C:\\Windows\\System32\\newdev.dll"), 0u);
}

TEST_F(Access, AProcessOfTheUserCannotMoveDeleteOrCopyOverWhatAdministratorsOwn) {
    const std::u16string program = u"C:\\Program Files (x86)\\Vendor\\tool.exe";
    sim::control::WriteFileBytes(program, "MZ vendor");
    sim::control::WriteFileBytes(u"C:\\Users\\User\\Downloads\\evil.exe", "MZ evil");
    AsAttacker([&] {
        // Reset before each call, because the same error is expected every time and one left by
        // the call before would hide a missing one.
        SetLastError(0xdeadbeef);
        // FALSE lets the copy replace an existing file, so only the access rights can stop it.
        EXPECT_FALSE(CopyFileW(u"C:\\Users\\User\\Downloads\\evil.exe", program.c_str(), FALSE));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        SetLastError(0xdeadbeef);
        // The target folder is the user's own. The move fails because it would take the file away
        // from a folder the user may not change.
        EXPECT_FALSE(MoveFileExW(program.c_str(), u"C:\\Users\\User\\Downloads\\tool.exe", 0));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        SetLastError(0xdeadbeef);
        // Without the replace flag the existing target would be reason enough to fail, and the
        // access check would not be tested.
        EXPECT_FALSE(MoveFileExW(u"C:\\Users\\User\\Downloads\\evil.exe", program.c_str(), MOVEFILE_REPLACE_EXISTING));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(DeleteFileW(program.c_str()));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(CreateDirectoryW(u"C:\\Program Files (x86)\\POS Printer Driver for Windows", NULL));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    });
    EXPECT_EQ(sim::control::ReadFileBytes(program), "MZ vendor");
    EXPECT_FALSE(sim::control::FileExists(u"C:\\Program Files (x86)\\POS Printer Driver for Windows"));
}

// What the system documents as keeping a process of the user out of a
// namespace: the integrity label of its boundary, which a token below that
// level does not pass.
TEST_F(Access, APrivateNamespaceBoundedByAdministratorsAndTheHighLabelIsOutOfReachOfTheUser) {
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    BYTE highLabel[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(administrators);
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, NULL, administrators, &size));
    // CreateWellKnownSid writes the length it used back into size, so the full capacity has to be
    // set again for the second buffer.
    size = sizeof(highLabel);
    ASSERT_TRUE(CreateWellKnownSid(WinHighLabelSid, NULL, highLabel, &size));
    // In this SID 16 is the authority for integrity labels, and 12288 (0x3000) is the high level,
    // that of elevated processes.
    EXPECT_EQ(sim::security::SidText(highLabel), std::optional<std::string>("S-1-16-12288"));
    // Builds an equal boundary on each call; whoever calls it must delete the result. The handle
    // is passed by address because adding a SID may replace it.
    auto boundaryOf = [&]() {
        HANDLE boundary = CreateBoundaryDescriptorW(u"Lock", 0);
        EXPECT_TRUE(AddSIDToBoundaryDescriptor(&boundary, administrators));
        EXPECT_TRUE(AddIntegrityLabelToBoundaryDescriptor(&boundary, highLabel));
        return boundary;
    };

    AsAttacker([&] {
        HANDLE boundary = boundaryOf();
        SetLastError(0xdeadbeef);
        EXPECT_EQ(CreatePrivateNamespaceW(NULL, boundary, u"Lock"), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        // Without the namespace its prefix names nothing.
        SetLastError(0xdeadbeef);
        EXPECT_EQ(CreateMutexW(NULL, FALSE, u"Lock\\Name"), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
        DeleteBoundaryDescriptor(boundary);
    });

    HANDLE boundary = boundaryOf();
    HANDLE space = CreatePrivateNamespaceW(NULL, boundary, u"Lock");
    ASSERT_NE(space, nullptr);
    // Success as the last error means that the mutex was newly made. CreateMutexW also returns a
    // handle for an existing one, so the handle alone would not tell.
    HANDLE inside = CreateMutexW(NULL, FALSE, u"Lock\\Name");
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    // The plain name is another object.
    HANDLE plain = CreateMutexW(NULL, FALSE, u"Name");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    // A second making of the same namespace finds it; opening it works.
    HANDLE again = boundaryOf();
    SetLastError(0xdeadbeef);
    // The boundary identifies the namespace, and the prefix is only the name it goes by here. An
    // equal boundary is therefore found to exist although "Other" is new.
    EXPECT_EQ(CreatePrivateNamespaceW(NULL, again, u"Other"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    AsAttacker([&] {
        SetLastError(0xdeadbeef);
        EXPECT_EQ(OpenPrivateNamespaceW(again, u"Other"), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    });
    HANDLE opened = OpenPrivateNamespaceW(again, u"Other");
    ASSERT_NE(opened, nullptr);
    // "Other\Name" leads to the mutex made as "Lock\Name", since both prefixes stand for one
    // namespace. The call returns a valid handle and reports that the object existed.
    HANDLE same = CreateMutexW(NULL, FALSE, u"Other\\Name");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    for (HANDLE handle : {same, plain, inside}) CloseHandle(handle);
    // Flags of 0 close the handle without asking for the namespace to be destroyed.
    EXPECT_TRUE(ClosePrivateNamespace(opened, 0));
    EXPECT_TRUE(ClosePrivateNamespace(space, 0));
    DeleteBoundaryDescriptor(again);
    DeleteBoundaryDescriptor(boundary);
}

}  // namespace
