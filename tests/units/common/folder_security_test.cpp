// Folders that only administrators can change: the descriptors such folders
// get, and what tells them from the folders a user may change.
#include <functional>

#include "common/folder_security.h"
#include "tests/support/attacker.h"

namespace {

using Access = SecurityTest;

TEST_F(Access, AFolderMadeWithAProtectedDaclKeepsTheUserOutEvenInTheSystemsTemporaryFolder) {
    const std::u16string folder = u"C:\\Windows\\Temp\\private";
    ASSERT_TRUE(CreateAdministratorsFolder(folder.c_str(), FALSE));
    EXPECT_EQ(sim::control::SecurityDescriptorOf(folder),
              "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x20000;;;OW)");
    ASSERT_EQ(Plant(folder + u"\\copy.exe", "MZ copy"), 0u);
    // What is made inside inherits the folder's entries.
    EXPECT_EQ(sim::control::SecurityDescriptorOf(folder + u"\\copy.exe"),
              "O:BAD:(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x20000;;;OW)");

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
    ASSERT_EQ(dacl->AceCount, 4);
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

namespace {

using Check = SecurityTest;

const std::u16string kUserSid = u"S-1-5-21-1004336348-1177238915-682003330-1001";

// A folder with this descriptor, or a file given it once made, by the
// elevated test process.
void MakeWith(const std::u16string& path, const std::u16string& sddl, bool folder = true) {
    PSECURITY_DESCRIPTOR descriptor = NULL;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, NULL))
        << sim::Utf8(sddl);
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
    if (folder) {
        ASSERT_TRUE(CreateDirectoryW(path.c_str(), &attributes)) << sim::Utf8(path);
    } else {
        ASSERT_EQ(attacker::Plant(path, "package file"), 0u);
        SECURITY_INFORMATION parts = (sddl.find(u"O:") != std::u16string::npos ? OWNER_SECURITY_INFORMATION : 0) |
                                     (sddl.find(u"D:") != std::u16string::npos ? DACL_SECURITY_INFORMATION : 0);
        ASSERT_TRUE(SetFileSecurityW(path.c_str(), parts, descriptor)) << sim::Utf8(path);
    }
    LocalFree(descriptor);
}

// The folder check against each way a folder can let the user in: the top
// folder's own descriptor, what lies below it, and the drive it is on.
// Where the user can in fact change something, the attacker shows it.
TEST_F(Check, EveryFolderAndFileBelowAndTheDriveDecide) {
    const std::u16string top = u"C:\\Program Files (x86)\\POS Printer Driver for Windows";
    const std::u16string admins = u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
    const struct {
        const char* what;
        std::function<void()> make;
        bool administratorsOnly;
        std::u16string attackerPlants;  // where the user's process can write, if anywhere
    } cases[] = {
        {"as setup makes it", [&] { ASSERT_TRUE(CreateAdministratorsFolder(top.c_str(), TRUE)); }, true, u""},
        {"a NULL DACL", [&] { MakeWith(top, u"O:BAD:NO_ACCESS_CONTROL"); }, false, top + u"\\winspool.drv"},
        {"owned by the user", [&] { MakeWith(top, u"O:" + kUserSid + u"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"); }, false,
         u""},
        {"a deny entry for the user before the others",
         [&] { MakeWith(top, u"O:BAD:P(D;OICI;0x116;;;BU)" + admins.substr(7)); }, true, u""},
        {"an inherit-only entry that lets Users change what is made inside",
         [&] { MakeWith(top, admins + u"(A;OICIIO;FA;;;BU)"); }, false, u""},
        {"a conditional entry that lets Users change it",
         [&] { MakeWith(top, admins + u"(XA;OICI;FA;;;WD;(Member_of {SID(BU)}))"); }, false, top + u"\\winspool.drv"},
        {"a subfolder that Users may change",
         [&] {
             ASSERT_TRUE(CreateAdministratorsFolder(top.c_str(), TRUE));
             MakeWith(top + u"\\amd64", u"D:(A;OICI;0x1301bf;;;BU)");
         },
         false, top + u"\\amd64\\qelrend6.dll"},
        {"a file two folders down that Users may change",
         [&] {
             ASSERT_TRUE(CreateAdministratorsFolder(top.c_str(), TRUE));
             ASSERT_TRUE(CreateDirectoryW((top + u"\\amd64").c_str(), NULL));
             ASSERT_TRUE(CreateDirectoryW((top + u"\\amd64\\sub").c_str(), NULL));
             MakeWith(top + u"\\amd64\\sub\\qelrend6.dll", u"D:(A;;FA;;;BU)", false);
         },
         false, top + u"\\amd64\\sub\\qelrend6.dll"},
        {"a file the user owns below a folder without an OWNER RIGHTS entry",
         [&] {
             MakeWith(top, admins);
             MakeWith(top + u"\\qelpack.inf", u"O:" + kUserSid, false);
         },
         false, u""},
        {"a file the user owns where OWNER RIGHTS takes the owner's rights",
         [&] {
             ASSERT_TRUE(CreateAdministratorsFolder(top.c_str(), TRUE));
             MakeWith(top + u"\\qelpack.inf", u"O:" + kUserSid, false);
         },
         true, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::control::RemovePath(top);
        c.make();
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(bool(IsAdministratorsFolder(top.c_str())), c.administratorsOnly);
        if (!c.administratorsOnly) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        }
        if (!c.attackerPlants.empty()) AsAttacker([&] { EXPECT_EQ(Plant(c.attackerPlants), 0u); });
    }
}

TEST_F(Check, OnlyAFolderOnAFixedDriveCanBeAdministratorsOnly) {
    const struct {
        const char* what;
        const char16_t* mountedOn;
        UINT driveType;
        bool administratorsOnly;
    } cases[] = {
        {"a USB stick", u"C:\\Stick", DRIVE_REMOVABLE, false},
        {"a network share", u"C:\\Share", DRIVE_REMOTE, false},
        {"a second fixed disk", u"C:\\Disk", DRIVE_FIXED, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::control::MountVolume(c.mountedOn, c.driveType);
        // Administrators own it and no one else may change it: the
        // descriptors of a drive that can be changed elsewhere say so too.
        const std::u16string folder = std::u16string(c.mountedOn) + u"\\POS";
        ASSERT_TRUE(CreateAdministratorsFolder(folder.c_str(), TRUE));
        WCHAR root[MAX_PATH] = {};
        ASSERT_TRUE(GetVolumePathNameW((folder + u"\\qelpack.inf").c_str(), root, MAX_PATH));
        EXPECT_EQ(sim::Utf8(root), sim::Utf8(c.mountedOn) + "\\");
        EXPECT_EQ(GetDriveTypeW(root), c.driveType);
        EXPECT_EQ(bool(IsAdministratorsFolder(folder.c_str())), c.administratorsOnly);
    }
    EXPECT_EQ(GetDriveTypeW(u"C:\\"), UINT(DRIVE_FIXED));
    EXPECT_EQ(GetDriveTypeW(u"C:\\Windows\\"), UINT(DRIVE_NO_ROOT_DIR));
}

}  // namespace

namespace {

using Ownership = SecurityTest;

// Where policy makes the creator the owner of what administrators create,
// the user would own what the elevated programs make, and an owner may
// always rewrite the DACL. The folders name Administrators as their owner,
// and what is made in them, the user's under that policy, gives its owner
// no more than reading the descriptor.
TEST_F(Ownership, UnderACreatorOwnerPolicyTheUserCannotReopenAFolderOfAdministrators) {
    sim::control::SetCreatorOwnsNewObjects(true);
    const std::u16string folder = u"C:\\Windows\\Temp\\qelrm0123456789abcdef";
    ASSERT_TRUE(CreateAdministratorsFolder(folder.c_str(), FALSE));
    ASSERT_EQ(attacker::Plant(folder + u"\\copy.exe", "MZ copy"), 0u);
    EXPECT_EQ(sim::control::SecurityDescriptorOf(folder).rfind("O:BAD:", 0), 0u);
    EXPECT_EQ(sim::control::SecurityDescriptorOf(folder + u"\\copy.exe").rfind("O:" + sim::Utf8(kUserSid), 0), 0u);
    // The user's own folder check agrees: the descendants' owner is harmless.
    EXPECT_TRUE(IsAdministratorsFolder(folder.c_str()));

    PSECURITY_DESCRIPTOR open = NULL;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &open, NULL));
    AsAttacker([&] {
        for (const std::u16string& path : {folder, folder + u"\\copy.exe"}) {
            SCOPED_TRACE(sim::Utf8(path));
            SetLastError(0xdeadbeef);
            EXPECT_FALSE(SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, open));
            EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        }
        EXPECT_EQ(Plant(folder + u"\\copy.exe"), DWORD(ERROR_ACCESS_DENIED));
        EXPECT_EQ(Plant(folder + u"\\winspool.drv"), DWORD(ERROR_ACCESS_DENIED));
    });
    LocalFree(open);
    EXPECT_EQ(sim::control::ReadFileBytes(folder + u"\\copy.exe"), "MZ copy");
}

}  // namespace
