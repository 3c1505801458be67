// The simulated machine's core, shared by every modelled Windows component:
// the machine folder, its machine-wide state documents, the virtual clock,
// fault injection, the process-local handle table and string conversion.
//
// One machine is one folder. Drive C: is the folder drive_c/ in it, and the
// state of every component (registry, devices, spooler, services, mutexes,
// processes, faults, clock, user script) is a JSON document in state/, so
// that several processes act on one machine as they would on Windows.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/win32.h"

namespace sim {

using json = nlohmann::json;

// The machine this process acts on: the folder named by QEL_MACHINE, or the
// one set by UseMachine. Aborts with a message when there is none.
const std::filesystem::path& MachineFolder();
void UseMachine(const std::filesystem::path& folder);
bool HasMachine();

// Machine-wide state. Within a StateLock the calling thread has the machine
// to itself (other threads and other processes wait); documents are loaded
// on first use (again only when another process changed them) and written
// back when the outermost lock ends, if changed.
// Locks nest on one thread. Never block (sleep, wait for a process or a
// message) while holding one.
class StateLock {
public:
    StateLock();
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
    // The document of a component ("registry", "spooler", ...); an empty
    // object when the machine has none yet.
    json& Doc(const std::string& component);
};

// For a process that ends now: from here on no other thread of it takes the
// machine's lock (they wait until the process ends them), so that the end
// cannot cut a thread off half way through writing the machine's state.
// The calling thread goes on taking locks as before.
void KeepStateLockedUntilExit();

// A member that holds many entries by key is not compared whole at the end
// of a lock: the component names each key it changed, in the lock that
// changed it. The files document's "entries" is such a member.
void ChangedEntry(const std::string& component, const std::string& key);

template <class F>
auto WithState(const std::string& component, F&& f) {
    StateLock lock;
    return f(lock.Doc(component));
}

// System settings of the machine ("system" document), with defaults.
struct SystemSettings {
    WORD processorArchitecture;  // PROCESSOR_ARCHITECTURE_*
    bool elevated;
    LANGID uiLanguage;  // 0x0409 English, 0x0804 Chinese
    UINT ansiCodePage;  // 1252 or 936
};
SystemSettings System();

// Standard folders of the machine, as Windows paths without trailing
// separator: C:\Windows, C:\Windows\System32, the user's temporary folder
// C:\Users\User\AppData\Local\Temp, C:\Program Files and the 32-bit
// program folder (C:\Program Files (x86), or C:\Program Files on an x86
// system).
std::u16string WindowsFolder();
std::u16string SystemFolder();
std::u16string TempFolder();
std::u16string ProgramFilesFolder();
std::u16string ProgramFilesX86Folder();

namespace control {
// Makes a fresh machine in an empty (or missing) folder with the standard
// folders of drive C: (those above, C:\Windows\Temp and the user's
// Downloads) and the given settings, and makes it this process's
// machine.
void CreateMachine(const std::filesystem::path& folder, const SystemSettings& settings);
SystemSettings DefaultSettings();  // x64, elevated, English, code page 1252
// Removes a machine folder. A thread of a program that still runs (the
// scripted user after its last step) may write a document meanwhile; the
// removal tries again until the folder is gone.
void RemoveMachine(const std::filesystem::path& folder);
// Injects a fault (see Fault below); count -1 fails every matching call.
void InjectFault(const std::string& operation, DWORD error, int count = -1, const std::string& match = "",
                 int skip = 0);
void ClearFaults();
// Fails the call after the first `skip` calls of that operation made by
// processes other than this one (a test that runs programs and must not
// fail its own calls).
void InjectFaultInOthers(const std::string& operation, DWORD error, int skip);
// The same for `count` matching calls (-1: every one from then on), of
// those whose subject contains `match` when it is not empty.
void InjectFaultInOthers(const std::string& operation, DWORD error, int skip, int count, const std::string& match);
// The process that makes the call after the first `skip` calls of that
// operation (of those whose subject contains `match`) made by processes
// other than this one is ended there, before the call does anything, as
// the task manager or a power cut ends it: no code of its own runs any
// more, and Windows closes its handles (TerminateProcess, exit code 1).
// Once only.
constexpr DWORD kKilledExitCode = 1;
void KillInOthersAt(const std::string& operation, int skip, const std::string& match = "");
// At that call the service stops for good: it cannot be started again (its
// start stays pending) until a control function sets it otherwise. The
// call goes on and meets it stopped.
void StopServiceInOthersAt(const std::string& operation, int skip, const std::u16string& service);
// Whether the kill has happened.
bool KillHappened();
// From now on counts, by operation, every call that any process other than
// this one makes of an operation that can fail; ClearFaults ends it.
void RecordCallsOfOthers();
std::map<std::string, int> RecordedCalls();
// The subjects of those calls (see Fault), by operation, with how many
// calls each had.
std::map<std::string, std::map<std::u16string, int>> RecordedSubjects();
}  // namespace control

// Virtual clock: milliseconds since the machine was made. Nothing waits for
// real time: threads run side by side, a thread that sleeps or waits with a
// timeout wakes at now + its delay, and the clock moves on to the earliest
// wake time only when every thread of every process on the machine is
// waiting (see ClockWait). AdvanceMs moves it at once, as a test's control.
uint64_t NowMs();
void AdvanceMs(uint64_t ms);

// The threads the clock waits for: a program's first thread, the threads
// CreateThread makes and the scripted user count as running whenever they
// are not in a ClockWait. Any other thread (a test's) counts only while it
// waits. Each thread is a record in the "clock" document.
//
// The clock may move on only once every waiting thread has looked at its
// condition again since the last thread began to wait: a thread changes
// what others wait for only while it runs, so after that look none of them
// can be woken by what happened before.
void JoinClock();  // the calling thread counts from now on
std::string NewClockThread();  // a record, running, for a thread about to start
void JoinClockAs(const std::string& record);  // taken up by that thread
void DropClockThread(const std::string& record);  // the thread did not start
std::string MainThreadRecord(int pid);  // a program's first thread
void LeaveClock();  // the calling thread ends
bool ClockWaitsForThisThread();  // it counts while it runs
// A real moment's pause of a waiter that Idle found Quiet: it ends early
// when a thread of this process starts a round. A component whose waiters
// wait otherwise (the window system) asks to be told of each round.
void PauseForClock(std::chrono::microseconds longest);
void OnClockRound(std::function<void()> listener);
void LeaveClockProcess(int pid);  // every thread of a process that ended
// Something outside the threads changed the machine (a test's control):
// every waiting thread looks again before the clock moves.
void ClockChanged();

constexpr uint64_t kForeverMs = ~uint64_t(0);

// The calling thread waits: for a delay, a kernel object, a message, a
// user step. Check the condition, then call Idle while it is unmet.
class ClockWait {
public:
    // condition false: a sleep, which waits for nothing but the time.
    explicit ClockWait(uint64_t timeoutMs = kForeverMs, bool condition = true);
    ~ClockWait();
    ClockWait(const ClockWait&) = delete;
    ClockWait& operator=(const ClockWait&) = delete;
    enum class Look {
        Again,  // the machine may have changed: check the condition at once
        Quiet,  // nothing new: pause a real moment before checking again
        Expired,  // the timeout has passed
    };
    Look Idle();

private:
    uint64_t wake_;
    int64_t seen_ = -1;
};
// The machine's UTC time as FILETIME (machine start time + NowMs).
uint64_t NowFileTime();

// Ends this process at once, as TerminateProcess from another process
// ends it: no code of its own runs any more. What the calling thread
// changed within a StateLock it holds is lost with the process, as a call
// cut short leaves nothing; lastWords (the killer's bookkeeping) runs under
// a lock of its own, saved before the process goes.
[[noreturn]] void EndAbruptly(const std::function<void()>& lastWords);

// Fault injection. A fault entry in the "faults" document names an
// operation (the Windows function name), optionally a substring that the
// call's subject (usually its path or name argument) must contain, an error
// code, how many matching calls to let pass first ("skip") and how many to
// fail ("count", -1 for always). Returns true when this call must fail; the
// error is then the thread's last error and is returned through *error.
bool Fault(const char* operation, const std::u16string& subject = std::u16string(), DWORD* error = nullptr);

// Strings.
std::string Utf8(const std::u16string& s);
std::u16string Utf16(const std::string& s);
std::u16string Str(LPCWSTR s);  // null gives the empty string
std::u16string Lower(std::u16string s);  // ASCII and Latin letters, as Windows compares names
bool EqualNoCase(const std::u16string& a, const std::u16string& b);

// Process-local handle table. Objects are shared pointers so that a handle
// closed on one thread does not pull an object from under another.
struct Object {
    virtual ~Object() = default;
};
HANDLE NewHandle(std::shared_ptr<Object> object);
std::shared_ptr<Object> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> HandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}
bool DropHandle(HANDLE handle);

// Debugger output of every process on the machine, one entry per write.
struct DebugWrite {
    int pid;
    std::u16string text;
};

}  // namespace sim
