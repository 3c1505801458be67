// Volumes of drive C:: the fixed drive itself, and volumes of other kinds
// mounted on its folders ("system" document, "volumes": lower-case Windows
// path of the mount folder -> drive type).
#include "platform/host/files/model.h"

using namespace sim::files;

namespace {

// The mount folder's key, or nullopt, for a path of parts.
std::optional<std::u16string> MountedRoot(const std::vector<std::u16string>& parts) {
    sim::StateLock lock;
    auto& doc = lock.Doc("system");
    if (!doc.contains("volumes")) return std::nullopt;
    for (size_t count = parts.size(); count > 0; --count) {
        std::vector<std::u16string> prefix(parts.begin(), parts.begin() + long(count));
        Location location = LocateParts(prefix);
        if (doc["volumes"].contains(location.key)) return location.windows;
    }
    return std::nullopt;
}

}  // namespace

BOOL WINAPI GetVolumePathNameW(LPCWSTR lpszFileName, LPWSTR lpszVolumePathName, DWORD cchBufferLength) {
    std::u16string given = sim::Str(lpszFileName);
    if (sim::Fault("GetVolumePathNameW", given)) return FALSE;
    DWORD error = 0;
    auto full = MakeFullPath(given, &error);
    if (!full) {
        SetLastError(error);
        return FALSE;
    }
    std::u16string root = std::u16string(1, full->drive) + u":\\";
    if (full->drive == u'C') {
        if (auto mounted = MountedRoot(full->parts)) root = *mounted + u"\\";
    }
    if (root.size() + 1 > cchBufferLength) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    CopyOut(root, lpszVolumePathName, cchBufferLength);
    return TRUE;
}

UINT WINAPI GetDriveTypeW(LPCWSTR lpRootPathName) {
    std::u16string given = lpRootPathName ? sim::Str(lpRootPathName) : CurrentDirectory().substr(0, 3);
    // Only a root, with its trailing separator, names a drive.
    if (given.empty() || (given.back() != u'\\' && given.back() != u'/')) return DRIVE_NO_ROOT_DIR;
    DWORD error = 0;
    auto full = MakeFullPath(given, &error);
    if (!full || full->drive != u'C') return DRIVE_NO_ROOT_DIR;
    if (full->parts.empty()) return DRIVE_FIXED;
    sim::StateLock lock;
    auto& doc = lock.Doc("system");
    Location location = LocateParts(full->parts);
    if (!location.exists || !doc.contains("volumes") || !doc["volumes"].contains(location.key))
        return DRIVE_NO_ROOT_DIR;
    return doc["volumes"][location.key].get<UINT>();
}

namespace sim::control {

void MountVolume(const std::u16string& folder, UINT driveType) {
    MakeFolder(folder);
    auto location = Locate(folder, nullptr);
    if (!location) throw std::invalid_argument("not a path of drive C: " + Utf8(folder));
    WithState("system", [&](json& doc) { doc["volumes"][location->key] = driveType; });
}

}  // namespace sim::control
