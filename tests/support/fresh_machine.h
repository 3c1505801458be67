// A fresh simulated machine for each test, in a folder of its own below the
// tests' folders (TestFoldersRoot): the fixture every test that works on a
// machine starts from. It makes the machine in SetUp and removes it in
// TearDown; a failed test leaves its machine behind for a look. A test that
// runs on the machine as a program of the user says so with RunAsProgram.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/host/core/machine.h"

namespace qeltest {

// The user's folders: the profile (the current folder of a test that runs
// as a program), the downloads and the temporary folder.
inline const std::u16string kUserProfile = u"C:\\Users\\User";
inline const std::u16string kDownloads = kUserProfile + u"\\Downloads";
inline const std::u16string kTempFolder = kUserProfile + u"\\AppData\\Local\\Temp";

// The bytes of a file of the source tree (relative to its root, "/"
// separated); a failure of the calling test when it is missing or empty.
std::string SourceFile(const std::string& relative);

// Where the tests' folders are: QEL_TEST_FOLDERS, else /dev/shm where the
// host has it in memory, else the host's temporary folder.
std::filesystem::path TestFoldersRoot();

// A folder of the running test's own below TestFoldersRoot():
// qel-<suite>-<test>[-<suffix>]-<pid>, the slashes of parameterized names
// made dashes. It is not made.
std::filesystem::path TestFolder(const std::string& suffix = "");

class FreshMachine : public ::testing::Test {
protected:
    void SetUp() override { MakeMachine(Settings()); }
    void TearDown() override;

    // The settings of the machine SetUp makes: x64, elevated, English.
    virtual sim::SystemSettings Settings() { return sim::control::DefaultSettings(); }

    // Starts over on a new machine with these settings; the machine before
    // it is removed.
    void MakeMachine(const sim::SystemSettings& settings);
    void MakeMachine(WORD processorArchitecture, bool elevated);
    void MakeMachine(bool elevated) { MakeMachine(sim::control::DefaultSettings().processorArchitecture, elevated); }
    // The settings of an English or a Chinese (code page 936) user interface.
    static sim::SystemSettings InLanguage(LANGID uiLanguage);

    // Makes this test process a program of the user on the machine: its
    // image (at a Windows path) for GetModuleFileNameW, that image quoted as
    // its command line, and its current folder.
    static void RunAsProgram(const std::u16string& image, const std::u16string& currentFolder = kUserProfile);

    std::filesystem::path folder_;  // the machine's folder

private:
    int machines_ = 0;
};

}  // namespace qeltest
