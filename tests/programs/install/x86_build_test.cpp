// The x86 build of qelclick on a 64-bit machine, where setup never starts
// it: the spooler calls without an environment act on the x86 environment,
// so it stages the x64 modules (of the machine's processor folder) into the
// x86 driver directory W32X86, where the spooler refuses them as a driver
// of that environment. The worker reports the failure.
#include <algorithm>

#include "install_test_fixture.h"
#include "installer/shell/spooler_control.h"
#include "platform/host/processes/processes.h"
#include "platform/host/windows/windows.h"
#include "tests/support/resource_names.h"

namespace {

using qeltest::kInstallFolder;
using sim::control::UserStep;

class X86Build : public qeltest::InstallModules {};

TEST_F(X86Build, OnA64BitMachineTheDriverGoesToTheX86EnvironmentAndTheFailureIsShown) {
    const std::string image = sim::control::ImageBytesFor(IMAGE_FILE_MACHINE_I386, qeltest::kQelclickImage);
    sim::control::RegisterProgramBytes(image, QELCLICK_HOST);
    sim::control::WriteFileBytes(kInstallFolder + u"\\qelclick.exe", image);
    PlugPrinter(u"POS TR-A1T", 1);
    StopSpooler();
    StartSpooler();
    sim::control::ScriptUser({UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL))
                                  .TextContains(IDC_MESSAGES, u"install failed")
                                  .Position(IDC_PROGRESS, 100)
                                  .Click(IDCANCEL)});

    auto exitCode = Run(u"\"" + kInstallFolder + u"\\qelclick.exe\"");

    ASSERT_TRUE(exitCode.has_value());
    EXPECT_EQ(*exitCode, 0u);
    int pid = Started().front().pid;
    auto pane = sim::control::LastDialog(RESOURCE_NAME(IDD_INSTALL))->Control(IDC_MESSAGES)->text;
    EXPECT_NE(pane.find(u"The printer driver install failed"), std::u16string::npos) << sim::Utf8(pane);
    auto trace = TraceOf(pid);
    EXPECT_NE(std::find(trace.begin(), trace.end(), u"AddPrinterDriver failed, errcode:216."), trace.end());
    EXPECT_TRUE(sim::control::FileExists(u"C:\\Windows\\System32\\spool\\drivers\\W32X86\\qelrend6.dll"));
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());
    EXPECT_TRUE(sim::control::Printers().empty());
}

}  // namespace
