// Folders that only administrators can change: the descriptors such folders
// get, and what tells them from the folders a user may change.
#include "common/folder_security.h"
#include "tests/support/attacker.h"

namespace {

using Access = SecurityTest;

TEST_F(Access, AFolderMadeWithAProtectedDaclKeepsTheUserOutEvenInTheSystemsTemporaryFolder) {
    const std::u16string folder = u"C:\\Windows\\Temp\\private";
    ASSERT_TRUE(CreateAdministratorsFolder(folder.c_str(), FALSE));
    EXPECT_EQ(sim::control::SecurityDescriptorOf(folder), "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
    ASSERT_EQ(Plant(folder + u"\\copy.exe", "MZ copy"), 0u);
    // What is made inside inherits the folder's entries.
    EXPECT_EQ(sim::control::SecurityDescriptorOf(folder + u"\\copy.exe"), "O:BAD:(A;ID;FA;;;SY)(A;ID;FA;;;BA)");

    AsAttacker([&] {
        EXPECT_EQ(Plant(folder + u"\\copy.exe"), DWORD(ERROR_ACCESS_DENIED));
        EXPECT_EQ(Plant(folder + u"\\winspool.drv"), DWORD(ERROR_ACCESS_DENIED));
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(MoveFileExW((folder + u"\\copy.exe").c_str(), u"C:\\Windows\\Temp\\gone.exe", 0));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        // The user may make folders there, but not take the name over.
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(CreateAdministratorsFolder(folder.c_str(), FALSE));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
        EXPECT_TRUE(CreateDirectoryW(u"C:\\Windows\\Temp\\users", NULL));
    });
    EXPECT_EQ(sim::control::ReadFileBytes(folder + u"\\copy.exe"), "MZ copy");
    // A folder of the user's in the system's temporary folder is the user's.
    EXPECT_FALSE(IsAdministratorsFolder(u"C:\\Windows\\Temp\\users"));
    EXPECT_TRUE(IsAdministratorsFolder(folder.c_str()));
}

TEST_F(Access, OwnerAndDaclTellFoldersOnlyAdministratorsCanChange) {
    sim::control::MakeFolder(u"C:\\Program Files (x86)\\POS Printer Driver for Windows");
    sim::control::MakeFolder(u"C:\\Tools");
    ASSERT_TRUE(CreateAdministratorsFolder(u"C:\\Program Files (x86)\\Readable", TRUE));
    PSECURITY_DESCRIPTOR loose = NULL;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:P(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)",
                                                                     SDDL_REVISION_1, &loose, NULL));
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), loose, FALSE};
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Program Files (x86)\\Loose", &attributes));
    LocalFree(loose);
    const struct {
        const char16_t* folder;
        bool administratorsOnly;
    } cases[] = {
        {u"C:\\Windows\\System32", true},
        {u"C:\\Program Files (x86)\\POS Printer Driver for Windows", true},
        {u"C:\\Program Files (x86)\\Readable", true},
        {u"C:\\Program Files (x86)\\Loose", false},
        {u"C:\\Windows\\Temp", false},
        {u"C:\\Users\\User\\AppData\\Local\\Temp", false},
        {u"C:\\Users\\User\\Downloads", false},
        {u"C:\\Tools", false},
        {u"C:\\Missing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::Utf8(c.folder));
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(bool(IsAdministratorsFolder(c.folder)), c.administratorsOnly);
        // A refusal says why, for the failure the caller reports.
        if (!c.administratorsOnly) EXPECT_NE(GetLastError(), DWORD(ERROR_SUCCESS));
    }

    PSID owner = NULL;
    PACL dacl = NULL;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    ASSERT_EQ(GetNamedSecurityInfoW(u"C:\\Program Files (x86)\\Readable", SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, NULL, &dacl, NULL,
                                    &descriptor),
              DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
    ASSERT_EQ(dacl->AceCount, 3);
    LPVOID ace = NULL;
    ASSERT_TRUE(GetAce(dacl, 2, &ace));
    EXPECT_EQ(PACCESS_ALLOWED_ACE(ace)->Mask, 0x1200a9u);
    EXPECT_TRUE(IsWellKnownSid(&PACCESS_ALLOWED_ACE(ace)->SidStart, WinBuiltinUsersSid));
    LocalFree(descriptor);
    EXPECT_EQ(GetNamedSecurityInfoW(u"C:\\Missing", SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, NULL, NULL,
                                    NULL, &descriptor),
              DWORD(ERROR_FILE_NOT_FOUND));
}

}  // namespace
