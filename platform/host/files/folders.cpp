// The standard folders of the machine and temporary file names.
#include <fcntl.h>
#include <unistd.h>

#include "platform/host/files/model.h"
#include "platform/host/registry/registry.h"
#include "platform/host/security/security.h"

using namespace sim::files;

namespace {

// Reports the machine's standard folders and makes temporary file names. The three folder
// functions hand a path from sim to CopyOut, whose result is what the caller gets back.
// GetTempFileNameW joins folder, prefix and a hex number; a number given by the caller is only
// formatted into a name, while zero starts a search for a free number that also creates the file.
// That search holds the StateLock from the counter update until metadata and security of the new
// file are recorded.
std::u16string Hex(UINT value) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string text;
    // The body runs once even for 0, which gives "0"; 0x1A3 gives "1A3" with no leading zeros.
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value);
    return text;
}

}  // namespace

// A new process of the user gets TMP and TEMP from the user's environment
// (HKCU\Environment), which the user's own processes may change; the
// machine's processes all start anew, so each reads it. The first of TMP
// and TEMP that is set wins, made full, as Windows does.
DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
    if (sim::Fault("GetTempPathW")) return 0;
    std::u16string folder = sim::TempFolder();
    for (const char16_t* name : {u"TMP", u"TEMP"}) {
        auto value = sim::registry::GetString(u"HKCU\\Environment", name);
        if (!value || value->empty()) continue;
        auto full = MakeFullPath(sim::registry::ExpandEnvironment(*value), nullptr);
        if (full && full->drive == u'C') folder = JoinPath(full->parts);
        break;
    }
    if (!folder.empty() && folder.back() == u'\\') folder.pop_back();
    return CopyOut(folder + u"\\", lpBuffer, nBufferLength);
}

UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
    if (sim::Fault("GetSystemDirectoryW")) return 0;
    return CopyOut(sim::SystemFolder(), lpBuffer, uSize);
}

UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
    if (sim::Fault("GetWindowsDirectoryW")) return 0;
    return CopyOut(sim::WindowsFolder(), lpBuffer, uSize);
}

UINT WINAPI GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName) {
    std::u16string folder = sim::Str(lpPathName);
    if (sim::Fault("GetTempFileNameW", folder)) return 0;
    if (!lpPathName || !lpTempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string base = folder;
    if (base.empty() || (base.back() != u'\\' && base.back() != u'/')) base += u"\\";
    base += sim::Str(lpPrefixString).substr(0, 3);
    auto nameOf = [&](UINT number) { return base + Hex(number) + u".TMP"; };
    auto give = [&](const std::u16string& name, UINT number) -> UINT {
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        name.copy(lpTempFileName, name.size());
        lpTempFileName[name.size()] = 0;
        return number;
    };
    // Only the low 16 bits count, and no file is looked up or created: 0x12345 gives the name
    // ending in 2345.TMP.
    if (uUnique != 0) {
        UINT number = uUnique & 0xFFFF;
        return give(nameOf(number), number);
    }

    // A new empty file under the first free number, counting up from one
    // taken from the clock and a machine-wide counter.
    DWORD error = 0;
    auto location = Locate(folder, &error);
    if (!location || !location->isFolder) {
        SetLastError(location ? ERROR_DIRECTORY : error);
        return 0;
    }
    sim::StateLock lock;
    auto& doc = lock.Doc("files");
    uint64_t counter = doc.value("tempCounter", uint64_t(0)) + 1;
    doc["tempCounter"] = counter;
    UINT start = UINT((sim::NowMs() + counter * 0x9E3) & 0xFFFF);
    for (UINT i = 0; i < 0xFFFF; ++i) {
        // Stays within 1 to 0xFFFF, because 0 means failure to the caller. A start of 0xFFFE gives
        // 0xFFFF and then 1, and the loop tries each number once.
        UINT number = (start + i) % 0xFFFF + 1;
        std::u16string name = nameOf(number);
        auto file = Locate(name, &error);
        if (!file) {
            SetLastError(error);
            return 0;
        }
        if (file->exists) continue;
        if (DWORD denied = CheckAddTo(doc, file->key, false)) {
            SetLastError(denied);
            return 0;
        }
        // O_EXCL refuses a file that appeared on the host after Locate, so existing content is not
        // taken over.
        int fd = open(file->host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        close(fd);
        file->exists = true;
        uint64_t now = sim::NowFileTime();
        WriteMeta(doc, *file, Meta{FILE_ATTRIBUTE_ARCHIVE, now, now, now});
        SecureNew(doc, file->key, false, nullptr);
        return give(name, number);
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}
