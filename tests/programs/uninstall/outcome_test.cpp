// What the removal reports matches what is left on the machine: the
// inventory sees all that is installed, texts that cannot be loaded are
// never shown as others, another vendor's monitor stays, and the dialog can
// always be closed once no worker runs.
#include "platform/host/files/files.h"
#include "platform/host/services/services.h"
#include "tests/programs/uninstall/uninstall_fixture.h"
#include "tests/support/resource_names.h"

namespace uninstall_test {
namespace {

// Looks for the text anywhere inside each recorded message box, so part of a message is enough to
// match. With no boxes recorded it returns false, which is what the checks for an absent message
// rely on.
bool AnyBoxReads(const std::u16string& text) {
    for (const auto& box : sim::control::MessageBoxes())
        if (box.text.find(text) != std::u16string::npos) return true;
    return false;
}

using InventoryOutcome = ProgramMachine;

// The dialog's first step waits until the tree lists the printer with its port, so the run gets
// past it only if the inventory could read the spooler's records although the service was stopped.
TEST_F(InventoryOutcome, OfAStoppedSpoolerStartsItAndListsWhatIsInstalled) {
    FillInstallFolder();
    std::u16string package = StorePackage();
    InstallDriver(kDriverName, package);
    InstallPrinter(u"POS TR-A1T", u"USB001");
    // The spooler is stopped only after the driver and the printer are in place: the records
    // exist, and only the service that serves them is down.
    sim::control::SetServiceState(u"Spooler", SERVICE_STOPPED);
    sim::control::ScriptUser(
        {Ready(u"Printer:POS TR-A1T on the port: USB001").Click(IDOK), ConfirmRecycling(), Acknowledge(kUninstalled)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    EXPECT_TRUE(sim::control::Printers().empty());
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());
    EXPECT_TRUE(sim::control::DriverPackages().empty());
}

// What cannot be read may hide an installed driver: no "nothing" in the
// tree, and no success at the end, while what was not seen and the
// uninstaller stay.
struct UnreadCase {
    const char* name;
    const char* call;
    int skip;  // calls that pass first; the one after fails
    bool storePackage;  // a copy of the package is in the driver store
    bool driverOfThePackage;  // the driver was installed from it
    // Text the tree must contain before the scripted user clicks OK, which shows how much the
    // inventory still found despite the fault.
    std::u16string treeShows;
    // Whether the driver record is expected to be there after the run. It goes only where the
    // inventory could still see it.
    bool driverStays;
};

// GoogleTest calls this to print the parameter in its messages, so a failing case is shown by its
// name.
void PrintTo(const UnreadCase& c, std::ostream* out) { *out << c.name; }

// A skip of -1 makes the call fail for the whole run. In the last case a skip of 4 lets the four
// allocations named below pass and fails the fifth, so an allocation added or dropped ahead of the
// driver's record copy moves the fault elsewhere and the number must change with it.
const UnreadCase kUnreadCases[] = {
    {"DriverEnumeration", "EnumPrinterDriversW", -1, false, false, u"The driver folder: ", true},
    {"PackageKeys", "RegEnumKeyW", -1, true, false, u"Printer Driver:POS TR-A1T", false},
    // The package record, its INF information, the driver enumeration and the
    // driver record come before the driver's record copy.
    {"DriverRecordCopy", "HeapAlloc", 4, true, true, u"No printer driver", true},
};

class Unread : public ProgramMachine, public ::testing::WithParamInterface<UnreadCase> {};

// The interactive program exits with 0 although the removal failed. The failure shows in the
// message the user acknowledges, in the dialog that becomes ready again, and in what is left on
// the machine.
TEST_P(Unread, IsAFailureNotNothing) {
    FillInstallFolder();
    std::u16string package = GetParam().storePackage ? StorePackage() : u"";
    // An empty path installs the driver without tying it to a package. In the PackageKeys case the
    // package is in the store, yet the driver does not point to it.
    InstallDriver(kDriverName, GetParam().driverOfThePackage ? package : u"");
    bool once = GetParam().skip >= 0;
    // Without a skip the fault gets the count -1 and passes no calls first; otherwise it strikes
    // once, after the given number of calls.
    sim::control::InjectFault(GetParam().call, ERROR_NOT_ENOUGH_MEMORY, once ? 1 : -1, "", once ? GetParam().skip : 0);
    sim::control::ScriptUser(
        {Ready(GetParam().treeShows).Click(IDOK), Acknowledge(kRunFailed), Ready().Click(IDCANCEL)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    // Index 0 is the tree at the user's first step, the click on OK, so this checks what the
    // inventory showed before anything was removed.
    for (const auto& line : TreeWhenUserActed(0)) EXPECT_EQ(line.find("Nothing need"), std::string::npos);
    EXPECT_FALSE(AnyBoxReads(kUninstalled));
    EXPECT_EQ(sim::control::PrinterDrivers().size(), GetParam().driverStays ? 1u : 0u);
    // A package that was in the store stays in each case, also where the driver itself is removed.
    EXPECT_EQ(sim::control::DriverPackages().size(), GetParam().storePackage ? 1u : 0u);
    EXPECT_TRUE(sim::control::FileExists(kInstallFolder + u"\\qelremove.exe"));
}

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Uninstall, Unread, ::testing::ValuesIn(kUnreadCases),
                         [](const ::testing::TestParamInfo<UnreadCase>& info) { return info.param.name; });

using LanguageMonitor = ProgramMachine;

// The driver record names the monitor, the spooler has it registered and its DLL is on the disk.
// All three must be gone, while monitors of other names may remain.
TEST_F(LanguageMonitor, GoesAfterTheDriverThatAloneNamesIt) {
    FillInstallFolder();
    InstallDriver(kDriverName, u"", u"Language Monitor");
    sim::control::AddPrintMonitor({u"Language Monitor", u"Windows x64", u"qellang.dll"});
    sim::control::WriteFileBytes(kLanguageMonitorDll, "MZ language monitor");
    sim::control::ScriptUser(
        {Ready(u"Printer Driver:POS TR-A1T").Click(IDOK), ConfirmRecycling(), Acknowledge(kUninstalled)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());
    for (const auto& monitor : sim::control::PrintMonitors()) EXPECT_NE(monitor.name, u"Language Monitor");
    EXPECT_FALSE(sim::control::FileExists(kLanguageMonitorDll));
}

// Same machine as in the test before, plus a second driver that names the same monitor. The run
// still counts as a success, because keeping a monitor that is in use is no failure.
TEST_F(LanguageMonitor, ThatAnotherVendorsDriverNamesStaysWithItsDll) {
    FillInstallFolder();
    InstallDriver(kDriverName, u"", u"Language Monitor");
    sim::control::AddPrintMonitor({u"Language Monitor", u"Windows x64", u"qellang.dll"});
    sim::control::WriteFileBytes(kLanguageMonitorDll, "MZ language monitor");
    sim::control::AddPrinterDriver(qeltest::KitchenPrinterDriver(u"Language Monitor"));
    sim::control::ScriptUser(
        {Ready(u"Printer Driver:POS TR-A1T").Click(IDOK), ConfirmRecycling(), Acknowledge(kUninstalled)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    auto drivers = sim::control::PrinterDrivers();
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0].name, u"Kitchen Printer");
    // Collected over the whole list, since other monitors may be registered too and one match is
    // enough.
    bool monitorStays = false;
    for (const auto& monitor : sim::control::PrintMonitors()) monitorStays |= monitor.name == u"Language Monitor";
    EXPECT_TRUE(monitorStays);
    EXPECT_TRUE(sim::control::FileExists(kLanguageMonitorDll));
}

// The driver is already gone when the monitor's deletion is refused. The run must still report a
// failure and keep the DLL, which the registered monitor needs, and the uninstaller, so that the
// removal can be tried again.
TEST_F(LanguageMonitor, ThatCannotBeDeletedFailsTheRunAndKeepsItsDll) {
    FillInstallFolder();
    InstallDriver(kDriverName, u"", u"Language Monitor");
    sim::control::AddPrintMonitor({u"Language Monitor", u"Windows x64", u"qellang.dll"});
    sim::control::WriteFileBytes(kLanguageMonitorDll, "MZ language monitor");
    sim::control::InjectFault("DeleteMonitorW", ERROR_ACCESS_DENIED);
    sim::control::ScriptUser(
        {Ready(u"Printer Driver:POS TR-A1T").Click(IDOK), Acknowledge(kRunFailed), Ready().Click(IDCANCEL)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());
    bool monitorStays = false;
    for (const auto& monitor : sim::control::PrintMonitors()) monitorStays |= monitor.name == u"Language Monitor";
    EXPECT_TRUE(monitorStays);
    EXPECT_TRUE(sim::control::FileExists(kLanguageMonitorDll));
    EXPECT_TRUE(sim::control::FileExists(kInstallFolder + u"\\qelremove.exe"));
    for (const auto& box : sim::control::MessageBoxes()) EXPECT_NE(box.text, kUninstalled);
}

using Tree = ProgramMachine;

TEST_F(Tree, ShowsNothingForAManufacturerTheDriverHasNot) {
    FillInstallFolder();
    sim::DriverRecord driver = qeltest::DriverOfThePackage();
    // Only the version is filled in on top of the package's driver record, so the expected line
    // has a version between two empty places.
    driver.driverVersion = kDriverVersion;
    sim::control::AddPrinterDriver(driver);
    sim::control::ScriptUser({Ready(u"Printer Driver:POS TR-A1T").Click(IDCANCEL)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    // Empty values keep their separators: nothing stands between the first two commas, nor after
    // the last one.
    EXPECT_EQ(TreeWhenUserActed(0), (Lines{"- " + sim::Utf8(kFolderItem), "+ No driver package",
                                           "  - Printer Driver:POS TR-A1T, , version:2024.8.29.1, "}));
}

// A text that cannot be loaded leaves its place empty: it is never formatted
// with another's arguments, nor shown as another.
using MissingText = ProgramMachine;

TEST_F(MissingText, LeavesItsTreeItemEmpty) {
    FillInstallFolder();
    std::u16string package = StorePackage();
    InstallDriver(kDriverName, package);
    // The fault is limited to this one text, so the package's item still loads and the script can
    // wait for it.
    sim::control::InjectFault("LoadStringW", ERROR_RESOURCE_NAME_NOT_FOUND, -1, RESOURCE_NAME(IDS_DRIVER));
    sim::control::ScriptUser({Ready(u"Driver Package:").Click(IDCANCEL)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    Lines tree = TreeWhenUserActed(0);
    ASSERT_EQ(tree.size(), 3u);
    // Only the indent and the marker are left of the driver's item; the item itself stays in the
    // tree.
    EXPECT_EQ(tree[2], "  - ");
}

// One of two printers cannot be deleted, and neither the status nor the message for that can be
// loaded. The failed printer's item ends after its port, no message box appears, and the driver
// stays along with the printer.
TEST_F(MissingText, NeverShowsTheStatusOrMessageOfAnother) {
    FillInstallFolder();
    InstallDriver();
    InstallPrinter(u"POS TR-A1T", u"USB001");
    InstallPrinter(u"Front desk", u"USB002");
    sim::control::InjectFault("DeletePrinter", ERROR_ACCESS_DENIED, -1, "POS TR-A1T");
    sim::control::InjectFault("LoadStringW", ERROR_RESOURCE_NAME_NOT_FOUND, -1, RESOURCE_NAME(IDS_REMOVE_FAILED));
    sim::control::InjectFault("LoadStringW", ERROR_RESOURCE_NAME_NOT_FOUND, -1, RESOURCE_NAME(IDS_UNINSTALL_FAILED));
    // With no message box to wait for, the other printer's "Removed." status tells the script that
    // the run has got that far before it clicks Cancel.
    sim::control::ScriptUser({Ready(u"Printer:POS TR-A1T").Click(IDOK),
                              Ready(u"Printer:Front desk on the port: USB002. Removed.").Click(IDCANCEL)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    Lines tree = LastTree();
    ASSERT_EQ(tree.size(), 5u);
    EXPECT_EQ(tree[4], "    - Printer:POS TR-A1T on the port: USB001. ");
    EXPECT_TRUE(sim::control::MessageBoxes().empty());
    EXPECT_EQ(sim::control::PrinterDrivers().size(), 1u);
}

// The script has no step for a closing message, and the dialog must end without one.
TEST_F(MissingText, OfTheClosingMessageShowsNoneAndEndsTheDialog) {
    FillInstallFolder();
    InstallDriver();
    sim::control::InjectFault("LoadStringW", ERROR_RESOURCE_NAME_NOT_FOUND, -1, RESOURCE_NAME(IDS_UNINSTALLED));
    sim::control::InjectFault("LoadStringW", ERROR_RESOURCE_NAME_NOT_FOUND, -1, RESOURCE_NAME(IDS_CAPTION));
    sim::control::ScriptUser({Ready(u"Printer Driver:POS TR-A1T").Click(IDOK), ConfirmRecycling()});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    // The one box is the question about recycling the folder, which the script answers.
    EXPECT_EQ(sim::control::MessageBoxes().size(), 1u);
    EXPECT_FALSE(AnyBoxReads(u"Removed."));
    EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
    auto dialog = sim::control::LastDialog(RESOURCE_NAME(IDD_UNINSTALL));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->ended);
}

using ClosingCommand = ProgramMachine;

// Only the install folder is there to remove, which keeps the number of posted messages small and
// known: one refresh, three of progress and one refresh make five, so the sixth, the closing
// command, is the one that fails. A change in the progress steps changes that number.
TEST_F(ClosingCommand, ThatCannotBePostedLeavesCloseToTheUser) {
    FillInstallFolder();
    // The inventory's refresh, then progress 20, 30 and 100 and the removal's
    // refresh come before it.
    sim::control::InjectFault("PostMessageW", ERROR_NOT_ENOUGH_MEMORY, 1, "", 5);
    // The last step needs Cancel to be enabled after the closing message; if it stayed disabled,
    // the user could not end the dialog.
    sim::control::ScriptUser({Ready(kFolderItem).Click(IDOK), ConfirmRecycling(), Acknowledge(kUninstalled),
                              UserStep::OnDialog(RESOURCE_NAME(IDD_UNINSTALL)).Enabled(IDCANCEL).Click(IDCANCEL)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    auto dialog = sim::control::LastDialog(RESOURCE_NAME(IDD_UNINSTALL));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->ended);
}

}  // namespace
}  // namespace uninstall_test
