#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>

#include "platform/host/core/machine.h"
#include "tests/support/fresh_machine.h"

namespace {

class MachineState : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = qeltest::TestFolder();
        std::filesystem::remove_all(folder_);
        sim::UseMachine(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

TEST_F(MachineState, ChangesOfSeveralProcessesAllLand) {
    constexpr int kProcesses = 4, kSteps = 50;
    for (int p = 0; p < kProcesses; ++p) {
        if (fork() == 0) {
            sim::UseMachine(folder_);
            for (int i = 0; i < kSteps; ++i) sim::AdvanceMs(1);
            _exit(0);
        }
    }
    for (int p = 0; p < kProcesses; ++p) wait(nullptr);
    EXPECT_EQ(sim::NowMs(), uint64_t(kProcesses * kSteps));
}

TEST_F(MachineState, NestedLocksWriteOnceAtTheEnd) {
    {
        sim::StateLock outer;
        outer.Doc("sample")["a"] = 1;
        sim::WithState("sample", [](sim::json& doc) { doc["b"] = doc["a"].get<int>() + 1; });
        EXPECT_FALSE(std::filesystem::exists(folder_ / "state" / "sample.json"));
    }
    sim::WithState("sample", [](sim::json& doc) { EXPECT_EQ(doc["b"], 2); });
}

struct FaultCase {
    const char* entry;
    int calls;
    const char* expected;  // one letter per call: f fails, p passes
};

TEST_F(MachineState, FaultsFailTheChosenCalls) {
    const FaultCase cases[] = {
        {R"({"op":"CopyFileW","error":32,"count":1})", 3, "fpp"},
        {R"({"op":"CopyFileW","error":32,"count":-1})", 3, "fff"},
        {R"({"op":"CopyFileW","error":32,"count":2,"skip":1})", 4, "pffp"},
        {R"({"op":"CopyFileW","error":32,"match":"other"})", 2, "pp"},
        {R"({"op":"DeleteFileW","error":32})", 2, "pp"},
    };
    for (const auto& c : cases) {
        sim::WithState("faults", [&](sim::json& doc) { doc = sim::json::array({sim::json::parse(c.entry)}); });
        std::string seen;
        for (int i = 0; i < c.calls; ++i) {
            SetLastError(0xdeadbeef);
            DWORD error = 0;
            bool failed = sim::Fault("CopyFileW", u"C:\\driver\\qelrend6.dll", &error);
            seen += failed ? 'f' : 'p';
            if (failed) {
                EXPECT_EQ(error, 32u);
                EXPECT_EQ(GetLastError(), 32u);
            } else {
                EXPECT_EQ(GetLastError(), 0xdeadbeefu);
            }
        }
        EXPECT_EQ(seen, c.expected) << c.entry;
    }
}

TEST_F(MachineState, Utf16RoundTripKeepsChineseAndSurrogates) {
    std::u16string text = u"打印机 \U0001F5A8 POS";
    EXPECT_EQ(sim::Utf16(sim::Utf8(text)), text);
}

}  // namespace
