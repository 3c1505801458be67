// The removal's last steps, from the dialog and from the quiet uninstall
// command alike: what of the package stays keeps the uninstaller and the
// entry among installed apps that leads to it, the run is not reported as
// done, and a language monitor DLL of the same name that another vendor's
// monitor loads stays with that monitor.
#include <functional>

#include "platform/host/files/files.h"
#include "platform/host/registry/registry.h"
#include "tests/programs/uninstall/uninstall_fixture.h"

namespace uninstall_test {
namespace {


enum class Mode { Dialog, Quiet };

const char* NameOf(Mode mode) { return mode == Mode::Dialog ? "Dialog" : "Quiet"; }

class LastSteps : public ProgramMachine {
protected:
    // What an installation from setup leaves: the install folder, the
    // package, its driver with a printer, the language monitor DLL and the
    // entry among installed apps.
    static void Install() {
        FillInstallFolder();
        InstallDriver(kDriverName, StorePackage());
        InstallPrinter(u"POS TR-A1T", u"USB001");
        sim::control::WriteFileBytes(kLanguageMonitorDll, "MZ language monitor");
        sim::registry::SetString(kAppsEntry, u"DisplayName", u"POS Printer Driver for Windows");
        sim::registry::SetString(kAppsEntry, u"UninstallString", u"\"" + kUninstaller + u"\"");
    }

    // Runs qelremove.exe as the user or the deployment tool starts it; the
    // exit code of the quiet run, 0 for the dialog. In the dialog the user
    // removes, confirms the Recycle Bin when asked, and acknowledges the
    // closing message, then closes a dialog that stayed open.
    static DWORD Remove(Mode mode, bool done) {
        if (mode == Mode::Quiet) {
            auto exitCode = Run(u"\"" + kUninstaller + u"\" /quiet", kUserProfile);
            EXPECT_TRUE(sim::control::MessageBoxes().empty());
            return exitCode.value_or(0xFFFFFFFF);
        }
        if (done)
            sim::control::ScriptUser(
                {Ready(u"Printer:POS TR-A1T").Click(IDOK), ConfirmRecycling(), Acknowledge(kUninstalled)});
        else
            sim::control::ScriptUser(
                {Ready(u"Printer:POS TR-A1T").Click(IDOK), Acknowledge(kRunFailed), Ready().Click(IDCANCEL)});
        auto exitCode = Run(u"\"" + kUninstaller + u"\"", kUserProfile);
        ExpectScriptDone();
        for (const auto& box : sim::control::MessageBoxes())
            if (!done) EXPECT_NE(box.text, kUninstalled);
        return exitCode.value_or(0xFFFFFFFF);
    }
};

// Something of the package that the run could not take.
struct LeftoverCase {
    const char* name;
    std::function<void()> arrange;
    bool dllStays;
};

void PrintTo(const LeftoverCase& c, std::ostream* out) { *out << c.name; }

const LeftoverCase kLeftoverCases[] = {
    // An earlier installation's DLL that another program has loaded.
    {"DllThatCannotBeDeleted", [] { sim::files::Hold(kLanguageMonitorDll, "another program"); }, true},
    // Another vendor's monitor might load a DLL of that name.
    {"DllWhoseMonitorsCannotBeListed", [] { sim::control::InjectFault("EnumMonitorsW", ERROR_NOT_ENOUGH_MEMORY); },
     true},
    {"EntryThatCannotBeDeleted",
     [] { sim::control::InjectFault("RegDeleteKeyW", ERROR_ACCESS_DENIED, -1, "POS Printer Driver for Windows"); },
     false},
    // The entry went first; the uninstaller that stays gets it back.
    {"FolderThatTheShellDoesNotDelete", [] { sim::control::InjectFault("SHFileOperationW", ERROR_ACCESS_DENIED); },
     false},
};

class Leftover : public LastSteps, public ::testing::WithParamInterface<std::tuple<LeftoverCase, Mode>> {};

TEST_P(Leftover, KeepsTheUninstallerAndItsEntryAndFailsTheRun) {
    const auto& [c, mode] = GetParam();
    Install();
    c.arrange();

    DWORD exitCode = Remove(mode, false);

    EXPECT_EQ(exitCode, mode == Mode::Quiet ? DWORD(ERROR_INSTALL_FAILURE) : 0u);
    EXPECT_TRUE(sim::control::Printers().empty());
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());
    EXPECT_EQ(sim::control::FileExists(kLanguageMonitorDll), c.dllStays);
    EXPECT_EQ(sim::control::ReadFileBytes(kUninstaller), std::optional<std::string>(kQelclickImage));
    ASSERT_TRUE(sim::registry::KeyExists(kAppsEntry));
    auto command = sim::registry::GetString(kAppsEntry, u"UninstallString");
    EXPECT_EQ(command, std::optional<std::u16string>(u"\"" + kUninstaller + u"\""));
}

INSTANTIATE_TEST_SUITE_P(Uninstall, Leftover,
                         ::testing::Combine(::testing::ValuesIn(kLeftoverCases),
                                            ::testing::Values(Mode::Dialog, Mode::Quiet)),
                         [](const ::testing::TestParamInfo<std::tuple<LeftoverCase, Mode>>& info) {
                             return std::string(std::get<0>(info.param).name) + NameOf(std::get<1>(info.param));
                         });

// Another vendor's monitor whose DLL has the package's DLL name, while the
// package's driver names no monitor.
struct OtherMonitorCase {
    const char* name;
    std::u16string environment;
    std::u16string dll;
};

void PrintTo(const OtherMonitorCase& c, std::ostream* out) { *out << c.name; }

const OtherMonitorCase kOtherMonitorCases[] = {
    {"OfThisEnvironment", u"Windows x64", u"qellang.dll"},
    {"OfAnotherEnvironmentInCapitals", u"Windows NT x86", u"QELLANG.DLL"},
};

class OtherMonitor : public LastSteps, public ::testing::WithParamInterface<std::tuple<OtherMonitorCase, Mode>> {};

TEST_P(OtherMonitor, KeepsTheDllItLoadsWhileThePackageGoes) {
    const auto& [c, mode] = GetParam();
    Install();
    sim::control::AddPrintMonitor({u"Kitchen Language Monitor", c.environment, c.dll});

    DWORD exitCode = Remove(mode, true);

    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(sim::control::ReadFileBytes(kLanguageMonitorDll), std::optional<std::string>("MZ language monitor"));
    bool monitorStays = false;
    for (const auto& monitor : sim::control::PrintMonitors())
        monitorStays |= monitor.name == u"Kitchen Language Monitor";
    EXPECT_TRUE(monitorStays);
    EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
    EXPECT_FALSE(sim::registry::KeyExists(kAppsEntry));
}

INSTANTIATE_TEST_SUITE_P(Uninstall, OtherMonitor,
                         ::testing::Combine(::testing::ValuesIn(kOtherMonitorCases),
                                            ::testing::Values(Mode::Dialog, Mode::Quiet)),
                         [](const ::testing::TestParamInfo<std::tuple<OtherMonitorCase, Mode>>& info) {
                             return std::string(std::get<0>(info.param).name) + NameOf(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace uninstall_test
