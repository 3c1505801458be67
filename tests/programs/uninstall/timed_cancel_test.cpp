// Cancel and the close box at chosen moments of the removal: both buttons
// are off while the removal runs, so neither may end the dialog or cut the
// removal short, whatever the worker is doing when the user acts.
#include "platform/host/files/files.h"
#include "platform/host/services/services.h"
#include "tests/programs/uninstall/uninstall_fixture.h"
#include "tests/support/resource_names.h"

namespace uninstall_test {
namespace {

using TimedCancel = ProgramMachine;

TEST_F(TimedCancel, NeitherCancelNorTheCloseBoxInterruptsTheRemoval) {
    const struct {
        const char* name;
        uint64_t afterMs;  // from the press of Remove
    } moments[] = {
        {"while the spooler stops", 100},
        {"in the pause after the restart", 1500},
        {"in the pause after the first printer", 1900},
    };
    const struct {
        const char* name;
        UserStep (*act)(UserStep);
    } ways[] = {
        {"Cancel", [](UserStep step) { return step.Click(IDCANCEL); }},
        {"the close box", [](UserStep step) { return step.UseCloseBox(); }},
    };
    for (const auto& moment : moments) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(way.name) + " " + moment.name);
            MakeMachine(sim::control::DefaultSettings());
            FillInstallFolder();
            std::u16string package = StorePackage();
            InstallDriver(kDriverName, package);
            InstallPrinter(u"POS TR-A1T", u"USB001");
            InstallPrinter(u"POS TR-A1T (Copy 1)", u"USB002");
            sim::control::ScriptUser(
                {Ready(u"Printer:POS TR-A1T on the port").Click(IDOK),
                 way.act(UserStep::OnDialog(RESOURCE_NAME(IDD_UNINSTALL)).After(moment.afterMs)).EvenIfDisabled(),
                 ConfirmRecycling(), Acknowledge(kUninstalled)});

            EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

            ExpectScriptDone();
            EXPECT_EQ(UserActedAt(1) - UserActedAt(0), moment.afterMs);
            // The removal ran its course as if the user had done nothing.
            EXPECT_EQ(MessageBoxShownAt(kUninstalled) - UserActedAt(0), 1800u + 3 * 300u + 800u);
            auto dialog = sim::control::LastDialog(RESOURCE_NAME(IDD_UNINSTALL));
            ASSERT_TRUE(dialog);
            EXPECT_TRUE(dialog->ended);
            EXPECT_EQ(dialog->result, IDCANCEL);
            EXPECT_TRUE(sim::control::Printers().empty());
            EXPECT_TRUE(sim::control::PrinterDrivers().empty());
            EXPECT_TRUE(sim::control::DriverPackages().empty());
            EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
            EXPECT_TRUE(sim::services::IsRunning(u"Spooler"));
        }
    }
}

}  // namespace
}  // namespace uninstall_test
