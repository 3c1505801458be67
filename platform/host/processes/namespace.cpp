// Boundary descriptors and private namespaces. A namespace is machine-wide,
// in the state document "namespaces":
//   "<boundary name>|<SID>|<SID>..." -> {"holders": [{"pid", "stamp", "handles"}]}
// and lives while a running process has it open. Only a process whose token
// holds every SID of the boundary may create or open it; as on Windows, a
// group the token holds for deny only counts, so Administrators alone does
// not keep a process of the user at medium integrity out. What does is the
// integrity label of the boundary (Windows 7 and later): a process below
// that mandatory level may neither create nor open the namespace. The label
// is part of the boundary, so a namespace bounded without it is another
// one. The alias prefixes are this process's own.
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/host/processes/processes.h"
#include "platform/host/security/security.h"

namespace sim {
namespace {

struct Boundary : Object {
    std::string name;
    std::vector<std::string> sids;
    DWORD label = 0;  // the mandatory level's RID; 0 without a label
};

std::string KeyOf(const Boundary& boundary) {
    std::vector<std::string> sids = boundary.sids;
    std::sort(sids.begin(), sids.end());
    std::string key = boundary.name;
    for (const std::string& sid : sids) key += "|" + sid;
    if (boundary.label) key += "|label:" + std::to_string(boundary.label);
    return key;
}

// Aliases() hands out a bare reference, so its callers take this mutex first.
std::mutex aliasesMutex;
std::map<std::u16string, std::string>& Aliases() {  // lower-case alias -> namespace key
    static std::map<std::u16string, std::string> aliases;
    return aliases;
}

void Prune(json& doc, const std::string& key) {
    if (!doc.contains(key)) return;
    json kept = json::array();
    for (auto& holder : doc[key]["holders"]) {
        auto stamp = ProcessStamp(holder.value("pid", 0));
        if (stamp && *stamp == holder.value("stamp", uint64_t(0))) kept.push_back(holder);
    }
    if (kept.empty()) doc.erase(key);
    else doc[key]["holders"] = kept;
}

// Keeps one record per process with a handle count. A second open by the same process raises
// handles from 1 to 2, and DropHolder takes it down again one by one.
void AddHolder(json& entry) {
    int pid = getpid();
    for (auto& holder : entry["holders"]) {
        if (holder.value("pid", 0) != pid) continue;
        holder["handles"] = holder.value("handles", 0) + 1;
        return;
    }
    entry["holders"].push_back({{"pid", pid}, {"stamp", ProcessStamp(pid).value_or(0)}, {"handles", 1}});
}

struct Namespace : Object {
    ~Namespace() override {
        {
            // The mutex is released before WithState is entered below, so the two are not held
            // together here.
            std::lock_guard<std::mutex> guard(aliasesMutex);
            auto found = Aliases().find(alias);
            // The alias is erased only while it still stands for this key; one that maps to
            // another namespace is left alone.
            if (found != Aliases().end() && found->second == key) Aliases().erase(found);
        }
        WithState("namespaces", [&](json& doc) { DropHolder(doc, key); });
    }
    std::string key;
    std::u16string alias;
};

bool TokenHolds(const Boundary& boundary) {
    security::Token token = security::CurrentToken();
    for (const std::string& sid : boundary.sids)
        if (!security::HoldsSid(token, sid)) return false;
    return token.integrity >= boundary.label;
}

HANDLE Fail(DWORD error) {
    SetLastError(error);
    return NULL;
}

// Opens or creates the namespace of the boundary under the alias.
HANDLE Take(LPVOID boundaryDescriptor, LPCWSTR aliasPrefix, bool create) {
    auto boundary = HandleAs<Boundary>(boundaryDescriptor);
    // Lower-cased because KernelObjectName lower-cases the prefix before it searches the table.
    std::u16string alias = Lower(Str(aliasPrefix));
    // A backslash ends the prefix in an object name, so an alias containing one could not be found
    // again.
    if (!boundary || alias.empty() || alias.find(u'\\') != std::u16string::npos) return Fail(ERROR_INVALID_PARAMETER);
    if (!TokenHolds(*boundary)) return Fail(ERROR_ACCESS_DENIED);
    {
        std::lock_guard<std::mutex> guard(aliasesMutex);
        if (Aliases().count(alias)) return Fail(ERROR_DUP_NAME);
    }
    std::string key = KeyOf(*boundary);
    // Pruning comes first, so that an entry left by dead processes neither blocks a create nor
    // satisfies an open. The existence test and the new holder belong to one WithState call.
    DWORD error = WithState("namespaces", [&](json& doc) -> DWORD {
        Prune(doc, key);
        bool exists = doc.contains(key);
        if (create && exists) return ERROR_ALREADY_EXISTS;
        if (!create && !exists) return ERROR_PATH_NOT_FOUND;
        if (!exists) doc[key] = {{"holders", json::array()}};
        AddHolder(doc[key]);
        return 0;
    });
    if (error) return Fail(error);
    // Made only once the hold is recorded, because the destructor drops a hold: an object built
    // before a failed attempt would release one it never took.
    auto space = std::make_shared<Namespace>();
    space->key = key;
    space->alias = alias;
    {
        std::lock_guard<std::mutex> guard(aliasesMutex);
        Aliases()[alias] = space->key;
    }
    SetLastError(ERROR_SUCCESS);
    return NewHandle(space);
}

}  // namespace

// Example: with alias "app" standing for "b|S-1-1-0", the name "App\lock" becomes
// "namespace{b|S-1-1-0}\lock". Only the first backslash splits the name. The error is written only
// for an unknown prefix.
std::optional<std::string> KernelObjectName(const std::u16string& name, DWORD* error) {
    size_t slash = name.find(u'\\');
    if (slash == std::u16string::npos) return Utf8(name);
    std::u16string prefix = Lower(name.substr(0, slash));
    std::u16string rest = name.substr(slash + 1);
    // "Local\x" and plain "x" end up as the same name, while a global name keeps its prefix and so
    // stays apart from both.
    if (prefix == u"local") return Utf8(rest);
    if (prefix == u"global") return Utf8(name);
    std::lock_guard<std::mutex> guard(aliasesMutex);
    auto found = Aliases().find(prefix);
    if (found == Aliases().end()) {
        *error = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    return "namespace{" + found->second + "}\\" + Utf8(rest);
}

}  // namespace sim

HANDLE WINAPI CreateBoundaryDescriptorW(LPCWSTR name, ULONG) {
    if (sim::Fault("CreateBoundaryDescriptorW", sim::Str(name))) return NULL;
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    auto boundary = std::make_shared<sim::Boundary>();
    boundary->name = sim::Utf8(name);
    return sim::NewHandle(boundary);
}

BOOL WINAPI AddSIDToBoundaryDescriptor(HANDLE* boundaryDescriptor, PSID requiredSid) {
    if (sim::Fault("AddSIDToBoundaryDescriptor")) return FALSE;
    // A null pointer becomes a null boundary here and shares the error path of a wrong handle or
    // an unreadable SID.
    auto boundary = boundaryDescriptor ? sim::HandleAs<sim::Boundary>(*boundaryDescriptor) : nullptr;
    auto sid = sim::security::SidText(requiredSid);
    if (!boundary || !sid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Take computes the key when it runs, so a SID added later does not change a namespace already
    // taken with this descriptor.
    boundary->sids.push_back(*sid);
    return TRUE;
}

BOOL WINAPI AddIntegrityLabelToBoundaryDescriptor(HANDLE* boundaryDescriptor, PSID integrityLabel) {
    if (sim::Fault("AddIntegrityLabelToBoundaryDescriptor")) return FALSE;
    auto boundary = boundaryDescriptor ? sim::HandleAs<sim::Boundary>(*boundaryDescriptor) : nullptr;
    auto sid = sim::security::SidText(integrityLabel);
    // A mandatory label: S-1-16-<level>, one label per boundary.
    const std::string prefix = "S-1-16-";
    if (!boundary || !sid || sid->rfind(prefix, 0) != 0 || sid->size() == prefix.size() || boundary->label) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    boundary->label = DWORD(std::stoul(sid->substr(prefix.size())));
    return TRUE;
}

// The objects are let go outside the handle table's lock, as CloseHandle
// does, since a namespace that is let go changes machine state.
VOID WINAPI DeleteBoundaryDescriptor(HANDLE boundaryDescriptor) {
    // The typed lookup keeps a handle of another kind from being dropped by this call.
    auto boundary = sim::HandleAs<sim::Boundary>(boundaryDescriptor);
    if (boundary) sim::DropHandle(boundaryDescriptor);
}

HANDLE WINAPI CreatePrivateNamespaceW(LPSECURITY_ATTRIBUTES, LPVOID boundaryDescriptor, LPCWSTR aliasPrefix) {
    if (sim::Fault("CreatePrivateNamespaceW", sim::Str(aliasPrefix))) return NULL;
    return sim::Take(boundaryDescriptor, aliasPrefix, true);
}

HANDLE WINAPI OpenPrivateNamespaceW(LPVOID boundaryDescriptor, LPCWSTR aliasPrefix) {
    if (sim::Fault("OpenPrivateNamespaceW", sim::Str(aliasPrefix))) return NULL;
    return sim::Take(boundaryDescriptor, aliasPrefix, false);
}

BOOLEAN WINAPI ClosePrivateNamespace(HANDLE handle, ULONG) {
    // This reference is held across DropHandle, so the destructor, which writes machine state,
    // cannot run inside that call.
    auto space = sim::HandleAs<sim::Namespace>(handle);
    if (!space) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    sim::DropHandle(handle);
    return TRUE;
}

namespace sim {

FARPROC NamespaceFunction(const std::u16string& name) {
    if (!WithState("system", [](json& doc) { return doc.value("hasPrivateNamespaces", true); })) return NULL;
    struct Export {
        const char16_t* name;
        void* function;
    };
    static const Export kExports[] = {
        {u"CreateBoundaryDescriptorW", reinterpret_cast<void*>(&CreateBoundaryDescriptorW)},
        {u"AddSIDToBoundaryDescriptor", reinterpret_cast<void*>(&AddSIDToBoundaryDescriptor)},
        {u"AddIntegrityLabelToBoundaryDescriptor", reinterpret_cast<void*>(&AddIntegrityLabelToBoundaryDescriptor)},
        {u"DeleteBoundaryDescriptor", reinterpret_cast<void*>(&DeleteBoundaryDescriptor)},
        {u"CreatePrivateNamespaceW", reinterpret_cast<void*>(&CreatePrivateNamespaceW)},
        {u"OpenPrivateNamespaceW", reinterpret_cast<void*>(&OpenPrivateNamespaceW)},
        {u"ClosePrivateNamespace", reinterpret_cast<void*>(&ClosePrivateNamespace)},
    };
    for (const Export& entry : kExports)
        if (name == entry.name) return reinterpret_cast<FARPROC>(entry.function);
    return NULL;
}

namespace control {

// Affects later lookups only: a function pointer already handed out keeps working.
void SetPrivateNamespacesPresent(bool present) {
    WithState("system", [&](json& doc) { doc["hasPrivateNamespaces"] = present; });
}

}  // namespace control
}  // namespace sim
