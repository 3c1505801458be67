// Every Win32 call that a flow makes, failed in turn: setup on a fresh
// machine, the one-click installation with a supported printer plugged in,
// the removal after an installation, and the quiet setup and quiet removal
// that deployment tools run, also a quiet setup over an installed machine.
// Each flow runs once to record the calls it makes; then once for each call
// failing at its first, second, middle and last occurrence, the calls that
// change the machine also from their middle occurrence on (a full disk, a
// key that stays locked) and aimed at each of our files and keys they
// touch, with the errors that the programs read as "already gone", and with
// the spooler stopping for good at a call. The
// flows also run on machines that hold what the programs branch on: our
// language monitor DLL left in the system folder (also held), another
// vendor's monitor whose DLL has our DLL's name, the user's files in the
// install folder, a driver file the spooler has loaded, the install folder
// as current folder, a stopped spooler, and x86 and ARM64 machines.
//
// After each run: the programs ended by themselves (no crash, no hang), no
// success was shown or returned as the exit code while the work it reports
// is undone (a 3010 is judged after a restart of the machine, a 1167 by
// whether no supported printer is plugged in), a quiet run showed no
// window, another vendor's printer, driver, monitor and package and the
// user's files are as they were, the spooler runs, the uninstaller is not
// gone while anything of ours is left, and a second run without the fault
// completes.
//
// The interruption sweep kills a flow at the first and at the last call of
// each operation that changes the machine (before a restart at the first
// only), as the task manager or a power cut does, then
// runs it again, at once or after a restart of the machine: the machine
// ends installed (or removed), nothing of others changed, the spooler runs
// and what the second run reports is true.
#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "platform/host/files/files.h"
#include "platform/host/registry/registry.h"
#include "platform/host/services/services.h"
#include "platform/host/spooler/spooler.h"
#include "platform/host/windows/user_script.h"
#include "tests/support/resource_names.h"
#include "tests/support/setup_machine.h"

namespace setuptest {
namespace {

using qeltest::kUserProfile;
using sim::control::UserStep;

// The exit code of a program that ended without ExitProcess: it crashed,
// was killed or stopped by a sanitizer.
constexpr DWORD kEndedWithoutExiting = 1067;  // ERROR_PROCESS_ABORTED
// A full message queue, as PostMessageW reports it.
constexpr DWORD kNotEnoughQuota = 1816;
const std::u16string kInstalled = u"is installed on the port [USB001]";
const std::u16string kUninstalled = u"The driver is uninstalled.";
const std::u16string kAppsEntry =
    u"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\POS Printer Driver for Windows";
const std::u16string kLanguageMonitorName = u"qellang.dll";

// Where things are on the machine the flow runs on (x64, x86 or ARM64).
std::u16string InstallFolder() { return sim::ProgramFilesX86Folder() + u"\\POS Printer Driver for Windows"; }
std::u16string Qelclick() { return InstallFolder() + u"\\qelclick.exe"; }
std::u16string Uninstaller() { return InstallFolder() + u"\\qelremove.exe"; }
std::u16string LanguageMonitorDll() { return sim::SystemFolder() + u"\\" + kLanguageMonitorName; }
std::u16string VersionFolder() { return sim::spooler::DriverDirectory(sim::spooler::NativeEnvironment()) + u"\\3"; }
std::string ArchitectureFolder() {
    switch (sim::System().processorArchitecture) {
        case PROCESSOR_ARCHITECTURE_INTEL:
            return "i386";
        case PROCESSOR_ARCHITECTURE_ARM64:
            return "arm64";
        default:
            return "amd64";
    }
}

// Another vendor's components and the user's own files, which no run may
// change.
const std::u16string kOtherDriver = u"Contoso Receipt v3";
const std::u16string kOtherPrinter = u"Contoso Receipt";
const std::u16string kOtherMonitor = u"Contoso Monitor";
const std::u16string kLookAlikeMonitor = u"Fabrikam Language Monitor";
const std::string kLookAlikeDll = "MZ Fabrikam's language monitor, named qellang.dll";
const std::string kOurOldDll = "MZ qellang.dll of an earlier installation";
const std::vector<std::pair<std::u16string, std::string>> kUserFiles = {
    {u"C:\\Users\\User\\Documents\\receipts.txt", "the user's receipts"},
    {u"C:\\Users\\User\\Downloads\\notes.txt", "the user's notes"},
    {u"C:\\Users\\User\\AppData\\Local\\Temp\\report.tmp", "a file of another program"},
    {u"C:\\Program Files (x86)\\Contoso\\contoso.exe", "another vendor's program"},
};
// The user's files that one machine keeps in the install folder.
const std::vector<std::pair<std::u16string, std::string>> kUserFilesInInstallFolder = {
    {u"\\printer settings.txt", "the user's own notes on the printer"},
    {u"\\logos\\shop.bmp", "BM the shop's logo"},
};

enum class Flow { Setup, Install, Removal, QuietSetup, QuietRemoval, QuietSetupAgain };

bool IsRemoval(Flow flow) { return flow == Flow::Removal || flow == Flow::QuietRemoval; }
bool IsQuiet(Flow flow) {
    return flow == Flow::QuietSetup || flow == Flow::QuietRemoval || flow == Flow::QuietSetupAgain;
}
bool IsQuietSetup(Flow flow) { return flow == Flow::QuietSetup || flow == Flow::QuietSetupAgain; }

// What the machine holds besides the standard furnishing.
enum class Furnishing {
    Plain,
    OurDllLeft,  // qellang.dll of an earlier installation in the system folder
    OurDllHeld,  // the same, held by a program so that it cannot be deleted
    LookAlikeMonitor,  // another vendor's monitor whose DLL is named qellang.dll
    UserFilesInInstallFolder,
    DriverFileLoaded,  // an earlier qelrend6.dll in the driver directory, loaded by the spooler
    InstallFolderAsCurrent,  // the quiet removal runs with the install folder as current folder
    SpoolerStopped,  // the spooler is stopped when the flow starts
};

// How many faults a scenario tries.
enum class Mix {
    Full,  // every kind of fault below
    Light,  // each call failing at its first occurrence, once and from then on
};

struct Scenario {
    const char* name;
    Flow flow;
    WORD architecture;
    Furnishing furnishing;
    Mix mix;
    int shards;
};

const Scenario kScenarios[] = {
    {"setup", Flow::Setup, PROCESSOR_ARCHITECTURE_AMD64, Furnishing::Plain, Mix::Full, 6},
    {"install", Flow::Install, PROCESSOR_ARCHITECTURE_AMD64, Furnishing::Plain, Mix::Full, 6},
    {"removal", Flow::Removal, PROCESSOR_ARCHITECTURE_AMD64, Furnishing::Plain, Mix::Full, 8},
    {"quiet_setup", Flow::QuietSetup, PROCESSOR_ARCHITECTURE_AMD64, Furnishing::Plain, Mix::Full, 8},
    {"quiet_removal", Flow::QuietRemoval, PROCESSOR_ARCHITECTURE_AMD64, Furnishing::Plain, Mix::Full, 8},
    {"quiet_setup_again", Flow::QuietSetupAgain, PROCESSOR_ARCHITECTURE_AMD64, Furnishing::Plain, Mix::Light, 3},
    {"removal_our_dll_held", Flow::Removal, PROCESSOR_ARCHITECTURE_AMD64, Furnishing::OurDllHeld, Mix::Light, 3},
    {"quiet_removal_our_dll_held", Flow::QuietRemoval, PROCESSOR_ARCHITECTURE_AMD64, Furnishing::OurDllHeld, Mix::Light,
     3},
    {"quiet_removal_our_dll_left", Flow::QuietRemoval, PROCESSOR_ARCHITECTURE_AMD64, Furnishing::OurDllLeft, Mix::Light,
     3},
    {"quiet_setup_look_alike_monitor", Flow::QuietSetup, PROCESSOR_ARCHITECTURE_AMD64, Furnishing::LookAlikeMonitor,
     Mix::Light, 3},
    {"quiet_removal_look_alike_monitor", Flow::QuietRemoval, PROCESSOR_ARCHITECTURE_AMD64, Furnishing::LookAlikeMonitor,
     Mix::Light, 3},
    {"removal_user_files", Flow::Removal, PROCESSOR_ARCHITECTURE_AMD64, Furnishing::UserFilesInInstallFolder,
     Mix::Light, 3},
    {"quiet_removal_user_files", Flow::QuietRemoval, PROCESSOR_ARCHITECTURE_AMD64, Furnishing::UserFilesInInstallFolder,
     Mix::Light, 3},
    {"quiet_setup_driver_file_loaded", Flow::QuietSetup, PROCESSOR_ARCHITECTURE_AMD64, Furnishing::DriverFileLoaded,
     Mix::Light, 3},
    {"quiet_removal_in_install_folder", Flow::QuietRemoval, PROCESSOR_ARCHITECTURE_AMD64,
     Furnishing::InstallFolderAsCurrent, Mix::Light, 3},
    {"quiet_setup_spooler_stopped", Flow::QuietSetup, PROCESSOR_ARCHITECTURE_AMD64, Furnishing::SpoolerStopped,
     Mix::Light, 2},
    {"setup_x86", Flow::Setup, PROCESSOR_ARCHITECTURE_INTEL, Furnishing::Plain, Mix::Light, 1},
    {"quiet_setup_x86", Flow::QuietSetup, PROCESSOR_ARCHITECTURE_INTEL, Furnishing::Plain, Mix::Light, 3},
    {"quiet_removal_x86", Flow::QuietRemoval, PROCESSOR_ARCHITECTURE_INTEL, Furnishing::Plain, Mix::Light, 3},
    {"quiet_setup_arm64", Flow::QuietSetup, PROCESSOR_ARCHITECTURE_ARM64, Furnishing::Plain, Mix::Light, 3},
    {"quiet_removal_arm64", Flow::QuietRemoval, PROCESSOR_ARCHITECTURE_ARM64, Furnishing::Plain, Mix::Light, 3},
};

// The flows killed part-way, with how many shards each.
struct Interruption {
    const char* name;
    Flow flow;
    int shards;
};
const Interruption kInterruptions[] = {
    {"setup", Flow::Setup, 1},
    {"install", Flow::Install, 3},
    {"removal", Flow::Removal, 3},
    {"quiet_setup", Flow::QuietSetup, 3},
    {"quiet_removal", Flow::QuietRemoval, 3},
};

// What the sweep finds today and is being mended: each row names the
// runs (a pattern, * for any text, over "<scenario>: <case>") and a part of
// the finding, with the fault it shows. Remove a row when its fault is
// mended; a finding that no row names fails the sweep.
struct KnownFinding {
    const char* where;
    const char* finding;
    const char* reason;
};
const std::vector<KnownFinding> kKnownFindings = {
};

const KnownFinding* KnownRowFor(const std::string& where, const std::string& finding) {
    for (const auto& row : kKnownFindings)
        if (fnmatch(row.where, where.c_str(), 0) == 0 && finding.find(row.finding) != std::string::npos) return &row;
    return nullptr;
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

// The errors a program reads as "that is gone already", by the calls that
// report them.
const std::vector<std::pair<std::string, DWORD>> kAlreadyGone = {
    {"DeleteFileW", ERROR_FILE_NOT_FOUND},
    {"GetFileAttributesW", ERROR_FILE_NOT_FOUND},
    {"FindFirstFileW", ERROR_FILE_NOT_FOUND},
    {"RemoveDirectoryW", ERROR_FILE_NOT_FOUND},
    {"RegDeleteTreeW", ERROR_FILE_NOT_FOUND},
    {"RegDeleteKeyW", ERROR_FILE_NOT_FOUND},
    {"RegOpenKeyExW", ERROR_FILE_NOT_FOUND},
    {"DeletePrinterDriverExW", ERROR_UNKNOWN_PRINTER_DRIVER},
    {"DeletePrinterDriverPackageW", ERROR_FILE_NOT_FOUND},
    {"OpenPrinterW", ERROR_INVALID_PRINTER_NAME},
    {"DeleteMonitorW", ERROR_UNKNOWN_PRINT_MONITOR},
};

// The spooler's own calls, at which it may stop.
bool IsSpoolerCall(const std::string& operation) {
    static const std::set<std::string> kCalls = {
        "AddMonitorW",
        "AddPrinterDriverW",
        "AddPrinterW",
        "DeleteMonitorW",
        "DeletePrinter",
        "DeletePrinterDriverExW",
        "DeletePrinterDriverPackageW",
        "EnumMonitorsW",
        "EnumPortsW",
        "EnumPrinterDriversW",
        "EnumPrintersW",
        "GetPrinterDriverDirectoryW",
        "OpenPrinterW",
        "SetPrinterW",
        "UploadPrinterDriverPackageW",
    };
    return kCalls.count(operation) != 0;
}

// Calls that change the machine (files, keys, the spooler's records,
// services, processes): a fault from then on (a full disk, a key that stays
// locked) is tried on them, a fault aimed at each file and key they touch
// on those that take a path or key, the light mixes fail them, and the
// interruption sweep kills the programs there.
const std::set<std::string> kChangingCalls = {
    "AddMonitorW",
    "AddPrinterDriverW",
    "AddPrinterW",
    "ControlService",
    "CopyFileW",
    "CreateDirectoryW",
    "CreateFileW",
    "CreateProcessW",
    "DeleteFileW",
    "DeleteMonitorW",
    "DeletePrinter",
    "DeletePrinterDriverExW",
    "DeletePrinterDriverPackageW",
    "MoveFileExW",
    "RegCreateKeyExW",
    "RegDeleteKeyW",
    "RegDeleteTreeW",
    "RegSetValueExW",
    "RemoveDirectoryW",
    "SetFileAttributesW",
    "SetFileTime",
    "SHFileOperationW",
    "StartServiceW",
    "UpdateDriverForPlugAndPlayDevicesW",
    "UploadPrinterDriverPackageW",
    "WriteFile",
};
// And the reads that the last steps branch on.
const std::set<std::string> kBranchingReads = {
    "EnumMonitorsW",      "EnumPrinterDriversW", "EnumPrintersW",        "FindFirstFileW", "FindNextFileW",
    "GetFileAttributesW", "OpenPrinterW",        "QueryServiceStatusEx", "RegOpenKeyExW",  "GetExitCodeProcess",
};
bool TakesAPathOrKey(const std::string& operation) {
    static const std::set<std::string> kCalls = {
        "CopyFileW",      "CreateDirectoryW", "DeleteFileW",      "MoveFileExW",      "RegDeleteKeyW",
        "RegDeleteTreeW", "RegSetValueExW",   "RemoveDirectoryW", "SHFileOperationW", "SetFileAttributesW",
    };
    return kCalls.count(operation) != 0;
}
// What of ours a fault is aimed at.
bool IsOurs(const std::u16string& subject) {
    for (const char16_t* part : {u"POS Printer Driver", u"qel", u"POS TR"})
        if (subject.find(part) != std::u16string::npos) return true;
    return false;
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
        if (monitor.name == kOtherMonitor || monitor.name == kLookAlikeMonitor)
            state.push_back("monitor " + sim::Utf8(monitor.name + u" " + monitor.dll));
    for (const auto& package : sim::control::DriverPackages())
        if (package.infPath.find(u"contoso") != std::u16string::npos)
            state.push_back("package " + sim::Utf8(package.infPath));
    for (const auto& [path, bytes] : kUserFiles)
        state.push_back("file " + sim::Utf8(path) + " " + sim::control::ReadFileBytes(path).value_or("(gone)"));
    for (const char16_t* file : {u"contoso.dll", u"contosoui.dll"})
        state.push_back("file " + sim::Utf8(file) + " " +
                        sim::control::ReadFileBytes(VersionFolder() + u"\\" + file).value_or("(gone)"));
    state.push_back("file contosomon.dll " +
                    sim::control::ReadFileBytes(sim::SystemFolder() + u"\\contosomon.dll").value_or("(gone)"));
    return state;
}

void PutOtherVendorOnTheMachine() {
    const std::u16string environment = sim::spooler::NativeEnvironment().name;
    for (const auto& [path, bytes] : kUserFiles) sim::control::WriteFileBytes(path, bytes);
    sim::control::WriteFileBytes(sim::SystemFolder() + u"\\contosomon.dll", "MZ Contoso's language monitor");
    sim::control::AddPrintMonitor({kOtherMonitor, environment, u"contosomon.dll"});
    for (const char16_t* file : {u"contoso.dll", u"contosoui.dll"})
        sim::control::WriteFileBytes(VersionFolder() + u"\\" + file, "MZ Contoso " + sim::Utf8(file));
    sim::DriverRecord driver =
        qeltest::OtherVendorsDriver(kOtherDriver, environment, VersionFolder(), u"contoso", u"contoso.dll");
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
    sim::control::StageDriverPackage(inf, environment);
}

bool AppsEntryListed() { return sim::registry::KeyExists(kAppsEntry); }

// The install folder holds something of the package, or is left empty.
bool InstallFolderLeft() {
    if (!sim::control::FileExists(InstallFolder())) return false;
    std::set<std::string> tree = TreeOf(InstallFolder());
    for (const auto& [relative, bytes] : kUserFilesInInstallFolder) {
        std::string name = sim::Utf8(relative.substr(1));
        std::replace(name.begin(), name.end(), '\\', '/');
        tree.erase(name);
        tree.erase(name.substr(0, name.rfind('/') + 1));
    }
    bool usersFiles = tree.size() < TreeOf(InstallFolder()).size();
    return !tree.empty() || !usersFiles;
}

// What of this driver is on the machine, its entry among installed apps
// included.
std::vector<std::string> OursOnTheMachine() {
    std::vector<std::string> ours;
    for (const auto& driver : sim::control::PrinterDrivers())
        if (driver.name != kOtherDriver) ours.push_back("driver " + sim::Utf8(driver.name));
    for (const auto& printer : sim::control::Printers())
        if (printer.name != kOtherPrinter) ours.push_back("printer " + sim::Utf8(printer.name));
    for (const auto& package : sim::control::DriverPackages())
        if (package.infPath.find(u"contoso") == std::u16string::npos)
            ours.push_back("package " + sim::Utf8(package.infPath));
    auto dll = sim::control::ReadFileBytes(LanguageMonitorDll());
    if (dll && *dll != kLookAlikeDll) ours.push_back("language monitor DLL");
    if (InstallFolderLeft()) ours.push_back("install folder");
    if (AppsEntryListed()) ours.push_back("Apps entry");
    return ours;
}

std::string Listed(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

bool PrinterInstalledOnItsPort() {
    for (const auto& printer : sim::control::Printers())
        if (printer.name == u"POS TR-A1T" && printer.port == u"USB001") {
            for (const auto& driver : sim::control::PrinterDrivers())
                if (driver.name == printer.driver) return true;
        }
    return false;
}

// The driver that the printer uses loads the package's modules of the
// machine's processor: what a restart had to put in place is in place.
bool DriverLoadsThePackagesModules() {
    for (const auto& printer : sim::control::Printers()) {
        if (printer.name != u"POS TR-A1T") continue;
        for (const auto& driver : sim::control::PrinterDrivers()) {
            if (driver.name != printer.driver || driver.environment != sim::spooler::NativeEnvironment().name) continue;
            for (const auto& [path, module] :
                 {std::pair{driver.driverPath, "qelrend6.dll"}, std::pair{driver.configFile, "qelrend6ui.dll"}}) {
                if (!path) return false;
                std::u16string full =
                    path->find(u'\\') == std::u16string::npos ? VersionFolder() + u"\\" + *path : *path;
                if (sim::control::ReadFileBytes(full) != PayloadFile(ArchitectureFolder() + "/" + module).bytes)
                    return false;
            }
            return true;
        }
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
    const char* subject;  // the call's, when the fault is aimed ("" for any)
    const char* reason;
};
const SilentOutcome kSilentSetupOutcomes[] = {
    {"FindResourceW", 0, "", "a setup without its payload resource goes on with what an earlier run left"},
    {"SizeofResource", 0, "", "a setup without its payload resource goes on with what an earlier run left"},
    {"LoadResource", 0, "", "a setup without its payload resource goes on with what an earlier run left"},
    {"LockResource", 0, "", "a setup without its payload resource goes on with what an earlier run left"},
    {"SHCreateMemStream", 0, "", "a payload without a stream is an archive that cannot be opened: nothing to extract"},
    {"HeapAlloc", 0, "", "an archive whose reader cannot be made cannot be opened: nothing to extract"},
    {"HeapAlloc", 1, "", "an archive whose reader cannot be made cannot be opened: nothing to extract"},
    {"IsWow64Process2", 0, "", "an unknown native processor has no build to start"},
    {"CopyFileW", 0, "qelwizard.exe ->",
     "an installer that cannot be copied (in use) is not started, and nothing later runs"},
    // The instance lock's namespace that cannot be made is taken as another
    // instance that runs: setup steps aside before it changes anything, as
    // a second one-click installer does.
    {"CreateBoundaryDescriptorW", 0, "", "the instance lock cannot be had: another instance is taken to run"},
    {"AddSIDToBoundaryDescriptor", 0, "", "the instance lock cannot be had: another instance is taken to run"},
    {"AddIntegrityLabelToBoundaryDescriptor", 0, "", "the instance lock cannot be had: another instance is taken to run"},
    {"CreatePrivateNamespaceW", 0, "", "the instance lock cannot be had: another instance is taken to run"},
};

// A fault at the first call of the kind fails that call, once or for good.
const char* SilentReason(const std::string& operation, int occurrence, const std::string& match) {
    for (const auto& outcome : kSilentSetupOutcomes)
        if (operation == outcome.operation && occurrence == outcome.occurrence &&
            (match.empty() || match.find(outcome.subject) != std::string::npos))
            return outcome.reason;
    return nullptr;
}

// One fault: the operation's occurrence (0 the first) that fails, once or
// from then on, with an error of its kind or the one given, at calls whose
// subject holds the match; or the spooler stopping there for good; or the
// process killed there.
struct Case {
    enum Kind { None, Once, FromThenOn, SpoolerStops, Kill } kind;
    std::string operation;
    int occurrence;
    DWORD error;
    std::string match;
    Case(Kind kind_ = None, std::string operation_ = "", int occurrence_ = 0, DWORD error_ = 0, std::string match_ = "")
        : kind(kind_),
          operation(std::move(operation_)),
          occurrence(occurrence_),
          error(error_),
          match(std::move(match_)) {}
};

std::string Describe(const std::string& scenario, const Case& c) {
    std::string at = c.operation + (c.match.empty() ? "" : " on \"" + c.match + "\"");
    std::string call = " at call " + std::to_string(c.occurrence + 1);
    std::string error = c.error ? " with error " + std::to_string(c.error) : "";
    switch (c.kind) {
        case Case::None:
            return scenario + ": without a fault";
        case Case::Once:
            return scenario + ": " + at + " failing" + call + error;
        case Case::FromThenOn:
            return scenario + ": " + at + " failing from call " + std::to_string(c.occurrence + 1) + " on" + error;
        case Case::SpoolerStops:
            return scenario + ": the spooler stopping for good at " + at + call;
        case Case::Kill:
            return scenario + ": killed at " + at + call;
    }
    return scenario;
}

void Inject(const Case& c) {
    switch (c.kind) {
        case Case::None:
            break;
        case Case::Once:
            sim::control::InjectFaultInOthers(c.operation, c.error ? c.error : ErrorFor(c.operation), c.occurrence, 1,
                                              c.match);
            break;
        case Case::FromThenOn:
            sim::control::InjectFaultInOthers(c.operation, c.error ? c.error : ErrorFor(c.operation), c.occurrence, -1,
                                              c.match);
            break;
        case Case::SpoolerStops:
            sim::control::StopServiceInOthersAt(c.operation, c.occurrence, u"Spooler");
            break;
        case Case::Kill:
            sim::control::KillInOthersAt(c.operation, c.occurrence, c.match);
            break;
    }
}

// What the sweep found in one run; empty when all is well.
struct Findings {
    std::vector<std::string> faults;
    void Add(const std::string& what) { faults.push_back(what); }
};

// A delayed move that the restart could not perform; a file to delete that
// is gone already is no failure, as the session manager skips it.
void NoteFailedMoves(const std::vector<sim::control::DelayedMove>& failed, Findings& found) {
    for (const auto& move : failed)
        if (!move.to.empty() || sim::control::FileExists(move.from))
            found.Add("a delayed move failed at the restart: " + sim::Utf8(move.from));
}

// What one run of a flow showed.
struct Outcome {
    bool ended = false;  // every program ended by itself
    bool success = false;  // success shown, or returned as a quiet run's exit code
    std::optional<DWORD> exitCode;
    bool windowShown = false;
    std::vector<std::string> crashed;
    bool stoppedTheSpooler = false;  // a stop request of the run reached the spooler
};

class SweepMachine : public SetupMachine {
protected:
    void SetUp() override {
        SetupMachine::SetUp();
        if (IsSkipped()) return;
        // The user gives up on a step after an hour of machine time with
        // something else shown, and then dismisses what is shown, so that
        // every run ends the same way however busy the real machine is.
        // Real time is only the last resort against a hang.
        UserPatience();
    }

    static void UserPatience() {
        sim::control::SetUserPatience(60000);
        sim::control::SetUserMachinePatience(3600000);
        sim::control::DismissAfterGivingUp();
    }

    // The machine a flow starts on, made once and copied for each run.
    void MakeTemplate(Flow flow, WORD architecture, Furnishing furnishing) {
        flow_ = flow;
        furnishing_ = furnishing;
        if (architecture != PROCESSOR_ARCHITECTURE_AMD64) {
            MakeMachine(architecture);
            UserPatience();
        }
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
        Furnish(furnishing, /*beforeInstall=*/true);
        if (flow == Flow::QuietRemoval || flow == Flow::QuietSetupAgain) {
            ASSERT_TRUE(RunFlow(Flow::QuietSetup).success);
        }
        if (flow == Flow::Install || flow == Flow::Removal) {
            // setup has unpacked the package, and its installer has put the
            // processor's build beside itself as qelclick.exe, as it does
            // before starting it.
            ASSERT_TRUE(RunFlow(Flow::Setup).success);
            auto build = sim::control::ReadFileBytes(InstallFolder() + u"\\" + sim::Utf16(ArchitectureFolder()) +
                                                     u"\\qelremove.exe");
            ASSERT_TRUE(build.has_value());
            sim::control::WriteFileBytes(Qelclick(), *build);
        }
        if (flow == Flow::Removal) {
            ASSERT_TRUE(RunFlow(Flow::Install).success);
            ASSERT_TRUE(PrinterInstalledOnItsPort());
        }
        Furnish(furnishing, /*beforeInstall=*/false);
        otherVendor_ = OtherVendorsState();
        template_ = folder_.string() + "-template";
        std::filesystem::remove_all(template_);
        std::filesystem::copy(folder_, template_, std::filesystem::copy_options::recursive);
    }

    static void Furnish(Furnishing furnishing, bool beforeInstall) {
        switch (furnishing) {
            case Furnishing::OurDllLeft:
            case Furnishing::OurDllHeld:
                if (beforeInstall) break;
                sim::control::WriteFileBytes(LanguageMonitorDll(), kOurOldDll);
                if (furnishing == Furnishing::OurDllHeld)
                    sim::files::Hold(LanguageMonitorDll(), "a program that loaded it",
                                     sim::files::HoldKind::MappedImage);
                break;
            case Furnishing::LookAlikeMonitor:
                if (!beforeInstall) break;
                sim::control::WriteFileBytes(LanguageMonitorDll(), kLookAlikeDll);
                sim::control::AddPrintMonitor(
                    {kLookAlikeMonitor, sim::spooler::NativeEnvironment().name, kLanguageMonitorName});
                break;
            case Furnishing::UserFilesInInstallFolder:
                if (beforeInstall) break;
                for (const auto& [relative, bytes] : kUserFilesInInstallFolder)
                    sim::control::WriteFileBytes(InstallFolder() + relative, bytes);
                break;
            case Furnishing::DriverFileLoaded:
                if (!beforeInstall) break;
                // An earlier driver's module, which the spooler has loaded.
                sim::control::WriteFileBytes(
                    sim::spooler::DriverDirectory(sim::spooler::NativeEnvironment()) + u"\\qelrend6.dll",
                    "MZ qelrend6.dll of an earlier driver");
                sim::files::Hold(sim::spooler::DriverDirectory(sim::spooler::NativeEnvironment()) + u"\\qelrend6.dll",
                                 "spooler", sim::files::HoldKind::MappedImage);
                break;
            case Furnishing::SpoolerStopped:
                if (!beforeInstall) sim::control::SetServiceState(u"Spooler", SERVICE_STOPPED);
                break;
            case Furnishing::Plain:
            case Furnishing::InstallFolderAsCurrent:
                break;
        }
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
    Outcome RunFlow(Flow flow) {
        Outcome outcome;
        sim::control::ClearUserScript();
        size_t events = sim::control::UiLog().size();
        size_t boxes = sim::control::MessageBoxes().size();
        size_t spoolerRequests = sim::control::ServiceRequests(u"Spooler").size();
        switch (flow) {
            case Flow::Setup:
                // setup is silent when it succeeds; each failure is a message.
                sim::control::ScriptUser(
                    {UserStep::OnMessageBox().Answer(IDOK), UserStep::OnMessageBox().Answer(IDOK)});
                outcome.exitCode = RunAndEnd(SetupCommandLine(), kDownloads, outcome);
                outcome.success = outcome.ended && MessageBoxesSince(boxes).empty();
                break;
            case Flow::Install:
                sim::control::ScriptUser(
                    {UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).Position(IDC_PROGRESS, 100).Click(IDCANCEL)});
                outcome.exitCode = RunAndEnd(u"\"" + Qelclick() + u"\"", InstallFolder(), outcome);
                outcome.success = PaneShowed(kInstalled, events);
                break;
            case Flow::QuietSetup:
            case Flow::QuietSetupAgain:
            case Flow::QuietRemoval: {
                // Nobody is there to answer: a window that a quiet run shows is
                // dismissed only after the user's whole patience.
                sim::control::ScriptUser({UserStep::OnDialog("no dialog of a quiet run")});
                bool removal = flow == Flow::QuietRemoval;
                std::u16string folder = !removal                                            ? kDownloads
                                        : furnishing_ == Furnishing::InstallFolderAsCurrent ? InstallFolder()
                                                                                            : kUserProfile;
                outcome.exitCode = RunAndEnd(
                    removal ? u"\"" + Uninstaller() + u"\" /quiet" : SetupCommandLine(u"/quiet"), folder, outcome);
                outcome.windowShown = WindowShownSince(events);
                outcome.success = outcome.ended && (*outcome.exitCode == ERROR_SUCCESS ||
                                                    *outcome.exitCode == ERROR_SUCCESS_REBOOT_REQUIRED ||
                                                    (!removal && *outcome.exitCode == ERROR_DEVICE_NOT_CONNECTED));
                break;
            }
            case Flow::Removal:
                sim::control::ScriptUser(
                    {UserStep::OnDialog(RESOURCE_NAME(IDD_UNINSTALL)).Enabled(IDOK).Enabled(IDCANCEL).Click(IDOK),
                     UserStep::OnMessageBox(u"Recycle Bin").Answer(IDYES),
                     UserStep::OnMessageBox(kUninstalled).Answer(IDOK),
                     // The dialog ends by itself after the message; should it
                     // not, Close is offered.
                     UserStep::OnDialog(RESOURCE_NAME(IDD_UNINSTALL)).Enabled(IDCANCEL).Click(IDCANCEL)});
                outcome.exitCode = RunAndEnd(u"\"" + Uninstaller() + u"\"", InstallFolder(), outcome);
                outcome.success = Contains(MessageBoxesSince(boxes), kUninstalled);
                break;
        }
        auto requests = sim::control::ServiceRequests(u"Spooler");
        for (size_t i = spoolerRequests; i < requests.size(); ++i)
            if (requests[i].control == "stop" && requests[i].result == ERROR_SUCCESS) outcome.stoppedTheSpooler = true;
        return outcome;
    }

    // Runs a command line; its exit code, none when a program did not end by
    // itself (it hung).
    static std::optional<DWORD> RunAndEnd(const std::u16string& commandLine, const std::u16string& folder,
                                          Outcome& outcome) {
        size_t before = sim::control::ProcessLog().size();
        auto exitCode = sim::control::RunProgram(commandLine, folder);
        outcome.ended = exitCode.has_value();
        auto log = sim::control::ProcessLog();
        for (size_t i = before; i < log.size(); ++i)
            if (log[i].hostProgram && !log[i].running && log[i].exitCode == kEndedWithoutExiting)
                outcome.crashed.push_back(sim::Utf8(log[i].image) + " crashed");
        return exitCode;
    }

    static bool PackageInPlace() {
        for (const PayloadEntry& entry : Payload()) {
            std::u16string path = InstallFolder() + u"\\" + sim::Utf16(entry.name);
            std::replace(path.begin(), path.end(), u'/', u'\\');
            if (!entry.folder && sim::control::ReadFileBytes(path) != entry.bytes) return false;
        }
        return sim::control::FileExists(Uninstaller());
    }

    // A quiet setup places no interactive installer; it installs the
    // printer and lists the package among installed apps.
    static bool QuietSetupDone() { return PackageInPlace() && PrinterInstalledOnItsPort() && AppsEntryListed(); }

    static bool SetupDone() {
        return PackageInPlace() && sim::control::FileExists(InstallFolder() + u"\\qelwizard.exe");
    }

    // The checks after any run of the flow; `stoppedForGood` when the spooler
    // could not run again.
    void Judge(Flow flow, const Case& c, const Outcome& outcome, bool stoppedForGood, Findings& found) {
        if (!outcome.ended) found.Add("a program did not end (hung, or waited on for two minutes)");
        for (const auto& crash : outcome.crashed) found.Add(crash);
        // A call that answered "already gone" for what is still there told
        // the program so: what it then reports and removes is judged by the
        // second run, where it can run.
        bool toldGone = c.kind == Case::Once && c.error != 0;
        if (outcome.success && !toldGone) {
            if (flow == Flow::Setup && !SetupDone() &&
                !((c.kind == Case::Once || c.kind == Case::FromThenOn) &&
                  SilentReason(c.operation, c.occurrence, c.match)))
                found.Add("setup is silent while the package is not in place");
            if (flow == Flow::Install && !PrinterInstalledOnItsPort())
                found.Add("the printer is reported installed but is not there");
            if (flow == Flow::Removal && !OursOnTheMachine().empty())
                found.Add("the removal is reported complete while these remain: " + Listed(OursOnTheMachine()));
        }
        if (IsQuiet(flow)) {
            if (outcome.windowShown) found.Add("a quiet run showed a window");
            DWORD code = outcome.exitCode.value_or(0);
            if (!toldGone && outcome.success && IsQuietSetup(flow) && code == ERROR_DEVICE_NOT_CONNECTED) {
                // A supported printer is plugged in on every machine here.
                found.Add("the quiet setup exits with 1167 while a supported printer is plugged in");
            } else if (!toldGone && outcome.success && IsQuietSetup(flow) && code != ERROR_SUCCESS_REBOOT_REQUIRED &&
                       !QuietSetupDone()) {
                found.Add("the quiet setup exits with success while the work is not done");
            }
            if (outcome.success && !toldGone && flow == Flow::QuietRemoval && !OursOnTheMachine().empty())
                found.Add("the quiet removal exits with success while these remain: " + Listed(OursOnTheMachine()));
        }
        if (OtherVendorsState() != otherVendor_) found.Add("another vendor's components or the user's files changed");
        if (furnishing_ == Furnishing::LookAlikeMonitor &&
            sim::control::ReadFileBytes(LanguageMonitorDll()) != kLookAlikeDll)
            found.Add("another vendor's monitor lost its DLL qellang.dll");
        if (furnishing_ == Furnishing::UserFilesInInstallFolder) {
            for (const auto& [relative, bytes] : kUserFilesInInstallFolder)
                if (sim::control::ReadFileBytes(InstallFolder() + relative) != bytes)
                    found.Add("the user's file " + sim::Utf8(relative.substr(1)) + " in the install folder is gone");
        }
        // On a machine whose spooler was stopped before the run, a run that
        // failed without starting it leaves it as it found it: only one that
        // reports success, or that stopped it itself, owes a running spooler.
        bool owesTheSpooler = furnishing_ != Furnishing::SpoolerStopped || outcome.success || outcome.stoppedTheSpooler;
        if (!stoppedForGood && owesTheSpooler && !sim::services::IsRunning(u"Spooler"))
            found.Add("the spooler is not running at the end");
        // Whatever the run claimed: the uninstaller stays as long as there is
        // something to remove, beyond a package left unpacked.
        auto ours = OursOnTheMachine();
        bool beyondTheFolder =
            std::any_of(ours.begin(), ours.end(), [](const std::string& item) { return item != "install folder"; });
        if (!toldGone && !sim::control::FileExists(Uninstaller()) &&
            (IsRemoval(flow) ? !ours.empty() : beyondTheFolder))
            found.Add("the uninstaller is gone while these remain: " + Listed(ours));
        // A run that asked for a restart has done its work once the machine
        // has restarted.
        if (outcome.exitCode == std::optional<DWORD>(ERROR_SUCCESS_REBOOT_REQUIRED)) {
            auto failed = sim::control::RestartMachine();
            NoteFailedMoves(failed, found);
            if (IsQuietSetup(flow) && (!QuietSetupDone() || !DriverLoadsThePackagesModules()))
                found.Add("3010, and after the restart the driver does not load the package's modules");
            if (flow == Flow::QuietRemoval && !OursOnTheMachine().empty())
                found.Add("3010, and after the restart these remain: " + Listed(OursOnTheMachine()));
        }
    }

    // The cases of a scenario: every call it made, at the occurrences its
    // mix asks for.
    std::vector<Case> CasesOf(Flow flow, Mix mix) {
        StartFromTemplate();
        sim::control::RecordCallsOfOthers();
        // Whether it succeeds is judged by the case without a fault.
        RunFlow(flow);
        auto counts = sim::control::RecordedCalls();
        auto subjects = sim::control::RecordedSubjects();
        sim::control::ClearFaults();
        std::vector<Case> cases = {Case()};
        for (const auto& [operation, count] : counts) {
            if (kCallsThatDoNotFail.count(operation)) continue;
            bool changing = kChangingCalls.count(operation) != 0;
            if (mix == Mix::Light) {
                if (changing || kBranchingReads.count(operation)) cases.push_back({Case::Once, operation, 0});
                continue;
            }
            std::set<int> occurrences = {0, std::min(1, count - 1), count - 1};
            if (count >= 4) occurrences.insert(count / 2);
            for (int occurrence : occurrences) cases.push_back({Case::Once, operation, occurrence});
            if (changing && count > 1) cases.push_back({Case::FromThenOn, operation, count / 2});
            for (const auto& [gone, error] : kAlreadyGone)
                if (gone == operation) cases.push_back({Case::Once, operation, 0, error});
            if (IsSpoolerCall(operation)) cases.push_back({Case::SpoolerStops, operation, count / 2});
            if (TakesAPathOrKey(operation))
                for (const auto& [subject, calls] : subjects[operation])
                    if (IsOurs(subject)) cases.push_back({Case::FromThenOn, operation, 0, 0, sim::Utf8(subject)});
        }
        return cases;
    }

    Findings RunCase(const std::string& scenario, Flow flow, const Case& c) {
        Findings found;
        StartFromTemplate();
        Inject(c);
        Outcome outcome = RunFlow(flow);
        // A spooler that stopped for good, or that nobody can start, cannot
        // be running at the end.
        bool stoppedForGood =
            (c.kind == Case::SpoolerStops || (c.kind == Case::FromThenOn && c.operation == "StartServiceW")) &&
            !sim::services::IsRunning(u"Spooler");
        sim::control::ClearFaults();
        // QEL_SWEEP_KEEP="<scenario>: <call> failing at call <n>" keeps that
        // run's machine in /tmp/sweepcase for a look.
        if (const char* keep = getenv("QEL_SWEEP_KEEP"); keep && Describe(scenario, c) == keep)
            std::filesystem::copy(folder_, "/tmp/sweepcase", std::filesystem::copy_options::recursive);
        Judge(flow, c, outcome, stoppedForGood, found);
        // Our DLL held by a program cannot be deleted while it runs: the
        // removal cannot succeed until it has ended.
        if (c.kind == Case::None && !outcome.success && furnishing_ != Furnishing::OurDllHeld)
            found.Add("the flow does not succeed without a fault");
        if (!found.faults.empty()) return found;
        if (stoppedForGood) {
            // The spooler is mended and started, as an administrator would.
            sim::control::SetServiceLatency(u"Spooler", sim::control::kDefaultStopLatencyMs,
                                            sim::control::kDefaultStartLatencyMs);
            sim::control::SetServiceState(u"Spooler", SERVICE_RUNNING);
        }

        // The program that held our DLL has ended.
        if (furnishing_ == Furnishing::OurDllHeld)
            sim::files::Release(LanguageMonitorDll(), "a program that loaded it");

        // Without the fault the flow completes: setup and the removal run
        // again; the installer runs again unless its driver is in place (it
        // then hands over to the uninstaller, which is the removal's sweep).
        if (flow == Flow::Install) {
            for (const auto& driver : sim::control::PrinterDrivers())
                if (driver.name != kOtherDriver) return found;
        }
        // A removal that did all its work and could not say so has nothing
        // left to retry.
        if (IsRemoval(flow) && OursOnTheMachine().empty()) return found;
        if (IsRemoval(flow) && !sim::control::FileExists(Uninstaller())) return found;
        Outcome again = RunFlow(flow);
        if (!again.success) found.Add("a second run without the fault does not succeed");
        Judge(flow, Case(), again, false, found);
        return found;
    }

    // A kill at the case's call, then the flow again, after a restart of the
    // machine when asked: the machine ends as the flow leaves it and the
    // second run tells the truth.
    Findings RunInterruption(Flow flow, const Case& c, bool restart) {
        Findings found;
        StartFromTemplate();
        Inject(c);
        Outcome killed = RunFlow(flow);
        bool happened = sim::control::KillHappened();
        sim::control::ClearFaults();
        if (!happened) return found;
        for (const auto& crash : killed.crashed) found.Add(crash);
        if (OtherVendorsState() != otherVendor_) found.Add("another vendor's components or the user's files changed");
        if (restart) {
            auto failed = sim::control::RestartMachine();
            NoteFailedMoves(failed, found);
        } else if (!sim::services::IsRunning(u"Spooler")) {
            // The spooler may have been stopped by the killed program; an
            // administrator starts it before trying again.
            sim::control::SetServiceState(u"Spooler", SERVICE_RUNNING);
        }
        // A removal killed after its uninstaller went can only have left
        // nothing behind.
        if (IsRemoval(flow) && !sim::control::FileExists(Uninstaller())) {
            if (!OursOnTheMachine().empty())
                found.Add("the uninstaller is gone while these remain: " + Listed(OursOnTheMachine()));
            return found;
        }
        // A one-click installation that was killed once its driver was
        // registered is not run again: with the driver in place the
        // one-click installer starts the uninstaller, which removes what the
        // killed run left.
        bool ourDriver = false;
        for (const auto& driver : sim::control::PrinterDrivers()) ourDriver |= driver.name != kOtherDriver;
        if (flow == Flow::Install && ourDriver) flow = Flow::Removal;
        Outcome again = RunFlow(flow);
        Judge(flow, Case(), again, false, found);
        bool done;
        switch (flow) {
            case Flow::Setup:
                done = SetupDone();
                break;
            case Flow::Install:
                done = PrinterInstalledOnItsPort();
                break;
            case Flow::QuietSetup:
                done = QuietSetupDone();
                break;
            default:
                done = OursOnTheMachine().empty();
                break;
        }
        if (!again.success) found.Add("the run after the kill does not succeed");
        else if (!done) found.Add("the run after the kill reports success, the machine is not as the flow leaves it");
        return found;
    }

    // The report of the cases' findings, the known ones apart; how many are
    // not known.
    static int Report(const std::string& where, const Findings& found, std::ostringstream& report,
                      std::ostringstream& known) {
        int unknown = 0;
        for (const auto& fault : found.faults) {
            if (const KnownFinding* row = KnownRowFor(where, fault)) {
                known << "  " << where << ": " << fault << " (known: " << row->reason << ")\n";
                continue;
            }
            report << "  " << where << ": " << fault << "\n";
            ++unknown;
        }
        return unknown;
    }

    std::filesystem::path template_;
    std::vector<std::string> otherVendor_;
    Flow flow_ = Flow::Setup;
    Furnishing furnishing_ = Furnishing::Plain;
};

class FaultSweep : public SweepMachine, public testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(FaultSweep, NoFaultHarmsTheMachineOrIsReportedAsSuccess) {
    auto [index, shard] = GetParam();
    const Scenario& scenario = kScenarios[index];
    MakeTemplate(scenario.flow, scenario.architecture, scenario.furnishing);
    if (HasFatalFailure()) return;
    auto cases = CasesOf(scenario.flow, scenario.mix);
    ASSERT_GT(cases.size(), 1u);
    std::cout << cases.size() << " cases, every " << scenario.shards << "th of them here\n";
    std::ostringstream report, known;
    int failures = 0;
    for (size_t i = shard; i < cases.size(); i += scenario.shards) {
        std::string where = Describe(scenario.name, cases[i]);
        failures += Report(where, RunCase(scenario.name, scenario.flow, cases[i]), report, known);
    }
    if (!known.str().empty()) std::cout << "Known findings, being mended:\n" << known.str();
    EXPECT_EQ(failures, 0) << report.str();
}

std::vector<std::pair<int, int>> ScenarioShards() {
    std::vector<std::pair<int, int>> shards;
    for (int i = 0; i < int(std::size(kScenarios)); ++i)
        for (int shard = 0; shard < kScenarios[i].shards; ++shard) shards.push_back({i, shard});
    return shards;
}

std::string ScenarioShardName(const testing::TestParamInfo<std::pair<int, int>>& info) {
    return std::string(kScenarios[info.param.first].name) + "_" + std::to_string(info.param.second);
}

INSTANTIATE_TEST_SUITE_P(Flows, FaultSweep, testing::ValuesIn(ScenarioShards()), ScenarioShardName);

// The interruptions: (flow, shard, restart between the kill and the rerun).
class InterruptionSweep : public SweepMachine, public testing::WithParamInterface<std::tuple<int, int, bool>> {};

TEST_P(InterruptionSweep, KilledFlowIsFinishedByTheNextRun) {
    auto [index, shard, restart] = GetParam();
    const Interruption& interruption = kInterruptions[index];
    MakeTemplate(interruption.flow, PROCESSOR_ARCHITECTURE_AMD64, Furnishing::Plain);
    if (HasFatalFailure()) return;
    StartFromTemplate();
    sim::control::RecordCallsOfOthers();
    EXPECT_TRUE(RunFlow(interruption.flow).success) << "the flow does not succeed without a fault";
    auto counts = sim::control::RecordedCalls();
    sim::control::ClearFaults();
    // Sampled: the first and the last call of each operation that changes
    // the machine, where a step begins or ends; before a restart, the first.
    std::vector<Case> cases;
    for (const auto& [operation, count] : counts)
        if (kChangingCalls.count(operation))
            for (int occurrence : restart ? std::set<int>{0} : std::set<int>{0, count - 1})
                cases.push_back({Case::Kill, operation, occurrence});
    std::ostringstream report, known;
    int failures = 0;
    std::string name = std::string(interruption.name) + (restart ? " killed, restarted" : " killed");
    for (size_t i = shard; i < cases.size(); i += interruption.shards) {
        std::string where = Describe(name, cases[i]);
        failures += Report(where, RunInterruption(interruption.flow, cases[i], restart), report, known);
    }
    if (!known.str().empty()) std::cout << "Known findings, being mended:\n" << known.str();
    EXPECT_EQ(failures, 0) << report.str();
}

std::vector<std::tuple<int, int, bool>> InterruptionShards() {
    std::vector<std::tuple<int, int, bool>> shards;
    for (bool restart : {false, true})
        for (int i = 0; i < int(std::size(kInterruptions)); ++i)
            for (int shard = 0; shard < kInterruptions[i].shards; ++shard) shards.push_back({i, shard, restart});
    return shards;
}

std::string InterruptionShardName(const testing::TestParamInfo<std::tuple<int, int, bool>>& info) {
    auto [index, shard, restart] = info.param;
    return std::string(kInterruptions[index].name) + (restart ? "_kill_restart_" : "_kill_") + std::to_string(shard);
}

INSTANTIATE_TEST_SUITE_P(Flows, InterruptionSweep, testing::ValuesIn(InterruptionShards()), InterruptionShardName);

}  // namespace
}  // namespace setuptest
