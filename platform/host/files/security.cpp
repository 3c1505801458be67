// The descriptors of files and folders on drive C: and the access checks
// of the file functions.
#include "platform/host/files/model.h"
#include "platform/host/security/security.h"

namespace sim::files {
namespace {

using security::Descriptor;

// A fresh Windows installation: system folders that users may only read and
// run from, a temporary folder of the system in which users may create but
// not read what others made, a folder for programs' data in which users
// may make their own, and a profile that belongs to its user. What
// Authenticated Users may do on C:\ itself makes every folder made there
// theirs to change.
struct StandardTop {
    // Must have the form KeyOf produces: lower case, with no final backslash except at the root.
    // The comparison is exact.
    const char* key;
    const char* sddl;
};
const StandardTop kTops[] = {
    {"c:\\", "O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;;0x4;;;AU)(A;OICIIO;0x1301bf;;;AU)"},
    {"c:\\windows",
     "O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:P"
     "(A;OICI;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)"
     "(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"},
    {"c:\\windows\\temp", "O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;CI;0x100026;;;BU)(A;OICIIO;FA;;;CO)"},
    {"c:\\program files",
     "O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:P"
     "(A;OICI;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)"
     "(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"},
    {"c:\\program files (x86)",
     "O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:P"
     "(A;OICI;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)"
     "(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"},
    // Users may make folders and files here and change what they made.
    {"c:\\programdata",
     "O:SYD:P(A;OICIIO;FA;;;CO)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;CI;0x100116;;;BU)"},
    {"c:\\users", "O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;;0x1200a9;;;WD)"},
    {"c:\\users\\user",
     "O:S-1-5-21-1004336348-1177238915-682003330-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"
     "(A;OICI;FA;;;S-1-5-21-1004336348-1177238915-682003330-1001)"},
};

// Gives "c:\windows" for "c:\windows\temp" and "c:\" for "c:\windows", whose backslash is at index
// 2. The root needs its own test: its backslash is at 2 as well, so it would otherwise be its own
// parent and SecurityOf could climb without end.
std::string ParentKey(const std::string& key) {
    size_t slash = key.find_last_of('\\');
    if (slash == std::string::npos || key == "c:\\") return "";
    return slash <= 2 ? "c:\\" : key.substr(0, slash);
}

// A stored descriptor comes before the standard table, so a record can replace the one of a
// standard folder. No result means that the item inherits.
std::optional<Descriptor> OwnDescriptor(json& doc, const std::string& key) {
    if (doc.contains("security") && doc["security"].contains(key))
        return security::ParseSddl(doc["security"][key].get<std::string>());
    for (const StandardTop& top : kTops)
        if (key == top.key) return security::ParseSddl(top.sddl);
    return std::nullopt;
}

// The character after the prefix must be a separator, so "c:\windows2" is not under "c:\windows".
// The root already ends in one, hence the test of folder.back().
bool Under(const std::string& key, const std::string& folder) {
    return key == folder || (key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0 &&
                             (key[folder.size()] == '\\' || folder.back() == '\\'));
}

// Such entries depend on who made the item, which a later look-up cannot know. SecureNew therefore
// stores the descriptor when the folder above has them.
bool HasCreatorEntries(const Descriptor& descriptor) {
    for (const security::Ace& ace : descriptor.dacl)
        if (ace.sid == security::kCreatorOwner) return true;
    return false;
}

DWORD Denied() { return ERROR_ACCESS_DENIED; }

}  // namespace

// Climbs until a folder with a descriptor of its own is found, then applies inheritance one level
// at a time on the way back. An item without a record is given the owner of its folder.
Descriptor SecurityOf(json& doc, const std::string& key, bool folder) {
    if (auto own = OwnDescriptor(doc, key)) return *own;
    std::string parent = ParentKey(key);
    if (parent.empty()) return Descriptor{security::kSystem, false, false, {}};
    Descriptor above = SecurityOf(doc, parent, true);
    return security::Inherit(above, folder, above.owner);
}

void SecureNew(json& doc, const std::string& key, bool folder, const Descriptor* asked) {
    ForgetSecurity(doc, key);
    security::Token token = security::CurrentToken();
    std::string parent = ParentKey(key);
    Descriptor above = parent.empty() ? Descriptor{} : SecurityOf(doc, parent, true);
    Descriptor made = security::Inherit(above, folder, token.defaultOwner);
    if (asked) {
        if (!asked->owner.empty()) made.owner = asked->owner;
        if (asked->daclPresent || asked->protectedDacl) {
            std::vector<security::Ace> entries = asked->dacl;
            if (!asked->protectedDacl) entries.insert(entries.end(), made.dacl.begin(), made.dacl.end());
            made.dacl = entries;
            made.hasDacl = asked->hasDacl;
            made.protectedDacl = asked->protectedDacl;
        }
    }
    // What the folders pass down is computed again on each look-up; only a
    // descriptor of its own is kept.
    if (asked || made.owner != above.owner || HasCreatorEntries(above))
        doc["security"][key] = security::FormatSddl(made);
}

void KeepSecurity(json& doc, const std::string& key, bool folder) {
    if (doc.contains("security") && doc["security"].contains(key)) return;
    // C++17 evaluates the right side of an assignment first, so SecurityOf still sees no record
    // for this key. Once written, the record stops the item from following later changes in the
    // folders above.
    doc["security"][key] = security::FormatSddl(SecurityOf(doc, key, folder));
}

void ForgetSecurity(json& doc, const std::string& key) {
    if (!doc.contains("security")) return;
    auto& entries = doc["security"];
    // Keys are collected first because erasing an entry would invalidate the iterator that is
    // walking the object.
    std::vector<std::string> gone;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (Under(it.key(), key)) gone.push_back(it.key());
    for (const auto& k : gone) entries.erase(k);
}

// Returns 0 when the current token is granted the rights, otherwise the error code, so callers
// compare with 0.
DWORD CheckRights(json& doc, const std::string& key, bool folder, DWORD rights) {
    return security::Granted(SecurityOf(doc, key, folder), security::CurrentToken(), rights) ? 0 : Denied();
}

// Creation is judged by the parent folder, with different rights for files and subfolders. The
// root has no parent and is refused.
DWORD CheckAddTo(json& doc, const std::string& key, bool folder) {
    std::string parent = ParentKey(key);
    if (parent.empty()) return Denied();
    return CheckRights(doc, parent, true, folder ? FILE_ADD_SUBDIRECTORY : FILE_ADD_FILE);
}

// Either right is enough, as on Windows: DELETE on the item itself, or FILE_DELETE_CHILD on the
// folder that holds it.
DWORD CheckDelete(json& doc, const std::string& key, bool folder) {
    if (CheckRights(doc, key, folder, DELETE) == 0) return 0;
    std::string parent = ParentKey(key);
    if (!parent.empty() && CheckRights(doc, parent, true, FILE_DELETE_CHILD) == 0) return 0;
    return Denied();
}

}  // namespace sim::files

namespace sim::control {

std::string SecurityDescriptorOf(const std::u16string& windowsPath) {
    DWORD error = 0;
    auto location = files::Locate(windowsPath, &error);
    // A path that is refused and one that does not exist both give an empty string, so inherited
    // rights are not reported for an item that is not there.
    if (!location || !location->exists) return "";
    StateLock lock;
    return security::FormatSddl(files::SecurityOf(lock.Doc("files"), location->key, location->isFolder));
}

}  // namespace sim::control
