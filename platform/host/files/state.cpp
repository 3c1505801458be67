// What drive C: keeps beyond the bytes: attributes and times in the state
// document "files", files held by components, and the handles this process
// has open with their share modes.
#include <sys/stat.h>

#include <map>
#include <mutex>

#include "platform/host/files/model.h"
#include "platform/host/security/security.h"

namespace sim::files {
namespace {

// Keeps two kinds of state about files: metadata, security and holds in the "files" document, and
// this process's open handles in a table in memory with its own mutex. Both are keyed by path, so
// a folder's contents are the keys that begin with its own key and a separator. The host enforces
// no share modes, so BusyError, ShareConflict and TreeInUse answer whether a change is allowed.
// Once the change is made, the Move and Forget functions carry it into the document and the table.
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;

// The character after the folder's key must be a separator, so "c:\temp" covers "c:\temp\a" but
// not "c:\temp2". A folder key that itself ends in a separator needs no further one. The folder
// key must not be empty.
bool Under(const std::string& key, const std::string& folder) {
    return key == folder || (key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0 &&
                             (key[folder.size()] == '\\' || folder.back() == '\\'));
}

// The keys of an object at or below a folder's key, found in its order
// rather than by looking at every key.
std::vector<std::string> KeysUnder(const json& object, const std::string& folder) {
    std::vector<std::string> keys;
    if (!object.is_object()) return keys;
    const auto& all = object.get_ref<const json::object_t&>();
    bool separated = folder.back() == '\\';
    // The folder's own key is looked up apart from the rest because other keys can sort between it
    // and its children: "c:\temp2" comes after "c:\temp" but before "c:\temp\a".
    if (!separated && all.count(folder)) keys.push_back(folder);
    std::string prefix = separated ? folder : folder + '\\';
    // Keys with the same prefix stand together in the ordered map, so the walk ends at the first
    // one without it. The result is a copy, which lets callers erase while they go through it.
    for (auto it = all.lower_bound(prefix); it != all.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
        keys.push_back(it->first);
    return keys;
}

// The key must begin with from: "c:\a\b" moved from "c:\a" to "c:\d" becomes "c:\d\b".
std::string Rebased(const std::string& key, const std::string& from, const std::string& to) {
    return to + key.substr(from.size());
}

// Moves the keys at and below one folder to another; the metadata of files
// is named to the machine key by key.
void MoveKeys(json& object, const std::string& from, const std::string& to, bool entries) {
    // All values are taken out before any is put back. If the two ranges overlap, a value written
    // early could otherwise replace one that has not moved yet.
    std::vector<std::pair<std::string, json>> moved;
    for (const auto& key : KeysUnder(object, from)) {
        moved.emplace_back(key, std::move(object[key]));
        object.erase(key);
        if (entries) ChangedEntry("files", key);
    }
    for (auto& [key, value] : moved) {
        std::string target = Rebased(key, from, to);
        object[target] = std::move(value);
        if (entries) ChangedEntry("files", target);
    }
}

// The mutex guards both the records and the counter. Ids start at 1 and are not reused, so a stale
// id cannot reach a newer open.
struct OpenTable {
    std::mutex mutex;
    std::map<uint64_t, OpenRecord> records;
    uint64_t next = 1;
};

OpenTable& Opens() {
    // The table is never destroyed, so handles closed while the process is shutting down still
    // find it.
    static OpenTable* table = new OpenTable();
    return *table;
}

bool ReadsData(DWORD access) {
    // Execute access counts as reading, and GENERIC_ALL counts as reading, writing and deleting
    // alike.
    return access & (GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE | FILE_READ_DATA | FILE_EXECUTE);
}
bool WritesData(DWORD access) { return access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA); }
bool Deletes(DWORD access) { return access & (DELETE | GENERIC_ALL); }
// Opens for neither data nor deletion (attributes only) take part in no
// share check, on either side.
bool TakesPart(DWORD access) { return ReadsData(access) || WritesData(access) || Deletes(access); }

}  // namespace

uint64_t HostWriteTime(const std::filesystem::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 0;
    // File times count units of 100 nanoseconds, so seconds are multiplied by 10000000 and
    // nanoseconds divided by 100. One second and 500 nanoseconds after the Unix epoch adds
    // 10000005 to the constant.
    return kUnixEpochFileTime + uint64_t(info.st_mtim.tv_sec) * 10000000ull + uint64_t(info.st_mtim.tv_nsec) / 100;
}

uint64_t HostSize(const std::filesystem::path& path) {
    struct stat info {};
    // A missing file and a folder both give 0, so a size of 0 does not prove that an empty file is
    // there.
    if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return 0;
    return uint64_t(info.st_size);
}

FILETIME ToFileTime(uint64_t value) { return FILETIME{DWORD(value & 0xFFFFFFFFu), DWORD(value >> 32)}; }
uint64_t FromFileTime(const FILETIME& value) { return (uint64_t(value.dwHighDateTime) << 32) | value.dwLowDateTime; }

// Follows the Windows convention for both results: the length without the terminator when the text
// fits, else the size needed with it, leaving the buffer untouched. For "C:\" a size of 3 returns
// 4, and a size of 4 writes the text and returns 3.
DWORD CopyOut(const std::u16string& text, LPWSTR buffer, DWORD size) {
    if (!buffer || size <= text.size()) return DWORD(text.size() + 1);
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    return DWORD(text.size());
}

// Bits outside the kept set are dropped. FILE_ATTRIBUTE_NORMAL is valid only alone, so a file gets
// it just when nothing else remains: read-only with normal gives read-only, and 0 gives normal. A
// folder asked for with 0 gets only the directory bit.
DWORD StoredAttributes(DWORD requested, bool folder) {
    constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    DWORD attributes = requested & kKept;
    if (folder) return attributes | FILE_ATTRIBUTE_DIRECTORY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

Meta ReadMeta(json& doc, const Location& location) {
    const json* entry = nullptr;
    // Tested with contains first because operator[] would add the missing key to the document.
    if (doc.contains("entries") && doc["entries"].contains(location.key)) entry = &doc["entries"][location.key];
    if (!entry) {
        // Without an entry, the host's write time stands in for all three times. Nothing is stored
        // by reading.
        uint64_t time = HostWriteTime(location.host);
        DWORD attributes = location.isFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
        return Meta{attributes, time, time, time};
    }
    DWORD attributes = entry->value("attributes", DWORD(FILE_ATTRIBUTE_ARCHIVE));
    // Filtered again on reading, so the directory bit follows what the location is now and not
    // what was stored.
    return Meta{StoredAttributes(attributes, location.isFolder), entry->value("creation", uint64_t(0)),
                entry->value("access", uint64_t(0)), entry->value("write", uint64_t(0))};
}

// The reparse bit is not among the stored attributes, so it is added here from the location.
// Callers of ReadMeta alone do not see it.
DWORD AttributesOf(json& doc, const Location& location) {
    DWORD attributes = ReadMeta(doc, location).attributes;
    if (!location.isReparsePoint) return attributes;
    attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return location.isFolder ? attributes | FILE_ATTRIBUTE_DIRECTORY : attributes;
}

// Replaces the whole entry, so a caller changing one value must start from what ReadMeta returned.
void WriteMeta(json& doc, const Location& location, const Meta& meta) {
    doc["entries"][location.key] = {{"attributes", StoredAttributes(meta.attributes, location.isFolder)},
                                    {"creation", meta.creation},
                                    {"access", meta.access},
                                    {"write", meta.write}};
    ChangedEntry("files", location.key);
}

void ForgetTree(json& doc, const std::string& key) {
    // Done before the early return, so security is forgotten even when no metadata was ever
    // stored.
    ForgetSecurity(doc, key);
    if (!doc.contains("entries")) return;
    auto& entries = doc["entries"];
    for (const auto& gone : KeysUnder(entries, key)) {
        entries.erase(gone);
        ChangedEntry("files", gone);
    }
}

// Holds are not moved here; MoveHolds does that separately.
void MoveTree(json& doc, const std::string& from, const std::string& to) {
    if (doc.contains("entries")) MoveKeys(doc["entries"], from, to, true);
    if (doc.contains("security")) MoveKeys(doc["security"], from, to, false);
}

void MoveHolds(json& doc, const std::string& from, const std::string& to) {
    if (doc.contains("holds")) MoveKeys(doc["holds"], from, to, false);
}

DWORD BusyError(json& doc, const std::string& key, Change change) {
    if (doc.contains("holds") && doc["holds"].contains(key)) {
        bool inUse = false;
        // An image hold is weaker than the other kind. With image holds alone, overwriting gives a
        // sharing violation, deleting gives access denied, and moving goes on to the check of open
        // handles.
        for (const auto& hold : doc["holds"][key]) inUse = inUse || hold.value("kind", "") != "image";
        if (inUse || change == Change::Overwrite) return ERROR_SHARING_VIOLATION;
        if (change == Change::Delete) return ERROR_ACCESS_DENIED;
    }
    // Overwriting needs every open handle to share writing; moving and deleting need them to share
    // deletion.
    DWORD needed = change == Change::Overwrite ? FILE_SHARE_WRITE : FILE_SHARE_DELETE;
    return OpenWithout(key, needed) ? ERROR_SHARING_VIOLATION : 0;
}

bool Held(json& doc, const std::string& key) {
    return doc.contains("holds") && doc["holds"].contains(key) && !doc["holds"][key].empty();
}

// Stricter than BusyError: an image hold counts, and so does an open handle that shares
// everything. Opens for attributes only do not count.
bool TreeInUse(json& doc, const std::string& key) {
    if (doc.contains("holds")) {
        auto& holds = doc["holds"];
        for (const auto& held : KeysUnder(holds, key)) {
            if (!holds[held].empty()) return true;
        }
    }
    auto& table = Opens();
    std::lock_guard<std::mutex> guard(table.mutex);
    for (const auto& [id, record] : table.records) {
        if (!record.key.empty() && TakesPart(record.access) && Under(record.key, key)) return true;
    }
    return false;
}

DWORD ShareConflict(const std::string& key, DWORD access, DWORD share) {
    auto& table = Opens();
    std::lock_guard<std::mutex> guard(table.mutex);
    for (const auto& [id, other] : table.records) {
        if (other.key != key || !TakesPart(access) || !TakesPart(other.access)) continue;
        // The check runs both ways: the new access against what earlier opens share, and their
        // access against what the new one shares. If a file is open for reading and shares only
        // reading, a new open for writing conflicts whatever it shares itself.
        bool conflict = (ReadsData(access) && !(other.share & FILE_SHARE_READ)) ||
                        (WritesData(access) && !(other.share & FILE_SHARE_WRITE)) ||
                        (Deletes(access) && !(other.share & FILE_SHARE_DELETE)) ||
                        (ReadsData(other.access) && !(share & FILE_SHARE_READ)) ||
                        (WritesData(other.access) && !(share & FILE_SHARE_WRITE)) ||
                        (Deletes(other.access) && !(share & FILE_SHARE_DELETE));
        if (conflict) return ERROR_SHARING_VIOLATION;
    }
    return 0;
}

uint64_t AddOpen(const OpenRecord& record) {
    auto& table = Opens();
    std::lock_guard<std::mutex> guard(table.mutex);
    uint64_t id = table.next++;
    table.records[id] = record;
    return id;
}

void RemoveOpen(uint64_t id) {
    auto& table = Opens();
    std::lock_guard<std::mutex> guard(table.mutex);
    table.records.erase(id);
}

// Returns a copy, which stays valid after the mutex is released even if the handle is closed
// meanwhile.
std::optional<OpenRecord> OpenOf(uint64_t id) {
    auto& table = Opens();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto found = table.records.find(id);
    if (found == table.records.end()) return std::nullopt;
    return found->second;
}

bool OpenWithout(const std::string& key, DWORD share) {
    auto& table = Opens();
    std::lock_guard<std::mutex> guard(table.mutex);
    for (const auto& [id, record] : table.records) {
        // All the bits in share must be present, so a record that has only some of them counts as
        // open without it.
        if (record.key == key && TakesPart(record.access) && (record.share & share) != share) return true;
    }
    return false;
}

void MoveOpens(const std::string& from, const std::string& to, const std::u16string& toWindows) {
    auto& table = Opens();
    std::lock_guard<std::mutex> guard(table.mutex);
    for (auto& [id, record] : table.records) {
        if (record.key.empty() || !Under(record.key, from)) continue;
        std::string rest = record.key.substr(from.size());
        record.key = to + rest;
        // The tail is cut from the stored path to keep its own spelling, and its length is counted
        // in UTF-16 units because keys are UTF-8. Moving "c:\a" to "C:\D" turns "C:\A\B.TXT" into
        // "C:\D\B.TXT".
        record.windowsPath = toWindows + record.windowsPath.substr(record.windowsPath.size() - Utf16(rest).size());
    }
}

void ForgetOpens(const std::string& key) {
    auto& table = Opens();
    std::lock_guard<std::mutex> guard(table.mutex);
    for (auto& [id, record] : table.records) {
        // The record itself stays until RemoveOpen, since the handle is still open. An empty key
        // takes it out of path checks and later moves.
        if (!record.key.empty() && Under(record.key, key)) record.key.clear();
    }
}

bool CopyBytes(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}

bool HostRename(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return !ec;
}

// A path that does not exist counts as success, because nothing is left to remove.
bool HostRemoveAll(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return !ec;
}

void Hold(const std::u16string& windowsPath, const std::string& holder, HoldKind kind) {
    StateLock lock;
    auto location = Locate(windowsPath, nullptr);
    if (!location) return;
    auto& holds = lock.Doc("files")["holds"][location->key];
    if (!holds.is_array()) holds = json::array();
    for (const auto& hold : holds) {
        // A holder has at most one entry per path. A second call changes nothing, even with
        // another kind.
        if (hold.value("holder", "") == holder) return;
    }
    holds.push_back({{"holder", holder}, {"kind", kind == HoldKind::MappedImage ? "image" : "inUse"}});
}

void Release(const std::u16string& windowsPath, const std::string& holder) {
    StateLock lock;
    auto location = Locate(windowsPath, nullptr);
    if (!location) return;
    auto& doc = lock.Doc("files");
    if (!doc.contains("holds") || !doc["holds"].contains(location->key)) return;
    auto& holds = doc["holds"][location->key];
    for (size_t i = 0; i < holds.size(); ++i) {
        if (holds[i].value("holder", "") == holder) {
            holds.erase(i);
            break;
        }
    }
    // The key goes with its last holder, because BusyError tests for the key itself.
    if (holds.empty()) doc["holds"].erase(location->key);
}

void ReleaseAll(const std::string& holder) {
    StateLock lock;
    auto& doc = lock.Doc("files");
    if (!doc.contains("holds")) return;
    auto& all = doc["holds"];
    // Emptied keys are erased after the loop, since erasing one inside it would invalidate the
    // iterator.
    std::vector<std::string> emptied;
    for (auto it = all.begin(); it != all.end(); ++it) {
        auto& holds = it.value();
        // Runs backwards so that erasing an entry does not shift those still to be visited.
        for (size_t i = holds.size(); i-- > 0;) {
            if (holds[i].value("holder", "") == holder) holds.erase(i);
        }
        if (holds.empty()) emptied.push_back(it.key());
    }
    for (const auto& key : emptied) all.erase(key);
}

// Open handles live in the table and still count as use afterwards.
void ReleaseEveryHold() {
    StateLock lock;
    lock.Doc("files").erase("holds");
}

}  // namespace sim::files
