// Start-up of qelclick: the instance lock, the uninstall switch, the
// relaunch from a temporary copy and the hand-over to the installed
// uninstaller, each driven through the real program on a machine.
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/instance_lock.h"
#include "platform/host/files/files.h"
#include "platform/host/security/security.h"
#include "platform/host/spooler/spooler.h"
#include "tests/support/program_machine.h"
#include "tests/support/resource_names.h"

namespace {

using qeltest::InstallDriver;
using qeltest::kInstallFolder;
using qeltest::kTempFolder;
using sim::control::UserStep;

const std::u16string kFolderText = u"The driver folder: ";


// The dialogs shown on the machine, as (process, template number).
std::vector<std::pair<int, std::string>> DialogsShown() {
    std::vector<std::pair<int, std::string>> shown;
    for (const auto& event : sim::control::UiLog())
        if (event.value("event", "") == "dialog") shown.push_back({event.value("pid", 0), event.value("dialog", "")});
    return shown;
}

std::vector<std::u16string> TempFiles() {
    std::vector<std::u16string> names;
    auto folder = sim::files::Resolve(kTempFolder);
    for (const auto& entry : std::filesystem::directory_iterator(*folder))
        names.push_back(sim::Utf16(entry.path().filename().string()));
    return names;
}

// The first item of the uninstall dialog's tree, which names the install
// folder it took when something is installed.
std::u16string FolderShown() {
    auto items = sim::control::TreeItems(IDC_COMPONENTS, RESOURCE_NAME(IDD_UNINSTALL));
    if (items.empty()) return u"(no tree)";
    const std::u16string& text = items.front().text;
    return text.rfind(kFolderText, 0) == 0 ? text.substr(kFolderText.size()) : u"(first item: " + text + u")";
}

class StartUp : public qeltest::UnpackedPackage {
protected:
    // Runs the program found at the image path with a command line tail; the
    // user closes whatever dialog it shows.
    std::optional<DWORD> Start(const std::u16string& image, const std::u16string& tail) {
        sim::control::ScriptUser({UserStep::OnDialog().Click(IDCANCEL)});
        return Run(u"\"" + image + u"\"" + (tail.empty() ? u"" : u" " + tail));
    }

    static void ExpectEveryExitCodeZero() {
        for (const auto& process : Started()) {
            EXPECT_FALSE(process.running) << sim::Utf8(process.commandLine);
            EXPECT_EQ(process.exitCode, 0u) << sim::Utf8(process.commandLine);
        }
    }
};

TEST_F(StartUp, TheSwitchAndTheProgramNameChooseTheDialog) {
    const struct {
        const char16_t* image;
        const char16_t* tail;
        const char* dialog;  // nullptr: nothing shown
        const char16_t* folder;  // the install folder dialog 105 took, without the separators that end it
    } cases[] = {
        {u"qelclick.exe", u"", RESOURCE_NAME(IDD_INSTALL), nullptr},
        {u"qelclick.exe", u"-u", RESOURCE_NAME(IDD_INSTALL), nullptr},
        {u"qelclick.exe", u"-u ", RESOURCE_NAME(IDD_INSTALL), nullptr},
        {u"qelclick.exe", u"-U C:\\Other\\", RESOURCE_NAME(IDD_INSTALL), nullptr},
        {u"QELREMOVE.EXE", u"", RESOURCE_NAME(IDD_INSTALL), nullptr},
        {u"qelclick.exe", u"-u C:\\Program Files (x86)\\POS Printer Driver for Windows\\", RESOURCE_NAME(IDD_UNINSTALL),
         u"C:\\Program Files (x86)\\POS Printer Driver for Windows"},
        {u"qelclick.exe", u"/quiet-u C:\\Program Files (x86)\\POS Printer Driver for Windows",
         RESOURCE_NAME(IDD_UNINSTALL), u"C:\\Program Files (x86)\\POS Printer Driver for Windows"},
        {u"qelremove.exe", u"-u c:/program files (x86)/pos printer driver for windows/", RESOURCE_NAME(IDD_UNINSTALL),
         u"c:/program files (x86)/pos printer driver for windows"},
        {u"qelclick.exe", u"-u C:\\Program Files (x86)\\Other\\..\\POS Printer Driver for Windows\\.",
         RESOURCE_NAME(IDD_UNINSTALL), u"C:\\Program Files (x86)\\Other\\..\\POS Printer Driver for Windows\\."},
        // The removal deletes the folder it is given: any other folder, a
        // quoted one, one below or above the install folder is refused.
        {u"qelclick.exe", u"-u C:\\Other Folder\\", nullptr, nullptr},
        {u"qelclick.exe", u"-u \"C:\\Program Files (x86)\\POS Printer Driver for Windows\\\"", nullptr, nullptr},
        {u"qelclick.exe", u"-x -u -u C:\\Program Files (x86)\\POS Printer Driver for Windows\\", nullptr, nullptr},
        {u"qelremove.exe", u"-u C:\\Program Files (x86)\\POS Printer Driver for Windows\\amd64\\", nullptr, nullptr},
        {u"qelremove.exe", u"-u C:\\Program Files (x86)", nullptr, nullptr},
        {u"qelremove.exe", u"-u C:\\Windows\\System32", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::Utf8(std::u16string(c.image) + u" " + c.tail));
        MakeMachine(sim::control::DefaultSettings());
        std::u16string image = kInstallFolder + u"\\" + c.image;
        PlaceQelclick(image);
        // The tree lists the folder taken where it is the package's.
        if (c.folder) {
            InstallDriver();
            sim::control::WriteFileBytes(kInstallFolder + u"\\qelpack.inf", "[Version]");
        }

        auto exitCode = Start(image, c.tail);

        ASSERT_TRUE(exitCode.has_value());
        EXPECT_EQ(*exitCode, 0u);
        auto started = Started();
        ASSERT_EQ(started.size(), 1u);
        auto expected = c.dialog ? std::vector<std::pair<int, std::string>>{{started[0].pid, c.dialog}}
                                 : std::vector<std::pair<int, std::string>>{};
        EXPECT_EQ(DialogsShown(), expected);
        if (c.folder) {
            EXPECT_EQ(sim::Utf8(FolderShown()), sim::Utf8(c.folder));
        }
        EXPECT_TRUE(TempFiles().empty());
    }
}

// The longest path formed under the install folder is the folder, a
// backslash and "amd64\\qelrend6ui.dll": a folder of 238 characters leaves it
// 259, one of 239 would cut it.
TEST_F(StartUp, AFolderTooLongForThePathsFormedUnderItIsRefused) {
    const struct {
        size_t length;
        bool uninstall;  // the folder follows "-u "; otherwise the program runs from it
        const char* dialog;  // nullptr: nothing shown
    } cases[] = {{238, true, RESOURCE_NAME(IDD_UNINSTALL)},
                 {239, true, nullptr},
                 {238, false, RESOURCE_NAME(IDD_INSTALL)},
                 {239, false, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.uninstall ? " after -u" : " of the program"));
        MakeMachine(sim::control::DefaultSettings());
        std::u16string folder;
        if (c.uninstall) {
            // The install folder, spelled out to the length with "\\." parts.
            folder = kInstallFolder;
            while (folder.size() + 2 <= c.length) folder += u"\\.";
            if (folder.size() < c.length) folder += u"\\";
        } else {
            // A folder of administrators' own; the program's own folder ends in a backslash.
            const std::u16string base = u"C:\\Program Files (x86)\\";
            folder = base + std::u16string(c.length - base.size() - 1, u'f') + u"\\";
        }
        ASSERT_EQ(folder.size(), c.length);
        std::u16string image = c.uninstall ? kInstallFolder + u"\\qelclick.exe" : folder + u"qelclick.exe";
        PlaceQelclick(image);

        auto exitCode = Start(image, c.uninstall ? u"-u " + folder : u"");

        ASSERT_TRUE(exitCode.has_value());
        EXPECT_EQ(*exitCode, 0u);
        auto started = Started();
        ASSERT_EQ(started.size(), 1u);
        auto expected = c.dialog ? std::vector<std::pair<int, std::string>>{{started[0].pid, c.dialog}}
                                 : std::vector<std::pair<int, std::string>>{};
        EXPECT_EQ(DialogsShown(), expected);
    }
}

TEST_F(StartUp, ASecondInstanceEndsAtOnceWithoutAWord) {
    for (const char16_t* tail : {u"", u"-u C:\\Other\\"}) {
        for (const char16_t* name : {u"qelclick.exe", u"qelremove.exe"}) {
            SCOPED_TRACE(sim::Utf8(std::u16string(name) + u" " + tail));
            MakeMachine(sim::control::DefaultSettings());
            std::u16string image = kInstallFolder + u"\\" + name;
            PlaceQelclick(image);
            // The lock of an instance that runs.
            InstanceLock lock;
            ASSERT_TRUE(TakeInstanceLock(lock));
            ASSERT_NE(lock.Mutex, nullptr);

            auto exitCode = Start(image, tail);

            ASSERT_TRUE(exitCode.has_value());
            EXPECT_EQ(*exitCode, 0u);
            EXPECT_EQ(Started().size(), 1u);
            EXPECT_TRUE(DialogsShown().empty());
            EXPECT_TRUE(TempFiles().empty());
            EXPECT_TRUE(sim::control::DebugWrites().empty());
            ReleaseInstanceLock(lock);
        }
    }
}

// setup lets its lock go just before it starts the installer and closes
// the lock's namespace as it ends, which may fall between the program's
// failed making of the namespace and its opening: the program makes it
// afresh and goes on, instead of ending as if another instance ran.
TEST_F(StartUp, ANamespaceClosedBeforeItCouldBeOpenedIsMadeAfresh) {
    std::u16string image = kInstallFolder + u"\\qelclick.exe";
    PlaceQelclick(image);
    InstanceLock setupLock;
    ASSERT_TRUE(TakeInstanceLock(setupLock));
    ReleaseInstanceMutex(setupLock);
    sim::control::InjectFault("OpenPrivateNamespaceW", ERROR_PATH_NOT_FOUND, 1);

    auto exitCode = Start(image, u"");

    ASSERT_TRUE(exitCode.has_value());
    EXPECT_EQ(*exitCode, 0u);
    auto started = Started();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(DialogsShown(), (std::vector<std::pair<int, std::string>>{{started[0].pid, RESOURCE_NAME(IDD_INSTALL)}}));
    ReleaseInstanceLock(setupLock);
}

TEST_F(StartUp, WithoutALockTheProgramGoesOn) {
    std::u16string image = kInstallFolder + u"\\qelclick.exe";
    PlaceQelclick(image);
    sim::control::InjectFault("CreateMutexW", ERROR_ACCESS_DENIED);

    auto exitCode = Start(image, u"");

    ASSERT_TRUE(exitCode.has_value());
    EXPECT_EQ(*exitCode, 0u);
    ASSERT_EQ(Started().size(), 1u);
    EXPECT_EQ(DialogsShown(),
              (std::vector<std::pair<int, std::string>>{{Started()[0].pid, RESOURCE_NAME(IDD_INSTALL)}}));
}

TEST_F(StartUp, StartedAsQelremoveItRunsTheUninstallerFromATemporaryCopy) {
    InstallDriver();
    std::u16string image = kInstallFolder + u"\\qelremove.exe";
    PlaceQelclick(image);

    auto exitCode = Start(image, u"");

    ASSERT_TRUE(exitCode.has_value());
    EXPECT_EQ(*exitCode, 0u);
    // Nothing in the user's temporary folder: the copy lives in a folder of
    // its own under the system's, which only administrators can change.
    EXPECT_TRUE(TempFiles().empty());
    auto started = Started();
    ASSERT_EQ(started.size(), 2u);
    const std::u16string copy = started[1].image;
    std::smatch parts;
    const std::string copyText = sim::Utf8(copy);
    ASSERT_TRUE(std::regex_match(copyText, parts,
                                 std::regex(R"((C:\\Windows\\Temp\\qelrm[0-9a-f]{16})\\qel[0-9A-F]{1,4}\.TMP)")))
        << copyText;
    const std::u16string folder = sim::Utf16(parts[1].str());
    EXPECT_EQ(sim::control::SecurityDescriptorOf(folder), "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x20000;;;OW)");
    EXPECT_EQ(sim::control::ReadFileBytes(copy), qeltest::kQelclickImage);
    EXPECT_EQ(sim::Utf8(started[1].commandLine), sim::Utf8(u"\"" + copy + u"\" -u " + kInstallFolder));
    EXPECT_TRUE(sim::EqualNoCase(started[1].currentFolder, folder)) << sim::Utf8(started[1].currentFolder);
    EXPECT_EQ(started[1].parentPid, started[0].pid);
    // The copy, then its folder, go at the next restart.
    auto moves = sim::control::PendingMoves();
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_TRUE(sim::EqualNoCase(moves[0].from, copy) && moves[0].to.empty());
    EXPECT_TRUE(sim::EqualNoCase(moves[1].from, folder) && moves[1].to.empty());
    // The copy was not turned away by the lock of the process that started it.
    EXPECT_EQ(DialogsShown(),
              (std::vector<std::pair<int, std::string>>{{started[1].pid, RESOURCE_NAME(IDD_UNINSTALL)}}));
    EXPECT_EQ(sim::Utf8(FolderShown()), sim::Utf8(kInstallFolder));
    ExpectEveryExitCodeZero();
}

TEST_F(StartUp, WithTheDriverInstalledTheLauncherStartsTheInstalledUninstaller) {
    InstallDriver();
    std::u16string launcher = kInstallFolder + u"\\qelclick.exe";
    PlaceQelclick(launcher);
    PlaceQelclick(kInstallFolder + u"\\qelremove.exe");

    auto exitCode = Start(launcher, u"");

    ASSERT_TRUE(exitCode.has_value());
    EXPECT_EQ(*exitCode, 0u);
    auto started = Started();
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(sim::Utf8(started[1].commandLine), sim::Utf8(u"\"" + kInstallFolder + u"\\qelremove.exe\""));
    EXPECT_TRUE(sim::EqualNoCase(started[1].image, kInstallFolder + u"\\qelremove.exe"));
    EXPECT_EQ(started[1].parentPid, started[0].pid);
    EXPECT_EQ(started[2].parentPid, started[1].pid);
    EXPECT_EQ(DialogsShown(),
              (std::vector<std::pair<int, std::string>>{{started[2].pid, RESOURCE_NAME(IDD_UNINSTALL)}}));
    EXPECT_EQ(sim::Utf8(FolderShown()), sim::Utf8(kInstallFolder));
    ExpectEveryExitCodeZero();
}

TEST_F(StartUp, WithTheDriverInstalledButNoUninstallerNothingHappens) {
    InstallDriver();
    std::u16string launcher = kInstallFolder + u"\\qelclick.exe";
    PlaceQelclick(launcher);

    auto exitCode = Start(launcher, u"");

    ASSERT_TRUE(exitCode.has_value());
    EXPECT_EQ(*exitCode, 0u);
    EXPECT_EQ(Started().size(), 1u);
    EXPECT_TRUE(DialogsShown().empty());
}

}  // namespace
