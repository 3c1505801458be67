// The host entry of a program: sets the process up on the simulated machine
// as its parent asked (or as a program started by hand), runs the program's
// wWinMain with the command line tail, and ends with its exit code.
#include <unistd.h>

#include <cstdio>

#include "common/command_line.h"
#include "platform/host/processes/processes.h"
#include "platform/host/resources/resources.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand);

namespace {

constexpr int kShowDefault = 10;  // SW_SHOWDEFAULT

}  // namespace

int main(int argc, char** argv) {
    sim::WaitUntilStarted();
    sim::JoinClockAs(sim::MainThreadRecord(getpid()));
    sim::BeginProcess(sim::StartFromEnvironment(argc, argv));
    int exitCode = wWinMain(sim::resources::ProgramModule(), NULL, SkipProgramName(GetCommandLineW()), kShowDefault);
    sim::EndProcess(DWORD(exitCode));
    std::fflush(nullptr);
    // As on Windows, threads that still run end with the process.
    _exit(exitCode);
}
