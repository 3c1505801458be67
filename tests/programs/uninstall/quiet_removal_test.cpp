// The uninstaller run by a deployment tool, as the entry among installed
// apps starts it: "/quiet" removes what Remove removes, shows nothing, and
// tells the outcome in its exit code and its log; the entry goes only with
// the last of the package.
#include "platform/host/files/files.h"
#include "platform/host/registry/registry.h"
#include "platform/host/services/services.h"
#include "tests/support/log_reader.h"
#include "tests/programs/uninstall/uninstall_fixture.h"

namespace uninstall_test {
namespace {

using deployment_test::LogLineOf;
using deployment_test::LogLines;
using sim::control::UserStep;

using deployment_test::kDefaultLog;

class QuietRemoval : public ProgramMachine {
protected:
    // What an installation from setup leaves: the install folder, the package,
    // its driver with a printer, the language monitor DLL and the entry.
    static void Install() {
        FillInstallFolder();
        InstallDriver(kDriverName, StorePackage());
        InstallPrinter(u"POS TR-A1T", u"USB001");
        sim::control::WriteFileBytes(kLanguageMonitorDll, "language monitor");
        sim::registry::SetString(kAppsEntry, u"DisplayName", u"POS Printer Driver for Windows");
        sim::registry::SetString(kAppsEntry, u"QuietUninstallString", kUninstallCommand + u" /quiet");
    }

    static DWORD RunQuiet(const std::u16string& switches = u"/quiet") {
        auto exitCode = Run(kUninstallCommand + u" " + switches, kUserProfile);
        EXPECT_TRUE(exitCode.has_value());
        EXPECT_FALSE(sim::control::LastDialog().has_value());
        EXPECT_TRUE(sim::control::MessageBoxes().empty());
        return exitCode.value_or(0xFFFFFFFF);
    }
};

TEST_F(QuietRemoval, RemovesEverythingOfThePackageAndItsEntry) {
    Install();

    EXPECT_EQ(RunQuiet(), 0u);

    EXPECT_TRUE(sim::control::Printers().empty());
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());
    EXPECT_TRUE(sim::control::DriverPackages().empty());
    EXPECT_FALSE(sim::control::FileExists(kLanguageMonitorDll));
    EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
    // Deleted for good: nothing went to the Recycle Bin.
    EXPECT_TRUE(sim::control::RecycleBin().empty());
    EXPECT_FALSE(sim::registry::KeyExists(kAppsEntry));
    auto lines = LogLines(kDefaultLog);
    EXPECT_EQ(LogLineOf(lines, "Delete the printer\t"),
              "Delete the printer\tremoved\t0\tThe operation completed successfully.\tPOS TR-A1T");
    EXPECT_EQ(LogLineOf(lines, "Remove the entry"),
              "Remove the entry among installed apps\tdone\t0\tThe operation completed successfully.");
    EXPECT_EQ(lines.back(), "Uninstallation\tdone\t0\tThe operation completed successfully.");
}

// The spellings of the common installer tools remove quietly too.
TEST_F(QuietRemoval, EveryQuietSpellingRemovesWithoutAWindow) {
    for (const char16_t* spelling : {u"/q", u"/S", u"/silent", u"-qn", u"/VERYSILENT", u"--quiet", u"/passive"}) {
        SCOPED_TRACE(sim::Utf8(spelling));
        MakeMachine(sim::control::DefaultSettings());
        Install();

        EXPECT_EQ(RunQuiet(spelling), 0u);

        EXPECT_TRUE(sim::control::Printers().empty());
        EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
        EXPECT_EQ(LogLines(kDefaultLog).back(), "Uninstallation\tdone\t0\tThe operation completed successfully.");
    }
}

TEST_F(QuietRemoval, TheUsageOrAnUnknownSwitchRemovesNothing) {
    Install();
    sim::control::ScriptUser({UserStep::OnMessageBox(u"qelremove.exe [/quiet]").Answer(IDOK)});
    EXPECT_EQ(Run(kUninstallCommand + u" /?", kUserProfile), std::optional<DWORD>(0));
    EXPECT_EQ(sim::control::MessageBoxes().size(), 1u);
    EXPECT_FALSE(sim::control::LastDialog().has_value());

    for (const char16_t* switches : {u"/quiet /?", u"/S /norestart", u"/quiet /log"}) {
        SCOPED_TRACE(sim::Utf8(switches));
        EXPECT_EQ(Run(kUninstallCommand + u" " + switches, kUserProfile), std::optional<DWORD>(ERROR_INVALID_COMMAND_LINE));
    }
    EXPECT_EQ(sim::control::MessageBoxes().size(), 1u);
    EXPECT_EQ(Started().size(), 4u);
    EXPECT_EQ(sim::control::Printers().size(), 1u);
    EXPECT_TRUE(sim::control::FileExists(kInstallFolder + u"\\qelremove.exe"));
    EXPECT_TRUE(sim::registry::KeyExists(kAppsEntry));
}

TEST_F(QuietRemoval, AFailedRemovalKeepsTheEntryAndTheFolder) {
    Install();
    sim::control::InjectFault("DeletePrinter", ERROR_ACCESS_DENIED);

    EXPECT_EQ(RunQuiet(u"/QUIET /log:C:\\Users\\User\\remove.log"), DWORD(ERROR_INSTALL_FAILURE));

    EXPECT_EQ(sim::control::Printers().size(), 1u);
    EXPECT_EQ(sim::control::PrinterDrivers().size(), 1u);
    EXPECT_TRUE(sim::control::FileExists(kInstallFolder + u"\\qelremove.exe"));
    EXPECT_TRUE(sim::control::FileExists(kLanguageMonitorDll));
    EXPECT_TRUE(sim::registry::KeyExists(kAppsEntry));
    EXPECT_FALSE(sim::control::ReadFileBytes(kDefaultLog));
    auto lines = LogLines(u"C:\\Users\\User\\remove.log");
    EXPECT_EQ(LogLineOf(lines, "Delete the printer\t"), "Delete the printer\tfailed\t5\tAccess is denied.\tPOS TR-A1T");
    EXPECT_EQ(LogLineOf(lines, "Remove the entry"),
              "Remove the entry among installed apps\tkept\t0\tThe operation completed successfully.");
    EXPECT_EQ(lines.back(), "Uninstallation\tfailed\t1603\tFatal error during installation.");
}

TEST_F(QuietRemoval, AnInteractiveRemovalAlsoTakesTheEntryWithTheLastOfThePackage) {
    Install();
    sim::control::ScriptUser(
        {Ready(u"Printer:POS TR-A1T").Click(IDOK), ConfirmRecycling(), Acknowledge(u"The driver is uninstalled.")});

    EXPECT_EQ(Run(kUninstallCommand, kUserProfile), std::optional<DWORD>(0));

    ExpectScriptDone();
    EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
    EXPECT_FALSE(sim::registry::KeyExists(kAppsEntry));
    EXPECT_FALSE(sim::control::ReadFileBytes(kDefaultLog));
}

// The uninstaller set aside while its copy runs comes back after a failed
// removal, also when it cannot be moved back.
TEST_F(QuietRemoval, AFailedRemovalPutsTheUninstallerBackEvenWhenItCannotBeMoved) {
    Install();
    const std::u16string uninstaller = kInstallFolder + u"\\qelremove.exe";
    const auto bytes = sim::control::ReadFileBytes(uninstaller);
    sim::control::InjectFault("DeletePrinter", ERROR_ACCESS_DENIED);
    sim::control::InjectFault("MoveFileExW", ERROR_ACCESS_DENIED, -1, sim::Utf8(u" -> " + uninstaller));

    EXPECT_EQ(RunQuiet(), DWORD(ERROR_INSTALL_FAILURE));

    EXPECT_EQ(sim::control::ReadFileBytes(uninstaller), bytes);
}

// A stop that outlasts the removal's wait is finished before the program
// ends: the spooler runs again.
TEST_F(QuietRemoval, EndsWithTheSpoolerRunningAfterAStopThatOutlastedItsWait) {
    Install();
    sim::control::SetServiceLatency(u"Spooler", 15000, 500);

    EXPECT_EQ(RunQuiet(), DWORD(ERROR_INSTALL_FAILURE));

    EXPECT_TRUE(sim::services::IsRunning(u"Spooler"));
    EXPECT_TRUE(sim::control::FileExists(kInstallFolder + u"\\qelremove.exe"));
}

// Started from the install folder, as a script that changed into it does:
// the uninstaller that waits for its copy does not keep the folder.
TEST_F(QuietRemoval, StartedInTheInstallFolderRemovesItWhole) {
    Install();

    auto exitCode = Run(kUninstallCommand + u" /quiet", kInstallFolder);

    EXPECT_EQ(exitCode, std::optional<DWORD>(0));
    EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
    EXPECT_FALSE(sim::registry::KeyExists(kAppsEntry));
}

// What a run that could not delete the folder itself left: the folder with
// nothing but the uninstaller, which sets itself aside while its copy runs.
TEST_F(QuietRemoval, ARerunThatFindsTheFolderEmptyRemovesIt) {
    sim::control::WriteFileBytes(kInstallFolder + u"\\qelremove.exe", kQelclickImage);
    sim::registry::SetString(kAppsEntry, u"QuietUninstallString", kUninstallCommand + u" /quiet");

    EXPECT_EQ(RunQuiet(), 0u);

    EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
    EXPECT_FALSE(sim::registry::KeyExists(kAppsEntry));
}

// The package's files deleted, and the folder cannot be read again to tell
// what is left: the entry is not written back, since its uninstaller is
// gone, and the run fails.
TEST_F(QuietRemoval, AnUnreadableFolderAfterTheDeletionDoesNotBringBackAnEntryWithoutItsUninstaller) {
    Install();
    sim::control::InjectFault("FindFirstFileW", ERROR_ACCESS_DENIED, 1, sim::Utf8(kInstallFolder + u"\\*"), 1);

    EXPECT_EQ(RunQuiet(), DWORD(ERROR_INSTALL_FAILURE));

    EXPECT_FALSE(sim::control::FileExists(kInstallFolder + u"\\qelremove.exe"));
    EXPECT_FALSE(sim::registry::KeyExists(kAppsEntry));
}

// Killed at any step, the uninstaller that waits for its copy, or the copy,
// leaves the installed package with its uninstaller, so that it can be run
// again.
class QuietRemovalKilled : public QuietRemoval, public ::testing::WithParamInterface<const char*> {};

TEST_P(QuietRemovalKilled, LeavesTheUninstallerInTheInstallFolder) {
    Install();
    const std::u16string uninstaller = kInstallFolder + u"\\qelremove.exe";
    const auto bytes = sim::control::ReadFileBytes(uninstaller);
    sim::control::KillInOthersAt(GetParam(), 0);

    Run(kUninstallCommand + u" /quiet", kUserProfile);

    ASSERT_TRUE(sim::control::KillHappened());
    EXPECT_EQ(sim::control::ReadFileBytes(uninstaller), bytes);
    EXPECT_EQ(sim::control::PrinterDrivers().empty(), !sim::registry::KeyExists(kAppsEntry));
}

// Where the waiting uninstaller starts its copy; where the copy deletes the
// package's files.
INSTANTIATE_TEST_SUITE_P(Uninstall, QuietRemovalKilled, ::testing::Values("CreateProcessW", "SHFileOperationW"));

}  // namespace
}  // namespace uninstall_test
