// The install dialog and its worker, driven through the real program with
// the scripted user: what the dialog showed, what the machine holds
// afterwards, the trace and the virtual time the steps took.
#include <algorithm>
#include <string>
#include <vector>

#include "installer/install/vendor.h"
#include "installer/shell/spooler_control.h"
#include "install_test_fixture.h"
#include "tests/support/resource_names.h"

namespace {

using qeltest::kDriverDirectory;
using qeltest::kInstallFolder;
using sim::control::UserStep;


const std::u16string kNoDevice =
    u"No device found, please make sure the printer is turned on and connected to the computer. Click \"Wizard\" to "
    u"load the add printer wizard, \"Cancel\" to exit.";
std::u16string Found(const std::u16string& printer) {
    return u"Found the printer " + printer + u" and doing driver installation...\r\n";
}
std::u16string Installed(const std::u16string& printer, const std::u16string& port) {
    return u"The printer [" + printer + u"] is installed on the port [" + port + u"].";
}
std::u16string Failed(DWORD error) {
    return u"The printer driver install failed, error code:" + sim::Utf16(std::to_string(error)) +
           u". Please contact our technical support.";
}

// Dialog 106 as the user saw it last.
struct Shown {
    std::u16string pane;
    std::u16string cancel;
    bool wizardVisible;
    int progress;
};

Shown LastShown() {
    auto dialog = sim::control::LastDialog(RESOURCE_NAME(IDD_INSTALL));
    if (!dialog) return Shown{u"(no dialog 106)", u"", false, -1};
    return Shown{dialog->Control(IDC_MESSAGES)->text, dialog->Control(IDCANCEL)->text,
                 dialog->Control(IDC_WIZARD)->visible, dialog->Control(IDC_PROGRESS)->position};
}

// Virtual time of the first ui.jsonl line of dialog 106 that matches.
uint64_t TimeOf(const std::string& event, int control, const std::u16string& textContains = u"") {
    for (const auto& line : sim::control::UiLog()) {
        if (line.value("dialog", "") != RESOURCE_NAME(IDD_INSTALL) || line.value("event", "") != event ||
            line.value("control", 0) != control)
            continue;
        if (sim::Utf16(line.value("text", "")).find(textContains) != std::u16string::npos) return line.value("t", 0ull);
    }
    ADD_FAILURE() << "no " << event << " of control " << control << " with " << sim::Utf8(textContains);
    return 0;
}

sim::PrinterRecord PrinterNamed(const std::u16string& name) {
    for (const auto& printer : sim::control::Printers())
        if (printer.name == name) return printer;
    ADD_FAILURE() << "no printer " << sim::Utf8(name);
    return sim::PrinterRecord{};
}

std::vector<std::u16string> DriverNames() {
    std::vector<std::u16string> names;
    for (const auto& driver : sim::control::PrinterDrivers()) names.push_back(driver.name);
    return names;
}

class InstallDialog : public qeltest::InstallModules {
protected:
    void Furnish() override {
        InstallModules::Furnish();
        PlaceQelclick(kInstallFolder + u"\\qelclick.exe");
    }

    // The user waits until the worker is done and presses Done.
    static UserStep PressDone() {
        return UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).TextEquals(IDCANCEL, u"Done").Click(IDCANCEL);
    }
    // The user waits until the worker reports the failure and presses Cancel.
    static UserStep CancelAfterFailure() {
        return UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL))
            .TextContains(IDC_MESSAGES, u"install failed")
            .Position(IDC_PROGRESS, 100)
            .Click(IDCANCEL);
    }

    // For runs whose worker polls for long stretches of machine time: each
    // poll costs a moment of real time, so on a busy real machine these
    // runs take longer than the user's usual real-time patience. The user
    // gives a step up only after ten minutes of machine time with the
    // dialog showing something the step does not fit; real time is only
    // the last resort against a hang.
    static void PatientThroughLongPolls() {
        sim::control::SetUserPatience(600000);
        sim::control::SetUserMachinePatience(600000);
    }

    // Runs qelclick from the install folder with the user's steps; the
    // process that showed the dialog.
    int RunInstaller(const std::vector<UserStep>& steps) {
        sim::control::ScriptUser(steps);
        auto exitCode = Run(u"\"" + kInstallFolder + u"\\qelclick.exe\"");
        EXPECT_TRUE(exitCode.has_value());
        if (exitCode) EXPECT_EQ(*exitCode, 0u);
        auto started = Started();
        EXPECT_FALSE(started.empty());
        return started.empty() ? 0 : started.front().pid;
    }

    // A machine that started with these printers plugged in: the spooler
    // knows their USB ports.
    static void StartSpoolerWithPrintersPlugged() {
        StopSpooler();
        StartSpooler();
    }

    // An INF in the install folder that has a driver for the devices.
    // A printer plugged in while the spooler runs, for which Plug and Play
    // never makes a printer: the manual route finds its port unlisted and
    // restarts the spooler.
    static int PlugPrinterWithoutPlugAndPlayPrinter() {
        sim::UsbPrinterRecord record;
        record.portDescription = u"POS TR-A1T";
        record.portNumber = 1;
        record.printerDelayMs = sim::control::kNeverDelay;
        return PlugPrinter(record);
    }
    static void PackageForDevices(const std::vector<int>& ids) {
        std::vector<std::u16string> hardwareIds;
        for (int id : ids) hardwareIds.push_back(Device(id).record.hardwareId);
        WriteInfFor(hardwareIds);
    }

    static std::vector<std::string> NarrowTrace(int pid) {
        std::vector<std::string> lines;
        for (const auto& line : TraceOf(pid)) lines.push_back(sim::Utf8(line));
        return lines;
    }
    static std::string ManualCopyTrace(const std::u16string& folder, const std::u16string& name, DWORD error = 0) {
        return "CopyFile file:" + sim::Utf8(kInstallFolder + u"\\" + folder + u"\\" + name) + " to " +
               sim::Utf8(kDriverDirectory + u"\\" + name) + ", 1, errcode:" + std::to_string(error) + ".";
    }
    static std::string ManualRemoveTrace(const std::u16string& name) {
        return "Remove file:" + sim::Utf8(kDriverDirectory + u"\\" + name) + ", 0, errcode:2.";
    }
};

TEST_F(InstallDialog, WithoutASupportedPrinterTheWorkerKeepsScanning) {
    const struct {
        const char* name;
        bool plug;
        std::u16string vendor;  // empty: the supported one
        std::u16string description;
        int progress;
    } cases[] = {
        {"no printer", false, u"", u"", 0},
        {"an unsupported model of the vendor", true, u"", u"POS XY-9", 40},
        {"a printer of another vendor", true, u"1234", u"POS TR-A1T", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        if (c.plug) {
            sim::UsbPrinterRecord record;
            record.portDescription = c.description;
            if (c.vendor.empty()) PlugPrinter(record);
            else {
                record.vendorId = c.vendor;
                sim::control::PlugUsbPrinter(record);
            }
        }

        // The user sees text 101, sees the next scan empty the pane, and
        // presses Cancel when the text is back.
        int pid = RunInstaller(
            {UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).TextEquals(IDC_MESSAGES, kNoDevice).Shown(IDC_WIZARD),
             UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).TextEquals(IDC_MESSAGES, u""),
             UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL))
                 .TextEquals(IDC_MESSAGES, kNoDevice)
                 .Shown(IDC_WIZARD)
                 .Click(IDCANCEL)});

        Shown shown = LastShown();
        EXPECT_TRUE(shown.wizardVisible);
        EXPECT_EQ(shown.cancel, u"Cancel");
        EXPECT_EQ(shown.progress, c.progress);
        // Every scan empties the pane and shows the text anew.
        auto texts = PaneTexts(pid);
        ASSERT_GE(texts.size(), 3u);
        for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], i % 2 ? u"" : kNoDevice) << i;
        EXPECT_TRUE(TraceOf(pid).empty());
        EXPECT_TRUE(DriverNames().empty());
    }
}

TEST_F(InstallDialog, APrinterConnectedWhileScanningIsPickedUpByALaterScan) {
    sim::UsbPrinterRecord record;
    record.vendorId = kSupportedVendorLower;
    record.portNumber = 1;
    int id = sim::control::PlugUsbPrinterAt(record, 5000);
    PackageForDevices({id});

    int pid = RunInstaller({PressDone()});

    // Five scans without the printer, each showing text 101 in a pane it
    // emptied first; the printer is found by the sixth.
    auto texts = PaneTexts(pid);
    ASSERT_GE(texts.size(), 10u);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(texts[i], i % 2 ? u"" : kNoDevice) << i;
    EXPECT_EQ(sim::Utf8(LastShown().pane), sim::Utf8(Found(u"POS TR-A1T") + Installed(u"POS TR-A1T", u"USB001")));
    EXPECT_FALSE(LastShown().wizardVisible);
    // The scan that found it started after the plug, about a second after
    // the scan before it.
    uint64_t found = TimeOf("text", IDC_MESSAGES, u"Found the printer");
    EXPECT_GE(found, 5000u);
    EXPECT_LT(found, 6000u);
}

TEST_F(InstallDialog, APrinterThatExistsAlreadyIsLeftAsItIs) {
    sim::control::AddPrinter(qeltest::PrinterOnPort(u"POS TR-A1T", u"USB001"));
    PlugPrinter(u"POS TR-A1T", 1);

    int pid = RunInstaller({PressDone()});

    Shown shown = LastShown();
    EXPECT_EQ(sim::Utf8(shown.pane), sim::Utf8(Found(u"POS TR-A1T") + Installed(u"POS TR-A1T", u"USB001")));
    EXPECT_EQ(shown.progress, 100);
    EXPECT_FALSE(shown.wizardVisible);
    EXPECT_EQ(sim::control::Printers().size(), 1u);
    EXPECT_EQ(PrinterNamed(u"POS TR-A1T").port, u"USB001");
    EXPECT_EQ(PrinterNamed(u"POS TR-A1T").driver, qeltest::kGenericTextOnly);
    EXPECT_TRUE(TraceOf(pid).empty());  // nothing was uploaded or staged
    EXPECT_TRUE(DriverNames().empty());
    EXPECT_TRUE(sim::control::DriverPackages().empty());
}

TEST_F(InstallDialog, PlugAndPlayCreatesThePrinterAfterTheUpload) {
    int id = PlugPrinter(u"POS TR-A1T", 1);
    PackageForDevices({id});

    int pid = RunInstaller({PressDone()});

    EXPECT_EQ(sim::Utf8(LastShown().pane), sim::Utf8(Found(u"POS TR-A1T") + Installed(u"POS TR-A1T", u"USB001")));
    auto packages = sim::control::DriverPackages();
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(NarrowTrace(pid),
              (std::vector<std::string>{"DoUploadDriverPackage, " + sim::Utf8(packages[0].infPath) + ", code:0."}));
    EXPECT_TRUE(sim::EqualNoCase(Device(id).driverInfPath, packages[0].infPath));
    EXPECT_FALSE(sim::control::Reenumerations().empty());
    sim::PrinterRecord printer = PrinterNamed(u"POS TR-A1T");
    EXPECT_EQ(printer.port, u"USB001");
    EXPECT_EQ(printer.driver, u"POS TR-A1T");
    // No manual route: nothing staged into the driver directory itself.
    EXPECT_FALSE(sim::control::FileExists(kDriverDirectory + u"\\qelrend6.dll"));
    EXPECT_TRUE(SpoolerRequests().empty());
    // The printer appeared after three seconds; the wait lasts ten all the same.
    EXPECT_EQ(TimeOf("text", IDCANCEL, u"Done") - TimeOf("text", IDC_MESSAGES, u"Found"), 10000u);
}

TEST_F(InstallDialog, WithoutPlugAndPlayTheDriverAndThePrinterAreAddedByHand) {
    int id = PlugPrinter(u"POS TR-A1T", 1);
    StartSpoolerWithPrintersPlugged();
    size_t requestsBefore = SpoolerRequests().size();

    int pid = RunInstaller({PressDone()});

    EXPECT_EQ(sim::Utf8(LastShown().pane), sim::Utf8(Found(u"POS TR-A1T") + Installed(u"POS TR-A1T", u"USB001")));
    auto packages = sim::control::DriverPackages();
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(NarrowTrace(pid), (std::vector<std::string>{
                                    "DoUploadDriverPackage, " + sim::Utf8(packages[0].infPath) + ", code:0.",
                                    ManualRemoveTrace(u"qelrend6.dll"),
                                    ManualCopyTrace(u"amd64", u"qelrend6.dll"),
                                    ManualRemoveTrace(u"qelrend6ui.dll"),
                                    ManualCopyTrace(u"amd64", u"qelrend6ui.dll"),
                                    ManualCopyTrace(u"dat", u"qelrend6.dat"),
                                }));
    for (const char16_t* name : {u"qelrend6.dll", u"qelrend6ui.dll"})
        EXPECT_EQ(sim::control::ReadFileBytes(kDriverDirectory + u"\\" + name),
                  qeltest::PackageFileBytes(u"amd64", name));
    EXPECT_EQ(sim::control::ReadFileBytes(kDriverDirectory + u"\\qelrend6.dat"),
              qeltest::PackageFileBytes(u"dat", u"qelrend6.dat"));

    auto drivers = sim::control::PrinterDrivers();
    ASSERT_EQ(drivers.size(), 1u);
    const sim::DriverRecord& driver = drivers[0];
    EXPECT_EQ(driver.name, u"POS TR-A1T");
    EXPECT_EQ(driver.environment, u"Windows x64");
    EXPECT_EQ(driver.driverVersion, 0x07E80008001D0001ull);
    EXPECT_EQ(driver.driverDate, 133693632000000000ull);
    EXPECT_EQ(driver.provider, std::optional<std::u16string>(u"QEL_LANG"));
    // The ID usbprint reports for the device, in lower case.
    EXPECT_EQ(driver.hardwareId, std::optional<std::u16string>(sim::Lower(Device(id).record.hardwareId)));
    EXPECT_EQ(driver.defaultDataType, std::optional<std::u16string>(u"RAW"));
    EXPECT_FALSE(driver.dependentFiles.has_value());
    EXPECT_FALSE(driver.monitorName.has_value());

    sim::PrinterRecord printer = PrinterNamed(u"POS TR-A1T");
    EXPECT_EQ(printer.port, u"USB001");
    EXPECT_EQ(printer.driver, u"POS TR-A1T");
    EXPECT_EQ(printer.printProcessor, u"WinPrint");
    EXPECT_EQ(printer.datatype, u"RAW");
    EXPECT_EQ(printer.attributes, DWORD(PRINTER_ATTRIBUTE_LOCAL));
    EXPECT_FALSE(printer.shareName.has_value());
    // The spooler knew the port: it was not restarted.
    EXPECT_EQ(SpoolerRequests().size(), requestsBefore);
    // Ten seconds of waiting for Plug and Play, nothing after it.
    EXPECT_EQ(TimeOf("text", IDCANCEL, u"Done") - TimeOf("text", IDC_MESSAGES, u"Found"), 10000u);
}

// The spooler lists a USB port only after it started with the printer
// plugged in, and adds a printer only on a port it lists: one restart makes
// the port known before the printer is added on it.
TEST_F(InstallDialog, APortTheSpoolerDoesNotKnowYetIsMadeKnownByOneRestart) {
    PlugPrinter(u"POS TR-A1T", 1);

    RunInstaller({PressDone()});

    EXPECT_EQ(sim::Utf8(LastShown().pane), sim::Utf8(Found(u"POS TR-A1T") + Installed(u"POS TR-A1T", u"USB001")));
    EXPECT_EQ(PrinterNamed(u"POS TR-A1T").port, u"USB001");
    EXPECT_EQ(SpoolerRequests(), (std::vector<std::string>{"stop", "start"}));
    bool listed = false;
    for (const auto& port : sim::control::Ports()) listed = listed || port.name == u"USB001";
    EXPECT_TRUE(listed);
    // The Plug and Play wait, then the restart's stop and start.
    EXPECT_EQ(TimeOf("text", IDCANCEL, u"Done") - TimeOf("text", IDC_MESSAGES, u"Found"), 10000u + 300u + 500u);
}

// When the spooler cannot be restarted, the port stays unknown to it: text
// 104 shows the spooler's refusal of the printer, not an error of the checks
// for the printer that came after it.
TEST_F(InstallDialog, APortThatCannotBeMadeKnownShowsTheRefusedPrinter) {
    PlugPrinter(u"POS TR-A1T", 1);
    sim::control::InjectFault("ControlService", ERROR_ACCESS_DENIED);
    // The spooler never stops: ten machine seconds of polls come before
    // the failure.
    PatientThroughLongPolls();

    RunInstaller({CancelAfterFailure()});

    EXPECT_EQ(sim::Utf8(LastShown().pane), sim::Utf8(Found(u"POS TR-A1T") + Failed(ERROR_UNKNOWN_PORT)));
    EXPECT_TRUE(sim::control::Printers().empty());
    bool listed = false;
    for (const auto& port : sim::control::Ports()) listed = listed || port.name == u"USB001";
    EXPECT_FALSE(listed);
}

TEST_F(InstallDialog, AFailedDriverRegistrationEndsTheWorker) {
    const struct {
        const char* name;
        const char* operation;
        DWORD error;
        // Calls of the operation that pass first: the start-up's inventory
        // and the worker's look for the driver before it is added each read
        // the empty driver list in one call.
        int skip;
        std::string trace;
        uint64_t waitMs;  // from text 117 to text 104
        bool driverAdded;
    } cases[] = {
        {"the spooler refuses the driver", "AddPrinterDriverW", ERROR_ACCESS_DENIED, 0,
         "AddPrinterDriver failed, errcode:5.", 10000, false},
        {"the driver never shows up in the list", "EnumPrinterDriversW", ERROR_INVALID_DATA, 2, "", 10000 + 5000, true},
        // Nothing is registered over a driver that may be there.
        {"the driver list cannot be read", "EnumPrinterDriversW", ERROR_INVALID_DATA, 1, "", 10000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        PlugPrinter(u"POS TR-A1T", 1);
        StartSpoolerWithPrintersPlugged();
        sim::control::InjectFault(c.operation, c.error, -1, "", c.skip);

        int pid = RunInstaller({CancelAfterFailure()});

        Shown shown = LastShown();
        EXPECT_EQ(sim::Utf8(shown.pane), sim::Utf8(Found(u"POS TR-A1T") + Failed(c.error)));
        EXPECT_EQ(shown.cancel, u"Cancel");
        EXPECT_FALSE(shown.wizardVisible);
        EXPECT_EQ(shown.progress, 100);
        auto trace = NarrowTrace(pid);
        ASSERT_FALSE(trace.empty());
        if (!c.trace.empty()) EXPECT_EQ(trace.back(), c.trace);
        EXPECT_TRUE(sim::control::Printers().empty());
        EXPECT_EQ(!sim::control::PrinterDrivers().empty(), c.driverAdded);
        EXPECT_EQ(TimeOf("text", IDC_MESSAGES, u"install failed") - TimeOf("text", IDC_MESSAGES, u"Found"), c.waitMs);
    }
}

TEST_F(InstallDialog, TwoPrintersOfOneScanAreInstalledTheOneEnumeratedLastFirst) {
    PlugPrinter(u"POS TR-A1T", 1);
    PlugPrinter(u"POS HV-3", 2);
    StartSpoolerWithPrintersPlugged();

    RunInstaller({PressDone()});

    EXPECT_EQ(sim::Utf8(LastShown().pane), sim::Utf8(Found(u"POS HV-3") + Installed(u"POS HV-3", u"USB002") +
                                               Found(u"POS TR-A1T") + Installed(u"POS TR-A1T", u"USB001")));
    EXPECT_EQ(PrinterNamed(u"POS HV-3").port, u"USB002");
    EXPECT_EQ(PrinterNamed(u"POS TR-A1T").port, u"USB001");
    auto names = DriverNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"POS HV-3", u"POS TR-A1T"}));
}

TEST_F(InstallDialog, AFailureOfTheSecondPrinterFollowsTheFirstOnesSuccess) {
    PlugPrinter(u"POS TR-A1T", 1);
    PlugPrinter(u"POS HV-3", 2);
    StartSpoolerWithPrintersPlugged();
    sim::control::InjectFault("AddPrinterDriverW", ERROR_ACCESS_DENIED, -1, "POS TR-A1T");

    RunInstaller({CancelAfterFailure()});

    Shown shown = LastShown();
    EXPECT_EQ(sim::Utf8(shown.pane), sim::Utf8(Found(u"POS HV-3") + Installed(u"POS HV-3", u"USB002") + Found(u"POS TR-A1T") +
                                         Failed(ERROR_ACCESS_DENIED)));
    EXPECT_EQ(shown.cancel, u"Cancel");
    EXPECT_EQ(DriverNames(), (std::vector<std::u16string>{u"POS HV-3"}));
}

// Windows names a further printer of one driver "(Copy 1)": each plugged
// printer ends with a printer of its own on its own port.
TEST_F(InstallDialog, EveryPrinterOfOneModelGetsAPrinterOfItsOwn) {
    for (bool plugAndPlay : {false, true}) {
        SCOPED_TRACE(plugAndPlay ? "Plug and Play adds the printers" : "the printers are added by hand");
        MakeMachine(sim::control::DefaultSettings());
        int first = PlugPrinter(u"POS TR-A1T", 1);
        PlugPrinter(u"POS TR-A1T", 2);
        if (plugAndPlay) PackageForDevices({first});  // one hardware ID for both
        else StartSpoolerWithPrintersPlugged();

        RunInstaller({PressDone()});

        // Each text 103 names the printer that is on its port.
        std::u16string onUsb002 =
            PrinterNamed(u"POS TR-A1T").port == u"USB002" ? u"POS TR-A1T" : u"POS TR-A1T (Copy 1)";
        std::u16string onUsb001 = onUsb002 == u"POS TR-A1T" ? u"POS TR-A1T (Copy 1)" : u"POS TR-A1T";
        EXPECT_EQ(sim::Utf8(LastShown().pane), sim::Utf8(Found(u"POS TR-A1T") + Installed(onUsb002, u"USB002") +
                                                   Found(u"POS TR-A1T") + Installed(onUsb001, u"USB001")));
        EXPECT_EQ(sim::control::Printers().size(), 2u);
        EXPECT_EQ(PrinterNamed(onUsb002).port, u"USB002");
        EXPECT_EQ(PrinterNamed(onUsb001).port, u"USB001");
        EXPECT_EQ(PrinterNamed(u"POS TR-A1T (Copy 1)").driver, u"POS TR-A1T");
        EXPECT_EQ(DriverNames(), (std::vector<std::u16string>{u"POS TR-A1T"}));
    }
}

TEST_F(InstallDialog, APrinterOfTheNameOnAnotherPortStaysAndTheDeviceGetsItsOwn) {
    sim::control::AddPrinter(qeltest::PrinterOnPort(u"POS TR-A1T", u"LPT1:"));
    PlugPrinter(u"POS TR-A1T", 1);
    StartSpoolerWithPrintersPlugged();

    RunInstaller({PressDone()});

    EXPECT_EQ(sim::Utf8(LastShown().pane), sim::Utf8(Found(u"POS TR-A1T") + Installed(u"POS TR-A1T (Copy 1)", u"USB001")));
    EXPECT_EQ(PrinterNamed(u"POS TR-A1T").port, u"LPT1:");
    EXPECT_EQ(PrinterNamed(u"POS TR-A1T").driver, qeltest::kGenericTextOnly);
    EXPECT_EQ(PrinterNamed(u"POS TR-A1T (Copy 1)").port, u"USB001");
    EXPECT_EQ(PrinterNamed(u"POS TR-A1T (Copy 1)").driver, u"POS TR-A1T");
}

// Text 104 carries the error of the call that failed, not of the checks
// that came after it.
TEST_F(InstallDialog, TheFailureTextShowsTheErrorOfTheFailedCall) {
    const struct {
        const char* name;
        const char* operation;
        DWORD error;
        std::string match;
    } cases[] = {
        {"the spooler refuses the printer", "AddPrinterW", ERROR_UNKNOWN_PORT, ""},
        {"the model data file cannot be copied", "CopyFileW", ERROR_DISK_FULL, "qelrend6.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        PlugPrinter(u"POS TR-A1T", 1);
        StartSpoolerWithPrintersPlugged();
        sim::control::InjectFault(c.operation, c.error, -1, c.match);

        RunInstaller({CancelAfterFailure()});

        EXPECT_EQ(sim::Utf8(LastShown().pane), sim::Utf8(Found(u"POS TR-A1T") + Failed(c.error)));
        EXPECT_TRUE(sim::control::Printers().empty());
    }
}

// A scan that could not look at every device cannot tell the user that no
// printer is connected.
TEST_F(InstallDialog, AFailedScanShowsTheFailureRatherThanNoPrinter) {
    PlugPrinter(u"POS TR-A1T", 1);
    StartSpoolerWithPrintersPlugged();
    sim::control::InjectFault("SetupDiEnumDeviceInterfaces", ERROR_INVALID_DATA);

    RunInstaller({CancelAfterFailure()});

    EXPECT_EQ(sim::Utf8(LastShown().pane), sim::Utf8(Failed(ERROR_INVALID_DATA)));
    EXPECT_TRUE(sim::control::Printers().empty());
}

// With the spooler stopped no folder can be had from it: nothing is written
// or deleted where a path made from an empty folder would point.
TEST_F(InstallDialog, WithTheSpoolerStoppedNothingLandsInTheRootOfTheDrive) {
    PlugPrinter(u"POS TR-A1T", 1);
    sim::control::WriteFileBytes(u"C:\\qelrend6.dat", "the user's file");
    sim::control::SetServiceState(u"Spooler", SERVICE_STOPPED);

    RunInstaller({CancelAfterFailure()});

    EXPECT_EQ(sim::Utf8(LastShown().pane), sim::Utf8(Found(u"POS TR-A1T") + Failed(RPC_S_SERVER_UNAVAILABLE)));
    EXPECT_EQ(sim::control::ReadFileBytes(u"C:\\qelrend6.dat"), "the user's file");
    EXPECT_FALSE(sim::control::FileExists(u"C:\\qelrend6.dll"));
    EXPECT_EQ(sim::services::CurrentState(u"Spooler"), DWORD(SERVICE_STOPPED));
}

// The port restart's start is asked for again while the wait lasts; when
// the spooler still does not run, the installation has failed.
TEST_F(InstallDialog, APortRestartWhoseStartFailsIsAFailure) {
    const struct {
        const char* name;
        int failedStarts;
        bool installed;
    } cases[] = {{"the second start takes", 1, true}, {"no start takes", -1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        int id = PlugPrinterWithoutPlugAndPlayPrinter();
        PackageForDevices({id});
        sim::control::InjectFault("StartServiceW", ERROR_SERVICE_DISABLED, c.failedStarts);
        // Forty machine seconds of polls ten milliseconds apart come before
        // the failure.
        PatientThroughLongPolls();

        RunInstaller({c.installed ? PressDone() : CancelAfterFailure()});

        EXPECT_EQ(sim::Utf8(LastShown().pane),
                  sim::Utf8(Found(u"POS TR-A1T") +
                         (c.installed ? Installed(u"POS TR-A1T", u"USB001") : Failed(ERROR_SERVICE_DISABLED))));
        EXPECT_EQ(LastShown().cancel, c.installed ? u"Done" : u"Cancel");
        EXPECT_EQ(sim::services::IsRunning(u"Spooler"), c.installed);
    }
}

// Whenever the user ends the program in the middle of the port restart, the
// spooler runs when the program has ended.
TEST_F(InstallDialog, EndingTheProgramDuringTheSpoolerRestartLeavesTheSpoolerRunning) {
    const struct {
        const char* name;
        DWORD stateSeen;  // where the worker stops
    } points[] = {
        {"while the spooler stops", SERVICE_STOP_PENDING},
        {"while the spooler is stopped", SERVICE_STOPPED},
        {"while the spooler starts", SERVICE_START_PENDING},
    };
    for (const auto& point : points) {
        for (bool closeBox : {false, true}) {
            SCOPED_TRACE(std::string(point.name) + (closeBox ? ", close box" : ", Cancel"));
            MakeMachine(sim::control::DefaultSettings());
            int id = PlugPrinterWithoutPlugAndPlayPrinter();
            PackageForDevices({id});
            sim::control::StopThreadThatSees(u"Spooler", point.stateSeen);
            UserStep step = UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).ThreadStoppedAt(u"Spooler");

            int pid = RunInstaller({closeBox ? step.UseCloseBox() : step.Click(IDCANCEL)});

            auto dialog = sim::control::LastDialog(RESOURCE_NAME(IDD_INSTALL));
            ASSERT_TRUE(dialog);
            EXPECT_TRUE(dialog->ended);
            EXPECT_EQ(dialog->result, IDCANCEL);
            EXPECT_FALSE(Started().front().running);
            EXPECT_EQ(Started().front().pid, pid);
            EXPECT_TRUE(sim::control::ThreadStoppedAt(u"Spooler"));
            EXPECT_EQ(sim::Utf8(LastShown().pane), sim::Utf8(Found(u"POS TR-A1T")));
            EXPECT_EQ(sim::services::CurrentState(u"Spooler"), DWORD(SERVICE_RUNNING));
            auto requests = SpoolerRequests();
            ASSERT_FALSE(requests.empty());
            EXPECT_EQ(requests.back(), "start");
        }
    }
}

// A text that cannot be loaded is left out: nothing else is formatted or
// shown in its place.
TEST_F(InstallDialog, ATextThatCannotBeLoadedIsLeftOut) {
    const struct {
        const char* text;
        std::u16string pane;
        std::u16string cancel;
    } cases[] = {
        {RESOURCE_NAME(IDS_FOUND_PRINTER), Installed(u"POS TR-A1T", u"USB001"), u"Done"},
        {RESOURCE_NAME(IDS_INSTALLED), Found(u"POS TR-A1T"), u"Done"},
        {RESOURCE_NAME(IDS_DONE), Found(u"POS TR-A1T") + Installed(u"POS TR-A1T", u"USB001"), u"Cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MakeMachine(sim::control::DefaultSettings());
        PlugPrinter(u"POS TR-A1T", 1);
        StartSpoolerWithPrintersPlugged();
        sim::control::InjectFault("LoadStringW", ERROR_RESOURCE_NAME_NOT_FOUND, -1, c.text);

        RunInstaller({UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL))
                          .Position(IDC_PROGRESS, 100)
                          .TextEquals(IDCANCEL, c.cancel)
                          .Click(IDCANCEL)});

        EXPECT_EQ(sim::Utf8(LastShown().pane), sim::Utf8(c.pane));
        EXPECT_EQ(sim::Utf8(LastShown().cancel), sim::Utf8(c.cancel));
        EXPECT_EQ(PrinterNamed(u"POS TR-A1T").port, u"USB001");
    }
}

TEST_F(InstallDialog, LockedDriverFilesAreReplacedAtTheNextStart) {
    PlugPrinter(u"POS TR-A1T", 1);
    StartSpoolerWithPrintersPlugged();
    for (const char16_t* name : {u"qelrend6.dll", u"qelrend6ui.dll"}) {
        sim::control::WriteFileBytes(kDriverDirectory + u"\\" + name, "an older build");
        sim::files::Hold(kDriverDirectory + u"\\" + name, "spooler");
    }

    int pid = RunInstaller({PressDone()});

    EXPECT_EQ(sim::Utf8(LastShown().pane), sim::Utf8(Found(u"POS TR-A1T") + Installed(u"POS TR-A1T", u"USB001")));
    auto trace = NarrowTrace(pid);
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace[1], "Remove file:" + sim::Utf8(kDriverDirectory) + "\\qelrend6.dll, 0, errcode:32.");
    EXPECT_EQ(trace[2], "CopyFile file:" + sim::Utf8(kInstallFolder) + "\\amd64\\qelrend6.dll to " +
                            sim::Utf8(kDriverDirectory) + "\\qelrend6.dll, 0, errcode:32.");
    // The staged files, then the spooler's copies of them in its version
    // folder, which it loads the driver from.
    auto moves = sim::control::PendingMoves();
    ASSERT_EQ(moves.size(), 4u);
    EXPECT_TRUE(sim::EqualNoCase(moves[0].to, kDriverDirectory + u"\\qelrend6.dll"));
    EXPECT_TRUE(sim::EqualNoCase(moves[1].to, kDriverDirectory + u"\\qelrend6ui.dll"));
    EXPECT_TRUE(sim::EqualNoCase(moves[2].to, kDriverDirectory + u"\\3\\qelrend6.dll"));
    EXPECT_TRUE(sim::EqualNoCase(moves[3].to, kDriverDirectory + u"\\3\\qelrend6ui.dll"));
    EXPECT_EQ(DriverNames(), (std::vector<std::u16string>{u"POS TR-A1T"}));
    EXPECT_TRUE(sim::control::Reboot().empty());
    for (const char16_t* name : {u"qelrend6.dll", u"qelrend6ui.dll"})
        EXPECT_EQ(sim::control::ReadFileBytes(kDriverDirectory + u"\\3\\" + name),
                  qeltest::PackageFileBytes(u"amd64", name));
}

TEST_F(InstallDialog, CancelDuringAnInstallationEndsTheProgramAtOnce) {
    int id = PlugPrinterWithoutPlugAndPlayPrinter();
    PackageForDevices({id});
    // The port is not listed and the restart that follows hangs on a spooler
    // that never stops: the installation is still going when the user cancels.
    sim::control::SetServiceLatency(u"Spooler", sim::control::kNeverMs, sim::control::kNeverMs);

    int pid = RunInstaller({UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL))
                                .TextContains(IDC_MESSAGES, u"Found the printer")
                                .Click(IDCANCEL)});

    auto started = Started();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_FALSE(started[0].running);
    EXPECT_EQ(started[0].pid, pid);
    EXPECT_EQ(sim::Utf8(LastShown().pane), sim::Utf8(Found(u"POS TR-A1T")));
    EXPECT_EQ(LastShown().cancel, u"Cancel");
    auto dialog = sim::control::LastDialog(RESOURCE_NAME(IDD_INSTALL));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->ended);
    EXPECT_EQ(dialog->result, IDCANCEL);
    // The start that would end the restart was never asked for.
    auto requests = SpoolerRequests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "start"), 0);
}

// The virtual time of each action of the scripted user, by step.
std::vector<uint64_t> UserActionTimes() {
    std::vector<uint64_t> times;
    for (const auto& line : sim::control::UiLog())
        if (line.value("event", "") == "user") times.push_back(line.value("t", 0ull));
    return times;
}

// Cancel and the close box, as the user would use either.
const struct {
    const char* name;
    UserStep (*act)(UserStep);
} kCancelWays[] = {
    {"Cancel", [](UserStep step) { return step.Click(IDCANCEL); }},
    {"the close box", [](UserStep step) { return step.UseCloseBox(); }},
};

TEST_F(InstallDialog, CancelDuringThePlugAndPlayWaitEndsTheProgramThere) {
    for (const auto& way : kCancelWays) {
        SCOPED_TRACE(way.name);
        MakeMachine(sim::control::DefaultSettings());
        // Found by the scan at two seconds: the ten-second wait runs from
        // then to twelve, and the user acts eleven seconds after the start.
        sim::UsbPrinterRecord record;
        record.vendorId = kSupportedVendorLower;
        record.portNumber = 1;
        record.portDescription = u"POS TR-A1T";
        int id = sim::control::PlugUsbPrinterAt(record, 2000);
        PackageForDevices({id});

        int pid = RunInstaller({way.act(UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).After(11000))});

        EXPECT_EQ(TimeOf("text", IDC_MESSAGES, u"Found the printer"), 2000u);
        EXPECT_EQ(UserActionTimes(), std::vector<uint64_t>{11000});
        auto dialog = sim::control::LastDialog(RESOURCE_NAME(IDD_INSTALL));
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->ended);
        EXPECT_EQ(dialog->result, IDCANCEL);
        EXPECT_EQ(LastShown().cancel, u"Cancel");
        EXPECT_EQ(sim::Utf8(LastShown().pane), sim::Utf8(Found(u"POS TR-A1T")));
        // The upload and the Plug and Play install are done; the manual
        // route that would follow the wait never began.
        EXPECT_EQ(sim::control::DriverPackages().size(), 1u);
        EXPECT_EQ(NarrowTrace(pid).size(), 1u);
        EXPECT_FALSE(sim::control::FileExists(kDriverDirectory + u"\\qelrend6.dll"));
        EXPECT_TRUE(SpoolerRequests().empty());
        EXPECT_EQ(sim::services::CurrentState(u"Spooler"), DWORD(SERVICE_RUNNING));
    }
}

TEST_F(InstallDialog, CancelDuringTheWizardWaitIsTakenWhenTheWaitEnds) {
    for (const auto& way : kCancelWays) {
        SCOPED_TRACE(way.name);
        MakeMachine(sim::control::DefaultSettings());
        sim::control::WriteFileBytes(u"C:\\Windows\\System32\\rundll32.exe", "MZ rundll32");
        sim::control::KeepRecordedProcessesRunning(true);
        sim::control::ShowRecordedProcessWindow(u"printui.dll", u"Add Printer", 100);

        // The second action comes 150 ms into the dialog's 300 ms wait for
        // the wizard's window.
        RunInstaller({UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).Shown(IDC_WIZARD).Click(IDC_WIZARD),
                      way.act(UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).After(150))});

        auto times = UserActionTimes();
        ASSERT_EQ(times.size(), 2u);
        EXPECT_EQ(times[1] - times[0], 300u);
        auto started = Started();
        ASSERT_EQ(started.size(), 2u);
        // The wizard was brought forward before the cancel was taken, and
        // it is left running: it is not this program's to end.
        auto foreground = sim::control::ForegroundWindow();
        EXPECT_TRUE(foreground.has_value() && foreground->pid == started[1].pid);
        EXPECT_TRUE(started[1].running);
        EXPECT_FALSE(started[0].running);
        auto dialog = sim::control::LastDialog(RESOURCE_NAME(IDD_INSTALL));
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->ended);
        EXPECT_EQ(dialog->result, IDCANCEL);
        sim::control::EndRecordedProcess(started[1].pid, 0);
    }
}

TEST_F(InstallDialog, WizardStartsTheAddPrinterWizardAndBringsItsFirstWindowForward) {
    const struct {
        const char* name;
        uint64_t windowAfterMs;
        bool broughtForward;
    } cases[] = {{"the wizard's window is there after 300 ms", 100, true},
                 // The worker's scans run side by side with the wait: a
                 // window 400 ms after the start comes too late.
                 {"the wizard has no window yet", 400, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        sim::control::WriteFileBytes(u"C:\\Windows\\System32\\rundll32.exe", "MZ rundll32");
        sim::control::KeepRecordedProcessesRunning(true);
        sim::control::ShowRecordedProcessWindow(u"printui.dll", u"Add Printer", c.windowAfterMs);

        RunInstaller({UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).Shown(IDC_WIZARD).Click(IDC_WIZARD),
                      UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).Click(IDCANCEL)});

        auto started = Started();
        ASSERT_EQ(started.size(), 2u);
        EXPECT_EQ(sim::Utf8(started[1].commandLine),
                  sim::Utf8(u"\"C:\\Windows\\System32\\rundll32.exe\" printui.dll PrintUIEntry /ii /f \"" +
                         kInstallFolder + u"\\qelpack.inf\""));
        EXPECT_TRUE(sim::EqualNoCase(started[1].image, u"C:\\Windows\\System32\\rundll32.exe"));
        auto foreground = sim::control::ForegroundWindow();
        EXPECT_EQ(foreground.has_value() && foreground->pid == started[1].pid, c.broughtForward);
        sim::control::EndRecordedProcess(started[1].pid, 0);
    }
}

TEST_F(InstallDialog, AWizardThatCannotBeStartedIsNotReported) {
    sim::control::ShowRecordedProcessWindow(u"printui.dll", u"Add Printer", 100);
    sim::control::InjectFault("CreateProcessW", ERROR_FILE_NOT_FOUND, -1, "printui.dll");

    RunInstaller({UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).Shown(IDC_WIZARD).Click(IDC_WIZARD),
                  UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).TextEquals(IDC_MESSAGES, kNoDevice).Click(IDCANCEL)});

    EXPECT_EQ(Started().size(), 1u);
    EXPECT_FALSE(sim::control::ForegroundWindow().has_value());
    auto dialog = sim::control::LastDialog(RESOURCE_NAME(IDD_INSTALL));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->ended);
    EXPECT_EQ(dialog->result, IDCANCEL);
}

TEST_F(InstallDialog, OnAChineseSystemTheTextsAreChinese) {
    auto settings = sim::control::DefaultSettings();
    settings.uiLanguage = 0x0804;
    settings.ansiCodePage = 936;

    MakeMachine(settings);
    PlugPrinter(u"POS TR-A1T", 1);
    PlugPrinter(u"POS HV-3", 2);
    StartSpoolerWithPrintersPlugged();
    sim::control::InjectFault("AddPrinterDriverW", ERROR_ACCESS_DENIED, -1, "POS TR-A1T");
    RunInstaller({UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL))
                      .TextContains(IDC_MESSAGES, u"错误码")
                      .Position(IDC_PROGRESS, 100)
                      .Click(IDCANCEL)});
    EXPECT_EQ(sim::Utf8(LastShown().pane), sim::Utf8(u"发现打印机设备 POS HV-3，正在安装驱动程序...\r\n"
                                               u"打印机[POS HV-3]驱动已成功安装到端口[USB002]。"
                                               u"发现打印机设备 POS TR-A1T，正在安装驱动程序...\r\n"
                                               u"打印机驱动安装失败，错误码:5，请联系技术支持。"));
    EXPECT_EQ(LastShown().cancel, u"取消");

    MakeMachine(settings);
    PlugPrinter(u"POS TR-A1T", 1);
    StartSpoolerWithPrintersPlugged();
    RunInstaller({UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).TextEquals(IDCANCEL, u"完成").Click(IDCANCEL)});
    EXPECT_EQ(sim::Utf8(LastShown().pane), sim::Utf8(u"发现打印机设备 POS TR-A1T，正在安装驱动程序...\r\n"
                                               u"打印机[POS TR-A1T]驱动已成功安装到端口[USB001]。"));
}

}  // namespace
