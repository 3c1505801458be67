// A fresh machine per test, with this test process as a program on it, and
// the probe program (probe/probe.cpp) that runs for real.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/host/files/files.h"
#include "platform/host/processes/processes.h"
#include "tests/support/fresh_machine.h"

namespace testing_processes {

inline const std::u16string kSelfImage = u"C:\\Users\\User\\Downloads\\processes_tests.exe";
inline const std::string kProbeImage = "MZ probe image of the process tests";

class OnMachine : public qeltest::FreshMachine {
protected:
    void SetUp() override {
        FreshMachine::SetUp();
        RunAsProgram(kSelfImage);
    }

    // Another fresh machine, in a folder of the test's choosing (below the
    // test's own machine), with this test process on it.
    static void UseFreshMachine(const std::filesystem::path& folder) {
        std::filesystem::remove_all(folder);
        sim::control::CreateMachine(folder, sim::control::DefaultSettings());
        RunAsProgram(kSelfImage);
    }

    // An image of the probe at a Windows path, registered to run for real.
    static void PlaceProbe(const std::u16string& path) {
        sim::control::WriteFileBytes(path, kProbeImage);
        sim::control::RegisterProgramBytes(kProbeImage, PROCESS_PROBE);
    }

    // A started process's record in the process log.
    static sim::ProcessRecord Record(DWORD pid) {
        for (const auto& record : sim::control::ProcessLog())
            if (record.pid == int(pid)) return record;
        ADD_FAILURE() << "no process " << pid << " in the log";
        return sim::ProcessRecord{};
    }

    // Waits (in real time: the probe is a real process) for a line of its
    // debugger output.
    static bool WaitForLine(DWORD pid, const std::u16string& line) {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < limit) {
            for (const auto& written : sim::control::DebugLines(int(pid)))
                if (written == line) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

// Starts a command line the way the programs do; the handles are the caller's.
inline BOOL Start(std::u16string commandLine, PROCESS_INFORMATION* started, LPCWSTR folder = NULL) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    return CreateProcessW(NULL, &commandLine[0], NULL, NULL, FALSE, 0, NULL, folder, &startup, started);
}

inline void CloseBoth(const PROCESS_INFORMATION& started) {
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
}

}  // namespace testing_processes
