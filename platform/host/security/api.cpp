// advapi32's SID, ACL and security descriptor functions.
#include <cstring>
#include <random>

#include "platform/host/files/model.h"
#include "platform/host/security/security.h"

namespace {

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// SIDs are kept as text because IsWellKnownSid compares text and CreateWellKnownSid encodes it on
// demand. A type without a row is no match for the one and ERROR_INVALID_PARAMETER for the other.
struct WellKnown {
    WELL_KNOWN_SID_TYPE type;
    const char* sid;
};
const WellKnown kWellKnown[] = {
    {WinNullSid, "S-1-0-0"},
    {WinWorldSid, sim::security::kEveryone},
    {WinCreatorOwnerSid, sim::security::kCreatorOwner},
    {WinInteractiveSid, sim::security::kInteractive},
    {WinAuthenticatedUserSid, sim::security::kAuthenticatedUsers},
    {WinLocalSystemSid, sim::security::kSystem},
    {WinBuiltinAdministratorsSid, sim::security::kAdministrators},
    {WinBuiltinUsersSid, sim::security::kUsers},
    {WinMediumLabelSid, sim::security::kMediumLabel},
    {WinHighLabelSid, sim::security::kHighLabel},
    {WinCreatorOwnerRightsSid, sim::security::kOwnerRights},
};

const char* WellKnownSid(WELL_KNOWN_SID_TYPE type) {
    for (const WellKnown& known : kWellKnown)
        if (known.type == type) return known.sid;
    return nullptr;
}

}  // namespace

BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR stringSecurityDescriptor, DWORD revision,
                                                                 PSECURITY_DESCRIPTOR* securityDescriptor,
                                                                 PULONG securityDescriptorSize) {
    std::u16string text = sim::Str(stringSecurityDescriptor);
    if (sim::Fault("ConvertStringSecurityDescriptorToSecurityDescriptorW", text)) return FALSE;
    if (!stringSecurityDescriptor || !securityDescriptor) return Fail(ERROR_INVALID_PARAMETER);
    if (revision != SDDL_REVISION_1) return Fail(ERROR_UNKNOWN_REVISION);
    auto descriptor = sim::security::ParseSddl(sim::Utf8(text));
    if (!descriptor) return Fail(ERROR_INVALID_PARAMETER);
    std::vector<BYTE> bytes = sim::security::DescriptorBytes(*descriptor);
    // The descriptor goes into a single local block, which then belongs to the caller and is
    // released with LocalFree. If the allocation fails, the last error LocalAlloc set is left in
    // place.
    void* memory = LocalAlloc(LPTR, bytes.size());
    if (!memory) return FALSE;
    std::memcpy(memory, bytes.data(), bytes.size());
    *securityDescriptor = memory;
    if (securityDescriptorSize) *securityDescriptorSize = ULONG(bytes.size());
    return TRUE;
}

DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR objectName, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION securityInfo,
                                   PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                                   PSECURITY_DESCRIPTOR* securityDescriptor) {
    std::u16string name = sim::Str(objectName);
    DWORD error = 0;
    if (sim::Fault("GetNamedSecurityInfoW", name, &error)) return error;
    if (!objectName || objectType != SE_FILE_OBJECT) return ERROR_INVALID_PARAMETER;
    // An owner or DACL that is asked for needs somewhere to go: its own pointer or the whole
    // descriptor.
    if (((securityInfo & OWNER_SECURITY_INFORMATION) && !owner && !securityDescriptor) ||
        ((securityInfo & DACL_SECURITY_INFORMATION) && !dacl && !securityDescriptor))
        return ERROR_INVALID_PARAMETER;
    auto location = sim::files::Locate(name, &error);
    if (!location) return error;
    sim::security::Descriptor descriptor;
    {
        // The lock covers the checks and the copying of the descriptor; encoding and allocation
        // then work on the copy without it.
        sim::StateLock lock;
        if (!location->exists) return sim::files::MissingError(*location);
        auto& doc = lock.Doc("files");
        // Reading a descriptor needs READ_CONTROL, which the owner always has.
        if (sim::files::CheckRights(doc, location->key, location->isFolder, READ_CONTROL)) return ERROR_ACCESS_DENIED;
        descriptor = sim::files::SecurityOf(doc, location->key, location->isFolder);
    }
    // Parts not asked for are removed before encoding, so the block holds no owner or DACL the
    // caller did not request.
    if (!(securityInfo & OWNER_SECURITY_INFORMATION)) descriptor.owner.clear();
    if (!(securityInfo & DACL_SECURITY_INFORMATION)) {
        descriptor.hasDacl = false;
        descriptor.daclPresent = false;
        descriptor.dacl.clear();
    }
    std::vector<BYTE> bytes = sim::security::DescriptorBytes(descriptor);
    BYTE* memory = static_cast<BYTE*>(LocalAlloc(LPTR, bytes.size()));
    if (!memory) return ERROR_NOT_ENOUGH_MEMORY;
    std::memcpy(memory, bytes.data(), bytes.size());
    // In a self-relative descriptor the DWORDs at bytes 4 and 16 are the offsets of the owner and
    // the DACL from its start, 0 meaning absent. An owner offset of 20 gives memory + 20, so the
    // pointers handed out refer into the block and are not separate allocations.
    DWORD ownerOffset, daclOffset;
    std::memcpy(&ownerOffset, memory + 4, sizeof(DWORD));
    std::memcpy(&daclOffset, memory + 16, sizeof(DWORD));
    if (owner) *owner = ownerOffset ? memory + ownerOffset : nullptr;
    // The group and the SACL are reported as null even when securityInfo asks for them.
    if (group) *group = nullptr;
    if (dacl) *dacl = daclOffset ? reinterpret_cast<PACL>(memory + daclOffset) : nullptr;
    if (sacl) *sacl = nullptr;
    if (securityDescriptor) *securityDescriptor = memory;
    else LocalFree(memory);
    return ERROR_SUCCESS;
}

BOOL WINAPI SetFileSecurityW(LPCWSTR fileName, SECURITY_INFORMATION securityInformation,
                             PSECURITY_DESCRIPTOR securityDescriptor) {
    std::u16string name = sim::Str(fileName);
    if (sim::Fault("SetFileSecurityW", name)) return FALSE;
    auto given = sim::security::DescriptorOf(securityDescriptor);
    if (!fileName || !given) return Fail(ERROR_INVALID_PARAMETER);
    DWORD error = 0;
    auto location = sim::files::Locate(name, &error);
    if (!location) return Fail(error);
    // Held to the end of the function, so that no other holder of the lock can come between
    // reading the current descriptor, checking rights and storing the merged one.
    sim::StateLock lock;
    if (!location->exists) return Fail(sim::files::MissingError(*location));
    auto& doc = lock.Doc("files");
    // The merge starts from the current descriptor, so parts not named in securityInformation keep
    // their values. Changes go to this copy until the end, so a DACL refused further down leaves
    // the stored owner as it was.
    sim::security::Descriptor current = sim::files::SecurityOf(doc, location->key, location->isFolder);
    sim::security::Token token = sim::security::CurrentToken();
    if (securityInformation & OWNER_SECURITY_INFORMATION) {
        if (sim::files::CheckRights(doc, location->key, location->isFolder, WRITE_OWNER))
            return Fail(ERROR_ACCESS_DENIED);
        // Only the user or a group the token may name as owner.
        if (given->owner != token.user && !(token.elevated && given->owner == sim::security::kAdministrators))
            return Fail(ERROR_INVALID_OWNER);
        current.owner = given->owner;
    }
    // A request to set the DACL with a descriptor that carries none is passed over, and the call
    // still succeeds.
    if ((securityInformation & DACL_SECURITY_INFORMATION) && given->daclPresent) {
        if (sim::files::CheckRights(doc, location->key, location->isFolder, WRITE_DAC))
            return Fail(ERROR_ACCESS_DENIED);
        bool protectedDacl = (securityInformation & PROTECTED_DACL_SECURITY_INFORMATION) || given->protectedDacl;
        // The caller's inherited entries are dropped, and the object's own inherited ones are kept
        // behind the explicit ones unless the DACL is protected. With one explicit and one
        // inherited entry given and two inherited ones in place, the result has three entries, or
        // one when protected.
        std::vector<sim::security::Ace> entries;
        for (const auto& ace : given->dacl)
            if (!(ace.flags & INHERITED_ACE)) entries.push_back(ace);
        if (!protectedDacl) {
            for (const auto& ace : current.dacl)
                if (ace.flags & INHERITED_ACE) entries.push_back(ace);
        }
        current.hasDacl = given->hasDacl;
        current.protectedDacl = protectedDacl;
        current.dacl = entries;
    }
    doc["security"][location->key] = sim::security::FormatSddl(current);
    return TRUE;
}

BOOL WINAPI GetAce(PACL acl, DWORD aceIndex, LPVOID* ace) {
    if (!acl || !ace) return Fail(ERROR_INVALID_PARAMETER);
    if (aceIndex >= acl->AceCount) return Fail(ERROR_INVALID_PARAMETER);
    // Entries vary in length, so reaching one means stepping over the AceSize of those before it.
    // After the 8-byte ACL header, entries of 20 and 24 bytes put index 2 at byte 52. The result
    // points into the caller's ACL and is no copy.
    BYTE* at = reinterpret_cast<BYTE*>(acl) + sizeof(ACL);
    for (DWORD i = 0; i < aceIndex; ++i) at += reinterpret_cast<ACE_HEADER*>(at)->AceSize;
    *ace = at;
    return TRUE;
}

BOOL WINAPI IsWellKnownSid(PSID sid, WELL_KNOWN_SID_TYPE wellKnownSidType) {
    const char* known = WellKnownSid(wellKnownSidType);
    auto text = sim::security::SidText(sid);
    return known && text && *text == known;
}

BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE wellKnownSidType, PSID domainSid, PSID sid, DWORD* sidSize) {
    const char* known = WellKnownSid(wellKnownSidType);
    if (!known || !sidSize) return Fail(ERROR_INVALID_PARAMETER);
    std::vector<BYTE> bytes = sim::security::SidBytes(known);
    // A call with a null sid serves to ask for the size: for "S-1-0-0" it stores 12 (8 bytes plus
    // 4 for one sub-authority) and fails with ERROR_INSUFFICIENT_BUFFER. A second call with a
    // buffer of 12 bytes succeeds.
    if (!sid || *sidSize < bytes.size()) {
        *sidSize = DWORD(bytes.size());
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(sid, bytes.data(), bytes.size());
    *sidSize = DWORD(bytes.size());
    return TRUE;
}

BOOL WINAPI EqualSid(PSID sid1, PSID sid2) {
    auto first = sim::security::SidText(sid1);
    auto second = sim::security::SidText(sid2);
    // Clears the last error after both conversions, so that a FALSE for two different SIDs is not
    // mistaken for a failure.
    SetLastError(ERROR_SUCCESS);
    return first && second && *first == *second;
}

BOOLEAN WINAPI SystemFunction036(PVOID randomBuffer, ULONG randomBufferLength) {
    if (sim::Fault("SystemFunction036")) return FALSE;
    static std::random_device device;
    BYTE* bytes = static_cast<BYTE*>(randomBuffer);
    // Bytes a test queued come first, in order, to any process.
    ULONG queued = sim::WithState("system", [&](sim::json& doc) {
        if (!doc.contains("randomBytes")) return ULONG(0);
        auto& queue = doc["randomBytes"];
        ULONG taken = 0;
        // Bytes leave the shared queue as they are used. With 1, 2, 3 queued, a request for five
        // gets those three and two from the device; a request for two leaves 3 for the next call.
        while (taken < randomBufferLength && !queue.empty()) {
            bytes[taken++] = queue[0].get<BYTE>();
            queue.erase(0);
        }
        return taken;
    });
    for (ULONG i = queued; i < randomBufferLength; ++i) bytes[i] = BYTE(device());
    return TRUE;
}

namespace sim::control {

void QueueRandomBytes(const std::vector<BYTE>& bytes) {
    WithState("system", [&](json& doc) {
        // New bytes go behind those still queued, so several calls add up to one sequence, which
        // SystemFunction036 uses up from the front.
        for (BYTE byte : bytes) doc["randomBytes"].push_back(byte);
    });
}

}  // namespace sim::control

namespace {

// Holds the token as it was when OpenProcessToken ran; GetTokenInformation answers from this copy,
// not from the current state.
struct TokenObject : sim::Object {
    sim::security::Token token;
};

struct AccountName {
    const char* sid;
    const char16_t* name;
    const char16_t* domain;
    SID_NAME_USE use;
};
const AccountName kAccountNames[] = {
    {sim::security::kUser, u"User", u"QELPC", SidTypeUser},
    {sim::security::kSystem, u"SYSTEM", u"NT AUTHORITY", SidTypeWellKnownGroup},
    {sim::security::kAdministrators, u"Administrators", u"BUILTIN", SidTypeAlias},
};

}  // namespace

BOOL WINAPI OpenProcessToken(HANDLE processHandle, DWORD desiredAccess, HANDLE* tokenHandle) {
    (void)desiredAccess;
    if (!tokenHandle) return Fail(ERROR_INVALID_PARAMETER);
    DWORD error = 0;
    if (sim::Fault("OpenProcessToken", std::u16string(), &error)) return FALSE;
    // The one value accepted is what GetCurrentProcess returns; another handle is refused,
    // whatever process it stands for.
    if (processHandle != GetCurrentProcess()) return Fail(ERROR_INVALID_HANDLE);
    auto object = std::make_shared<TokenObject>();
    object->token = sim::security::CurrentToken();
    *tokenHandle = sim::NewHandle(object);
    return TRUE;
}

BOOL WINAPI GetTokenInformation(HANDLE tokenHandle, TOKEN_INFORMATION_CLASS tokenInformationClass,
                                LPVOID tokenInformation, DWORD tokenInformationLength, DWORD* returnLength) {
    auto object = sim::HandleAs<TokenObject>(tokenHandle);
    if (!object) return Fail(ERROR_INVALID_HANDLE);
    if (!returnLength) return Fail(ERROR_INVALID_PARAMETER);
    DWORD error = 0;
    if (sim::Fault("GetTokenInformation", std::u16string(), &error)) return FALSE;
    if (tokenInformationClass == TokenUser) {
        // The SID is stored right behind the TOKEN_USER in the caller's buffer, so the size covers
        // both: 16 bytes for a 64-bit TOKEN_USER and 28 for a SID make 44. The size is reported
        // before the buffer is tested, so a first call may just ask for it.
        std::vector<BYTE> sid = sim::security::SidBytes(object->token.user);
        DWORD size = (DWORD)(sizeof(TOKEN_USER) + sid.size());
        *returnLength = size;
        if (!tokenInformation || tokenInformationLength < size) return Fail(ERROR_INSUFFICIENT_BUFFER);
        TOKEN_USER* user = static_cast<TOKEN_USER*>(tokenInformation);
        BYTE* sidStart = static_cast<BYTE*>(tokenInformation) + sizeof(TOKEN_USER);
        std::memcpy(sidStart, sid.data(), sid.size());
        // This pointer refers into the same buffer, so it holds only while the buffer stays where
        // it is; a copy made elsewhere would still point back here.
        user->User.Sid = sidStart;
        user->User.Attributes = 0;
        return TRUE;
    }
    if (tokenInformationClass == TokenElevation) {
        *returnLength = sizeof(TOKEN_ELEVATION);
        // A short buffer gives ERROR_BAD_LENGTH for this class, not the ERROR_INSUFFICIENT_BUFFER
        // that TokenUser gives.
        if (!tokenInformation || tokenInformationLength < sizeof(TOKEN_ELEVATION)) return Fail(ERROR_BAD_LENGTH);
        static_cast<TOKEN_ELEVATION*>(tokenInformation)->TokenIsElevated = object->token.elevated ? 1 : 0;
        return TRUE;
    }
    return Fail(ERROR_INVALID_PARAMETER);
}

BOOL WINAPI LookupAccountSidW(LPCWSTR systemName, PSID sid, LPWSTR name, DWORD* nameLength, LPWSTR domainName,
                              DWORD* domainNameLength, PSID_NAME_USE use) {
    // A null or empty name means this machine; another name is answered as a server that cannot be
    // reached.
    if (systemName && systemName[0]) return Fail(RPC_S_SERVER_UNAVAILABLE);
    if (!sid || !nameLength || !domainNameLength || !use) return Fail(ERROR_INVALID_PARAMETER);
    std::optional<std::string> text = sim::security::SidText(sid);
    if (!text) return Fail(ERROR_INVALID_SID);
    DWORD error = 0;
    if (sim::Fault("LookupAccountSidW", sim::Utf16(*text), &error)) return FALSE;
    // For "SYSTEM" in "NT AUTHORITY" the buffers need 7 and 13 characters, and success reports 6
    // and 12. If either buffer is too small, neither is written.
    for (const AccountName& account : kAccountNames) {
        if (*text != account.sid) continue;
        std::u16string accountName = account.name;
        std::u16string domain = account.domain;
        // Too small a buffer: both lengths say what it takes, terminator
        // included; otherwise they say what was written, without it.
        if (!name || *nameLength <= accountName.size() || !domainName || *domainNameLength <= domain.size()) {
            *nameLength = (DWORD)accountName.size() + 1;
            *domainNameLength = (DWORD)domain.size() + 1;
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        std::memcpy(name, accountName.c_str(), (accountName.size() + 1) * sizeof(WCHAR));
        std::memcpy(domainName, domain.c_str(), (domain.size() + 1) * sizeof(WCHAR));
        *nameLength = (DWORD)accountName.size();
        *domainNameLength = (DWORD)domain.size();
        *use = account.use;
        return TRUE;
    }
    return Fail(ERROR_NONE_MAPPED);
}
