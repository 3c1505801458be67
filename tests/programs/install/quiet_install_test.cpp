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
#include "platform/host/registry/registry.h"
#include "tests/support/log_reader.h"
#include "tests/support/resource_names.h"

namespace {

using deployment_test::LogLineOf;
using deployment_test::LogLines;
using qeltest::kDriverDirectory;
using qeltest::kInstallFolder;

using deployment_test::kDefaultLog;
// The quotes keep the path one argument whatever blanks the folder's name holds. Switches follow
// after a blank, as RunQuiet adds them.
const std::u16string kInstaller = u"\"" + kInstallFolder + u"\\qelclick.exe\"";
const std::u16string kAppsEntry =
    u"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\POS Printer Driver for Windows";

// The helpers act on whichever simulated machine is in place, so a test calls them after
// MakeMachine. Tests with a table of cases call MakeMachine at the start of each case, so that
// printers, drivers and log lines of one case cannot decide the next.
class QuietInstall : public qeltest::InstallModules {
protected:
    // The base furnishes the machine first; then the installer is put at the path that kInstaller
    // names, without which no run could start.
    void Furnish() override {
        InstallModules::Furnish();
        PlaceQelclick(kInstallFolder + u"\\qelclick.exe");
    }

    // The spooler started with the printers plugged in knows their ports.
    static void RestartSpooler() {
        StopSpooler();
        StartSpooler();
    }

    // Runs the installer with the switches and hands back its exit code for the caller to compare.
    // The checks for windows and message boxes sit here, so a test that expects a failure makes
    // them as well. An interactive run has to call Run itself, since its dialog would fail them.
    static DWORD RunQuiet(const std::u16string& switches = u"/quiet") {
        auto exitCode = Run(kInstaller + u" " + switches);
        EXPECT_TRUE(exitCode.has_value());
        // No window and no message box, whatever the outcome.
        EXPECT_FALSE(sim::control::LastDialog().has_value());
        EXPECT_TRUE(sim::control::MessageBoxes().empty());
        // A run without an exit code has failed the check above already. The substitute equals
        // none of the codes expected here, so the caller's comparison fails too instead of reading
        // an empty optional.
        return exitCode.value_or(0xFFFFFFFF);
    }

    // A driver of ours as an earlier version registered it.
    static void AddDriverOfVersion(uint64_t version) {
        // Registers the driver and names its files in the version folder, but writes none of them.
        // InstallOurDriver below writes the files and adds a printer as well.
        sim::DriverRecord driver;
        driver.name = u"POS TR-A1T";
        driver.environment = u"Windows x64";
        driver.driverPath = kDriverDirectory + u"\\3\\qelrend6.dll";
        driver.dataFile = kDriverDirectory + u"\\3\\qelrend6.dat";
        driver.configFile = kDriverDirectory + u"\\3\\qelrend6ui.dll";
        // The version packs four 16-bit parts, the highest first: 0x07E80008001D0001 is
        // 2024.8.29.1, because 0x07E8 is 2024 and 0x001D is 29.
        driver.driverVersion = version;
        sim::control::AddPrinterDriver(driver);
    }

    // Gives each printer as "name on port", sorted so that the order in which the printers were
    // added does not matter. That is why a test expects "POS HV-3 on USB002" before "POS TR-A1T on
    // USB001", although the latter was plugged in first.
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
        // Port numbers start at 1, so the first model of a case is on USB001 and the second on
        // USB002. The spooler is restarted after the loop, when all the ports exist.
        for (size_t i = 0; i < c.models.size(); ++i) PlugPrinter(c.models[i], DWORD(i + 1));
        RestartSpooler();

        EXPECT_EQ(RunQuiet(), 0u);

        EXPECT_EQ(PrinterPorts(), c.printers);
        auto lines = LogLines(kDefaultLog);
        // Both cases plug in this printer first, so one expected line serves them both. The other
        // printer of the second case is covered by the comparison of PrinterPorts.
        EXPECT_EQ(LogLineOf(lines, "Install the printer", "POS TR-A1T on USB001"),
                  "Install the printer\tinstalled\t0\tThe operation completed successfully.\tPOS TR-A1T on USB001");
        EXPECT_EQ(lines.back(), "One-click installation\tdone\t0\tThe operation completed successfully.");
    }
}

TEST_F(QuietInstall, APrinterThatIsThereAlreadyCountsAsDone) {
    PlugPrinter(u"POS TR-A1T", 1);
    RestartSpooler();
    // An assertion rather than an expectation: if the first run failed, the second would not be
    // looking at an installed printer.
    ASSERT_EQ(RunQuiet(), 0u);

    EXPECT_EQ(RunQuiet(), 0u);

    EXPECT_EQ(PrinterPorts(), (std::vector<std::u16string>{u"POS TR-A1T on USB001"}));
    // Counted from the end, this is the line before the closing one, so it belongs to the second
    // run even if the log still holds lines of the first. The result reads "present" where a new
    // printer would read "installed".
    EXPECT_EQ(LogLines(kDefaultLog).rbegin()[1],
              "Install the printer\tpresent\t0\tThe operation completed successfully.\tPOS TR-A1T on USB001");
}

TEST_F(QuietInstall, WithoutAPrinterThePackageWaitsInTheDriverStore) {
    // The run reports 1167, the missing device, although staging the package succeeded. A
    // deployment tool can thus tell this outcome from a finished installation, while the driver
    // store is ready for a later printer.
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

// What is installed decides a run without a supported printer plugged in:
// a deployment tool re-runs on tills whose printer is unplugged.
TEST_F(QuietInstall, WithoutAPrinterTheInstalledDriversDecide) {
    // Two ways to have a driver beforehand: installedBefore makes a full run with a printer that
    // is then unplugged, while otherVersion registers a driver without any run. No case uses both.
    const struct {
        const char* name;
        bool installedBefore;
        uint64_t otherVersion;  // a driver of ours of another version, 0 for none
        DWORD exitCode;
        const char* line;
    } cases[] = {
        {"installed, printer unplugged", true, 0, 0, "Find this version's printer drivers\tinstalled\t0"},
        {"nothing of ours installed", false, 0, ERROR_DEVICE_NOT_CONNECTED, ""},
        {"an older version's driver, upgraded", false, 0x07E8000700010000ull, 0,
         "Find this version's printer drivers\tinstalled\t0"},
        {"a newer version's driver, left as it is", false, 0x07E9000100000000ull, ERROR_PRODUCT_VERSION, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        if (c.installedBefore) {
            int printer = PlugPrinter(u"POS TR-A1T", 1);
            RestartSpooler();
            // The case is about what this run leaves behind, so it must have succeeded before the
            // printer is unplugged.
            ASSERT_EQ(RunQuiet(), 0u);
            sim::control::UnplugUsbPrinter(printer);
        }
        if (c.otherVersion) AddDriverOfVersion(c.otherVersion);

        EXPECT_EQ(RunQuiet(), c.exitCode);

        auto lines = LogLines(kDefaultLog);
        std::string line = LogLineOf(lines, "Find this version's printer drivers");
        // Cuts off the last field, the message text, so "step, installed, 0, message" is compared
        // as "step, installed, 0". Where no such line was logged, the string is empty, rfind gives
        // npos and substr leaves it empty, which matches the cases whose expected line is "".
        EXPECT_EQ(line.substr(0, line.rfind('\t')), c.line);
        // Whatever the exit code, the log closes with the line for the whole run. Only its step
        // name is compared, as the result differs from case to case.
        EXPECT_EQ(lines.back().substr(0, lines.back().find('\t')), "One-click installation");
    }
}

// The entry among installed apps names the version of the drivers that are
// installed, and the package's while none is; the run never makes one.
TEST_F(QuietInstall, TheAppsEntryNamesTheVersionOfTheInstalledDrivers) {
    // The version, major and minor are what the entry must show after the run. They follow the
    // driver that is installed then: 0x07E9000100000000 stays and gives 2025.1.0.0, while
    // 0x07E8000700010000, which is 2024.7.1.0, is upgraded and gives 2024.8.29.1.
    const struct {
        const char* name;
        bool entry;
        uint64_t driverVersion;  // a driver of ours, 0 for none
        const char16_t* version;
        DWORD major;
        DWORD minor;
    } cases[] = {
        {"no driver", true, 0, u"2024.8.29.1", 2024, 8},
        {"this version", true, 0x07E80008001D0001ull, u"2024.8.29.1", 2024, 8},
        {"an earlier version, upgraded", true, 0x07E8000700010000ull, u"2024.8.29.1", 2024, 8},
        {"a later version, left as it is", true, 0x07E9000100000000ull, u"2025.1.0.0", 2025, 1},
        {"no entry", false, 0x07E8000700010000ull, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        if (c.entry) {
            // The entry starts out with the package's own version, so the case of the later driver
            // passes only if the run rewrites all three values.
            sim::registry::SetString(kAppsEntry, u"DisplayVersion", u"2024.8.29.1");
            sim::registry::SetDword(kAppsEntry, u"VersionMajor", 2024);
            sim::registry::SetDword(kAppsEntry, u"VersionMinor", 8);
        }
        if (c.driverVersion) AddDriverOfVersion(c.driverVersion);

        // The exit code is left unchecked because it differs between these cases and the test
        // before this one covers it. The checks inside RunQuiet still apply.
        RunQuiet();

        // Checked in both directions: an entry that was there must remain, and a missing one must
        // stay missing. In the latter case there are no values to read, so the loop moves on.
        ASSERT_EQ(sim::registry::KeyExists(kAppsEntry), c.entry);
        if (!c.entry) continue;
        EXPECT_EQ(sim::registry::GetString(kAppsEntry, u"DisplayVersion"), c.version);
        EXPECT_EQ(sim::registry::GetDword(kAppsEntry, u"VersionMajor"), c.major);
        EXPECT_EQ(sim::registry::GetDword(kAppsEntry, u"VersionMinor"), c.minor);
    }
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
    // The printer arrives at 5000 ms. Without a wait, or with one of 3 seconds, the run is over
    // before that; a wait of 30 seconds covers it. The upper-case switch in the last case also
    // shows that letter case does not matter.
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::Utf8(c.switches));
        MakeMachine(sim::control::DefaultSettings());
        sim::UsbPrinterRecord record;
        record.vendorId = kSupportedVendorLower;
        record.portNumber = 1;
        // The spooler is not restarted here as in other tests, so the run itself has to cope with
        // a spooler that was started before the printer arrived.
        sim::control::PlugUsbPrinterAt(record, 5000);

        EXPECT_EQ(RunQuiet(c.switches), c.exitCode);

        EXPECT_EQ(sim::control::Printers().size(), c.printers);
    }
}

TEST_F(QuietInstall, ALockedDriverFileAsksForARestart) {
    PlugPrinter(u"POS TR-A1T", 1);
    RestartSpooler();
    // An older build lies where the run stages its module, and the hold below keeps it from being
    // overwritten. The run can then only arrange the replacement for the next start, hence 3010
    // rather than 0.
    sim::control::WriteFileBytes(kDriverDirectory + u"\\qelrend6.dll", "an older build");
    sim::files::Hold(kDriverDirectory + u"\\qelrend6.dll", "spooler");

    EXPECT_EQ(RunQuiet(), DWORD(ERROR_SUCCESS_REBOOT_REQUIRED));

    // The staged file, and the spooler's copy of it in its version folder.
    EXPECT_EQ(sim::control::PendingMoves().size(), 2u);
    EXPECT_EQ(
        LogLines(kDefaultLog).back(),
        "One-click installation\trestart needed\t3010\tThe requested operation is successful. Changes will not be "
        "effective until the system is rebooted.");
}

// 3010 promises that the restart completes the work: the spooler registered
// the driver from the old file and loads its copy in its version folder.
TEST_F(QuietInstall, TheRestartItAsksForLeavesTheSpoolerLoadingThisPackagesModule) {
    // The copy in the version folder, which is the path the driver is registered with. The staged
    // file of the same name lies one folder above, so the log lines of the two differ only in
    // their last field.
    const std::u16string loaded = kDriverDirectory + u"\\3\\qelrend6.dll";
    const std::string waits =
        "\twaits for the restart\t3010\tThe requested operation is successful. Changes will not be effective "
        "until the system is rebooted.";
    const struct {
        const char* name;
        bool arranged;
        DWORD exitCode;
        std::string line;
    } cases[] = {
        {"arranged", true, ERROR_SUCCESS_REBOOT_REQUIRED,
         "Replace a file at the next system start" + waits + "\t" + sim::Utf8(loaded)},
        {"the move cannot be registered", false, ERROR_INSTALL_FAILURE,
         "Replace a file at the next system start\tfailed\t5\tAccess is denied.\t" + sim::Utf8(loaded)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        PlugPrinter(u"POS TR-A1T", 1);
        RestartSpooler();
        sim::control::WriteFileBytes(kDriverDirectory + u"\\qelrend6.dll", "an older build");
        sim::files::Hold(kDriverDirectory + u"\\qelrend6.dll", "spooler");
        // The match names the version folder, so the move of the staged file is not the one
        // refused. The case thus shows that a restart which would replace just the staged file is
        // not reported as 3010 but as a failure.
        if (!c.arranged) sim::control::InjectFault("MoveFileExW", ERROR_ACCESS_DENIED, -1, "\\3\\qelrend6.dll");

        EXPECT_EQ(RunQuiet(), c.exitCode);

        // The fault is lifted before the state is examined, so that it can affect nothing but the
        // run.
        sim::control::ClearFaults();
        auto lines = LogLines(kDefaultLog);
        EXPECT_EQ(LogLineOf(lines, "Replace a file at the next system start", sim::Utf8(loaded)), c.line);
        auto drivers = sim::control::PrinterDrivers();
        if (!c.arranged) {
            // No driver is left registered from the old file.
            EXPECT_TRUE(drivers.empty());
            EXPECT_TRUE(sim::control::Printers().empty());
            continue;
        }
        // The staged file waits for the restart too, with a line of its own. Together with the
        // line checked above, these are the two moves that the restart carries out.
        EXPECT_EQ(
            LogLineOf(lines, "Replace a file at the next system start", sim::Utf8(kDriverDirectory) + "\\qelrend6.dll"),
            "Replace a file at the next system start" + waits + "\t" + sim::Utf8(kDriverDirectory) + "\\qelrend6.dll");
        ASSERT_EQ(drivers.size(), 1u);
        ASSERT_TRUE(drivers[0].driverPath.has_value());
        // Windows file names ignore letter case, so the registered path may differ from the
        // expected one in that respect.
        EXPECT_TRUE(sim::EqualNoCase(*drivers[0].driverPath, loaded));
        // The restart has to come before the read below: until then the version folder still holds
        // the module made from the old file.
        EXPECT_TRUE(sim::control::Reboot().empty());
        EXPECT_EQ(sim::control::ReadFileBytes(*drivers[0].driverPath),
                  qeltest::PackageFileBytes(u"amd64", u"qelrend6.dll"));
        // The install folder keeps the package's file for a repair.
        EXPECT_EQ(sim::control::ReadFileBytes(kInstallFolder + u"\\amd64\\qelrend6.dll"),
                  qeltest::PackageFileBytes(u"amd64", u"qelrend6.dll"));
    }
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
        // The fault is set after the spooler's restart and just before the run, so that the
        // preparation of the case cannot run into it.
        sim::control::InjectFault(c.function, ERROR_ACCESS_DENIED);

        EXPECT_EQ(RunQuiet(), DWORD(ERROR_INSTALL_FAILURE));

        auto lines = LogLines(kDefaultLog);
        auto failed = std::find(lines.begin(), lines.end(), std::string(c.line));
        ASSERT_NE(failed, lines.end());
        // The line after the failed call's belongs to the step that needed the call, and it
        // carries the same error 5 together with the printer and its port. The assertion before it
        // ends the test when no line matches, so the iterator is valid here.
        EXPECT_EQ(failed[1], "Install the printer\tfailed\t5\tAccess is denied.\tPOS TR-A1T on USB001");
    }
}

TEST_F(QuietInstall, AFailedStepFailsTheRunAndIsNamedInTheLog) {
    PlugPrinter(u"POS TR-A1T", 1);
    RestartSpooler();
    sim::control::InjectFault("AddPrinterDriverW", ERROR_ACCESS_DENIED);

    // With a log file named, the lines go there and the default log is not made at all, which the
    // check below relies on.
    EXPECT_EQ(RunQuiet(u"/quiet /log:C:\\Users\\User\\pos.log"), DWORD(ERROR_INSTALL_FAILURE));

    EXPECT_TRUE(sim::control::Printers().empty());
    EXPECT_FALSE(sim::control::ReadFileBytes(kDefaultLog));
    auto lines = LogLines(u"C:\\Users\\User\\pos.log");
    // The tab closes the step's name, so a step whose name merely begins with these words is not
    // taken for it.
    EXPECT_EQ(LogLineOf(lines, "Install the printer\t"),
              "Install the printer\tfailed\t5\tAccess is denied.\tPOS TR-A1T on USB001");
    EXPECT_EQ(lines.back(), "One-click installation\tfailed\t1603\tFatal error during installation.");
}

TEST_F(QuietInstall, AStoppedSpoolerIsStartedFirst) {
    PlugPrinter(u"POS TR-A1T", 1);
    RestartSpooler();
    // The spooler was restarted with the printer plugged in and is stopped only now, so the port
    // is known to it and the one obstacle left to the run is the stopped service.
    StopSpooler();

    EXPECT_EQ(RunQuiet(), 0u);

    EXPECT_TRUE(sim::services::IsRunning(u"Spooler"));
    EXPECT_EQ(PrinterPorts(), (std::vector<std::u16string>{u"POS TR-A1T on USB001"}));
    EXPECT_EQ(LogLineOf(LogLines(kDefaultLog), "Start the print spooler"),
              "Start the print spooler\tdone\t0\tThe operation completed successfully.");
}

// A scan that breaks off must not pass for "no printer": the first four cases end with 1603 and a
// line naming the call that failed, not with 1167. The last case uses the same registry call as
// the one before it, but "not found" is an ordinary state there and logs no scan line.
TEST_F(QuietInstall, AScanThatCannotSeeEveryDeviceFailsTheRun) {
    const struct {
        const char* call;
        DWORD error;
        const char* match;
        DWORD exitCode;
        const char* line;
    } cases[] = {
        {"SetupDiGetClassDevsW", ERROR_NOT_ENOUGH_MEMORY, "", ERROR_INSTALL_FAILURE,
         "Scan the USB printers\tfailed\t8\tNot enough memory resources are available to process this "
         "command.\tSetupDiGetClassDevsW"},
        {"SetupDiEnumDeviceInterfaces", ERROR_INVALID_DATA, "", ERROR_INSTALL_FAILURE,
         "Scan the USB printers\tfailed\t13\tThe data is invalid.\tSetupDiEnumDeviceInterfaces"},
        {"SetupDiGetDeviceInterfaceDetailW", ERROR_INVALID_DATA, "", ERROR_INSTALL_FAILURE,
         "Scan the USB printers\tfailed\t13\tThe data is invalid.\tSetupDiGetDeviceInterfaceDetailW"},
        {"RegOpenKeyExW", ERROR_ACCESS_DENIED, "Device Parameters", ERROR_INSTALL_FAILURE,
         "Scan the USB printers\tfailed\t5\tAccess is denied.\tRegOpenKeyExW"},
        // A device whose port data is not written yet is no printer to
        // install on.
        {"RegOpenKeyExW", ERROR_FILE_NOT_FOUND, "Device Parameters", ERROR_DEVICE_NOT_CONNECTED, ""},
    };
    for (const auto& c : cases) {
        // The error is part of the trace because two cases share the function RegOpenKeyExW and
        // differ in the error alone.
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.error));
        MakeMachine(sim::control::DefaultSettings());
        PlugPrinter(u"POS TR-A1T", 1);
        RestartSpooler();
        // For the registry cases the match limits the fault to the "Device Parameters" key; other
        // keys open as usual, so the run reaches the scan.
        sim::control::InjectFault(c.call, c.error, -1, c.match);

        EXPECT_EQ(RunQuiet(), c.exitCode);

        sim::control::ClearFaults();
        EXPECT_TRUE(sim::control::Printers().empty());
        EXPECT_EQ(LogLineOf(LogLines(kDefaultLog), "Scan the USB printers"), c.line);
    }
}

// A run that fails takes back what it added, the printers it installed
// before the failure included, and leaves what was there before it.
TEST_F(QuietInstall, AFailedRunTakesBackWhatItAdded) {
    // Another vendor's driver and printer are there before the run. They share the version folder
    // with our files, so the undo must pick out its own and may not simply clear what it finds.
    sim::control::AddPrinterDriver(
        qeltest::OtherVendorsDriver(u"Kitchen Label", u"Windows x64", kDriverDirectory + u"\\3", u"kitchen"));
    sim::control::AddPrinter(qeltest::PrinterOnPort(u"Kitchen", u"LPT1:", u"Kitchen Label"));
    PlugPrinter(u"POS TR-A1T", 1);
    PlugPrinter(u"POS HV-3", 2);
    RestartSpooler();
    // Only the creation of the POS TR-A1T printer is refused. POS HV-3 is installed completely, so
    // the run has a finished printer to take back as well as a half-finished one.
    sim::control::InjectFault("AddPrinterW", ERROR_ACCESS_DENIED, -1, "POS TR-A1T");

    EXPECT_EQ(RunQuiet(), DWORD(ERROR_INSTALL_FAILURE));

    sim::control::ClearFaults();
    EXPECT_EQ(PrinterPorts(), (std::vector<std::u16string>{u"Kitchen on LPT1:"}));
    auto drivers = sim::control::PrinterDrivers();
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0].name, u"Kitchen Label");
    EXPECT_TRUE(sim::control::DriverPackages().empty());
    // The first three are the staged files; the last is the copy in the version folder, where the
    // other vendor's driver has its files too.
    for (const char16_t* file : {u"qelrend6.dll", u"qelrend6ui.dll", u"qelrend6.dat", u"3\\qelrend6.dll"})
        EXPECT_FALSE(sim::control::FileExists(kDriverDirectory + u"\\" + file)) << sim::Utf8(file);
    auto lines = LogLines(kDefaultLog);
    // Each undo line: its step, and what it took back.
    std::vector<std::string> undone;
    for (const auto& line : lines) {
        if (line.compare(0, 5, "Undo:") != 0) continue;
        // Keeps the first and the last field: "Undo: delete the printer, done, 0, message, POS
        // HV-3" becomes "Undo: delete the printer, POS HV-3". The result between them is checked
        // on the next line.
        undone.push_back(line.substr(0, line.find('\t')) + "\t" + line.substr(line.rfind('\t') + 1));
        EXPECT_NE(line.find("\tdone\t0\t"), std::string::npos) << line;
    }
    // The order is part of the expectation. A printer goes before its driver, the drivers before
    // the package they came from, and the staged files last. There is no printer line for POS
    // TR-A1T, as its printer was never created.
    const std::vector<std::string> expected = {
        "Undo: delete the printer\tPOS HV-3",
        "Undo: remove the printer driver\tPOS HV-3",
        "Undo: remove the printer driver\tPOS TR-A1T",
        "Undo: remove the driver package\tC:\\Windows\\System32\\DriverStore\\FileRepository\\qelpack.inf_amd64_",
        "Undo: remove the staged driver files\t" + sim::Utf8(kDriverDirectory),
    };
    // Equal sizes are asserted first, so the index below stays within both lists. The entries are
    // compared as prefixes because the package's folder name goes on after "amd64_" with a part
    // the test does not fix.
    ASSERT_EQ(undone.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(undone[i].substr(0, expected[i].size()), expected[i]);
    EXPECT_EQ(lines.back(), "One-click installation\tfailed\t1603\tFatal error during installation.");
}

// A driver of ours that is there already, as an earlier or later package
// left it: its files in the version folder, the printer on its port with
// the user's settings.
struct InstalledVersion {
    // Packed as in AddDriverOfVersion: 0x07E7000600010001 is 2023.6.1.1.
    uint64_t version;
    // The start of each file's content, to which the file's own name is added. "a newer build of "
    // gives the module the content "a newer build of qelrend6.dll", so the three files differ from
    // one another and from the package's.
    std::string bytes;
};

// Files go into the version folder alone, so a test can tell by the folder above whether a run
// staged anything. The driver is registered before the printer that names it. An empty infPath
// leaves the one that DriverOfThePackage gives.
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
    // These three settings are not the installer's doing, so finding them after an upgrade shows
    // that the printer was kept and not deleted and made anew.
    printer.comment = u"front desk";
    printer.location = u"hall";
    printer.shareName = u"desk";
    sim::control::AddPrinter(printer);
}

std::vector<std::string> LogStepsAndResults() {
    std::vector<std::string> steps;
    for (const auto& line : LogLines(kDefaultLog)) {
        size_t result = line.find('\t');
        // Cuts at the second tab, leaving step and result: "Install the printer, present, 0, ..."
        // becomes "Install the printer, present". A line without a tab stays whole, because npos +
        // 1 wraps to 0 and the search from there finds nothing either.
        steps.push_back(line.substr(0, line.find('\t', result + 1)));
    }
    return steps;
}

bool Logged(const std::string& stepAndResult) {
    auto steps = LogStepsAndResults();
    // Compares whole entries, not beginnings, so the argument must hold both step and result with
    // the tab between them.
    return std::find(steps.begin(), steps.end(), stepAndResult) != steps.end();
}

// The same for a line with data of its own, in its last field.
bool Logged(const std::string& stepAndResult, const std::string& data) {
    auto lines = LogLines(kDefaultLog);
    auto steps = LogStepsAndResults();
    for (size_t i = 0; i < lines.size(); ++i) {
        // Both lists have one entry per log line in the same order, so index i means the same line
        // in each. Step and data have to match on one line; a match spread over two lines does not
        // count.
        if (steps[i] == stepAndResult && lines[i].substr(lines[i].rfind('\t') + 1) == data) return true;
    }
    return false;
}

// An older driver of ours is replaced by this version, under its name, so
// that its printer keeps its port and settings; the older package leaves
// the store once no driver uses it.
TEST_F(QuietInstall, AnOlderDriverIsUpgradedAndItsPrinterKept) {
    qeltest::WritePackageTree(u"C:\\Older", "06/01/2023,2023.6.1.1");
    std::u16string olderPackage = sim::control::StageDriverPackage(u"C:\\Older\\qelpack.inf");
    ASSERT_FALSE(olderPackage.empty());
    // The version equals the date and number given to the older package, 2023.6.1.1, and the path
    // ties the driver to that package. The log line checked below names this version as the one
    // replaced.
    InstallOurDriver({0x07E7000600010001ull, "an older build of "}, olderPackage);
    PlugPrinter(u"POS TR-A1T", 1);
    RestartSpooler();

    EXPECT_EQ(RunQuiet(), 0u);

    auto drivers = sim::control::PrinterDrivers();
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0].name, u"POS TR-A1T");
    EXPECT_EQ(drivers[0].driverVersion, qeltest::kDriverVersion);
    for (const char16_t* file : {u"qelrend6.dll", u"qelrend6ui.dll"}) {
        // The modules are compared with the files for this machine's architecture, while the data
        // file has a folder of its own and is therefore checked apart from them.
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
    // One package remains, and this shows that it is the new one and not the older one left in
    // place.
    EXPECT_NE(packages[0].infPath, olderPackage);
    EXPECT_TRUE(Logged("Upgrade the printer driver\tdone", "POS TR-A1T, version 2023.6.1.1"));
    EXPECT_TRUE(Logged("Remove an older driver package\tdone", sim::Utf8(olderPackage)));
    // The result is "present" because the printer kept its name and port; only the driver beneath
    // it changed.
    EXPECT_TRUE(Logged("Install the printer\tpresent", "POS TR-A1T on USB001"));
}

// The upgrade's 3010 promises the same as a new driver's: the spooler
// loads the upgraded driver's module from its version folder, where the
// old one stays until the restart replaces it too.
TEST_F(QuietInstall, AnUpgradeThatWaitsForTheRestartCompletesThere) {
    const std::u16string loaded = kDriverDirectory + u"\\3\\qelrend6.dll";
    const struct {
        const char* name;
        bool arranged;
        DWORD exitCode;
        std::string result;
    } cases[] = {
        {"arranged", true, ERROR_SUCCESS_REBOOT_REQUIRED, "waits for the restart"},
        {"the move cannot be registered", false, ERROR_INSTALL_FAILURE, "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        InstallOurDriver({0x07E7000600010001ull, "an older build of "});
        PlugPrinter(u"POS TR-A1T", 1);
        RestartSpooler();
        // The locked file is the staged one. The version folder holds another old module, written
        // by InstallOurDriver, and both have to be replaced for the restart to complete the
        // upgrade.
        sim::control::WriteFileBytes(kDriverDirectory + u"\\qelrend6.dll", "an older build");
        sim::files::Hold(kDriverDirectory + u"\\qelrend6.dll", "spooler");
        if (!c.arranged) sim::control::InjectFault("MoveFileExW", ERROR_ACCESS_DENIED, -1, "\\3\\qelrend6.dll");

        EXPECT_EQ(RunQuiet(), c.exitCode);

        sim::control::ClearFaults();
        EXPECT_TRUE(Logged("Replace a file at the next system start\t" + c.result, sim::Utf8(loaded)));
        // Where the move is refused, the exit code and the log line are all this case checks; what
        // follows describes a restart that was arranged.
        if (!c.arranged) continue;
        auto drivers = sim::control::PrinterDrivers();
        ASSERT_EQ(drivers.size(), 1u);
        ASSERT_TRUE(drivers[0].driverPath.has_value());
        EXPECT_TRUE(sim::EqualNoCase(*drivers[0].driverPath, loaded));
        EXPECT_TRUE(sim::control::Reboot().empty());
        EXPECT_EQ(sim::control::ReadFileBytes(loaded), qeltest::PackageFileBytes(u"amd64", u"qelrend6.dll"));
    }
}

// A newer driver of ours stays as it is, and so does everything else.
TEST_F(QuietInstall, ANewerDriverEndsTheRunChangingNothing) {
    // This version is 2025.1.1.1, later than the package's 2024.8.29.1, so the run has to stop
    // before it touches anything.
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
    // Nothing was staged, and the driver store checked next is empty as well: the comparison of
    // versions comes before the first change, not after it.
    EXPECT_FALSE(sim::control::FileExists(kDriverDirectory + u"\\qelrend6.dll"));
    EXPECT_TRUE(sim::control::DriverPackages().empty());
    EXPECT_EQ(PrinterPorts(), (std::vector<std::u16string>{u"POS TR-A1T on USB001"}));
    EXPECT_TRUE(
        Logged("Compare with the installed printer driver\tnewer version installed", "POS TR-A1T, version 2025.1.1.1"));
    EXPECT_EQ(LogStepsAndResults().back(), "One-click installation\tanother version is installed");
}

// Running this version again puts back what is missing or damaged of ours;
// with nothing wrong it changes nothing.
TEST_F(QuietInstall, TheSameVersionAgainRepairsWhatIsMissingOrDamaged) {
    // A null file means that nothing is harmed. Otherwise the file is either deleted or
    // overwritten, depending on remove.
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
        // Read after the first run and before the damage, so it holds what the repair has to
        // restore. The case without a file looks at the module instead, to show that it stays
        // unchanged.
        auto intact = sim::control::ReadFileBytes(kDriverDirectory + u"\\3\\" + (c.file ? c.file : u"qelrend6.dll"));
        if (c.file && c.remove) sim::control::RemovePath(kDriverDirectory + u"\\3\\" + c.file);
        else if (c.file) sim::control::WriteFileBytes(kDriverDirectory + u"\\3\\" + c.file, "damaged");
        // Removes the first run's log, so that the search for a repair line below sees the second
        // run alone.
        sim::control::RemovePath(kDefaultLog);

        EXPECT_EQ(RunQuiet(), 0u);

        EXPECT_EQ(sim::control::ReadFileBytes(kDriverDirectory + u"\\3\\" + (c.file ? c.file : u"qelrend6.dll")),
                  intact);
        // Works both ways: with nothing wrong, a repair line in the log would be a failure.
        EXPECT_EQ(Logged("Repair the printer driver\tdone", "POS TR-A1T"), c.repaired);
        EXPECT_EQ(PrinterPorts(), (std::vector<std::u16string>{u"POS TR-A1T on USB001"}));
        EXPECT_EQ(sim::control::DriverPackages().size(), 1u);
    }
}

TEST_F(QuietInstall, AnotherInstanceKeepsTheRunFromStarting) {
    PlugPrinter(u"POS TR-A1T", 1);
    // The lock of an instance that runs.
    InstanceLock lock;
    // Both checks are needed: the function's success alone is not taken as proof that a mutex is
    // held, and without one the run would find nothing in its way.
    ASSERT_TRUE(TakeInstanceLock(lock));
    ASSERT_NE(lock.Mutex, nullptr);

    EXPECT_EQ(RunQuiet(), DWORD(ERROR_INSTALL_ALREADY_RUNNING));

    // Released after the run has ended, since it must meet the lock while it is held.
    ReleaseInstanceLock(lock);
    EXPECT_TRUE(sim::control::Printers().empty());
    // The whole list is compared, so this refusal must be the run's sole step: neither the scan
    // nor the staging may have begun.
    EXPECT_EQ(deployment_test::StepLines(kDefaultLog),
              (std::vector<std::string>{"Take the instance lock\tanother instance runs\t1618\tAnother installation is "
                                        "already in progress. Complete that installation before proceeding with this "
                                        "install."}));
}

TEST_F(QuietInstall, ASwitchThatCannotBeUsedIsRefused) {
    PlugPrinter(u"POS TR-A1T", 1);

    // "soon" is not a number of seconds. The run is refused rather than carried on without a wait,
    // so that a mistyped command shows up as 1639 in the deployment tool.
    EXPECT_EQ(RunQuiet(u"/quiet /wait:soon"), DWORD(ERROR_INVALID_COMMAND_LINE));

    EXPECT_TRUE(sim::control::Printers().empty());
    // The log ends with the command line's step and not with the line for the whole installation,
    // because the run is refused before the installation begins.
    EXPECT_EQ(
        LogLines(kDefaultLog).back(),
        "Read the command line\tfailed\t1639\tInvalid command line argument. Consult the Windows Installer SDK for "
        "detailed command line help.");
}

TEST_F(QuietInstall, AnInteractiveRunKeepsNoLogUnlessAskedTo) {
    PlugPrinter(u"POS TR-A1T", 1);
    RestartSpooler();
    // The button with the identifier IDCANCEL reads "Done" once the installation is over, so
    // requiring that text keeps the scripted user from cancelling the work halfway.
    sim::control::ScriptUser(
        {sim::control::UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).TextEquals(IDCANCEL, u"Done").Click(IDCANCEL)});
    EXPECT_EQ(Run(kInstaller), std::optional<DWORD>(0));
    EXPECT_FALSE(sim::control::ReadFileBytes(kDefaultLog));

    // A new machine, because on the old one the printer would already be there and the log would
    // say "present" instead of "installed".
    MakeMachine(sim::control::DefaultSettings());
    PlugPrinter(u"POS TR-A1T", 1);
    RestartSpooler();
    sim::control::ScriptUser(
        {sim::control::UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).TextEquals(IDCANCEL, u"Done").Click(IDCANCEL)});
    EXPECT_EQ(Run(kInstaller + u" /log:C:\\Users\\User\\pos.log"), std::optional<DWORD>(0));
    EXPECT_EQ(LogLineOf(LogLines(u"C:\\Users\\User\\pos.log"), "Install the printer\t"),
              "Install the printer\tinstalled\t0\tThe operation completed successfully.\tPOS TR-A1T on USB001");
}

}  // namespace
