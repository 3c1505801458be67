// The process log of the machine and the identity of this process.
#include "platform/host/processes/processes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/host/files/files.h"

namespace sim {
namespace {

// A registered program that vanished without recording its end.
constexpr DWORD kProcessAborted = 1067;  // ERROR_PROCESS_ABORTED

// BeginProcess fills it, or SelfStart does on the first question if BeginProcess has not run;
// `set` records that `start` is filled. All fields are read and written under the mutex.
struct Identity {
    std::mutex mutex;
    bool set = false;
    ProcessStart start;
    WORD machine = IMAGE_FILE_MACHINE_UNKNOWN;  // unknown: the native build
};

// Allocated once and not freed, so threads still running while the program exits find a live
// object instead of a destroyed static.
Identity& Self() {
    static Identity* identity = new Identity();
    return *identity;
}

std::string HostName() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("program") : exe.filename().string();
}

std::u16string Quoted(const std::u16string& text) { return u"\"" + text + u"\""; }

// Caller holds Self().mutex.
ProcessStart& SelfStart() {
    auto& self = Self();
    // Asked before BeginProcess, the identity comes from the environment. The made-up argv holds
    // the program name alone, so without QEL_CMDLINE the command line is the quoted image with no
    // arguments.
    if (!self.set) {
        std::string name = HostName();
        char* argv[] = {name.data(), nullptr};
        self.start = StartFromEnvironment(1, argv);
        self.set = true;
    }
    return self.start;
}

// BeginProcess takes the holds under this name and LetGoOf releases them by it, so both must build
// it the same way from the pid.
std::string Holder(int pid) { return "pid:" + std::to_string(pid); }

}  // namespace

void WaitUntilStarted() {
    const char* gate = std::getenv("QEL_START_GATE");
    if (!gate || !*gate) return;
    int fd = std::atoi(gate);
    char go = 0;
    ssize_t got;
    // Blocks until the parent writes its byte or every write end is closed, which yields 0. A
    // signal in between just restarts the read.
    while ((got = read(fd, &go, 1)) < 0 && errno == EINTR) {}
    close(fd);
    // Programs started from here inherit the environment; a leftover variable would make them wait
    // on a descriptor closed above.
    unsetenv("QEL_START_GATE");
    if (got != 1) _exit(127);
}

ProcessStart StartFromEnvironment(int argc, char** argv) {
    ProcessStart start;
    const char* image = std::getenv("QEL_IMAGE");
    const char* commandLine = std::getenv("QEL_CMDLINE");
    const char* folder = std::getenv("QEL_CWD");
    if (image && *image) {
        start.image = Utf16(image);
    } else {
        // For example, argv[0] "/opt/build/setup" gives C:\Users\User\Downloads\setup.exe.
        std::string name = std::filesystem::path(argv[0]).filename().string();
        start.image = u"C:\\Users\\User\\Downloads\\" + Utf16(name) + u".exe";
    }
    // Tested for null alone: a command line that is set but empty is taken as it is, while an
    // empty QEL_IMAGE counts as not set.
    if (commandLine) {
        start.commandLine = Utf16(commandLine);
    } else {
        start.commandLine = Quoted(start.image);
        for (int i = 1; i < argc; ++i) {
            std::u16string argument = Utf16(argv[i]);
            // An empty argument is quoted too, since it would otherwise vanish between two spaces.
            bool blank = argument.empty() || argument.find_first_of(u" \t") != std::u16string::npos;
            start.commandLine += u" " + (blank ? Quoted(argument) : argument);
        }
    }
    if (folder) start.currentFolder = Utf16(folder);
    return start;
}

void BeginProcess(const ProcessStart& start) {
    // Worked out before the mutex is taken, so reading the file does not hold up threads that ask
    // for the identity.
    WORD machine = ImageMachine(start.image);
    {
        auto& self = Self();
        std::lock_guard<std::mutex> guard(self.mutex);
        self.start = start;
        self.set = true;
        self.machine = machine;
    }
    if (!start.currentFolder.empty() && !EqualNoCase(start.currentFolder, files::CurrentDirectory()))
        SetCurrentDirectoryW(start.currentFolder.c_str());
    int pid = getpid();
    {
        StateLock lock;
        json& doc = lock.Doc("processes");
        // A parent that started this process has logged it already.
        json* entry = FindProcess(doc, pid);
        if (!entry) {
            // Started by hand: there is no parent to name, hence 0. AddProcess logs a merely
            // recorded program, so the host mark and the stamp are added here; SettleIfVanished
            // needs both to notice when this process is gone.
            entry = &AddProcess(doc, pid, 0, start);
            (*entry)["host"] = true;
            if (auto stamp = ProcessStamp(pid)) (*entry)["stamp"] = *stamp;
        }
        (*entry)["image"] = Utf8(start.image);
        (*entry)["commandLine"] = Utf8(start.commandLine);
        (*entry)["currentFolder"] = Utf8(files::CurrentDirectory());
        (*entry)["state"] = "running";
        (*entry)["exitCode"] = STILL_ACTIVE;
    }
    files::Hold(start.image, Holder(pid), files::HoldKind::MappedImage);
    // A running process's current folder cannot be deleted or moved.
    files::HoldCurrentDirectory(Holder(pid));
}

void EndProcess(DWORD exitCode) {
    // The process exits right after, ending its other threads wherever they are.
    KeepStateLockedUntilExit();
    int pid = getpid();
    // One lock, so that nobody sees the end before the image and the mutexes are free.
    StateLock lock;
    LetGoOf(pid);
    if (json* entry = FindProcess(lock.Doc("processes"), pid)) MarkEnded(*entry, exitCode);
    LeaveClockProcess(pid);
}

WORD ImageMachine(const std::u16string& image) {
    auto host = files::Resolve(image);
    // An image that cannot be resolved becomes an empty path. The open fails, nothing is read, and
    // the length check below answers with the native machine.
    std::ifstream in(host ? *host : std::filesystem::path(), std::ios::binary);
    unsigned char header[4096] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    size_t got = size_t(in.gcount());
    auto word = [&](size_t at) { return WORD(header[at] | (header[at + 1] << 8)); };
    // The DOS header is 0x40 bytes long and its last four hold the offset of the PE header, so a
    // shorter file has no offset to read.
    if (got < 0x40 || header[0] != 'M' || header[1] != 'Z') return NativeMachine();
    // Two little-endian words make the 32-bit offset: bytes 80 00 00 00 give 0x80, which puts the
    // Machine field at 0x84.
    size_t pe = word(0x3C) | (size_t(word(0x3E)) << 16);
    // The four signature bytes and the two of Machine must lie within what was read. A PE header
    // beyond the first 4096 bytes therefore counts as none.
    if (pe + 6 > got || std::memcmp(header + pe, "PE\0\0", 4) != 0) return NativeMachine();
    return word(pe + 4);
}

WORD ProcessMachine() {
    auto& self = Self();
    std::lock_guard<std::mutex> guard(self.mutex);
    return self.machine != IMAGE_FILE_MACHINE_UNKNOWN ? self.machine : NativeMachine();
}

std::u16string ProcessImage() {
    auto& self = Self();
    std::lock_guard<std::mutex> guard(self.mutex);
    return SelfStart().image;
}

LPWSTR ProcessCommandLine() {
    auto& self = Self();
    std::lock_guard<std::mutex> guard(self.mutex);
    // Hands out the stored buffer, not a copy: repeated calls give the same address until
    // BeginProcess assigns a new start.
    return SelfStart().commandLine.data();
}

// Read at every look of a waiter at another process, so without streams.
std::optional<uint64_t> ProcessStamp(int pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[1024];
    ssize_t got;
    while ((got = read(fd, text, sizeof text - 1)) < 0 && errno == EINTR) {}
    close(fd);
    if (got <= 0) return std::nullopt;
    text[got] = '\0';
    // The command name (field 2) is in parentheses and may hold anything.
    const char* at = std::strrchr(text, ')');
    if (!at) return std::nullopt;
    ++at;
    while (*at == ' ') ++at;
    // The state is field 3; starttime is field 22.
    if (*at == 'Z' || *at == 'X' || *at == 'x' || *at == '\0') return std::nullopt;
    // Each round skips one field and the blanks after it, 19 rounds from field 3 to field 22. A
    // line that ends early leaves `at` on the terminator, which the digit check below rejects.
    for (int field = 3; field < 22; ++field) {
        while (*at && *at != ' ') ++at;
        while (*at == ' ') ++at;
    }
    if (*at < '0' || *at > '9') return std::nullopt;
    return std::strtoull(at, nullptr, 10);
}

// A zombie has no stamp, so it counts as ended although its pid is still taken.
bool ProcessAlive(int pid) { return ProcessStamp(pid).has_value(); }

// The pointer leads into the document's list, so it must not be used after AddProcess has erased
// or appended an entry.
json* FindProcess(json& doc, int pid) {
    if (!doc.contains("list")) return nullptr;
    for (auto& entry : doc["list"])
        if (entry.value("pid", 0) == pid) return &entry;
    return nullptr;
}

json& AddProcess(json& doc, int pid, int parentPid, const ProcessStart& start) {
    if (!doc.contains("list")) doc["list"] = json::array();
    auto& list = doc["list"];
    for (auto it = list.begin(); it != list.end(); ++it) {
        // A Linux pid comes round again once its process is long gone.
        if (it->value("pid", 0) == pid) {
            // Keeps the list at one entry per pid, which FindProcess relies on as it returns the
            // first match. Erasing invalidates the iterator, so the loop ends here.
            list.erase(it);
            break;
        }
    }
    list.push_back({{"pid", pid},
                    {"parentPid", parentPid},
                    {"image", Utf8(start.image)},
                    {"commandLine", Utf8(start.commandLine)},
                    {"currentFolder", Utf8(start.currentFolder)},
                    {"startMs", NowMs()},
                    {"host", false},
                    {"state", "running"},
                    {"exitCode", STILL_ACTIVE}});
    return list.back();
}

// The entry stays in the list, so the exit code can still be asked for until AddProcess reuses the
// pid.
void MarkEnded(json& entry, DWORD exitCode) {
    entry["state"] = "ended";
    entry["exitCode"] = exitCode;
    entry["endMs"] = NowMs();
}

void DropHolder(json& doc, const std::string& name) {
    if (!doc.contains(name)) return;
    json& holders = doc[name]["holders"];
    for (auto it = holders.begin(); it != holders.end(); ++it) {
        if (it->value("pid", 0) != getpid()) continue;
        // A holder without a count stands for one handle. With 2 handles the entry stays with 1;
        // with 1 it reaches 0 and is removed.
        int handles = it->value("handles", 1) - 1;
        if (handles > 0) (*it)["handles"] = handles;
        else holders.erase(it);
        break;
    }
    if (holders.empty()) doc.erase(name);
}

void LetGoOf(int pid) {
    files::ReleaseAll(Holder(pid));
    DropProcessMutexes(pid);
}

// A registered program that ended without recording its end (killed) is
// marked ended here, and what it held is let go.
void SettleIfVanished(json& entry) {
    // A recorded program has no Linux process behind it, so a look at /proc would wrongly end it.
    if (entry.value("state", "") != "running" || !entry.value("host", false)) return;
    int pid = entry.value("pid", 0);
    auto stamp = ProcessStamp(pid);
    // Without a logged stamp a live pid is enough. With one, the two must match: logged 5000 but
    // now 9000 means a later process has the pid, and the logged one is settled as aborted.
    if (stamp && (!entry.contains("stamp") || entry["stamp"].get<uint64_t>() == *stamp)) return;
    LetGoOf(pid);
    MarkEnded(entry, kProcessAborted);
}

std::optional<DWORD> ProcessExitCode(int pid) {
    return WithState("processes", [&](json& doc) -> std::optional<DWORD> {
        json* entry = FindProcess(doc, pid);
        // A pid the log does not know reads as an aborted process rather than a running one, so a
        // wait for it ends.
        if (!entry) return kProcessAborted;
        SettleIfVanished(*entry);
        if (entry->value("state", "") != "running") return entry->value("exitCode", DWORD(0));
        return std::nullopt;
    });
}

std::vector<ProcessLink> ProcessLinks() {
    return WithState("processes", [](json& doc) {
        std::vector<ProcessLink> links;
        if (!doc.contains("list")) return links;
        for (auto& entry : doc["list"]) {
            SettleIfVanished(entry);
            links.push_back({entry.value("pid", 0), entry.value("parentPid", 0), entry.value("host", false),
                             entry.value("state", "") == "running"});
        }
        return links;
    });
}

// A short sleep between two looks, so that a waiting thread does not use up a processor.
void Waitable::Pause() { std::this_thread::sleep_for(std::chrono::microseconds(500)); }

namespace control {

std::vector<ProcessRecord> ProcessLog() {
    return WithState("processes", [](json& doc) {
        std::vector<ProcessRecord> records;
        if (!doc.contains("list")) return records;
        for (auto& entry : doc["list"]) {
            SettleIfVanished(entry);
            ProcessRecord record;
            record.pid = entry.value("pid", 0);
            record.parentPid = entry.value("parentPid", 0);
            record.image = Utf16(entry.value("image", ""));
            record.commandLine = Utf16(entry.value("commandLine", ""));
            record.currentFolder = Utf16(entry.value("currentFolder", ""));
            record.startMs = entry.value("startMs", uint64_t(0));
            record.hostProgram = entry.value("host", false);
            record.running = entry.value("state", "") == "running";
            // The DWORD default makes value() read an unsigned number, so codes beyond the range
            // of int, such as 0xC0000005, come through.
            record.exitCode = entry.value("exitCode", DWORD(0));
            records.push_back(record);
        }
        return records;
    });
}

// Builds what ImageMachine reads: the DOS header with offset 0x40, the signature there, Machine at
// 0x44, then 18 zero bytes that complete the 20-byte file header. The text starts at 0x58.
std::string ImageBytesFor(WORD machine, const std::string& text) {
    std::string bytes(0x40, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3C] = 0x40;  // e_lfanew
    // The length is given because the literal contains zero bytes; without it the string would
    // stop after "PE".
    bytes += std::string("PE\0\0", 4);
    bytes += char(machine & 0xFF);
    bytes += char(machine >> 8);
    return bytes + std::string(18, '\0') + text;
}

bool EndRecordedProcess(int pid, DWORD exitCode) {
    bool ended = WithState("processes", [&](json& doc) {
        json* entry = FindProcess(doc, pid);
        // A registered program is refused, since its end is up to its Linux process; so is one
        // that has already ended, which keeps its first exit code.
        if (!entry || entry->value("host", false) || entry->value("state", "") != "running") return false;
        MarkEnded(*entry, exitCode);
        return true;
    });
    if (ended) ClockChanged();
    return ended;
}

void KeepRecordedProcessesRunning(bool keep) {
    WithState("system", [&](json& doc) { doc["recordedProcessesKeepRunning"] = keep; });
}

}  // namespace control
}  // namespace sim

LPWSTR WINAPI GetCommandLineW() { return sim::ProcessCommandLine(); }

// The Linux pid serves as the Windows process id, so it matches the "pid" under which the process
// log lists this process.
DWORD WINAPI GetCurrentProcessId() { return DWORD(getpid()); }
