// The end of a removal on a machine whose drive has no recycle bin: the
// shell asks to delete the install folder permanently instead of recycling
// it, and the removal ends as it does otherwise.
#include "platform/host/files/files.h"
#include "tests/programs/uninstall/uninstall_fixture.h"
#include "tests/support/resource_names.h"

namespace uninstall_test {
namespace {

using NoRecycleBin = ProgramMachine;

TEST_F(NoRecycleBin, TheUserConfirmsThePermanentDeletionOfTheFolder) {
    FillInstallFolder();
    InstallDriver();
    sim::control::SetRecycleBin(false);
    sim::control::ScriptUser({Ready(u"Printer Driver:POS TR-A1T").Click(IDOK),
                              UserStep::OnMessageBox(u"permanently delete this folder").Answer(IDYES),
                              Acknowledge(u"The driver is uninstalled.")});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
    EXPECT_TRUE(sim::control::RecycleBin().empty());
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());
    auto dialog = sim::control::LastDialog(RESOURCE_NAME(IDD_UNINSTALL));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->ended);
}

}  // namespace
}  // namespace uninstall_test
