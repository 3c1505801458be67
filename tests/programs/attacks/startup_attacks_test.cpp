// A process of the user at medium integrity against qelclick's start-up:
// the instance lock it could take first, the uninstaller's temporary copy it
// could swap or join with a DLL of its own, and an uninstaller of its own
// beside a downloaded launcher. Each time the elevated program runs none of
// the user's code.
#include <functional>
#include <regex>

#include "platform/host/spooler/spooler.h"
#include "tests/support/attacker.h"
#include "tests/support/program_machine.h"
#include "tests/support/resource_names.h"

namespace {

using qeltest::InstallDriver;
using qeltest::kInstallFolder;
using sim::control::UserStep;

class StartUpAttacks : public qeltest::UnpackedPackage {
protected:
    void TearDown() override {
        sim::control::SetProcessIntegrity(sim::control::Integrity::High);
        UnpackedPackage::TearDown();
    }

    static std::vector<std::string> DialogsShown() {
        std::vector<std::string> shown;
        for (const auto& event : sim::control::UiLog())
            if (event.value("event", "") == "dialog") shown.push_back(event.value("dialog", ""));
        return shown;
    }
};

TEST_F(StartUpAttacks, ALockTakenFirstByTheUserDoesNotTurnTheElevatedProgramAway) {
    const std::u16string image = kInstallFolder + u"\\qelclick.exe";
    PlaceQelclick(image);
    HANDLE squatted = NULL;
    HANDLE squattedSpace = NULL;
    HANDLE squattedInside = NULL;
    attacker::Act([&] {
        squatted = CreateMutexW(NULL, FALSE, u"ONECLICKINSTALLERFORPRINTERDRIVER");
        ASSERT_NE(squatted, nullptr);
        BYTE administrators[SECURITY_MAX_SID_SIZE];
        BYTE highLabel[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof(administrators);
        ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, NULL, administrators, &size));
        size = sizeof(highLabel);
        ASSERT_TRUE(CreateWellKnownSid(WinHighLabelSid, NULL, highLabel, &size));
        // Whatever a boundary of Administrators alone lets the user make,
        // with the lock's name in it, is not the elevated program's.
        HANDLE plainBoundary = CreateBoundaryDescriptorW(u"ONECLICKINSTALLERFORPRINTERDRIVER", 0);
        ASSERT_TRUE(AddSIDToBoundaryDescriptor(&plainBoundary, administrators));
        squattedSpace = CreatePrivateNamespaceW(NULL, plainBoundary, u"ONECLICKINSTALLERFORPRINTERDRIVER");
        if (squattedSpace) {
            squattedInside =
                CreateMutexW(NULL, FALSE, u"ONECLICKINSTALLERFORPRINTERDRIVER\\ONECLICKINSTALLERFORPRINTERDRIVER");
        }
        DeleteBoundaryDescriptor(plainBoundary);
        // The namespace bounded by Administrators and the high label is
        // out of the user's reach.
        HANDLE boundary = CreateBoundaryDescriptorW(u"ONECLICKINSTALLERFORPRINTERDRIVER", 0);
        ASSERT_TRUE(AddSIDToBoundaryDescriptor(&boundary, administrators));
        ASSERT_TRUE(AddIntegrityLabelToBoundaryDescriptor(&boundary, highLabel));
        EXPECT_EQ(CreatePrivateNamespaceW(NULL, boundary, u"OTHERALIAS"), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        DeleteBoundaryDescriptor(boundary);
    });

    sim::control::ScriptUser({UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).Click(IDCANCEL)});
    EXPECT_EQ(Run(u"\"" + image + u"\""), std::optional<DWORD>(0));

    EXPECT_EQ(DialogsShown(), std::vector<std::string>{RESOURCE_NAME(IDD_INSTALL)});
    CloseHandle(squatted);
    if (squattedInside) CloseHandle(squattedInside);
    if (squattedSpace) ClosePrivateNamespace(squattedSpace, 0);
}

// A namespace of the lock's boundary that is there but cannot be opened
// may be someone else's: the program does not run unlocked then, it ends
// as when another instance runs.
TEST_F(StartUpAttacks, ALockNamespaceThatCannotBeOpenedEndsTheRunAsAlreadyRunning) {
    const std::u16string image = kInstallFolder + u"\\qelclick.exe";
    PlaceQelclick(image);
    const struct {
        const char* what;
        const char16_t* commandTail;
        DWORD exitCode;
    } cases[] = {{"interactive", u"", 0}, {"quiet", u" /quiet", ERROR_INSTALL_ALREADY_RUNNING}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::control::InjectFault("CreatePrivateNamespaceW", ERROR_ALREADY_EXISTS);
        sim::control::InjectFault("OpenPrivateNamespaceW", ERROR_ACCESS_DENIED);

        EXPECT_EQ(Run(u"\"" + image + u"\"" + c.commandTail), std::optional<DWORD>(c.exitCode));

        EXPECT_TRUE(DialogsShown().empty());
        EXPECT_TRUE(sim::control::PrinterDrivers().empty());
        sim::control::ClearFaults();
    }
}

TEST_F(StartUpAttacks, WithoutPrivateNamespacesThePlainLockStillKeepsASecondInstanceOut) {
    // Windows before 6.0 and Wine 8.
    sim::control::SetPrivateNamespacesPresent(false);
    const std::u16string image = kInstallFolder + u"\\qelclick.exe";
    PlaceQelclick(image);
    HANDLE running = CreateMutexW(NULL, FALSE, u"ONECLICKINSTALLERFORPRINTERDRIVER");
    ASSERT_NE(running, nullptr);

    EXPECT_EQ(Run(u"\"" + image + u"\""), std::optional<DWORD>(0));

    EXPECT_TRUE(DialogsShown().empty());
    CloseHandle(running);
}

TEST_F(StartUpAttacks, TheUninstallersCopyCanBeNeitherSwappedNorJoinedByADllOfTheUser) {
    InstallDriver();
    const std::u16string uninstaller = kInstallFolder + u"\\qelremove.exe";
    PlaceQelclick(uninstaller);
    sim::control::ScriptUser({UserStep::OnDialog(RESOURCE_NAME(IDD_UNINSTALL)).Click(IDCANCEL)});
    EXPECT_EQ(Run(u"\"" + uninstaller + u"\""), std::optional<DWORD>(0));
    auto started = Started();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(DialogsShown(), std::vector<std::string>{RESOURCE_NAME(IDD_UNINSTALL)});
    const std::u16string copy = started[1].image;
    const std::u16string folder = copy.substr(0, copy.rfind(u'\\'));
    ASSERT_TRUE(std::regex_match(sim::Utf8(folder), std::regex(R"(C:\\Windows\\Temp\\qelrm[0-9a-f]{16})")))
        << sim::Utf8(folder);

    // The copy stays until the next restart: the user's process finds it,
    // but can put nothing beside it and cannot replace it.
    attacker::Act([&] {
        for (const char16_t* dll : {u"winspool.drv", u"newdev.dll", u"comctl32.dll", u"cfgmgr32.dll"}) {
            SCOPED_TRACE(sim::Utf8(dll));
            EXPECT_EQ(attacker::Plant(folder + u"\\" + dll), DWORD(ERROR_ACCESS_DENIED));
        }
        EXPECT_EQ(attacker::Plant(copy), DWORD(ERROR_ACCESS_DENIED));
        sim::control::WriteFileBytes(u"C:\\Users\\User\\Downloads\\evil.exe", "MZ evil");
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(CopyFileW(u"C:\\Users\\User\\Downloads\\evil.exe", copy.c_str(), FALSE));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(MoveFileExW(copy.c_str(), u"C:\\Users\\User\\Downloads\\copy.exe", 0));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(MoveFileExW(folder.c_str(), u"C:\\Windows\\Temp\\moved", 0));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    });
    EXPECT_EQ(sim::control::ReadFileBytes(copy), qeltest::kQelclickImage);
    EXPECT_FALSE(sim::control::FileExists(folder + u"\\winspool.drv"));
}

// The user's process may make folders in the system's temporary folder:
// one it made first under the name the uninstaller draws is never used,
// and the copy goes to a folder of a name drawn again.
TEST_F(StartUpAttacks, ACopyFolderNameTheUserTookFirstIsPassedOver) {
    InstallDriver();
    const std::u16string uninstaller = kInstallFolder + u"\\qelremove.exe";
    PlaceQelclick(uninstaller);
    const std::u16string taken = u"C:\\Windows\\Temp\\qelrm0403020108070605";
    attacker::Act([&] {
        ASSERT_TRUE(CreateDirectoryW(taken.c_str(), NULL));
        ASSERT_EQ(attacker::Plant(taken + u"\\winspool.drv"), 0u);
    });
    // The first name drawn is the user's folder, the second a new one.
    sim::control::QueueRandomBytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    sim::control::ScriptUser({UserStep::OnDialog(RESOURCE_NAME(IDD_UNINSTALL)).Click(IDCANCEL)});

    EXPECT_EQ(Run(u"\"" + uninstaller + u"\""), std::optional<DWORD>(0));

    auto started = Started();
    ASSERT_EQ(started.size(), 2u);
    const std::u16string folder = started[1].image.substr(0, started[1].image.rfind(u'\\'));
    EXPECT_EQ(sim::Utf8(folder), "C:\\Windows\\Temp\\qelrm0c0b0a09100f0e0d");
    EXPECT_EQ(sim::control::SecurityDescriptorOf(folder).rfind("O:BAD:P", 0), 0u);
    // Nothing of the run went into the user's folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(*sim::files::Resolve(taken)),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(DialogsShown(), std::vector<std::string>{RESOURCE_NAME(IDD_UNINSTALL)});
}

TEST_F(StartUpAttacks, ALauncherStartedFromDownloadsTakesTheUninstallerOnlyFromTheInstallFolder) {
    InstallDriver();
    PlaceQelclick(kInstallFolder + u"\\qelremove.exe");
    const std::u16string launcher = u"C:\\Users\\User\\Downloads\\qelclick.exe";
    PlaceQelclick(launcher);
    // The user's own uninstaller beside the download.
    attacker::Act([&] { ASSERT_EQ(attacker::Plant(u"C:\\Users\\User\\Downloads\\qelremove.exe"), 0u); });

    sim::control::ScriptUser({UserStep::OnDialog(RESOURCE_NAME(IDD_UNINSTALL)).Click(IDCANCEL)});
    EXPECT_EQ(Run(u"\"" + launcher + u"\"", u"C:\\Users\\User\\Downloads"), std::optional<DWORD>(0));

    auto started = Started();
    ASSERT_EQ(started.size(), 3u);
    EXPECT_TRUE(sim::EqualNoCase(started[1].image, kInstallFolder + u"\\qelremove.exe")) << sim::Utf8(started[1].image);
    for (const auto& process : started) EXPECT_NE(process.image, u"C:\\Users\\User\\Downloads\\qelremove.exe");
    EXPECT_EQ(DialogsShown(), std::vector<std::string>{RESOURCE_NAME(IDD_UNINSTALL)});
}

TEST_F(StartUpAttacks, AnUninstallerOutsideTheInstallFolderRelaunchesNothing) {
    InstallDriver();
    const std::u16string uninstaller = u"C:\\Users\\User\\Downloads\\qelremove.exe";
    PlaceQelclick(uninstaller);
    // It says where the uninstaller is, and the user acknowledges.
    sim::control::ScriptUser({UserStep::OnMessageBox(u"run the uninstaller in").Answer(IDOK)});

    EXPECT_EQ(Run(u"\"" + uninstaller + u"\"", u"C:\\Users\\User\\Downloads"), std::optional<DWORD>(0));

    EXPECT_EQ(Started().size(), 1u);
    EXPECT_TRUE(DialogsShown().empty());
    EXPECT_TRUE(std::filesystem::is_empty(*sim::files::Resolve(u"C:\\Windows\\Temp")));
    EXPECT_TRUE(sim::control::PendingMoves().empty());
}

TEST_F(StartUpAttacks, InstallModeRefusesToRunFromAFolderTheUserCanChange) {
    const struct {
        const char16_t* folder;
        const char* why;
    } cases[] = {
        {u"C:\\Users\\User\\Downloads\\POS", "the user's downloads"},
        {u"C:\\Drivers\\POS", "a folder made on C:\\, which authenticated users may change"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        MakeMachine(sim::control::DefaultSettings());
        const std::u16string folder = c.folder;
        const std::u16string installer = folder + u"\\qelclick.exe";
        PlaceQelclick(installer);
        // The user's own driver modules where the package's would be.
        attacker::Act([&] {
            ASSERT_EQ(attacker::Plant(folder + u"\\qelpack.inf", "[Version]"), 0u);
            ASSERT_TRUE(CreateDirectoryW((folder + u"\\amd64").c_str(), NULL));
            ASSERT_EQ(attacker::Plant(folder + u"\\amd64\\qelrend6.dll"), 0u);
            ASSERT_EQ(attacker::Plant(folder + u"\\qellang.dll"), 0u);
        });
        PlugPrinter(u"POS TR-A1T");
        const std::u16string refusal =
            u"This program runs only from a folder that only administrators can change, such as the install folder "
            u"that setup makes. Run setup to install the driver.";
        sim::control::ScriptUser({UserStep::OnMessageBox(refusal).Answer(IDOK)});

        EXPECT_EQ(Run(u"\"" + installer + u"\"", folder), std::optional<DWORD>(0));

        auto boxes = sim::control::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(sim::Utf8(boxes[0].text), sim::Utf8(refusal));
        EXPECT_EQ(sim::Utf8(boxes[0].caption), "Message");
        EXPECT_TRUE(DialogsShown().empty());
        EXPECT_TRUE(sim::control::PrinterDrivers().empty());
        EXPECT_TRUE(sim::control::DriverPackages().empty());
        EXPECT_FALSE(sim::control::FileExists(u"C:\\Windows\\System32\\qellang.dll"));
        EXPECT_FALSE(sim::control::FileExists(u"C:\\Windows\\System32\\spool\\drivers\\x64\\qelrend6.dll"));
    }
}

// The folder check reads the whole package, not its top folder only, and
// takes it only from a fixed drive: a USB stick brought from elsewhere can
// say Administrators own it and no one else may change it.
TEST_F(StartUpAttacks, InstallModeRefusesAPackageWithAPartTheUserCanChangeOrOnARemovableDrive) {
    const struct {
        const char* what;
        std::u16string folder;
        std::function<void(const std::u16string& folder)> weaken;
    } cases[] = {
        {"amd64 that Users may change, in an install folder of administrators", kInstallFolder,
         [](const std::u16string& folder) {
             PSECURITY_DESCRIPTOR loose = NULL;
             ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:(A;OICI;0x1301bf;;;BU)",
                                                                              SDDL_REVISION_1, &loose, NULL));
             ASSERT_TRUE(SetFileSecurityW((folder + u"\\amd64").c_str(), DACL_SECURITY_INFORMATION, loose));
             LocalFree(loose);
             attacker::Act([&] { ASSERT_EQ(attacker::Plant(folder + u"\\amd64\\qelrend6.dll"), 0u); });
         }},
        {"a USB stick that reports Administrators' folder", u"C:\\Stick\\POS",
         [](const std::u16string& folder) {
             sim::control::RemovePath(folder);
             sim::control::MountVolume(u"C:\\Stick", DRIVE_REMOVABLE);
             ASSERT_TRUE(CreateDirectoryW(folder.c_str(), NULL));
             qeltest::WritePackageTree(folder);
             sim::control::WriteFileBytes(folder + u"\\amd64\\qelrend6.dll", "MZ planted");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeMachine(sim::control::DefaultSettings());
        c.weaken(c.folder);
        const std::u16string installer = c.folder + u"\\qelclick.exe";
        PlaceQelclick(installer);
        PlugPrinter(u"POS TR-A1T");
        sim::control::ScriptUser({UserStep::OnMessageBox().Answer(IDOK)});

        EXPECT_EQ(Run(u"\"" + installer + u"\"", c.folder), std::optional<DWORD>(0));

        EXPECT_EQ(sim::control::MessageBoxes().size(), 1u);
        EXPECT_TRUE(DialogsShown().empty());
        EXPECT_TRUE(sim::control::PrinterDrivers().empty());
        EXPECT_FALSE(sim::control::FileExists(u"C:\\Windows\\System32\\spool\\drivers\\x64\\qelrend6.dll"));
    }
}

// Where policy makes the creator the owner of what administrators create,
// the uninstaller's temporary copy is the user's; the copy's folder is
// still Administrators', and the copy gives its owner no right to change
// its DACL, so the user can neither rewrite the copy nor open it up.
TEST_F(StartUpAttacks, UnderACreatorOwnerPolicyTheUninstallersCopyStaysOutOfTheUsersReach) {
    sim::control::SetCreatorOwnsNewObjects(true);
    InstallDriver();
    const std::u16string uninstaller = kInstallFolder + u"\\qelremove.exe";
    PlaceQelclick(uninstaller);
    sim::control::ScriptUser({UserStep::OnDialog(RESOURCE_NAME(IDD_UNINSTALL)).Click(IDCANCEL)});
    EXPECT_EQ(Run(u"\"" + uninstaller + u"\""), std::optional<DWORD>(0));
    auto started = Started();
    ASSERT_EQ(started.size(), 2u);
    const std::u16string copy = started[1].image;
    const std::u16string folder = copy.substr(0, copy.rfind(u'\\'));
    EXPECT_EQ(sim::control::SecurityDescriptorOf(folder).rfind("O:BAD:", 0), 0u);

    PSECURITY_DESCRIPTOR open = NULL;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &open, NULL));
    attacker::Act([&] {
        for (const std::u16string& path : {folder, copy}) {
            SCOPED_TRACE(sim::Utf8(path));
            SetLastError(0xdeadbeef);
            EXPECT_FALSE(SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, open));
            EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        }
        EXPECT_EQ(attacker::Plant(copy), DWORD(ERROR_ACCESS_DENIED));
    });
    LocalFree(open);
    EXPECT_EQ(sim::control::ReadFileBytes(copy), qeltest::kQelclickImage);
}

}  // namespace
