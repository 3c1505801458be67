// An installation by the driver's MSI is Windows Installer's to remove: the
// uninstaller in the install folder hands the removal over to msiexec, which
// runs the uninstaller again with "/msi" as its custom action. Without the
// MSI's registration, or with the switch, the uninstaller removes as always.
#include "platform/host/files/files.h"
#include "platform/host/registry/registry.h"
#include "tests/programs/uninstall/uninstall_fixture.h"
#include "tests/support/log_reader.h"

namespace uninstall_test {
namespace {

using deployment_test::kDefaultLog;
using deployment_test::LogLineOf;
using deployment_test::LogLines;

const std::u16string kRegistration = u"HKLM\\SOFTWARE\\POS Printer Driver for Windows";
const std::u16string kProductCode = u"{FD72804C-4E99-5688-8F02-26AC11BD701E}";
const std::u16string kMsiexec = u"C:\\Windows\\System32\\msiexec.exe";

class MsiHandover : public ProgramMachine {
protected:
    // What the MSI leaves: the install folder with the uninstaller, the
    // driver with a printer, and the MSI's registration.
    static void InstallByMsi(const std::u16string& productCode = kProductCode) {
        FillInstallFolder();
        InstallDriver(kDriverName, StorePackage());
        InstallPrinter(u"POS TR-A1T", u"USB001");
        sim::registry::SetString(kRegistration, u"ProductCode", productCode);
        sim::control::WriteFileBytes(kMsiexec, "MZ Windows Installer");
    }

    static std::vector<sim::ProcessRecord> MsiexecRuns() {
        std::vector<sim::ProcessRecord> runs;
        for (const auto& process : Started()) {
            if (sim::EqualNoCase(process.image, kMsiexec)) runs.push_back(process);
        }
        return runs;
    }
};

TEST_F(MsiHandover, TheUninstallerHandsTheRemovalOverToWindowsInstaller) {
    struct Case {
        const char* name;
        std::u16string switches;
        std::u16string msiexecSwitches;
    } cases[] = {
        {"quiet", u" /quiet", u" /qn"},
        {"interactive", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        InstallByMsi();

        EXPECT_EQ(Run(kUninstallCommand + c.switches, kUserProfile), std::optional<DWORD>(0));

        auto runs = MsiexecRuns();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].commandLine, u"\"" + kMsiexec + u"\" /x " + kProductCode + c.msiexecSwitches);
        // msiexec's removal does the rest; the uninstaller itself removed
        // nothing and showed nothing.
        EXPECT_EQ(sim::control::Printers().size(), 1u);
        EXPECT_EQ(sim::control::PrinterDrivers().size(), 1u);
        EXPECT_TRUE(sim::control::FileExists(kInstallFolder + u"\\qelremove.exe"));
        EXPECT_FALSE(sim::control::LastDialog().has_value());
        if (!c.msiexecSwitches.empty())
            EXPECT_EQ(LogLineOf(LogLines(kDefaultLog), "Hand the removal over"),
                      "Hand the removal over to Windows Installer\tended\t0\tThe operation completed successfully.\t" +
                          sim::Utf8(kProductCode));
    }
}

TEST_F(MsiHandover, RunByTheMsiOrWithoutItsRegistrationTheUninstallerRemoves) {
    struct Case {
        const char* name;
        std::u16string productCode;
        std::u16string switches;
    } cases[] = {
        {"the MSI's custom action", kProductCode, u" /quiet /msi"},
        {"no product code", u"", u" /quiet"},
        {"a value that is no product code", u"{FD72804C-4E99-5688-8F02-26AC11BD701E} /qn", u" /quiet"},
        {"lower case", u"{fd72804c-4e99-5688-8f02-26ac11bd701e}", u" /quiet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        InstallByMsi(c.productCode);

        EXPECT_EQ(Run(kUninstallCommand + c.switches, kUserProfile), std::optional<DWORD>(0));

        EXPECT_TRUE(MsiexecRuns().empty());
        EXPECT_TRUE(sim::control::Printers().empty());
        EXPECT_TRUE(sim::control::PrinterDrivers().empty());
        EXPECT_FALSE(sim::control::FileExists(kInstallFolder + u"\\qelremove.exe"));
    }
}

// "/msi" belongs to the one-click installer: setup, and the uninstaller's
// temporary copy, which nothing starts with it, refuse it as any switch they
// do not know.
TEST_F(MsiHandover, OnlyTheOneClickInstallerTakesTheSwitch) {
    FillInstallFolder();
    const std::u16string copy = kTempFolder + u"\\qel1A2B.tmp";
    sim::control::WriteFileBytes(copy, kQelclickImage);

    EXPECT_EQ(Run(u"\"" + copy + u"\" /quiet /msi -u " + kInstallFolder, kUserProfile),
              std::optional<DWORD>(ERROR_INVALID_COMMAND_LINE));
}

}  // namespace
}  // namespace uninstall_test
