// A fresh simulated machine for each test, with this test program running on
// it as an ordinary process.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/host/core/machine.h"
#include "platform/host/processes/processes.h"

namespace qeltest {

class FreshMachine : public ::testing::Test {
protected:
    void SetUp() override { MakeMachine(sim::control::DefaultSettings()); }
    void TearDown() override {
        // A failed test leaves its machine behind for a look.
        if (!HasFailure()) std::filesystem::remove_all(folder_);
    }

    // Starts over on a new machine with these settings.
    void MakeMachine(const sim::SystemSettings& settings) {
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::filesystem::temp_directory_path() /
                  ("qel-" + std::string(test->test_suite_name()) + "-" + test->name() + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        sim::control::CreateMachine(folder_, settings);
        sim::BeginProcess({u"C:\\Users\\User\\Downloads\\tests.exe", u"\"C:\\Users\\User\\Downloads\\tests.exe\"",
                           u"C:\\Users\\User"});
        Furnish();
    }

    // What a derived fixture puts on every new machine.
    virtual void Furnish() {}

    std::filesystem::path folder_;
};

}  // namespace qeltest
