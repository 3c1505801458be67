// setup when something is in its way: it shows one of its two messages or
// none, goes on where it can, and always ends with exit code 0.
#include "platform/host/files/files.h"
#include "platform/host/registry/registry.h"
#include "platform/host/security/security.h"
#include "platform/host/windows/user_script.h"
#include "tests/support/setup_machine.h"
#include "tests/support/resource_names.h"

namespace setuptest {
namespace {

using sim::control::UserStep;

// ExpectMessage compares the caption of a shown box with this one, whichever of the two texts the
// box carries.
const std::u16string kCaption = u"Error happened!";

class SetupFailures : public SetupMachine {
protected:
    // setup showed exactly this message, without owner style, or none.
    static void ExpectMessage(const std::u16string& text) {
        auto boxes = sim::control::MessageBoxes();
        // An empty text stands for no box at all. Returning here also keeps the code below from
        // reading boxes[0] of an empty list.
        if (text.empty()) {
            EXPECT_TRUE(boxes.empty());
            return;
        }
        // A failed ASSERT leaves only this helper. The calling test goes on with its next checks.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text == text) << sim::Utf8(boxes[0].text);
        EXPECT_TRUE(boxes[0].caption == kCaption) << sim::Utf8(boxes[0].caption);
        EXPECT_EQ(boxes[0].type, UINT(MB_OK));
        // The box must come from the first process on the machine, so a text may be passed only
        // where the run under test is the first one. After an earlier run, setup's index is higher
        // and the test has to compare the pid itself.
        EXPECT_EQ(boxes[0].pid, Started()[0].pid);
    }
    // Scripts the user's OK in advance, so it has to come before RunSetup: the box opens during
    // that call.
    static void AnswerMessage(const std::u16string& text) {
        sim::control::ScriptUser({UserStep::OnMessageBox(text).Answer(IDOK)});
    }
};

TEST_F(SetupFailures, AnUnsupportedProcessorGetsThePackageButNoProgram) {
    const struct {
        const char* what;
        WORD processor;
        bool hasIsWow64Process2;
        // The failing call is tried on x64, which setup supports. The case expects the same result
        // as Itanium, which shows that setup does not fall back to another way of asking for the
        // processor.
        bool isWow64Process2Fails;
    } cases[] = {
        {"Itanium", PROCESSOR_ARCHITECTURE_IA64, false, false},
        {"Itanium, native machine from IsWow64Process2", PROCESSOR_ARCHITECTURE_IA64, true, false},
        // IsWow64Process2 decides when it is there, even when it fails.
        {"x64, IsWow64Process2 fails", PROCESSOR_ARCHITECTURE_AMD64, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeMachine(c.processor, c.hasIsWow64Process2);
        if (c.isWow64Process2Fails) sim::control::InjectFault("IsWow64Process2", ERROR_ACCESS_DENIED);

        EXPECT_EQ(RunSetup(), std::optional<DWORD>(0));

        // The processor is no reason to skip the unpacking: the whole package must be there. The
        // single process counted below is setup itself, so no installer was started.
        EXPECT_EQ(TreeOf(kInstallFolder), PayloadTree());
        ExpectPayloadIn(kInstallFolder);
        EXPECT_EQ(Started().size(), 1u);
        ExpectMessage(u"");
    }
}

TEST_F(SetupFailures, AFileThatCannotBeWrittenStopsSetupAfterAllOtherEntries) {
    const std::u16string blocked = kInstallFolder + u"\\amd64\\qelrend6.dll";
    const struct {
        const char* what;
        bool held;
    } cases[] = {{"in use", true}, {"read-only", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);
        // The content is the test's own, so reading it back after the run tells an untouched file
        // from a rewritten one.
        sim::control::WriteFileBytes(blocked, "an earlier driver module");
        if (c.held) {
            sim::files::Hold(blocked, "spooler");
        } else {
            sim::control::SetAttributes(blocked, FILE_ATTRIBUTE_READONLY);
        }
        AnswerMessage(u"Treat driver files failed!");

        EXPECT_EQ(RunSetup(), std::optional<DWORD>(0));

        ExpectMessage(u"Treat driver files failed!");
        EXPECT_EQ(TreeOf(kInstallFolder), PayloadTree());
        EXPECT_EQ(sim::control::ReadFileBytes(blocked), std::optional<std::string>("an earlier driver module"));
        // The second argument leaves out the blocked file, whose bytes were just checked. The
        // other files must match the payload, which shows that one failed entry does not end the
        // unpacking.
        ExpectPayloadIn(kInstallFolder, "amd64/qelrend6.dll");
        EXPECT_EQ(Started().size(), 1u);
    }
}

// The faults follow the way to the archive step by step: find the resource, get its size, load it,
// lock it, then open a stream over it. Each failure must end the same way, without a message.
TEST_F(SetupFailures, WithoutItsPayloadResourceOrArchiveSetupUnpacksNothing) {
    const struct {
        const char* operation;
        DWORD error;
        // Narrows the fault to one resource. RESOURCE_NAME gives a string literal that joins its
        // neighbour at compile time, so with ID 101 the subject reads driver\#101.
        const char* subject;
    } cases[] = {
        {"FindResourceW", ERROR_RESOURCE_TYPE_NOT_FOUND, "driver\\#" RESOURCE_NAME(IDR_DRIVER_PACKAGE)},
        {"SizeofResource", ERROR_RESOURCE_DATA_NOT_FOUND, "driver\\#" RESOURCE_NAME(IDR_DRIVER_PACKAGE)},
        {"LoadResource", ERROR_NOT_ENOUGH_MEMORY, "driver\\#" RESOURCE_NAME(IDR_DRIVER_PACKAGE)},
        {"LockResource", ERROR_NOT_ENOUGH_MEMORY, ""},
        // Without a stream over the payload there is no archive to open.
        {"SHCreateMemStream", ERROR_NOT_ENOUGH_MEMORY, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);
        sim::control::InjectFault(c.operation, c.error, -1, c.subject);

        EXPECT_EQ(RunSetup(), std::optional<DWORD>(0));

        // The flow goes on and ends where there is no installer to copy.
        EXPECT_TRUE(TreeOf(kInstallFolder).empty());
        // The folder exists although nothing was unpacked into it, so making it does not depend on
        // the payload being readable.
        EXPECT_TRUE(sim::control::FileExists(kInstallFolder));
        EXPECT_EQ(Started().size(), 1u);
        ExpectMessage(u"");
    }
}

TEST_F(SetupFailures, WithoutItsPayloadResourceSetupRunsWithTheFilesAnEarlierRunLeft) {
    // This run needs the payload, so the fault is injected only after it. It also accounts for the
    // first two processes in the list checked at the end.
    ASSERT_EQ(RunSetup(), std::optional<DWORD>(0));
    const std::u16string module = kInstallFolder + u"\\amd64\\qelrend6.dll";
    sim::control::WriteFileBytes(module, "left by the earlier run");
    sim::control::WriteFileBytes(kInstallFolder + u"\\amd64\\qelremove.exe", "uninstaller of the earlier run");
    // With the upper copy gone, the one found there after the next run can only have been put
    // there by that run, from the marked file in amd64.
    sim::control::RemovePath(kInstallFolder + u"\\qelremove.exe");
    sim::control::InjectFault("FindResourceW", ERROR_RESOURCE_TYPE_NOT_FOUND, -1,
                              "driver\\#" RESOURCE_NAME(IDR_DRIVER_PACKAGE));

    EXPECT_EQ(RunSetup(), std::optional<DWORD>(0));

    EXPECT_EQ(sim::control::ReadFileBytes(module), std::optional<std::string>("left by the earlier run"));
    EXPECT_EQ(sim::control::ReadFileBytes(kInstallFolder + u"\\qelremove.exe"),
              std::optional<std::string>("uninstaller of the earlier run"));
    auto started = Started();
    // Two processes for each run: 0 and 1 are the first setup and its installer, 2 and 3 the
    // second pair. Hence started[3] must have started[2] as its parent.
    ASSERT_EQ(started.size(), 4u);
    EXPECT_TRUE(started[3].commandLine == u"\"" + kInstallFolder + u"\\qelwizard.exe\"");
    EXPECT_EQ(started[3].parentPid, started[2].pid);
    ExpectMessage(u"");
}

// The user's temporary folder is no place for programs that run elevated:
// without the 32-bit Program Files folder there is no install folder.
TEST_F(SetupFailures, WithoutA32BitProgramFilesFolderSetupEndsWithAMessage) {
    // The shell fails with an HRESULT, also one made from a Windows error.
    for (DWORD error : {DWORD(E_FAIL), DWORD(ERROR_ACCESS_DENIED)}) {
        SCOPED_TRACE(error);
        MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);
        // The fault is matched by the folder's number in decimal: CSIDL_PROGRAM_FILESX86 is 0x2a,
        // so the text is "42".
        sim::control::InjectFault("SHGetFolderPathW", error, -1, std::to_string(CSIDL_PROGRAM_FILESX86));
        AnswerMessage(u"Create temp folder failed!");

        EXPECT_EQ(RunSetup(), std::optional<DWORD>(0));

        ExpectMessage(u"Create temp folder failed!");
        // Despite the wording of the message, setup must not turn to the temporary folder: nothing
        // may be left in it.
        EXPECT_TRUE(TreeOf(sim::TempFolder()).empty());
        EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
        EXPECT_EQ(Started().size(), 1u);
    }
}

TEST_F(SetupFailures, AnInstallFolderThatCannotBeMadeEndsSetupWithAMessage) {
    const struct {
        const char* what;
        bool fileInTheWay;
    } cases[] = {{"a file of that name", true}, {"access denied", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);
        if (c.fileInTheWay) {
            // For a file of that name CreateDirectoryW reports ERROR_ALREADY_EXISTS, just as for a
            // folder. That error alone therefore does not show that the folder can be used.
            sim::control::WriteFileBytes(kInstallFolder, "not a folder");
        } else {
            sim::control::InjectFault("CreateDirectoryW", ERROR_ACCESS_DENIED, -1, "POS Printer Driver for Windows");
        }
        AnswerMessage(u"Create temp folder failed!");

        EXPECT_EQ(RunSetup(), std::optional<DWORD>(0));

        ExpectMessage(u"Create temp folder failed!");
        EXPECT_EQ(Started().size(), 1u);
        if (c.fileInTheWay) {
            // Setup may not delete or replace what stands in its way.
            EXPECT_EQ(sim::control::ReadFileBytes(kInstallFolder), std::optional<std::string>("not a folder"));
        } else {
            EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
        }
    }
}

TEST_F(SetupFailures, AnInstallerCopyInUseEndsSetupSilently) {
    ASSERT_EQ(RunSetup(), std::optional<DWORD>(0));
    // The two marked files show how far the second run gets. The module must be overwritten by the
    // unpacking, while the uninstaller must keep this text because setup ends before placing it.
    sim::control::WriteFileBytes(kInstallFolder + u"\\qelremove.exe", "uninstaller of the earlier run");
    sim::control::WriteFileBytes(kInstallFolder + u"\\amd64\\qelrend6.dll", "left by the earlier run");
    sim::files::Hold(kInstallFolder + u"\\qelwizard.exe", "qelwizard");

    EXPECT_EQ(RunSetup(), std::optional<DWORD>(0));

    ExpectPayloadIn(kInstallFolder);
    EXPECT_EQ(sim::control::ReadFileBytes(kInstallFolder + u"\\qelremove.exe"),
              std::optional<std::string>("uninstaller of the earlier run"));
    // The third entry is the second setup, and no installer follows it.
    EXPECT_EQ(CommandLines(Started()),
              (std::vector<std::u16string>{SetupCommandLine(), u"\"" + kInstallFolder + u"\\qelwizard.exe\"",
                                           SetupCommandLine()}));
    ExpectMessage(u"");
}

// The installer runs, but the uninstaller cannot be placed beside it: the
// user is told, since the package could not be removed again.
TEST_F(SetupFailures, AnUninstallerThatCannotBePlacedIsReported) {
    ASSERT_EQ(RunSetup(), std::optional<DWORD>(0));
    sim::files::Hold(kInstallFolder + u"\\qelremove.exe", "another program");
    sim::control::WriteFileBytes(kInstallFolder + u"\\amd64\\qelremove.exe", "uninstaller of this run");
    AnswerMessage(u"Treat driver files failed!");

    EXPECT_EQ(RunSetup(), std::optional<DWORD>(0));

    // The fourth entry shows that the installer was started even though the uninstaller could not
    // be placed.
    EXPECT_EQ(CommandLines(Started()),
              (std::vector<std::u16string>{SetupCommandLine(), u"\"" + kInstallFolder + u"\\qelwizard.exe\"",
                                           SetupCommandLine(), u"\"" + kInstallFolder + u"\\qelwizard.exe\""}));
    // ExpectMessage does not fit here, as it expects the box from process 0. That is the first
    // run's setup; the one under test is process 2.
    auto boxes = sim::control::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Treat driver files failed!");
    EXPECT_EQ(boxes[0].caption, kCaption);
    EXPECT_EQ(boxes[0].pid, Started()[2].pid);
}

// A process of the user at medium integrity, against the folder setup
// runs its programs from and the way it starts the installer.
class SetupAttacks : public SetupFailures {
protected:
    // If an exception leaves the steps, AsAttacker does not get to restore the level. It is
    // therefore set back here, before the base class cleans up.
    void TearDown() override {
        sim::control::SetProcessIntegrity(sim::control::Integrity::High);
        SetupFailures::TearDown();
    }
    template <class F>
    static void AsAttacker(F&& steps) {
        // The level applies to the test's own process, so the Win32 calls made in the steps are
        // checked as those of an ordinary user. A failed ASSERT in the steps leaves only them, and
        // the level is still restored.
        sim::control::SetProcessIntegrity(sim::control::Integrity::Medium);
        steps();
        sim::control::SetProcessIntegrity(sim::control::Integrity::High);
    }
};

TEST_F(SetupAttacks, TheInstallFolderIsMadeForAdministratorsAndUsersMayOnlyReadIt) {
    EXPECT_EQ(RunSetup(), std::optional<DWORD>(0));

    // O:BA makes Administrators the owner, P keeps out entries inherited from the parent folder,
    // and OICI passes each entry on to files and folders inside. The OW entry replaces the rights
    // an owner has implicitly, among them changing the DACL.
    EXPECT_EQ(sim::control::SecurityDescriptorOf(kInstallFolder),
              "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICI;0x20000;;;OW)");
    AsAttacker([] {
        for (const char16_t* name : {u"\\amd64\\qelrend6.dll", u"\\qelremove.exe", u"\\winspool.drv"}) {
            SCOPED_TRACE(sim::Utf8(name));
            // CREATE_ALWAYS empties an existing file or makes a new one, so the refusal counts
            // whether or not the name is already there.
            HANDLE file = CreateFileW((kInstallFolder + name).c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, NULL);
            EXPECT_EQ(file, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        }
        // Setup runs the companion program elevated when it finds it in this folder, so users must
        // not be able to make the folder themselves.
        EXPECT_FALSE(CreateDirectoryW((kInstallFolder + u"\\qelhub").c_str(), NULL));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    });
    ExpectPayloadIn(kInstallFolder);
}

TEST_F(SetupAttacks, AnInstallFolderThatUsersCanChangeIsNotUsed) {
    // Made earlier with a DACL that lets users change it, and a companion
    // program of the user's own in it.
    PSECURITY_DESCRIPTOR loose = NULL;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        u"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)", SDDL_REVISION_1, &loose, NULL));
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), loose, FALSE};
    // The folder has to exist before setup runs, so that setup meets this DACL instead of making
    // the folder with its own.
    ASSERT_TRUE(CreateDirectoryW(kInstallFolder.c_str(), &attributes));
    LocalFree(loose);
    PlaceCompanion();
    AnswerMessage(u"Create temp folder failed!");

    EXPECT_EQ(RunSetup(), std::optional<DWORD>(0));

    ExpectMessage(u"Create temp folder failed!");
    // Had setup accepted the folder, the companion's stop command would be the next process in the
    // list.
    EXPECT_EQ(Started().size(), 1u);
    EXPECT_EQ(TreeOf(kInstallFolder), (std::set<std::string>{"qelhub/", "qelhub/qelhubsrv.exe"}));
}

TEST_F(SetupAttacks, TheInstallerStartsByItsPathWhateverFileClassTheUserRegistered) {
    const std::u16string evil = kDownloads + u"\\evil.exe";
    sim::control::WriteFileBytes(evil, "MZ evil");
    AsAttacker([&] {
        HKEY command = NULL;
        // Classes under HKEY_CURRENT_USER take precedence over the machine's in the merged view
        // the shell uses. Opening an .exe through its file class would therefore run this command.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Classes\\exefile\\shell\\open\\command", 0, NULL, 0,
                                  KEY_ALL_ACCESS, NULL, &command, NULL),
                  ERROR_SUCCESS);
        std::u16string line = u"\"" + evil + u"\" \"%1\"";
        // The size is in bytes and includes the terminating null: a line of 10 characters gives
        // (10 + 1) * 2 = 22.
        ASSERT_EQ(RegSetValueExW(command, NULL, 0, REG_SZ, reinterpret_cast<const BYTE*>(line.c_str()),
                                 DWORD((line.size() + 1) * sizeof(char16_t))),
                  ERROR_SUCCESS);
        RegCloseKey(command);
    });

    EXPECT_EQ(RunSetup(u"/Upgrade /S"), std::optional<DWORD>(0));

    auto started = Started();
    ASSERT_EQ(started.size(), 2u);
    // The image tells which program really ran: with the registered command it would be evil.exe,
    // with the installer's path as its argument.
    EXPECT_EQ(sim::Utf8(started[1].image), sim::Utf8(kInstallFolder + u"\\qelwizard.exe"));
    EXPECT_EQ(sim::Utf8(started[1].commandLine), sim::Utf8(u"\"" + kInstallFolder + u"\\qelwizard.exe\" /Upgrade /S"));
    // The installer starts in the install folder, not in the folder setup was run from.
    EXPECT_EQ(sim::Utf8(started[1].currentFolder), sim::Utf8(kInstallFolder));
}

}  // namespace
}  // namespace setuptest
