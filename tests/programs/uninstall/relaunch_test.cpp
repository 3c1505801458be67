// The uninstaller as a user meets it: qelremove.exe started in the install
// folder relaunches itself from a temporary copy, and an installation by the
// one-click installer followed by the uninstallation leaves the machine as
// it was.
#include <map>

#include "installer/shell/spooler_control.h"
#include "platform/host/devices/devices.h"
#include "platform/host/files/files.h"
#include "platform/host/processes/processes.h"
#include "platform/host/registry/registry.h"
#include "tests/programs/uninstall/uninstall_fixture.h"
#include "tests/support/resource_names.h"

namespace uninstall_test {
namespace {


using Relaunch = ProgramMachine;

TEST_F(Relaunch, QelremoveInTheInstallFolderRemovesItFromATemporaryCopyOfItself) {
    FillInstallFolder();
    InstallDriver();
    sim::control::ScriptUser(
        {Ready(u"Printer Driver:POS TR-A1T").Click(IDOK), ConfirmRecycling(), Acknowledge(kUninstalled)});

    // Started from Explorer: the install folder is its current folder.
    EXPECT_EQ(Run(u"\"" + kUninstaller + u"\"", kInstallFolder), std::optional<DWORD>(0));

    ExpectScriptDone();
    auto started = Started();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].image, kUninstaller);
    const std::u16string copy = started[1].image;
    const std::u16string copyFolder = copy.substr(0, copy.rfind(u'\\'));
    EXPECT_EQ(copy.rfind(u"C:\\Windows\\Temp\\qelrm", 0), 0u) << sim::Utf8(copy);
    EXPECT_TRUE(sim::EqualNoCase(copy.substr(copy.size() - 4), u".tmp")) << sim::Utf8(copy);
    EXPECT_EQ(started[1].commandLine, u"\"" + copy + u"\" -u " + kInstallFolderArgument);
    EXPECT_EQ(started[1].parentPid, started[0].pid);
    // The copy runs in its own folder, so that the install folder is
    // nobody's current folder when it is deleted.
    EXPECT_TRUE(sim::EqualNoCase(started[1].currentFolder, copyFolder)) << sim::Utf8(started[1].currentFolder);
    EXPECT_EQ(started[0].exitCode, 0u);
    EXPECT_EQ(started[1].exitCode, 0u);

    auto dialog = sim::control::LastDialog(RESOURCE_NAME(IDD_UNINSTALL));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->pid, started[1].pid);
    EXPECT_EQ(TreeWhenUserActed(0).front(), "- The driver folder: " + sim::Utf8(kInstallFolderArgument));
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());

    // The folder, the uninstaller it was started as included, went to the
    // Recycle Bin; the copy stays behind until the next restart.
    EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
    auto bin = sim::control::RecycleBin();
    ASSERT_EQ(bin.size(), 1u);
    EXPECT_EQ(bin[0].original, kInstallFolder);
    EXPECT_EQ(sim::control::ReadFileBytes(bin[0].location + u"\\qelremove.exe"), kQelclickImage);
    EXPECT_EQ(sim::control::ReadFileBytes(copy), kQelclickImage);
    EXPECT_TRUE(sim::control::Reboot().empty());
    EXPECT_FALSE(sim::control::FileExists(copyFolder));
}

// An uninstaller started anywhere but in the install folder (a copy the
// user downloaded) changes nothing: it says so, and where the one that
// removes the driver is, in the user's language; a quiet run says it in its
// log and exit code only.
struct AnotherFolderCase {
    const char* name;
    LANGID language;
    bool quiet;
    std::u16string text;  // of the message box; empty: none
    std::u16string caption;
};

void PrintTo(const AnotherFolderCase& c, std::ostream* out) { *out << c.name; }

const AnotherFolderCase kAnotherFolderCases[] = {
    {"InEnglish", 0x0409, false,
     u"This uninstaller removes the driver only from its install folder, and nothing was changed. To remove the "
     u"driver, run the uninstaller in " +
         kInstallFolder + u".",
     u"Message"},
    {"InChinese", 0x0804, false,
     u"此卸载程序只能卸载安装文件夹中的驱动，此处未做任何更改。请运行安装文件夹 " + kInstallFolder +
         u" 中的卸载程序来卸载驱动。",
     u"提示信息"},
    {"Quietly", 0x0409, true, u"", u""},
};

class FromAnotherFolder : public ProgramMachine, public ::testing::WithParamInterface<AnotherFolderCase> {};

TEST_P(FromAnotherFolder, SaysWhereTheUninstallerIsAndChangesNothing) {
    sim::SystemSettings settings = sim::control::DefaultSettings();
    settings.uiLanguage = GetParam().language;
    settings.ansiCodePage = GetParam().language == 0x0804 ? 936 : 1252;
    MakeMachine(settings);
    FillInstallFolder();
    InstallDriver();
    const std::u16string downloads = u"C:\\Users\\User\\Downloads";
    const std::u16string copy = downloads + u"\\qelremove.exe";
    PlaceQelclick(copy);
    if (!GetParam().quiet) sim::control::ScriptUser({UserStep::OnMessageBox(GetParam().text).Answer(IDOK)});

    auto exitCode = Run(u"\"" + copy + u"\"" + (GetParam().quiet ? u" /quiet" : u""), downloads);

    EXPECT_EQ(exitCode, std::optional<DWORD>(GetParam().quiet ? ERROR_INSTALL_FAILURE : 0));
    auto boxes = sim::control::MessageBoxes();
    if (GetParam().quiet) {
        EXPECT_TRUE(boxes.empty());
    } else {
        ExpectScriptDone();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(sim::Utf8(boxes[0].text), sim::Utf8(GetParam().text));
        EXPECT_EQ(sim::Utf8(boxes[0].caption), sim::Utf8(GetParam().caption));
        EXPECT_EQ(boxes[0].type, UINT(MB_OK));
    }
    EXPECT_FALSE(sim::control::LastDialog().has_value());
    EXPECT_EQ(Started().size(), 1u);
    EXPECT_EQ(sim::control::PrinterDrivers().size(), 1u);
    EXPECT_TRUE(sim::control::FileExists(kUninstaller));
    EXPECT_TRUE(sim::control::FileExists(copy));
}

INSTANTIATE_TEST_SUITE_P(Uninstall, FromAnotherFolder, ::testing::ValuesIn(kAnotherFolderCases),
                         [](const ::testing::TestParamInfo<AnotherFolderCase>& info) { return info.param.name; });

// What an installation may change and an uninstallation must restore. Logs
// (processes, service requests, device re-enumerations, ui.jsonl, debugger
// output), the clock, the Recycle Bin and the uninstaller's temporary copy
// are not part of it.
struct MachineState {
    sim::json registry;
    sim::json spooler;
    std::vector<std::string> devices;  // device, present, installed driver
    std::map<std::string, std::string> files;  // drive C: path -> contents; folders end in a backslash
};

// Last-write times of keys, like the times of files, follow the clock.
sim::json WithoutWriteTimes(sim::json key) {
    key.erase("written");
    if (key.contains("subkeys"))
        for (auto& subkey : key["subkeys"]) subkey = WithoutWriteTimes(subkey);
    return key;
}

MachineState Snapshot(const std::filesystem::path& machine, const std::vector<std::u16string>& kept) {
    MachineState state;
    state.registry = sim::WithState("registry", [](sim::json& doc) { return doc; });
    for (auto& hive : state.registry) hive = WithoutWriteTimes(hive);
    for (const auto& driver : sim::control::PrinterDrivers())
        state.spooler["drivers"].push_back(sim::Utf8(driver.environment + u" " + driver.name));
    for (const auto& printer : sim::control::Printers())
        state.spooler["printers"].push_back(sim::Utf8(printer.name + u" " + printer.port + u" " + printer.driver));
    for (const auto& port : sim::control::Ports())
        state.spooler["ports"].push_back(sim::Utf8(port.name + u" " + port.monitor));
    for (const auto& monitor : sim::control::PrintMonitors())
        state.spooler["monitors"].push_back(sim::Utf8(monitor.name + u" " + monitor.dll));
    for (const auto& package : sim::control::DriverPackages())
        state.spooler["packages"].push_back(sim::Utf8(package.infPath));
    for (const auto& device : sim::control::UsbDevices())
        state.devices.push_back(sim::Utf8(device.instanceId) + " " + (device.present ? "present" : "gone") + " " +
                                sim::Utf8(device.driverInfPath));
    const std::filesystem::path drive = machine / "drive_c";
    for (auto it = std::filesystem::recursive_directory_iterator(drive);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        std::u16string path = sim::files::WindowsPathOf(it->path());
        if (path.rfind(u"C:\\$Recycle.Bin", 0) == 0) continue;
        if (std::find(kept.begin(), kept.end(), path) != kept.end()) continue;
        if (it->is_directory()) state.files[sim::Utf8(path) + "\\"] = "";
        else state.files[sim::Utf8(path)] = sim::control::ReadFileBytes(path).value_or("");
    }
    return state;
}

// Files that an installation leaves and the uninstallation does not remove.
void ExpectSameMachine(const MachineState& before, const MachineState& after,
                       const std::vector<std::string>& leftovers) {
    EXPECT_EQ(before.registry, after.registry) << sim::json::diff(before.registry, after.registry).dump(1);
    EXPECT_EQ(before.spooler, after.spooler) << sim::json::diff(before.spooler, after.spooler).dump(1);
    EXPECT_EQ(before.devices, after.devices);
    for (const auto& path : leftovers) EXPECT_TRUE(after.files.count(path) && !before.files.count(path)) << path;
    for (const auto& [path, bytes] : after.files) {
        if (std::find(leftovers.begin(), leftovers.end(), path) != leftovers.end()) continue;
        auto found = before.files.find(path);
        EXPECT_TRUE(found != before.files.end()) << "left behind: " << path;
        if (found != before.files.end()) {
            EXPECT_EQ(found->second, bytes) << "changed: " << path;
        }
    }
    for (const auto& [path, bytes] : before.files) EXPECT_TRUE(after.files.count(path)) << "gone: " << path;
}

// A machine with a supported printer plugged in, as it stands before the
// installation.
void PlugPrinterAndPrepareMachine() {
    ProgramMachine::PlugPrinter(u"POS TR-A1T", 1);
    // The spooler has started since the printer was plugged in and knows its
    // port; the driver store, the spooler's key of driver packages and the
    // session manager's key are there, as on any Windows.
    StopSpooler();
    StartSpooler();
    sim::control::MakeFolder(u"C:\\Windows\\System32\\DriverStore\\FileRepository");
    HKEY packages = NULL;
    ASSERT_EQ(
        RegCreateKeyExW(
            HKEY_LOCAL_MACHINE,
            u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\PackageInstallation\\Windows x64\\DriverPackages",
            0, NULL, 0, KEY_ALL_ACCESS, NULL, &packages, NULL),
        ERROR_SUCCESS);
    RegCloseKey(packages);
    HKEY sessionManager = NULL;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, NULL, 0,
                              KEY_ALL_ACCESS, NULL, &sessionManager, NULL),
              ERROR_SUCCESS);
    RegCloseKey(sessionManager);
}

// The manual route stages the driver files into the driver directory, from
// where the spooler copies them into its version folder; deleting the driver
// takes the version folder's copies only.
const std::vector<std::string> kStagedDriverFiles = {"C:\\Windows\\System32\\spool\\drivers\\x64\\qelrend6.dat",
                                                     "C:\\Windows\\System32\\spool\\drivers\\x64\\qelrend6.dll",
                                                     "C:\\Windows\\System32\\spool\\drivers\\x64\\qelrend6ui.dll"};

TEST_F(Relaunch, InstallThenUninstallLeavesTheMachineAsItWas) {
    PlugPrinterAndPrepareMachine();
    MachineState before = Snapshot(folder_, {});

    // Setup's unpacking, then the one-click installer; Plug and Play has no
    // driver for the printer's ID, so the installer takes the manual route.
    FillInstallFolder();
    const std::u16string installer = kInstallFolder + u"\\qelclick.exe";
    sim::control::WriteFileBytes(installer, kQelclickImage);
    sim::control::ScriptUser(
        {UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).TextEquals(IDCANCEL, u"Done").Click(IDCANCEL)});
    EXPECT_EQ(Run(u"\"" + installer + u"\"", kUserProfile), std::optional<DWORD>(0));
    ASSERT_EQ(sim::control::Printers().size(), 1u);
    ASSERT_EQ(sim::control::PrinterDrivers().size(), 1u);
    ASSERT_EQ(sim::control::DriverPackages().size(), 1u);

    // Started again, the one-click installer finds the driver and hands over
    // to the installed uninstaller.
    sim::control::ScriptUser(
        {Ready(u"Printer:POS TR-A1T on the port: USB001").Click(IDOK), ConfirmRecycling(), Acknowledge(kUninstalled)});
    EXPECT_EQ(Run(u"\"" + installer + u"\"", kUserProfile), std::optional<DWORD>(0));

    ExpectScriptDone();
    std::vector<std::u16string> copies;
    for (const auto& started : Started())
        if (started.image.rfind(u"C:\\Windows\\Temp\\qelrm", 0) == 0) copies.push_back(started.image);
    EXPECT_EQ(copies.size(), 1u);
    // The restart takes the uninstaller's copy and its folder away.
    EXPECT_TRUE(sim::control::Reboot().empty());
    ExpectSameMachine(before, Snapshot(folder_, {}), kStagedDriverFiles);
}

// As a deployment tool runs both, and with the entry among installed apps
// that setup writes: the quiet uninstall command leaves nothing of the
// package, its entry included.
TEST_F(Relaunch, QuietInstallThenQuietRemovalLeavesTheMachineAsItWas) {
    PlugPrinterAndPrepareMachine();
    // Windows has the key of the installed apps' entries.
    const std::u16string apps = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    HKEY key = NULL;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, apps.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL),
              ERROR_SUCCESS);
    RegCloseKey(key);
    MachineState before = Snapshot(folder_, {});

    FillInstallFolder();
    const std::u16string installer = kInstallFolder + u"\\qelclick.exe";
    sim::control::WriteFileBytes(installer, kQelclickImage);
    const std::u16string entry = u"HKLM\\" + apps + u"\\POS Printer Driver for Windows";
    sim::registry::SetString(entry, u"QuietUninstallString", u"\"" + kInstallFolder + u"\\qelremove.exe\" /quiet");
    EXPECT_EQ(Run(u"\"" + installer + u"\" /quiet", kUserProfile), std::optional<DWORD>(0));
    ASSERT_EQ(sim::control::Printers().size(), 1u);

    EXPECT_EQ(Run(*sim::registry::GetString(entry, u"QuietUninstallString"), kUserProfile), std::optional<DWORD>(0));

    EXPECT_FALSE(sim::control::LastDialog().has_value());
    EXPECT_TRUE(sim::control::MessageBoxes().empty());
    // The restart takes the copy, the uninstaller's file set aside beside it
    // and their folder away; the log stays.
    EXPECT_TRUE(sim::control::Reboot().empty());
    const std::u16string logs = u"C:\\ProgramData\\POS Printer Driver for Windows";
    ExpectSameMachine(before,
                      Snapshot(folder_, {logs, logs + u"\\Logs", logs + u"\\Logs\\POS Printer Driver for Windows.log"}),
                      kStagedDriverFiles);
}

}  // namespace
}  // namespace uninstall_test
