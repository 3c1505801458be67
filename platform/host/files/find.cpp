// Listing a folder with FindFirstFileW, FindNextFileW and FindClose. The
// listing is taken when the search starts, in the order NTFS returns it:
// "." and ".." first (not in C:\), then the names by their upper case.
#include <algorithm>

#include "platform/host/files/model.h"

namespace sim::files {
namespace {

// The state behind a search handle. entries is complete before the handle exists, and next is the
// index of the entry to hand out next. pattern keeps the whole path as the caller gave it, for
// matching faults, not just its last component.
struct FindObject : Object {
    std::u16string pattern;
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
};

// Covers a to z and the Latin-1 letters, whose capitals lie 0x20 lower: 0xE9 becomes 0xC9. The
// division sign 0xF7 is no letter, and 0xFF stays because its capital is not in Latin-1. Other
// characters are left unchanged.
std::u16string Upper(std::u16string s) {
    for (auto& c : s) {
        if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c = char16_t(c - 0x20);
    }
    return s;
}

// "*" stands for any run of characters and "?" for one; "*.*" matches every
// name, with or without a dot.
bool Matches(const std::u16string& pattern, const std::u16string& name) {
    // Needs its own case, since the loop below would insist on a dot and turn down a name such as
    // README.
    if (pattern == u"*.*") return true;
    std::u16string p = Lower(pattern), n = Lower(name);
    // star is the place of the latest asterisk and resume the place in the name where its run
    // ends. On a mismatch the run grows by one character and matching restarts after the asterisk.
    // For *ab and aab, the first a matches, b fails against the second a, resume becomes 1, and ab
    // then matches the rest. Going back to the latest asterisk is enough; earlier ones need no
    // retry.
    size_t pi = 0, ni = 0, star = std::u16string::npos, resume = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == u'?' || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == u'*') {
            star = pi++;
            resume = ni;
        } else if (star != std::u16string::npos) {
            pi = star + 1;
            ni = ++resume;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == u'*') ++pi;
    // The name is used up here, so a pattern with anything but asterisks left over does not match:
    // a? does not match a.
    return pi == p.size();
}

WIN32_FIND_DATAW EntryOf(json& doc, const Location& location, const std::u16string& name) {
    WIN32_FIND_DATAW data{};
    Meta meta = ReadMeta(doc, location);
    data.dwFileAttributes = meta.attributes;
    data.ftCreationTime = ToFileTime(meta.creation);
    data.ftLastAccessTime = ToFileTime(meta.access);
    data.ftLastWriteTime = ToFileTime(meta.write);
    uint64_t size = location.isFolder ? 0 : HostSize(location.host);
    // The size is split into two 32-bit halves: 5 GiB, 0x140000000, gives high 1 and low
    // 0x40000000.
    data.nFileSizeHigh = DWORD(size >> 32);
    data.nFileSizeLow = DWORD(size & 0xFFFFFFFFu);
    // Copying at most MAX_PATH - 1 characters into the zeroed structure leaves a terminator in
    // place; a longer name is cut off.
    size_t length = std::min(name.size(), size_t(MAX_PATH - 1));
    name.copy(data.cFileName, length);
    return data;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace
}  // namespace sim::files

using namespace sim::files;

HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
    std::u16string given = sim::Str(lpFileName);
    if (sim::Fault("FindFirstFileW", given)) return INVALID_HANDLE_VALUE;
    DWORD error = 0;
    auto full = MakeFullPath(given, &error, true);
    auto parts = ParsePath(given, &error, true);
    if (!full || !parts) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    // Neither form has a last component that could serve as the pattern, and back() below needs a
    // list that is not empty.
    if (full->trailingSeparator || parts->empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Only the last component is matched as a pattern; those before it must name an existing
    // folder.
    std::u16string pattern = parts->back();
    parts->pop_back();
    auto search = std::make_shared<FindObject>();
    search->pattern = given;
    {
        sim::StateLock lock;
        auto& doc = lock.Doc("files");
        Location folder = LocateParts(*parts);
        if (!folder.isFolder) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        // Outside the root there is at least one part, so taking one off for the parent is valid.
        if (!folder.isRoot) {
            auto parentParts = *parts;
            parentParts.pop_back();
            if (Matches(pattern, u".")) search->entries.push_back(EntryOf(doc, folder, u"."));
            if (Matches(pattern, u"..")) search->entries.push_back(EntryOf(doc, LocateParts(parentParts), u".."));
        }
        std::vector<std::pair<std::u16string, std::u16string>> names;  // sort key, name
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(folder.host, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            std::u16string name = sim::Utf16(it->path().filename().string());
            if (Matches(pattern, name)) names.emplace_back(Upper(name), name);
        }
        // Pairs sort by upper-case key first and by the name itself on a tie, so the order does
        // not depend on how the host lists the folder.
        std::sort(names.begin(), names.end());
        for (const auto& [key, name] : names) {
            auto entryParts = *parts;
            entryParts.push_back(name);
            search->entries.push_back(EntryOf(doc, LocateParts(entryParts), name));
        }
    }
    if (search->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *lpFindFileData = search->entries[search->next++];
    // The first entry has already been handed out and next is 1, so FindNextFileW goes on with the
    // second.
    HANDLE handle = sim::NewHandle(search);
    SetLastError(NO_ERROR);
    return handle;
}

BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
    auto search = sim::HandleAs<FindObject>(hFindFile);
    if (!search) return Fail(ERROR_INVALID_HANDLE);
    if (sim::Fault("FindNextFileW", search->pattern)) return FALSE;
    if (search->next >= search->entries.size()) return Fail(ERROR_NO_MORE_FILES);
    *lpFindFileData = search->entries[search->next++];
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
    // The type is checked first, so a handle to another kind of object is not closed by mistake.
    // An injected fault returns before the drop and leaves the search open.
    if (!sim::HandleAs<FindObject>(hFindFile)) return Fail(ERROR_INVALID_HANDLE);
    if (sim::Fault("FindClose")) return FALSE;
    sim::DropHandle(hFindFile);
    return TRUE;
}
