#include "tests/support/fresh_machine.h"

#include <sys/statfs.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/host/processes/processes.h"

namespace qeltest {

std::string SourceFile(const std::string& relative) {
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string bytes = text.str();
    EXPECT_FALSE(bytes.empty()) << relative << " is missing";
    return bytes;
}

// Where the tests' folders are made: QEL_TEST_FOLDERS when it names one,
// else the host's memory-backed /dev/shm, else its temporary folder. A
// simulated machine rewrites its state files at nearly every call, and on a
// disk's file system each rewrite also writes the disk: a test run spends a
// quarter less processor time in memory.
std::filesystem::path TestFoldersRoot() {
    static const std::filesystem::path root = [] {
        const char* chosen = std::getenv("QEL_TEST_FOLDERS");
        if (chosen && *chosen) return std::filesystem::path(chosen);
        constexpr long kTmpfsMagic = 0x01021994;
        struct statfs info {};
        if (statfs("/dev/shm", &info) == 0 && long(info.f_type) == kTmpfsMagic && access("/dev/shm", W_OK | X_OK) == 0)
            return std::filesystem::path("/dev/shm");
        return std::filesystem::temp_directory_path();
    }();
    return root;
}

std::filesystem::path TestFolder(const std::string& suffix) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "-" + test->name();
    if (!suffix.empty()) name += "-" + suffix;
    for (char& c : name)
        if (c == '/') c = '-';
    return TestFoldersRoot() / ("qel-" + name + "-" + std::to_string(getpid()));
}

void FreshMachine::TearDown() {
    if (!HasFailure() && !folder_.empty()) sim::control::RemoveMachine(folder_);
}

void FreshMachine::MakeMachine(const sim::SystemSettings& settings) {
    if (!folder_.empty()) sim::control::RemoveMachine(folder_);
    // A test that starts over gets a folder of another name, so that nothing
    // still writing to the machine before can reach the new one.
    ++machines_;
    folder_ = TestFolder(machines_ > 1 ? std::to_string(machines_) : "");
    std::filesystem::remove_all(folder_);
    sim::control::CreateMachine(folder_, settings);
}

void FreshMachine::MakeMachine(WORD processorArchitecture, bool elevated) {
    auto settings = sim::control::DefaultSettings();
    settings.processorArchitecture = processorArchitecture;
    settings.elevated = elevated;
    MakeMachine(settings);
}

sim::SystemSettings FreshMachine::InLanguage(LANGID uiLanguage) {
    auto settings = sim::control::DefaultSettings();
    settings.uiLanguage = uiLanguage;
    settings.ansiCodePage = PRIMARYLANGID(uiLanguage) == LANG_CHINESE ? 936 : 1252;
    return settings;
}

void FreshMachine::RunAsProgram(const std::u16string& image, const std::u16string& currentFolder) {
    sim::BeginProcess({image, u"\"" + image + u"\"", currentFolder});
}

}  // namespace qeltest
