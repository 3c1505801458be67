/*
 * Keeps the simulated machine as a folder of JSON documents under state, shared by the threads and
 * processes that use it. A StateLock takes a process-wide mutex and then a file lock, loads
 * documents on first request, and writes the changed ones back when the outermost lock ends. The
 * settings, the virtual clock and the injected faults are each one such document. Kernel handles
 * and the per-thread last error live in this process's memory instead. A machine must be chosen
 * first, through UseMachine or QEL_MACHINE.
 */
#include "platform/host/machine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <unordered_map>

namespace sim {
namespace {

// An empty path means that no machine has been chosen yet.
std::filesystem::path& Folder() {
    static std::filesystem::path folder;
    return folder;
}

struct LoadedDoc {
    json doc;
    // The document's text as loaded, compared at unlock to see whether anything must be written.
    std::string original;
};

// One process-wide mutex serialises the threads of this process; an flock on
// state/.lock serialises the processes of the machine.
struct LockState {
    // Recursive, because a function holding a StateLock may call another that takes one.
    std::recursive_mutex mutex;
    // Nesting level of the StateLocks, changed only with the mutex held; the file lock and docs
    // belong to the outermost one.
    int depth = 0;
    int fd = -1;
    // Filled on demand and valid for one outermost lock, since other processes may change the
    // files in between.
    std::map<std::string, LoadedDoc> docs;
};

LockState& Locks() {
    // Never deleted, so threads and destructors still running at process exit can go on using it.
    static LockState* state = new LockState();
    return *state;
}

std::filesystem::path StateFolder() { return MachineFolder() / "state"; }

// A missing or empty file counts as an empty object, so a new machine needs no prepared documents.
json ReadDoc(const std::string& component) {
    std::ifstream in(StateFolder() / (component + ".json"));
    if (!in) return json::object();
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().empty()) return json::object();
    return json::parse(text.str());
}

// A machine whose folder has been taken away (a test tearing it down while
// a thread of its program still writes) keeps nothing.
void WriteDoc(const std::string& component, const std::string& text) {
    auto target = StateFolder() / (component + ".json");
    // Written beside the target, in the same file system, so that the rename replaces the old
    // document in one step and no half-written file appears under its name. The process id keeps
    // processes apart.
    auto temp = StateFolder() / (component + ".json." + std::to_string(getpid()));
    {
        // The inner block closes and flushes the stream before the rename.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out << text;
    }
    std::error_code ignored;
    std::filesystem::rename(temp, target, ignored);
}

// One value per thread, as on Windows, so a failure in one thread does not disturb another's error
// code.
thread_local DWORD lastError = 0;

}  // namespace

// Asks without side effects, where MachineFolder would abort the process; an empty QEL_MACHINE
// counts as unset.
bool HasMachine() {
    if (!Folder().empty()) return true;
    const char* env = std::getenv("QEL_MACHINE");
    return env && *env;
}

const std::filesystem::path& MachineFolder() {
    if (Folder().empty()) {
        const char* env = std::getenv("QEL_MACHINE");
        if (!env || !*env) {
            std::fprintf(stderr, "simulated machine: QEL_MACHINE names no machine folder\n");
            std::abort();
        }
        // Made absolute and remembered, so a later change of working directory or environment does
        // not move the machine.
        Folder() = std::filesystem::absolute(env);
    }
    return Folder();
}

// Call this with no StateLock held: closing the descriptor gives up its file lock, and cached
// documents would be written into the new folder.
void UseMachine(const std::filesystem::path& folder) {
    auto& locks = Locks();
    std::lock_guard<std::recursive_mutex> guard(locks.mutex);
    // The descriptor refers to the previous machine's lock file; with -1 the next StateLock opens
    // the new one.
    if (locks.fd >= 0) {
        close(locks.fd);
        locks.fd = -1;
    }
    Folder() = std::filesystem::absolute(folder);
    std::filesystem::create_directories(Folder() / "state");
}

StateLock::StateLock() {
    auto& locks = Locks();
    locks.mutex.lock();
    // Only the outermost lock takes the file lock and starts with an empty cache; nested ones
    // share both.
    if (locks.depth++ == 0) {
        if (locks.fd < 0) {
            std::filesystem::create_directories(StateFolder());
            // The descriptor stays open for later locks, and O_CLOEXEC keeps it out of programs
            // started with exec, which would otherwise share the lock.
            locks.fd = open((StateFolder() / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        }
        // flock can return early when a signal arrives, so it is asked again until the lock is
        // held.
        while (flock(locks.fd, LOCK_EX) != 0) {
        }
        locks.docs.clear();
    }
}

StateLock::~StateLock() {
    auto& locks = Locks();
    // Changed documents are written before the file lock is released, so the next process to lock
    // reads them complete. The mutex goes last, as it guards depth, fd and docs.
    if (--locks.depth == 0) {
        for (auto& [component, loaded] : locks.docs) {
            std::string text = loaded.doc.dump(1);
            if (text != loaded.original) WriteDoc(component, text);
        }
        locks.docs.clear();
        flock(locks.fd, LOCK_UN);
    }
    locks.mutex.unlock();
}

// The reference holds until the outermost lock ends. Loading further documents does not move it,
// since std::map keeps its elements in place, and nested callers see each other's unsaved changes.
json& StateLock::Doc(const std::string& component) {
    auto& docs = Locks().docs;
    auto found = docs.find(component);
    if (found == docs.end()) {
        LoadedDoc loaded;
        loaded.doc = ReadDoc(component);
        // Taken from dump and not from the file's own text, so a file that differs just in spacing
        // is not rewritten. The indent must match the one used in the destructor.
        loaded.original = loaded.doc.dump(1);
        found = docs.emplace(component, std::move(loaded)).first;
    }
    return found->second.doc;
}

SystemSettings System() {
    return WithState("system", [](json& doc) {
        SystemSettings settings;
        settings.processorArchitecture = doc.value("processorArchitecture", 9);
        settings.elevated = doc.value("elevated", true);
        settings.uiLanguage = doc.value("uiLanguage", 0x0409);
        // The fallback follows the language, 936 for 0x0804 and 1252 otherwise, but a stored value
        // takes precedence.
        settings.ansiCodePage = doc.value("ansiCodePage", settings.uiLanguage == 0x0804 ? 936u : 1252u);
        return settings;
    });
}

std::u16string WindowsFolder() { return u"C:\\Windows"; }
std::u16string SystemFolder() { return u"C:\\Windows\\System32"; }
std::u16string TempFolder() { return u"C:\\Users\\User\\AppData\\Local\\Temp"; }
std::u16string ProgramFilesFolder() { return u"C:\\Program Files"; }
std::u16string ProgramFilesX86Folder() {
    WORD architecture = System().processorArchitecture;
    // 32-bit Windows (x86 or ARM) has a single program folder.
    return architecture == 0 || architecture == 5 ? ProgramFilesFolder() : u"C:\\Program Files (x86)";
}

namespace control {

// Names the code page outright, so a caller that changes just uiLanguage still gets 1252:
// CreateMachine stores it, and the fallback in System is not reached.
SystemSettings DefaultSettings() { return SystemSettings{9, true, 0x0409, 1252}; }

void CreateMachine(const std::filesystem::path& folder, const SystemSettings& settings) {
    // Has to come first, because the folders and the document below are placed under the machine
    // chosen here.
    UseMachine(folder);
    auto drive = MachineFolder() / "drive_c";
    for (const char* sub : {"Windows/System32", "Users/User/AppData/Local/Temp", "Program Files"})
        std::filesystem::create_directories(drive / sub);
    if (settings.processorArchitecture != 0 && settings.processorArchitecture != 5)
        std::filesystem::create_directories(drive / "Program Files (x86)");
    // Programs of Windows itself that the installer starts; their runs are
    // recorded, so any bytes stand in for them.
    for (const char* program : {"Windows/System32/rundll32.exe"}) {
        // An existing file is left alone, so creating a machine over an old folder keeps its
        // programs.
        if (!std::filesystem::exists(drive / program)) {
            std::ofstream(drive / program, std::ios::binary) << "stand-in for a program of Windows\n";
        }
    }
    WithState("system", [&](json& doc) {
        doc["processorArchitecture"] = settings.processorArchitecture;
        doc["elevated"] = settings.elevated;
        doc["uiLanguage"] = settings.uiLanguage;
        doc["ansiCodePage"] = settings.ansiCodePage;
    });
}

void RemoveMachine(const std::filesystem::path& folder) {
    // A thread still writing can put a file into the folder during removal, so this tries up to
    // 100 times, a millisecond apart. The last call has no error argument and throws if the folder
    // still can't be removed.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        if (!error) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::filesystem::remove_all(folder);
}

// A positive count fails that many calls, a negative one has no limit and 0 never fires; skip lets
// that many matching calls through first. Entries are tried in the order they were added.
void InjectFault(const std::string& operation, DWORD error, int count, const std::string& match, int skip) {
    WithState("faults", [&](json& doc) {
        // A document not yet written reads as an object, so it is turned into a list first.
        if (!doc.is_array()) doc = json::array();
        doc.push_back({{"op", operation}, {"error", error}, {"count", count}, {"match", match}, {"skip", skip}});
    });
}

void ClearFaults() {
    WithState("faults", [](json& doc) { doc = json::array(); });
}

}  // namespace control

uint64_t NowMs() {
    return WithState("clock", [](json& doc) { return doc.value("ms", uint64_t(0)); });
}

void AdvanceMs(uint64_t ms) {
    WithState("clock", [ms](json& doc) {
        doc["ms"] = doc.value("ms", uint64_t(0)) + ms;
        // Counts the advances themselves, so it changes even when ms is 0.
        doc["round"] = doc.value("round", int64_t(0)) + 1;
    });
}

uint64_t NowFileTime() {
    // 2026-01-05 09:00:00 UTC unless the machine names another start.
    return WithState("clock", [](json& doc) {
        uint64_t start = doc.value("startFileTime", uint64_t(134120772000000000ull));
        // File times count in units of 100 ns, 10,000 to a millisecond: a clock at 1500 ms adds
        // 15,000,000.
        return start + doc.value("ms", uint64_t(0)) * 10000;
    });
}

// The first live entry for this operation and subject decides. With skip 1 and count 2, the first
// call uses up the skip and passes, the second and third fail, and the fourth passes because count
// has reached 0.
bool Fault(const char* operation, const std::u16string& subject, DWORD* error) {
    std::optional<DWORD> code = WithState("faults", [&](json& doc) -> std::optional<DWORD> {
        if (!doc.is_array()) return std::nullopt;
        std::string subjectText = Utf8(subject);
        for (auto& entry : doc) {
            if (entry.value("op", "") != operation) continue;
            std::string match = entry.value("match", "");
            // A case-sensitive search for part of the subject; an empty match fits any subject.
            if (!match.empty() && subjectText.find(match) == std::string::npos) continue;
            int count = entry.value("count", -1);
            // A used-up entry is passed over, so a later entry for the same operation can take its
            // turn.
            if (count == 0) continue;
            int skip = entry.value("skip", 0);
            if (skip > 0) {
                entry["skip"] = skip - 1;
                // Ends the search too: a call let through by one entry does not reach those behind
                // it.
                return std::nullopt;
            }
            if (count > 0) entry["count"] = count - 1;
            entry["hits"] = entry.value("hits", 0) + 1;
            return entry.value("error", DWORD(ERROR_GEN_FAILURE));
        }
        return std::nullopt;
    });
    if (!code) return false;
    lastError = *code;
    if (error) *error = *code;
    return true;
}

std::string Utf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        // Joins a surrogate pair into one code point: D83D DE00 becomes 0x1F600, written as F0 9F
        // 98 80. A surrogate without its partner falls through and is written as three bytes,
        // which Utf16 turns back into the same unit.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string Utf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = s[i];
        uint32_t c;
        int extra;
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else {
            c = b & 0x07;
            extra = 3;
        }
        ++i;
        // Each further byte adds six bits, so E2 82 AC gives 0x20AC; the size check ends the loop
        // when the text stops inside a sequence.
        for (int k = 0; k < extra && i < s.size(); ++k, ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
        if (c >= 0x10000) {
            // The reverse of the pairing in Utf8: 0x1F600 leaves 0xF600, whose top bits give D83D
            // and whose low ten give DE00.
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

// Null becomes an empty string, so callers that must tell the two apart have to test the pointer
// first.
std::u16string Str(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

std::u16string Lower(std::u16string s) {
    for (auto& c : s) {
        // Covers A to Z and the Latin-1 capitals 0xC0 to 0xDE, whose small forms lie 0x20 higher
        // (0xC4 becomes 0xE4). 0xD7 is the multiplication sign and is left out; other characters
        // stay as they are.
        if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = char16_t(c + 0x20);
    }
    return s;
}

bool EqualNoCase(const std::u16string& a, const std::u16string& b) { return Lower(a) == Lower(b); }

namespace {
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
    // Starts above zero and only grows, so a closed handle's value is not given to a new object
    // and stale handles are not found.
    uintptr_t next = 0x100;
};
HandleTable& Handles() {
    static HandleTable* table = new HandleTable();
    return *table;
}
}  // namespace

// The table shares ownership of the object until DropHandle removes the entry.
HANDLE NewHandle(std::shared_ptr<Object> object) {
    auto& table = Handles();
    std::lock_guard<std::mutex> guard(table.mutex);
    uintptr_t value = table.next;
    table.next += 4;
    table.objects[value] = std::move(object);
    return reinterpret_cast<HANDLE>(value);
}

// Returns a shared reference, so the object stays alive for the caller even if another thread
// closes the handle meanwhile. Unknown handles give null.
std::shared_ptr<Object> LookupHandle(HANDLE handle) {
    auto& table = Handles();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto found = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return found == table.objects.end() ? nullptr : found->second;
}

// Erasing may destroy the object while the table's mutex is held, and that mutex is not recursive.
// A caller whose object's destructor may use handles should hold its own reference across this
// call, as CloseHandle does. False means the handle was not in the table.
bool DropHandle(HANDLE handle) {
    auto& table = Handles();
    std::lock_guard<std::mutex> guard(table.mutex);
    return table.objects.erase(reinterpret_cast<uintptr_t>(handle)) != 0;
}

}  // namespace sim

// Reads the same per-thread value that Fault sets, so fetch it before another call can replace it.
DWORD WINAPI GetLastError() { return sim::lastError; }
void WINAPI SetLastError(DWORD error) { sim::lastError = error; }
