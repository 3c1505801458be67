// The MSI's custom actions on the simulated machine, called as Windows
// Installer calls them: each starts the package's program, hands the
// lines its run logged to the installation's log, and answers from the
// program's exit code (0, 3010 with a restart at the end, 1167 with a line
// of its own, anything else a failure that rolls the installation back).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/folder_security.h"
#include "msi/custom_action/driver_actions.h"
#include "platform/host/files/files.h"
#include "platform/host/msi/msi.h"
#include "platform/host/registry/registry.h"
#include "platform/host/security/security.h"
#include "platform/host/services/services.h"
#include "tests/support/log_reader.h"
#include "tests/support/program_machine.h"

namespace {

using deployment_test::kDefaultLog;
using deployment_test::LogLines;
using qeltest::kDriverDirectory;
using qeltest::kInstallFolder;
using qeltest::kQelclickImage;

const std::u16string kAppsEntry =
    u"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\POS Printer Driver for Windows";
const std::u16string kRegistration = u"HKLM\\SOFTWARE\\POS Printer Driver for Windows";
const std::u16string kProductCode = u"{FD72804C-4E99-5688-8F02-26AC11BD701E}";

// What Windows Installer leaves before the installation's action runs: the
// payload tree in the install folder and the registration the uninstaller
// reads.
class MsiActions : public qeltest::ProgramMachine {
protected:
    void Furnish() override {
        PlacePackage();
        for (const char16_t* folder : {u"i386", u"amd64", u"arm", u"arm64"})
            PlaceQelclick(kInstallFolder + u"\\" + folder + u"\\qelremove.exe");
        sim::registry::SetString(kRegistration, u"ProductCode", kProductCode);
    }

    void TearDown() override {
        for (MSIHANDLE session : sessions_) sim::control::CloseSession(session);
        ProgramMachine::TearDown();
    }

    // The session of a deferred action; its data the install folder with
    // the backslash Windows Installer's folders end with.
    MSIHANDLE Session(const std::u16string& data = kInstallFolder + u"\\") {
        MSIHANDLE session = sim::control::OpenDeferredSession(data);
        sessions_.push_back(session);
        return session;
    }

    static std::vector<std::string> Messages(MSIHANDLE session) {
        std::vector<std::string> texts;
        for (const auto& message : sim::control::SessionMessages(session)) {
            EXPECT_EQ(message.Type, INSTALLMESSAGE_INFO);
            texts.push_back(sim::Utf8(message.Text));
        }
        return texts;
    }

    // The spooler started with the printers plugged in knows their ports.
    static void RestartSpooler() {
        sim::control::SetServiceState(u"Spooler", SERVICE_STOPPED);
        sim::control::SetServiceState(u"Spooler", SERVICE_START_PENDING);
        sim::AdvanceMs(sim::control::kDefaultStartLatencyMs);
        ASSERT_TRUE(sim::services::IsRunning(u"Spooler"));
    }

private:
    std::vector<MSIHANDLE> sessions_;
};

std::string FolderSddl(const std::u16string& folder) {
    PSECURITY_DESCRIPTOR descriptor = NULL;
    EXPECT_EQ(GetNamedSecurityInfoW(reinterpret_cast<LPCWSTR>(folder.c_str()), SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, NULL, NULL, NULL, NULL,
                                    &descriptor),
              DWORD(ERROR_SUCCESS));
    auto parsed = sim::security::DescriptorOf(descriptor);
    LocalFree(descriptor);
    return parsed ? sim::security::FormatSddl(*parsed) : "";
}

// The lines a message holds end as the log's lines end, without the time.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(MsiActions, TheInstallersExitCodeIsTheActionsAnswer) {
    struct Case {
        const char* name;
        bool printer;
        bool lockedDriverFile;
        const char* fault;
        UINT answer;
        bool restart;
        const char* lastLogLine;
    } cases[] = {
        {"a printer installed", true, false, nullptr, ERROR_SUCCESS, false, "One-click installation\tdone\t0"},
        {"no printer plugged in", false, false, nullptr, ERROR_SUCCESS, false,
         "One-click installation\tno supported printer plugged in\t1167"},
        {"a driver file in use", true, true, nullptr, ERROR_SUCCESS, true,
         "One-click installation\trestart needed\t3010"},
        {"a failed step", true, false, "AddPrinterDriverW", ERROR_INSTALL_FAILURE, false,
         "One-click installation\tfailed\t1603"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        if (c.printer) PlugPrinter(u"POS TR-A1T", 1);
        RestartSpooler();
        if (c.lockedDriverFile) {
            sim::control::WriteFileBytes(kDriverDirectory + u"\\qelrend6.dll", "an older build");
            sim::files::Hold(kDriverDirectory + u"\\qelrend6.dll", "spooler");
        }
        if (c.fault) sim::control::InjectFault(c.fault, ERROR_ACCESS_DENIED);
        MSIHANDLE session = Session();

        EXPECT_EQ(InstallDriver(session), c.answer);

        EXPECT_EQ(sim::control::SessionRestartsAtEnd(session), c.restart);
        auto messages = Messages(session);
        ASSERT_FALSE(messages.empty());
        auto last = std::find_if(messages.begin(), messages.end(),
                                 [](const std::string& m) { return m.find("One-click installation\t") != m.npos; });
        ASSERT_NE(last, messages.end());
        EXPECT_NE(last->find(c.lastLogLine), std::string::npos) << *last;
        EXPECT_EQ(sim::control::OpenRecords(), 0);
    }
}

// A driver package waiting for its printer is a success worth a line of
// its own in the installation's log.
TEST_F(MsiActions, WithoutAPrinterTheInstallationSaysWhereThePackageWaits) {
    MSIHANDLE session = Session();

    EXPECT_EQ(InstallDriver(session), UINT(ERROR_SUCCESS));

    EXPECT_EQ(Messages(session).back(),
              "No supported printer is plugged in: the driver package is in the driver store, and Windows installs a "
              "printer plugged in later.");
}

// Each line the run added to the deployment log is one message, as it
// stands in the log; the lines of earlier runs stay out.
TEST_F(MsiActions, TheInstallationsLogLinesGoToTheInstallersLog) {
    ASSERT_EQ(InstallDriver(Session()), UINT(ERROR_SUCCESS));
    size_t earlier = LogLines(kDefaultLog).size();
    PlugPrinter(u"POS TR-A1T", 1);
    RestartSpooler();
    MSIHANDLE session = Session();

    EXPECT_EQ(InstallDriver(session), UINT(ERROR_SUCCESS));

    auto lines = LogLines(kDefaultLog);
    auto messages = Messages(session);
    ASSERT_EQ(messages.size(), lines.size() - earlier);
    for (size_t i = 0; i < messages.size(); ++i)
        EXPECT_TRUE(EndsWith(messages[i], "\t" + lines[earlier + i])) << messages[i];
    EXPECT_NE(messages[0].find("\tProgram\tstarted\t"), std::string::npos) << messages[0];
    // The installer's lines, then the action's own.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_NE(messages[messages.size() - 2].find("One-click installation\tdone\t0"), std::string::npos);
    EXPECT_NE(messages.back().find("Run the one-click installer\tended\t0"), std::string::npos);
}

// The install folder looks as setup leaves it, with the native processor's
// build as uninstaller and one-click installer; the entry among installed
// apps is the MSI's alone.
TEST_F(MsiActions, TheInstallationLeavesTheFolderAsSetupDoesButNoEntry) {
    PlugPrinter(u"POS TR-A1T", 1);
    RestartSpooler();

    EXPECT_EQ(InstallDriver(Session()), UINT(ERROR_SUCCESS));

    EXPECT_EQ(sim::control::ReadFileBytes(kInstallFolder + u"\\qelremove.exe"), kQelclickImage);
    EXPECT_EQ(sim::control::ReadFileBytes(kInstallFolder + u"\\qelclick.exe"), kQelclickImage);
    EXPECT_EQ(sim::control::Printers().size(), 1u);
    EXPECT_FALSE(sim::registry::KeyExists(kAppsEntry));
    // Owner and protected DACL as setup makes the folder, whatever Program
    // Files passed down to the one Windows Installer made.
    ASSERT_TRUE(CreateAdministratorsFolder(TEXT("C:\\Program Files (x86)\\As setup makes it"), TRUE));
    EXPECT_EQ(FolderSddl(kInstallFolder), FolderSddl(u"C:\\Program Files (x86)\\As setup makes it"));
    // Started by its full path with the MSI's switch and the log.
    auto started = Started();
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started[0].commandLine,
              u"\"" + kInstallFolder + u"\\qelclick.exe\" /quiet /msi /log:\"" + kDefaultLog + u"\"");
    EXPECT_EQ(started[0].currentFolder, kInstallFolder);
}

TEST_F(MsiActions, AProcessorWithoutABuildFailsTheInstallation) {
    sim::SystemSettings settings = sim::control::DefaultSettings();
    settings.processorArchitecture = PROCESSOR_ARCHITECTURE_IA64;
    MakeMachine(settings);
    MSIHANDLE session = Session();

    EXPECT_EQ(InstallDriver(session), UINT(ERROR_INSTALL_FAILURE));

    EXPECT_TRUE(Started().empty());
    EXPECT_FALSE(sim::control::FileExists(kInstallFolder + u"\\qelremove.exe"));
}

TEST_F(MsiActions, AnActionWithoutItsDataFails) {
    for (auto action : {InstallDriver, RollbackDriver, RemoveDriver}) {
        MSIHANDLE session = Session(u"");
        EXPECT_EQ(action(session), UINT(ERROR_INSTALL_FAILURE));
    }
    EXPECT_TRUE(Started().empty());
}

// The removal is the uninstaller's quiet removal; started by the MSI it
// does the removal itself, though the MSI's registration is still there.
TEST_F(MsiActions, TheRemovalTakesAwayWhatTheInstallationDid) {
    PlugPrinter(u"POS TR-A1T", 1);
    RestartSpooler();
    ASSERT_EQ(InstallDriver(Session()), UINT(ERROR_SUCCESS));
    MSIHANDLE session = Session();

    EXPECT_EQ(RemoveDriver(session), UINT(ERROR_SUCCESS));

    EXPECT_TRUE(sim::control::Printers().empty());
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());
    EXPECT_TRUE(sim::control::DriverPackages().empty());
    EXPECT_FALSE(sim::control::FileExists(kInstallFolder + u"\\qelremove.exe"));
    for (const auto& process : Started()) EXPECT_EQ(process.image.find(u"msiexec"), std::u16string::npos);
    EXPECT_NE(Messages(session).back().find("Uninstallation\tdone\t0"), std::string::npos);
}

TEST_F(MsiActions, AFailedRemovalFailsTheAction) {
    PlugPrinter(u"POS TR-A1T", 1);
    RestartSpooler();
    ASSERT_EQ(InstallDriver(Session()), UINT(ERROR_SUCCESS));
    sim::control::InjectFault("DeletePrinterDriverExW", ERROR_INVALID_PARAMETER);

    EXPECT_EQ(RemoveDriver(Session()), UINT(ERROR_INSTALL_FAILURE));

    EXPECT_FALSE(sim::control::PrinterDrivers().empty());
    EXPECT_TRUE(sim::control::FileExists(kInstallFolder + u"\\qelremove.exe"));
}

// An installation that failed before the uninstaller was placed has nothing
// to undo; one that failed after it is undone by the removal.
TEST_F(MsiActions, TheRollbackUndoesWhatTheInstallationLeft) {
    MSIHANDLE before = Session();
    EXPECT_EQ(RollbackDriver(before), UINT(ERROR_SUCCESS));
    EXPECT_TRUE(Started().empty());

    PlugPrinter(u"POS TR-A1T", 1);
    RestartSpooler();
    ASSERT_EQ(InstallDriver(Session()), UINT(ERROR_SUCCESS));
    ASSERT_EQ(sim::control::Printers().size(), 1u);

    EXPECT_EQ(RollbackDriver(Session()), UINT(ERROR_SUCCESS));

    EXPECT_TRUE(sim::control::Printers().empty());
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());
    EXPECT_FALSE(sim::control::FileExists(kInstallFolder + u"\\qelclick.exe"));
}

// Windows Installer may take its own files back before the rollback action
// runs (Wine's does): the removal then finds no package, and the rollback
// still takes the copies it placed away.
TEST_F(MsiActions, TheRollbackTakesThePlacedCopiesAfterThePackagesFiles) {
    sim::control::InjectFault("UploadPrinterDriverPackageW", ERROR_ACCESS_DENIED);
    ASSERT_EQ(InstallDriver(Session()), UINT(ERROR_INSTALL_FAILURE));
    sim::control::ClearFaults();
    ASSERT_TRUE(sim::control::FileExists(kInstallFolder + u"\\qelclick.exe"));
    for (const char16_t* path : {u"qelpack.inf", u"qelrend6.cat", u"dat", u"i386", u"amd64", u"arm", u"arm64"})
        sim::control::RemovePath(kInstallFolder + u"\\" + path);

    EXPECT_EQ(RollbackDriver(Session()), UINT(ERROR_SUCCESS));

    EXPECT_FALSE(sim::control::FileExists(kInstallFolder + u"\\qelclick.exe"));
    EXPECT_FALSE(sim::control::FileExists(kInstallFolder + u"\\qelremove.exe"));
}

}  // namespace
