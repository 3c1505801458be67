// The attacker of the access and attack tests: this test process dropped to
// medium integrity, a process of the same user that was not elevated. And a
// fresh machine per test with the test process as a program of the user on
// it.
#pragma once

#include <string>

#include "platform/host/files/files.h"
#include "platform/host/processes/processes.h"
#include "platform/host/security/security.h"
#include "tests/support/fresh_machine.h"

namespace attacker {

// Runs the steps as the attacker and comes back elevated.
template <class F>
void Act(F&& steps) {
    sim::control::SetProcessIntegrity(sim::control::Integrity::Medium);
    steps();
    sim::control::SetProcessIntegrity(sim::control::Integrity::High);
}

// CreateFileW with CREATE_ALWAYS, one write and the handle closed: the last
// error of the first call that failed, 0 when all went through.
inline DWORD Plant(const std::u16string& path, const std::string& bytes = "MZ planted") {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD written = 0;
    BOOL wrote = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, NULL);
    DWORD error = wrote ? 0 : GetLastError();
    CloseHandle(file);
    return error;
}

}  // namespace attacker

class SecurityTest : public qeltest::FreshMachine {
protected:
    void SetUp() override {
        FreshMachine::SetUp();
        RunAsProgram(qeltest::kDownloads + u"\\security_tests.exe");
    }
    void TearDown() override {
        sim::control::SetProcessIntegrity(sim::control::Integrity::High);
        FreshMachine::TearDown();
    }

    template <class F>
    static void AsAttacker(F&& steps) {
        attacker::Act(steps);
    }
    static DWORD Plant(const std::u16string& path, const std::string& bytes = "MZ planted") {
        return attacker::Plant(path, bytes);
    }
};
