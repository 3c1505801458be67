// Processes of the simulated machine and the kernel objects of this process.
//
// A program of this system runs for real: an image in the machine whose
// bytes equal a registered program starts its host build as a Linux process
// on the same machine (environment QEL_MACHINE, QEL_IMAGE, QEL_CMDLINE,
// QEL_CWD). Any other image is only recorded and "runs" until a control
// function ends it. Both kinds are listed in the state document "processes";
// registered programs are in "programs" (content hash -> host executable).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/core/machine.h"
#include "platform/host/files/files.h"

namespace sim {

// What a process is on the machine: its image (a Windows path), its whole
// command line (program name included) and the current folder it started in.
struct ProcessStart {
    std::u16string image;
    std::u16string commandLine;
    std::u16string currentFolder;
};

// A program that a process of the machine started waits here, first thing,
// until its parent has put its log entry and image hold in place (the
// parent's go on the gate QEL_START_GATE names); it ends with 127 when no go
// comes. A program started by hand goes on at once.
void WaitUntilStarted();
// The start a parent handed over in the environment. A program started by
// hand (no QEL_IMAGE) is C:\Users\User\Downloads\<host name>.exe, its command
// line that name quoted and the host arguments; without QEL_CWD the current
// folder stays as it is (currentFolder empty).
ProcessStart StartFromEnvironment(int argc, char** argv);
// Makes this process the given program: identity for GetModuleFileNameW and
// GetCommandLineW, current folder, running in the process log, image held.
// The host entry calls it at start; a test may call it to act as a program.
void BeginProcess(const ProcessStart& start);
// Records the end with its exit code, lets go of the image and of the
// named mutexes the process held. The process exits right after.
void EndProcess(DWORD exitCode);
// The image of this process as GetModuleFileNameW reports it.
std::u16string ProcessImage();

// Whether a Linux process runs: it exists and is not a zombie. The stamp is
// its start time, which tells a process from a later one with the same pid.
bool ProcessAlive(int pid);
std::optional<uint64_t> ProcessStamp(int pid);

// A kernel object that WaitForSingleObject can wait for.
struct Waitable : Object {
    // True when signalled now. Objects with an owner take ownership for the
    // calling thread; *abandoned reports an owner that ended without release.
    virtual bool TryWait(bool* abandoned) = 0;
    // Lets other threads and processes change the state for a moment.
    virtual void Pause();
};

// Something that runs and ends with an exit code: a thread, a process.
struct Task : Waitable {
    virtual std::optional<DWORD> ExitCode() = 0;  // nullopt while it runs
    bool TryWait(bool* abandoned) override { return ExitCode().has_value(); }
};
// What a process handle refers to: a process of the log.
struct ProcessObject : Task {
    explicit ProcessObject(int id) : pid(id) {}
    std::optional<DWORD> ExitCode() override;
    void Pause() override;
    int pid;
};
// What a thread handle refers to.
struct ThreadObject : Task {};

// kernel32's IsWow64Process2, which GetProcAddress hands out where the
// machine has it. A process runs under WOW64 when its image is built for
// another processor than the machine's (see ImageMachine).
BOOL WINAPI IsWow64Process2(HANDLE process, USHORT* processMachine, USHORT* nativeMachine);

// The processor (IMAGE_FILE_MACHINE_*) of the machine, and the one an image
// on the machine is built for: the Machine field of its PE header. An image
// without one (a stand-in) is taken for the build of the machine's own
// processor.
WORD NativeMachine();
WORD ImageMachine(const std::u16string& image);
// This process's: of the image BeginProcess was given (native before), and
// as a PROCESSOR_ARCHITECTURE_* value.
WORD ProcessMachine();
WORD ProcessArchitecture();
// The PROCESSOR_ARCHITECTURE_* value of the processor an image is built for.
WORD ImageArchitecture(const std::u16string& image);

// Named mutexes that the process holds die with it.
void DropProcessMutexes(int pid);

// The process log, for the process functions. Callers hold a StateLock and
// pass the "processes" document.
json* FindProcess(json& doc, int pid);
json& AddProcess(json& doc, int pid, int parentPid, const ProcessStart& start);  // running
void MarkEnded(json& entry, DWORD exitCode);
// Lets go of what a process held: its image and its named mutexes.
void LetGoOf(int pid);
// A named object of a document ("mutexes", "namespaces") lists the
// processes that hold handles of it: this process lets go of one, and the
// object goes with its last holder.
void DropHolder(json& doc, const std::string& name);
// The exit code of a logged process, nullopt while it runs. A registered
// program that vanished without recording its end is marked ended now.
std::optional<DWORD> ProcessExitCode(int pid);
// Who started whom and what still runs, of each logged process (those that
// vanished settled): what a wait for a program and its children looks at,
// round after round, without the rest of the log.
struct ProcessLink {
    int pid;
    int parentPid;
    bool hostProgram;
    bool running;
};
std::vector<ProcessLink> ProcessLinks();
// The command line buffer GetCommandLineW hands out.
LPWSTR ProcessCommandLine();

struct ProcessRecord {
    int pid;
    int parentPid;
    std::u16string image;
    std::u16string commandLine;
    std::u16string currentFolder;
    uint64_t startMs;  // virtual clock
    bool hostProgram;  // a registered program that runs for real
    bool running;
    DWORD exitCode;  // STILL_ACTIVE while running
};

namespace control {

// Registers the host build of a program: an image in the machine with the
// same bytes as windowsBuild (a file on the Linux file system), or as
// imageBytes, runs hostExecutable.
void RegisterProgram(const std::filesystem::path& windowsBuild, const std::filesystem::path& hostExecutable);
void RegisterProgramBytes(const std::string& imageBytes, const std::filesystem::path& hostExecutable);

// Starts a program as CreateProcessW from this process would and waits, in
// real time, until it and every registered program it started, directly or
// not, have ended. Returns its exit code, or nullopt when it could not be
// started (GetLastError tells why) or did not end within two minutes (what
// was left is terminated).
std::optional<DWORD> RunProgram(const std::u16string& commandLine, const std::u16string& currentFolder);

std::vector<ProcessRecord> ProcessLog();
// Restarts the machine, as far as every component is concerned: every
// process but this one (the test's, which watches from outside) ends as at
// a shutdown and Windows lets go of what it held, every service stops, the
// session manager performs the delayed moves (files' Reboot), the services
// that start with the system start (the spooler loads its drivers and
// learns the ports of the printers plugged in) and a minute passes. Returns
// the delayed moves that could not be performed.
std::vector<DelayedMove> RestartMachine();
// Ends a recorded (not registered) program; false when pid names none that runs.
bool EndRecordedProcess(int pid, DWORD exitCode);
// Recorded programs end at once with exit code 0 unless asked to keep running.
void KeepRecordedProcessesRunning(bool keep);

// The bytes of a stand-in image built for a processor: a PE header with
// that Machine field, then the text (which tells images apart).
std::string ImageBytesFor(WORD machine, const std::string& text);

// Machine settings of the "system" document read here.
void SetIsWow64Process2Present(bool present);  // "hasIsWow64Process2", default true
void SetTimeZoneBias(int minutes);  // "timeZoneBiasMinutes": UTC = local + bias

// Debugger output of every process, one entry per OutputDebugStringW call,
// and the same text cut into lines at line feeds (of one process, or of all
// when pid is 0; a last piece without line feed counts as a line).
std::vector<DebugWrite> DebugWrites();
std::vector<std::u16string> DebugLines(int pid = 0);

}  // namespace control
}  // namespace sim
