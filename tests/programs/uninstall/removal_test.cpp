// Removal runs that fail, retries, the final clean-up and the failure texts
// in both languages, with qelclick running on a simulated machine.
#include <functional>

#include "platform/host/files/files.h"
#include "platform/host/services/services.h"
#include "tests/programs/uninstall/uninstall_fixture.h"
#include "tests/support/resource_names.h"

namespace uninstall_test {
namespace {

using FailedRemoval = ProgramMachine;

TEST_F(FailedRemoval, PrinterThatCannotBeDeletedKeepsEverythingAboveItUntilRemoveIsPressedAgain) {
    FillInstallFolder();
    std::u16string package = StorePackage();
    InstallDriver(kDriverName, package);
    InstallPrinter(u"POS TR-A1T", u"USB001");
    sim::control::InjectFault("DeletePrinter", ERROR_ACCESS_DENIED, 1);
    sim::control::ScriptUser({Ready(u"Printer:POS TR-A1T").Click(IDOK), Acknowledge(kRunFailed),
                              Ready(u"Failed. Error:5").Click(IDOK), ConfirmRecycling(), Acknowledge(kUninstalled)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    const std::string packageItem =
        "Driver Package:qelpack.inf, version:08/29/2024,2024.08.29.1, " + sim::Utf8(package) + ", ";
    EXPECT_EQ(TreeWhenUserActed(2),
              (Lines{"- The driver folder: " + sim::Utf8(kInstallFolderArgument), "+ " + packageItem,
                     "  + Printer Driver:POS TR-A1T, POS, version:2024.8.29.1, ",
                     "    - Printer:POS TR-A1T on the port: USB001. Failed. Error:5"}));
    // The first run stops after the tree refresh with message 114, owned by
    // the dialog and with the system's caption; the folder is asked about
    // only after the second run.
    auto boxes = sim::control::MessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text,
              u"Uninstall driver failed. Please try again, or reboot your OS then try again, or contact "
              u"our support for assistance.");
    EXPECT_EQ(boxes[0].caption, u"Error");
    EXPECT_EQ(boxes[0].type, UINT(MB_OK));
    EXPECT_EQ(boxes[1].caption, u"Delete Folder");
    EXPECT_EQ(boxes[2].text, kUninstalled);
    EXPECT_EQ(ProgressAfter(0, 2), (std::vector<int>{20, 30, 60, 80, 100}));
    EXPECT_EQ(ProgressAfter(2), (std::vector<int>{20, 30, 60, 80, 100}));
    EXPECT_EQ(MessageBoxShownAt(kRunFailed) - UserActedAt(0), 1800u);
    EXPECT_EQ(MessageBoxShownAt(kUninstalled) - UserActedAt(2), 1800u + 2 * 300u + 800u);
    EXPECT_TRUE(sim::control::Printers().empty());
    EXPECT_TRUE(sim::control::DriverPackages().empty());
    EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
}

TEST_F(FailedRemoval, DriverThatStaysInUseIsTriedTenTimesASecondApart) {
    FillInstallFolder();
    std::u16string package = StorePackage();
    InstallDriver(kDriverName, package, u"Language Monitor");
    sim::control::AddPrintMonitor({u"Language Monitor", u"Windows x64", u"qellang.dll"});
    sim::control::InjectFault("DeletePrinterDriverExW", ERROR_PRINTER_DRIVER_IN_USE);
    sim::control::ScriptUser({Ready(u"Printer Driver:POS TR-A1T").Click(IDOK), Acknowledge(kRunFailed),
                              Ready(u"Failed. Error:3001").Click(IDCANCEL)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    Lines tree = LastTree();
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_EQ(tree[1], "+ Driver Package:qelpack.inf, version:08/29/2024,2024.08.29.1, " + sim::Utf8(package) + ", ");
    EXPECT_EQ(tree[2], "  - Printer Driver:POS TR-A1T, POS, version:2024.8.29.1, Failed. Error:3001");
    EXPECT_EQ(MessageBoxShownAt(kRunFailed) - UserActedAt(0), 1800u + 10 * 1000u);
    auto boxes = sim::control::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(kRunFailed, 0), 0u);
    // The monitor stays with the driver that names it, and so do package and folder.
    bool monitorStays = false;
    for (const auto& monitor : sim::control::PrintMonitors()) monitorStays |= monitor.name == u"Language Monitor";
    EXPECT_TRUE(monitorStays);
    EXPECT_EQ(sim::control::PrinterDrivers().size(), 1u);
    EXPECT_EQ(sim::control::DriverPackages().size(), 1u);
    EXPECT_TRUE(sim::control::FileExists(kInstallFolder + u"\\qelremove.exe"));
    auto dialog = sim::control::LastDialog(RESOURCE_NAME(IDD_UNINSTALL));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->ended);
}

struct CleanUpCase {
    const char* name;
    std::function<void()> arrange;
    bool dllStays;
    std::vector<std::string> spoolerRequests;
    uint64_t durationMs;  // from Remove to message 115, or to 114
    // A DLL that stays, or a spooler that cannot be asked whether anything
    // is left: the removal is not reported as done, and the folder with the
    // uninstaller stays.
    bool uninstalled = true;
};

void PrintTo(const CleanUpCase& c, std::ostream* out) { *out << c.name; }

const CleanUpCase kCleanUpCases[] = {
    {"SpoolerRunningLetsTheDllGo", [] {}, false, {"stop", "start", "stop", "start"}, 1800 + 800},
    {"DllInUseIsTriedFiveTimes",
     [] { sim::files::Hold(kLanguageMonitorDll, "another program"); },
     true,
     {"stop", "start", "stop", "start"},
     1800 + 300 + 5 * 1000 + 500,
     false},
    // The inventory starts the spooler; the restart's stop never ends.
    {"SpoolerThatDoesNotStopInTheWaitKeepsTheDll",
     [] {
         sim::control::SetServiceState(u"Spooler", SERVICE_STOPPED);
         sim::control::SetServiceLatency(u"Spooler", sim::control::kNeverMs, sim::control::kDefaultStartLatencyMs);
     },
     true,
     {"start", "stop"},
     1000 * 10 + 1000,
     false},
    // The inventory's start never ends: nothing could be listed.
    {"SpoolerNotRunningAtTheCleanUpKeepsTheDll",
     [] {
         sim::control::SetServiceState(u"Spooler", SERVICE_STOPPED);
         sim::control::SetServiceLatency(u"Spooler", sim::control::kDefaultStopLatencyMs, sim::control::kNeverMs);
     },
     true,
     {"start"},
     1000,
     false},
    // Without the system folder the DLL cannot be named, and stays as one in
    // use does.
    {"SystemFolderThatCannotBeHadKeepsTheDll",
     [] { sim::control::InjectFault("GetSystemDirectoryW", ERROR_ACCESS_DENIED); },
     true,
     {"stop", "start", "stop", "start"},
     1800 + 800,
     false},
};

class CleanUp : public ProgramMachine, public ::testing::WithParamInterface<CleanUpCase> {};

TEST_P(CleanUp, DeletesTheDllWhereTheSpoolerLetsIt) {
    FillInstallFolder();
    sim::control::WriteFileBytes(kLanguageMonitorDll, "MZ language monitor");
    // A file of the DLL's name at the root of the drive is not the package's.
    sim::control::WriteFileBytes(u"C:\\qellang.dll", "another program's file");
    GetParam().arrange();
    // A spooler that outlasts the waits means seconds of machine time of
    // polls, each costing a moment of real time: the user gives a step up
    // on the machine clock, however busy the real machine is, and real
    // time is only the last resort against a hang.
    sim::control::SetUserPatience(600000);
    sim::control::SetUserMachinePatience(600000);
    if (GetParam().uninstalled)
        sim::control::ScriptUser({Ready().Click(IDOK), ConfirmRecycling(), Acknowledge(kUninstalled)});
    else sim::control::ScriptUser({Ready().Click(IDOK), Acknowledge(kRunFailed), Ready().Click(IDCANCEL)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    EXPECT_EQ(sim::control::FileExists(kLanguageMonitorDll), GetParam().dllStays);
    EXPECT_EQ(sim::control::FileExists(kInstallFolder), !GetParam().uninstalled);
    EXPECT_EQ(SpoolerRequests(), GetParam().spoolerRequests);
    EXPECT_EQ(MessageBoxShownAt(GetParam().uninstalled ? kUninstalled : kRunFailed) - UserActedAt(0),
              GetParam().durationMs);
    EXPECT_TRUE(sim::control::FileExists(u"C:\\qellang.dll"));
}

INSTANTIATE_TEST_SUITE_P(Uninstall, CleanUp, ::testing::ValuesIn(kCleanUpCases),
                         [](const ::testing::TestParamInfo<CleanUpCase>& info) { return info.param.name; });

using FinalCleanUp = ProgramMachine;

// The uninstaller is still in the folder the user kept: the removal is not
// complete, and Remove can finish it.
TEST_F(FinalCleanUp, FolderTheUserKeepsIsNotReportedAsUninstalledAndCanGoOnAnotherTry) {
    FillInstallFolder();
    InstallDriver();
    sim::control::ScriptUser({Ready(u"Printer Driver:POS TR-A1T").Click(IDOK),
                              UserStep::OnMessageBox(u"Recycle Bin").Answer(IDNO), Acknowledge(kRunFailed),
                              Ready(u"Removed.").Click(IDOK), ConfirmRecycling(), Acknowledge(kUninstalled)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());
    auto boxes = sim::control::MessageBoxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[1].text.rfind(kRunFailed, 0), 0u);
    EXPECT_EQ(boxes[3].text, kUninstalled);
    EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
    auto dialog = sim::control::LastDialog(RESOURCE_NAME(IDD_UNINSTALL));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->ended);
}

// The failure text of a component in the machine's language: hexadecimal in
// Chinese, signed decimal in English, where a package reports an HRESULT.
struct FailureTextCase {
    const char* name;
    LANGID language;
    const char* failingCall;
    std::u16string status;
    size_t failedItem;  // line of the tree
    std::string expectedItem;  // {store} stands for the package's INF in the store
    std::u16string runFailed;  // the start of message 114
    std::string folderItem;
};

void PrintTo(const FailureTextCase& c, std::ostream* out) { *out << c.name; }

const FailureTextCase kFailureTextCases[] = {
    {"PrinterInEnglish", 0x0409, "DeletePrinter", u"Failed. Error:5", 3,
     "    - Printer:POS TR-A1T on the port: USB001. Failed. Error:5", u"Uninstall driver failed.",
     "- The driver folder: C:\\Program Files (x86)\\POS Printer Driver for Windows"},
    {"PrinterInChinese", 0x0804, "DeletePrinter", u"删除失败，错误码:0x5", 3,
     "    - 打印机:POS TR-A1T 安装在端口: USB001. 删除失败，错误码:0x5", u"驱动卸载失败，请重试",
     "- 驱动文件夹:C:\\Program Files (x86)\\POS Printer Driver for Windows"},
    {"PackageInEnglish", 0x0409, "DeletePrinterDriverPackageW", u"Failed. Error:-2147024891", 1,
     "+ Driver Package:qelpack.inf, version:08/29/2024,2024.08.29.1, {store}, Failed. Error:-2147024891",
     u"Uninstall driver failed.", "- The driver folder: C:\\Program Files (x86)\\POS Printer Driver for Windows"},
    {"PackageInChinese", 0x0804, "DeletePrinterDriverPackageW", u"删除失败，错误码:0x80070005", 1,
     "+ 驱动程序包:qelpack.inf,  版本:08/29/2024,2024.08.29.1, {store}, 删除失败，错误码:0x80070005",
     u"驱动卸载失败，请重试", "- 驱动文件夹:C:\\Program Files (x86)\\POS Printer Driver for Windows"},
};

class FailureText : public ProgramMachine, public ::testing::WithParamInterface<FailureTextCase> {};

TEST_P(FailureText, ShowsTheErrorCodeAsTheLanguageWritesIt) {
    sim::SystemSettings settings = sim::control::DefaultSettings();
    settings.uiLanguage = GetParam().language;
    settings.ansiCodePage = GetParam().language == 0x0804 ? 936 : 1252;
    MakeMachine(settings);
    FillInstallFolder();
    std::u16string package = StorePackage();
    InstallDriver(kDriverName, package);
    InstallPrinter(u"POS TR-A1T", u"USB001");
    sim::control::InjectFault(GetParam().failingCall, ERROR_ACCESS_DENIED);
    sim::control::ScriptUser({Ready(u"POS TR-A1T").Click(IDOK), Acknowledge(GetParam().runFailed),
                              Ready(GetParam().status).Click(IDCANCEL)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    Lines tree = LastTree();
    ASSERT_GT(tree.size(), GetParam().failedItem);
    std::string expected = GetParam().expectedItem;
    size_t at = expected.find("{store}");
    if (at != std::string::npos) expected.replace(at, 7, sim::Utf8(package));
    EXPECT_EQ(tree[0], GetParam().folderItem);
    EXPECT_EQ(tree[GetParam().failedItem], expected);
    auto boxes = sim::control::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(GetParam().runFailed, 0), 0u) << sim::Utf8(boxes[0].text);
    EXPECT_EQ(boxes[0].caption, GetParam().language == 0x0804 ? u"错误" : u"Error");
    EXPECT_TRUE(sim::control::FileExists(kInstallFolder + u"\\qelremove.exe"));
}

INSTANTIATE_TEST_SUITE_P(Uninstall, FailureText, ::testing::ValuesIn(kFailureTextCases),
                         [](const ::testing::TestParamInfo<FailureTextCase>& info) { return info.param.name; });

}  // namespace
}  // namespace uninstall_test
