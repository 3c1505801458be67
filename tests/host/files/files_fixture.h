// A fresh machine per test, and small helpers for the file tests.
#pragma once

#include <filesystem>
#include <string>

#include "platform/host/files/files.h"
#include "platform/host/core/machine.h"
#include "platform/win32.h"
#include "tests/support/fresh_machine.h"

class FilesTest : public qeltest::FreshMachine {
protected:
    void SetUp() override {
        FreshMachine::SetUp();
        ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Windows\\System32"));
    }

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
};

// Call, then the result and the last error together.
#define EXPECT_FAILS_WITH(call, error)                                 \
    do {                                                               \
        SetLastError(0xdeadbeef);                                      \
        auto result_ = (call);                                         \
        DWORD error_ = GetLastError();                                 \
        EXPECT_FALSE(result_) << #call;                                \
        EXPECT_EQ(error_, DWORD(error)) << #call << " set " << error_; \
    } while (0)
