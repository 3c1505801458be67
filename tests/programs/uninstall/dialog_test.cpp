// The uninstall dialog end to end: qelclick started in uninstall mode on a
// simulated machine, with the scripted user reading the tree and pressing
// Remove.
#include "platform/host/files/files.h"
#include "platform/host/services/services.h"
#include "tests/programs/uninstall/uninstall_fixture.h"
#include "tests/support/resource_names.h"

namespace uninstall_test {
namespace {

// Runs the uninstaller from start to exit and checks both what the user saw and what is left on
// the machine. A test first installs what is to be removed and scripts the user's steps, because
// RunUninstaller plays the whole script before it returns the exit code. Afterwards the tests read
// the recorded tree, progress, message boxes and times; an index such as the 0 in UserActedAt(0)
// picks the scripted step to measure from, usually the press of Remove.
const std::u16string kNothingFound = u"Nothing need to be removed there";

using UninstallDialog = ProgramMachine;

TEST_F(UninstallDialog, WithNothingInstalledRemoveGoesStraightToTheCleanUp) {
    FillInstallFolder();
    sim::control::WriteFileBytes(kLanguageMonitorDll, "MZ language monitor");
    // The steps are played in order: Remove once the tree shows the folder, then the question
    // about recycling, then the closing message.
    sim::control::ScriptUser({Ready(kFolderItem).Click(IDOK), ConfirmRecycling(), Acknowledge(kUninstalled)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    // The folder that goes is listed; "nothing" would not be true.
    EXPECT_EQ(TreeWhenUserActed(0), Lines{"- " + sim::Utf8(kFolderItem)});
    // Without a package or driver the steps 60 and 80 are missing, and progress goes from 30
    // straight to 100.
    EXPECT_EQ(ProgressAfter(0), (std::vector<int>{20, 30, 100}));
    auto boxes = sim::control::MessageBoxes();
    // The first box is the recycling question, the second the final message.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, kUninstalled);
    EXPECT_EQ(boxes[1].caption, u"Message");
    EXPECT_EQ(boxes[1].type, UINT(MB_OK));
    auto dialog = sim::control::LastDialog(RESOURCE_NAME(IDD_UNINSTALL));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->ended);
    // The dialog ends with IDCANCEL even after a completed removal, so its result does not tell
    // success from a plain close.
    EXPECT_EQ(dialog->result, IDCANCEL);

    EXPECT_FALSE(sim::control::FileExists(kLanguageMonitorDll));
    EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
    auto bin = sim::control::RecycleBin();
    // The folder goes to the bin as a single entry. The language monitor DLL is gone too but is
    // not in the bin, so it was deleted outright.
    ASSERT_EQ(bin.size(), 1u);
    EXPECT_EQ(bin[0].original, kInstallFolder);
    auto notifications = sim::control::ShellNotifications();
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].event, LONG(SHCNE_DELETE));
    EXPECT_EQ(notifications[0].flags, UINT(SHCNF_PATHW));
    EXPECT_EQ(notifications[0].item1, kInstallFolderArgument);
    EXPECT_EQ(notifications[0].item2, kInstallFolderArgument);

    // Restart: stop 300 ms and start 500 ms, then 1 s; the clean-up stops and
    // starts the spooler again around the DLL.
    EXPECT_EQ(SpoolerRequests(), (std::vector<std::string>{"stop", "start", "stop", "start"}));
    EXPECT_TRUE(sim::services::IsRunning(u"Spooler"));
    // 2600 ms in all; a change to any of these waits has to be followed in the sums of the other
    // tests.
    EXPECT_EQ(MessageBoxShownAt(kUninstalled) - UserActedAt(0), 300u + 500u + 1000u + 300u + 500u);
}

TEST_F(UninstallDialog, ShowsPackageDriverAndPrintersExpandedAndRemovesThemBottomUp) {
    FillInstallFolder();
    // The path the package got in the store; it is part of the item's text, and its folder must be
    // gone at the end.
    std::u16string package = StorePackage();
    InstallDriver(kDriverName, package);
    InstallPrinter(u"POS TR-A1T", u"USB001");
    InstallPrinter(u"POS TR-A1T (Copy 1)", u"USB002");
    sim::control::ScriptUser(
        {Ready(u"Printer:POS TR-A1T on the port").Click(IDOK), ConfirmRecycling(), Acknowledge(kUninstalled)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    const std::string packageItem =
        "Driver Package:qelpack.inf, version:08/29/2024,2024.08.29.1, " + sim::Utf8(package) + ", ";
    // Before the removal every text ends in the separator before its empty state.
    EXPECT_EQ(TreeWhenUserActed(0),
              (Lines{"- The driver folder: C:\\Program Files (x86)\\POS Printer Driver for Windows", "+ " + packageItem,
                     "  + Printer Driver:POS TR-A1T, POS, version:2024.8.29.1, ",
                     "    - Printer:POS TR-A1T (Copy 1) on the port: USB002. ",
                     "    - Printer:POS TR-A1T on the port: USB001. "}));
    EXPECT_EQ(LastTree(), (Lines{"- The driver folder: C:\\Program Files (x86)\\POS Printer Driver for Windows",
                                 "+ " + packageItem + "Removed.",
                                 "  + Printer Driver:POS TR-A1T, POS, version:2024.8.29.1, Removed.",
                                 "    - Printer:POS TR-A1T (Copy 1) on the port: USB002. Removed.",
                                 "    - Printer:POS TR-A1T on the port: USB001. Removed."}));
    EXPECT_EQ(ProgressAfter(0), (std::vector<int>{20, 30, 60, 80, 100}));
    // 1.8 s of restart, 300 ms after each printer and the driver, 0.8 s of clean-up.
    EXPECT_EQ(MessageBoxShownAt(kUninstalled) - UserActedAt(0), 1800u + 3 * 300u + 800u);

    EXPECT_TRUE(sim::control::Printers().empty());
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());
    EXPECT_TRUE(sim::control::DriverPackages().empty());
    EXPECT_FALSE(sim::control::FileExists(FolderOf(package)));
    EXPECT_FALSE(sim::control::FileExists(kDriverDirectory + u"\\3\\qelrend6.dll"));
    EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
}

// Each package is listed with the driver and printer it shares with the other, so the removal
// meets the same driver and printer twice.
TEST_F(UninstallDialog, RemovesTwoCopiesOfThePackageSharingOneDriverInOneRun) {
    FillInstallFolder();
    std::u16string current = StorePackage();
    std::u16string older = StorePackage("05/01/2023,2023.5.1.0");
    InstallDriver(kDriverName, current);
    InstallPrinter(u"POS TR-A1T", u"USB001");
    sim::control::ScriptUser(
        {Ready(u"Printer:POS TR-A1T on the port").Click(IDOK), ConfirmRecycling(), Acknowledge(kUninstalled)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    // The second pass finds printer and driver gone, which counts as removed.
    Lines tree = LastTree();
    // The folder, then a package, a driver and a printer for each of the two copies: 1 + 2 * 3 =
    // 7.
    ASSERT_EQ(tree.size(), 7u);
    // Starts at 1 because the folder item carries no state; 8 is the length of "Removed."
    for (size_t i = 1; i < tree.size(); ++i) EXPECT_EQ(tree[i].substr(tree[i].size() - 8), "Removed.") << tree[i];
    // The steps 60 and 80 come once for each package, so the progress falls back from 80 to 60
    // between the two.
    EXPECT_EQ(ProgressAfter(0), (std::vector<int>{20, 30, 60, 80, 60, 80, 100}));
    // Two passes with one printer and one driver each make 4 * 300 ms, so the pause is also taken
    // for items that are already gone: 1800 + 1200 + 800 = 3800 ms.
    EXPECT_EQ(MessageBoxShownAt(kUninstalled) - UserActedAt(0), 1800u + 4 * 300u + 800u);
    EXPECT_TRUE(sim::control::DriverPackages().empty());
    EXPECT_FALSE(sim::control::FileExists(FolderOf(current)));
    EXPECT_FALSE(sim::control::FileExists(FolderOf(older)));
    EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
}

TEST_F(UninstallDialog, DriverWithoutAPackageIsRemovedUnderNoDriverPackage) {
    FillInstallFolder();
    InstallDriver();
    sim::control::ScriptUser({Ready(u"No driver package").Click(IDOK), ConfirmRecycling(), Acknowledge(kUninstalled)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    // A driver item without printers cannot be expanded.
    EXPECT_EQ(TreeWhenUserActed(0), (Lines{"- " + sim::Utf8(kFolderItem), "+ No driver package",
                                           "  - Printer Driver:POS TR-A1T, POS, version:2024.8.29.1, "}));
    // A package record without INF path is not deleted, and that is no failure.
    EXPECT_EQ(LastTree(), (Lines{"- " + sim::Utf8(kFolderItem), "+ No driver package",
                                 "  - Printer Driver:POS TR-A1T, POS, version:2024.8.29.1, Removed."}));
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());
    EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
}

// Whether Remove and Close could be used when dialog 105 was first shown.
std::pair<bool, bool> ButtonsWhenShown() {
    for (const auto& event : sim::control::UiLog()) {
        if (event.value("event", "") != "dialog" || event.value("dialog", "") != RESOURCE_NAME(IDD_UNINSTALL)) continue;
        std::pair<bool, bool> buttons{true, true};
        for (const auto& control : event["controls"]) {
            if (control.value("id", 0) == IDOK) buttons.first = control.value("enabled", true);
            if (control.value("id", 0) == IDCANCEL) buttons.second = control.value("enabled", true);
        }
        return buttons;
    }
    ADD_FAILURE() << "dialog 105 was not shown";
    // ADD_FAILURE does not leave the function, so a value is still needed; both enabled also fails
    // the caller's comparison.
    return {true, true};
}

TEST_F(UninstallDialog, RemoveAndCloseAreOffBeforeTheUserCanActAndWhileTheRemovalRuns) {
    FillInstallFolder();
    InstallDriver();
    // Escape and the close box reach a dialog whose buttons are disabled;
    // neither may end it while the removal runs.
    sim::control::ScriptUser(
        {Ready(u"Printer Driver:POS TR-A1T").Click(IDOK),
         UserStep::OnDialog(RESOURCE_NAME(IDD_UNINSTALL)).Enabled(IDCANCEL, false).PressEscape().EvenIfDisabled(),
         UserStep::OnDialog(RESOURCE_NAME(IDD_UNINSTALL)).Enabled(IDCANCEL, false).UseCloseBox().EvenIfDisabled(),
         ConfirmRecycling(), Acknowledge(kUninstalled)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    EXPECT_EQ(ButtonsWhenShown(), std::make_pair(false, false));
    // From the press of Remove to the end of the dialog the buttons go off
    // and never come on again.
    std::vector<int> switchedOff;
    bool ended = false;
    // Looks only at changes to single controls between the press and the end of the dialog;
    // whatever is logged after the end is of no interest.
    for (const auto& event : EventsAfter(0)) {
        if (event.value("event", "") == "ended") ended = true;
        if (ended || event.value("event", "") != "enabled" || !event.contains("control")) continue;
        EXPECT_FALSE(event.value("enabled", true)) << event.dump();
        switchedOff.push_back(event.value("control", 0));
    }
    // Exactly one switch for each button, Remove before Close.
    EXPECT_EQ(switchedOff, (std::vector<int>{IDOK, IDCANCEL}));
    for (const auto& event : sim::control::UiLog()) {
        // Without this check the test could pass merely because the key press was dropped before
        // the dialog had a chance to handle it.
        if (event.value("event", "") == "user" && event.value("action", "") == "escape") {
            EXPECT_FALSE(event.contains("ignored")) << "the Escape key did not reach the dialog: " << event.dump();
        }
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());
    EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
}

TEST_F(UninstallDialog, RemoveThatCannotStartItsWorkerCanBePressedAgain) {
    FillInstallFolder();
    InstallDriver();
    // The inventory worker starts; the first removal worker does not.
    sim::control::InjectFault("CreateThread", ERROR_NOT_ENOUGH_MEMORY, 1, "", 1);
    // The second step waits for the dialog to be ready again, so the script finishes only if the
    // failed press has made Remove usable once more.
    sim::control::ScriptUser({Ready(u"Printer Driver:POS TR-A1T").Click(IDOK),
                              Ready(u"Printer Driver:POS TR-A1T").Click(IDOK), ConfirmRecycling(),
                              Acknowledge(kUninstalled)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    // Looks only at the stretch between the first press and the second: the failed attempt must
    // not move the progress bar.
    EXPECT_EQ(ProgressAfter(0, 1), std::vector<int>{});
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());
    EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
}

TEST_F(UninstallDialog, WithoutAnInventoryNothingCanBeRemovedButTheDialogCloses) {
    FillInstallFolder();
    InstallDriver();
    // The first thread created is the one that takes the inventory, so here the tree is never
    // filled.
    sim::control::InjectFault("CreateThread", ERROR_NOT_ENOUGH_MEMORY, 1);
    // The user waits for Close to be enabled, so the script would not finish if the failure left
    // both buttons off.
    sim::control::ScriptUser({UserStep::OnDialog(RESOURCE_NAME(IDD_UNINSTALL)).Enabled(IDCANCEL).Click(IDCANCEL)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    auto dialog = sim::control::LastDialog(RESOURCE_NAME(IDD_UNINSTALL));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->ended);
    // Remove stays off, since without an inventory there is no list of what to remove; the driver
    // and the folder must therefore still be there.
    EXPECT_FALSE(dialog->Control(IDOK)->enabled);
    EXPECT_EQ(LastTree(), Lines{});
    EXPECT_EQ(sim::control::PrinterDrivers().size(), 1u);
    EXPECT_TRUE(sim::control::FileExists(kInstallFolder + u"\\qelremove.exe"));
}

}  // namespace
}  // namespace uninstall_test
