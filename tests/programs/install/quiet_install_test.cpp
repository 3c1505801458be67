// The one-click installer run by a deployment tool: "/quiet" installs what
// an interactive run installs, shows nothing, and tells the outcome in its
// exit code and its log.
#include <algorithm>
#include <string>
#include <vector>

#include "installer/install/vendor.h"
#include "common/instance_lock.h"
#include "installer/shell/spooler_control.h"
#include "install_test_fixture.h"
#include "tests/support/log_reader.h"
#include "tests/support/resource_names.h"

namespace {

using deployment_test::LogLineOf;
using deployment_test::LogLines;
using qeltest::kDriverDirectory;
using qeltest::kInstallFolder;

using deployment_test::kDefaultLog;
const std::u16string kInstaller = u"\"" + kInstallFolder + u"\\qelclick.exe\"";

class QuietInstall : public qeltest::InstallModules {
protected:
    void Furnish() override {
        InstallModules::Furnish();
        PlaceQelclick(kInstallFolder + u"\\qelclick.exe");
    }

    // The spooler started with the printers plugged in knows their ports.
    static void RestartSpooler() {
        StopSpooler();
        StartSpooler();
    }

    static DWORD RunQuiet(const std::u16string& switches = u"/quiet") {
        auto exitCode = Run(kInstaller + u" " + switches);
        EXPECT_TRUE(exitCode.has_value());
        // No window and no message box, whatever the outcome.
        EXPECT_FALSE(sim::control::LastDialog().has_value());
        EXPECT_TRUE(sim::control::MessageBoxes().empty());
        return exitCode.value_or(0xFFFFFFFF);
    }

    static std::vector<std::u16string> PrinterPorts() {
        std::vector<std::u16string> printers;
        for (const auto& printer : sim::control::Printers()) printers.push_back(printer.name + u" on " + printer.port);
        std::sort(printers.begin(), printers.end());
        return printers;
    }
};

TEST_F(QuietInstall, EverySupportedPrinterPluggedInIsInstalled) {
    const struct {
        const char* name;
        std::vector<const char16_t*> models;
        std::vector<std::u16string> printers;
    } cases[] = {
        {"one printer", {u"POS TR-A1T"}, {u"POS TR-A1T on USB001"}},
        {"two printers", {u"POS TR-A1T", u"POS HV-3"}, {u"POS HV-3 on USB002", u"POS TR-A1T on USB001"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        for (size_t i = 0; i < c.models.size(); ++i) PlugPrinter(c.models[i], DWORD(i + 1));
        RestartSpooler();

        EXPECT_EQ(RunQuiet(), 0u);

        EXPECT_EQ(PrinterPorts(), c.printers);
        auto lines = LogLines(kDefaultLog);
        EXPECT_EQ(LogLineOf(lines, "Install printer POS TR-A1T"),
                  "Install printer POS TR-A1T on port USB001\tinstalled\t0\tThe operation completed successfully.");
        EXPECT_EQ(lines.back(), "One-click installation\tdone\t0\tThe operation completed successfully.");
    }
}

TEST_F(QuietInstall, APrinterThatIsThereAlreadyCountsAsDone) {
    PlugPrinter(u"POS TR-A1T", 1);
    RestartSpooler();
    ASSERT_EQ(RunQuiet(), 0u);

    EXPECT_EQ(RunQuiet(), 0u);

    EXPECT_EQ(PrinterPorts(), (std::vector<std::u16string>{u"POS TR-A1T on USB001"}));
    EXPECT_EQ(LogLines(kDefaultLog).rbegin()[1],
              "Install printer POS TR-A1T on port USB001\tpresent\t0\tThe operation completed successfully.");
}

TEST_F(QuietInstall, WithoutAPrinterThePackageWaitsInTheDriverStore) {
    EXPECT_EQ(RunQuiet(), DWORD(ERROR_DEVICE_NOT_CONNECTED));

    EXPECT_TRUE(sim::control::Printers().empty());
    EXPECT_EQ(sim::control::DriverPackages().size(), 1u);
    auto lines = LogLines(kDefaultLog);
    EXPECT_EQ(LogLineOf(lines, "Put the driver package"),
              "Put the driver package into the driver store for printers plugged in later\tdone\t0\tThe operation "
              "completed successfully.");
    EXPECT_EQ(lines.back(),
              "One-click installation\tno supported printer plugged in\t1167\tThe device is not connected.");
}

TEST_F(QuietInstall, AWaitTakesAPrinterPluggedInDuringIt) {
    const struct {
        const char16_t* switches;
        DWORD exitCode;
        size_t printers;
    } cases[] = {
        {u"/quiet", ERROR_DEVICE_NOT_CONNECTED, 0},
        {u"/quiet /wait:3", ERROR_DEVICE_NOT_CONNECTED, 0},
        {u"/quiet /WAIT:30", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::Utf8(c.switches));
        MakeMachine(sim::control::DefaultSettings());
        sim::UsbPrinterRecord record;
        record.vendorId = kSupportedVendorLower;
        record.portNumber = 1;
        sim::control::PlugUsbPrinterAt(record, 5000);

        EXPECT_EQ(RunQuiet(c.switches), c.exitCode);

        EXPECT_EQ(sim::control::Printers().size(), c.printers);
    }
}

TEST_F(QuietInstall, ALockedDriverFileAsksForARestart) {
    PlugPrinter(u"POS TR-A1T", 1);
    RestartSpooler();
    sim::control::WriteFileBytes(kDriverDirectory + u"\\qelrend6.dll", "an older build");
    sim::files::Hold(kDriverDirectory + u"\\qelrend6.dll", "spooler");

    EXPECT_EQ(RunQuiet(), DWORD(ERROR_SUCCESS_REBOOT_REQUIRED));

    EXPECT_EQ(sim::control::PendingMoves().size(), 1u);
    EXPECT_EQ(
        LogLines(kDefaultLog).back(),
        "One-click installation\trestart needed\t3010\tThe requested operation is successful. Changes will not be "
        "effective until the system is rebooted.");
}

// A denied driver registration and a denied printer creation are told
// apart: each failed call has its own line, with what it was for.
TEST_F(QuietInstall, EachFailedCallHasALineOfItsOwn) {
    const struct {
        const char* function;
        const char* line;
    } cases[] = {
        {"AddPrinterDriverW", "Register the printer driver\tfailed\t5\tAccess is denied.\tPOS TR-A1T"},
        {"AddPrinterW", "Create the printer\tfailed\t5\tAccess is denied.\tPOS TR-A1T"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        MakeMachine(sim::control::DefaultSettings());
        PlugPrinter(u"POS TR-A1T", 1);
        RestartSpooler();
        sim::control::InjectFault(c.function, ERROR_ACCESS_DENIED);

        EXPECT_EQ(RunQuiet(), DWORD(ERROR_INSTALL_FAILURE));

        auto lines = LogLines(kDefaultLog);
        auto failed = std::find(lines.begin(), lines.end(), std::string(c.line));
        ASSERT_NE(failed, lines.end());
        EXPECT_EQ(failed[1], "Install printer POS TR-A1T on port USB001\tfailed\t5\tAccess is denied.");
    }
}

TEST_F(QuietInstall, AFailedStepFailsTheRunAndIsNamedInTheLog) {
    PlugPrinter(u"POS TR-A1T", 1);
    RestartSpooler();
    sim::control::InjectFault("AddPrinterDriverW", ERROR_ACCESS_DENIED);

    EXPECT_EQ(RunQuiet(u"/quiet /log:C:\\Users\\User\\pos.log"), DWORD(ERROR_INSTALL_FAILURE));

    EXPECT_TRUE(sim::control::Printers().empty());
    EXPECT_FALSE(sim::control::ReadFileBytes(kDefaultLog));
    auto lines = LogLines(u"C:\\Users\\User\\pos.log");
    EXPECT_EQ(LogLineOf(lines, "Install printer"),
              "Install printer POS TR-A1T on port USB001\tfailed\t5\tAccess is denied.");
    EXPECT_EQ(lines.back(), "One-click installation\tfailed\t1603\tFatal error during installation.");
}

TEST_F(QuietInstall, AnotherInstanceKeepsTheRunFromStarting) {
    PlugPrinter(u"POS TR-A1T", 1);
    // The lock of an instance that runs.
    InstanceLock lock;
    ASSERT_TRUE(TakeInstanceLock(lock));
    ASSERT_NE(lock.Mutex, nullptr);

    EXPECT_EQ(RunQuiet(), DWORD(ERROR_INSTALL_ALREADY_RUNNING));

    ReleaseInstanceLock(lock);
    EXPECT_TRUE(sim::control::Printers().empty());
    EXPECT_EQ(deployment_test::StepLines(kDefaultLog),
              (std::vector<std::string>{"Take the instance lock\tanother instance runs\t1618\tAnother installation is "
                                        "already in progress. Complete that installation before proceeding with this "
                                        "install."}));
}

TEST_F(QuietInstall, ASwitchThatCannotBeUsedIsRefused) {
    PlugPrinter(u"POS TR-A1T", 1);

    EXPECT_EQ(RunQuiet(u"/quiet /wait:soon"), DWORD(ERROR_INVALID_COMMAND_LINE));

    EXPECT_TRUE(sim::control::Printers().empty());
    EXPECT_EQ(
        LogLines(kDefaultLog).back(),
        "Read the command line\tfailed\t1639\tInvalid command line argument. Consult the Windows Installer SDK for "
        "detailed command line help.");
}

TEST_F(QuietInstall, AnInteractiveRunKeepsNoLogUnlessAskedTo) {
    PlugPrinter(u"POS TR-A1T", 1);
    RestartSpooler();
    sim::control::ScriptUser(
        {sim::control::UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).TextEquals(IDCANCEL, u"Done").Click(IDCANCEL)});
    EXPECT_EQ(Run(kInstaller), std::optional<DWORD>(0));
    EXPECT_FALSE(sim::control::ReadFileBytes(kDefaultLog));

    MakeMachine(sim::control::DefaultSettings());
    PlugPrinter(u"POS TR-A1T", 1);
    RestartSpooler();
    sim::control::ScriptUser(
        {sim::control::UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).TextEquals(IDCANCEL, u"Done").Click(IDCANCEL)});
    EXPECT_EQ(Run(kInstaller + u" /log:C:\\Users\\User\\pos.log"), std::optional<DWORD>(0));
    EXPECT_EQ(LogLineOf(LogLines(u"C:\\Users\\User\\pos.log"), "Install printer"),
              "Install printer POS TR-A1T on port USB001\tinstalled\t0\tThe operation completed successfully.");
}

}  // namespace
