// A fresh machine per test, elevated unless the test says otherwise.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/core/machine.h"
#include "platform/host/registry/registry.h"

class RegistryMachine : public ::testing::Test {
protected:
    void SetUp() override { MakeMachine(true); }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void MakeMachine(bool elevated) {
        folder_ = std::filesystem::temp_directory_path() /
                  ("qel-registry-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        auto settings = sim::control::DefaultSettings();
        settings.elevated = elevated;
        sim::control::CreateMachine(folder_, settings);
    }

    static std::vector<uint8_t> Bytes(const std::u16string& text) {
        std::vector<uint8_t> bytes;
        for (char16_t c : text) {
            bytes.push_back(uint8_t(c));
            bytes.push_back(uint8_t(c >> 8));
        }
        return bytes;
    }

    std::filesystem::path folder_;
};
