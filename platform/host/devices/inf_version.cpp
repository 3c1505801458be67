// SetupAPI INF information: the [Version] data of an INF file.
#include <cstddef>
#include <cstring>

#include "platform/host/devices/inf.h"
#include "platform/host/core/machine.h"

using namespace sim;

namespace {

// VersionData holds the INF's path, then each [Version] key and its value,
// every string terminated, and an empty string at the end.
std::u16string VersionData(const std::u16string& path, const inf::InfFile& file) {
    // Every string carries its own terminator and one more closes the list. With path C:\a.inf and
    // the line Class=Printer the result is C:\a.inf, NUL, Class, NUL, Printer, NUL, NUL: 24
    // characters.
    std::u16string data = path + u'\0';
    if (const auto* lines = file.Section(u"Version")) {
        for (const auto& line : *lines) {
            // An empty name would look like the closing empty string, and Lookup would stop there
            // and miss the keys after it.
            if (line.key.empty()) continue;
            // A key without text still adds an empty value, so names and values keep alternating
            // as Lookup expects.
            data += line.key + u'\0' + file.Text(u"Version", line.key).value_or(u"") + u'\0';
        }
    }
    return data + u'\0';
}

// Walks the list that VersionData built. No length is passed, so the walk relies on the closing
// empty string to stop. The first name that matches wins, and a key with an empty value returns an
// empty string, not nullopt.
std::optional<std::u16string> Lookup(const SP_INF_INFORMATION& info, const std::u16string& key) {
    const WCHAR* data = reinterpret_cast<const WCHAR*>(info.VersionData);
    data += std::char_traits<char16_t>::length(data) + 1;
    while (*data) {
        std::u16string name = data;
        data += name.size() + 1;
        std::u16string value = data;
        data += value.size() + 1;
        if (EqualNoCase(name, key)) return value;
    }
    return std::nullopt;
}

}  // namespace

BOOL WINAPI SetupGetInfInformationW(LPCVOID InfSpec, DWORD SearchControl, PSP_INF_INFORMATION ReturnBuffer,
                                    DWORD ReturnBufferSize, PDWORD RequiredSize) {
    // An INF handle is no string, so it must not be read as one; the range check below then turns
    // that search mode down.
    std::u16string name = SearchControl == INFINFO_INF_SPEC_IS_HINF ? u"" : Str(static_cast<LPCWSTR>(InfSpec));
    if (Fault("SetupGetInfInformationW", name)) return FALSE;
    if (!InfSpec || SearchControl < INFINFO_INF_NAME_IS_ABSOLUTE || SearchControl > INFINFO_INF_PATH_LIST_SEARCH ||
        (!ReturnBuffer && ReturnBufferSize)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string path = name;
    // A bare name is looked for in the INF folder under the Windows folder in each of the
    // remaining search modes; a name with a separator is used as given.
    if (SearchControl != INFINFO_INF_NAME_IS_ABSOLUTE && name.find_first_of(u"\\/") == std::u16string::npos)
        path = WindowsFolder() + u"\\INF\\" + name;
    auto file = inf::InfFile::Load(path);
    if (!file) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::u16string data = VersionData(path, *file);
    // The size is in bytes. The 24-character example takes 8 bytes of header and 48 of data, so
    // 56.
    DWORD size = DWORD(offsetof(SP_INF_INFORMATION, VersionData) + data.size() * sizeof(WCHAR));
    if (RequiredSize) *RequiredSize = size;
    if (!ReturnBuffer) return TRUE;
    if (ReturnBufferSize < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    ReturnBuffer->InfStyle = INF_STYLE_WIN4;
    ReturnBuffer->InfCount = 1;
    std::memcpy(ReturnBuffer->VersionData, data.data(), data.size() * sizeof(WCHAR));
    return TRUE;
}

BOOL WINAPI SetupQueryInfVersionInformationW(PSP_INF_INFORMATION InfInformation, UINT InfIndex, PCWSTR Key,
                                             PWSTR ReturnBuffer, DWORD ReturnBufferSize, PDWORD RequiredSize) {
    if (Fault("SetupQueryInfVersionInformationW", Str(Key))) return FALSE;
    if (!InfInformation || InfIndex >= InfInformation->InfCount || !Key || (!ReturnBuffer && ReturnBufferSize)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto value = Lookup(*InfInformation, Key);
    if (!value) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    // Here the size counts characters with the terminator, not bytes: the value Printer needs 8.
    DWORD size = DWORD(value->size() + 1);
    if (RequiredSize) *RequiredSize = size;
    if (!ReturnBuffer) return TRUE;
    if (ReturnBufferSize < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(ReturnBuffer, value->c_str(), size * sizeof(WCHAR));
    return TRUE;
}
