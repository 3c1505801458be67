// The companion service around the unpacking: stopped and unregistered
// before the package is unpacked, registered and started once the installer
// runs, each command awaited; nothing of it without its folder.
#include <functional>

#include "installer/install/vendor.h"
#include "platform/host/devices/devices.h"
#include "platform/host/files/files.h"
#include "platform/host/services/services.h"
#include "platform/host/windows/user_script.h"
#include "tests/support/log_reader.h"
#include "tests/support/setup_machine.h"

namespace setuptest {
namespace {

using sim::control::UserStep;

const std::u16string kInstaller = u"\"" + kInstallFolder + u"\\qelwizard.exe\"";

std::u16string Companion(const char16_t* verb) {
    return u"\"" + kInstallFolder + u"\\qelhub\\qelhubsrv.exe\" --service " + verb;
}

// What the companion stand-in reports for a command that began and ended.
std::vector<std::u16string> Reports(const char16_t* verb, bool unpacked) {
    std::u16string tail = std::u16string(u"--service ") + verb;
    return {u"begin " + tail + (unpacked ? u", package unpacked" : u", package not unpacked"), u"end " + tail};
}

std::vector<std::u16string> Joined(std::initializer_list<std::vector<std::u16string>> parts) {
    std::vector<std::u16string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class CompanionService : public SetupMachine {
protected:
    // The companion commands started on the machine, in order.
    static std::vector<std::u16string> CompanionCommands() {
        std::vector<std::u16string> commands;
        for (const auto& line : CommandLines(Started())) {
            if (line.find(u"qelhubsrv.exe") != std::u16string::npos) commands.push_back(line);
        }
        return commands;
    }
};

TEST_F(CompanionService, IsDrivenAroundTheUnpackingWhenItsFolderIsThere) {
    const std::u16string setup = SetupCommandLine();
    const std::u16string heldFile = kInstallFolder + u"\\amd64\\qelrend6.dll";
    const struct {
        const char* what;
        std::function<void()> prepare;
        std::vector<std::u16string> started;  // by the run under test
        std::vector<std::u16string> reports;  // of the companion, in order
    } cases[] = {
        {"fresh installation",
         [] { PlaceCompanion(); },
         {setup, Companion(u"stop"), Companion(u"uninstall"), kInstaller, Companion(u"install"), Companion(u"start")},
         Joined({Reports(u"stop", false), Reports(u"uninstall", false), Reports(u"install", true),
                 Reports(u"start", true)})},
        {"over an earlier installation",
         [] {
             ASSERT_EQ(RunSetup(), std::optional<DWORD>(0));
             PlaceCompanion();
         },
         {setup, Companion(u"stop"), Companion(u"uninstall"), kInstaller, Companion(u"install"), Companion(u"start")},
         Joined({Reports(u"stop", true), Reports(u"uninstall", true), Reports(u"install", true),
                 Reports(u"start", true)})},
        {"unsupported processor",
         [this] {
             MakeMachine(PROCESSOR_ARCHITECTURE_IA64, false);
             PlaceCompanion();
         },
         {setup, Companion(u"stop"), Companion(u"uninstall"), Companion(u"install"), Companion(u"start")},
         Joined({Reports(u"stop", false), Reports(u"uninstall", false), Reports(u"install", true),
                 Reports(u"start", true)})},
        {"a driver file in use",
         [&] {
             PlaceCompanion();
             sim::control::WriteFileBytes(heldFile, "in use");
             sim::files::Hold(heldFile, "spooler");
             sim::control::ScriptUser({UserStep::OnMessageBox(u"Treat driver files failed!").Answer(IDOK)});
         },
         {setup, Companion(u"stop"), Companion(u"uninstall"), Companion(u"install"), Companion(u"start")},
         Joined({Reports(u"stop", false), Reports(u"uninstall", false), Reports(u"install", true),
                 Reports(u"start", true)})},
        {"the installer copy in use",
         [] {
             ASSERT_EQ(RunSetup(), std::optional<DWORD>(0));
             PlaceCompanion();
             sim::files::Hold(kInstallFolder + u"\\qelwizard.exe", "qelwizard");
         },
         {setup, Companion(u"stop"), Companion(u"uninstall"), Companion(u"install"), Companion(u"start")},
         Joined({Reports(u"stop", true), Reports(u"uninstall", true), Reports(u"install", true),
                 Reports(u"start", true)})},
        {"the folder without its program",
         [] { sim::control::MakeFolder(kInstallFolder + u"\\qelhub"); },
         {setup, kInstaller},
         {}},
        {"no companion folder", [] {}, {setup, kInstaller}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);
        c.prepare();
        size_t before = Started().size();

        EXPECT_EQ(RunSetup(), std::optional<DWORD>(0));

        auto started = Started();
        started.erase(started.begin(), started.begin() + before);
        EXPECT_EQ(CommandLines(started), c.started);
        for (size_t i = 0; i < started.size(); ++i) {
            const auto& process = started[i];
            if (process.commandLine.find(u"qelhubsrv.exe") == std::u16string::npos) continue;
            // Setup runs from Downloads, where the user's processes may put
            // DLLs; the elevated companion runs in the install folder.
            EXPECT_EQ(sim::Utf8(process.currentFolder), sim::Utf8(kInstallFolder)) << sim::Utf8(process.commandLine);
            EXPECT_EQ(process.parentPid, started[0].pid);
            EXPECT_EQ(process.exitCode, 1u);
            // The command takes a second of virtual time; what comes next
            // starts after its end.
            if (i + 1 < started.size()) {
                EXPECT_GE(started[i + 1].startMs, process.startMs + 1000);
            }
        }
        EXPECT_EQ(sim::control::DebugLines(), c.reports);
        // Where the companion is in place, its service runs again after the run.
        EXPECT_EQ(sim::services::CurrentState(kCompanionService), c.reports.empty() ? 0u : DWORD(SERVICE_RUNNING));
    }
}

// A failed quiet run takes back the package it unpacked, never the
// companion: the payload carries no companion folder, so its program stood
// there before the run and stays, registered and started again.
TEST_F(CompanionService, AFailedQuietRunTakesBackThePackageAndLeavesTheCompanion) {
    const struct {
        const char* what;
        const char* function;
        DWORD error;
        const char* match;
        std::vector<std::u16string> commands;
    } cases[] = {
        {"the installer fails",
         "AddPrinterDriverW",
         ERROR_ACCESS_DENIED,
         "",
         {Companion(u"stop"), Companion(u"uninstall"), Companion(u"install"), Companion(u"start")}},
        {"the disk fills while unpacking",
         "WriteFile",
         ERROR_DISK_FULL,
         "qelrend6.dat",
         {Companion(u"stop"), Companion(u"uninstall"), Companion(u"install"), Companion(u"start")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);
        RunPackageProgramsForReal();
        PlaceCompanion();
        auto companion = sim::control::ReadFileBytes(kInstallFolder + u"\\qelhub\\qelhubsrv.exe");
        sim::UsbPrinterRecord printer;
        printer.vendorId = sim::Str(kSupportedVendorLower);
        printer.portDescription = u"POS TR-A1T";
        printer.portNumber = 1;
        sim::control::PlugUsbPrinter(printer);
        sim::control::InjectFault(c.function, c.error, -1, c.match);

        EXPECT_EQ(RunSetup(u"/quiet"), std::optional<DWORD>(ERROR_INSTALL_FAILURE));

        sim::control::ClearFaults();
        std::vector<std::u16string> commands;
        for (const auto& line : CommandLines(Started())) {
            if (line.find(u"qelhubsrv.exe") != std::u16string::npos) commands.push_back(line);
        }
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(TreeOf(kInstallFolder), (std::set<std::string>{"qelhub/", "qelhub/qelhubsrv.exe"}));
        EXPECT_EQ(sim::control::ReadFileBytes(kInstallFolder + u"\\qelhub\\qelhubsrv.exe"), companion);
    }
}

// The companion's service belongs to another program: a run that stopped
// and unregistered it and then failed registers and starts it again on its
// way out, so that it is as the run found it, interactive or quiet.
TEST_F(CompanionService, AFailedRunLeavesItsServiceAsItFoundIt) {
    const std::u16string heldFile = kInstallFolder + u"\\amd64\\qelrend6.dll";
    const struct {
        const char* what;
        WORD processor;
        std::function<void()> prepare;
        std::u16string tail;
        DWORD exitCode;
        bool messageBox;  // answered a minute after it showed
    } cases[] = {
        {"a driver file in use", PROCESSOR_ARCHITECTURE_AMD64,
         [&] {
             sim::control::WriteFileBytes(heldFile, "in use");
             sim::files::Hold(heldFile, "spooler");
         },
         u"", 0, true},
        {"unsupported processor", PROCESSOR_ARCHITECTURE_IA64, [] {}, u"", 0, false},
        {"the installer copy in use", PROCESSOR_ARCHITECTURE_AMD64,
         [] { sim::files::Hold(kInstallFolder + u"\\qelwizard.exe", "qelwizard"); }, u"", 0, false},
        {"quiet: the disk fills while unpacking", PROCESSOR_ARCHITECTURE_AMD64,
         [] { sim::control::InjectFault("WriteFile", ERROR_DISK_FULL, -1, "qelrend6.dat"); }, u"/quiet",
         ERROR_INSTALL_FAILURE, false},
        {"quiet: unsupported processor", PROCESSOR_ARCHITECTURE_IA64, [] {}, u"/quiet",
         ERROR_INSTALL_PLATFORM_UNSUPPORTED, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeMachine(c.processor, c.processor == PROCESSOR_ARCHITECTURE_AMD64);
        if (c.processor == PROCESSOR_ARCHITECTURE_AMD64) ASSERT_EQ(RunSetup(), std::optional<DWORD>(0));
        PlaceCompanion();
        c.prepare();
        if (c.messageBox) {
            sim::control::ScriptUser({UserStep::OnMessageBox(u"Treat driver files failed!").After(60000).Answer(IDOK)});
        }
        size_t before = CompanionCommands().size();
        DWORD state = sim::services::CurrentState(kCompanionService);
        ASSERT_EQ(state, DWORD(SERVICE_RUNNING));

        EXPECT_EQ(RunSetup(c.tail), std::optional<DWORD>(c.exitCode));

        sim::control::ClearFaults();
        auto commands = CompanionCommands();
        commands.erase(commands.begin(), commands.begin() + before);
        EXPECT_EQ(commands, (std::vector<std::u16string>{Companion(u"stop"), Companion(u"uninstall"),
                                                         Companion(u"install"), Companion(u"start")}));
        EXPECT_EQ(sim::services::CurrentState(kCompanionService), state);
        // Not left off while the message waits for the user.
        if (c.messageBox) EXPECT_LT(sim::services::LastStartMs(kCompanionService) + 60000, sim::NowMs());
    }
}

// The log names the companion's steps on the way out; a program that is no
// longer found is not started, and the log says so. A folder without its
// program had nothing stopped, and nothing is started again.
TEST_F(CompanionService, TheLogNamesItsRestartAfterAFailure) {
    const struct {
        const char* what;
        std::function<void()> prepare;
        std::vector<std::string> lines;  // between the undo and the outcome
        DWORD state;  // of the service after the run
    } cases[] = {
        {"the program in place",
         [] { PlaceCompanion(); },
         {"Register the companion service again\tended\t0", "Start the companion service again\tended\t0"},
         SERVICE_RUNNING},
        {"the program not found at the end",
         [] {
             PlaceCompanion();
             sim::control::InjectFault("GetFileAttributesW", ERROR_FILE_NOT_FOUND, -1, "qelhubsrv.exe");
         },
         {"Register the companion service again\tnot done, the companion program is gone\t2",
          "Start the companion service again\tnot done, the companion program is gone\t2"},
         0},
        {"the folder without its program", [] { sim::control::MakeFolder(kInstallFolder + u"\\qelhub"); }, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);
        c.prepare();
        sim::control::InjectFault("WriteFile", ERROR_DISK_FULL, -1, "qelrend6.dat");

        EXPECT_EQ(RunSetup(u"/quiet"), std::optional<DWORD>(ERROR_INSTALL_FAILURE));

        sim::control::ClearFaults();
        auto lines = deployment_test::StepLines(deployment_test::kDefaultLog);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("Setup\tfailed\t1603\t", 0), 0u) << lines.back();
        size_t undo = lines.size() - 1;
        while (undo > 0 && lines[undo - 1].rfind("Undo: ", 0) != 0) --undo;
        std::vector<std::string> between(lines.begin() + undo, lines.end() - 1);
        ASSERT_EQ(between.size(), c.lines.size());
        for (size_t i = 0; i < between.size(); ++i) EXPECT_EQ(between[i].rfind(c.lines[i] + "\t", 0), 0u) << between[i];
        EXPECT_EQ(sim::services::CurrentState(kCompanionService), c.state);
    }
}

}  // namespace
}  // namespace setuptest
