// A fresh machine per test, and small helpers for the file tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/host/files/files.h"
#include "platform/host/core/machine.h"
#include "platform/win32.h"

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("qel-files-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        sim::control::CreateMachine(folder_, Settings());
        ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Windows\\System32"));
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    virtual sim::SystemSettings Settings() { return sim::control::DefaultSettings(); }

    std::filesystem::path Drive() const { return folder_ / "drive_c"; }

    // Creates a file through CreateFileW with the given bytes and closes it;
    // missing folders on the way are made first.
    static void Make(const std::u16string& path, const std::string& bytes = "data",
                     DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
        sim::control::MakeFolder(path.substr(0, path.find_last_of(u"\\/")));
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << sim::Utf8(path) << " error " << GetLastError();
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr));
        CloseHandle(file);
    }

    static std::string Bytes(const std::u16string& path) {
        return sim::control::ReadFileBytes(path).value_or("<missing>");
    }

    std::filesystem::path folder_;
};

// Call, then the result and the last error together.
#define EXPECT_FAILS_WITH(call, error)                                               \
    do {                                                                             \
        SetLastError(0xdeadbeef);                                                    \
        auto result_ = (call);                                                       \
        DWORD error_ = GetLastError();                                               \
        EXPECT_FALSE(result_) << #call;                                              \
        EXPECT_EQ(error_, DWORD(error)) << #call << " set " << error_;               \
    } while (0)
