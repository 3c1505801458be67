// The one-click installer run by a deployment tool: "/quiet" installs what
// an interactive run installs, shows nothing, and tells the outcome in its
// exit code and its log.
#include <algorithm>
#include <string>
#include <vector>

#include "installer/install/vendor.h"
#include "installer/shell/instance_lock.h"
#include "installer/shell/spooler_control.h"
#include "install_test_fixture.h"
#include "tests/support/log_reader.h"
#include "tests/support/resource_names.h"

namespace {

using deployment_test::LogLineOf;
using deployment_test::LogLines;
using qeltest::kDriverDirectory;
using qeltest::kInstallFolder;

const std::u16string kDefaultLog = u"C:\\Users\\User\\AppData\\Local\\Temp\\POS Printer Driver for Windows.log";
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

// A run that fails takes back what it added, the printers it installed
// before the failure included, and leaves what was there before it.
TEST_F(QuietInstall, AFailedRunTakesBackWhatItAdded) {
    sim::control::AddPrinterDriver(
        qeltest::OtherVendorsDriver(u"Kitchen Label", u"Windows x64", kDriverDirectory + u"\\3", u"kitchen"));
    sim::control::AddPrinter(qeltest::PrinterOnPort(u"Kitchen", u"LPT1:", u"Kitchen Label"));
    PlugPrinter(u"POS TR-A1T", 1);
    PlugPrinter(u"POS HV-3", 2);
    RestartSpooler();
    sim::control::InjectFault("AddPrinterW", ERROR_ACCESS_DENIED, -1, "POS TR-A1T");

    EXPECT_EQ(RunQuiet(), DWORD(ERROR_INSTALL_FAILURE));

    sim::control::ClearFaults();
    EXPECT_EQ(PrinterPorts(), (std::vector<std::u16string>{u"Kitchen on LPT1:"}));
    auto drivers = sim::control::PrinterDrivers();
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0].name, u"Kitchen Label");
    EXPECT_TRUE(sim::control::DriverPackages().empty());
    for (const char16_t* file : {u"qelrend6.dll", u"qelrend6ui.dll", u"qelrend6.dat", u"3\\qelrend6.dll"})
        EXPECT_FALSE(sim::control::FileExists(kDriverDirectory + u"\\" + file)) << sim::Utf8(file);
    auto lines = LogLines(kDefaultLog);
    std::vector<std::string> undone;
    for (const auto& line : lines) {
        if (line.compare(0, 5, "Undo:") != 0) continue;
        undone.push_back(line.substr(0, line.find('\t')));
        EXPECT_NE(line.find("\tdone\t0\t"), std::string::npos) << line;
    }
    const std::vector<std::string> expected = {
        "Undo: remove printer POS HV-3",
        "Undo: remove printer driver POS HV-3",
        "Undo: remove printer driver POS TR-A1T",
        "Undo: remove driver package C:\\Windows\\System32\\DriverStore\\FileRepository\\qelpack.inf_amd64_",
        "Undo: remove the driver files staged in " + sim::Utf8(kDriverDirectory),
    };
    ASSERT_EQ(undone.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(undone[i].substr(0, expected[i].size()), expected[i]);
    EXPECT_EQ(lines.back(), "One-click installation\tfailed\t1603\tFatal error during installation.");
}

// A driver of ours that is there already, as an earlier or later package
// left it: its files in the version folder, the printer on its port with
// the user's settings.
struct InstalledVersion {
    uint64_t version;
    std::string bytes;
};

void InstallOurDriver(const InstalledVersion& installed, const std::u16string& infPath = u"") {
    for (const char16_t* file : {u"qelrend6.dll", u"qelrend6ui.dll", u"qelrend6.dat"})
        sim::control::WriteFileBytes(kDriverDirectory + u"\\3\\" + file, installed.bytes + sim::Utf8(file));
    sim::DriverRecord driver = qeltest::DriverOfThePackage();
    driver.defaultDataType = u"RAW";
    driver.driverVersion = installed.version;
    driver.provider = u"QEL_LANG";
    if (!infPath.empty()) driver.infPath = infPath;
    sim::control::AddPrinterDriver(driver);
    sim::PrinterRecord printer = qeltest::PrinterOnPort(u"POS TR-A1T", u"USB001", u"POS TR-A1T");
    printer.comment = u"front desk";
    printer.location = u"hall";
    printer.shareName = u"desk";
    sim::control::AddPrinter(printer);
}

std::vector<std::string> LogStepsAndResults() {
    std::vector<std::string> steps;
    for (const auto& line : LogLines(kDefaultLog)) {
        size_t result = line.find('\t');
        steps.push_back(line.substr(0, line.find('\t', result + 1)));
    }
    return steps;
}

bool Logged(const std::string& stepAndResult) {
    auto steps = LogStepsAndResults();
    return std::find(steps.begin(), steps.end(), stepAndResult) != steps.end();
}

// An older driver of ours is replaced by this version, under its name, so
// that its printer keeps its port and settings; the older package leaves
// the store once no driver uses it.
TEST_F(QuietInstall, AnOlderDriverIsUpgradedAndItsPrinterKept) {
    qeltest::WritePackageTree(u"C:\\Older", "06/01/2023,2023.6.1.1");
    std::u16string olderPackage = sim::control::StageDriverPackage(u"C:\\Older\\qelpack.inf");
    ASSERT_FALSE(olderPackage.empty());
    InstallOurDriver({0x07E7000600010001ull, "an older build of "}, olderPackage);
    PlugPrinter(u"POS TR-A1T", 1);
    RestartSpooler();

    EXPECT_EQ(RunQuiet(), 0u);

    auto drivers = sim::control::PrinterDrivers();
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0].name, u"POS TR-A1T");
    EXPECT_EQ(drivers[0].driverVersion, qeltest::kDriverVersion);
    for (const char16_t* file : {u"qelrend6.dll", u"qelrend6ui.dll"}) {
        EXPECT_EQ(sim::control::ReadFileBytes(kDriverDirectory + u"\\3\\" + file),
                  sim::control::ReadFileBytes(Source(file)))
            << sim::Utf8(file);
    }
    EXPECT_EQ(sim::control::ReadFileBytes(kDriverDirectory + u"\\3\\qelrend6.dat"),
              sim::control::ReadFileBytes(kInstallFolder + u"\\dat\\qelrend6.dat"));
    auto printers = sim::control::Printers();
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0].name, u"POS TR-A1T");
    EXPECT_EQ(printers[0].port, u"USB001");
    EXPECT_EQ(printers[0].driver, u"POS TR-A1T");
    EXPECT_EQ(printers[0].comment, std::optional<std::u16string>(u"front desk"));
    EXPECT_EQ(printers[0].location, std::optional<std::u16string>(u"hall"));
    EXPECT_EQ(printers[0].shareName, std::optional<std::u16string>(u"desk"));
    auto packages = sim::control::DriverPackages();
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_NE(packages[0].infPath, olderPackage);
    EXPECT_TRUE(Logged("Upgrade printer driver POS TR-A1T from version 2023.6.1.1\tdone"));
    EXPECT_TRUE(Logged("Remove the older driver package " + sim::Utf8(olderPackage) + "\tdone"));
    EXPECT_TRUE(Logged("Install printer POS TR-A1T on port USB001\tpresent"));
}

// A newer driver of ours stays as it is, and so does everything else.
TEST_F(QuietInstall, ANewerDriverEndsTheRunChangingNothing) {
    InstallOurDriver({0x07E9000100010001ull, "a newer build of "});
    PlugPrinter(u"POS TR-A1T", 1);
    RestartSpooler();
    auto driversBefore = sim::control::PrinterDrivers();

    EXPECT_EQ(RunQuiet(), DWORD(ERROR_PRODUCT_VERSION));

    auto drivers = sim::control::PrinterDrivers();
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0].driverVersion, 0x07E9000100010001ull);
    EXPECT_EQ(sim::control::ReadFileBytes(kDriverDirectory + u"\\3\\qelrend6.dll"),
              std::optional<std::string>("a newer build of qelrend6.dll"));
    EXPECT_FALSE(sim::control::FileExists(kDriverDirectory + u"\\qelrend6.dll"));
    EXPECT_TRUE(sim::control::DriverPackages().empty());
    EXPECT_EQ(PrinterPorts(), (std::vector<std::u16string>{u"POS TR-A1T on USB001"}));
    EXPECT_TRUE(Logged("Compare with printer driver POS TR-A1T of version 2025.1.1.1\tnewer version installed"));
    EXPECT_EQ(LogStepsAndResults().back(), "One-click installation\tanother version is installed");
}

// Running this version again puts back what is missing or damaged of ours;
// with nothing wrong it changes nothing.
TEST_F(QuietInstall, TheSameVersionAgainRepairsWhatIsMissingOrDamaged) {
    const struct {
        const char* name;
        const char16_t* file;
        bool remove;
        bool repaired;
    } cases[] = {
        {"nothing wrong", nullptr, false, false},
        {"a damaged module", u"qelrend6.dll", false, true},
        {"a missing data file", u"qelrend6.dat", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        PlugPrinter(u"POS TR-A1T", 1);
        RestartSpooler();
        ASSERT_EQ(RunQuiet(), 0u);
        auto intact = sim::control::ReadFileBytes(kDriverDirectory + u"\\3\\" + (c.file ? c.file : u"qelrend6.dll"));
        if (c.file && c.remove) sim::control::RemovePath(kDriverDirectory + u"\\3\\" + c.file);
        else if (c.file) sim::control::WriteFileBytes(kDriverDirectory + u"\\3\\" + c.file, "damaged");
        sim::control::RemovePath(kDefaultLog);

        EXPECT_EQ(RunQuiet(), 0u);

        EXPECT_EQ(sim::control::ReadFileBytes(kDriverDirectory + u"\\3\\" + (c.file ? c.file : u"qelrend6.dll")),
                  intact);
        EXPECT_EQ(Logged("Repair printer driver POS TR-A1T\tdone"), c.repaired);
        EXPECT_EQ(PrinterPorts(), (std::vector<std::u16string>{u"POS TR-A1T on USB001"}));
        EXPECT_EQ(sim::control::DriverPackages().size(), 1u);
    }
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
    EXPECT_EQ(LogLines(kDefaultLog),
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
