// The registry of the simulated machine, in the state document "registry".
//
// Each key is a node {"name", "written", "values", "subkeys"}. Subkeys are
// filed under their upper-case name, so that lookups ignore letter case and
// enumeration follows Windows' order (names compared in upper case); the
// node keeps the spelling the key was created with. Values form a list in
// creation order, each with its type and its exact bytes in hexadecimal.
// HKCR is the view of HKLM\SOFTWARE\Classes; the other roots are hives of
// their own.
#include "platform/host/registry/registry.h"

#include <cstring>
#include <stdexcept>

#include "platform/host/core/machine.h"

namespace sim::registry {
namespace {

// ClassesRoot has no hive of its own: HiveOf and StoredParts together redirect it into HKLM, and a
// new root needs a case in both as well as in RootText, ParseKey and Resolve.
enum class Root { LocalMachine, CurrentUser, ClassesRoot, Users };

// A key by name, with the path split into components in the caller's spelling. Empty parts mean
// the root itself. The root stays as it was named, so an HKCR key is still displayed as HKCR
// although it is stored under HKLM.
struct KeyName {
    Root root;
    std::vector<std::u16string> parts;
};

std::u16string Upper(std::u16string s) {
    for (auto& c : s) {
        // Covers a-z and the Latin-1 letters 0xE0 to 0xFE, whose capitals lie 0x20 lower. 0xF7 is
        // the division sign, which would otherwise become the multiplication sign 0xD7. Other
        // characters pass unchanged.
        if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c = char16_t(c - 0x20);
    }
    return s;
}

std::u16string RootText(Root root) {
    switch (root) {
        case Root::LocalMachine:
            return u"HKLM";
        case Root::CurrentUser:
            return u"HKCU";
        case Root::ClassesRoot:
            return u"HKCR";
        case Root::Users:
            return u"HKU";
    }
    return u"";
}

// Correct only together with StoredParts: for ClassesRoot this picks HKLM and StoredParts adds the
// path down to Classes.
const char* HiveOf(Root root) {
    switch (root) {
        case Root::CurrentUser:
            return "HKCU";
        case Root::Users:
            return "HKU";
        default:
            return "HKLM";
    }
}

// The path below the hive's top node.
std::vector<std::u16string> StoredParts(const KeyName& key) {
    std::vector<std::u16string> parts;
    // HKCR\.txt becomes SOFTWARE, Classes, .txt below the HKLM node, so both spellings of the path
    // reach one node.
    if (key.root == Root::ClassesRoot) parts = {u"SOFTWARE", u"Classes"};
    parts.insert(parts.end(), key.parts.begin(), key.parts.end());
    return parts;
}

std::u16string DisplayPath(const KeyName& key) {
    std::u16string text = RootText(key.root);
    for (const auto& part : key.parts) text += u"\\" + part;
    return text;
}

void AppendParts(std::vector<std::u16string>& parts, const std::u16string& path) {
    size_t start = 0;
    // Empty components are skipped, so "A\\B\" with a doubled and a trailing backslash gives A and
    // B. When start equals the size, find returns npos, nothing is added, and start moves past the
    // end to stop the loop.
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
}

// The root may be given in short or long form and in any letter case. A path without a known root
// throws std::invalid_argument; the functions taking a path parse it before they lock the state.
KeyName ParseKey(const std::u16string& path) {
    std::vector<std::u16string> parts;
    AppendParts(parts, path);
    if (parts.empty()) throw std::invalid_argument("registry key without a root: \"" + Utf8(path) + "\"");
    std::u16string root = Upper(parts.front());
    parts.erase(parts.begin());
    if (root == u"HKLM" || root == u"HKEY_LOCAL_MACHINE") return {Root::LocalMachine, parts};
    if (root == u"HKCU" || root == u"HKEY_CURRENT_USER") return {Root::CurrentUser, parts};
    if (root == u"HKCR" || root == u"HKEY_CLASSES_ROOT") return {Root::ClassesRoot, parts};
    if (root == u"HKU" || root == u"HKEY_USERS") return {Root::Users, parts};
    throw std::invalid_argument("registry key with an unknown root: \"" + Utf8(path) + "\"");
}

// Subkeys must be filed, found and erased through this one function, or a key stored in one
// spelling would be missed in another.
std::string Slot(const std::u16string& name) { return Utf8(Upper(name)); }

json NewNode(const std::u16string& name) {
    return {{"name", Utf8(name)}, {"written", NowFileTime()}, {"values", json::array()}, {"subkeys", json::object()}};
}

// Walks down from the hive's top node and returns null at the first missing component, without
// creating subkeys. The pointer leads into the state document, so callers use it while they hold
// the StateLock.
json* FindNode(json& hives, const KeyName& key) {
    json* node = &hives[HiveOf(key.root)];
    for (const auto& part : StoredParts(key)) {
        json& subkeys = (*node)["subkeys"];
        auto found = subkeys.find(Slot(part));
        if (found == subkeys.end()) return nullptr;
        node = &*found;
    }
    return node;
}

// Like FindNode, but adds each missing component on the way. The hive's top node must already
// exist, which Hives sees to.
json& MakeNode(json& hives, const KeyName& key, bool* created = nullptr) {
    if (created) *created = false;
    json* node = &hives[HiveOf(key.root)];
    for (const auto& part : StoredParts(key)) {
        json& subkeys = (*node)["subkeys"];
        std::string slot = Slot(part);
        // An existing subkey keeps its name and time. Adding one changes the parent, so the
        // parent's write time moves as well.
        if (!subkeys.contains(slot)) {
            subkeys[slot] = NewNode(part);
            (*node)["written"] = NowFileTime();
            if (created) *created = true;
        }
        node = &subkeys[slot];
    }
    return *node;
}

// A fresh machine has the keys every Windows installation has.
void Seed(json& hives) {
    // The top nodes come first because MakeNode walks down from them and does not build them
    // itself.
    hives["HKLM"] = NewNode(u"HKEY_LOCAL_MACHINE");
    hives["HKCU"] = NewNode(u"HKEY_CURRENT_USER");
    hives["HKU"] = NewNode(u"HKEY_USERS");
    // Intermediate keys come into being along the way: the first path under HKLM\SYSTEM also
    // creates SYSTEM, CurrentControlSet and Control.
    for (const char16_t* path :
         {u"HKLM\\HARDWARE", u"HKLM\\SOFTWARE\\Classes", u"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
          u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class", u"HKLM\\SYSTEM\\CurrentControlSet\\Enum",
          u"HKLM\\SYSTEM\\CurrentControlSet\\Services", u"HKCU\\Software", u"HKU\\.DEFAULT"})
        MakeNode(hives, ParseKey(path));
}

// The presence of HKLM marks a registry that has been seeded, so a stored one is not reset. Taking
// the lock as a parameter keeps callers from reaching the document without it.
json& Hives(StateLock& lock) {
    json& hives = lock.Doc("registry");
    if (!hives.contains("HKLM")) Seed(hives);
    return hives;
}

// Writes lower-case digits, high half first: 0x2F becomes "2f". Unhex relies on the lower case.
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Reverses Hex: for "2f" the digits give 2 and 15, and 2 << 4 | 15 is 0x2F. There is no check for
// other characters, and a last digit without a partner is ignored.
std::vector<uint8_t> Unhex(const std::string& text) {
    auto nibble = [](char c) { return uint8_t(c <= '9' ? c - '0' : c - 'a' + 10); };
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(uint8_t(nibble(text[i]) << 4 | nibble(text[i + 1])));
    return bytes;
}

// Searches the list in order, ignoring letter case. The result points into the array, so it must
// not be kept across an added or erased value.
json* FindValue(json& node, const std::u16string& name) {
    for (auto& value : node["values"]) {
        if (EqualNoCase(Utf16(value["name"].get<std::string>()), name)) return &value;
    }
    return nullptr;
}

Value ReadValue(const json& value) { return {value["type"].get<DWORD>(), Unhex(value["data"].get<std::string>())}; }

// A value written again keeps its place in the enumeration and its spelling.
void PutValue(json& node, const std::u16string& name, DWORD type, const std::vector<uint8_t>& bytes) {
    json* value = FindValue(node, name);
    if (!value) {
        // The new entry starts with its name alone; the type and data are filled in below, on the
        // same path that overwrites an existing value.
        node["values"].push_back({{"name", Utf8(name)}});
        value = &node["values"].back();
    }
    (*value)["type"] = type;
    (*value)["data"] = Hex(bytes);
    node["written"] = NowFileTime();
}

// The write time changes only if something was removed. RegDeleteValueW turns false into
// ERROR_FILE_NOT_FOUND, while DeleteValue ignores it.
bool EraseValue(json& node, const std::u16string& name) {
    json& values = node["values"];
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (EqualNoCase(Utf16((*it)["name"].get<std::string>()), name)) {
            values.erase(it);
            node["written"] = NowFileTime();
            return true;
        }
    }
    return false;
}

// Removes the key from its parent; the hives' top nodes stay.
void EraseNode(json& hives, const KeyName& key) {
    std::vector<std::u16string> parts = StoredParts(key);
    if (parts.empty()) return;
    // The parts are already in stored form, SOFTWARE and Classes included. Keeping ClassesRoot
    // here would make FindNode put that prefix in front a second time, so the parent is named
    // through LocalMachine.
    KeyName parent{key.root == Root::ClassesRoot ? Root::LocalMachine : key.root, parts};
    parent.parts.pop_back();
    json* node = FindNode(hives, parent);
    if (!node) return;
    (*node)["subkeys"].erase(Slot(parts.back()));
    (*node)["written"] = NowFileTime();
}

// Low byte first, as Windows stores strings: 'A' becomes 41 00. TextOf reads the same order back.
std::vector<uint8_t> Utf16Bytes(const std::u16string& text) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(uint8_t(c & 0xFF));
        bytes.push_back(uint8_t(c >> 8));
    }
    return bytes;
}

// Combines pairs of bytes, and a single byte left at the end is dropped. Null characters are kept,
// so callers cut the text where they need to.
std::u16string TextOf(const std::vector<uint8_t>& bytes) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) text += char16_t(bytes[i] | bytes[i + 1] << 8);
    return text;
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

}  // namespace

// The terminator is part of the stored data and counts in its size: "Hi" takes three characters,
// or 6 bytes.
void SetString(const std::u16string& key, const std::u16string& name, const std::u16string& value, DWORD type) {
    std::u16string text = value;
    text += u'\0';
    SetBinary(key, name, type, Utf16Bytes(text));
}

// Each string ends in a null and the list in one more: {"a", "bc"} is stored as a, 0, b, c, 0, 0,
// which makes 12 bytes. An empty list is a single null.
void SetMultiString(const std::u16string& key, const std::u16string& name, const std::vector<std::u16string>& values) {
    std::u16string text;
    for (const auto& value : values) {
        text += value;
        text += u'\0';
    }
    text += u'\0';
    SetBinary(key, name, REG_MULTI_SZ, Utf16Bytes(text));
}

// The bytes are laid out explicitly, lowest first, and GetDword puts them together in the same
// order: 0x12345678 is stored as 78 56 34 12.
void SetDword(const std::u16string& key, const std::u16string& name, DWORD value) {
    SetBinary(key, name, REG_DWORD, {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)});
}

// The other setters end here. Missing keys on the path are created, and neither access rights nor
// elevation are checked, unlike in RegSetValueExW.
void SetBinary(const std::u16string& key, const std::u16string& name, DWORD type, const std::vector<uint8_t>& bytes) {
    KeyName parsed = ParseKey(key);
    StateLock lock;
    PutValue(MakeNode(Hives(lock), parsed), name, type, bytes);
}

// A missing key and a missing value both give nullopt. The result is a decoded copy, so it stays
// usable after the lock is released.
std::optional<Value> GetValue(const std::u16string& key, const std::u16string& name) {
    KeyName parsed = ParseKey(key);
    StateLock lock;
    json* node = FindNode(Hives(lock), parsed);
    json* value = node ? FindValue(*node, name) : nullptr;
    if (!value) return std::nullopt;
    return ReadValue(*value);
}

// An expandable string comes back with its %variables% unexpanded. The text ends at the first
// null, or at the end of the data if no terminator was stored.
std::optional<std::u16string> GetString(const std::u16string& key, const std::u16string& name) {
    auto value = GetValue(key, name);
    if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return std::nullopt;
    std::u16string text = TextOf(value->bytes);
    return text.substr(0, text.find(u'\0'));
}

// Data of the wrong type or of a length other than four is refused, since RegSetValueExW stores
// whatever bytes it is given under REG_DWORD.
std::optional<DWORD> GetDword(const std::u16string& key, const std::u16string& name) {
    auto value = GetValue(key, name);
    if (!value || value->type != REG_DWORD || value->bytes.size() != 4) return std::nullopt;
    const auto& b = value->bytes;
    return DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
}

std::optional<std::vector<std::u16string>> GetMultiString(const std::u16string& key, const std::u16string& name) {
    auto value = GetValue(key, name);
    if (!value || value->type != REG_MULTI_SZ) return std::nullopt;
    std::u16string text = TextOf(value->bytes);
    std::vector<std::u16string> strings;
    size_t start = 0;
    // An empty string ends the list, so a, 0, b, c, 0, 0 gives "a" and "bc" and anything after the
    // double null is left out. A last string without a terminator is still returned.
    while (start < text.size()) {
        size_t end = text.find(u'\0', start);
        if (end == std::u16string::npos) end = text.size();
        if (end == start) break;
        strings.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return strings;
}

// Returns the names as spelled at creation. A missing key gives an empty list, just like one
// without subkeys; KeyExists tells the two apart.
std::vector<std::u16string> SubKeys(const std::u16string& key) {
    KeyName parsed = ParseKey(key);
    StateLock lock;
    std::vector<std::u16string> names;
    if (json* node = FindNode(Hives(lock), parsed)) {
        for (const auto& sub : (*node)["subkeys"]) names.push_back(Utf16(sub["name"].get<std::string>()));
    }
    return names;
}

std::vector<std::u16string> ValueNames(const std::u16string& key) {
    KeyName parsed = ParseKey(key);
    StateLock lock;
    std::vector<std::u16string> names;
    if (json* node = FindNode(Hives(lock), parsed)) {
        for (const auto& value : (*node)["values"]) names.push_back(Utf16(value["name"].get<std::string>()));
    }
    return names;
}

bool KeyExists(const std::u16string& key) {
    KeyName parsed = ParseKey(key);
    StateLock lock;
    return FindNode(Hives(lock), parsed) != nullptr;
}

// Takes the whole subtree with it and does nothing if the key is missing, whereas RegDeleteKeyW
// refuses a key with subkeys and reports a missing one.
void DeleteKey(const std::u16string& key) {
    KeyName parsed = ParseKey(key);
    StateLock lock;
    EraseNode(Hives(lock), parsed);
}

void DeleteValue(const std::u16string& key, const std::u16string& name) {
    KeyName parsed = ParseKey(key);
    StateLock lock;
    if (json* node = FindNode(Hives(lock), parsed)) EraseValue(*node, name);
}

// The Win32 functions.
namespace {

// What an opened HKEY refers to. It holds the key's name, not its node, and the name is looked up
// at each use: a key deleted meanwhile shows up as ERROR_KEY_DELETED. The access is what was
// granted at opening and is not recalculated later.
struct OpenKey : Object {
    KeyName name;
    REGSAM access;
};

// The outcome of resolving an HKEY. The name is a mere placeholder until valid is set, so valid
// has to be tested before the name is used.
struct Target {
    bool valid = false;
    bool predefined = false;
    KeyName name{Root::LocalMachine, {}};
    REGSAM access = 0;
};

// Everything outside HKCU needs an elevated process for writing; HKCR counts as protected because
// it lies in HKLM.
bool Protected(const KeyName& key) { return key.root != Root::CurrentUser; }

REGSAM Allowed(const KeyName& key) { return !Protected(key) || System().elevated ? KEY_ALL_ACCESS : KEY_READ; }

// Does not fail by itself: an unknown handle gives a target with valid unset, and the caller picks
// the status. Predefined roots need no entry in the handle table and get the rights the process
// has now, while opened keys bring the rights they were granted.
Target Resolve(HKEY handle) {
    Target target;
    auto value = reinterpret_cast<ULONG_PTR>(handle);
    const std::pair<HKEY, Root> predefined[] = {{HKEY_LOCAL_MACHINE, Root::LocalMachine},
                                                {HKEY_CURRENT_USER, Root::CurrentUser},
                                                {HKEY_CLASSES_ROOT, Root::ClassesRoot},
                                                {HKEY_USERS, Root::Users}};
    for (const auto& [root, which] : predefined) {
        if (reinterpret_cast<ULONG_PTR>(root) == value) {
            target.valid = target.predefined = true;
            target.name = {which, {}};
            target.access = Allowed(target.name);
            return target;
        }
    }
    if (auto key = HandleAs<OpenKey>(reinterpret_cast<HANDLE>(handle))) {
        target.valid = true;
        target.name = key->name;
        target.access = key->access;
    }
    return target;
}

// The subkey may span several levels, as in "Software\Vendor". An empty one leaves the base key's
// own name.
KeyName Child(const KeyName& base, LPCWSTR subKey) {
    KeyName name = base;
    AppendParts(name.parts, Str(subKey));
    return name;
}

// The path handed to Fault, by which an injected failure can be tied to one key. This is why the
// entry points resolve their handle before asking for a fault; an invalid handle gives an empty
// subject.
std::u16string Subject(const Target& target, LPCWSTR subKey = nullptr) {
    return target.valid ? DisplayPath(Child(target.name, subKey)) : std::u16string();
}

// Registry functions report through their result only, so a fault must not
// leave its code in the last error.
bool Faulted(const char* operation, const std::u16string& subject, LSTATUS* status) {
    DWORD saved = GetLastError();
    DWORD error = 0;
    bool failed = Fault(operation, subject, &error);
    SetLastError(saved);
    if (failed) *status = LSTATUS(error);
    return failed;
}

REGSAM MapGeneric(REGSAM access) {
    if (access & GENERIC_READ) access |= KEY_READ;
    if (access & GENERIC_WRITE) access |= KEY_WRITE;
    if (access & GENERIC_EXECUTE) access |= KEY_EXECUTE;
    if (access & GENERIC_ALL) access |= KEY_ALL_ACCESS;
    // The generic rights have been translated and are removed. The WOW64 view flags and
    // SYNCHRONIZE go too, because they would otherwise count as rights beyond the allowed ones in
    // Grant. Both views therefore lead to the same keys.
    return access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | KEY_WOW64_32KEY | KEY_WOW64_64KEY |
                      SYNCHRONIZE);
}

// One right too many refuses the whole request. Without elevation a key in HKLM allows KEY_READ,
// so GENERIC_READ succeeds and KEY_WRITE is denied because it includes KEY_SET_VALUE.
LSTATUS Grant(const KeyName& key, REGSAM desired, REGSAM* granted) {
    REGSAM allowed = Allowed(key);
    REGSAM wanted = MapGeneric(desired);
    // MAXIMUM_ALLOWED is taken out before the test, as it is a request and not a right. Rights
    // asked for beside it can still cause a denial.
    bool maximum = wanted & MAXIMUM_ALLOWED;
    wanted &= ~REGSAM(MAXIMUM_ALLOWED);
    if (wanted & ~allowed) return ERROR_ACCESS_DENIED;
    *granted = maximum ? allowed : wanted;
    return ERROR_SUCCESS;
}

// The handle table gets a reference to the object; RegCloseKey gives it up through DropHandle.
HKEY NewKey(const KeyName& name, REGSAM access) {
    auto key = std::make_shared<OpenKey>();
    key->name = name;
    key->access = access;
    return reinterpret_cast<HKEY>(NewHandle(key));
}

// Opens a subkey; the handle the path is relative to needs no access right
// of its own, as on Windows.
LSTATUS OpenRelative(const Target& base, LPCWSTR subKey, REGSAM desired, PHKEY result) {
    if (!base.valid) return ERROR_INVALID_HANDLE;
    if (subKey && subKey[0] == u'\\') return ERROR_BAD_PATHNAME;
    KeyName name = Child(base.name, subKey);
    StateLock lock;
    json& hives = Hives(lock);
    // Checked before the subkey, so that a base deleted since it was opened reports
    // ERROR_KEY_DELETED instead of ERROR_FILE_NOT_FOUND.
    if (!FindNode(hives, base.name)) return ERROR_KEY_DELETED;
    if (!FindNode(hives, name)) return ERROR_FILE_NOT_FOUND;
    REGSAM granted = 0;
    // ERROR_SUCCESS is 0, so the condition holds for failures alone. No handle has been made by
    // then, and the result is left alone.
    if (LSTATUS status = Grant(name, desired, &granted)) return status;
    *result = NewKey(name, granted);
    return ERROR_SUCCESS;
}

// The node of an open key with the access it needs, or the status to return.
LSTATUS KeyNode(json& hives, const Target& target, REGSAM needed, json** node) {
    if (!target.valid) return ERROR_INVALID_HANDLE;
    // Every needed bit must be among the rights of the handle itself. An elevated process that
    // opened a key with KEY_READ still cannot write through that handle.
    if ((target.access & needed) != needed) return ERROR_ACCESS_DENIED;
    *node = FindNode(hives, target.name);
    return *node ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// The index counts in the current order, so adding or deleting subkeys between calls shifts what
// it refers to. Nothing is written to the outputs unless the call succeeds.
LSTATUS EnumSubKey(const Target& target, DWORD index, LPWSTR name, DWORD* nameChars, FILETIME* written) {
    StateLock lock;
    json* node = nullptr;
    if (LSTATUS status = KeyNode(Hives(lock), target, KEY_ENUMERATE_SUB_KEYS, &node)) return status;
    json& subkeys = (*node)["subkeys"];
    if (index >= subkeys.size()) return ERROR_NO_MORE_ITEMS;
    auto entry = std::next(subkeys.begin(), index);
    std::u16string text = Utf16((*entry)["name"].get<std::string>());
    // On entry the count is the buffer's capacity with the terminator, on return the length
    // without it: "Microsoft" needs 10 and reports 9.
    if (text.size() + 1 > *nameChars) return ERROR_MORE_DATA;
    std::memcpy(name, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    *nameChars = DWORD(text.size());
    if (written) {
        uint64_t time = (*entry)["written"].get<uint64_t>();
        // A FILETIME is a 64-bit count in two halves, while the node stores it as one number.
        written->dwLowDateTime = DWORD(time);
        written->dwHighDateTime = DWORD(time >> 32);
    }
    return ERROR_SUCCESS;
}

}  // namespace

std::u16string ExpandEnvironment(const std::u16string& text) {
    // Names are listed in upper case because the name between the percent signs is raised with
    // Upper before the comparison. The values describe the simulated machine, not the environment
    // of the host.
    const std::pair<std::u16string, std::u16string> variables[] = {
        {u"SYSTEMROOT", WindowsFolder()},
        {u"WINDIR", WindowsFolder()},
        {u"SYSTEMDRIVE", u"C:"},
        {u"PROGRAMFILES", ProgramFilesFolder()},
        {u"PROGRAMFILES(X86)", ProgramFilesX86Folder()},
        {u"TEMP", TempFolder()},
        {u"TMP", TempFolder()},
        {u"USERPROFILE", u"C:\\Users\\User"},
        {u"PROGRAMDATA", u"C:\\ProgramData"},
        {u"ALLUSERSPROFILE", u"C:\\ProgramData"},
    };
    std::u16string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t open = text.find(u'%', at);
        // Without an opening or a closing percent sign the loop ends, and the rest of the text is
        // appended unchanged.
        size_t close = open == std::u16string::npos ? open : text.find(u'%', open + 1);
        if (close == std::u16string::npos) break;
        out += text.substr(at, open - at);
        std::u16string name = Upper(text.substr(open + 1, close - open - 1));
        const std::u16string* value = nullptr;
        for (const auto& [known, folder] : variables) {
            if (known == name) value = &folder;
        }
        if (value) {
            out += *value;
            at = close + 1;
        } else {
            // An unknown name is copied without its closing percent sign, which may open the next
            // variable. In "100% of %TEMP%" the pair around " of " matches nothing, so "% of " is
            // copied and the search resumes at the second sign, where %TEMP% is found.
            out += text.substr(open, close - open);
            at = close;
        }
    }
    return out + text.substr(at);
}

namespace {

// What RegGetValueW hands out for a stored value: strings terminated (a list
// of strings twice), an expandable string expanded unless the caller says
// otherwise, which then reads as REG_SZ.
Value Delivered(Value value, DWORD flags) {
    if (!IsStringType(value.type)) return value;
    // Completes a half character with a zero byte; TextOf would otherwise drop it.
    if (value.bytes.size() % 2) value.bytes.push_back(0);
    std::u16string text = TextOf(value.bytes);
    if (value.type == REG_EXPAND_SZ && !(flags & RRF_NOEXPAND)) {
        // Expansion applies up to the first null, and the terminator is put back afterwards.
        text = ExpandEnvironment(text.substr(0, text.find(u'\0'))) + u'\0';
        value.type = REG_SZ;
    }
    // Nulls are added only as far as they are missing: "a" as REG_SZ gains one, and a list stored
    // as a, 0 gains its second. The empty list of SetMultiString grows from one null to two.
    const std::u16string end(value.type == REG_MULTI_SZ ? 2 : 1, u'\0');
    while (text.size() < end.size() || text.compare(text.size() - end.size(), end.size(), end) != 0) text += u'\0';
    value.bytes = Utf16Bytes(text);
    return value;
}

// Judges the type after Delivered, so an expanded REG_EXPAND_SZ has to be allowed as REG_SZ. Types
// without a flag of their own pass only when the caller accepts every type.
bool TypeAllowed(DWORD type, DWORD flags) {
    switch (type) {
        case REG_NONE:
            return flags & RRF_RT_REG_NONE;
        case REG_SZ:
            return flags & RRF_RT_REG_SZ;
        case REG_EXPAND_SZ:
            return flags & RRF_RT_REG_EXPAND_SZ;
        case REG_BINARY:
            return flags & RRF_RT_REG_BINARY;
        case REG_DWORD:
            return flags & RRF_RT_REG_DWORD;
        case REG_MULTI_SZ:
            return flags & RRF_RT_REG_MULTI_SZ;
        case REG_QWORD:
            return flags & RRF_RT_REG_QWORD;
        default:
            return (flags & RRF_RT_ANY) == RRF_RT_ANY;
    }
}

// RRF_RT_DWORD and RRF_RT_QWORD take binary data of that number's size only.
bool SizeFits(const Value& value, DWORD flags) {
    if (value.type != REG_BINARY) return true;
    DWORD restriction = flags & RRF_RT_ANY;
    // The comparison is with the exact combination: a caller who allows further types beside these
    // gets binary data of any length.
    if (restriction == RRF_RT_DWORD) return value.bytes.size() == 4;
    if (restriction == RRF_RT_QWORD) return value.bytes.size() == 8;
    return true;
}

LSTATUS GetValueChecked(const Target& target, LPCWSTR subKey, LPCWSTR valueName, DWORD flags, LPDWORD type, PVOID data,
                        LPDWORD dataBytes) {
    // A buffer needs a size to go with it, and a request that allows no type at all could never
    // succeed.
    if ((data && !dataBytes) || !(flags & RRF_RT_ANY)) return ERROR_INVALID_PARAMETER;
    // Expansion turns the value into REG_SZ, so asking for REG_EXPAND_SZ makes sense only with
    // RRF_NOEXPAND. RRF_RT_ANY includes that flag and is exempt.
    if ((flags & RRF_RT_REG_EXPAND_SZ) && !(flags & RRF_NOEXPAND) && (flags & RRF_RT_ANY) != RRF_RT_ANY)
        return ERROR_INVALID_PARAMETER;
    Target key = target;
    HKEY opened = nullptr;
    if (subKey && *subKey) {
        if (LSTATUS status = OpenRelative(target, subKey, KEY_QUERY_VALUE, &opened)) return status;
        // The target holds its own copy of the name and rights, so the temporary handle can be
        // dropped at once and needs no cleanup on the returns below.
        key = Resolve(opened);
        DropHandle(reinterpret_cast<HANDLE>(opened));
    }
    Value value;
    {
        // The lock covers the lookup and the copy; the checks and the caller's buffers come after
        // it is released.
        StateLock lock;
        json* node = nullptr;
        if (LSTATUS status = KeyNode(Hives(lock), key, KEY_QUERY_VALUE, &node)) return status;
        json* stored = FindValue(*node, Str(valueName));
        if (!stored) return ERROR_FILE_NOT_FOUND;
        value = Delivered(ReadValue(*stored), flags);
    }
    if (!TypeAllowed(value.type, flags)) return ERROR_UNSUPPORTED_TYPE;
    if (!SizeFits(value, flags)) return ERROR_DATATYPE_MISMATCH;
    // Set before the size test, so a caller whose buffer is too small still learns the type along
    // with the size it needs.
    if (type) *type = value.type;
    DWORD size = DWORD(value.bytes.size());
    if (data && *dataBytes < size) {
        *dataBytes = size;
        return ERROR_MORE_DATA;
    }
    // A null buffer makes this a size query, which succeeds and reports the byte count after
    // expansion and termination.
    if (data && size) std::memcpy(data, value.bytes.data(), size);
    if (dataBytes) *dataBytes = size;
    return ERROR_SUCCESS;
}

}  // namespace

}  // namespace sim::registry

using namespace sim::registry;
using sim::json;
using sim::StateLock;

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    Target base = Resolve(hKey);
    LSTATUS status = ERROR_SUCCESS;
    // Cleared before the fault check, so an injected failure leaves a null handle too.
    if (phkResult) *phkResult = nullptr;
    if (Faulted("RegOpenKeyExW", Subject(base, lpSubKey), &status)) return status;
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    return OpenRelative(base, lpSubKey, samDesired, phkResult);
}

LSTATUS WINAPI RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    Target base = Resolve(hKey);
    LSTATUS status = ERROR_SUCCESS;
    if (Faulted("RegOpenKeyW", Subject(base, lpSubKey), &status)) return status;
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    // Hands back the caller's own handle and not a second one, so closing the result closes hKey
    // as well.
    if (!lpSubKey || !*lpSubKey) {
        if (!base.valid) return ERROR_INVALID_HANDLE;
        *phkResult = hKey;
        return ERROR_SUCCESS;
    }
    *phkResult = nullptr;
    // This function has no parameter for rights, so it takes all the key allows: KEY_READ for HKLM
    // without elevation, KEY_ALL_ACCESS with it.
    return OpenRelative(base, lpSubKey, MAXIMUM_ALLOWED, phkResult);
}

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition) {
    Target base = Resolve(hKey);
    LSTATUS status = ERROR_SUCCESS;
    if (Faulted("RegCreateKeyExW", Subject(base, lpSubKey), &status)) return status;
    if (!phkResult || !lpSubKey) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (!base.valid) return ERROR_INVALID_HANDLE;
    if (lpSubKey[0] == u'\\') return ERROR_BAD_PATHNAME;
    KeyName name = Child(base.name, lpSubKey);
    StateLock lock;
    json& hives = Hives(lock);
    if (!FindNode(hives, base.name)) return ERROR_KEY_DELETED;
    // Noted before MakeNode, after which the key exists in either case; the disposition depends on
    // it.
    bool exists = FindNode(hives, name) != nullptr;
    REGSAM granted = 0;
    // Grant alone would let an unelevated caller create a key in HKLM by asking for no more than
    // KEY_READ, so creation is refused separately.
    if (!exists && Protected(name) && !sim::System().elevated) return ERROR_ACCESS_DENIED;
    // Comes before MakeNode, so a refused request leaves no new key behind.
    if ((status = Grant(name, samDesired, &granted))) return status;
    MakeNode(hives, name);
    *phkResult = NewKey(name, granted);
    if (lpdwDisposition) *lpdwDisposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
    Target target = Resolve(hKey);
    LSTATUS status = ERROR_SUCCESS;
    if (Faulted("RegCloseKey", Subject(target), &status)) return status;
    if (!target.valid) return ERROR_INVALID_HANDLE;
    // Predefined roots are not in the handle table, and closing them succeeds without effect. The
    // node is not looked up, so the handle of a deleted key can still be closed.
    if (!target.predefined) sim::DropHandle(reinterpret_cast<HANDLE>(hKey));
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName) {
    Target target = Resolve(hKey);
    LSTATUS status = ERROR_SUCCESS;
    if (Faulted("RegEnumKeyW", Subject(target), &status)) return status;
    if (!lpName) return ERROR_INVALID_PARAMETER;
    // cchName is a copy, so the length that EnumSubKey stores there does not reach the caller.
    return EnumSubKey(target, dwIndex, lpName, &cchName, nullptr);
}

LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    Target target = Resolve(hKey);
    LSTATUS status = ERROR_SUCCESS;
    if (Faulted("RegEnumKeyExW", Subject(target), &status)) return status;
    if (!lpName || !lpcchName || lpReserved || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
    if ((status = EnumSubKey(target, dwIndex, lpName, lpcchName, lpftLastWriteTime))) return status;
    // Keys here have no class.
    if (lpClass) {
        if (*lpcchClass < 1) return ERROR_MORE_DATA;
        lpClass[0] = 0;
    }
    if (lpcchClass) *lpcchClass = 0;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
    Target target = Resolve(hKey);
    LSTATUS status = ERROR_SUCCESS;
    if (Faulted("RegQueryValueExW", Subject(target), &status)) return status;
    // lpReserved must be null, and a buffer without a size is refused, as its capacity would be
    // unknown.
    if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
    Value value;
    {
        StateLock lock;
        json* node = nullptr;
        if ((status = KeyNode(Hives(lock), target, KEY_QUERY_VALUE, &node))) return status;
        json* stored = FindValue(*node, sim::Str(lpValueName));
        if (!stored) return ERROR_FILE_NOT_FOUND;
        // Returns the stored bytes as they are. Strings are neither terminated nor expanded here,
        // in contrast to RegGetValueW.
        value = ReadValue(*stored);
    }
    if (lpType) *lpType = value.type;
    DWORD size = DWORD(value.bytes.size());
    // Windows leaves the buffer's contents undefined on ERROR_MORE_DATA; here
    // they stay as they were.
    if (lpData && *lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    if (lpData && size) std::memcpy(lpData, value.bytes.data(), size);
    if (lpcbData) *lpcbData = size;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                            LPDWORD pcbData) {
    Target target = Resolve(hkey);
    LSTATUS status = ERROR_SUCCESS;
    // Saved up front because GetValueChecked replaces *pcbData with the needed size on
    // ERROR_MORE_DATA. For a 4-byte buffer and a 10-byte value, clearing by the new size would
    // write 6 bytes past the end.
    DWORD capacity = pcbData ? *pcbData : 0;
    if (!Faulted("RegGetValueW", Subject(target, lpSubKey), &status))
        status = GetValueChecked(target, lpSubKey, lpValue, dwFlags, pdwType, pvData, pcbData);
    // Without RRF_ZEROONFAILURE the buffer's contents are undefined after a
    // failure; here they stay as they were.
    if (status != ERROR_SUCCESS && pvData && (dwFlags & RRF_ZEROONFAILURE)) std::memset(pvData, 0, capacity);
    return status;
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData) {
    Target target = Resolve(hKey);
    LSTATUS status = ERROR_SUCCESS;
    if (Faulted("RegSetValueExW", Subject(target), &status)) return status;
    StateLock lock;
    json* node = nullptr;
    if ((status = KeyNode(Hives(lock), target, KEY_SET_VALUE, &node))) return status;
    if (!lpData && cbData) return ERROR_NOACCESS;
    // Stored exactly as passed, with no terminator added and no check of the size against the
    // type. A null lpData with cbData 0 gives an empty value.
    PutValue(*node, sim::Str(lpValueName), dwType, std::vector<uint8_t>(lpData, lpData + cbData));
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    Target base = Resolve(hKey);
    LSTATUS status = ERROR_SUCCESS;
    if (Faulted("RegDeleteKeyW", Subject(base, lpSubKey), &status)) return status;
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    if (!base.valid) return ERROR_INVALID_HANDLE;
    // An empty subkey names the opened key itself, which can be deleted this way. The rights in
    // the handle are not consulted; elevation decides for protected keys.
    KeyName name = Child(base.name, lpSubKey);
    StateLock lock;
    json& hives = Hives(lock);
    if (!FindNode(hives, base.name)) return ERROR_KEY_DELETED;
    json* node = FindNode(hives, name);
    if (!node) return ERROR_FILE_NOT_FOUND;
    // Windows refuses a root, a key it may not delete and a key that still
    // has subkeys alike with ERROR_ACCESS_DENIED.
    if (name.parts.empty() || (Protected(name) && !sim::System().elevated) || !(*node)["subkeys"].empty())
        return ERROR_ACCESS_DENIED;
    EraseNode(hives, name);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    Target target = Resolve(hKey);
    LSTATUS status = ERROR_SUCCESS;
    if (Faulted("RegDeleteValueW", Subject(target), &status)) return status;
    StateLock lock;
    json* node = nullptr;
    if ((status = KeyNode(Hives(lock), target, KEY_SET_VALUE, &node))) return status;
    return EraseValue(*node, sim::Str(lpValueName)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
    Target base = Resolve(hKey);
    LSTATUS status = ERROR_SUCCESS;
    if (Faulted("RegDeleteTreeW", Subject(base, lpSubKey), &status)) return status;
    // DELETE is not part of KEY_READ, so without elevation a tree outside HKCU is refused.
    const REGSAM needed = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;
    StateLock lock;
    json& hives = Hives(lock);
    json* node = nullptr;
    if (!lpSubKey) {
        // Without a subkey the key itself stays and loses its contents.
        if ((status = KeyNode(hives, base, needed | KEY_SET_VALUE, &node))) return status;
        (*node)["subkeys"] = json::object();
        (*node)["values"] = json::array();
        (*node)["written"] = sim::NowFileTime();
        return ERROR_SUCCESS;
    }
    if (!base.valid) return ERROR_INVALID_HANDLE;
    KeyName name = Child(base.name, lpSubKey);
    if (!FindNode(hives, base.name)) return ERROR_KEY_DELETED;
    if (!FindNode(hives, name)) return ERROR_FILE_NOT_FOUND;
    REGSAM granted = 0;
    // Grant would accept a root for an elevated process, so roots are refused here; they can still
    // be emptied by passing no subkey.
    if (name.parts.empty()) return ERROR_ACCESS_DENIED;
    // Used purely as a permission check on the key to be deleted, and the granted rights are not
    // needed afterwards. The subkeys are not checked one by one: EraseNode removes the node with
    // all it contains.
    if ((status = Grant(name, needed, &granted))) return status;
    EraseNode(hives, name);
    return ERROR_SUCCESS;
}
