// setup over an installation by the driver's MSI: that installation is
// Windows Installer's, with the MSI's entry among installed apps, so setup
// changes nothing of it (no unpacking, no companion command, no entry of its
// own) and says why: a quiet run with 1638 and a log line with the MSI's
// product code, an interactive one with a message in the user's language.
#include "platform/host/files/files.h"
#include "platform/host/registry/registry.h"
#include "platform/host/windows/user_script.h"
#include "tests/support/log_reader.h"
#include "tests/support/resource_names.h"
#include "tests/support/setup_machine.h"

namespace setuptest {
namespace {

using deployment_test::kDefaultLog;
using deployment_test::LogLineOf;
using deployment_test::StepLines;
using sim::control::UserStep;

const std::u16string kRegistration = u"HKLM\\SOFTWARE\\POS Printer Driver for Windows";
const std::u16string kProductCode = u"{FD72804C-4E99-5688-8F02-26AC11BD701E}";
const std::u16string kMsiAppsEntry = u"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + kProductCode;
const std::u16string kEnglishMessage =
    u"POS Printer Driver for Windows is installed by its MSI package; setup changed nothing. Remove the MSI "
    u"installation first (Settings > Apps), or upgrade with the MSI.";
const std::u16string kChineseMessage =
    u"POS Printer Driver for Windows 已由 MSI 安装包安装，安装程序未做任何更改。请先在“设置 > 应用”中卸载该安装，或使用 "
    u"MSI 安装包升级。";

class SetupOverMsi : public SetupMachine {
protected:
    // What the MSI leaves: the payload tree in the install folder with the
    // companion service, the programs it placed, its registration and its
    // own entry among installed apps.
    static void InstallByMsi(const std::u16string& module = u"the MSI's module") {
        PlaceCompanion();
        sim::control::WriteFileBytes(kInstallFolder + u"\\amd64\\qelrend6.dll", sim::Utf8(module));
        sim::control::WriteFileBytes(kInstallFolder + u"\\qelremove.exe", "MZ the MSI's uninstaller");
        sim::registry::SetString(kRegistration, u"ProductCode", kProductCode);
        sim::registry::SetString(kMsiAppsEntry, u"DisplayName", u"POS Printer Driver for Windows");
    }

    // Nothing but setup itself ran, and the machine is as the MSI left it.
    static void ExpectUnchanged(const std::set<std::string>& tree) {
        EXPECT_EQ(TreeOf(kInstallFolder), tree);
        EXPECT_EQ(sim::control::ReadFileBytes(kInstallFolder + u"\\qelremove.exe"),
                  std::optional<std::string>("MZ the MSI's uninstaller"));
        EXPECT_FALSE(sim::registry::KeyExists(kAppsEntry));
        EXPECT_EQ(sim::registry::GetString(kMsiAppsEntry, u"DisplayName"), u"POS Printer Driver for Windows");
        EXPECT_EQ(Started().size(), 1u);
    }
};

TEST_F(SetupOverMsi, AQuietRunChangesNothingAndEndsWith1638) {
    for (const char16_t* tail : {u"/quiet", u"/S /wait:60"}) {
        SCOPED_TRACE(sim::Utf8(tail));
        MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);
        InstallByMsi();
        auto tree = TreeOf(kInstallFolder);

        EXPECT_EQ(RunSetup(tail), std::optional<DWORD>(ERROR_PRODUCT_VERSION));

        EXPECT_TRUE(sim::control::MessageBoxes().empty());
        ExpectUnchanged(tree);
        auto lines = StepLines(kDefaultLog);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(LogLineOf(lines, "Find an installation by Windows Installer"),
                  "Find an installation by Windows Installer\tinstalled\t1638\tAnother version of this product is "
                  "already installed. Installation of this version cannot continue. To configure or remove the "
                  "existing version of this product, use Add/Remove Programs on the Control Panel.\t" +
                      sim::Utf8(kProductCode));
    }
}

TEST_F(SetupOverMsi, AnInteractiveRunSaysSoInTheUsersLanguageAndChangesNothing) {
    const struct {
        const char* language;
        LANGID uiLanguage;
        bool textsMissing;
        std::u16string message;
    } cases[] = {
        {"English", LANGID(0x0409), false, kEnglishMessage},
        {"Chinese", LANGID(0x0804), false, kChineseMessage},
        // Without its texts setup still says why, in English.
        {"Chinese, the text not loaded", LANGID(0x0804), true, kEnglishMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        ProgramMachine::MakeMachine(InLanguage(c.uiLanguage));
        InstallByMsi();
        auto tree = TreeOf(kInstallFolder);
        sim::control::ScriptUser({UserStep::OnMessageBox(c.message).Answer(IDOK)});
        if (c.textsMissing)
            sim::control::InjectFault("LoadStringW", ERROR_RESOURCE_NAME_NOT_FOUND, 1,
                                      RESOURCE_NAME(IDS_MSI_INSTALLED));

        // An interactive run ends with 0, as setup's other refusals do.
        EXPECT_EQ(RunSetup(), std::optional<DWORD>(0));

        auto boxes = sim::control::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text == c.message) << sim::Utf8(boxes[0].text);
        EXPECT_TRUE(boxes[0].caption == u"POS Printer Driver for Windows") << sim::Utf8(boxes[0].caption);
        EXPECT_EQ(boxes[0].type, UINT(MB_OK));
        EXPECT_FALSE(sim::control::LastDialog().has_value());
        ExpectUnchanged(tree);
    }
}

// Only the MSI's registration tells: a value that is no product code is not
// Windows Installer's, and setup installs as always.
TEST_F(SetupOverMsi, ARegistrationWithoutAProductCodeDoesNotStopSetup) {
    InstallByMsi();
    sim::registry::SetString(kRegistration, u"ProductCode", u"not a product code");

    EXPECT_EQ(RunSetup(u"/quiet"), std::optional<DWORD>(0));

    EXPECT_TRUE(sim::registry::KeyExists(kAppsEntry));
    EXPECT_EQ(LogLineOf(StepLines(kDefaultLog), "Find an installation by Windows Installer"), "");
}

}  // namespace
}  // namespace setuptest
