// A fresh simulated machine per test, with this test program running on it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/host/files/files.h"
#include "platform/host/core/machine.h"
#include "platform/host/processes/processes.h"

namespace deployment_test {

class OnMachine : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::filesystem::temp_directory_path() /
                  ("qel-deployment-" + std::string(test->name()) + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        sim::control::CreateMachine(folder_, sim::control::DefaultSettings());
        sim::BeginProcess({u"C:\\Users\\User\\Downloads\\tests.exe", u"\"C:\\Users\\User\\Downloads\\tests.exe\"",
                           u"C:\\Users\\User"});
    }
    void TearDown() override {
        if (!HasFailure()) std::filesystem::remove_all(folder_);
    }

    std::filesystem::path folder_;
};

}  // namespace deployment_test
