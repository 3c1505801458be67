// Attributes, folders, deletion, copies and moves of files on drive C:.
#include <unistd.h>

#include <cstring>

#include "platform/host/files/model.h"
#include "platform/host/registry/registry.h"
#include "platform/host/security/security.h"

namespace sim::files {
namespace {

// For the functions that return BOOL, so that a refusal is a single return statement.
// GetFileAttributesW has another failure value and sets the error itself.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Functions with two paths give Fault both in one string.
std::u16string PairSubject(const std::u16string& from, const std::u16string& to) { return from + u" -> " + to; }

// A folder that cannot be read counts as not empty, so RemoveDirectoryW refuses it instead of
// trying to remove it.
bool FolderIsEmpty(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::is_empty(folder, ec) && !ec;
}

const char16_t kSessionManager[] = u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char16_t kPendingRenames[] = u"PendingFileRenameOperations";

}  // namespace

// Each move is two strings: "\??\" and the source, then "\??\" and the
// target ("!" in front when the target may be replaced), or an empty string
// when the source is to be deleted.
void RecordPendingRename(const std::u16string& from, const std::u16string& to, bool replace) {
    std::u16string list;
    // A missing value, or one of another type, is ignored and the list starts afresh.
    if (auto value = registry::GetValue(kSessionManager, kPendingRenames); value && value->type == REG_MULTI_SZ) {
        list.resize(value->bytes.size() / sizeof(char16_t));
        std::memcpy(&list[0], value->bytes.data(), list.size() * sizeof(char16_t));
        // The new pair has to go before the null that ends the whole list. If it stayed, readers
        // would take it for an empty string and the pairs behind it would be shifted.
        if (!list.empty() && list.back() == 0) list.pop_back();  // the end of the list
    }
    list += u"\\??\\" + from;
    list.push_back(0);
    if (!to.empty()) list += (replace ? u"!\\??\\" : u"\\??\\") + to;
    list.push_back(0);
    list.push_back(0);
    std::vector<uint8_t> bytes(list.size() * sizeof(char16_t));
    std::memcpy(bytes.data(), list.data(), bytes.size());
    registry::SetBinary(kSessionManager, kPendingRenames, REG_MULTI_SZ, bytes);
}

void ClearPendingRenames() { registry::DeleteValue(kSessionManager, kPendingRenames); }

// The caller holds the StateLock that doc comes from. The host rename goes first, since a refusal
// must leave the records unchanged. ForgetTree then clears what is stored for a replaced target
// before the source's entries move to that key. Keys are lower-case, so a change of case alone
// skips this part, but MoveOpens still runs to give open handles the new spelling.
bool MoveChecked(json& doc, const Location& from, const Location& to) {
    if (!HostRename(from.host, to.host)) return false;
    if (to.key != from.key) {
        ForgetTree(doc, to.key);
        MoveTree(doc, from.key, to.key);
        MoveHolds(doc, from.key, to.key);
    }
    MoveOpens(from.key, to.key, to.windows);
    return true;
}

}  // namespace sim::files

using namespace sim::files;

// Locate succeeds for a well-formed path that does not exist, so a bad path and a missing file are
// told apart here and get their errors from different places.
DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
    std::u16string given = sim::Str(lpFileName);
    if (sim::Fault("GetFileAttributesW", given)) return INVALID_FILE_ATTRIBUTES;
    DWORD error = 0;
    // A reparse point tells its own attributes, not those of its target.
    auto location = Locate(given, &error, false, false);
    if (!location) {
        SetLastError(error);
        return INVALID_FILE_ATTRIBUTES;
    }
    sim::StateLock lock;
    if (!location->exists) {
        SetLastError(MissingError(*location));
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(lock.Doc("files"), *location);
}

// Unlike GetFileAttributesW, this follows a reparse point in the last component, so the target is
// what changes.
BOOL WINAPI SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
    std::u16string given = sim::Str(lpFileName);
    if (sim::Fault("SetFileAttributesW", given)) return FALSE;
    DWORD error = 0;
    auto location = Locate(given, &error);
    if (!location) return Fail(error);
    sim::StateLock lock;
    if (!location->exists) return Fail(MissingError(*location));
    auto& doc = lock.Doc("files");
    if (DWORD denied = CheckRights(doc, location->key, location->isFolder, FILE_WRITE_ATTRIBUTES)) return Fail(denied);
    // Read first, so that the three times go back unchanged along with the new attributes.
    Meta meta = ReadMeta(doc, *location);
    meta.attributes = dwFileAttributes;
    WriteMeta(doc, *location, meta);
    return TRUE;
}

// Makes one folder; a missing parent is an error and is not created. The folder on the host comes
// first, then its metadata and its security entry.
BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
    std::u16string given = sim::Str(lpPathName);
    if (sim::Fault("CreateDirectoryW", given)) return FALSE;
    DWORD error = 0;
    auto location = Locate(given, &error);
    if (!location) return Fail(error);
    sim::StateLock lock;
    if (location->exists) return Fail(ERROR_ALREADY_EXISTS);
    if (!location->parentIsFolder) return Fail(ERROR_PATH_NOT_FOUND);
    auto& doc = lock.Doc("files");
    std::optional<sim::security::Descriptor> asked;
    // Read before anything is created, so an invalid descriptor leaves no folder behind.
    if (lpSecurityAttributes && lpSecurityAttributes->lpSecurityDescriptor) {
        asked = sim::security::DescriptorOf(lpSecurityAttributes->lpSecurityDescriptor);
        if (!asked) return Fail(ERROR_INVALID_SECURITY_DESCR);
    }
    if (DWORD denied = CheckAddTo(doc, location->key, true)) return Fail(denied);
    std::error_code ec;
    // create_directory also returns false, without an error code, when the folder already exists,
    // so the return value is tested and not ec.
    if (!std::filesystem::create_directory(location->host, ec)) return Fail(ERROR_ACCESS_DENIED);
    location->exists = location->isFolder = true;
    uint64_t now = sim::NowFileTime();
    WriteMeta(doc, *location, Meta{FILE_ATTRIBUTE_DIRECTORY, now, now, now});
    // With no descriptor given, SecureNew gets a null pointer.
    SecureNew(doc, location->key, true, asked ? &*asked : nullptr);
    return TRUE;
}

// All checks come before the removal, and their order settles the error: a read-only folder that
// also has files in it gives ERROR_ACCESS_DENIED, not ERROR_DIR_NOT_EMPTY.
BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName) {
    std::u16string given = sim::Str(lpPathName);
    if (sim::Fault("RemoveDirectoryW", given)) return FALSE;
    DWORD error = 0;
    // A mount point goes itself; what it leads to stays.
    auto location = Locate(given, &error, false, false);
    if (!location) return Fail(error);
    sim::StateLock lock;
    auto& doc = lock.Doc("files");
    if (!location->exists) return Fail(MissingError(*location));
    if (!location->isFolder) return Fail(ERROR_DIRECTORY);
    if (location->isRoot) return Fail(ERROR_ACCESS_DENIED);
    if (ReadMeta(doc, *location).attributes & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
    if (DWORD denied = CheckDelete(doc, location->key, true)) return Fail(denied);
    // A mount point is not tested for content, because files in the folder it leads to are no
    // reason to keep the point.
    if (!location->isReparsePoint && !FolderIsEmpty(location->host)) return Fail(ERROR_DIR_NOT_EMPTY);
    // A process's current directory is open without delete sharing.
    if (KeyOf(CurrentDirectory()) == location->key) return Fail(ERROR_SHARING_VIOLATION);
    if (DWORD busy = BusyError(doc, location->key, Change::Delete)) return Fail(busy);
    std::error_code ec;
    // remove takes away a host symbolic link itself, not its target, so this one call serves
    // folders and mount points.
    if (!std::filesystem::remove(location->host, ec)) return Fail(ERROR_ACCESS_DENIED);
    ForgetTree(doc, location->key);
    return TRUE;
}

// Checks rights, the read-only attribute and use by others, in that order, then removes the name
// from the host and last from the records.
BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
    std::u16string given = sim::Str(lpFileName);
    if (sim::Fault("DeleteFileW", given)) return FALSE;
    DWORD error = 0;
    // A symbolic link goes itself; what it leads to stays.
    auto location = Locate(given, &error, false, false);
    if (!location) return Fail(error);
    sim::StateLock lock;
    auto& doc = lock.Doc("files");
    if (!location->exists) return Fail(MissingError(*location));
    if (location->isFolder) return Fail(ERROR_ACCESS_DENIED);
    if (DWORD denied = CheckDelete(doc, location->key, false)) return Fail(denied);
    if (ReadMeta(doc, *location).attributes & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
    if (DWORD busy = BusyError(doc, location->key, Change::Delete)) return Fail(busy);
    // unlink removes the name; the data stays readable through descriptors that are still open.
    // The records are dropped only after it succeeds, so a refusal by the host leaves them
    // matching the disk.
    if (unlink(location->host.c_str()) != 0) return Fail(ERROR_ACCESS_DENIED);
    ForgetTree(doc, location->key);
    ForgetOpens(location->key);
    return TRUE;
}

// Both paths are looked up with reparse points followed, so a copy reads and writes what links
// lead to. The target's metadata is written last, once its bytes are in place.
BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
    std::u16string from = sim::Str(lpExistingFileName), to = sim::Str(lpNewFileName);
    if (sim::Fault("CopyFileW", PairSubject(from, to))) return FALSE;
    DWORD error = 0;
    auto source = Locate(from, &error);
    if (!source) return Fail(error);
    auto target = Locate(to, &error);
    if (!target) return Fail(error);
    sim::StateLock lock;
    auto& doc = lock.Doc("files");
    if (!source->exists) return Fail(MissingError(*source));
    if (source->isFolder) return Fail(ERROR_ACCESS_DENIED);
    // Treats the copy as an open that reads and shares reading only, so a source that another
    // handle has open for writing gives a sharing violation.
    if (DWORD conflict = ShareConflict(source->key, GENERIC_READ, FILE_SHARE_READ)) return Fail(conflict);
    if (!target->parentIsFolder) return Fail(ERROR_PATH_NOT_FOUND);
    // Equal keys mean the same file, also when the two names differ only in case.
    if (target->key == source->key) return Fail(ERROR_SHARING_VIOLATION);
    if (DWORD denied = CheckRights(doc, source->key, false, FILE_READ_DATA)) return Fail(denied);
    // Replacing a file needs the right to write to it; a new name needs the right to add to its
    // folder.
    DWORD denied = target->exists && !target->isFolder ? CheckRights(doc, target->key, false, FILE_WRITE_DATA)
                                                       : CheckAddTo(doc, target->key, false);
    // A denial is passed over when the target is a folder, as that case is refused further down
    // anyway.
    if (denied && !target->isFolder) return Fail(denied);
    Meta sourceMeta = ReadMeta(doc, *source);
    uint64_t now = sim::NowFileTime();
    uint64_t creation = now;
    if (target->exists) {
        if (target->isFolder) return Fail(ERROR_ACCESS_DENIED);
        if (bFailIfExists) return Fail(ERROR_FILE_EXISTS);
        Meta targetMeta = ReadMeta(doc, *target);
        if (targetMeta.attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)) return Fail(ERROR_ACCESS_DENIED);
        if (DWORD busy = BusyError(doc, target->key, Change::Overwrite)) return Fail(busy);
        // A replaced file keeps its creation time, while a new one gets the current time.
        creation = targetMeta.creation;
    }
    if (!CopyBytes(source->host, target->host)) return Fail(ERROR_ACCESS_DENIED);
    // Must run before exists is set below, as it tells a new file by that flag. A replaced file
    // keeps the descriptor it has.
    if (!target->exists) SecureNew(doc, target->key, false, nullptr);
    // A successful copy leaves the last error 0, for a new target and for
    // one it replaced alike, as Wine's CopyFileW does.
    SetLastError(0);
    target->exists = true;
    // The copy takes over the source's attributes and gains the archive bit: read-only 0x01
    // becomes 0x21.
    DWORD attributes = (sourceMeta.attributes & ~DWORD(FILE_ATTRIBUTE_NORMAL)) | FILE_ATTRIBUTE_ARCHIVE;
    // The write time comes from the source, so a fresh copy can show a write time earlier than its
    // creation.
    WriteMeta(doc, *target, Meta{attributes, creation, now, sourceMeta.write});
    return TRUE;
}

// Works in two separate ways. With MOVEFILE_DELAY_UNTIL_REBOOT the move is just written down,
// without looking at the disk; otherwise it is checked and carried out at once under the lock.
BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
    std::u16string from = sim::Str(lpExistingFileName), to = sim::Str(lpNewFileName);
    if (sim::Fault("MoveFileExW", PairSubject(from, to))) return FALSE;
    DWORD error = 0;
    if (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        // Recorded for the session manager, which acts at the next start;
        // registering needs an administrator.
        if (dwFlags & MOVEFILE_COPY_ALLOWED) return Fail(ERROR_INVALID_PARAMETER);
        // Only the form of the path is checked. The source need not exist yet.
        auto source = ParsePath(from, &error);
        if (!source) return Fail(error);
        std::u16string destination;
        // Without a new name the destination stays empty, which both records take as a request to
        // delete the source. An immediate move has no such meaning and refuses a null name.
        if (lpNewFileName) {
            auto parts = ParsePath(to, &error);
            if (!parts) return Fail(error);
            destination = JoinPath(*parts);
        }
        if (!sim::System().elevated) return Fail(ERROR_ACCESS_DENIED);
        sim::WithState("files", [&](sim::json& doc) {
            auto& moves = doc["delayedMoves"];
            // The first delayed move finds no list and starts one.
            if (!moves.is_array()) moves = sim::json::array();
            moves.push_back({{"from", sim::Utf8(JoinPath(*source))},
                             {"to", sim::Utf8(destination)},
                             {"replace", (dwFlags & MOVEFILE_REPLACE_EXISTING) != 0}});
        });
        RecordPendingRename(JoinPath(*source), destination, (dwFlags & MOVEFILE_REPLACE_EXISTING) != 0);
        return TRUE;
    }
    if (!lpNewFileName) return Fail(ERROR_INVALID_PARAMETER);
    auto source = Locate(from, &error);
    if (!source) return Fail(error);
    auto target = Locate(to, &error);
    if (!target) return Fail(error);
    sim::StateLock lock;
    auto& doc = lock.Doc("files");
    if (!source->exists) return Fail(MissingError(*source));
    if (source->isRoot || target->isRoot) return Fail(ERROR_ACCESS_DENIED);
    if (!target->parentIsFolder) return Fail(ERROR_PATH_NOT_FOUND);
    // A folder cannot move into itself. With source c:\a, the target c:\a\b begins with "c:\a\"
    // and is refused; c:\ab does not and passes, which is why the separator is part of the
    // comparison.
    if (target->key.size() > source->key.size() &&
        target->key.compare(0, source->key.size() + 1, source->key + "\\") == 0)
        return Fail(ERROR_SHARING_VIOLATION);
    // A move takes the source's name away, so it needs the same right as a deletion.
    if (DWORD denied = CheckDelete(doc, source->key, source->isFolder)) return Fail(denied);
    // A change of case adds no name to the folder, so the rights for adding and replacing are not
    // asked for.
    if (target->key != source->key) {
        if (DWORD denied = CheckAddTo(doc, target->key, source->isFolder)) return Fail(denied);
        if (target->exists && (dwFlags & MOVEFILE_REPLACE_EXISTING)) {
            if (DWORD denied = CheckDelete(doc, target->key, target->isFolder)) return Fail(denied);
        }
    }
    // One file in use anywhere below a folder stops its move. A single file is judged by
    // BusyError, which lets a running image move.
    if (source->isFolder) {
        if (TreeInUse(doc, source->key)) return Fail(ERROR_ACCESS_DENIED);
    } else if (DWORD busy = BusyError(doc, source->key, Change::Move)) {
        return Fail(busy);
    }
    // Locate gives the spelling on disk, so the new one is taken from the caller's text. Its last
    // component exists because a root target was refused above.
    if (target->key == source->key) {
        // The same file: only the spelling of its name changes.
        auto host = source->host.parent_path() / sim::Utf8(ParsePath(to, &error)->back());
        if (host != source->host && !HostRename(source->host, host)) return Fail(ERROR_ACCESS_DENIED);
        return TRUE;
    }
    if (target->exists) {
        if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
        // Even with MOVEFILE_REPLACE_EXISTING only a file can replace a file.
        if (target->isFolder || source->isFolder) return Fail(ERROR_ACCESS_DENIED);
        if (ReadMeta(doc, *target).attributes & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
        // To the target, being replaced is a deletion, so a running image cannot be replaced
        // although it could be moved.
        if (DWORD busy = BusyError(doc, target->key, Change::Delete)) return Fail(busy);
    }
    // A moved object keeps the descriptor it had, as on one volume.
    KeepSecurity(doc, source->key, source->isFolder);
    if (!MoveChecked(doc, *source, *target)) return Fail(ERROR_ACCESS_DENIED);
    return TRUE;
}

// Gives an existing file a second name. Checks cover both sides: the file has to allow a change of
// attributes, and the link's folder a new entry.
BOOL WINAPI CreateHardLinkW(LPCWSTR lpFileName, LPCWSTR lpExistingFileName, LPSECURITY_ATTRIBUTES) {
    std::u16string name = sim::Str(lpFileName);
    std::u16string existing = sim::Str(lpExistingFileName);
    if (sim::Fault("CreateHardLinkW", name)) return FALSE;
    DWORD error = 0;
    auto target = Locate(existing, &error);
    if (!target) return Fail(error);
    // Not followed, so a symbolic link already at this name counts as existing, whatever it leads
    // to.
    auto link = Locate(name, &error, false, false);
    if (!link) return Fail(error);
    sim::StateLock lock;
    auto& doc = lock.Doc("files");
    if (!target->exists) return Fail(MissingError(*target));
    if (target->isFolder) return Fail(ERROR_ACCESS_DENIED);
    if (link->exists) return Fail(ERROR_ALREADY_EXISTS);
    if (!link->parentIsFolder) return Fail(ERROR_PATH_NOT_FOUND);
    // The existing file is opened for its attributes, as Windows does.
    if (DWORD denied = CheckRights(doc, target->key, false, FILE_WRITE_ATTRIBUTES)) return Fail(denied);
    if (DWORD denied = CheckAddTo(doc, link->key, false)) return Fail(denied);
    std::error_code ec;
    // Both names share one inode from here on, which GetFileInformationByHandle shows as a higher
    // link count and an equal file index.
    std::filesystem::create_hard_link(target->host, link->host, ec);
    if (ec) return Fail(ERROR_ACCESS_DENIED);
    link->exists = true;
    // Both names are one file: one descriptor, one set of attributes.
    WriteMeta(doc, *link, ReadMeta(doc, *target));
    // Has to precede the next line, which copies the security entry found under the target's key.
    KeepSecurity(doc, target->key, false);
    doc["security"][link->key] = doc["security"][target->key];
    return TRUE;
}
