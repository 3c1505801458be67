// The conformance routines against the simulated machine: each on a fresh
// machine, once as 64-bit English Windows and once as 32-bit Chinese
// Windows (the two runs under Wine are x64 in English and x86 in Chinese).
// This test process is the program C:\Users\User\Downloads\conformance.exe;
// the child processes the routines start run conformance_child.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conformance.h"
#include "platform/host/files/files.h"
#include "platform/host/core/machine.h"
#include "platform/host/processes/processes.h"
#include "tests/support/fresh_machine.h"

namespace {

const std::u16string kImage = u"C:\\Users\\User\\Downloads\\conformance.exe";
const std::string kImageBytes = "MZ image of the conformance tests";

struct Machine {
    const char* name;
    WORD processor;
    LANGID language;
    UINT codePage;
    WORD build;  // the processor the test program is built for; 0: the machine's
};

// The x86 build on an x64 machine is what the x86 run under Wine is.
const Machine kMachines[] = {
    {"x64_English", PROCESSOR_ARCHITECTURE_AMD64, 0x0409, 1252, 0},
    {"x86_Chinese", PROCESSOR_ARCHITECTURE_INTEL, 0x0804, 936, 0},
    {"x86_build_on_x64_Chinese", PROCESSOR_ARCHITECTURE_AMD64, 0x0804, 936, IMAGE_FILE_MACHINE_I386},
};

struct Case {
    std::string routine;
    Machine machine;
};

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const Machine& machine : kMachines) {
        for (int i = 0; const char* name = conformance::RoutineName(i); ++i) cases.push_back({name, machine});
    }
    return cases;
}

std::string g_lines;

void Collect(const char* line) { g_lines += line; }

class Conformance : public qeltest::FreshMachine, public testing::WithParamInterface<Case> {
protected:
    sim::SystemSettings Settings() override {
        sim::SystemSettings settings = sim::control::DefaultSettings();
        settings.processorArchitecture = GetParam().machine.processor;
        settings.uiLanguage = GetParam().machine.language;
        settings.ansiCodePage = GetParam().machine.codePage;
        return settings;
    }
    void SetUp() override {
        FreshMachine::SetUp();
        std::string bytes =
            GetParam().machine.build ? sim::control::ImageBytesFor(GetParam().machine.build, kImageBytes) : kImageBytes;
        sim::control::WriteFileBytes(kImage, bytes);
        sim::control::RegisterProgramBytes(bytes, CONFORMANCE_CHILD);
        RunAsProgram(kImage, qeltest::kDownloads);
    }
};

TEST_P(Conformance, HoldsOnTheSimulatedMachine) {
    conformance::Totals totals;
    g_lines.clear();
    conformance::SetOutput(Collect);
    ASSERT_TRUE(conformance::Run(GetParam().routine.c_str(), &totals));
    EXPECT_GT(totals.checks, 0);
    EXPECT_EQ(0, totals.failures) << g_lines;
    EXPECT_EQ(0, totals.todos) << "todo_wine marks a check that failed here:\n" << g_lines;
}

INSTANTIATE_TEST_SUITE_P(Routines, Conformance, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             return info.param.routine + "_" + info.param.machine.name;
                         });

}  // namespace
