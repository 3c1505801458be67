// Windows paths of drive C: and their place in the machine folder, and the
// process's current directory.
#include <cstdlib>
#include <mutex>

#include "platform/host/files/model.h"

namespace sim::files {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool ValidName(const std::u16string& name, bool wildcards) {
    for (char16_t c : name) {
        if (c < 0x20) return false;
        switch (c) {
            case u'<':
            case u'>':
            case u':':
            case u'"':
            case u'|':
                return false;
            case u'*':
            case u'?':
                if (!wildcards) return false;
                break;
            default:
                break;
        }
    }
    return true;
}

struct CurrentDirectoryState {
    std::mutex mutex;
    std::u16string path;
    std::string holder;  // who holds the current folder in use; empty: nobody
};

// The state is allocated once and not freed, so calls made while static objects are destroyed at
// exit still find a live mutex.
CurrentDirectoryState& Cwd() {
    static CurrentDirectoryState* state = new CurrentDirectoryState();
    return *state;
}

// Splits at separators, skipping empty components, and folds "." and "..";
// ".." at the root stays at the root, as Windows does.
void AppendComponents(std::vector<std::u16string>& parts, const std::u16string& text) {
    size_t at = 0;
    // The bound is <= so that text ending in a separator gets one last pass with an empty part,
    // which is skipped. The text "a\..\b" pushes "a", pops it, then pushes "b".
    while (at <= text.size()) {
        size_t end = at;
        while (end < text.size() && !IsSeparator(text[end])) ++end;
        std::u16string part = text.substr(at, end - at);
        if (part == u"..") {
            // The list may already hold the current directory, so ".." can climb out of that too.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
}

std::string HostName(const std::u16string& name) { return Utf8(name); }

// The entry of a host folder that Windows would open for this name, and
// whether it is a folder (links followed).
struct HostEntry {
    std::string name;
    bool folder;
    // The Windows path a reparse point leads to; empty for any other entry.
    std::u16string reparseTarget;
};

// A reparse point's kind and target, read from its host link.
std::optional<HostEntry> ReparseEntry(const std::filesystem::path& folder, const std::string& name) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(folder / name, ec).string();
    const std::string prefix = kReparsePrefix;
    if (ec || target.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    target = target.substr(prefix.size());
    bool isFolder = target.compare(0, 7, "folder:") == 0;
    size_t colon = target.find(':');
    return HostEntry{name, isFolder, Utf16(target.substr(colon + 1))};
}

std::optional<HostEntry> FindEntry(const std::filesystem::path& folder, const std::u16string& name) {
    std::error_code ec;
    auto isFolder = [&](const std::string& entry, std::filesystem::file_status status) {
        if (std::filesystem::is_symlink(status)) return std::filesystem::is_directory(folder / entry, ec);
        return std::filesystem::is_directory(status);
    };
    auto entryOf = [&](const std::string& entry, std::filesystem::file_status status) {
        if (std::filesystem::is_symlink(status)) {
            if (auto reparse = ReparseEntry(folder, entry)) return *reparse;
        }
        return HostEntry{entry, isFolder(entry, status), {}};
    };
    std::string exact = HostName(name);
    auto status = std::filesystem::symlink_status(folder / exact, ec);
    if (std::filesystem::exists(status) || std::filesystem::is_symlink(status)) return entryOf(exact, status);
    std::u16string wanted = Lower(name);
    std::optional<std::string> found;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        std::string candidate = it->path().filename().string();
        if (Lower(Utf16(candidate)) == wanted && (!found || candidate < *found)) found = candidate;
    }
    if (!found) return std::nullopt;
    return entryOf(*found, std::filesystem::symlink_status(folder / *found, ec));
}

}  // namespace

std::filesystem::path DriveFolder() { return MachineFolder() / "drive_c"; }

// Works on the text alone and does not look at the disk. The error is written only on failure, and
// the pointer may be null. Drives other than C: pass here; ParsePath turns them away.
std::optional<FullPath> MakeFullPath(const std::u16string& given, DWORD* error, bool wildcardsInLast) {
    auto fail = [&](DWORD code) -> std::optional<FullPath> {
        if (error) *error = code;
        return std::nullopt;
    };
    FullPath full{u'C', {}, false, false};
    std::u16string text = given;
    if (text.size() >= 4 && IsSeparator(text[0]) && IsSeparator(text[1]) && (text[2] == u'?' || text[2] == u'.') &&
        IsSeparator(text[3])) {
        // "\\?\C:\..." is the same path taken verbatim; "\\.\" names devices.
        if (text[2] == u'.') return fail(ERROR_PATH_NOT_FOUND);
        text = text.substr(4);
        full.verbatim = true;
        // A drive must follow the prefix, so "\\?\UNC\..." ends here: its second character is 'N',
        // not ':'.
        if (text.size() < 2 || text[1] != u':') return fail(ERROR_PATH_NOT_FOUND);
    }
    // This must come before text.back() below, which needs at least one character.
    if (text.empty()) return fail(ERROR_PATH_NOT_FOUND);
    if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])) return fail(ERROR_PATH_NOT_FOUND);
    // Splitting drops a final separator, so it is noted here for GetFullPathNameW.
    full.trailingSeparator = IsSeparator(text.back());

    std::u16string rest;
    if (text.size() >= 2 && text[1] == u':') {
        if (!IsLetter(text[0])) return fail(ERROR_INVALID_NAME);
        // Clearing bit 0x20 makes an ASCII letter upper case: 'c' is 0x63 and becomes 0x43, 'C'.
        // This relies on the IsLetter test above.
        full.drive = char16_t(text[0] & ~0x20);
        rest = text.substr(2);
        if (rest.empty() || !IsSeparator(rest[0])) {
            // "C:name" is relative to the current directory of that drive;
            // the process has one only for C:.
            if (full.drive == u'C') AppendComponents(full.parts, CurrentDirectory().substr(2));
        }
    } else if (IsSeparator(text[0])) {
        rest = text;
    } else {
        AppendComponents(full.parts, CurrentDirectory().substr(2));
        rest = text;
    }
    // The rest is folded on top of what is already in the list: with C:\a\b as the current
    // directory, "..\c" gives C:\a\c.
    AppendComponents(full.parts, rest);
    for (size_t i = 0; i < full.parts.size(); ++i) {
        // Wildcards pass in the final component alone, so "C:\a*\b" fails even when the caller
        // allows them.
        if (!ValidName(full.parts[i], wildcardsInLast && i + 1 == full.parts.size())) return fail(ERROR_INVALID_NAME);
    }
    return full;
}

std::optional<std::vector<std::u16string>> ParsePath(const std::u16string& text, DWORD* error, bool wildcardsInLast) {
    auto full = MakeFullPath(text, error, wildcardsInLast);
    if (!full) return std::nullopt;
    if (full->drive != u'C') {
        if (error) *error = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    // The limit includes the terminating null, so 259 characters pass and 260 fail. It is measured
    // on the joined full path, so a short relative name can exceed it in a deep current directory.
    if (!full->verbatim && JoinPath(full->parts).size() >= MAX_PATH) {
        if (error) *error = ERROR_FILENAME_EXCED_RANGE;
        return std::nullopt;
    }
    return full->parts;
}

// The root alone ends in a backslash: no parts give "C:\", while "a" and "b" give "C:\a\b". The
// drive is C: whatever the caller parsed.
std::u16string JoinPath(const std::vector<std::u16string>& parts) {
    std::u16string out = u"C:";
    for (const auto& part : parts) out += u"\\" + part;
    if (parts.empty()) out += u"\\";
    return out;
}

// State documents use this lower-case UTF-8 form as the identity of a path, so spellings that
// differ only by case share one record.
std::string KeyOf(const std::u16string& windowsPath) { return Utf8(Lower(windowsPath)); }

namespace {

// Windows gives up after this many reparse points on one path.
const int kMostReparseHops = 63;

Location LocateFrom(const std::vector<std::u16string>& parts, bool followLast, int hops) {
    Location location;
    location.host = DriveFolder();
    std::vector<std::u16string> spelled;
    bool missing = false;
    bool parentIsFolder = true;
    std::error_code ec;
    // Whether the path so far is a folder; each step looks at the disk once.
    bool folder = std::filesystem::is_directory(location.host, ec);
    for (size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        std::optional<HostEntry> entry;
        if (!missing) {
            if (folder) {
                entry = FindEntry(location.host, parts[i]);
            } else {
                parentIsFolder = false;
            }
        }
        if (entry && !entry->reparseTarget.empty() && (!last || followLast)) {
            // The rest of the path goes on where the reparse point leads.
            auto target = ParsePath(entry->reparseTarget, nullptr);
            if (target && hops < kMostReparseHops) {
                target->insert(target->end(), parts.begin() + long(i) + 1, parts.end());
                return LocateFrom(*target, followLast, hops + 1);
            }
            entry.reset();
        }
        if (entry) {
            location.host /= entry->name;
            spelled.push_back(Utf16(entry->name));
            folder = entry->folder;
            location.isReparsePoint = !entry->reparseTarget.empty();
        } else {
            if (!last) parentIsFolder = false;
            missing = true;
            location.host /= HostName(parts[i]);
            spelled.push_back(parts[i]);
        }
    }
    location.windows = JoinPath(spelled);
    location.key = KeyOf(location.windows);
    location.name = spelled.empty() ? std::u16string() : spelled.back();
    location.isRoot = parts.empty();
    location.exists = !missing;
    location.isFolder = location.exists && folder;
    location.parentIsFolder = parentIsFolder;
    if (missing) location.isReparsePoint = false;
    return location;
}

}  // namespace

Location LocateParts(const std::vector<std::u16string>& parts, bool followLast) {
    return LocateFrom(parts, followLast, 0);
}

std::optional<Location> Locate(const std::u16string& text, DWORD* error, bool wildcardsInLast, bool followLast) {
    auto parts = ParsePath(text, error, wildcardsInLast);
    if (!parts) return std::nullopt;
    return LocateParts(*parts, followLast);
}

DWORD MissingError(const Location& location) {
    return location.parentIsFolder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

std::optional<std::filesystem::path> Resolve(const std::u16string& windowsPath) {
    auto location = Locate(windowsPath, nullptr);
    if (!location) return std::nullopt;
    return location->host;
}

// Compares the paths as text and does not resolve links. The drive folder itself gives "C:\"; a
// host path outside it gives an empty string.
std::u16string WindowsPathOf(const std::filesystem::path& host) {
    auto drive = std::filesystem::absolute(DriveFolder()).lexically_normal();
    auto path = std::filesystem::absolute(host).lexically_normal();
    auto relative = path.lexically_relative(drive);
    if (relative.empty()) return std::u16string();
    std::vector<std::u16string> parts;
    for (const auto& part : relative) {
        std::string name = part.string();
        if (name == "..") return std::u16string();
        if (name.empty() || name == ".") continue;
        parts.push_back(Utf16(name));
    }
    return JoinPath(parts);
}

std::u16string CurrentDirectory() {
    auto& cwd = Cwd();
    std::lock_guard<std::mutex> guard(cwd.mutex);
    // An empty path means that nothing has been set yet, so the environment is consulted on first
    // use and not after a directory has been stored.
    if (cwd.path.empty()) {
        cwd.path = SystemFolder();
        const char* env = std::getenv("QEL_CWD");
        if (env && *env) {
            std::u16string given = Utf16(env);
            if (given.size() >= 3 && given[1] == u':' && IsSeparator(given[2])) {
                FullPath full{u'C', {}, false, false};
                // The parts are folded directly because MakeFullPath may call CurrentDirectory,
                // which would lock this non-recursive mutex again. The value "c:/work/../data"
                // becomes "C:\data"; one for another drive leaves the system folder in place.
                AppendComponents(full.parts, given.substr(2));
                if ((given[0] & ~0x20) == u'C') cwd.path = JoinPath(full.parts);
            }
        }
    }
    return cwd.path;
}

// Stores the text unchecked. Callers must pass a full path starting with "C:", because
// MakeFullPath cuts off the first two characters.
void SetCurrentDirectoryText(const std::u16string& windowsPath) {
    auto& cwd = Cwd();
    std::lock_guard<std::mutex> guard(cwd.mutex);
    cwd.path = windowsPath;
}

void HoldCurrentDirectory(const std::string& holder) {
    std::u16string path = CurrentDirectory();
    std::string previous;
    {
        auto& cwd = Cwd();
        std::lock_guard<std::mutex> guard(cwd.mutex);
        previous = cwd.holder;
        cwd.holder = holder;
    }
    if (!previous.empty()) Release(path, previous);
    if (!holder.empty()) Hold(path, holder);
}

namespace {

std::string CurrentDirectoryHolder() {
    auto& cwd = Cwd();
    std::lock_guard<std::mutex> guard(cwd.mutex);
    return cwd.holder;
}

}  // namespace

}  // namespace sim::files

using namespace sim::files;

DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
    if (sim::Fault("GetCurrentDirectoryW")) return 0;
    return CopyOut(CurrentDirectory(), lpBuffer, nBufferLength);
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName) {
    std::u16string given = sim::Str(lpPathName);
    if (sim::Fault("SetCurrentDirectoryW", given)) return FALSE;
    DWORD error = 0;
    auto full = MakeFullPath(given, &error);
    if (!full) {
        SetLastError(error);
        return FALSE;
    }
    if (full->drive != u'C') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    sim::StateLock lock;
    Location location = LocateParts(full->parts);
    if (!location.exists) {
        SetLastError(MissingError(location));
        return FALSE;
    }
    if (!location.isFolder) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    // Windows keeps the spelling the caller gave. The process holds its
    // current folder open: the hold goes with it to the new one.
    std::u16string previous = CurrentDirectory();
    SetCurrentDirectoryText(JoinPath(full->parts));
    std::string holder = CurrentDirectoryHolder();
    if (!holder.empty()) {
        Release(previous, holder);
        Hold(CurrentDirectory(), holder);
    }
    return TRUE;
}

DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart) {
    std::u16string given = sim::Str(lpFileName);
    if (sim::Fault("GetFullPathNameW", given)) return 0;
    DWORD error = 0;
    auto full = MakeFullPath(given, &error, true);
    if (!full) {
        SetLastError(error);
        return 0;
    }
    std::u16string text = JoinPath(full->parts);
    // JoinPath writes C: for every path, so the drive that was parsed is put back here.
    text[0] = full->drive;
    if (full->trailingSeparator && !full->parts.empty()) text += u"\\";
    DWORD result = CopyOut(text, lpBuffer, nBufferLength);
    if (lpFilePart) {
        *lpFilePart = nullptr;
        // The file part is set only if the result is below the buffer length. For "C:\a\b.txt", 10
        // characters less the 5 of the last part gives offset 5, the 'b'.
        if (result < nBufferLength && !full->trailingSeparator && !full->parts.empty())
            *lpFilePart = lpBuffer + (text.size() - full->parts.back().size());
    }
    return result;
}
