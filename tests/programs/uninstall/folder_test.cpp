// What the removal does with the folder it was started for: the package's
// own folder goes, the user's files in and beside it stay, and a folder
// that does not hold the package is not touched.
#include "platform/host/files/files.h"
#include "tests/programs/uninstall/uninstall_fixture.h"
#include "tests/support/resource_names.h"

namespace uninstall_test {
namespace {

// Every file that setup places in the install folder.
std::vector<std::u16string> PackageFiles(const std::u16string& folder) {
    std::vector<std::u16string> files = {folder + u"\\qelpack.inf", folder + u"\\qelrend6.cat",
                                         folder + u"\\qelremove.exe", folder + u"\\dat\\qelrend6.dat"};
    for (const char16_t* architecture : {u"i386", u"amd64", u"arm", u"arm64"})
        for (const char16_t* module : {u"qelrend6.dll", u"qelrend6ui.dll"})
            files.push_back(folder + u"\\" + architecture + u"\\" + module);
    return files;
}

struct UserFilesCase {
    const char* name;
    std::u16string userFile;  // under the install folder
};

void PrintTo(const UserFilesCase& c, std::ostream* out) { *out << c.name; }

const UserFilesCase kUserFilesCases[] = {
    {"BesideTheUninstaller", u"\\notes.txt"},
    {"InAnArchitectureFolder", u"\\amd64\\settings.ini"},
    {"InAFolderOfTheirOwn", u"\\My receipts\\2026-12.txt"},
};

class UserFiles : public ProgramMachine, public ::testing::WithParamInterface<UserFilesCase> {};

TEST_P(UserFiles, StayWithTheFolderWhileThePackageFilesGo) {
    FillInstallFolder();
    const std::u16string userFile = kInstallFolder + GetParam().userFile;
    sim::control::WriteFileBytes(userFile, "the user's own");
    InstallDriver();
    sim::control::ScriptUser(
        {Ready(u"The driver folder: ").Click(IDOK), ConfirmRecycling(), Acknowledge(kUninstalled)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());
    EXPECT_EQ(sim::control::ReadFileBytes(userFile), std::optional<std::string>("the user's own"));
    for (const auto& file : PackageFiles(kInstallFolder))
        EXPECT_FALSE(sim::control::FileExists(file)) << sim::Utf8(file);
    for (const auto& item : sim::control::RecycleBin())
        EXPECT_NE(item.original, kInstallFolder) << "the folder itself went to the Recycle Bin";
    EXPECT_TRUE(sim::control::FileExists(kInstallFolder));
    auto dialog = sim::control::LastDialog(RESOURCE_NAME(IDD_UNINSTALL));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->ended);
}

INSTANTIATE_TEST_SUITE_P(Uninstall, UserFiles, ::testing::ValuesIn(kUserFilesCases),
                         [](const ::testing::TestParamInfo<UserFilesCase>& info) { return info.param.name; });

using OtherFolder = ProgramMachine;

// The install folder that does not hold the package (the user keeps files
// there, and a copy of the uninstaller): it is not listed, and nothing in it
// is deleted.
TEST_F(OtherFolder, IsNeitherListedNorTouched) {
    sim::control::WriteFileBytes(kInstallFolder + u"\\qelremove.exe", kQelclickImage);
    sim::control::WriteFileBytes(kInstallFolder + u"\\holiday.jpg", "a picture");
    InstallDriver();
    sim::control::ScriptUser({Ready(u"Printer Driver:POS TR-A1T").Click(IDOK), Acknowledge(kUninstalled)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    EXPECT_EQ(TreeWhenUserActed(0),
              (Lines{"+ No driver package", "  - Printer Driver:POS TR-A1T, POS, version:2024.8.29.1, "}));
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());
    EXPECT_TRUE(sim::control::FileExists(kInstallFolder + u"\\qelremove.exe"));
    EXPECT_TRUE(sim::control::FileExists(kInstallFolder + u"\\holiday.jpg"));
    EXPECT_TRUE(sim::control::RecycleBin().empty());
    EXPECT_TRUE(sim::control::ShellNotifications().empty());
}

TEST_F(OtherFolder, WithNothingInstalledIsNothingToRemove) {
    sim::control::WriteFileBytes(kInstallFolder + u"\\qelremove.exe", kQelclickImage);
    sim::control::WriteFileBytes(kInstallFolder + u"\\report.docx", "a document");
    sim::control::ScriptUser({Ready(u"Nothing need to be removed there").Click(IDOK), Acknowledge(kUninstalled)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    EXPECT_EQ(TreeWhenUserActed(0), Lines{"- Nothing need to be removed there"});
    EXPECT_TRUE(sim::control::FileExists(kInstallFolder + u"\\report.docx"));
    EXPECT_TRUE(sim::control::FileExists(kInstallFolder + u"\\qelremove.exe"));
    EXPECT_TRUE(sim::control::RecycleBin().empty());
}

// The shell that does not delete the folder, or cannot ask the user first,
// or a folder whose package INF cannot be looked at, leaves the uninstaller
// in place: the removal is not complete.
struct ShellFailureCase {
    const char* name;
    const char* call;
    std::string match;
};

void PrintTo(const ShellFailureCase& c, std::ostream* out) { *out << c.name; }

const ShellFailureCase kShellFailureCases[] = {
    {"DeletionRefused", "SHFileOperationW", ""},
    {"ConfirmationNotShown", "MessageBoxW", "Recycle Bin"},
    {"PackageInfNotToBeLookedAt", "GetFileAttributesW", "qelpack.inf"},
};

class FolderNotDeleted : public ProgramMachine, public ::testing::WithParamInterface<ShellFailureCase> {};

TEST_P(FolderNotDeleted, EndsWithTheFailureMessageAndTheDialogOpen) {
    FillInstallFolder();
    InstallDriver();
    sim::control::InjectFault(GetParam().call, ERROR_ACCESS_DENIED, -1, GetParam().match);
    sim::control::ScriptUser(
        {Ready(u"Printer Driver:POS TR-A1T").Click(IDOK), Acknowledge(kRunFailed), Ready(u"Removed.").Click(IDCANCEL)});

    EXPECT_EQ(RunUninstaller(), std::optional<DWORD>(0));

    ExpectScriptDone();
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());
    EXPECT_TRUE(sim::control::FileExists(kInstallFolder + u"\\qelremove.exe"));
    for (const auto& box : sim::control::MessageBoxes()) EXPECT_NE(box.text, kUninstalled);
}

INSTANTIATE_TEST_SUITE_P(Uninstall, FolderNotDeleted, ::testing::ValuesIn(kShellFailureCases),
                         [](const ::testing::TestParamInfo<ShellFailureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace uninstall_test
