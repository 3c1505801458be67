// The loader: an image's imports and load configuration read from its PE
// headers, and the folders searched for each import.
#include "platform/host/processes/loader.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/host/files/files.h"
#include "platform/host/registry/registry.h"

namespace sim {
namespace {

constexpr DWORD kDllNotFound = 0xC0000135;  // STATUS_DLL_NOT_FOUND

constexpr DWORD kSearchDllLoadDir = 0x100;  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
// Flags outside this mask do not affect the search. If none of these is set, Resolve uses the
// longer default folder order.
constexpr DWORD kSearchFlags = kSearchDllLoadDir | LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                               LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

// The KnownDLLs of Windows 10 (HKLM\SYSTEM\CurrentControlSet\Control\Session
// Manager\KnownDLLs), with ntdll and kernelbase, which every process has
// loaded before its imports.
const char16_t* const kKnownDlls[] = {
    u"advapi32.dll", u"clbcatq.dll", u"combase.dll",  u"comdlg32.dll", u"coml2.dll",    u"difxapi.dll",
    u"gdi32.dll",    u"gdiplus.dll", u"imagehlp.dll", u"imm32.dll",    u"kernel32.dll", u"kernelbase.dll",
    u"msctf.dll",    u"msvcrt.dll",  u"normaliz.dll", u"nsi.dll",      u"ntdll.dll",    u"ole32.dll",
    u"oleaut32.dll", u"psapi.dll",   u"rpcrt4.dll",   u"sechost.dll",  u"setupapi.dll", u"shcore.dll",
    u"shell32.dll",  u"shlwapi.dll", u"user32.dll",   u"wldap32.dll",  u"ws2_32.dll",
};

// DLLs of Windows itself in System32 that are not KnownDLLs.
const char16_t* const kSystemDlls[] = {
    u"cfgmgr32.dll", u"comctl32.dll", u"newdev.dll",   u"printui.dll",       u"profapi.dll", u"propsys.dll",
    u"srvcli.dll",   u"netutils.dll", u"urlmon.dll",   u"iertutil.dll",      u"edputil.dll", u"wldp.dll",
    u"uxtheme.dll",  u"version.dll",  u"winspool.drv", u"windowscodecs.dll",
};

template <size_t N>
bool Listed(const char16_t* const (&table)[N], const std::u16string& name) {
    for (const char16_t* entry : table)
        if (EqualNoCase(name, entry)) return true;
    return false;
}

// Reads little-endian values out of an image's bytes; every read is checked.
struct ImageBytes {
    // Only borrowed, so the string must outlive this object.
    const std::string& bytes;

    // Goes from the highest byte down, so the file bytes 50 45 00 00 read as 0x00004550. The
    // result holds at most 4 bytes.
    std::optional<uint32_t> Read(uint64_t offset, int size) const {
        if (offset + size > bytes.size()) return std::nullopt;
        uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i) value = value << 8 | uint8_t(bytes[offset + i]);
        return value;
    }
};

struct SectionMap {
    uint32_t virtualAddress, virtualSize, rawPointer, rawSize;
};

struct PeImage {
    std::vector<std::u16string> importedDlls;
    DWORD dependentLoadFlags = 0;
};

// Turns an address in the loaded image into a position in the file. With a section at address
// 0x1000, virtual size 0x800, raw size 0x200 and raw pointer 0x400, address 0x1010 gives 0x410.
// Address 0x1300 is in the section but beyond its stored bytes, so it has no file position.
std::optional<uint64_t> FileOffset(const std::vector<SectionMap>& sections, uint32_t rva) {
    for (const SectionMap& section : sections) {
        uint32_t extent = std::max(section.virtualSize, section.rawSize);
        // The lower bound is tested first because the unsigned subtraction would wrap for an
        // address below the section.
        if (rva < section.virtualAddress || rva - section.virtualAddress >= extent) continue;
        uint32_t inSection = rva - section.virtualAddress;
        if (inSection >= section.rawSize) return std::nullopt;
        return uint64_t(section.rawPointer) + inSection;
    }
    return std::nullopt;
}

// Takes the missing offset of a failed FileOffset as well, so callers can chain the two. The null
// must come within MAX_PATH characters, which makes 259 the longest name accepted; otherwise the
// result is nullopt.
std::optional<std::u16string> AsciiAt(const ImageBytes& image, std::optional<uint64_t> offset) {
    if (!offset) return std::nullopt;
    std::u16string text;
    for (uint64_t at = *offset; at < image.bytes.size() && text.size() < MAX_PATH; ++at) {
        char c = image.bytes[at];
        if (c == 0) return text;
        // The cast through uint8_t keeps bytes of 0x80 and above from being sign-extended.
        text += char16_t(uint8_t(c));
    }
    return std::nullopt;
}

// The import directory and DependentLoadFlags of a PE image (PE32 or PE32+),
// nullopt for bytes that are not one.
std::optional<PeImage> ReadPeImage(const std::string& bytes) {
    ImageBytes image{bytes};
    if (bytes.compare(0, 2, "MZ") != 0) return std::nullopt;
    auto header = image.Read(0x3C, 4);
    // An offset that leads outside the bytes yields nullopt, which also compares unequal to the
    // signature.
    if (!header || image.Read(*header, 4) != 0x00004550u) return std::nullopt;  // "PE\0\0"
    auto sectionCount = image.Read(*header + 6, 2);
    auto optionalSize = image.Read(*header + 20, 2);
    uint64_t optional = *header + 24;
    auto magic = image.Read(optional, 2);
    if (!sectionCount || !optionalSize || !magic || (*magic != 0x10B && *magic != 0x20B)) return std::nullopt;
    bool wide = *magic == 0x20B;
    // The PE32+ optional header has wider fields, so its data directories start 16 bytes later
    // than in PE32. The directory count is the 4 bytes just before them in both.
    uint64_t directories = optional + (wide ? 112 : 96);
    auto directoryCount = image.Read(optional + (wide ? 108 : 92), 4);
    if (!directoryCount) return std::nullopt;

    std::vector<SectionMap> sections;
    for (uint32_t i = 0; i < *sectionCount; ++i) {
        // The section table starts where the header's own size field says the optional header
        // ends, not after the last directory. Entries are 40 bytes, so entry 2 starts 80 bytes in.
        uint64_t at = optional + *optionalSize + 40ull * i;
        auto virtualSize = image.Read(at + 8, 4), virtualAddress = image.Read(at + 12, 4);
        auto rawSize = image.Read(at + 16, 4), rawPointer = image.Read(at + 20, 4);
        if (!virtualSize || !virtualAddress || !rawSize || !rawPointer) return std::nullopt;
        sections.push_back({*virtualAddress, *virtualSize, *rawPointer, *rawSize});
    }
    auto directory = [&](uint32_t index) -> std::pair<uint32_t, uint32_t> {
        // An absent directory looks the same as an empty one, so callers need only test the
        // address for 0.
        if (index >= *directoryCount) return {0, 0};
        return {image.Read(directories + 8 * index, 4).value_or(0),
                image.Read(directories + 8 * index + 4, 4).value_or(0)};
    };

    PeImage pe;
    auto [importRva, importSize] = directory(1);  // IMAGE_DIRECTORY_ENTRY_IMPORT
    if (importRva != 0) {
        // Descriptors of 20 bytes up to one whose name and thunks are zero.
        for (uint32_t at = importRva;; at += 20) {
            auto descriptor = FileOffset(sections, at);
            // The zero descriptor ends the list, not the directory's size. An address that leaves
            // the sections' stored bytes before then rejects the whole image.
            if (!descriptor) return std::nullopt;
            auto nameRva = image.Read(*descriptor + 12, 4), thunks = image.Read(*descriptor + 16, 4);
            if (!nameRva || !thunks) return std::nullopt;
            if (*nameRva == 0 && *thunks == 0) break;
            auto name = AsciiAt(image, FileOffset(sections, *nameRva));
            if (!name) return std::nullopt;
            pe.importedDlls.push_back(*name);
        }
    }
    auto [configRva, configSize] = directory(10);  // IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG
    // DependentLoadFlags of IMAGE_LOAD_CONFIG_DIRECTORY32 and 64.
    uint32_t flagsOffset = wide ? 78 : 54;
    // Unlike the imports, the load configuration is optional: if it is absent or unreadable the
    // flags stay 0 and the image is still accepted.
    if (auto config = configRva ? FileOffset(sections, configRva) : std::nullopt) {
        auto size = image.Read(*config, 4);
        // Older or shorter structures may end before the field, so both sizes must cover its two
        // bytes: at least 80 for PE32+ and 56 for PE32.
        if (size && *size >= flagsOffset + 2 && configSize >= flagsOffset + 2)
            pe.dependentLoadFlags = image.Read(*config + flagsOffset, 2).value_or(0);
    }
    return pe;
}

// Accepts either separator and drops it: "C:\Apps\tool.exe" gives "C:\Apps". A bare file name
// gives an empty folder, which Resolve skips.
std::u16string FolderOf(const std::u16string& path) {
    auto separator = path.find_last_of(u"\\/");
    return separator == std::u16string::npos ? std::u16string() : path.substr(0, separator);
}

std::u16string Expand(std::u16string text) {
    const std::pair<std::u16string, std::u16string> variables[] = {
        {u"%SystemRoot%", WindowsFolder()}, {u"%windir%", WindowsFolder()}, {u"%USERPROFILE%", u"C:\\Users\\User"}};
    for (const auto& [name, value] : variables) {
        for (size_t at = 0; at + name.size() <= text.size();) {
            if (EqualNoCase(text.substr(at, name.size()), name)) {
                text.replace(at, name.size(), value);
                // Steps over the inserted value, so it is not searched again for the same name.
                // Variables not in the table stay as written.
                at += value.size();
            } else {
                ++at;
            }
        }
    }
    return text;
}

// The folders of PATH as a process of the user gets it at logon: the
// machine's Path, then the user's own (which the user may change).
std::vector<std::u16string> PathFolders() {
    std::u16string machine =
        registry::GetString(u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", u"Path")
            .value_or(u"%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\System32\\Wbem");
    std::u16string user = registry::GetString(u"HKCU\\Environment", u"Path").value_or(u"");
    std::vector<std::u16string> folders;
    std::u16string all = machine + u";" + user;
    // Splits at semicolons and drops empty pieces and trailing separators:
    // "%SystemRoot%\system32;;D:\Tools\" gives the system32 folder under WindowsFolder() and
    // "D:\Tools". After the last piece, begin is size + 1, which ends the loop.
    for (size_t begin = 0; begin <= all.size();) {
        size_t end = all.find(u';', begin);
        if (end == std::u16string::npos) end = all.size();
        std::u16string folder = Expand(all.substr(begin, end - begin));
        while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
        if (!folder.empty()) folders.push_back(folder);
        begin = end + 1;
    }
    return folders;
}

// The listed system DLLs count as present in System32 without a file behind them. Anything else
// must resolve to a regular file; the error_code overload turns a file system error into "not
// found" instead of an exception.
std::optional<std::u16string> FileIn(const std::u16string& folder, const std::u16string& name) {
    if (EqualNoCase(folder, SystemFolder()) && Listed(kSystemDlls, name)) return SystemFolder() + u"\\" + name;
    auto host = files::Resolve(folder + u"\\" + name);
    std::error_code error;
    if (!host || !std::filesystem::is_regular_file(*host, error)) return std::nullopt;
    return files::WindowsPathOf(*host);
}

std::u16string Resolve(const std::u16string& dll, DWORD dependentLoadFlags, const ProcessStart& start) {
    // Comes before any folder, so a file of the same name beside the program is not picked for
    // these DLLs.
    if (Listed(kKnownDlls, dll)) return SystemFolder() + u"\\" + dll;
    std::u16string programFolder = FolderOf(start.image);
    std::vector<std::u16string> folders;
    DWORD flags = dependentLoadFlags & kSearchFlags;
    if (flags) {
        // The importing image is the program itself, so the DLL's load folder and the application
        // folder are the same place.
        if (flags & (kSearchDllLoadDir | LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS))
            folders.push_back(programFolder);
        // System32 comes after the program folder when both are asked for. With
        // LOAD_LIBRARY_SEARCH_SYSTEM32 alone it is the only folder searched, and
        // LOAD_LIBRARY_SEARCH_USER_DIRS alone adds none.
        if (flags & (LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS))
            folders.push_back(SystemFolder());
    } else {
        folders = {programFolder, SystemFolder(), WindowsFolder() + u"\\System", WindowsFolder(), start.currentFolder};
        for (auto& folder : PathFolders()) folders.push_back(folder);
    }
    // The first match wins, so the order built above decides which copy is loaded.
    for (const auto& folder : folders)
        if (!folder.empty())
            if (auto found = FileIn(folder, dll)) return *found;
    return u"";
}

}  // namespace

// A DLL that is not found clears complete but does not stop the loop, so the result lists every
// import, with an empty path for the missing ones. Bytes that ReadPeImage rejects give a default
// ImageLoad.
ImageLoad LoadImports(const std::string& imageBytes, const ProcessStart& start) {
    ImageLoad load;
    auto pe = ReadPeImage(imageBytes);
    if (!pe) return load;
    for (const auto& dll : pe->importedDlls) {
        std::u16string path = Resolve(dll, pe->dependentLoadFlags, start);
        if (path.empty()) load.complete = false;
        load.imports.push_back({dll, path});
    }
    return load;
}

void RecordImageLoad(int pid, const ImageLoad& load) {
    // Held to the end, since entry points into the locked document. A process without an entry is
    // left unrecorded.
    StateLock lock;
    json* entry = FindProcess(lock.Doc("processes"), pid);
    if (!entry) return;
    json imports = json::array();
    for (const auto& import : load.imports) imports.push_back({{"dll", Utf8(import.dll)}, {"path", Utf8(import.path)}});
    (*entry)["imports"] = imports;
    // A missing import ends the process with the loader's status, while its imports stay recorded
    // for LoaderRecordOf.
    if (!load.complete) MarkEnded(*entry, kDllNotFound);
}

BOOL WINAPI SetDefaultDllDirectories(DWORD directoryFlags) {
    if (Fault("SetDefaultDllDirectories")) return FALSE;
    constexpr DWORD allowed = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                              LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    // Zero and any bit outside the four are refused; that includes kSearchDllLoadDir, which an
    // image's dependent load flags may carry.
    if (directoryFlags == 0 || (directoryFlags & ~allowed)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    StateLock lock;
    // The value is only recorded: Resolve goes by the image's own flags and does not read it. The
    // call succeeds even if the process has no entry.
    if (json* entry = FindProcess(lock.Doc("processes"), getpid())) (*entry)["defaultDllDirectories"] = directoryFlags;
    return TRUE;
}

namespace control {

// An unknown process gives no imports and 0. As SetDefaultDllDirectories refuses 0, a 0 here means
// that no accepted call was recorded.
LoaderRecord LoaderRecordOf(int pid) {
    LoaderRecord record{{}, 0};
    StateLock lock;
    json* entry = FindProcess(lock.Doc("processes"), pid);
    if (!entry) return record;
    for (const auto& import : entry->value("imports", json::array()))
        record.imports.push_back({Utf16(import.value("dll", "")), Utf16(import.value("path", ""))});
    record.defaultDllDirectories = entry->value("defaultDllDirectories", DWORD(0));
    return record;
}

}  // namespace control
}  // namespace sim
