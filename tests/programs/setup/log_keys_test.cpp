// The deployment log's step field is a fixed key: tools and administrators
// look for a step by its name on every machine, so no step names the
// printers, ports, files or versions of the run; those are each line's data.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "installer/install/vendor.h"
#include "platform/host/files/files.h"
#include "platform/host/registry/registry.h"
#include "platform/host/spooler/spooler.h"
#include "tests/support/log_reader.h"
#include "tests/support/setup_machine.h"

namespace setuptest {
namespace {

using deployment_test::DataOf;
using deployment_test::kDefaultLog;
using deployment_test::StepLines;
using deployment_test::StepOf;
using qeltest::kDriverDirectory;
using qeltest::kUserProfile;

// Already quoted, as the folder's name holds blanks. The opening quote also tells the test's loop
// that this is a full command line and not a tail for setup.
const std::u16string kUninstaller = u"\"" + kInstallFolder + u"\\qelremove.exe\"";
// Unquoted, because it also serves as a file path; the cases add the quotes where they make a
// command line of it.
const std::u16string kStrayUninstaller = kDownloads + u"\\qelremove.exe";

// Every step setup, the one-click installer and the uninstaller write.
const std::set<std::string> kSteps = {
    "Read the command line",
    "Show the usage",
    "Take the instance lock",
    "Find an installation by Windows Installer",
    "Compare with the installed version",
    "Create the install folder",
    "Unpack an entry",
    "Unpack the driver package",
    "Find the processor's folder",
    "Place the installer",
    "Start the installer",
    "Place the one-click installer",
    "Start the one-click installer",
    "Read the one-click installer's outcome",
    "Run the one-click installer",
    "Place the uninstaller",
    "Register among installed apps",
    "Undo: remove what this run unpacked into the install folder",
    "Undo: remove the install folder",
    "Register the companion service again",
    "Start the companion service again",
    "Setup",
    "Start the print spooler",
    "Scan the USB printers",
    "Read the installed printer drivers",
    "Compare with the installed printer driver",
    "Put the driver package into the driver store",
    "Upgrade the printer driver",
    "Repair the printer driver",
    "Remove an older driver package",
    "Register the printer driver",
    "Make the port known",
    "Create the printer",
    "Replace a file at the next system start",
    "Install the printer",
    "Put the driver package into the driver store for printers plugged in later",
    "Find this version's printer drivers",
    "Undo: delete the printer",
    "Undo: remove the printer driver",
    "Undo: remove the language monitor",
    "Undo: remove the driver package",
    "Undo: remove the staged driver files",
    "Undo: delete the language monitor DLL",
    "Mark what could not be taken back",
    "One-click installation",
    "Make the uninstaller's temporary copy",
    "Start the uninstaller's temporary copy",
    "Leave the current folder",
    "Start the removal",
    "Delete the printer",
    "Remove the printer driver",
    "Remove the language monitor",
    "Remove the driver package",
    "Delete the language monitor DLL",
    "Remove the entry among installed apps",
    "Delete the package's files",
    "Restore the entry among installed apps",
    "Put the uninstaller back",
    "Uninstallation",
    "Find the program's folder",
    "Run from the install folder",
    "Run from a folder only administrators can change",
    "Read the folder to remove",
};

// What names the machine or the run: none of it belongs in a step.
const char* const kRunValues[] = {"POS TR-A1T", "POS HV-3",   "USB001",    "USB002",      "\\",
                                  "2023.6.1.1", "2025.1.1.1", "2024.8.29", "qelpack.inf", "SetupDi"};

// A step and its data; data ending in "*" is matched as a beginning, for a
// driver store folder whose name the store chooses.
struct StepData {
    // Compared as a whole, so a step that merely begins with this text does not match.
    std::string step;
    // Empty data matches only a line whose data field is empty; it does not mean that any data
    // will do.
    std::string data;
};

// Looks for one line that has both the step and the data. Lines may share a step, as "Install the
// printer" does with two printers, so a line with other data does not end the search.
bool HasLine(const std::vector<std::string>& lines, const StepData& expected) {
    // The test for empty data comes first because back() on an empty string is undefined.
    bool prefix = !expected.data.empty() && expected.data.back() == '*';
    std::string data = prefix ? expected.data.substr(0, expected.data.size() - 1) : expected.data;
    for (const auto& line : lines) {
        if (StepOf(line) != expected.step) continue;
        // For a beginning, only as many characters as the expected data has are compared; a line
        // whose data is shorter than that does not match.
        if (prefix ? DataOf(line).compare(0, data.size(), data) == 0 : DataOf(line) == data) return true;
    }
    return false;
}

// Prepares the machines for the cases: printers plugged in, a driver of another version already
// installed, or an uninstaller lying outside the install folder. The helpers only set state and
// run no program of the package; the test does that afterwards.
class LogKeys : public SetupMachine {
protected:
    static void PlugPrinter(const char16_t* model, DWORD port) {
        sim::UsbPrinterRecord printer;
        // The vendor has to be one the installer supports, or the scan would pass the printer
        // over.
        printer.vendorId = sim::Str(kSupportedVendorLower);
        printer.portDescription = model;
        // The number shows up in the log as the port's name: 1 is expected as USB001, 2 as USB002.
        printer.portNumber = port;
        sim::control::PlugUsbPrinter(printer);
    }

    static void PlugTwoPrinters() {
        PlugPrinter(u"POS TR-A1T", 1);
        PlugPrinter(u"POS HV-3", 2);
    }

    // A driver of ours of that version, as another package left it.
    static void InstallOurDriver(uint64_t version) {
        for (const char16_t* file : {u"qelrend6.dll", u"qelrend6ui.dll", u"qelrend6.dat"})
            sim::control::WriteFileBytes(kDriverDirectory + u"\\3\\" + file, "another build");
        // Starts from the package's own driver record, so the version set below is what makes it
        // older or newer than the package.
        sim::DriverRecord driver = qeltest::DriverOfThePackage();
        driver.driverVersion = version;
        sim::control::AddPrinterDriver(driver);
        // The same model and port as the printer that the cases plug in afterwards with
        // PlugPrinter(u"POS TR-A1T", 1).
        qeltest::InstallPrinter(u"POS TR-A1T", u"USB001");
    }

    static void PlaceStrayUninstaller() {
        // The package's real uninstaller, so it runs normally and what it refuses is its location
        // or the folder it is given.
        sim::control::WriteFileBytes(kStrayUninstaller, PayloadFile("amd64/qelremove.exe").bytes);
    }
};

// Runs each case on a fresh machine and checks its log in two ways: each line's step must be a
// known key free of the run's values, and the values the case names must appear as data. A new or
// reworded step therefore needs an entry in kSteps.
TEST_F(LogKeys, EveryStepIsAFixedKeyAndItsDataIsInTheSixthField) {
    // The store picks the rest of the folder's name, hence the star.
    const std::string driverStore = "C:\\Windows\\System32\\DriverStore\\FileRepository\\qelpack.inf_amd64_*";
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::u16string commandLine;  // setup's tail when it does not start with a quote
        DWORD exitCode;
        // Lines that must be present, in any order. Other lines may stand in the log too, but
        // their steps are still checked against kSteps.
        std::vector<StepData> data;
    } cases[] = {
        {"an installation of two printers",
         [] { PlugTwoPrinters(); },
         u"/quiet",
         0,
         {{"Install the printer", "POS TR-A1T on USB001"}, {"Install the printer", "POS HV-3 on USB002"}}},
        {"a removal of two printers",
         [] {
             PlugTwoPrinters();
             // A removal needs something to remove. An ASSERT in this lambda leaves only the
             // lambda, so the case would still go on to its run.
             ASSERT_EQ(RunSetup(u"/quiet"), std::optional<DWORD>(0));
             // Drops the installation's lines, so that those read later come from the removal.
             sim::control::RemovePath(kDefaultLog);
         },
         kUninstaller + u" /quiet",
         0,
         {{"Delete the printer", "POS TR-A1T"},
          {"Delete the printer", "POS HV-3"},
          {"Remove the printer driver", "POS TR-A1T"},
          {"Remove the printer driver", "POS HV-3"},
          {"Remove the driver package", driverStore}}},
        {"a failed installation and its undo",
         [] {
             PlugTwoPrinters();
             // Only this printer fails. POS HV-3 is created and must be deleted again, while for
             // POS TR-A1T no printer exists and just its driver is undone.
             sim::control::InjectFault("AddPrinterW", ERROR_ACCESS_DENIED, -1, "POS TR-A1T");
         },
         u"/quiet",
         ERROR_INSTALL_FAILURE,
         {{"Install the printer", "POS HV-3 on USB002"},
          {"Create the printer", "POS TR-A1T"},
          {"Install the printer", "POS TR-A1T on USB001"},
          {"Undo: delete the printer", "POS HV-3"},
          {"Undo: remove the printer driver", "POS HV-3"},
          {"Undo: remove the printer driver", "POS TR-A1T"},
          {"Undo: remove the driver package", driverStore},
          {"Undo: remove the staged driver files", sim::Utf8(kDriverDirectory)}}},
        {"a run that waits for the restart",
         [] {
             PlugPrinter(u"POS TR-A1T", 1);
             sim::control::WriteFileBytes(kDriverDirectory + u"\\qelrend6.dll", "an older build");
             // The spooler has the file open, so it cannot be replaced until the system restarts.
             // The run still counts as a success, with the exit code that asks for a restart, and
             // the printer is installed.
             sim::files::Hold(kDriverDirectory + u"\\qelrend6.dll", "spooler");
         },
         u"/quiet",
         ERROR_SUCCESS_REBOOT_REQUIRED,
         {{"Replace a file at the next system start", sim::Utf8(kDriverDirectory) + "\\qelrend6.dll"},
          {"Replace a file at the next system start", sim::Utf8(kDriverDirectory) + "\\3\\qelrend6.dll"},
          {"Install the printer", "POS TR-A1T on USB001"}}},
        {"an upgrade of an older driver and its package",
         [] {
             qeltest::WritePackageTree(u"C:\\Older", "06/01/2023,2023.6.1.1");
             std::u16string older = sim::control::StageDriverPackage(u"C:\\Older\\qelpack.inf");
             // An empty path means the older package was not staged, which would leave nothing for
             // the run to remove.
             ASSERT_FALSE(older.empty());
             // Sixteen bits for each part of the version: 07E7 is 2023, then 6, 1 and 1, which
             // gives 2023.6.1.1 as in the package written above and in the expected line.
             InstallOurDriver(0x07E7000600010001ull);
             PlugPrinter(u"POS TR-A1T", 1);
         },
         u"/quiet",
         0,
         {{"Upgrade the printer driver", "POS TR-A1T, version 2023.6.1.1"},
          {"Remove an older driver package", "C:\\Windows\\System32\\DriverStore\\FileRepository\\qelpack.inf*"},
          {"Install the printer", "POS TR-A1T on USB001"}}},
        {"a newer driver installed",
         [] {
             // 07E9 is 2025, so this is 2025.1.1.1. The driver is newer than the package's, and
             // the run has to stop instead of replacing it.
             InstallOurDriver(0x07E9000100010001ull);
             PlugPrinter(u"POS TR-A1T", 1);
         },
         u"/quiet",
         ERROR_PRODUCT_VERSION,
         {{"Compare with the installed printer driver", "POS TR-A1T, version 2025.1.1.1"}}},
        {"a newer package installed",
         [] { sim::registry::SetString(kAppsEntry, u"DisplayVersion", u"2025.1.1.1"); },
         u"/quiet",
         ERROR_PRODUCT_VERSION,
         {{"Compare with the installed version", "2025.1.1.1"}}},
        {"a failed run that started the companion again",
         [] {
             PlaceCompanion();
             // Lets unpacking fail once the companion is in place, so the run has to bring the
             // service back.
             sim::control::InjectFault("WriteFile", ERROR_DISK_FULL, -1, "qelrend6.dat");
         },
         u"/quiet",
         ERROR_INSTALL_FAILURE,
         {{"Register the companion service again", ""}, {"Start the companion service again", ""}}},
        {"a scan that cannot see every device",
         [] {
             PlugPrinter(u"POS TR-A1T", 1);
             // A printer is plugged in, yet listing the devices fails. The run must report that
             // and not carry on as if no printer were there. The function's name is data:
             // kRunValues bans "SetupDi" from steps.
             sim::control::InjectFault("SetupDiGetClassDevsW", ERROR_NOT_ENOUGH_MEMORY);
         },
         u"/quiet",
         ERROR_INSTALL_FAILURE,
         {{"Scan the USB printers", "SetupDiGetClassDevsW"}}},
        {"an uninstaller outside the install folder",
         [] { PlaceStrayUninstaller(); },
         u"\"" + kStrayUninstaller + u"\" /quiet",
         ERROR_INSTALL_FAILURE,
         {{"Run from the install folder", sim::Utf8(kDownloads)}}},
        {"a folder to remove that is not the install folder",
         [] { PlaceStrayUninstaller(); },
         u"\"" + kStrayUninstaller + u"\" /quiet -u C:\\Users\\User\\Documents",
         ERROR_INSTALL_FAILURE,
         {{"Read the folder to remove", "C:\\Users\\User\\Documents"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);
        // The installer and the uninstaller must really run, since many of the expected lines are
        // written by them and not by setup.
        RunPackageProgramsForReal();
        // After MakeMachine, because it changes the machine that this case runs on.
        c.prepare();

        // A leading quote means a full command line, here an uninstaller's, and is run as it
        // stands; anything else, such as /quiet, goes to setup as its tail.
        auto exitCode = c.commandLine[0] == u'"' ? Run(c.commandLine, kUserProfile) : RunSetup(c.commandLine);

        // The case's fault belongs to the run alone; the checks below read the log without it.
        sim::control::ClearFaults();
        EXPECT_EQ(exitCode, std::optional<DWORD>(c.exitCode));
        auto lines = StepLines(kDefaultLog);
        // With no lines the loop below would check nothing and pass.
        ASSERT_FALSE(lines.empty());
        for (const auto& line : lines) {
            std::string step = StepOf(line);
            EXPECT_EQ(kSteps.count(step), 1u) << line;
            // Also guards kSteps itself: a key with a printer, port or version in it would pass
            // the lookup above but fail here.
            for (const char* value : kRunValues) EXPECT_EQ(step.find(value), std::string::npos) << line;
        }
        for (const auto& expected : c.data)
            EXPECT_TRUE(HasLine(lines, expected)) << expected.step << " with " << expected.data;
    }
}

}  // namespace
}  // namespace setuptest
