// Control functions on drive C: for tests and tools, and the restart that
// carries out delayed moves.
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/host/files/model.h"

namespace sim::control {
namespace {

using files::Location;
using files::Meta;

// Locates a path for functions that change something, turning a path outside drive C: into an
// exception. The item itself may still be missing, so callers check exists.
Location Must(const std::u16string& windowsPath) {
    auto location = files::Locate(windowsPath, nullptr);
    if (!location) throw std::invalid_argument("not a path of drive C: " + Utf8(windowsPath));
    return *location;
}

// Creates each missing folder from the top down. For the parts a, b, c it visits a, then a\b, then
// a\b\c. Folders that exist keep their attributes and times, and an empty list, the root, does
// nothing. The caller must hold the state lock that doc comes from.
void MakeFolders(json& doc, const std::vector<std::u16string>& parts) {
    for (size_t n = 1; n <= parts.size(); ++n) {
        // Located anew in each round, so that the folder made in the previous round is found as
        // the parent.
        Location folder = files::LocateParts(std::vector<std::u16string>(parts.begin(), parts.begin() + n));
        if (folder.exists) continue;
        std::filesystem::create_directory(folder.host);
        // The location was taken before the folder existed, so its flags are brought up to date
        // before the metadata is written.
        folder.exists = folder.isFolder = true;
        uint64_t now = NowFileTime();
        files::WriteMeta(doc, folder, Meta{FILE_ATTRIBUTE_DIRECTORY, now, now, now});
    }
}

// Splits a path into its components, none for the root, and throws for a path outside drive C:.
// Unlike Must it gives no location, which lets callers make the parent folders before they locate
// the item.
std::vector<std::u16string> PartsOf(const std::u16string& windowsPath) {
    auto parts = files::ParsePath(windowsPath, nullptr);
    if (!parts) throw std::invalid_argument("not a path of drive C: " + Utf8(windowsPath));
    return *parts;
}

// One delayed move at restart; false when it cannot be carried out.
bool PerformAtBoot(json& doc, const DelayedMove& move) {
    auto source = files::Locate(move.from, nullptr);
    if (!source || !source->exists || source->isRoot) return false;
    if (move.to.empty()) {
        // A read-only item is not deleted and its move counts as failed.
        if (files::ReadMeta(doc, *source).attributes & FILE_ATTRIBUTE_READONLY) return false;
        std::error_code ec;
        // Only an empty folder is deleted. If the check itself fails, is_empty returns false and
        // the folder is left in place.
        if (source->isFolder && !std::filesystem::is_empty(source->host, ec)) return false;
        // The metadata is forgotten only once the item is really gone, so a failed deletion leaves
        // it with its attributes and times.
        if (!std::filesystem::remove(source->host, ec)) return false;
        files::ForgetTree(doc, source->key);
        return true;
    }
    auto target = files::Locate(move.to, nullptr);
    if (!target || !target->parentIsFolder || target->isRoot) return false;
    // Equal keys mean that source and target are the same item, which is not a conflict and needs
    // no permission to replace.
    if (target->exists && target->key != source->key) {
        // Only a file can replace a file. A folder on either side fails even when replacing was
        // asked for.
        if (!move.replaceExisting || target->isFolder || source->isFolder) return false;
        if (files::ReadMeta(doc, *target).attributes & FILE_ATTRIBUTE_READONLY) return false;
    }
    if (!files::HostRename(source->host, target->host)) return false;
    files::ForgetTree(doc, target->key);
    files::MoveTree(doc, source->key, target->key);
    return true;
}

}  // namespace

void MakeReparsePoint(const std::u16string& link, const std::u16string& target, bool folder) {
    auto location = files::Locate(link, nullptr, false, false);
    if (!location || location->exists || !location->parentIsFolder)
        throw std::invalid_argument("cannot make a reparse point at " + Utf8(link));
    StateLock lock;
    // The host link does not lead to a real path. Its text carries the prefix, the kind and the
    // Windows target, so for a folder and the target C:\Data the prefix is followed by
    // "folder:C:\Data". The target is not checked and may be missing.
    std::filesystem::create_symlink(std::string(files::kReparsePrefix) + (folder ? "folder:" : "file:") + Utf8(target),
                                    location->host);
    location->exists = true;
    location->isFolder = folder;
    uint64_t now = NowFileTime();
    files::WriteMeta(lock.Doc("files"), *location,
                     Meta{DWORD(folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE), now, now, now});
}

// Replaces the whole content of a file. One that existed keeps its attributes and creation time,
// while access and write times move to now in both cases.
void WriteFileBytes(const std::u16string& windowsPath, const std::string& bytes) {
    auto parts = PartsOf(windowsPath);
    StateLock lock;
    auto& doc = lock.Doc("files");
    // Leaves off the last component, which is the file itself. The test for an empty list keeps
    // the end iterator from moving before the beginning when the path is the root.
    MakeFolders(doc, std::vector<std::u16string>(parts.begin(), parts.end() - (parts.empty() ? 0 : 1)));
    // Must follow MakeFolders, so that the location is worked out with the parent folders in
    // place.
    Location file = files::LocateParts(parts);
    bool existed = file.exists;
    Meta meta = existed ? files::ReadMeta(doc, file) : Meta{FILE_ATTRIBUTE_ARCHIVE, 0, 0, 0};
    {
        // The inner block closes the stream, and so flushes the bytes, before the metadata is
        // recorded.
        std::ofstream out(file.host, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + file.host.string());
        out << bytes;
    }
    file.exists = true;
    uint64_t now = NowFileTime();
    if (!existed) meta.creation = now;
    meta.access = meta.write = now;
    files::WriteMeta(doc, file, meta);
}

// Changes the write time alone, leaving creation, access and attributes as recorded. A path
// outside drive C: still throws, through PartsOf.
void SetWriteTime(const std::u16string& windowsPath, uint64_t write) {
    StateLock lock;
    auto& doc = lock.Doc("files");
    Location file = files::LocateParts(PartsOf(windowsPath));
    if (!file.exists) return;
    Meta meta = files::ReadMeta(doc, file);
    meta.write = write;
    files::WriteMeta(doc, file, meta);
}

// Returns nullopt for a folder as well as for a missing file. An empty file gives an empty string,
// so callers can tell the two apart.
std::optional<std::string> ReadFileBytes(const std::u16string& windowsPath) {
    auto file = files::Locate(windowsPath, nullptr);
    if (!file || !file->exists || file->isFolder) return std::nullopt;
    std::ifstream in(file->host, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void MakeFolder(const std::u16string& windowsPath) {
    auto parts = PartsOf(windowsPath);
    StateLock lock;
    MakeFolders(lock.Doc("files"), parts);
}

// Does nothing for a missing item, and refuses to remove the root without reporting it. The host
// files go first, then the metadata of the item and of all below it.
void RemovePath(const std::u16string& windowsPath) {
    Location item = Must(windowsPath);
    if (!item.exists || item.isRoot) return;
    StateLock lock;
    files::HostRemoveAll(item.host);
    files::ForgetTree(lock.Doc("files"), item.key);
}

bool FileExists(const std::u16string& windowsPath) {
    auto file = files::Locate(windowsPath, nullptr);
    return file && file->exists;
}

DWORD FileAttributes(const std::u16string& windowsPath) {
    auto file = files::Locate(windowsPath, nullptr);
    if (!file || !file->exists) return INVALID_FILE_ATTRIBUTES;
    return WithState("files", [&](json& doc) { return files::ReadMeta(doc, *file).attributes; });
}

// Replaces the whole attribute value rather than adding bits, so a caller who wants to keep the
// others must read them first with FileAttributes.
void SetAttributes(const std::u16string& windowsPath, DWORD attributes) {
    Location file = Must(windowsPath);
    if (!file.exists) throw std::invalid_argument("no such file: " + Utf8(windowsPath));
    WithState("files", [&](json& doc) {
        Meta meta = files::ReadMeta(doc, file);
        meta.attributes = attributes;
        files::WriteMeta(doc, file, meta);
    });
}

std::optional<FileTimes> GetTimes(const std::u16string& windowsPath) {
    auto file = files::Locate(windowsPath, nullptr);
    if (!file || !file->exists) return std::nullopt;
    Meta meta = WithState("files", [&](json& doc) { return files::ReadMeta(doc, *file); });
    return FileTimes{meta.creation, meta.access, meta.write};
}

std::vector<std::string> HoldersOf(const std::u16string& windowsPath) {
    auto file = files::Locate(windowsPath, nullptr);
    return WithState("files", [&](json& doc) {
        std::vector<std::string> holders;
        // Each key is tested before it is indexed, because indexing a missing key of a mutable
        // JSON object would insert it and so change the document by a mere query.
        if (file && doc.contains("holds") && doc["holds"].contains(file->key)) {
            for (const auto& hold : doc["holds"][file->key]) holders.push_back(hold.value("holder", ""));
        }
        return holders;
    });
}

std::vector<DelayedMove> PendingMoves() {
    return WithState("files", [](json& doc) {
        std::vector<DelayedMove> moves;
        if (!doc.contains("delayedMoves")) return moves;
        for (const auto& move : doc["delayedMoves"]) {
            // Fields absent from the document get defaults: an empty destination, which means
            // deletion, and no replacing.
            moves.push_back(
                DelayedMove{Utf16(move.value("from", "")), Utf16(move.value("to", "")), move.value("replace", false)});
        }
        return moves;
    });
}

// Works through a copy of the list in the order of registration, since later moves can depend on
// earlier ones. Deleting A and then moving B to A without replacing works only because A is gone
// by then. The lock is held throughout.
std::vector<DelayedMove> Reboot() {
    StateLock lock;
    std::vector<DelayedMove> moves = PendingMoves();
    std::vector<DelayedMove> failed;
    auto& doc = lock.Doc("files");
    for (const auto& move : moves) {
        if (!PerformAtBoot(doc, move)) failed.push_back(move);
    }
    // Clears the whole list, including the moves that failed. They are handed to the caller and
    // are not tried again at the next restart.
    doc["delayedMoves"] = json::array();
    files::ClearPendingRenames();
    return failed;
}

}  // namespace sim::control
