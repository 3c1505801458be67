// Who may do what on the simulated machine: security identifiers, the
// discretionary access control lists of files and folders, and the access
// token of a process, as Windows defines them.
//
// The token: every process runs as the one interactive user of the machine
// (C:\Users\User). An elevated process (the machine setting "elevated", and
// no QEL_INTEGRITY=medium in its environment) has the Administrators group
// in its token and runs at high integrity; any other runs at medium
// integrity, where Administrators is a deny-only group, so only what the
// user, Users, Authenticated Users and Everyone are granted is allowed. A
// started process inherits its parent's token through the environment.
// An elevated token names Administrators as the owner of what it creates,
// unless the machine's policy makes the creator the owner (the setting
// "creatorOwnsNew": "System objects: Default owner for objects created by
// members of the Administrators group" set to "Object creator").
//
// The access check follows Windows: the owner is granted READ_CONTROL and
// WRITE_DAC unless the DACL holds an OWNER RIGHTS entry, which then says
// what the owner gets; a conditional entry (callback type with an "artx"
// expression, here "Member_of {SID(...)}") applies when its condition
// holds for the token; deny-only groups only ever deny.
//
// Descriptors of files and folders are kept as SDDL text in the "files"
// document under "security" for the paths that need one of their own (a
// DACL given to CreateDirectoryW, an object created by a medium process, or
// one whose parent hands out CREATOR OWNER entries); every other path takes
// what its folders pass down to it from the standard tops (C:\, C:\Windows,
// C:\Windows\Temp, C:\Program Files, C:\Program Files (x86), C:\Users and
// the user's profile), set as on a fresh Windows installation.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/host/core/machine.h"

namespace sim::security {

// Well-known SIDs in their string form.
extern const char kSystem[];
extern const char kAdministrators[];
extern const char kUsers[];
extern const char kAuthenticatedUsers[];
extern const char kEveryone[];
extern const char kInteractive[];
extern const char kCreatorOwner[];
extern const char kTrustedInstaller[];
extern const char kOwnerRights[];
extern const char kMediumLabel[];
extern const char kHighLabel[];
extern const char kUser[];  // the machine's interactive user

struct Ace {
    bool deny;
    BYTE flags;  // OBJECT_INHERIT_ACE ...
    DWORD mask;
    std::string sid;
    // A conditional entry (SDDL "XA", ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
    // applies to tokens that hold this SID; empty for a plain entry.
    std::string memberOf = {};
};
struct Descriptor {
    std::string owner;
    bool hasDacl = true;  // false: a NULL DACL, which grants everyone everything
    bool protectedDacl = false;
    std::vector<Ace> dacl;
    bool daclPresent = true;  // false: the descriptor says nothing of the DACL
};

// SDDL text (owner, "D:" with the flags "P" and "AI", entries of the types
// "A", "D" and "XA" with the condition "(Member_of {SID(...)})", with SIDs
// as aliases or "S-1-...") and back; nullopt for text that is not valid.
std::optional<Descriptor> ParseSddl(const std::string& text);
std::string FormatSddl(const Descriptor& descriptor);

// The binary forms: a SID, and a self-relative security descriptor with
// owner and DACL.
std::vector<BYTE> SidBytes(const std::string& sid);
std::optional<std::string> SidText(const void* sid);
std::vector<BYTE> DescriptorBytes(const Descriptor& descriptor);
std::optional<Descriptor> DescriptorOf(const void* securityDescriptor);

struct Token {
    std::string user;
    std::vector<std::string> groups;  // enabled groups
    bool elevated;
    std::string defaultOwner;  // Administrators when elevated, else the user
    std::vector<std::string> denyOnly = {};  // Administrators at medium integrity
    DWORD integrity = 0x2000;  // the mandatory level's RID: 0x3000 high, 0x2000 medium
};
Token CurrentToken();
// Whether the token holds the SID enabled (what allow entries look for).
bool HasSid(const Token& token, const std::string& sid);
// Whether the token holds the SID at all, deny-only groups included (what
// deny entries and the SIDs of a boundary descriptor look for).
bool HoldsSid(const Token& token, const std::string& sid);

// The rights that GENERIC_* stand for on files and folders.
DWORD MapFileRights(DWORD rights);
// Whether the token is granted every right asked for.
bool Granted(const Descriptor& descriptor, const Token& token, DWORD rights);

// The descriptor that a new object takes from its parent folder's
// inheritable entries; CREATOR OWNER entries name the owner.
Descriptor Inherit(const Descriptor& parent, bool folder, const std::string& owner);

}  // namespace sim::security

namespace sim {

// The machine-wide name of a named kernel object: the name itself, the
// name after "Local\" (the one session's, like a plain name), "Global\"
// with its name, or, after the alias prefix of a private namespace that
// this process has open, the name in that namespace. Any other prefix fails with ERROR_PATH_NOT_FOUND, as on
// Windows.
std::optional<std::string> KernelObjectName(const std::u16string& name, DWORD* error);

// The private namespace functions of kernel32 that GetProcAddress hands
// out, where the machine has them; NULL for any other name.
FARPROC NamespaceFunction(const std::u16string& name);

}  // namespace sim

namespace sim::files {

// The callers hold a StateLock and pass the "files" document; keys are the
// lower-case Windows paths of the files component.
security::Descriptor SecurityOf(json& doc, const std::string& key, bool folder);
// Gives an object that this process has just created its descriptor: the
// one asked for (its DACL then comes first, followed by the inherited
// entries unless it is protected) or the inherited one.
void SecureNew(json& doc, const std::string& key, bool folder, const security::Descriptor* asked);
// Keeps an object's current descriptor when it moves away from the folders
// that gave it.
void KeepSecurity(json& doc, const std::string& key, bool folder);
void ForgetSecurity(json& doc, const std::string& key);  // the object and all below it

// 0 or ERROR_ACCESS_DENIED, for this process's token.
DWORD CheckRights(json& doc, const std::string& key, bool folder, DWORD rights);
DWORD CheckAddTo(json& doc, const std::string& key, bool folder);  // a new object at key
DWORD CheckDelete(json& doc, const std::string& key, bool folder);  // DELETE, or FILE_DELETE_CHILD on the parent

}  // namespace sim::files

namespace sim::control {

// The integrity at which this process and the processes it starts run:
// Medium is a process of the user that was not elevated, an attacker's
// process in the security tests.
enum class Integrity { Medium, High };
void SetProcessIntegrity(Integrity integrity);
// The account that this process and the processes it starts run as: the
// machine's user, or SYSTEM (a service's process), whose token is elevated
// and runs at system integrity.
enum class Account { User, System };
void SetProcessAccount(Account account);
// Windows before 6.0 and Wine 8 have no private namespaces: the machine
// setting "hasPrivateNamespaces", default true.
void SetPrivateNamespacesPresent(bool present);
// The policy under which what an administrator creates belongs to the
// creator, the user, instead of Administrators (default false).
void SetCreatorOwnsNewObjects(bool creatorOwns);
// Bytes that the system's random generator (SystemFunction036) hands out
// first, to whichever process asks, before random ones.
void QueueRandomBytes(const std::vector<BYTE>& bytes);
// The descriptor of a file or folder as SDDL text; empty when it is missing.
std::string SecurityDescriptorOf(const std::u16string& windowsPath);

}  // namespace sim::control
