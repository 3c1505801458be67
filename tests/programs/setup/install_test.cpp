// setup installing: the package unpacked into the install folder, the
// installer and the uninstaller of the native processor copied beside it,
// the installer started there, with the argument tail when it asks for an
// upgrade.
#include "platform/host/files/files.h"
#include "platform/host/windows/user_script.h"
#include "tests/support/setup_machine.h"
#include "tests/support/resource_names.h"

namespace setuptest {
namespace {

using sim::control::UserStep;

// The leading separator lets it be appended straight to a Program Files path that does not end in
// one.
const std::u16string kFolderName = u"\\POS Printer Driver for Windows";

// Quotes the program's path alone, because the install folder's name holds blanks; the parameters
// follow after one blank. With "/S /Upgrade" the result ends in \qelwizard.exe" /S /Upgrade, and
// without parameters it ends at the closing quote, with no blank left over.
std::u16string InstallerCommandLine(const std::u16string& install, const std::u16string& parameters = u"") {
    return u"\"" + install + u"\\qelwizard.exe\"" + (parameters.empty() ? u"" : u" " + parameters);
}

// Names are relative to the install folder and use forward slashes; one that ends in a slash is a
// folder. The tests compare this set for equality, so a file too many fails as a missing one does.
std::set<std::string> InstalledTree() {
    std::set<std::string> tree = PayloadTree();
    tree.insert({"qelwizard.exe", "qelremove.exe"});
    return tree;
}

class Installing : public SetupMachine {};

TEST_F(Installing, AFreshMachineGetsThePackageAndTheBuildsOfItsNativeProcessor) {
    const struct {
        const char* what;
        WORD processor;
        bool hasIsWow64Process2;
        std::string folder;
    } cases[] = {
        {"x64", PROCESSOR_ARCHITECTURE_AMD64, true, "amd64"},
        {"x64 before Windows 10", PROCESSOR_ARCHITECTURE_AMD64, false, "amd64"},
        {"ARM64", PROCESSOR_ARCHITECTURE_ARM64, true, "arm64"},
        {"ARM64, processor from the system information", PROCESSOR_ARCHITECTURE_ARM64, false, "arm64"},
        {"x86", PROCESSOR_ARCHITECTURE_INTEL, true, "i386"},
        {"x86 before Windows 10", PROCESSOR_ARCHITECTURE_INTEL, false, "i386"},
        {"ARM", PROCESSOR_ARCHITECTURE_ARM, true, "arm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new machine for each case: the count of exactly two processes below would not hold if
        // the previous case's processes were still listed.
        MakeMachine(c.processor, c.hasIsWow64Process2);
        // The 32-bit Program Files folder as the machine's shell names it.
        std::u16string install = sim::ProgramFilesX86Folder() + kFolderName;
        // Ties the fixed path that the other tests use to the folder the shell reports on this
        // processor.
        if (c.processor == PROCESSOR_ARCHITECTURE_AMD64) {
            EXPECT_TRUE(install == kInstallFolder);
        }
        // 32-bit Windows has no separate folder for 32-bit programs, so the path has no "(x86)".
        if (c.processor == PROCESSOR_ARCHITECTURE_INTEL) {
            EXPECT_TRUE(install == u"C:\\Program Files\\POS Printer Driver for Windows");
        }

        EXPECT_EQ(RunSetup(), std::optional<DWORD>(0));

        EXPECT_EQ(TreeOf(install), InstalledTree());
        ExpectPayloadIn(install);
        ExpectCopiesOf(install, c.folder);
        auto started = Started();
        // The lines below index both entries, so a wrong count has to end the test here.
        ASSERT_EQ(started.size(), 2u);
        EXPECT_TRUE(started[0].commandLine == SetupCommandLine());
        EXPECT_FALSE(started[0].running);
        EXPECT_EQ(started[0].exitCode, 0u);
        EXPECT_TRUE(started[1].image == install + u"\\qelwizard.exe");
        EXPECT_TRUE(started[1].commandLine == InstallerCommandLine(install)) << sim::Utf8(started[1].commandLine);
        EXPECT_TRUE(started[1].currentFolder == install);
        // Setup itself must have started the installer, not some process in between.
        EXPECT_EQ(started[1].parentPid, started[0].pid);
        EXPECT_TRUE(sim::control::MessageBoxes().empty());
    }
}

// Runs setup twice on one machine. Between the runs the placed files get wrong contents, so the
// content checks at the end can pass only if the second run wrote them again.
TEST_F(Installing, ASecondRunReusesTheFolderAndOverwritesEveryFileItPlaces) {
    ASSERT_EQ(RunSetup(), std::optional<DWORD>(0));
    for (const std::string& name : InstalledTree()) {
        // Folders have no bytes to overwrite.
        if (name.back() == '/') continue;
        std::u16string path = kInstallFolder + u"\\" + sim::Utf16(name);
        // Tree names use forward slashes and Windows paths backslashes: amd64/qelremove.exe
        // becomes amd64\qelremove.exe under the install folder.
        for (char16_t& c : path)
            if (c == u'/') c = u'\\';
        sim::control::WriteFileBytes(path, "left by an earlier version");
    }
    // A file the package does not know. It has to survive, so setup may not empty the folder
    // before it unpacks.
    sim::control::WriteFileBytes(kInstallFolder + u"\\notes.txt", "the user's");
    sim::AdvanceMs(60000);

    EXPECT_EQ(RunSetup(), std::optional<DWORD>(0));

    std::set<std::string> tree = InstalledTree();
    tree.insert("notes.txt");
    EXPECT_EQ(TreeOf(kInstallFolder), tree);
    ExpectPayloadIn(kInstallFolder);
    ExpectCopiesOf(kInstallFolder, "amd64");
    // The list of started processes covers both runs, since the machine was not made anew: setup
    // and installer, then the same pair again.
    EXPECT_EQ(CommandLines(Started()),
              (std::vector<std::u16string>{SetupCommandLine(), InstallerCommandLine(kInstallFolder), SetupCommandLine(),
                                           InstallerCommandLine(kInstallFolder)}));
}

// The table fixes how the tail is searched: case counts, so /upgrade passes nothing on; the word
// may stand inside another, as in x/Upgradey, or come last. Once found, the whole tail is passed,
// /S included, not just the switch.
TEST_F(Installing, TheInstallerGetsTheWholeTailWhenItHoldsUpgrade) {
    const struct {
        const char16_t* tail;
        const char16_t* parameters;
    } cases[] = {
        {u"/Upgrade /S", u"/Upgrade /S"},
        {u"   /Upgrade /S", u"/Upgrade /S"},  // blanks after the program name are no part of the tail
        {u"/upgrade", u""},
        {u"x/Upgradey", u"x/Upgradey"},
        {u"/S /Upgrade", u"/S /Upgrade"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::Utf8(c.tail));
        MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);
        EXPECT_EQ(RunSetup(c.tail), std::optional<DWORD>(0));
        auto started = Started();
        ASSERT_EQ(started.size(), 2u);
        EXPECT_TRUE(started.back().commandLine == InstallerCommandLine(kInstallFolder, c.parameters))
            << sim::Utf8(started.back().commandLine);
        EXPECT_TRUE(started.back().currentFolder == kInstallFolder);
    }
}

// The installer and qelclick run for real: the installer stand-in starts
// the one-click installer of the processor, which shows its install dialog.
TEST_F(Installing, ThePackagesProgramsRunFromTheInstallFolder) {
    // Both processors install into the same folder and differ only in the package folder their
    // programs come from.
    const struct {
        WORD processor;
        std::string folder;
    } cases[] = {{PROCESSOR_ARCHITECTURE_AMD64, "amd64"}, {PROCESSOR_ARCHITECTURE_ARM64, "arm64"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        MakeMachine(c.processor);
        RunPackageProgramsForReal();
        // Scripted before the run, because the dialog opens while RunSetup is under way and needs
        // its answer then.
        sim::control::ScriptUser({UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).Click(IDCANCEL)});

        EXPECT_EQ(RunSetup(), std::optional<DWORD>(0));

        auto started = Started();
        // A chain of three: setup, the installer it starts, and the one-click installer started by
        // that one.
        ASSERT_EQ(started.size(), 3u);
        EXPECT_TRUE(started[1].hostProgram);
        EXPECT_TRUE(started[1].commandLine == InstallerCommandLine(kInstallFolder));
        EXPECT_TRUE(started[2].commandLine == u"\"" + kInstallFolder + u"\\qelclick.exe\"");
        EXPECT_TRUE(started[2].currentFolder == kInstallFolder);
        EXPECT_EQ(started[2].parentPid, started[1].pid);
        // Cancelling the dialog is no failure: the whole chain still ends, with exit code 0.
        for (const auto& process : started) {
            EXPECT_FALSE(process.running) << sim::Utf8(process.commandLine);
            EXPECT_EQ(process.exitCode, 0u) << sim::Utf8(process.commandLine);
        }
        // The one-click installer is the package's qelremove.exe under another name. On ARM64 its
        // bytes must be those of arm64/qelremove.exe.
        EXPECT_TRUE(sim::control::ReadFileBytes(kInstallFolder + u"\\qelclick.exe") ==
                    PayloadFile(c.folder + "/qelremove.exe").bytes);
        auto dialog = sim::control::LastDialog(RESOURCE_NAME(IDD_INSTALL));
        ASSERT_TRUE(dialog.has_value());
        // The process id shows that the dialog came from the one-click installer and not from an
        // earlier process in the chain.
        EXPECT_EQ(dialog->pid, started[2].pid);
        auto script = sim::control::UserScript();
        // Fails if the scripted click was never used, for example because the dialog did not open.
        EXPECT_EQ(script.done, script.total) << script.failure;
    }
}

}  // namespace
}  // namespace setuptest
