// Every Win32 call that a flow makes, failed in turn: setup on a fresh
// machine, the one-click installation with a supported printer plugged in,
// the removal after an installation, and the quiet setup and quiet removal
// that deployment tools run. Each flow runs once to count the calls it
// makes; then once for each call and each of its first, second and last
// occurrences, with that occurrence failing with an error of its kind.
// After each run: the programs ended by themselves (no crash, no hang), no
// success was shown or returned as the exit code while the work it reports
// is undone, a quiet run showed no window, another vendor's printer, driver,
// monitor and package and the user's files are as they were, the spooler
// runs, and a second run without the fault completes.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "platform/host/files/files.h"
#include "platform/host/registry/registry.h"
#include "platform/host/services/services.h"
#include "platform/host/spooler/spooler.h"
#include "platform/host/windows/user_script.h"
#include "tests/support/setup_machine.h"
#include "tests/support/resource_names.h"

namespace setuptest {
namespace {

using qeltest::kLanguageMonitorDll;
using qeltest::kUserProfile;
using sim::control::UserStep;

constexpr int kShards = 6;
// The exit code of a program that ended without ExitProcess: it crashed,
// was killed or stopped by a sanitizer.
constexpr DWORD kEndedWithoutExiting = 1067;  // ERROR_PROCESS_ABORTED
// A full message queue, as PostMessageW reports it.
constexpr DWORD kNotEnoughQuota = 1816;
const std::u16string kQelclick = kInstallFolder + u"\\qelclick.exe";
const std::u16string kUninstaller = kInstallFolder + u"\\qelremove.exe";
const std::u16string kInstalled = u"is installed on the port [USB001]";
const std::u16string kUninstalled = u"The driver is uninstalled.";
const std::u16string kAppsEntry =
    u"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\POS Printer Driver for Windows";

// Another vendor's components and the user's own files, which no run may
// change.
const std::u16string kOtherDriver = u"Contoso Receipt v3";
const std::u16string kOtherPrinter = u"Contoso Receipt";
const std::u16string kOtherMonitor = u"Contoso Monitor";
const std::u16string kOtherVersionFolder = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";
const std::vector<std::pair<std::u16string, std::string>> kUserFiles = {
    {u"C:\\Users\\User\\Documents\\receipts.txt", "the user's receipts"},
    {u"C:\\Users\\User\\Downloads\\notes.txt", "the user's notes"},
    {u"C:\\Users\\User\\AppData\\Local\\Temp\\report.tmp", "a file of another program"},
    {u"C:\\Program Files (x86)\\Contoso\\contoso.exe", "another vendor's program"},
};

enum class Flow { Setup, Install, Removal, QuietSetup, QuietRemoval };

const char* NameOf(Flow flow) {
    switch (flow) {
        case Flow::Setup:
            return "setup";
        case Flow::Install:
            return "install";
        case Flow::Removal:
            return "removal";
        case Flow::QuietSetup:
            return "quiet_setup";
        case Flow::QuietRemoval:
            return "quiet_removal";
    }
    return "";
}

// An error that the call could plausibly fail with.
DWORD ErrorFor(const std::string& operation) {
    auto has = [&](const char* part) { return operation.find(part) != std::string::npos; };
    if (has("Alloc") || operation == "CreateThread" || operation == "SHCreateMemStream") return ERROR_NOT_ENOUGH_MEMORY;
    if (has("Resource") || operation == "LoadStringW" || operation == "LoadIconW") return ERROR_RESOURCE_NAME_NOT_FOUND;
    if (has("Message") || has("Window") || has("Dialog")) return kNotEnoughQuota;
    if (has("ReadFile") || has("WriteFile")) return ERROR_DISK_FULL;
    if (has("Service")) return ERROR_SERVICE_REQUEST_TIMEOUT;
    return ERROR_ACCESS_DENIED;
}

// What another vendor has installed, as text, to compare before and after.
std::vector<std::string> OtherVendorsState() {
    std::vector<std::string> state;
    for (const auto& driver : sim::control::PrinterDrivers())
        if (driver.name == kOtherDriver)
            state.push_back("driver " +
                            sim::Utf8(driver.environment + u" " + driver.name + u" " + driver.driverPath.value_or(u"") +
                                      u" " + driver.monitorName.value_or(u"")));
    for (const auto& printer : sim::control::Printers())
        if (printer.name == kOtherPrinter)
            state.push_back("printer " + sim::Utf8(printer.name + u" " + printer.port + u" " + printer.driver));
    for (const auto& monitor : sim::control::PrintMonitors())
        if (monitor.name == kOtherMonitor) state.push_back("monitor " + sim::Utf8(monitor.name + u" " + monitor.dll));
    for (const auto& package : sim::control::DriverPackages())
        if (package.infPath.find(u"contoso") != std::u16string::npos)
            state.push_back("package " + sim::Utf8(package.infPath));
    for (const auto& [path, bytes] : kUserFiles)
        state.push_back("file " + sim::Utf8(path) + " " + sim::control::ReadFileBytes(path).value_or("(gone)"));
    for (const char16_t* file : {u"contoso.dll", u"contosoui.dll"})
        state.push_back("file " + sim::Utf8(file) + " " +
                        sim::control::ReadFileBytes(kOtherVersionFolder + u"\\" + file).value_or("(gone)"));
    state.push_back("file contosomon.dll " +
                    sim::control::ReadFileBytes(u"C:\\Windows\\System32\\contosomon.dll").value_or("(gone)"));
    return state;
}

void PutOtherVendorOnTheMachine() {
    for (const auto& [path, bytes] : kUserFiles) sim::control::WriteFileBytes(path, bytes);
    sim::control::WriteFileBytes(u"C:\\Windows\\System32\\contosomon.dll", "MZ Contoso's language monitor");
    sim::control::AddPrintMonitor({kOtherMonitor, u"Windows x64", u"contosomon.dll"});
    for (const char16_t* file : {u"contoso.dll", u"contosoui.dll"})
        sim::control::WriteFileBytes(kOtherVersionFolder + u"\\" + file, "MZ Contoso " + sim::Utf8(file));
    sim::DriverRecord driver =
        qeltest::OtherVendorsDriver(kOtherDriver, u"Windows x64", kOtherVersionFolder, u"contoso", u"contoso.dll");
    driver.monitorName = kOtherMonitor;
    driver.mfgName = u"Contoso";
    sim::control::AddPrinterDriver(driver);
    sim::control::AddPort({u"LPT1:", u"Local Port", u"Local Port", PORT_TYPE_WRITE});
    sim::control::AddPrinter(qeltest::PrinterOnPort(kOtherPrinter, u"LPT1:", kOtherDriver));
    const std::u16string inf = u"C:\\Users\\User\\Downloads\\contoso\\contoso.inf";
    sim::control::WriteFileBytes(inf,
                                 "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n"
                                 "ClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}\r\nProvider=Contoso\r\n"
                                 "DriverVer=01/02/2023,1.0.0.0\r\n");
    sim::control::StageDriverPackage(inf, u"Windows x64");
}

// What of this driver is on the machine.
std::vector<std::string> OursOnTheMachine() {
    std::vector<std::string> ours;
    for (const auto& driver : sim::control::PrinterDrivers())
        if (driver.name != kOtherDriver) ours.push_back("driver " + sim::Utf8(driver.name));
    for (const auto& printer : sim::control::Printers())
        if (printer.name != kOtherPrinter) ours.push_back("printer " + sim::Utf8(printer.name));
    for (const auto& package : sim::control::DriverPackages())
        if (package.infPath.find(u"contoso") == std::u16string::npos)
            ours.push_back("package " + sim::Utf8(package.infPath));
    if (sim::control::FileExists(kLanguageMonitorDll)) ours.push_back("language monitor DLL");
    if (sim::control::FileExists(kInstallFolder)) ours.push_back("install folder");
    return ours;
}

bool PrinterInstalledOnItsPort() {
    for (const auto& printer : sim::control::Printers())
        if (printer.name == u"POS TR-A1T" && printer.port == u"USB001") {
            for (const auto& driver : sim::control::PrinterDrivers())
                if (driver.name == printer.driver) return true;
        }
    return false;
}

// Whether the install dialog's pane showed the text since the log had that
// many events.
bool PaneShowed(const std::u16string& text, size_t since) {
    auto log = sim::control::UiLog();
    for (size_t i = since; i < log.size(); ++i)
        if (log[i].value("event", "") == "text" && log[i].value("dialog", "") == RESOURCE_NAME(IDD_INSTALL) &&
            sim::Utf16(log[i].value("text", "")).find(text) != std::u16string::npos)
            return true;
    return false;
}

bool WindowShownSince(size_t since) {
    auto log = sim::control::UiLog();
    for (size_t i = since; i < log.size(); ++i)
        if (log[i].value("event", "") == "dialog" || log[i].value("event", "") == "messagebox") return true;
    return false;
}

// The texts of the message boxes shown since there were that many.
std::vector<std::u16string> MessageBoxesSince(size_t since) {
    std::vector<std::u16string> texts;
    auto boxes = sim::control::MessageBoxes();
    for (size_t i = since; i < boxes.size(); ++i) texts.push_back(boxes[i].text);
    return texts;
}

bool Contains(const std::vector<std::u16string>& texts, const std::u16string& text) {
    for (const auto& shown : texts)
        if (shown.find(text) != std::u16string::npos) return true;
    return false;
}

// Calls that do not fail for the handles and buffers the programs pass them
// (or return nothing): failing them would model no machine.
const std::set<std::string> kCallsThatDoNotFail = {
    "CloseHandle", "FindClose", "HeapFree", "LocalFree", "OutputDebugStringW", "SHChangeNotify",
};

// Failures after which setup ends without a word by design, with why.
struct SilentOutcome {
    const char* operation;
    int occurrence;
    const char* reason;
};
const SilentOutcome kSilentSetupOutcomes[] = {
    {"FindResourceW", 0, "a setup without its payload resource goes on with what an earlier run left"},
    {"SizeofResource", 0, "a setup without its payload resource goes on with what an earlier run left"},
    {"LoadResource", 0, "a setup without its payload resource goes on with what an earlier run left"},
    {"LockResource", 0, "a setup without its payload resource goes on with what an earlier run left"},
    {"SHCreateMemStream", 0, "a payload without a stream is an archive that cannot be opened: nothing to extract"},
    {"HeapAlloc", 0, "an archive whose reader cannot be made cannot be opened: nothing to extract"},
    {"HeapAlloc", 1, "an archive whose reader cannot be made cannot be opened: nothing to extract"},
    {"IsWow64Process2", 0, "an unknown native processor has no build to start"},
    {"CopyFileW", 0, "an installer that cannot be copied (in use) is not started, and nothing later runs"},
};

const char* SilentReason(const std::string& operation, int occurrence) {
    for (const auto& outcome : kSilentSetupOutcomes)
        if (operation == outcome.operation && occurrence == outcome.occurrence) return outcome.reason;
    return nullptr;
}

// One fault: the operation's occurrence (0 the first) that fails.
struct Case {
    std::string operation;
    int occurrence;
};

std::string Describe(Flow flow, const Case& c) {
    return std::string(NameOf(flow)) + ": " + c.operation + " failing at call " + std::to_string(c.occurrence + 1);
}

// What the sweep found in one run; empty when all is well.
struct Findings {
    std::vector<std::string> faults;
    void Add(const std::string& what) { faults.push_back(what); }
};

class FaultSweep : public SetupMachine, public testing::WithParamInterface<std::tuple<Flow, int>> {
protected:
    void SetUp() override {
        SetupMachine::SetUp();
        if (IsSkipped()) return;
        // The user gives up on a step after an hour of machine time with
        // something else shown, and then dismisses what is shown, so that
        // every run ends the same way however busy the real machine is.
        // Real time is only the last resort against a hang.
        sim::control::SetUserPatience(60000);
        sim::control::SetUserMachinePatience(3600000);
        sim::control::DismissAfterGivingUp();
    }

    // The machine a flow starts on, made once and copied for each run.
    void MakeTemplate(Flow flow) {
        // The payload's builds of qelclick run for real; its installer
        // qelwizard is only recorded.
        for (const PayloadEntry& entry : Payload())
            if (entry.name.size() > 14 && entry.name.substr(entry.name.size() - 14) == "/qelremove.exe")
                sim::control::RegisterProgramBytes(entry.bytes, QEL_HOST_QELCLICK);
        PutOtherVendorOnTheMachine();
        PlugPrinter(u"POS TR-A1T", 1);
        // The machine started with the printer plugged in: the spooler knows
        // its port.
        sim::control::SetServiceState(u"Spooler", SERVICE_STOPPED);
        sim::control::SetServiceState(u"Spooler", SERVICE_RUNNING);
        otherVendor_ = OtherVendorsState();
        if (flow == Flow::QuietRemoval) ASSERT_TRUE(RunFlow(Flow::QuietSetup));
        if (flow == Flow::Install || flow == Flow::Removal) {
            // setup has unpacked the package, and its installer has put the
            // processor's build beside itself as qelclick.exe, as it does
            // before starting it.
            ASSERT_TRUE(RunFlow(Flow::Setup));
            auto build = sim::control::ReadFileBytes(kInstallFolder + u"\\amd64\\qelremove.exe");
            ASSERT_TRUE(build.has_value());
            sim::control::WriteFileBytes(kQelclick, *build);
        }
        if (flow == Flow::Removal) {
            ASSERT_TRUE(RunFlow(Flow::Install));
            ASSERT_TRUE(PrinterInstalledOnItsPort());
        }
        template_ = folder_.string() + "-template";
        std::filesystem::remove_all(template_);
        std::filesystem::copy(folder_, template_, std::filesystem::copy_options::recursive);
    }

    void StartFromTemplate() {
        std::filesystem::remove_all(folder_);
        std::filesystem::copy(template_, folder_, std::filesystem::copy_options::recursive);
        sim::UseMachine(folder_);
    }

    void TearDown() override {
        if (!template_.empty()) std::filesystem::remove_all(template_);
        SetupMachine::TearDown();
    }

    // Runs the flow as its user would; whether its success was shown.
    bool RunFlow(Flow flow) {
        sim::control::ClearUserScript();
        size_t events = sim::control::UiLog().size();
        size_t boxes = sim::control::MessageBoxes().size();
        switch (flow) {
            case Flow::Setup:
                // setup is silent when it succeeds; each failure is a message.
                sim::control::ScriptUser(
                    {UserStep::OnMessageBox().Answer(IDOK), UserStep::OnMessageBox().Answer(IDOK)});
                ended_ = !!RunAndEnd(SetupCommandLine(), kDownloads);
                return ended_ && MessageBoxesSince(boxes).empty();
            case Flow::Install:
                sim::control::ScriptUser(
                    {UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).Position(IDC_PROGRESS, 100).Click(IDCANCEL)});
                ended_ = !!RunAndEnd(u"\"" + kQelclick + u"\"", kInstallFolder);
                return PaneShowed(kInstalled, events);
            case Flow::QuietSetup:
            case Flow::QuietRemoval: {
                // Nobody is there to answer: a window that a quiet run shows is
                // dismissed only after the user's whole patience.
                sim::control::ScriptUser({UserStep::OnDialog("no dialog of a quiet run")});
                auto exitCode = RunAndEnd(
                    flow == Flow::QuietSetup ? SetupCommandLine(u"/quiet") : u"\"" + kUninstaller + u"\" /quiet",
                    flow == Flow::QuietSetup ? kDownloads : kUserProfile);
                ended_ = exitCode.has_value();
                windowShown_ = WindowShownSince(events);
                return ended_ && (*exitCode == ERROR_SUCCESS || *exitCode == ERROR_SUCCESS_REBOOT_REQUIRED);
            }
            case Flow::Removal:
                sim::control::ScriptUser(
                    {UserStep::OnDialog(RESOURCE_NAME(IDD_UNINSTALL)).Enabled(IDOK).Enabled(IDCANCEL).Click(IDOK),
                     UserStep::OnMessageBox(u"Recycle Bin").Answer(IDYES),
                     UserStep::OnMessageBox(kUninstalled).Answer(IDOK),
                     // The dialog ends by itself after the message; should it
                     // not, Close is offered.
                     UserStep::OnDialog(RESOURCE_NAME(IDD_UNINSTALL)).Enabled(IDCANCEL).Click(IDCANCEL)});
                ended_ = !!RunAndEnd(u"\"" + kUninstaller + u"\"", kInstallFolder);
                return Contains(MessageBoxesSince(boxes), kUninstalled);
        }
        return false;
    }

    // Runs a command line; its exit code, none when a program did not end by
    // itself (it hung).
    std::optional<DWORD> RunAndEnd(const std::u16string& commandLine, const std::u16string& folder) {
        size_t before = sim::control::ProcessLog().size();
        auto exitCode = sim::control::RunProgram(commandLine, folder);
        crashed_.clear();
        auto log = sim::control::ProcessLog();
        for (size_t i = before; i < log.size(); ++i)
            if (log[i].hostProgram && !log[i].running && log[i].exitCode == kEndedWithoutExiting)
                crashed_.push_back(sim::Utf8(log[i].image) + " crashed");
        return exitCode;
    }

    static bool AppsEntryListed() { return sim::registry::KeyExists(kAppsEntry); }

    // A quiet setup places no interactive installer; it installs the
    // printer and lists the package among installed apps.
    static bool QuietSetupDone() {
        for (const PayloadEntry& entry : Payload()) {
            std::u16string path = kInstallFolder + u"\\" + sim::Utf16(entry.name);
            std::replace(path.begin(), path.end(), u'/', u'\\');
            if (!entry.folder && sim::control::ReadFileBytes(path) != entry.bytes) return false;
        }
        return sim::control::FileExists(kUninstaller) && PrinterInstalledOnItsPort() && AppsEntryListed();
    }

    static bool SetupDone() {
        for (const PayloadEntry& entry : Payload()) {
            std::u16string path = kInstallFolder + u"\\" + sim::Utf16(entry.name);
            std::replace(path.begin(), path.end(), u'/', u'\\');
            if (!entry.folder && sim::control::ReadFileBytes(path) != entry.bytes) return false;
        }
        return sim::control::FileExists(kUninstaller) && sim::control::FileExists(kInstallFolder + u"\\qelwizard.exe");
    }

    // The cases of a flow: every call it made, at its first, second and last
    // occurrence.
    std::vector<Case> CasesOf(Flow flow) {
        StartFromTemplate();
        sim::control::RecordCallsOfOthers();
        EXPECT_TRUE(RunFlow(flow)) << "the flow does not succeed without a fault";
        auto counts = sim::control::RecordedCalls();
        sim::control::ClearFaults();
        std::vector<Case> cases;
        for (const auto& [operation, count] : counts) {
            if (kCallsThatDoNotFail.count(operation)) continue;
            std::set<int> occurrences = {0, std::min(1, count - 1), count - 1};
            for (int occurrence : occurrences) cases.push_back({operation, occurrence});
        }
        return cases;
    }

    Findings RunCase(Flow flow, const Case& c) {
        Findings found;
        StartFromTemplate();
        sim::control::InjectFaultInOthers(c.operation, ErrorFor(c.operation), c.occurrence);
        bool success = RunFlow(flow);
        bool ended = ended_;
        sim::control::ClearFaults();
        // QEL_SWEEP_KEEP="<flow>: <call> failing at call <n>" keeps that run's
        // machine in /tmp/sweepcase for a look.
        if (const char* keep = getenv("QEL_SWEEP_KEEP"); keep && Describe(flow, c) == keep)
            std::filesystem::copy(folder_, "/tmp/sweepcase", std::filesystem::copy_options::recursive);
        if (!ended) found.Add("a program did not end (hung, or waited on for two minutes)");
        for (const auto& crash : crashed_) found.Add(crash);
        if (success) {
            if (flow == Flow::Setup && !SetupDone() && !SilentReason(c.operation, c.occurrence))
                found.Add("setup is silent while the package is not in place");
            if (flow == Flow::Install && !PrinterInstalledOnItsPort())
                found.Add("the printer is reported installed but is not there");
            if (flow == Flow::Removal && !OursOnTheMachine().empty()) {
                std::string left;
                for (const auto& item : OursOnTheMachine()) left += (left.empty() ? "" : ", ") + item;
                found.Add("the removal is reported complete while these remain: " + left);
            }
        }
        if (flow == Flow::QuietSetup || flow == Flow::QuietRemoval) {
            if (windowShown_) found.Add("a quiet run showed a window");
            if (success && flow == Flow::QuietSetup && !QuietSetupDone())
                found.Add("the quiet setup exits with success while the work is not done");
            if (success && flow == Flow::QuietRemoval && (!OursOnTheMachine().empty() || AppsEntryListed()))
                found.Add("the quiet removal exits with success while something of ours remains");
        }
        if (OtherVendorsState() != otherVendor_) found.Add("another vendor's components or the user's files changed");
        if (!sim::services::IsRunning(u"Spooler")) found.Add("the spooler is not running at the end");
        if (!found.faults.empty()) return found;

        // Without the fault the flow completes: setup and the removal run
        // again; the installer runs again unless its driver is in place (it
        // then hands over to the uninstaller, which is the removal's sweep).
        if (flow == Flow::Install && !sim::control::PrinterDrivers().empty() &&
            OursOnTheMachine() != std::vector<std::string>{"install folder"}) {
            bool ours = false;
            for (const auto& driver : sim::control::PrinterDrivers()) ours |= driver.name != kOtherDriver;
            if (ours) return found;
        }
        // A removal that did all its work and could not say so has nothing
        // left to retry.
        bool removal = flow == Flow::Removal || flow == Flow::QuietRemoval;
        if (removal && OursOnTheMachine().empty()) return found;
        if (removal && !sim::control::FileExists(kUninstaller)) {
            found.Add("the uninstaller is gone while the removal is not complete");
            return found;
        }
        if (!RunFlow(flow)) found.Add("a second run without the fault does not succeed");
        return found;
    }

    std::filesystem::path template_;
    std::vector<std::string> otherVendor_;
    std::vector<std::string> crashed_;
    bool ended_ = false;
    bool windowShown_ = false;
};

TEST_P(FaultSweep, NoFaultHarmsTheMachineOrIsReportedAsSuccess) {
    auto [flow, shard] = GetParam();
    MakeTemplate(flow);
    if (HasFatalFailure()) return;
    auto cases = CasesOf(flow);
    ASSERT_FALSE(cases.empty());
    std::ostringstream report;
    int failures = 0;
    for (size_t i = shard; i < cases.size(); i += kShards) {
        Findings found = RunCase(flow, cases[i]);
        for (const auto& fault : found.faults) {
            report << "  " << Describe(flow, cases[i]) << ": " << fault << "\n";
            ++failures;
        }
    }
    EXPECT_EQ(failures, 0) << report.str();
}

std::string ShardName(const testing::TestParamInfo<std::tuple<Flow, int>>& info) {
    return std::string(NameOf(std::get<0>(info.param))) + "_" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Flows, FaultSweep,
                         testing::Combine(testing::Values(Flow::Setup, Flow::Install, Flow::Removal, Flow::QuietSetup,
                                                          Flow::QuietRemoval),
                                          testing::Range(0, kShards)),
                         ShardName);

}  // namespace
}  // namespace setuptest
