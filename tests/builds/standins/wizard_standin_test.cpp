// The qelwizard.exe stand-in, run for real on the simulated machine from the
// install folder as setup starts it.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/files/files.h"
#include "platform/host/core/machine.h"
#include "platform/host/processes/processes.h"
#include "tests/support/fresh_machine.h"

namespace {

const std::u16string kSelfImage = u"C:\\Users\\User\\Downloads\\standins_tests.exe";
// These bytes are both written as qelwizard.exe and registered for the host program that plays it,
// so the two uses must stay identical.
const std::string kWizardImage = "MZ qelwizard stand-in";
const char16_t* const kArchitectureFolders[] = {u"i386", u"amd64", u"arm", u"arm64"};

// The folder name is part of the bytes, so the content of the placed qelclick.exe tells which
// build it was copied from.
std::string QelclickBuild(const std::u16string& folder) { return "MZ qelclick build for " + sim::Utf8(folder); }

// Pairs the processor the machine reports with the install subfolder whose build the wizard is
// expected to take.
struct Processor {
    WORD architecture;
    std::u16string folder;
};

class WizardStandIn : public qeltest::FreshMachine, public testing::WithParamInterface<Processor> {
protected:
    void SetUp() override {
        MakeMachine(GetParam().architecture, true);
        RunAsProgram(kSelfImage);
        install_ = sim::ProgramFilesX86Folder() + u"\\POS Printer Driver for Windows";
        sim::control::WriteFileBytes(install_ + u"\\qelwizard.exe", kWizardImage);
        sim::control::RegisterProgramBytes(kWizardImage, QEL_HOST_QELWIZARD);
    }

    // The path holds spaces and is therefore quoted. The install folder is also the current
    // folder, which the first test expects qelclick to be started in as well.
    std::optional<DWORD> RunWizard() {
        return sim::control::RunProgram(u"\"" + install_ + u"\\qelwizard.exe\"", install_);
    }

    std::u16string install_;
};

// All four builds are present, so the wizard has to choose by processor and cannot pass by taking
// the only one there.
TEST_P(WizardStandIn, PlacesAndStartsTheQelclickOfTheSystemsProcessor) {
    for (const char16_t* folder : kArchitectureFolders)
        sim::control::WriteFileBytes(install_ + u"\\" + folder + u"\\qelremove.exe", QelclickBuild(folder));

    auto exitCode = RunWizard();

    ASSERT_TRUE(exitCode.has_value());
    EXPECT_EQ(0u, *exitCode);
    // The build lies in its folder as qelremove.exe and is placed one level up under the name
    // qelclick.exe.
    EXPECT_EQ(QelclickBuild(GetParam().folder), sim::control::ReadFileBytes(install_ + u"\\qelclick.exe"));
    auto log = sim::control::ProcessLog();
    ASSERT_EQ(3u, log.size());  // this test, the wizard and qelclick
    EXPECT_EQ(install_ + u"\\qelclick.exe", log[2].image);
    EXPECT_EQ(u"\"" + install_ + u"\\qelclick.exe\"", log[2].commandLine);
    EXPECT_EQ(install_, log[2].currentFolder);
    // The parent must be the wizard at index 1, not this test at index 0.
    EXPECT_EQ(log[1].pid, log[2].parentPid);
}

// The other three builds are present, so falling back to one of them, such as i386 on an amd64
// machine, would place a file and fail the test.
TEST_P(WizardStandIn, StartsNothingWithoutTheBuildOfTheProcessor) {
    for (const char16_t* folder : kArchitectureFolders) {
        if (folder != GetParam().folder)
            sim::control::WriteFileBytes(install_ + u"\\" + folder + u"\\qelremove.exe", QelclickBuild(folder));
    }

    auto exitCode = RunWizard();

    ASSERT_TRUE(exitCode.has_value());
    // The exit code is 0 here too and does not tell the cases apart. The absent qelclick.exe and
    // the log of just two processes, this test and the wizard, do.
    EXPECT_EQ(0u, *exitCode);
    EXPECT_FALSE(sim::control::FileExists(install_ + u"\\qelclick.exe"));
    EXPECT_EQ(2u, sim::control::ProcessLog().size());
}

// The folder doubles as the test name's suffix, so it may hold only letters, digits and
// underscores, and must differ between the cases.
INSTANTIATE_TEST_SUITE_P(Processors, WizardStandIn,
                         testing::Values(Processor{PROCESSOR_ARCHITECTURE_INTEL, u"i386"},
                                         Processor{PROCESSOR_ARCHITECTURE_AMD64, u"amd64"},
                                         Processor{PROCESSOR_ARCHITECTURE_ARM, u"arm"},
                                         Processor{PROCESSOR_ARCHITECTURE_ARM64, u"arm64"}),
                         [](const testing::TestParamInfo<Processor>& info) { return sim::Utf8(info.param.folder); });

}  // namespace
