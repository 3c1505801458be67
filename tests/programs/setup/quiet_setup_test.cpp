// setup run by a deployment tool: "/quiet" (or "/q", "/S") unpacks, runs the
// one-click installer without a window instead of the interactive wizard,
// waits for it and exits with its code; every run that leaves the
// uninstaller registers the package among installed apps.
#include <functional>

#include "installer/install/vendor.h"
#include "common/instance_lock.h"
#include "platform/host/devices/devices.h"
#include "platform/host/files/files.h"
#include "platform/host/registry/registry.h"
#include "platform/host/spooler/spooler.h"
#include "platform/host/windows/user_script.h"
#include "tests/support/log_reader.h"
#include "tests/support/setup_machine.h"

namespace setuptest {
namespace {

using deployment_test::LogLineOf;
using deployment_test::LogLines;
using deployment_test::StepLines;

using deployment_test::kDefaultLog;

// Runs the setup program on a simulated machine and checks that its exit code agrees with what it
// left behind: files, printers, drivers, the registry entry and the log. A test prepares the
// machine (a printer, a fault, an earlier version), calls RunQuiet or RunSetup, then reads the
// machine's state back. MakeMachine replaces the machine, so whatever was set up on the previous
// one, including RunPackageProgramsForReal, has to be set up again after it. A failing run must
// either take back all it added or leave the uninstaller together with its registry entry.
class QuietSetup : public SetupMachine {
protected:
    void SetUp() override {
        SetupMachine::SetUp();
        // Without this a started package program is only recorded, and no printer, installer exit
        // code or installer log line would come of it.
        RunPackageProgramsForReal();
    }

    // The description becomes the name of the installed printer and port number 1 becomes USB001;
    // the expected log lines and the upgrade test rely on both.
    static void PlugPrinter() {
        sim::UsbPrinterRecord printer;
        printer.vendorId = sim::Str(kSupportedVendorLower);
        printer.portDescription = u"POS TR-A1T";
        printer.portNumber = 1;
        sim::control::PlugUsbPrinter(printer);
    }

    // Each quiet run made through here is also checked for silence: no dialog and no message box.
    // These are EXPECT checks because gtest's ASSERT macros cannot be used in a function that
    // returns a value. A run without an exit code yields 0xFFFFFFFF, which matches no code these
    // tests expect.
    static DWORD RunQuiet(const std::u16string& tail) {
        auto exitCode = RunSetup(tail);
        EXPECT_TRUE(exitCode.has_value());
        EXPECT_FALSE(sim::control::LastDialog().has_value());
        EXPECT_TRUE(sim::control::MessageBoxes().empty());
        return exitCode.value_or(0xFFFFFFFF);
    }

    // The machine's local date as YYYYMMDD.
    static std::u16string Today() {
        SYSTEMTIME now = {};
        GetLocalTime(&now);
        char text[16];
        // Month and day are padded to two digits, so 5 March 2024 gives 20240305, the same width
        // on any day.
        std::snprintf(text, sizeof text, "%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
        return sim::Utf16(text);
    }

    // The bytes of the files below a folder of the machine, in KiB, rounded up.
    static DWORD KilobytesOf(const std::u16string& folder) {
        uint64_t bytes = 0;
        for (const auto& name : TreeOf(folder)) {
            // TreeOf lists folders too, with a slash at the end; they hold no bytes of their own.
            if (name.back() == '/') continue;
            std::u16string path = folder + u"\\" + sim::Utf16(name);
            // TreeOf separates with forward slashes, while the machine's files are looked up here
            // by backslash paths.
            for (auto& c : path) c = c == u'/' ? u'\\' : c;
            bytes += sim::control::ReadFileBytes(path).value_or("").size();
        }
        // Adding 1023 before dividing rounds up: 1 byte gives 1, 1024 bytes give 1, 1025 bytes
        // give 2, and an empty folder gives 0.
        return DWORD((bytes + 1023) / 1024);
    }
};

// Each spelling of the quiet switch has to lead to the same installation: slash, one or two
// dashes, either letter case, and beside another switch in either order.
TEST_F(QuietSetup, InstallsThePluggedPrinterWithoutTheWizardAndExitsWithTheInstallersCode) {
    for (const char16_t* tail : {u"/quiet", u"/q", u"/S", u"/quiet /Upgrade", u"/qn", u"/silent", u"/verysilent",
                                 u"/passive", u"-q", u"--quiet", u"/Upgrade -QN"}) {
        SCOPED_TRACE(sim::Utf8(tail));
        // A new machine for each spelling keeps the printer of the previous pass from satisfying
        // the checks of this one.
        MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);
        RunPackageProgramsForReal();
        PlugPrinter();

        EXPECT_EQ(RunQuiet(tail), 0u);

        ExpectPayloadIn(kInstallFolder);
        auto printers = sim::control::Printers();
        ASSERT_EQ(printers.size(), 1u);
        EXPECT_EQ(printers[0].name, u"POS TR-A1T");
        auto started = Started();
        // The first entry is setup itself, so two entries mean that exactly one further program
        // was started.
        ASSERT_EQ(started.size(), 2u);
        // The installer is given a wait of 0 and the default log explicitly when the command line
        // names neither, and /Upgrade is not handed on to it.
        EXPECT_EQ(sim::Utf8(started[1].commandLine),
                  sim::Utf8(u"\"" + kInstallFolder + u"\\qelclick.exe\" /quiet /wait:0 /log:\"" + kDefaultLog + u"\""));
        EXPECT_FALSE(sim::control::FileExists(kInstallFolder + u"\\qelwizard.exe"));
        // The uninstaller in the top folder has to be the build for this machine's processor, here
        // the one unpacked below amd64.
        EXPECT_EQ(sim::control::ReadFileBytes(kInstallFolder + u"\\qelremove.exe"),
                  sim::control::ReadFileBytes(kInstallFolder + u"\\amd64\\qelremove.exe"));
        auto lines = LogLines(kDefaultLog);
        EXPECT_EQ(LogLineOf(lines, "Unpack"),
                  "Unpack the driver package\tdone\t0\tThe operation completed successfully.");
        // The tab belongs to the key: it ends the step's name, so a step whose name goes on after
        // these words does not match.
        EXPECT_EQ(LogLineOf(lines, "Install the printer\t"),
                  "Install the printer\tinstalled\t0\tThe operation completed successfully.\tPOS TR-A1T on USB001");
        EXPECT_EQ(lines.back(), "Setup\tdone\t0\tThe operation completed successfully.");
    }
}

// No printer is plugged in, so the installer ends with 1167 and setup has to exit with that same
// code.
TEST_F(QuietSetup, PassesTheWaitTheLogAndTheInstallersOutcomeOn) {
    EXPECT_EQ(RunQuiet(u"/quiet /wait:2 /log:\"C:\\Users\\User\\pos deploy.log\""), DWORD(ERROR_DEVICE_NOT_CONNECTED));

    auto started = Started();
    ASSERT_EQ(started.size(), 2u);
    // The log path contains a space, so it has to reach the installer in quotes, or it would be
    // split into two arguments.
    EXPECT_EQ(sim::Utf8(started[1].commandLine),
              sim::Utf8(u"\"" + kInstallFolder +
                        u"\\qelclick.exe\" /quiet /wait:2 /log:\"C:\\Users\\User\\pos deploy.log\""));
    // The missing printer does not undo the run: the driver package stays in the store, and
    // therefore the entry among installed apps has to be there as well.
    EXPECT_EQ(sim::control::DriverPackages().size(), 1u);
    // With a log named on the command line nothing may be written to the default one.
    EXPECT_FALSE(sim::control::ReadFileBytes(kDefaultLog));
    auto lines = LogLines(u"C:\\Users\\User\\pos deploy.log");
    EXPECT_EQ(lines.back(), "Setup\tno supported printer plugged in\t1167\tThe device is not connected.");
    EXPECT_TRUE(sim::registry::KeyExists(kAppsEntry));
}

// Another installer or uninstaller holds the instance lock; another setup
// holds its own lock also while its installer runs.
TEST_F(QuietSetup, AnotherInstanceOfTheInstallerIsReported) {
    // The first pass keeps the instance lock held; the second holds only setup's own lock. Either
    // one alone has to stop the run.
    for (bool setupsOwn : {false, true}) {
        SCOPED_TRACE(setupsOwn ? "setup's lock" : "instance lock");
        MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);
        RunPackageProgramsForReal();
        PlugPrinter();
        InstanceLock lock;
        HANDLE setupLock = nullptr;
        ASSERT_TRUE(TakeInstanceLock(lock));
        ASSERT_NE(lock.Mutex, nullptr);
        // Another setup whose installer runs: its own lock stays, the
        // instance lock is the installer's.
        if (setupsOwn) {
            ASSERT_TRUE(TakeSetupLock(lock, &setupLock));
            ReleaseInstanceMutex(lock);
        }

        // The locks are still held at this point; releasing them any earlier would let the run go
        // ahead.
        EXPECT_EQ(RunQuiet(u"/quiet"), DWORD(ERROR_INSTALL_ALREADY_RUNNING));

        // The handle is null in the first pass, where setup's own lock was never taken.
        if (setupLock) CloseHandle(setupLock);
        ReleaseInstanceLock(lock);
        EXPECT_TRUE(sim::control::Printers().empty());
        // Nothing is unpacked under the running installation.
        EXPECT_EQ(Started().size(), 1u);
        EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
        EXPECT_EQ(LogLines(kDefaultLog).back(),
                  "Setup\tanother instance runs\t1618\tAnother installation is already in "
                  "progress. Complete that installation before proceeding with this install.");
    }
}

// An interactive run given a log tells in it when its installer did not
// start; it still exits with 0, as it always did.
TEST_F(QuietSetup, AnInteractiveRunLogsAnInstallerThatDidNotStart) {
    const std::u16string log = u"C:\\Users\\User\\setup.log";
    // The last argument limits the fault to starts that mention the wizard, so setup itself still
    // starts.
    sim::control::InjectFault("CreateProcessW", ERROR_ACCESS_DENIED, -1, "qelwizard");

    EXPECT_EQ(RunSetup(u"/log:\"" + log + u"\""), std::optional<DWORD>(0));

    auto lines = LogLines(log);
    // This step carries the error of the call that failed, 5, while the closing line carries the
    // outcome of the whole run, 1603.
    EXPECT_EQ(LogLineOf(lines, "Start the installer"), "Start the installer\tfailed\t5\tAccess is denied.");
    EXPECT_EQ(lines.back(), "Setup\tfailed\t1603\tFatal error during installation.");
}

// Three runs that fail before any installer is started, which is why the machines made along the
// way do without RunPackageProgramsForReal.
TEST_F(QuietSetup, FailuresEndTheRunWithACodeInsteadOfAMessage) {
    const std::u16string blocked = kInstallFolder + u"\\amd64\\qelrend6.dll";
    sim::control::WriteFileBytes(blocked, "an earlier driver module");
    // With the spooler holding the file open, setup cannot replace it and unpacking stops there
    // with error 32.
    sim::files::Hold(blocked, "spooler");

    EXPECT_EQ(RunQuiet(u"/quiet"), DWORD(ERROR_INSTALL_FAILURE));

    EXPECT_EQ(Started().size(), 1u);
    auto lines = LogLines(kDefaultLog);
    // The error of the call that failed, and the entry it failed on.
    const std::string inUse = "32\tThe process cannot access the file because it is being used by another process.";
    // The entry is named as in the package, with a forward slash, and not by its path on the
    // machine.
    EXPECT_EQ(LogLineOf(lines, "Unpack an entry"), "Unpack an entry\tfailed\t" + inUse + "\tamd64/qelrend6.dll");
    EXPECT_EQ(LogLineOf(lines, "Unpack the driver package"), "Unpack the driver package\tfailed\t" + inUse);
    EXPECT_EQ(lines.back(), "Setup\tfailed\t1603\tFatal error during installation.");
    EXPECT_FALSE(sim::registry::KeyExists(kAppsEntry));

    // A processor the package has no support for; the run has to end before the installer starts
    // and without a registry entry.
    MakeMachine(6);
    EXPECT_EQ(RunQuiet(u"/S"), DWORD(ERROR_INSTALL_PLATFORM_UNSUPPORTED));
    EXPECT_EQ(Started().size(), 1u);
    EXPECT_FALSE(sim::registry::KeyExists(kAppsEntry));

    MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);
    // A log switch with nothing after the colon is a command line error, and it has to be found
    // before anything is unpacked.
    EXPECT_EQ(RunQuiet(u"/quiet /log:"), DWORD(ERROR_INVALID_COMMAND_LINE));
    EXPECT_EQ(Started().size(), 1u);
    EXPECT_FALSE(sim::control::FileExists(kInstallFolder + u"\\qelpack.inf"));
}

// A quiet run that fails leaves the machine as it found it: nothing of the
// package stays behind without its uninstaller, and the log tells what was
// taken back.
TEST_F(QuietSetup, AFailedRunTakesBackWhatItAdded) {
    // The undone list holds the beginnings of the expected undo lines, in the order they must
    // appear in the log: the latest addition is taken back first and the install folder last. A
    // run that stops while unpacking has only the last two to undo. A null function means that no
    // fault is injected and the processor alone makes the run fail.
    const struct {
        const char* name;
        WORD processor;
        const char* function;
        DWORD error;
        const char* match;
        DWORD exitCode;
        std::vector<std::string> undone;
    } cases[] = {
        {"the spooler refuses the driver",
         PROCESSOR_ARCHITECTURE_AMD64,
         "AddPrinterDriverW",
         ERROR_ACCESS_DENIED,
         "",
         ERROR_INSTALL_FAILURE,
         {"Undo: remove the driver package\tdone", "Undo: remove the staged driver files\tdone",
          "Undo: remove what this run unpacked into the install folder\tdone",
          "Undo: remove the install folder\tdone"}},
        {"the disk fills while unpacking",
         PROCESSOR_ARCHITECTURE_AMD64,
         "WriteFile",
         ERROR_DISK_FULL,
         "qelrend6.dat",
         ERROR_INSTALL_FAILURE,
         {"Undo: remove what this run unpacked into the install folder\tdone",
          "Undo: remove the install folder\tdone"}},
        {"the processor is not supported",
         6,
         nullptr,
         0,
         "",
         ERROR_INSTALL_PLATFORM_UNSUPPORTED,
         {"Undo: remove what this run unpacked into the install folder\tdone",
          "Undo: remove the install folder\tdone"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(c.processor);
        RunPackageProgramsForReal();
        PlugPrinter();
        if (c.function) sim::control::InjectFault(c.function, c.error, -1, c.match);

        EXPECT_EQ(RunQuiet(u"/quiet"), c.exitCode);

        // The faults are lifted before the machine is inspected, so that they cannot affect the
        // checks themselves.
        sim::control::ClearFaults();
        EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
        EXPECT_FALSE(sim::registry::KeyExists(kAppsEntry));
        EXPECT_TRUE(sim::control::DriverPackages().empty());
        EXPECT_TRUE(sim::control::PrinterDrivers().empty());
        EXPECT_TRUE(sim::control::Printers().empty());
        // An empty version folder "3" may remain in the driver directory; a file left in it would
        // show up as a further name and fail the check.
        EXPECT_TRUE(TreeOf(qeltest::kDriverDirectory).empty() ||
                    TreeOf(qeltest::kDriverDirectory) == std::set<std::string>{"3/"});
        auto lines = LogLines(kDefaultLog);
        std::vector<std::string> undone;
        for (const auto& line : lines) {
            if (line.compare(0, 5, "Undo:") == 0) undone.push_back(line);
        }
        // The counts have to agree before the loop, which uses one index for both lists.
        ASSERT_EQ(undone.size(), c.undone.size());
        for (size_t i = 0; i < undone.size(); ++i) {
            // Only the beginning is compared, because each logged line goes on with an error code
            // and its text.
            EXPECT_EQ(undone[i].substr(0, c.undone[i].size()), c.undone[i]);
            // An undo step that is logged but did not succeed is not enough: each one has to
            // report done with code 0.
            EXPECT_NE(undone[i].find("\tdone\t0\t"), std::string::npos) << undone[i];
        }
        // The 12 characters cover "Setup", the tab and "failed"; the code after them differs
        // between the cases, 1603 or 1633.
        EXPECT_EQ(lines.back().substr(0, 12), "Setup\tfailed");
    }
}

// A run that may leave something of ours installed keeps the way out of it:
// the uninstaller and the entry that leads to it stay, and the run fails.
TEST_F(QuietSetup, AFailedRunThatLeavesSomethingInstalledKeepsTheUninstaller) {
    // The arrow ties the match to the target of a copy, so only a copy onto the uninstaller's
    // place fails and not one that reads from it.
    const std::u16string placedUninstaller = u" -> " + kInstallFolder + u"\\qelremove.exe";
    // Each case carries a function because the faults are of different kinds and have to be set on
    // the machine made for that case.
    const struct {
        const char* name;
        std::function<void()> fault;
        DWORD exitCode;
    } cases[] = {
        // The installer's undo cannot reach the spooler again.
        {"the spooler stops for good", [] { sim::control::StopServiceInOthersAt("AddPrinterW", 0, u"Spooler"); },
         ERROR_INSTALL_FAILURE},
        {"the installer's outcome cannot be read",
         [] { sim::control::InjectFaultInOthers("GetExitCodeProcess", ERROR_ACCESS_DENIED, 0, 1, ""); },
         ERROR_INSTALL_FAILURE},
        // The package's uninstaller is the one-click installer placed for the run.
        {"the uninstaller cannot be copied",
         [&] {
             // The lambda refers to the local string above, which outlives the calls made in the
             // loop.
             sim::control::InjectFaultInOthers("CopyFileW", ERROR_ACCESS_DENIED, 0, -1, sim::Utf8(placedUninstaller));
         },
         ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);
        RunPackageProgramsForReal();
        PlugPrinter();
        c.fault();

        // The case of the failed uninstaller copy expects 0: the printer was installed, and that
        // copy alone does not make the run fail.
        EXPECT_EQ(RunQuiet(u"/quiet"), c.exitCode);

        sim::control::ClearFaults();
        EXPECT_TRUE(sim::control::FileExists(kInstallFolder + u"\\qelremove.exe"));
        EXPECT_TRUE(sim::registry::KeyExists(kAppsEntry));
        // No file of this name may be left in the install folder once the run is over.
        EXPECT_FALSE(sim::control::FileExists(kInstallFolder + u"\\qelclick.kept"));
    }
}

// A failed run over an installation leaves that installation whole.
TEST_F(QuietSetup, AFailedRunKeepsTheInstallationThatWasThere) {
    PlugPrinter();
    // The rest of the test compares with this installation, so without it there is no point in
    // going on.
    ASSERT_EQ(RunQuiet(u"/quiet"), 0u);
    auto entry = sim::registry::GetString(kAppsEntry, u"DisplayVersion");
    auto uninstaller = sim::control::ReadFileBytes(kInstallFolder + u"\\qelremove.exe");
    sim::UsbPrinterRecord second;
    second.vendorId = sim::Str(kSupportedVendorLower);
    second.portDescription = u"POS HV-3";
    second.portNumber = 2;
    sim::control::PlugUsbPrinter(second);
    // The fault applies only to the second printer; the failure therefore comes after the run has
    // begun adding to a machine that already has a working installation.
    sim::control::InjectFault("AddPrinterW", ERROR_ACCESS_DENIED, -1, "POS HV-3");

    EXPECT_EQ(RunQuiet(u"/quiet"), DWORD(ERROR_INSTALL_FAILURE));

    sim::control::ClearFaults();
    auto printers = sim::control::Printers();
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0].name, u"POS TR-A1T");
    // Only the first printer's driver may be left. The driver package counts once and stays,
    // because the installation that was there before needs it.
    ASSERT_EQ(sim::control::PrinterDrivers().size(), 1u);
    EXPECT_EQ(sim::control::PrinterDrivers()[0].name, u"POS TR-A1T");
    EXPECT_EQ(sim::control::DriverPackages().size(), 1u);
    ExpectPayloadIn(kInstallFolder);
    EXPECT_EQ(sim::control::ReadFileBytes(kInstallFolder + u"\\qelremove.exe"), uninstaller);
    EXPECT_EQ(sim::registry::GetString(kAppsEntry, u"DisplayVersion"), entry);
    // The undo names the driver of the second printer, which is the one this run had added.
    EXPECT_EQ(LogLineOf(LogLines(kDefaultLog), "Undo: remove the printer driver\t"),
              "Undo: remove the printer driver\tdone\t0\tThe operation completed successfully.\tPOS HV-3");
}

// Over an older version a quiet run upgrades the driver, keeps the printer
// and names this version among installed apps.
TEST_F(QuietSetup, AnOlderInstalledVersionIsUpgraded) {
    sim::DriverRecord older = qeltest::DriverOfThePackage();
    // The spooler's copies get recognisable contents, so that the byte comparison after the run
    // shows whether they were really replaced.
    for (const char16_t* file : {u"qelrend6.dll", u"qelrend6ui.dll", u"qelrend6.dat"})
        sim::control::WriteFileBytes(qeltest::kDriverDirectory + u"\\3\\" + file, "an older build");
    // The version packs four 16-bit numbers: 07E7, 0006, 0001 and 0001 are 2023.6.1.1, the same
    // version the registry entry is given below.
    older.driverVersion = 0x07E7000600010001ull;
    sim::control::AddPrinterDriver(older);
    qeltest::InstallPrinter(u"POS TR-A1T", u"USB001");
    sim::registry::SetString(kAppsEntry, u"DisplayVersion", u"2023.6.1.1");
    PlugPrinter();

    EXPECT_EQ(RunQuiet(u"/quiet"), 0u);

    auto drivers = sim::control::PrinterDrivers();
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0].driverVersion, qeltest::kDriverVersion);
    // The number alone could change without the files, so the module in the driver directory is
    // compared with the one just unpacked.
    EXPECT_EQ(sim::control::ReadFileBytes(qeltest::kDriverDirectory + u"\\3\\qelrend6.dll"),
              sim::control::ReadFileBytes(kInstallFolder + u"\\amd64\\qelrend6.dll"));
    auto printers = sim::control::Printers();
    ASSERT_EQ(printers.size(), 1u);
    // The printer is still the single one on its port: an upgrade neither removes it nor adds a
    // second.
    EXPECT_EQ(printers[0].port, u"USB001");
    EXPECT_EQ(sim::registry::GetString(kAppsEntry, u"DisplayVersion"), u"2024.8.29.1");
}

// A newer version of the package that is installed stays as it is: a quiet
// run of this older setup unpacks nothing over it and ends with 1638.
TEST_F(QuietSetup, ANewerInstalledVersionIsLeftAsItIs) {
    // A normal installation comes first and is then made to look newer: its module gets other
    // contents and its entry says 2025.1.1.1, which is above this setup's 2024.8.29.1.
    PlugPrinter();
    ASSERT_EQ(RunQuiet(u"/quiet"), 0u);
    const std::u16string module = kInstallFolder + u"\\amd64\\qelrend6.dll";
    sim::control::WriteFileBytes(module, "the newer version's module");
    sim::registry::SetString(kAppsEntry, u"DisplayVersion", u"2025.1.1.1");
    // Taken after the changes, so any file the second run adds or removes shows as a difference.
    auto tree = TreeOf(kInstallFolder);
    // The first run wrote to the same log; without removing it the count of step lines at the end
    // would include that run's steps.
    sim::control::RemovePath(kDefaultLog);

    EXPECT_EQ(RunQuiet(u"/quiet"), DWORD(ERROR_PRODUCT_VERSION));

    EXPECT_EQ(sim::control::ReadFileBytes(module), std::optional<std::string>("the newer version's module"));
    EXPECT_EQ(TreeOf(kInstallFolder), tree);
    EXPECT_EQ(sim::registry::GetString(kAppsEntry, u"DisplayVersion"), u"2025.1.1.1");
    EXPECT_EQ(sim::control::Printers().size(), 1u);
    auto lines = LogLines(kDefaultLog);
    EXPECT_EQ(LogLineOf(lines, "Compare with the installed version"),
              "Compare with the installed version\tnewer version installed\t1638\tAnother version of this product is "
              "already installed. Installation of this version cannot continue. To configure or remove the existing "
              "version of this product, use Add/Remove Programs on the Control Panel.\t2025.1.1.1");
    // Two step lines leave room for the comparison and the closing line only, so no unpacking and
    // no undo took place.
    EXPECT_EQ(StepLines(kDefaultLog).size(), 2u);
}

// Covers an interactive run first and then a quiet one over it, because both have to write the
// same entry.
TEST_F(QuietSetup, EveryRunRegistersThePackageAmongInstalledApps) {
    // The wizard only recorded, so that the folder holds what setup left.
    MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);
    ASSERT_EQ(RunSetup(), std::optional<DWORD>(0));

    const std::u16string uninstaller = kInstallFolder + u"\\qelremove.exe";
    const struct {
        const char16_t* name;
        std::u16string text;
    } texts[] = {
        {u"DisplayName", u"POS Printer Driver for Windows"},
        {u"DisplayVersion", u"2024.8.29.1"},
        {u"Publisher", u"POS"},
        {u"InstallLocation", kInstallFolder},
        {u"DisplayIcon", u"\"" + uninstaller + u"\""},
        {u"InstallDate", Today()},
        {u"UninstallString", u"\"" + uninstaller + u"\""},
        {u"QuietUninstallString", u"\"" + uninstaller + u"\" /quiet"},
    };
    for (const auto& value : texts) {
        auto stored = sim::registry::GetValue(kAppsEntry, value.name);
        // The value is dereferenced on the next line, so a missing one has to end the test here.
        ASSERT_TRUE(stored) << sim::Utf8(value.name);
        EXPECT_EQ(stored->type, DWORD(REG_SZ));
        EXPECT_EQ(sim::registry::GetString(kAppsEntry, value.name), value.text) << sim::Utf8(value.name);
    }
    // Major and minor are the first two numbers of the version text: 2024.8.29.1 gives 2024 and 8.
    EXPECT_EQ(sim::registry::GetDword(kAppsEntry, u"VersionMajor"), 2024u);
    EXPECT_EQ(sim::registry::GetDword(kAppsEntry, u"VersionMinor"), 8u);
    EXPECT_EQ(sim::registry::GetDword(kAppsEntry, u"NoModify"), 1u);
    EXPECT_EQ(sim::registry::GetDword(kAppsEntry, u"NoRepair"), 1u);
    // The size is kept in KiB and has to equal what lies in the folder now, which holds because
    // nothing was written there after setup measured it.
    EXPECT_EQ(sim::registry::GetDword(kAppsEntry, u"EstimatedSize"), KilobytesOf(kInstallFolder));
    // Guards the comparison above, which an empty folder would satisfy with 0 on both sides.
    EXPECT_GT(KilobytesOf(kInstallFolder), 0u);
    // An interactive run keeps no log.
    EXPECT_FALSE(sim::control::ReadFileBytes(kDefaultLog));

    // A second run puts the entry right again.
    RunPackageProgramsForReal();
    // One value is spoiled and another deleted, so the next run has to overwrite as well as add.
    sim::registry::SetString(kAppsEntry, u"InstallLocation", u"C:\\Elsewhere");
    sim::registry::DeleteValue(kAppsEntry, u"QuietUninstallString");
    // No printer is plugged in and the run ends with 1167, yet the entry has to be repaired all
    // the same.
    EXPECT_EQ(RunQuiet(u"/quiet"), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(sim::registry::GetString(kAppsEntry, u"InstallLocation"), kInstallFolder);
    EXPECT_EQ(sim::registry::GetString(kAppsEntry, u"QuietUninstallString"), u"\"" + uninstaller + u"\" /quiet");
}

}  // namespace
}  // namespace setuptest
