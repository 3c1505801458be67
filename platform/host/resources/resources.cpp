/*
 * Parses compiled .res content into modules held in memory and answers the Win32 resource calls
 * from them. Named requests meet in Lookup, which resolves the module, matches type and name and
 * then picks a language copy. The address of the entry found serves as the HRSRC, which
 * SizeofResource and LoadResource check against the recorded entries before reading through it.
 * String and icon loading decode their own block formats on top of the same lookup. A module must
 * be fully parsed before it is registered, since handles and data pointers refer straight into its
 * entries.
 */
#include "platform/host/resources/resources.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "platform/host/core/machine.h"

// The program's compiled resources, linked in by the build (see
// cmake/resources.cmake); absent in programs built without resources.
extern "C" {
// A weak symbol may stay unresolved, which leaves its address null, so ProgramModule has to test
// the address before it reads the size.
extern const unsigned char qel_program_resources[] __attribute__((weak));
extern const std::size_t qel_program_resources_size __attribute__((weak));
}

namespace sim::resources {
namespace {

struct Module {
    bool hasResources = false;
    std::vector<ResourceEntry> entries;
};

struct Registry {
    std::mutex mutex;
    std::vector<std::unique_ptr<Module>> modules;
    std::set<const ResourceEntry*> entries;
    std::map<std::pair<const Module*, std::u16string>, HICON> icons;
};

// The registry is allocated on first use and never deleted, so handles stay usable even while
// static objects are destroyed at exit.
Registry& Modules() {
    static Registry* registry = new Registry();
    return *registry;
}

HINSTANCE Register(std::unique_ptr<Module> module) {
    auto& registry = Modules();
    std::lock_guard<std::mutex> guard(registry.mutex);
    // These addresses survive the move below, because moving the unique_ptr leaves the Module in
    // place. Adding to its entries later could reallocate them and leave the set and issued
    // handles dangling.
    for (const auto& entry : module->entries) registry.entries.insert(&entry);
    registry.modules.push_back(std::move(module));
    return reinterpret_cast<HINSTANCE>(registry.modules.back().get());
}

const Module* ModuleOf(HINSTANCE instance) {
    // On its first call ProgramModule registers the module and takes the registry mutex to do so.
    // Calling it under the lock below would then deadlock, as std::mutex is not recursive.
    if (!instance) instance = ProgramModule();
    auto& registry = Modules();
    std::lock_guard<std::mutex> guard(registry.mutex);
    for (const auto& module : registry.modules)
        if (reinterpret_cast<HINSTANCE>(module.get()) == instance) return module.get();
    return nullptr;
}

const ResourceEntry* EntryOf(HRSRC resource) {
    auto* entry = reinterpret_cast<const ResourceEntry*>(resource);
    auto& registry = Modules();
    std::lock_guard<std::mutex> guard(registry.mutex);
    return registry.entries.count(entry) ? entry : nullptr;
}

// The .res format: records of a RESOURCEHEADER (DataSize, HeaderSize, type
// and name each as 0xFFFF + ordinal or a terminated UTF-16 string, DWORD
// alignment, DataVersion, MemoryFlags, LanguageId, Version, Characteristics)
// and the data, each record DWORD-aligned. The first record is empty.
class Reader {
public:
    Reader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    bool Word(size_t at, size_t end, WORD* value) const {
        // The bound is exclusive and may lie before the end of the buffer, so a header field
        // cannot run on into the data. Bytes are read in little-endian order: 0x20 0x01 gives
        // 0x0120.
        if (at + 2 > end || end > size_) return false;
        *value = WORD(bytes_[at] | (bytes_[at + 1] << 8));
        return true;
    }
    bool Dword(size_t at, size_t end, DWORD* value) const {
        WORD low, high;
        if (!Word(at, end, &low) || !Word(at + 2, end, &high)) return false;
        *value = DWORD(low) | (DWORD(high) << 16);
        return true;
    }
    // Reads one type or name and moves the position past it. The ordinal form takes 4 bytes, so FF
    // FF 0A 00 gives ordinal 10; the text "AB" takes 6, terminator included.
    bool Id(size_t* at, size_t end, ResourceId* id) const {
        WORD first;
        if (!Word(*at, end, &first)) return false;
        if (first == 0xFFFF) {
            if (!Word(*at + 2, end, &id->ordinal)) return false;
            *at += 4;
            return true;
        }
        for (WORD c = first; c != 0;) {
            id->text += char16_t(c);
            *at += 2;
            if (!Word(*at, end, &c)) return false;
        }
        *at += 2;
        return !id->text.empty();
    }

private:
    const uint8_t* bytes_;
    size_t size_;
};

// Fails at the first malformed record, possibly after earlier ones were added to the list, so
// callers must discard the module on false.
bool Parse(const uint8_t* bytes, size_t size, std::vector<ResourceEntry>* entries) {
    Reader reader(bytes, size);
    bool first = true;
    for (size_t offset = 0; offset < size;) {
        DWORD dataSize, headerSize;
        if (!reader.Dword(offset, size, &dataSize) || !reader.Dword(offset + 4, size, &headerSize)) return false;
        size_t headerEnd = offset + headerSize;
        // The header must cover at least the two sizes just read, and the data must fit in the
        // input. The sum is widened so that a large dataSize cannot wrap where size_t has 32 bits.
        if (headerSize < 8 || headerEnd > size || uint64_t(headerEnd) + dataSize > size) return false;
        ResourceEntry entry;
        size_t at = offset + 8;
        if (!reader.Id(&at, headerEnd, &entry.type) || !reader.Id(&at, headerEnd, &entry.name)) return false;
        at = (at + 3) & ~size_t(3);
        if (!reader.Word(at + 6, headerEnd, &entry.language) || at + 16 > headerEnd) return false;
        bool empty = entry.type.text.empty() && entry.type.ordinal == 0;
        // The record with type ordinal 0 has to come first and may not come again; either breach
        // makes the two flags differ.
        if (first != empty) return false;
        if (!empty) entry.data.assign(bytes + headerEnd, bytes + headerEnd + dataSize);
        if (!empty) entries->push_back(std::move(entry));
        first = false;
        // Skips the padding after the data: a record ending at byte 37 is followed by one at 40.
        // If the last record lacks padding, the offset passes the size and the loop ends.
        offset = (headerEnd + dataSize + 3) & ~size_t(3);
    }
    // An input of zero bytes never clears the flag and is refused; one holding just the empty
    // record gives a valid module without entries.
    return !first;
}

// MAKEINTRESOURCE values and "#<decimal>" strings are ordinals.
ResourceId IdOf(LPCWSTR value) {
    ResourceId id;
    if (IS_INTRESOURCE(value)) {
        id.ordinal = WORD(reinterpret_cast<ULONG_PTR>(value));
        return id;
    }
    std::u16string text = Str(value);
    if (text.size() > 1 && text[0] == u'#') {
        unsigned number = 0;
        bool digits = true;
        // "#101" builds up 1, 10, 101 and becomes that ordinal. "#1x" and "#70000" fall through
        // and stay text, with their "#".
        for (size_t i = 1; i < text.size() && digits; ++i) {
            digits = text[i] >= u'0' && text[i] <= u'9';
            number = number * 10 + (text[i] - u'0');
        }
        if (digits && number <= 0xFFFF) {
            id.ordinal = WORD(number);
            return id;
        }
    }
    id.text = text;
    return id;
}

// Windows keeps resource names in capitals and capitalises the names asked
// for, so names match without regard to case.
bool Same(const ResourceId& a, const ResourceId& b) {
    // An ordinal never matches a text, so the name "101" and the ordinal 101 are two different
    // resources.
    if (a.text.empty() || b.text.empty()) return a.text.empty() && b.text.empty() && a.ordinal == b.ordinal;
    return EqualNoCase(a.text, b.text);
}

// Fault subjects: "<type>\<name>", text in lower case, ordinals as "#<n>".
std::u16string Describe(const ResourceId& id) {
    return id.text.empty() ? Utf16("#" + std::to_string(id.ordinal)) : Lower(id.text);
}

// The user interface language, its language without sublanguage, neutral,
// English (United States), English; then whichever copy comes first.
std::vector<WORD> PreferredLanguages() {
    LANGID ui = System().uiLanguage;
    return {ui, WORD(MAKELANGID(PRIMARYLANGID(ui), SUBLANG_NEUTRAL)), WORD(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)),
            WORD(MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT)), WORD(MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL))};
}

// language: one language, or none to choose as FindResourceW does.
const ResourceEntry* Lookup(HINSTANCE instance, LPCWSTR typeName, LPCWSTR resourceName, std::optional<WORD> language,
                            DWORD* error) {
    const Module* module = ModuleOf(instance);
    if (!module || !module->hasResources) {
        *error = ERROR_RESOURCE_DATA_NOT_FOUND;
        return nullptr;
    }
    ResourceId type = IdOf(typeName), name = IdOf(resourceName);
    bool typeFound = false;
    std::vector<const ResourceEntry*> copies;
    for (const auto& entry : module->entries) {
        if (!Same(entry.type, type)) continue;
        typeFound = true;
        if (Same(entry.name, name)) copies.push_back(&entry);
    }
    if (copies.empty()) {
        *error = typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
        return nullptr;
    }
    std::vector<WORD> wanted = language ? std::vector<WORD>{*language} : PreferredLanguages();
    // Languages form the outer loop, so a preferred language wins over the order of the copies in
    // the file.
    for (WORD candidate : wanted)
        for (const ResourceEntry* copy : copies)
            if (copy->language == candidate) return copy;
    if (!language) return copies.front();
    *error = ERROR_RESOURCE_LANG_NOT_FOUND;
    return nullptr;
}

// A string block holds sixteen counted strings, the first for id 16 * (block - 1).
bool StringInBlock(const ResourceEntry& block, UINT index, const char16_t** text, int* length) {
    // The block has no index table, so each earlier string is stepped over by its count. If the
    // first two counts are 0 and 2, string 0 ends at byte 2 and the text of string 1 starts at
    // byte 4.
    Reader reader(block.data.data(), block.data.size());
    size_t at = 0;
    for (UINT i = 0;; ++i) {
        WORD count;
        if (!reader.Word(at, block.data.size(), &count)) return false;
        at += 2;
        if (at + size_t(count) * 2 > block.data.size()) return false;
        if (i == index) {
            *text = reinterpret_cast<const char16_t*>(block.data.data() + at);
            *length = count;
            return count != 0;
        }
        at += size_t(count) * 2;
    }
}

struct Icon : Object {
    const ResourceEntry* image = nullptr;
};

// The image LoadIconW takes from a group: the one nearest to the standard
// icon size of 32 pixels, the deepest colour among equals.
bool ChooseIconImage(const ResourceEntry& group, WORD* imageId) {
    Reader reader(group.data.data(), group.data.size());
    size_t size = group.data.size();
    WORD type, count;
    if (!reader.Word(2, size, &type) || !reader.Word(4, size, &count) || type != 1 || count == 0) return false;
    int bestDistance = 0, bestDepth = 0;
    for (WORD i = 0; i < count; ++i) {
        // Image records of 14 bytes follow the 6-byte header, so the second starts at byte 20. A
        // record has the width at byte 0, the colour depth at 6 and the image's id at 12.
        size_t at = 6 + size_t(i) * 14;
        WORD depth, id;
        if (at + 14 > size || !reader.Word(at + 6, size, &depth) || !reader.Word(at + 12, size, &id)) return false;
        int width = group.data[at] == 0 ? 256 : group.data[at];
        int distance = std::abs(width - 32);
        // With images of 16 pixels at depth 32, 32 at depth 4 and 32 at depth 8, the distances are
        // 16, 0 and 0, and the third wins by depth. A full tie keeps the earlier one.
        if (i == 0 || distance < bestDistance || (distance == bestDistance && depth > bestDepth)) {
            bestDistance = distance;
            bestDepth = depth;
            *imageId = id;
        }
    }
    return true;
}

const uint8_t kNoBytes = 0;

}  // namespace

HINSTANCE ProgramModule() {
    // The module is built on the first call and registered even when the program has no resources,
    // so the handle is non-null and Lookup can report the missing data.
    static HINSTANCE program = [] {
        auto module = std::make_unique<Module>();
        if (&qel_program_resources_size && qel_program_resources_size) {
            if (!Parse(qel_program_resources, qel_program_resources_size, &module->entries)) {
                std::fprintf(stderr, "simulated machine: the program's embedded resources are damaged\n");
                std::abort();
            }
            module->hasResources = true;
        }
        return Register(std::move(module));
    }();
    return program;
}

HINSTANCE LoadModuleFromFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto module = std::make_unique<Module>();
    if (!Parse(bytes.data(), bytes.size(), &module->entries)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    module->hasResources = true;
    return Register(std::move(module));
}

const std::vector<uint8_t>* Find(HINSTANCE module, LPCWSTR type, LPCWSTR name) {
    DWORD error = 0;
    const ResourceEntry* entry = Lookup(module, type, name, std::nullopt, &error);
    if (!entry) SetLastError(error);
    return entry ? &entry->data : nullptr;
}

const std::vector<ResourceEntry>* Entries(HINSTANCE instance) {
    const Module* module = ModuleOf(instance);
    return module ? &module->entries : nullptr;
}

const ResourceEntry* IconImage(HICON icon) {
    auto found = HandleAs<Icon>(reinterpret_cast<HANDLE>(icon));
    return found ? found->image : nullptr;
}

}  // namespace sim::resources

using namespace sim::resources;

HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
    if (sim::Fault("FindResourceW", Describe(IdOf(lpType)) + u"\\" + Describe(IdOf(lpName)))) return nullptr;
    DWORD error = 0;
    const ResourceEntry* entry = Lookup(hModule, lpType, lpName, std::nullopt, &error);
    if (!entry) SetLastError(error);
    return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(entry));
}

HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage) {
    if (sim::Fault("FindResourceExW", Describe(IdOf(lpType)) + u"\\" + Describe(IdOf(lpName)))) return nullptr;
    std::optional<WORD> language;
    // Neutral means no fixed language, so the preference order applies. Another value must match
    // exactly: asking for 0x0407 when only 0x0409 exists fails with ERROR_RESOURCE_LANG_NOT_FOUND.
    if (wLanguage != MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)) language = wLanguage;
    DWORD error = 0;
    const ResourceEntry* entry = Lookup(hModule, lpType, lpName, language, &error);
    if (!entry) SetLastError(error);
    return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(entry));
}

DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
    // The handle alone identifies the entry; hModule is not used. This check must precede the
    // fault test, whose subject is read from the entry.
    const ResourceEntry* entry = EntryOf(hResInfo);
    if (!entry) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (sim::Fault("SizeofResource", Describe(entry->type) + u"\\" + Describe(entry->name))) return 0;
    return DWORD(entry->data.size());
}

HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
    const ResourceEntry* entry = EntryOf(hResInfo);
    if (!entry) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (sim::Fault("LoadResource", Describe(entry->type) + u"\\" + Describe(entry->name))) return nullptr;
    // An empty resource still loads: the handle only has to be non-NULL.
    const uint8_t* bytes = entry->data.empty() ? &kNoBytes : entry->data.data();
    // The handle is the address of the stored bytes themselves, so nothing is allocated and
    // LockResource can return it unchanged.
    return const_cast<uint8_t*>(bytes);
}

LPVOID WINAPI LockResource(HGLOBAL hResData) {
    if (hResData && sim::Fault("LockResource")) return nullptr;
    return hResData;
}

// Resources stay loaded with their module; FreeResource is a no-op that
// returns FALSE, as on every 32-bit Windows.
BOOL WINAPI FreeResource(HGLOBAL hResData) { return FALSE; }

LANGID WINAPI GetUserDefaultUILanguage(void) { return sim::System().uiLanguage; }

int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
    if (sim::Fault("LoadStringW", sim::Utf16(std::to_string(uID)))) return 0;
    if (!lpBuffer || cchBufferMax < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD error = 0;
    // String 101 is in block 7 (101 >> 4 is 6, plus 1) at index 5 (101 & 15).
    const ResourceEntry* block = Lookup(hInstance, RT_STRING, MAKEINTRESOURCEW((uID >> 4) + 1), std::nullopt, &error);
    const char16_t* text = nullptr;
    int length = 0;
    if (!block || !StringInBlock(*block, uID & 15, &text, &length)) {
        SetLastError(block ? DWORD(ERROR_RESOURCE_NAME_NOT_FOUND) : error);
        return 0;
    }
    if (cchBufferMax == 0) {
        // The caller gets a read-only pointer to the text, which is not terminated.
        *reinterpret_cast<LPCWSTR*>(lpBuffer) = text;
        return length;
    }
    // One place is kept for the terminator: ten characters into a buffer of five copies four, and
    // a buffer of one gets just the terminator.
    int copied = length < cchBufferMax - 1 ? length : cchBufferMax - 1;
    std::memcpy(lpBuffer, text, size_t(copied) * sizeof(WCHAR));
    lpBuffer[copied] = 0;
    return copied;
}

HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
    std::u16string name = Describe(IdOf(lpIconName));
    if (sim::Fault("LoadIconW", name)) return nullptr;
    // NULL asks for a system icon; the simulated machine has none.
    const ResourceEntry* group = nullptr;
    DWORD error = ERROR_RESOURCE_NAME_NOT_FOUND;
    if (hInstance) group = Lookup(hInstance, RT_GROUP_ICON, lpIconName, std::nullopt, &error);
    if (!group) {
        SetLastError(error);
        return nullptr;
    }
    WORD imageId = 0;
    if (!ChooseIconImage(*group, &imageId)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // The group merely describes its images; the pixels are in a separate RT_ICON resource, found
    // by ordinal and with its own language choice.
    const ResourceEntry* image = Lookup(hInstance, RT_ICON, MAKEINTRESOURCEW(imageId), std::nullopt, &error);
    if (!image) {
        SetLastError(error);
        return nullptr;
    }
    // Icons from LoadIconW are shared: the same module and name give the same handle.
    auto key = std::make_pair(ModuleOf(hInstance), name);
    // The key has to be built before this lock, since ModuleOf takes the same mutex. Holding the
    // lock from search to insertion gives two threads asking at once the same handle.
    auto& registry = Modules();
    std::lock_guard<std::mutex> guard(registry.mutex);
    auto found = registry.icons.find(key);
    if (found != registry.icons.end()) return found->second;
    auto icon = std::make_shared<Icon>();
    icon->image = image;
    HICON handle = reinterpret_cast<HICON>(sim::NewHandle(icon));
    registry.icons[key] = handle;
    return handle;
}
