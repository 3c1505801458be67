// Starting processes: the module a command line names, its imports resolved
// by the loader, registered programs run for real as host processes,
// anything else recorded in the log.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/host/files/files.h"
#include "platform/host/processes/loader.h"
#include "platform/host/processes/processes.h"
#include "platform/host/registry/registry.h"
#include "platform/host/services/services.h"

// Turns a command line or file name into a module path, then runs a registered host executable in
// its place or merely logs the start. CreateProcessW and ShellExecuteW both fill a ProcessStart
// and pass it to StartImage, which chooses Spawn or Record from the image's content and its
// imports. After that the process log is what counts: exit codes, termination and the waiting in
// RunProgram go by its entries, not by child processes of the host. A spawned program is held at a
// pipe until its entry is written, so it finds itself logged when it begins.
extern char** environ;

namespace sim {
namespace {

constexpr DWORD kBadExeFormat = 193;  // ERROR_BAD_EXE_FORMAT
constexpr DWORD kNoAssociation = 1155;  // ERROR_NO_ASSOCIATION
constexpr int kRecordedIdBase = 0x10000000;  // above every Linux pid
constexpr auto kRunLimit = std::chrono::minutes(2);

// The first thread of a started process; it ends with the process.
struct PrimaryThread : ThreadObject {
    explicit PrimaryThread(int id) : process(id) {}
    // The thread has no state of its own: its exit code is that of the process, so both handles
    // finish together.
    std::optional<DWORD> ExitCode() override { return process.ExitCode(); }
    void Pause() override { process.Pause(); }
    ProcessObject process;
};

// Makes the key of the "programs" document, so a program is recognised by its bytes wherever the
// file lies. Registration and StartImage must build it alike; another format would no longer match
// entries already stored. The text needs at most 16 digits, a dash, 20 digits and the terminator,
// 38 bytes in all.
std::string ContentHash(const std::string& bytes) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%016llx-%zu", static_cast<unsigned long long>(hash), bytes.size());
    return text;
}

// Only a failed open gives nullopt; an empty file gives an empty string.
std::optional<std::string> ReadHostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Both kinds of slash separate. A path ending in one, such as "C:\tools\", gives an empty name,
// which FindModule turns down.
std::u16string LastComponent(const std::u16string& path) {
    auto separator = path.find_last_of(u"\\/");
    return separator == std::u16string::npos ? path : path.substr(separator + 1);
}

// The separator is left out, so callers add it again: "C:\app.exe" gives "C:". A bare name gives
// an empty folder, which FindModule skips.
std::u16string FolderOf(const std::u16string& path) {
    auto separator = path.find_last_of(u"\\/");
    return separator == std::u16string::npos ? std::u16string() : path.substr(0, separator);
}

// The Windows path, as spelled on disk, of an existing file.
std::optional<std::u16string> ExistingFile(const std::u16string& path) {
    auto host = files::Resolve(path);
    std::error_code error;
    // The error_code overload makes an unreadable path count as absent instead of throwing.
    if (!host || !std::filesystem::is_regular_file(*host, error)) return std::nullopt;
    return files::WindowsPathOf(*host);
}

std::optional<std::u16string> ExistingFolder(const std::u16string& path) {
    auto host = files::Resolve(path);
    std::error_code error;
    if (!host || !std::filesystem::is_directory(*host, error)) return std::nullopt;
    return files::WindowsPathOf(*host);
}

// A module name as Windows looks for it: ".exe" appended when the name has
// no extension; a plain name is searched in the folder of the running
// program, the current folder, the system folder and the Windows folder.
std::optional<std::u16string> FindModule(std::u16string name) {
    if (name.empty()) return std::nullopt;
    std::u16string last = LastComponent(name);
    if (last.empty()) return std::nullopt;
    if (last.back() == u'.') name.pop_back();
    else if (last.find(u'.') == std::u16string::npos) name += u".exe";
    if (name.find_first_of(u"\\/:") != std::u16string::npos) return ExistingFile(name);
    for (const auto& folder : {FolderOf(ProcessImage()), files::CurrentDirectory(), SystemFolder(), WindowsFolder()}) {
        if (folder.empty()) continue;
        if (auto found = ExistingFile(folder + u"\\" + name)) return found;
    }
    return std::nullopt;
}

// The module the first token of a command line names. A quoted name ends at
// the closing quote; an unquoted one may end at any blank, and the shortest
// name that exists wins, as on Windows.
std::optional<std::u16string> ModuleOfCommandLine(const std::u16string& line) {
    size_t begin = 0;
    while (begin < line.size() && IsBlank(line[begin])) ++begin;
    if (begin < line.size() && line[begin] == u'"') {
        auto close = line.find(u'"', begin + 1);
        // For "C:\a b\x.exe" in quotes at the start of the line, begin is 0 and close is 13, so 12
        // characters are taken from position 1. Without a closing quote the rest of the line is
        // the name.
        return FindModule(line.substr(begin + 1, close == std::u16string::npos ? close : close - begin - 1));
    }
    // For C:\My App\run.exe -q the candidates are "C:\My", tried as C:\My.exe, and then "C:\My
    // App\run.exe". The start stays fixed while the end moves on to the next blank.
    size_t from = begin;
    for (;;) {
        size_t blank = from;
        while (blank < line.size() && !IsBlank(line[blank])) ++blank;
        if (auto found = FindModule(line.substr(begin, blank - begin))) return found;
        // The candidate just tried reached the end of the line, so there is no longer one left.
        if (blank >= line.size()) return std::nullopt;
        from = blank + 1;
    }
}

// The ids reported to the caller. For a host process both are the Linux pid, which is also its
// first thread's id; a recorded process gets pid + 4 as its thread.
struct Started {
    int pid;
    int tid;
};

Started Record(const ProcessStart& start) {
    // Held over the whole function, so that taking an id and logging the process are one step.
    StateLock lock;
    json& doc = lock.Doc("processes");
    int pid = doc.value("nextRecordedId", kRecordedIdBase);
    // Steps of 8 leave room for the thread id: the first process is 0x10000000 with thread
    // 0x10000004, the next is 0x10000008.
    doc["nextRecordedId"] = pid + 8;
    json& entry = AddProcess(doc, pid, getpid(), start);
    // Nothing runs behind this entry, so it ends at once with code 0 unless the machine is set to
    // keep such processes running.
    if (!lock.Doc("system").value("recordedProcessesKeepRunning", false)) MarkEnded(entry, 0);
    return Started{pid, pid + 4};
}

void WriteAll(int fd, const void* data, size_t size) {
    while (write(fd, data, size) < 0 && errno == EINTR) {}
}

// Runs the host build of a program. posix_spawn makes the child without
// copying this process's page tables, which are large in a sanitizer build.
// The child waits for a go on its gate (WaitUntilStarted) until its log
// entry and image hold are in place, and a thread of this process reaps it
// when it ends, so that no zombie is left behind.
std::optional<Started> Spawn(const ProcessStart& start, const std::string& program, DWORD* error) {
    if (access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "simulated machine: registered host program %s cannot be run\n", program.c_str());
        *error = kBadExeFormat;
        return std::nullopt;
    }
    // The gate is the child's descriptor 3; it inherits no other beyond the
    // standard three.
    constexpr int kGate = 3;
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        std::string text = *variable;
        if (text.rfind("QEL_MACHINE=", 0) && text.rfind("QEL_IMAGE=", 0) && text.rfind("QEL_CMDLINE=", 0) &&
            text.rfind("QEL_CWD=", 0) && text.rfind("QEL_START_GATE=", 0))
            environment.push_back(text);
    }
    environment.push_back("QEL_MACHINE=" + MachineFolder().string());
    environment.push_back("QEL_IMAGE=" + Utf8(start.image));
    environment.push_back("QEL_CMDLINE=" + Utf8(start.commandLine));
    environment.push_back("QEL_CWD=" + Utf8(start.currentFolder));
    environment.push_back("QEL_START_GATE=" + std::to_string(kGate));
    std::vector<char*> envp;
    for (auto& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};

    int gate[2];
    if (pipe2(gate, O_CLOEXEC) != 0) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return std::nullopt;
    }
    // dup2 onto itself would leave the descriptor to be closed at exec.
    if (gate[0] == kGate) {
        int moved = fcntl(gate[0], F_DUPFD_CLOEXEC, kGate + 1);
        close(gate[0]);
        gate[0] = moved;
    }
    pid_t pid = -1;
    bool spawned = false;
    posix_spawn_file_actions_t actions;
    if (gate[0] >= 0 && posix_spawn_file_actions_init(&actions) == 0) {
        spawned = posix_spawn_file_actions_adddup2(&actions, gate[0], kGate) == 0 &&
                  posix_spawn_file_actions_addclosefrom_np(&actions, kGate + 1) == 0 &&
                  posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    if (gate[0] >= 0) close(gate[0]);
    if (!spawned) {
        close(gate[1]);
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return std::nullopt;
    }
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    }).detach();
    {
        StateLock lock;
        json& entry = AddProcess(lock.Doc("processes"), pid, getpid(), start);
        entry["host"] = true;
        if (auto stamp = ProcessStamp(pid)) entry["stamp"] = *stamp;
        files::Hold(start.image, "pid:" + std::to_string(pid), files::HoldKind::MappedImage);
        // The clock waits for the program's first thread from its start.
        lock.Doc("clock")["threads"][MainThreadRecord(pid)] = {{"waiting", false}};
    }
    char go = 1;
    WriteAll(gate[1], &go, 1);
    close(gate[1]);
    return Started{pid, pid};
}

std::optional<Started> StartImage(const ProcessStart& start, DWORD* error) {
    auto host = files::Resolve(start.image);
    auto bytes = host ? ReadHostFile(*host) : std::nullopt;
    if (!bytes) {
        *error = ERROR_ACCESS_DENIED;
        return std::nullopt;
    }
    // No entry gives an empty path, which means the image is only recorded.
    std::string program = WithState("programs", [&](json& doc) { return doc.value(ContentHash(*bytes), ""); });
    // An image whose imports are not all found never runs a line of its own.
    ImageLoad load = LoadImports(*bytes, start);
    // Missing imports outweigh a registration: such an image is recorded even when a host program
    // exists for it.
    auto started = program.empty() || !load.complete ? Record(start) : Spawn(start, program, error);
    // Comes after the start because the load is filed under the new pid.
    if (started) RecordImageLoad(started->pid, load);
    return started;
}

// Process and thread are separate handles, so the caller has to close both.
void FillInformation(const Started& started, LPPROCESS_INFORMATION information) {
    information->hProcess = NewHandle(std::make_shared<ProcessObject>(started.pid));
    information->hThread = NewHandle(std::make_shared<PrimaryThread>(started.pid));
    information->dwProcessId = DWORD(started.pid);
    information->dwThreadId = DWORD(started.tid);
}

std::set<int> RunningHostDescendants(int root) {
    std::set<int> family = {root}, running;
    auto log = ProcessLinks();
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& record : log)
            if (family.count(record.parentPid) && family.insert(record.pid).second) grew = true;
    }
    for (const auto& record : log)
        if (family.count(record.pid) && record.hostProgram && record.running) running.insert(record.pid);
    return running;
}

// Ends a logged process with the given code; false when it has ended.
bool Terminate(int pid, DWORD exitCode) {
    StateLock lock;
    json* entry = FindProcess(lock.Doc("processes"), pid);
    if (!entry || entry->value("state", "") != "running") return false;
    if (entry->value("host", false)) {
        auto stamp = ProcessStamp(pid);
        // The signal is sent only if the start time still fits, as the pid may belong to another
        // process by now. An entry without a stamp is taken as a match.
        if (stamp && (!entry->contains("stamp") || (*entry)["stamp"].get<uint64_t>() == *stamp)) kill(pid, SIGKILL);
        // A killed process cannot give back its holds and mutexes or leave the clock, so this is
        // done for it, under the same lock as its end.
        LetGoOf(pid);
        LeaveClockProcess(pid);
    }
    MarkEnded(*entry, exitCode);
    return true;
}

}  // namespace

// The answer comes from the log, so it also works for processes that are not children of this one.
// No value means it still runs.
std::optional<DWORD> ProcessObject::ExitCode() { return ProcessExitCode(pid); }

void ProcessObject::Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

namespace control {

void RegisterProgramBytes(const std::string& imageBytes, const std::filesystem::path& hostExecutable) {
    // Made absolute because a later start may happen in a process with another current folder.
    std::string host = std::filesystem::absolute(hostExecutable).string();
    WithState("programs", [&](json& doc) { doc[ContentHash(imageBytes)] = host; });
}

void RegisterProgram(const std::filesystem::path& windowsBuild, const std::filesystem::path& hostExecutable) {
    auto bytes = ReadHostFile(windowsBuild);
    if (!bytes) throw std::runtime_error("RegisterProgram: cannot read " + windowsBuild.string());
    RegisterProgramBytes(*bytes, hostExecutable);
}

std::vector<DelayedMove> RestartMachine() {
    // The shutdown ends what runs; a program never learns that it ends.
    for (const auto& record : ProcessLog())
        if (record.running && record.pid != getpid()) {
            if (record.hostProgram) Terminate(record.pid, kKilledExitCode);
            else EndRecordedProcess(record.pid, kKilledExitCode);
        }
    std::vector<DelayedMove> failed;
    RestartServices([&] {
        // Nothing runs while the machine is down: no file is in use.
        files::ReleaseEveryHold();
        failed = Reboot();
    });
    AdvanceMs(60000);
    ClockChanged();
    return failed;
}

// Waits for the started program and for the host programs that descend from it. No value is
// returned when the start fails, when the limit passes, or when a recorded root is kept running.
std::optional<DWORD> RunProgram(const std::u16string& commandLine, const std::u16string& currentFolder) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information = {};
    // CreateProcessW takes a writable buffer, so the caller's constant string is copied.
    std::u16string line = commandLine;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        currentFolder.empty() ? nullptr : currentFolder.c_str(), &startup, &information))
        return std::nullopt;
    // Both handles can go at once, since the waiting below needs only the pid and the log.
    CloseHandle(information.hThread);
    CloseHandle(information.hProcess);
    int root = int(information.dwProcessId);
    auto limit = std::chrono::steady_clock::now() + kRunLimit;
    // A thread the clock does not wait for (a test's) only watches the
    // programs run; one it waits for waits on the clock meanwhile.
    std::optional<ClockWait> wait;
    if (ClockWaitsForThisThread()) wait.emplace();
    // The family is worked out anew in each round, as a running program may have started others
    // meanwhile.
    for (auto running = RunningHostDescendants(root); !running.empty(); running = RunningHostDescendants(root)) {
        if (std::chrono::steady_clock::now() > limit) {
            std::fprintf(stderr, "simulated machine: programs still running after two minutes are terminated\n");
            for (int pid : running) Terminate(pid, ERROR_CANCELLED);
            return std::nullopt;
        }
        // Pauses without a clock wait, or when the clock reports quiet; otherwise the next look
        // follows directly.
        if (!wait || wait->Idle() == ClockWait::Look::Quiet) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ProcessExitCode(root);
}

}  // namespace control
}  // namespace sim

BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                           BOOL, DWORD, LPVOID, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                           LPPROCESS_INFORMATION processInformation) {
    std::u16string line = sim::Str(commandLine);
    if (sim::Fault("CreateProcessW", line.empty() ? sim::Str(applicationName) : line)) return FALSE;
    if (!startupInfo || !processInformation || (!applicationName && !commandLine)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    sim::ProcessStart start;
    // An application name is taken as a path: no extension is added and no folders are searched.
    // Both happen only for a name from the command line.
    auto image = applicationName ? sim::ExistingFile(applicationName) : sim::ModuleOfCommandLine(line);
    if (!image) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    auto folder = currentDirectory ? sim::ExistingFolder(currentDirectory) : sim::files::CurrentDirectory();
    if (!folder) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    start.image = *image;
    // Without a command line, the application name serves as one.
    start.commandLine = line.empty() ? sim::Str(applicationName) : line;
    start.currentFolder = *folder;
    DWORD error = 0;
    auto started = sim::StartImage(start, &error);
    if (!started) {
        SetLastError(error);
        return FALSE;
    }
    sim::FillInformation(*started, processInformation);
    return TRUE;
}

HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT) {
    auto result = [](UINT_PTR value) { return reinterpret_cast<HINSTANCE>(value); };
    DWORD error = 0;
    if (sim::Fault("ShellExecuteW", sim::Str(file), &error)) return result(error <= 32 ? error : SE_ERR_ACCESSDENIED);
    std::u16string verb = sim::Str(operation);
    if (!verb.empty() && !sim::EqualNoCase(verb, u"open")) {
        SetLastError(sim::kNoAssociation);
        return result(SE_ERR_NOASSOC);
    }
    std::u16string name = sim::Str(file);
    auto folder = directory && *directory ? sim::ExistingFolder(directory) : sim::files::CurrentDirectory();
    if (!folder) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return result(SE_ERR_PNF);
    }
    // A relative name is looked for in the given folder first.
    std::optional<std::u16string> image;
    if (directory && *directory && name.find(u':') == std::u16string::npos && !name.empty() && name[0] != u'\\' &&
        name[0] != u'/')
        image = sim::FindModule(*folder + u"\\" + name);
    if (!image) image = sim::FindModule(name);
    if (!image) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return result(SE_ERR_FNF);
    }
    if (!sim::EqualNoCase(image->substr(image->size() < 4 ? 0 : image->size() - 4), u".exe")) {
        SetLastError(sim::kNoAssociation);
        return result(SE_ERR_NOASSOC);
    }
    sim::ProcessStart start;
    start.image = *image;
    start.commandLine = u"\"" + *image + u"\"";
    if (parameters && *parameters) start.commandLine += u" " + sim::Str(parameters);
    start.currentFolder = *folder;
    // The verb is looked up in HKCR, which shows the user's own classes
    // (HKCU\Software\Classes) over the machine's: a command there runs instead.
    if (auto command = sim::registry::GetString(u"HKCU\\Software\\Classes\\exefile\\shell\\open\\command", u"")) {
        std::u16string line = *command;
        for (auto [mark, text] :
             {std::pair<std::u16string, std::u16string>{u"%1", *image}, {u"%*", sim::Str(parameters)}})
            for (size_t at = line.find(mark); at != std::u16string::npos; at = line.find(mark, at + text.size()))
                line.replace(at, mark.size(), text);
        if (auto program = sim::ModuleOfCommandLine(line)) {
            start.image = *program;
            start.commandLine = line;
        }
    }
    auto started = sim::StartImage(start, &error);
    if (!started) {
        SetLastError(error);
        return result(error <= 32 ? error : SE_ERR_ACCESSDENIED);
    }
    return result(42);
}

BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    if (sim::Fault("GetExitCodeProcess")) return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The pseudo handle is compared by value before the handle lookup. The caller is evidently
    // still running.
    if (process == GetCurrentProcess()) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto object = sim::HandleAs<sim::ProcessObject>(process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = object->ExitCode().value_or(STILL_ACTIVE);
    return TRUE;
}

BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode) {
    if (sim::Fault("TerminateProcess")) return FALSE;
    // ExitProcess does not return, so the lookup below deals with other processes only.
    if (process == GetCurrentProcess()) ExitProcess(exitCode);
    auto object = sim::HandleAs<sim::ProcessObject>(process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Windows refuses to terminate a process that has ended.
    if (!sim::Terminate(object->pid, exitCode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

HANDLE WINAPI GetCurrentProcess() { return reinterpret_cast<HANDLE>(LONG_PTR(-1)); }

// The end goes into the log first, because the host's exit status keeps only eight bits: code 500
// would arrive as 244. _exit flushes nothing, hence the explicit flush before it.
void WINAPI ExitProcess(UINT exitCode) {
    sim::EndProcess(exitCode);
    std::fflush(nullptr);
    _exit(int(exitCode));
}
