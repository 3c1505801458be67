#include "platform/host/core/machine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "platform/host/processes/processes.h"
#include "platform/host/services/services.h"

namespace sim {
namespace {

std::filesystem::path& Folder() {
    static std::filesystem::path folder;
    return folder;
}

// Documents stay loaded between locks. The lock file holds a table that
// says, for each document, which change it is at (a generation taken from
// one machine-wide counter), so a process reloads only what another one
// changed. The table begins with a random name of the table itself: a
// machine made again in the same folder names a new table, and what a
// process kept of the old machine is dropped.
//
// A member that holds many entries by key (the metadata of every file) is
// not written whole on each change: the component names the keys it
// changed (ChangedEntry) and the changes are appended to a journal beside
// the document, <doc>.journal, one JSON record a line. Other processes
// read the journal from where they left it. Once the journal outgrows the
// document, and when the process ends, it is folded into the document,
// which then reads as if written whole each time.
struct DiskStamp {
    uint64_t generation = 0;  // 0: never written
    uint64_t base = 0;  // the journal's generation; it restarts at each fold
    uint64_t journal = 0;  // bytes of the journal that count
    uint64_t size = 0;  // bytes of the document at the last full write
};

struct StateTable {
    uint64_t name = 0;
    uint64_t next = 0;
    std::map<std::string, DiskStamp> docs;
};

const std::map<std::string, std::string> kIndexedMembers = {{"files", "entries"}};

const std::string* IndexedMember(const std::string& component) {
    auto found = kIndexedMembers.find(component);
    return found == kIndexedMembers.end() ? nullptr : &found->second;
}

enum class MemberKind { Absent, Object, Other };

MemberKind KindOf(const json& doc, const std::string& member) {
    if (!doc.is_object() || !doc.contains(member)) return MemberKind::Absent;
    return doc[member].is_object() ? MemberKind::Object : MemberKind::Other;
}

struct LoadedDoc {
    json doc;
    DiskStamp stamp;
    bool used = false;  // taken in the current lock
    // Plain documents: the document as on disk.
    json original;
    // Journaled documents: each member but the indexed one as on disk, the
    // kind of the indexed member, and the keys named changed in this lock.
    std::map<std::string, json> members;
    MemberKind indexedKind = MemberKind::Absent;
    std::set<std::string> changed;
};

struct OpenJournal {
    uint64_t base = 0;
    int fd = -1;
};

// The clock document changes at every round of the clock, many thousand
// times in one run of a program: it is written over in place, in one write
// to a file kept open, instead of to a new file renamed over the old one,
// whose making costs the file system many times the write. Only a process
// that holds the machine's lock reads or writes it, and a process is ended
// by another only while that one holds the lock, so no reader meets half a
// write (as for the table in the lock file).
const std::set<std::string> kWrittenInPlace = {"clock"};

struct PlaceFile {
    int fd = -1;
};

// One process-wide mutex serialises the threads of this process; an flock on
// state/.lock serialises the processes of the machine.
struct LockState {
    std::recursive_mutex mutex;
    int depth = 0;
    int fd = -1;
    StateTable table;
    std::string tableText;  // as last read or written
    bool tableChanged = false;
    std::map<std::string, LoadedDoc> docs;
    std::map<std::string, OpenJournal> journals;
    std::map<std::string, PlaceFile> places;
    bool foldAtExit = false;
};

LockState& Locks() {
    static LockState* state = new LockState();
    return *state;
}

std::filesystem::path StateFolder() { return MachineFolder() / "state"; }
std::filesystem::path DocPath(const std::string& component) { return StateFolder() / (component + ".json"); }
std::filesystem::path JournalPath(const std::string& component) { return StateFolder() / (component + ".journal"); }

PlaceFile* Place(LockState& locks, const std::string& component) {
    if (!kWrittenInPlace.count(component)) return nullptr;
    PlaceFile& file = locks.places[component];
    if (file.fd < 0) file.fd = open(DocPath(component).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    return &file;
}

void ClosePlaces(LockState& locks) {
    for (auto& [component, file] : locks.places)
        if (file.fd >= 0) close(file.fd);
    locks.places.clear();
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[16384];
    for (off_t at = 0;;) {
        ssize_t got = pread(fd, buffer, sizeof buffer, at);
        if (got <= 0) break;
        text.append(buffer, size_t(got));
        at += got;
    }
    return text;
}

json ReadDoc(LockState& locks, const std::string& component) {
    std::string text;
    if (PlaceFile* place = Place(locks, component)) {
        if (place->fd < 0) return json::object();
        text = ReadAll(place->fd);
    } else {
        std::ifstream in(DocPath(component));
        if (!in) return json::object();
        std::stringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    if (text.empty()) return json::object();
    return json::parse(text);
}

// A machine whose folder has been taken away (a test tearing it down while
// a thread of its program still writes) keeps nothing.
void WriteDoc(LockState& locks, const std::string& component, const std::string& text) {
    if (PlaceFile* place = Place(locks, component)) {
        if (place->fd < 0 || pwrite(place->fd, text.data(), text.size(), 0) != ssize_t(text.size())) return;
        // Another process may have left a longer text.
        struct stat held {};
        if (fstat(place->fd, &held) == 0 && uint64_t(held.st_size) > text.size())
            (void)!ftruncate(place->fd, off_t(text.size()));
        return;
    }
    auto temp = StateFolder() / (component + ".json." + std::to_string(getpid()));
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out << text;
    }
    std::error_code ignored;
    std::filesystem::rename(temp, DocPath(component), ignored);
}

StateTable ParseTable(const std::string& text) {
    StateTable table;
    std::istringstream lines(text);
    std::string word;
    if (!(lines >> word >> table.name >> table.next) || word != "machine") return StateTable{};
    DiskStamp stamp;
    while (lines >> word >> stamp.generation >> stamp.base >> stamp.journal >> stamp.size) table.docs[word] = stamp;
    return table;
}

std::string TableText(const StateTable& table) {
    std::string text = "machine " + std::to_string(table.name) + ' ' + std::to_string(table.next) + '\n';
    for (const auto& [component, stamp] : table.docs) {
        text += component + ' ' + std::to_string(stamp.generation) + ' ' + std::to_string(stamp.base) + ' ' +
                std::to_string(stamp.journal) + ' ' + std::to_string(stamp.size) + '\n';
    }
    return text;
}

void WriteTable(LockState& locks) {
    std::string text = TableText(locks.table);
    if (pwrite(locks.fd, text.data(), text.size(), 0) == ssize_t(text.size()))
        (void)!ftruncate(locks.fd, off_t(text.size()));
    locks.tableText = std::move(text);
}

// The journal of a document as the table names it now: a fold replaces the
// file, and the table then names another base.
int JournalFile(LockState& locks, const std::string& component, uint64_t base) {
    OpenJournal& file = locks.journals[component];
    if (file.fd >= 0 && file.base == base) return file.fd;
    if (file.fd >= 0) close(file.fd);
    file.base = base;
    file.fd = open(JournalPath(component).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    return file.fd;
}

void CloseJournal(LockState& locks, const std::string& component) {
    auto file = locks.journals.find(component);
    if (file == locks.journals.end()) return;
    if (file->second.fd >= 0) close(file->second.fd);
    locks.journals.erase(file);
}

void CloseJournals(LockState& locks) {
    while (!locks.journals.empty()) CloseJournal(locks, locks.journals.begin()->first);
}

// Called at the start of the outermost lock, with the flock held.
void ReadLockedTable(LockState& locks) {
    std::string text = ReadAll(locks.fd);
    locks.tableChanged = false;
    if (text == locks.tableText && locks.table.name != 0) return;
    StateTable table = ParseTable(text);
    if (table.name != locks.table.name) {
        locks.docs.clear();
        CloseJournals(locks);
        ClosePlaces(locks);
    }
    locks.table = std::move(table);
    locks.tableText = std::move(text);
    if (locks.table.name == 0) {
        std::random_device random;
        while (locks.table.name == 0) locks.table.name = (uint64_t(random()) << 32) | random();
        WriteTable(locks);
    }
}

std::string JournalBytes(LockState& locks, const std::string& component, uint64_t base, uint64_t from, uint64_t to) {
    std::string bytes;
    if (to <= from) return bytes;
    int fd = JournalFile(locks, component, base);
    if (fd < 0) return bytes;
    bytes.resize(to - from);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = pread(fd, bytes.data() + done, bytes.size() - done, off_t(from + done));
        if (got <= 0) break;
        done += size_t(got);
    }
    bytes.resize(done);
    return bytes;
}

void ApplyJournal(json& doc, const std::string& member, const std::string& bytes) {
    std::istringstream lines(bytes);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        json record = json::parse(line);
        if (record.contains("m")) {
            std::string name = record["m"];
            if (record.contains("v")) {
                doc[name] = std::move(record["v"]);
            } else if (doc.is_object()) {
                doc.erase(name);
            }
        } else {
            std::string key = record["e"];
            if (record.contains("v")) {
                doc[member][key] = std::move(record["v"]);
            } else if (KindOf(doc, member) == MemberKind::Object) {
                doc[member].erase(key);
            }
        }
    }
}

// What is compared at the end of a lock to find what changed.
void Snapshot(const std::string& component, LoadedDoc& loaded) {
    const std::string* member = IndexedMember(component);
    if (!member) {
        loaded.original = loaded.doc;
        return;
    }
    loaded.members.clear();
    if (loaded.doc.is_object()) {
        for (auto it = loaded.doc.begin(); it != loaded.doc.end(); ++it) {
            if (it.key() != *member) loaded.members[it.key()] = it.value();
        }
    }
    loaded.indexedKind = KindOf(loaded.doc, *member);
}

// Brings a document up to what the table says is on disk.
void Refresh(LockState& locks, const std::string& component, LoadedDoc& loaded, bool cached) {
    DiskStamp disk = locks.table.docs.count(component) ? locks.table.docs[component] : DiskStamp{};
    const std::string* member = IndexedMember(component);
    if (cached && loaded.stamp.generation == disk.generation) {
        loaded.stamp = disk;
        return;
    }
    if (cached && member && loaded.stamp.base == disk.base && loaded.stamp.journal <= disk.journal) {
        ApplyJournal(loaded.doc, *member,
                     JournalBytes(locks, component, disk.base, loaded.stamp.journal, disk.journal));
    } else {
        loaded.doc = ReadDoc(locks, component);
        if (member) ApplyJournal(loaded.doc, *member, JournalBytes(locks, component, disk.base, 0, disk.journal));
    }
    loaded.stamp = disk;
    Snapshot(component, loaded);
}

void AddRecord(std::string& records, json record) { records += record.dump() + '\n'; }

// The journal records of what a lock changed in a journaled document.
std::string ChangeRecords(LoadedDoc& loaded, const std::string& member) {
    std::string records;
    json& doc = loaded.doc;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (it.key() == member) continue;
        auto before = loaded.members.find(it.key());
        if (before == loaded.members.end() || before->second != it.value())
            AddRecord(records, {{"m", it.key()}, {"v", it.value()}});
    }
    for (const auto& [name, value] : loaded.members) {
        if (!doc.contains(name)) AddRecord(records, {{"m", name}});
    }
    MemberKind kind = KindOf(doc, member);
    if (kind != loaded.indexedKind) {
        AddRecord(records, kind == MemberKind::Absent ? json{{"m", member}} : json{{"m", member}, {"v", doc[member]}});
    } else if (kind == MemberKind::Object) {
        const json& entries = doc[member];
        for (const auto& key : loaded.changed) {
            auto found = entries.find(key);
            AddRecord(records, found == entries.end() ? json{{"e", key}} : json{{"e", key}, {"v", *found}});
        }
    }
    return records;
}

bool WriteJournal(LockState& locks, const std::string& component, const DiskStamp& stamp, const std::string& records) {
    int fd = JournalFile(locks, component, stamp.base);
    if (fd < 0) return false;
    uint64_t at = stamp.journal;
    size_t done = 0;
    while (done < records.size()) {
        ssize_t put = pwrite(fd, records.data() + done, records.size() - done, off_t(at + done));
        if (put <= 0) break;
        done += size_t(put);
    }
    return done == records.size();
}

// Writes a journaled document whole and empties its journal. A fold that
// stops after the document is written leaves a journal whose records the
// document already holds; reading them again changes nothing.
void Fold(LockState& locks, const std::string& component, LoadedDoc& loaded) {
    std::string text = loaded.doc.dump(1);
    WriteDoc(locks, component, text);
    loaded.stamp.base = ++locks.table.next;
    loaded.stamp.journal = 0;
    loaded.stamp.size = text.size();
    if (loaded.stamp.generation == 0) loaded.stamp.generation = ++locks.table.next;
    locks.table.docs[component] = loaded.stamp;
    WriteTable(locks);
    std::error_code ignored;
    std::filesystem::remove(JournalPath(component), ignored);
    CloseJournal(locks, component);
}

constexpr uint64_t kJournalAtLeast = 64 << 10;

// Called at the end of the outermost lock, with the flock held. Journal
// records are written before the table counts them, and the table names a
// new generation before a document is replaced, so that a process that
// dies on the way leaves the machine as it was or as it is now.
void SaveLocked(LockState& locks) {
    std::vector<std::pair<std::string, std::string>> replaced;
    std::vector<std::string> toFold;
    for (auto& [component, loaded] : locks.docs) {
        if (!loaded.used) continue;
        loaded.used = false;
        const std::string* member = IndexedMember(component);
        if (member && !loaded.doc.is_object()) {
            loaded.changed.clear();
            loaded.stamp.generation = ++locks.table.next;
            locks.table.docs[component] = loaded.stamp;
            locks.tableChanged = true;
            toFold.push_back(component);
            continue;
        }
        if (member) {
            std::string records = ChangeRecords(loaded, *member);
            loaded.changed.clear();
            if (records.empty()) continue;
            if (!WriteJournal(locks, component, loaded.stamp, records)) continue;
            loaded.stamp.journal += records.size();
            loaded.stamp.generation = ++locks.table.next;
            locks.table.docs[component] = loaded.stamp;
            locks.tableChanged = true;
            locks.foldAtExit = true;
            Snapshot(component, loaded);
            if (loaded.stamp.journal > std::max(kJournalAtLeast, loaded.stamp.size)) toFold.push_back(component);
            continue;
        }
        loaded.changed.clear();
        if (loaded.doc == loaded.original) continue;
        loaded.original = loaded.doc;
        std::string text = loaded.doc.dump(1);
        loaded.stamp.generation = ++locks.table.next;
        loaded.stamp.size = text.size();
        locks.table.docs[component] = loaded.stamp;
        locks.tableChanged = true;
        replaced.emplace_back(component, std::move(text));
    }
    if (locks.tableChanged) WriteTable(locks);
    locks.tableChanged = false;
    for (const auto& [component, text] : replaced) WriteDoc(locks, component, text);
    for (const auto& component : toFold) Fold(locks, component, locks.docs[component]);
}

// Leaves every journaled document of this process's machine folded.
void FoldJournals() {
    auto& locks = Locks();
    std::lock_guard<std::recursive_mutex> guard(locks.mutex);
    if (locks.fd < 0 || !locks.foldAtExit || locks.depth > 0) return;
    // Only into the machine whose lock this process holds: its folder may
    // have been removed and another machine made in its place.
    struct stat held {
    }, present{};
    if (fstat(locks.fd, &held) != 0 || stat((StateFolder() / ".lock").c_str(), &present) != 0 ||
        held.st_ino != present.st_ino || held.st_dev != present.st_dev)
        return;
    while (flock(locks.fd, LOCK_EX) != 0) {}
    ReadLockedTable(locks);
    for (const auto& [component, member] : kIndexedMembers) {
        auto found = locks.table.docs.find(component);
        if (found == locks.table.docs.end() || found->second.journal == 0) continue;
        bool cached = locks.docs.count(component) != 0;
        LoadedDoc& loaded = locks.docs[component];
        Refresh(locks, component, loaded, cached);
        Fold(locks, component, loaded);
    }
    locks.foldAtExit = false;
    flock(locks.fd, LOCK_UN);
}

thread_local DWORD lastError = 0;

}  // namespace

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
        Folder() = std::filesystem::absolute(env);
    }
    return Folder();
}

void UseMachine(const std::filesystem::path& folder) {
    auto& locks = Locks();
    std::lock_guard<std::recursive_mutex> guard(locks.mutex);
    if (locks.fd >= 0) {
        FoldJournals();
        close(locks.fd);
        locks.fd = -1;
    }
    CloseJournals(locks);
    ClosePlaces(locks);
    locks.docs.clear();
    locks.table = StateTable{};
    locks.tableText.clear();
    Folder() = std::filesystem::absolute(folder);
    std::filesystem::create_directories(Folder() / "state");
}

void KeepStateLockedUntilExit() { Locks().mutex.lock(); }

StateLock::StateLock() {
    auto& locks = Locks();
    locks.mutex.lock();
    if (locks.depth++ == 0) {
        if (locks.fd < 0) {
            std::filesystem::create_directories(StateFolder());
            locks.fd = open((StateFolder() / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            static std::once_flag atExit;
            std::call_once(atExit, [] { std::atexit(FoldJournals); });
        }
        while (flock(locks.fd, LOCK_EX) != 0) {}
        ReadLockedTable(locks);
    }
}

StateLock::~StateLock() {
    auto& locks = Locks();
    if (--locks.depth == 0) {
        SaveLocked(locks);
        flock(locks.fd, LOCK_UN);
    }
    locks.mutex.unlock();
}

json& StateLock::Doc(const std::string& component) {
    auto& locks = Locks();
    auto found = locks.docs.find(component);
    bool cached = found != locks.docs.end();
    if (!cached) found = locks.docs.emplace(component, LoadedDoc{}).first;
    LoadedDoc& loaded = found->second;
    if (!loaded.used) {
        Refresh(locks, component, loaded, cached);
        loaded.used = true;
    }
    return loaded.doc;
}

void ChangedEntry(const std::string& component, const std::string& key) {
    auto found = Locks().docs.find(component);
    if (found != Locks().docs.end() && found->second.used) found->second.changed.insert(key);
}

SystemSettings System() {
    return WithState("system", [](json& doc) {
        SystemSettings settings;
        settings.processorArchitecture = doc.value("processorArchitecture", 9);
        // A process started at medium integrity (see security.h) is not
        // elevated, whatever the machine's user may be.
        const char* integrity = std::getenv("QEL_INTEGRITY");
        settings.elevated = doc.value("elevated", true) && !(integrity && std::string(integrity) == "medium");
        settings.uiLanguage = doc.value("uiLanguage", 0x0409);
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

SystemSettings DefaultSettings() { return SystemSettings{9, true, 0x0409, 1252}; }

void CreateMachine(const std::filesystem::path& folder, const SystemSettings& settings) {
    UseMachine(folder);
    auto drive = MachineFolder() / "drive_c";
    for (const char* sub :
         {"Windows/System32", "Windows/Temp", "Users/User/AppData/Local/Temp", "Users/User/Downloads", "Program Files",
          "ProgramData"})
        std::filesystem::create_directories(drive / sub);
    if (settings.processorArchitecture != 0 && settings.processorArchitecture != 5)
        std::filesystem::create_directories(drive / "Program Files (x86)");
    // Programs of Windows itself that the installer starts; their runs are
    // recorded, so any bytes stand in for them.
    for (const char* program : {"Windows/System32/rundll32.exe"}) {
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
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        if (!error) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::filesystem::remove_all(folder);
}

void InjectFault(const std::string& operation, DWORD error, int count, const std::string& match, int skip) {
    WithState("faults", [&](json& doc) {
        if (!doc.is_array()) doc = json::array();
        doc.push_back({{"op", operation}, {"error", error}, {"count", count}, {"match", match}, {"skip", skip}});
    });
}

void ClearFaults() {
    WithState("faults", [](json& doc) { doc = json::array(); });
}

void InjectFaultInOthers(const std::string& operation, DWORD error, int skip) {
    WithState("faults", [&](json& doc) {
        if (!doc.is_array()) doc = json::array();
        doc.push_back({{"op", operation}, {"error", error}, {"count", 1}, {"skip", skip}, {"exceptPid", getpid()}});
    });
}

void InjectFaultInOthers(const std::string& operation, DWORD error, int skip, int count, const std::string& match) {
    WithState("faults", [&](json& doc) {
        if (!doc.is_array()) doc = json::array();
        doc.push_back({{"op", operation},
                       {"error", error},
                       {"count", count},
                       {"match", match},
                       {"skip", skip},
                       {"exceptPid", getpid()}});
    });
}

void KillInOthersAt(const std::string& operation, int skip, const std::string& match) {
    WithState("faults", [&](json& doc) {
        if (!doc.is_array()) doc = json::array();
        doc.push_back({{"op", operation},
                       {"kill", true},
                       {"count", 1},
                       {"match", match},
                       {"skip", skip},
                       {"exceptPid", getpid()}});
    });
}

void StopServiceInOthersAt(const std::string& operation, int skip, const std::u16string& service) {
    WithState("faults", [&](json& doc) {
        if (!doc.is_array()) doc = json::array();
        doc.push_back({{"op", operation},
                       {"stopsService", Utf8(service)},
                       {"count", 1},
                       {"skip", skip},
                       {"exceptPid", getpid()}});
    });
}

bool KillHappened() {
    return WithState("faults", [](json& doc) {
        if (doc.is_array())
            for (const auto& entry : doc)
                if (entry.value("kill", false) && entry.contains("killed")) return true;
        return false;
    });
}

void RecordCallsOfOthers() {
    WithState("faults", [](json& doc) {
        if (!doc.is_array()) doc = json::array();
        doc.push_back(
            {{"record", true}, {"counts", json::object()}, {"subjects", json::object()}, {"exceptPid", getpid()}});
    });
}

std::map<std::string, std::map<std::u16string, int>> RecordedSubjects() {
    return WithState("faults", [](json& doc) {
        std::map<std::string, std::map<std::u16string, int>> subjects;
        if (doc.is_array())
            for (const auto& entry : doc)
                if (entry.value("record", false) && entry.contains("subjects"))
                    for (const auto& [operation, counts] : entry["subjects"].items())
                        for (const auto& [subject, count] : counts.items())
                            subjects[operation][Utf16(subject)] += count.get<int>();
        return subjects;
    });
}

std::map<std::string, int> RecordedCalls() {
    return WithState("faults", [](json& doc) {
        std::map<std::string, int> counts;
        if (doc.is_array())
            for (const auto& entry : doc)
                if (entry.value("record", false))
                    for (const auto& [operation, count] : entry["counts"].items())
                        counts[operation] += count.get<int>();
        return counts;
    });
}

}  // namespace control

uint64_t NowMs() {
    return WithState("clock", [](json& doc) { return doc.value("ms", uint64_t(0)); });
}

void AdvanceMs(uint64_t ms) {
    WithState("clock", [ms](json& doc) {
        doc["ms"] = doc.value("ms", uint64_t(0)) + ms;
        doc["round"] = doc.value("round", int64_t(0)) + 1;
    });
}

uint64_t NowFileTime() {
    // 2026-01-05 09:00:00 UTC unless the machine names another start.
    return WithState("clock", [](json& doc) {
        uint64_t start = doc.value("startFileTime", uint64_t(134120772000000000ull));
        return start + doc.value("ms", uint64_t(0)) * 10000;
    });
}

bool Fault(const char* operation, const std::u16string& subject, DWORD* error) {
    int killAt = -1;  // the index of the kill entry that this call meets
    std::string stops;  // the service that stops at this call
    std::optional<DWORD> code = WithState("faults", [&](json& doc) -> std::optional<DWORD> {
        if (!doc.is_array()) return std::nullopt;
        std::string subjectText = Utf8(subject);
        for (size_t index = 0; index < doc.size(); ++index) {
            json& entry = doc[index];
            if (entry.contains("exceptPid") && entry["exceptPid"].get<int>() == getpid()) continue;
            if (entry.value("record", false)) {
                auto& count = entry["counts"][operation];
                count = count.is_number() ? count.get<int>() + 1 : 1;
                if (entry.contains("subjects") && !subjectText.empty()) {
                    auto& calls = entry["subjects"][operation][subjectText];
                    calls = calls.is_number() ? calls.get<int>() + 1 : 1;
                }
                continue;
            }
            if (entry.value("op", "") != operation) continue;
            std::string match = entry.value("match", "");
            if (!match.empty() && subjectText.find(match) == std::string::npos) continue;
            int count = entry.value("count", -1);
            if (count == 0) continue;
            int skip = entry.value("skip", 0);
            if (skip > 0) {
                entry["skip"] = skip - 1;
                return std::nullopt;
            }
            if (count > 0) entry["count"] = count - 1;
            entry["hits"] = entry.value("hits", 0) + 1;
            if (entry.value("kill", false)) {
                killAt = int(index);
                return std::nullopt;
            }
            if (entry.contains("stopsService")) {
                stops = entry["stopsService"];
                return std::nullopt;
            }
            return entry.value("error", DWORD(ERROR_GEN_FAILURE));
        }
        return std::nullopt;
    });
    if (killAt >= 0) {
        // The call this thread is in may hold a lock: what it changed there
        // goes, and the kill is written down afresh.
        EndAbruptly([killAt] {
            WithState("faults", [killAt](json& doc) {
                if (doc.is_array() && size_t(killAt) < doc.size()) {
                    doc[killAt]["count"] = 0;
                    doc[killAt]["killed"] = getpid();
                }
            });
            EndProcess(control::kKilledExitCode);
        });
    }
    if (!stops.empty()) {
        // The service's process ends and it cannot start again; the call
        // goes on and meets it stopped.
        control::SetServiceLatency(Utf16(stops), 0, control::kNeverMs);
        control::SetServiceState(Utf16(stops), SERVICE_STOPPED);
    }
    if (!code) return false;
    lastError = *code;
    if (error) *error = *code;
    return true;
}

void EndAbruptly(const std::function<void()>& lastWords) {
    auto& locks = Locks();
    locks.mutex.lock();
    if (locks.fd < 0) {
        std::filesystem::create_directories(StateFolder());
        locks.fd = open((StateFolder() / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    }
    if (locks.depth == 0)
        while (flock(locks.fd, LOCK_EX) != 0) {}
    // Whatever the documents hold that is not on disk is forgotten.
    locks.docs.clear();
    CloseJournals(locks);
    ClosePlaces(locks);
    locks.table = StateTable{};
    locks.tableText.clear();
    ReadLockedTable(locks);
    locks.depth = 1;
    lastWords();
    SaveLocked(locks);
    // The flock and the other threads go with the process.
    kill(getpid(), SIGKILL);
    for (;;) pause();
}

std::string Utf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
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
        for (int k = 0; k < extra && i < s.size(); ++k, ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

std::u16string Str(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

std::u16string Lower(std::u16string s) {
    for (auto& c : s) {
        if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = char16_t(c + 0x20);
    }
    return s;
}

bool EqualNoCase(const std::u16string& a, const std::u16string& b) { return Lower(a) == Lower(b); }

namespace {
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
    uintptr_t next = 0x100;
};
HandleTable& Handles() {
    static HandleTable* table = new HandleTable();
    return *table;
}
}  // namespace

HANDLE NewHandle(std::shared_ptr<Object> object) {
    auto& table = Handles();
    std::lock_guard<std::mutex> guard(table.mutex);
    uintptr_t value = table.next;
    table.next += 4;
    table.objects[value] = std::move(object);
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Object> LookupHandle(HANDLE handle) {
    auto& table = Handles();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto found = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return found == table.objects.end() ? nullptr : found->second;
}

bool DropHandle(HANDLE handle) {
    auto& table = Handles();
    std::lock_guard<std::mutex> guard(table.mutex);
    return table.objects.erase(reinterpret_cast<uintptr_t>(handle)) != 0;
}

}  // namespace sim

DWORD WINAPI GetLastError() { return sim::lastError; }
void WINAPI SetLastError(DWORD error) { sim::lastError = error; }
