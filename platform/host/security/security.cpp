// SIDs, DACLs and the access check, in text and binary form, and the token
// of this process.
#include "platform/host/security/security.h"

#include <cstdlib>
#include <cstring>

namespace sim::security {

// Converts security descriptors between SDDL text, the Descriptor struct and the self-relative
// binary form, and decides whether a token is granted a set of rights. ParseSddl and DescriptorOf
// both fill the same struct; FormatSddl and DescriptorBytes write it out, Granted checks it and
// Inherit derives a child's from it. Inside the struct SIDs are full "S-1-..." strings compared as
// text, so the two-letter aliases appear only in SDDL. CurrentToken builds its result afresh on
// each call from the environment and the machine state, which is what the setters at the end
// change.
const char kSystem[] = "S-1-5-18";
const char kAdministrators[] = "S-1-5-32-544";
const char kUsers[] = "S-1-5-32-545";
const char kAuthenticatedUsers[] = "S-1-5-11";
const char kEveryone[] = "S-1-1-0";
const char kInteractive[] = "S-1-5-4";
const char kCreatorOwner[] = "S-1-3-0";
const char kTrustedInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
const char kOwnerRights[] = "S-1-3-4";
const char kMediumLabel[] = "S-1-16-8192";
const char kHighLabel[] = "S-1-16-12288";
const char kUser[] = "S-1-5-21-1004336348-1177238915-682003330-1001";

namespace {

// Bits of the control word at offset 2 of the binary descriptor, written by DescriptorBytes and,
// except for the auto-inherited bit, tested by DescriptorOf.
const WORD kSelfRelative = 0x8000;
const WORD kDaclPresent = 0x0004;
const WORD kDaclAutoInherited = 0x0400;
const WORD kDaclProtected = 0x1000;
// The conditional expression of a callback entry: "artx", then
// "Member_of {SID(...)}" in postfix: a composite holding one SID, the
// operator.
const BYTE kConditionSignature[] = {'a', 'r', 't', 'x'};
// DescriptorBytes writes these markers and DescriptorOf expects them at matching offsets, so the
// two methods must change together.
const BYTE kCompositeToken = 0x50;
const BYTE kSidToken = 0x51;
const BYTE kMemberOfToken = 0x89;
const BYTE kAllowedCallbackType = 0x9;

struct Alias {
    const char* name;
    const char* sid;
};
// SidOfText searches this by name and TextOfSid by SID. A SID without a row, such as kUser, is
// written in full. "WD" is Everyone here but WRITE_DAC in kRights; the field of the entry decides
// which table is read.
const Alias kAliases[] = {
    {"SY", kSystem},      {"BA", kAdministrators}, {"BU", kUsers},        {"AU", kAuthenticatedUsers},
    {"WD", kEveryone},    {"IU", kInteractive},    {"CO", kCreatorOwner}, {"OW", kOwnerRights},
    {"ME", kMediumLabel}, {"HI", kHighLabel}};

struct RightName {
    const char* name;
    DWORD mask;
};
// RightsOfText reads pairs of characters, so a name must have exactly two. FR, FW and FX hold the
// same masks that MapFileRights gives for the generic rights and must stay equal to them. GR, GW,
// GX and GA keep the generic bit, which is expanded only when Granted checks the entry.
const RightName kRights[] = {{"FA", FILE_ALL_ACCESS}, {"FR", 0x120089},        {"FW", 0x120116},
                             {"FX", 0x1200A0},        {"GA", GENERIC_ALL},     {"GR", GENERIC_READ},
                             {"GW", GENERIC_WRITE},   {"GX", GENERIC_EXECUTE}, {"SD", DELETE},
                             {"RC", READ_CONTROL},    {"WD", WRITE_DAC},       {"WO", WRITE_OWNER}};

struct FlagName {
    const char* name;
    BYTE flag;
};
// The order of the rows is the order in which FormatSddl writes the flags: 0x13 becomes "OICIID".
const FlagName kFlags[] = {{"OI", OBJECT_INHERIT_ACE},
                           {"CI", CONTAINER_INHERIT_ACE},
                           {"NP", NO_PROPAGATE_INHERIT_ACE},
                           {"IO", INHERIT_ONLY_ACE},
                           {"ID", INHERITED_ACE}};

std::optional<std::string> SidOfText(const std::string& text) {
    for (const Alias& alias : kAliases)
        if (text == alias.name) return std::string(alias.sid);
    if (text.rfind("S-1-", 0) != 0) return std::nullopt;
    // SidBytes serves as the validator: it returns no bytes for a malformed SID, while a valid one
    // has at least 12.
    if (SidBytes(text).empty()) return std::nullopt;
    return text;
}

std::string TextOfSid(const std::string& sid) {
    for (const Alias& alias : kAliases)
        if (sid == alias.sid) return alias.name;
    return sid;
}

// Takes either one hexadecimal number or a run of two-letter names that are ORed together, so
// "SDRC" gives DELETE | READ_CONTROL. Empty text is valid and gives a mask of 0.
std::optional<DWORD> RightsOfText(const std::string& text) {
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
        char* end = nullptr;
        unsigned long value = std::strtoul(text.c_str() + 2, &end, 16);
        // Rejects a bare "0x" and anything left over after the hexadecimal digits.
        if (text.size() == 2 || *end) return std::nullopt;
        return DWORD(value);
    }
    DWORD mask = 0;
    // With an odd length the last step compares a single character, which matches no name, so the
    // text is rejected.
    for (size_t at = 0; at < text.size(); at += 2) {
        bool known = false;
        for (const RightName& right : kRights) {
            if (text.compare(at, 2, right.name) == 0) {
                mask |= right.mask;
                known = true;
            }
        }
        if (!known) return std::nullopt;
    }
    return mask;
}

// The SID of "(Member_of {SID(X)})", the one condition modelled.
std::optional<std::string> MemberOfCondition(const std::string& text) {
    const std::string head = "(Member_of {SID(";
    const std::string tail = ")})";
    // The size must exceed head and tail together, so that the two cannot overlap and at least one
    // character is left for the SID. The match is exact, spaces included.
    if (text.size() <= head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return std::nullopt;
    return SidOfText(text.substr(head.size(), text.size() - head.size() - tail.size()));
}

std::optional<Ace> AceOfText(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Runs one step past the last character so that the end of the text closes the last field.
    // "A;OICI;FA;;;BA" gives six fields: "A", "OICI", "FA", two empty ones and "BA".
    for (size_t at = 0; at <= text.size(); ++at) {
        // The condition, the last field, may hold anything.
        if (fields.size() == 6) {
            fields.push_back(text.substr(start));
            break;
        }
        if (at == text.size() || text[at] == ';') {
            fields.push_back(text.substr(start, at - start));
            start = at + 1;
        }
    }
    // Only "XA" may have a seventh field, and it must have one. A trailing ';' after a plain entry
    // yields an empty seventh field and is refused here.
    bool conditional = fields.size() == 7 && fields[0] == "XA";
    if (!conditional && (fields.size() != 6 || (fields[0] != "A" && fields[0] != "D"))) return std::nullopt;
    Ace ace{fields[0] == "D", 0, 0, ""};
    if (conditional) {
        auto member = MemberOfCondition(fields[6]);
        if (!member) return std::nullopt;
        ace.memberOf = *member;
    }
    for (size_t at = 0; at < fields[1].size(); at += 2) {
        bool known = false;
        for (const FlagName& flag : kFlags) {
            if (fields[1].compare(at, 2, flag.name) == 0) {
                ace.flags |= flag.flag;
                known = true;
            }
        }
        if (!known) return std::nullopt;
    }
    auto rights = RightsOfText(fields[2]);
    auto sid = SidOfText(fields[5]);
    // Fields 3 and 4 have no place in Ace, so an entry that fills either is refused rather than
    // silently losing it.
    if (!rights || !sid || !fields[3].empty() || !fields[4].empty()) return std::nullopt;
    ace.mask = *rights;
    ace.sid = *sid;
    return ace;
}

// These four copy through memcpy because the offsets in a byte buffer need not be aligned for the
// type. The Put functions overwrite in place, so the vector must already be large enough.
void PutWord(std::vector<BYTE>& bytes, size_t at, WORD value) { std::memcpy(&bytes[at], &value, sizeof(value)); }
void PutDword(std::vector<BYTE>& bytes, size_t at, DWORD value) { std::memcpy(&bytes[at], &value, sizeof(value)); }
WORD GetWord(const BYTE* at) {
    WORD value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}
DWORD GetDword(const BYTE* at) {
    DWORD value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

// The parenthesis that closes the one at open, or npos.
size_t ClosingParenthesis(const std::string& text, size_t open) {
    // Counts depth because a conditional entry nests: in "(XA;;FA;;;BA;(Member_of {SID(BA)}))" the
    // depth reaches 3, and only the last ')' brings it back to 0.
    int depth = 0;
    for (size_t at = open; at < text.size(); ++at) {
        if (text[at] == '(') ++depth;
        if (text[at] == ')' && --depth == 0) return at;
    }
    return std::string::npos;
}

}  // namespace

// Reads parts of the form "letter:body" in any order. Starts with no DACL, so text without a "D:"
// part leaves daclPresent false, which differs from "D:" with no entries: that is a present, empty
// DACL.
std::optional<Descriptor> ParseSddl(const std::string& text) {
    Descriptor descriptor;
    descriptor.hasDacl = false;
    descriptor.daclPresent = false;
    size_t at = 0;
    while (at < text.size()) {
        // Each part must begin with one letter and a colon. The body then ends just before the
        // next character that is followed by ':'. In "O:SYD:(A;;FA;;;BA)" the owner scan stops at
        // the 'D', leaving "SY".
        if (text.size() - at < 2 || text[at + 1] != ':') return std::nullopt;
        char part = text[at];
        at += 2;
        size_t end = at;
        if (part == 'D') {
            // Flags, then entries in parentheses.
            while (end < text.size() && text[end] != '(' && !(end + 1 < text.size() && text[end + 1] == ':')) ++end;
            // Entries are skipped as whole parenthesised groups, so a colon inside one is not
            // taken for the start of the next part.
            while (end < text.size() && text[end] == '(') {
                size_t close = ClosingParenthesis(text, end);
                if (close == std::string::npos) return std::nullopt;
                end = close + 1;
            }
        } else {
            while (end < text.size() && !(end + 1 < text.size() && text[end + 1] == ':')) ++end;
        }
        std::string body = text.substr(at, end - at);
        at = end;
        if (part == 'O') {
            auto owner = SidOfText(body);
            if (!owner) return std::nullopt;
            descriptor.owner = *owner;
        } else if (part == 'G') {
            // The group is checked for validity but not kept, since Descriptor has no field for
            // it; it is missing when the descriptor is written again.
            if (!SidOfText(body)) return std::nullopt;
        } else if (part == 'D') {
            descriptor.hasDacl = true;
            descriptor.daclPresent = true;
            // A NULL DACL: present, but without a list. The position has already moved past this
            // part, so the loop simply goes on with the next one.
            if (body == "NO_ACCESS_CONTROL") {
                descriptor.hasDacl = false;
                continue;
            }
            size_t open = body.find('(');
            std::string flags = body.substr(0, open);
            // "P" takes one character and "AI" or "AR" two, so "PAI" is read as P, then AI. Only P
            // is stored.
            for (size_t f = 0; f < flags.size();) {
                if (flags.compare(f, 1, "P") == 0) {
                    descriptor.protectedDacl = true;
                    f += 1;
                } else if (flags.compare(f, 2, "AI") == 0 || flags.compare(f, 2, "AR") == 0) {
                    f += 2;
                } else {
                    return std::nullopt;
                }
            }
            // Entries must follow each other directly; any character between two groups makes the
            // whole text invalid. Their order is kept, because Granted depends on it.
            while (open != std::string::npos && open < body.size()) {
                size_t close = ClosingParenthesis(body, open);
                if (body[open] != '(' || close == std::string::npos) return std::nullopt;
                auto ace = AceOfText(body.substr(open + 1, close - open - 1));
                if (!ace) return std::nullopt;
                descriptor.dacl.push_back(*ace);
                open = close + 1;
            }
        } else {
            return std::nullopt;
        }
    }
    return descriptor;
}

// Writes text that ParseSddl can read back. Only the full file mask gets a name; any other becomes
// hexadecimal, such as "0x120089", which avoids having to split a mask into named rights.
std::string FormatSddl(const Descriptor& descriptor) {
    std::string text;
    if (!descriptor.owner.empty()) text += "O:" + TextOfSid(descriptor.owner);
    if (!descriptor.hasDacl) return text + "D:NO_ACCESS_CONTROL";
    text += descriptor.protectedDacl ? "D:P" : "D:";
    for (const Ace& ace : descriptor.dacl) {
        std::string flags;
        for (const FlagName& flag : kFlags)
            if (ace.flags & flag.flag) flags += flag.name;
        char mask[16];
        std::snprintf(mask, sizeof(mask), "0x%x", unsigned(ace.mask));
        std::string rights = ace.mask == FILE_ALL_ACCESS ? "FA" : mask;
        std::string type = ace.deny ? "D" : ace.memberOf.empty() ? "A" : "XA";
        std::string condition = ace.memberOf.empty() ? "" : ";(Member_of {SID(" + TextOfSid(ace.memberOf) + ")})";
        text += "(" + type + ";" + flags + ";" + rights + ";;;" + TextOfSid(ace.sid) + condition + ")";
    }
    return text;
}

// Returns an empty vector for text that is not a valid SID. The first number after "S-1-" is the
// authority, the rest are subauthorities: "S-1-5-32-544" gives 5, 32 and 544, a count of 2 and 16
// bytes.
std::vector<BYTE> SidBytes(const std::string& sid) {
    std::vector<uint64_t> numbers;
    if (sid.rfind("S-1-", 0) != 0) return {};
    size_t at = 4;
    // The bound includes sid.size() so that a trailing '-' leads to one more pass, finds an empty
    // number and is rejected.
    while (at <= sid.size()) {
        size_t end = sid.find('-', at);
        if (end == std::string::npos) end = sid.size();
        if (end == at) return {};
        uint64_t value = 0;
        for (size_t i = at; i < end; ++i) {
            if (sid[i] < '0' || sid[i] > '9') return {};
            value = value * 10 + uint64_t(sid[i] - '0');
            // Checked after each digit, so the 64-bit value cannot overflow however long the
            // number is.
            if (value > 0xFFFFFFFFull) return {};
        }
        numbers.push_back(value);
        at = end + 1;
    }
    // One authority plus 1 to 15 subauthorities.
    if (numbers.size() < 2 || numbers.size() > 16) return {};
    std::vector<BYTE> bytes(8 + 4 * (numbers.size() - 1));
    bytes[0] = 1;
    bytes[1] = BYTE(numbers.size() - 1);
    // The six authority bytes go highest first, unlike the subauthorities, which are stored in the
    // machine's own byte order. Authority 5 becomes 0, 0, 0, 0, 0, 5.
    for (int i = 0; i < 6; ++i) bytes[2 + i] = BYTE(numbers[0] >> (8 * (5 - i)));
    for (size_t i = 1; i < numbers.size(); ++i) PutDword(bytes, 8 + 4 * (i - 1), DWORD(numbers[i]));
    return bytes;
}

// The inverse of SidBytes. No length is passed, so the caller must supply a complete SID: 8 bytes
// plus 4 for each subauthority counted in byte 1.
std::optional<std::string> SidText(const void* sid) {
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    if (!bytes || bytes[0] != 1 || bytes[1] > 15) return std::nullopt;
    uint64_t authority = 0;
    for (int i = 0; i < 6; ++i) authority = (authority << 8) | bytes[2 + i];
    std::string text = "S-1-" + std::to_string(authority);
    for (int i = 0; i < bytes[1]; ++i) text += "-" + std::to_string(GetDword(bytes + 8 + 4 * i));
    return text;
}

// Lays out a 20-byte header, then the owner SID, then the DACL. The header holds offsets from the
// start of the buffer, which stay valid while the vector grows. Those for group and SACL remain 0.
// With owner "S-1-5-18", 12 bytes long, the owner is at 20 and the DACL at 32.
std::vector<BYTE> DescriptorBytes(const Descriptor& descriptor) {
    std::vector<BYTE> bytes(20, 0);
    bytes[0] = 1;
    WORD control = kSelfRelative;
    if (!descriptor.owner.empty()) {
        PutDword(bytes, 4, DWORD(bytes.size()));
        std::vector<BYTE> owner = SidBytes(descriptor.owner);
        bytes.insert(bytes.end(), owner.begin(), owner.end());
    }
    // A DACL that is present but NULL has no offset.
    if (descriptor.daclPresent && !descriptor.hasDacl) control |= kDaclPresent;
    if (descriptor.daclPresent && descriptor.hasDacl) {
        control |= kDaclPresent | kDaclAutoInherited;
        if (descriptor.protectedDacl) control |= kDaclProtected;
        size_t acl = bytes.size();
        PutDword(bytes, 16, DWORD(acl));
        // Reserves the ACL header, which is filled in after the loop because its total size is
        // known only then.
        bytes.resize(acl + 8, 0);
        for (const Ace& ace : descriptor.dacl) {
            std::vector<BYTE> sid = SidBytes(ace.sid);
            if (!ace.memberOf.empty()) {
                std::vector<BYTE> member = SidBytes(ace.memberOf);
                std::vector<BYTE> condition(kConditionSignature, kConditionSignature + 4);
                condition.push_back(kCompositeToken);
                condition.resize(condition.size() + 4);
                // The composite's length covers the SID token, its 4-byte length and the SID
                // itself, hence 5 more than the SID. For Administrators, 16 bytes, this is 21.
                PutDword(condition, condition.size() - 4, DWORD(5 + member.size()));
                condition.push_back(kSidToken);
                condition.resize(condition.size() + 4);
                PutDword(condition, condition.size() - 4, DWORD(member.size()));
                condition.insert(condition.end(), member.begin(), member.end());
                condition.push_back(kMemberOfToken);
                // Pads the condition to a multiple of 4. SIDs already have such a length, so every
                // entry starts aligned within the list. With a 16-byte member SID the condition
                // has 31 bytes and grows to 32.
                condition.resize((condition.size() + 3) & ~size_t(3), 0);
                // The condition is appended to the SID's buffer, so the size and copy steps below
                // handle plain and conditional entries alike.
                sid.insert(sid.end(), condition.begin(), condition.end());
            }
            size_t start = bytes.size();
            bytes.resize(start + 8 + sid.size(), 0);
            bytes[start] = ace.deny               ? ACCESS_DENIED_ACE_TYPE
                           : ace.memberOf.empty() ? ACCESS_ALLOWED_ACE_TYPE
                                                  : kAllowedCallbackType;
            bytes[start + 1] = ace.flags;
            // The size covers the 8 bytes before the SID and any condition with its padding;
            // DescriptorOf uses it to step to the next entry.
            PutWord(bytes, start + 2, WORD(8 + sid.size()));
            PutDword(bytes, start + 4, ace.mask);
            std::memcpy(&bytes[start + 8], sid.data(), sid.size());
        }
        bytes[acl] = 2;
        PutWord(bytes, acl + 2, WORD(bytes.size() - acl));
        PutWord(bytes, acl + 4, WORD(descriptor.dacl.size()));
    }
    PutWord(bytes, 2, control);
    return bytes;
}

// Follows the offsets and sizes stored in the block, so the caller must pass a complete
// descriptor. An unknown entry type or a different condition makes the whole result nullopt,
// rather than dropping an entry and changing what the list grants.
std::optional<Descriptor> DescriptorOf(const void* securityDescriptor) {
    const BYTE* bytes = static_cast<const BYTE*>(securityDescriptor);
    if (!bytes || bytes[0] != 1) return std::nullopt;
    WORD control = GetWord(bytes + 2);
    // Only the self-relative form, the one the conversion functions give.
    if (!(control & kSelfRelative)) return std::nullopt;
    Descriptor descriptor;
    // Offset 0 means that there is no owner, and the field then stays empty.
    if (DWORD owner = GetDword(bytes + 4)) {
        auto sid = SidText(bytes + owner);
        if (!sid) return std::nullopt;
        descriptor.owner = *sid;
    }
    descriptor.hasDacl = (control & kDaclPresent) != 0;
    // Copied before hasDacl is cleared for a zero offset, so that a NULL DACL can still be told
    // from an absent one.
    descriptor.daclPresent = descriptor.hasDacl;
    descriptor.protectedDacl = (control & kDaclProtected) != 0;
    DWORD dacl = GetDword(bytes + 16);
    if (descriptor.hasDacl && dacl == 0) descriptor.hasDacl = false;  // present but NULL
    if (descriptor.hasDacl) {
        const BYTE* acl = bytes + dacl;
        WORD count = GetWord(acl + 4);
        const BYTE* ace = acl + 8;
        for (WORD i = 0; i < count; ++i) {
            if (ace[0] != ACCESS_ALLOWED_ACE_TYPE && ace[0] != ACCESS_DENIED_ACE_TYPE && ace[0] != kAllowedCallbackType)
                return std::nullopt;
            auto sid = SidText(ace + 8);
            if (!sid) return std::nullopt;
            Ace entry{ace[0] == ACCESS_DENIED_ACE_TYPE, ace[1], GetDword(ace + 4), *sid};
            if (ace[0] == kAllowedCallbackType) {
                // The one expression modelled, "Member_of {SID(X)}".
                const BYTE* condition = ace + 8 + 8 + 4 * ace[9];
                // Offsets within the condition: signature at 0, composite token at 4, its length
                // at 5, SID token at 9, the SID's length at 10, the SID at 14, and the operator
                // directly after it. A 16-byte SID puts the operator at 30.
                if (std::memcmp(condition, kConditionSignature, 4) != 0 || condition[4] != kCompositeToken ||
                    condition[9] != kSidToken)
                    return std::nullopt;
                auto member = SidText(condition + 14);
                if (!member || condition[14 + GetDword(condition + 10)] != kMemberOfToken) return std::nullopt;
                entry.memberOf = *member;
            }
            descriptor.dacl.push_back(entry);
            // Steps by the stored size, not by the SID's length, so that a condition and its
            // padding are skipped too.
            ace += GetWord(ace + 2);
        }
    }
    return descriptor;
}

// The account variable is looked at first and, when it says "system", settles the whole token, so
// neither the elevated setting nor the owner policy plays a part. Otherwise the token is the
// user's, with the default owner set to the user and the integrity left at its medium default
// until elevation changes them.
Token CurrentToken() {
    const char* account = std::getenv("QEL_ACCOUNT");
    if (account && std::string(account) == "system")
        return Token{kSystem, {kEveryone, kAuthenticatedUsers, kAdministrators}, true, kAdministrators, {}, 0x4000};
    Token token{kUser, {kEveryone, kUsers, kAuthenticatedUsers, kInteractive}, System().elevated, kUser};
    if (token.elevated) {
        token.groups.push_back(kAdministrators);
        token.integrity = 0x3000;
        bool creatorOwns = WithState("system", [](json& doc) { return doc.value("creatorOwnsNew", false); });
        if (!creatorOwns) token.defaultOwner = kAdministrators;
    } else {
        // Kept out of groups so that allow entries for Administrators do not match, while deny
        // entries still do through HoldsSid.
        token.denyOnly.push_back(kAdministrators);
    }
    return token;
}

bool HasSid(const Token& token, const std::string& sid) {
    if (sid == token.user) return true;
    for (const std::string& group : token.groups)
        if (group == sid) return true;
    return false;
}

bool HoldsSid(const Token& token, const std::string& sid) {
    if (HasSid(token, sid)) return true;
    for (const std::string& group : token.denyOnly)
        if (group == sid) return true;
    return false;
}

DWORD MapFileRights(DWORD rights) {
    // Removes the generic bits and MAXIMUM_ALLOWED before adding the specific rights, so that the
    // result can be compared bit by bit. Rights that are already specific pass through unchanged.
    DWORD mapped = rights & ~DWORD(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
    if (rights & GENERIC_READ) mapped |= 0x120089;
    if (rights & GENERIC_WRITE) mapped |= 0x120116;
    if (rights & GENERIC_EXECUTE) mapped |= 0x1200A0;
    if (rights & GENERIC_ALL) mapped |= FILE_ALL_ACCESS;
    return mapped;
}

// Walks the entries in order and strikes off each right as it is allowed; access is granted once
// none is left. Order therefore matters: a deny entry counts only against rights that no earlier
// entry has allowed. An empty DACL grants nothing beyond the owner's implicit rights, whereas a
// NULL DACL grants everything.
bool Granted(const Descriptor& descriptor, const Token& token, DWORD rights) {
    DWORD wanted = MapFileRights(rights);
    if (!descriptor.hasDacl) return true;
    // Uses HasSid, so when Administrators owns the object an elevated token counts as the owner,
    // but one holding that group as deny-only does not.
    bool owner = HasSid(token, descriptor.owner);
    // An OWNER RIGHTS entry takes the place of what the owner is granted
    // implicitly.
    bool ownerRightsGiven = false;
    for (const Ace& ace : descriptor.dacl)
        if (!(ace.flags & INHERIT_ONLY_ACE) && ace.sid == kOwnerRights) ownerRightsGiven = true;
    // Done before the walk, so no deny entry can take these two rights from the owner. For a read
    // request of 0x120089 the owner needs only 0x100089 from the list.
    if (owner && !ownerRightsGiven) wanted &= ~DWORD(READ_CONTROL | WRITE_DAC);
    for (const Ace& ace : descriptor.dacl) {
        if (wanted == 0) break;
        if (ace.flags & INHERIT_ONLY_ACE) continue;
        // An OWNER RIGHTS entry is matched by ownership, since no token lists that SID. For the
        // others, deny entries also see deny-only groups and allow entries do not.
        bool applies = ace.sid == kOwnerRights ? owner : ace.deny ? HoldsSid(token, ace.sid) : HasSid(token, ace.sid);
        if (!ace.memberOf.empty() && !HasSid(token, ace.memberOf)) applies = false;
        if (!applies) continue;
        // Entries may still hold generic bits, so their masks need the same expansion as the
        // request.
        DWORD mask = MapFileRights(ace.mask);
        if (ace.deny && (mask & wanted)) return false;
        if (!ace.deny) wanted &= ~mask;
    }
    return wanted == 0;
}

// Builds the child's DACL in the parent's order. The parent's own INHERIT_ONLY flag is not carried
// over: an entry that had no effect on the parent can take effect on the child.
Descriptor Inherit(const Descriptor& parent, bool folder, const std::string& owner) {
    Descriptor child;
    child.owner = owner;
    for (const Ace& ace : parent.dacl) {
        BYTE inherit = ace.flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        bool lastLevel = (ace.flags & NO_PROPAGATE_INHERIT_ACE) != 0;
        bool creator = ace.sid == kCreatorOwner;
        Ace effective = ace;
        // The copy that applies to the child itself. Starting from INHERITED_ACE alone clears the
        // inheritance flags, which suits a file, as it has nothing below it.
        effective.flags = INHERITED_ACE;
        if (creator) effective.sid = owner;
        if (!folder) {
            if (ace.flags & OBJECT_INHERIT_ACE) child.dacl.push_back(effective);
            continue;
        }
        if (ace.flags & CONTAINER_INHERIT_ACE) {
            // One entry can both apply here and pass on: OI and CI on the parent, 0x03, become
            // 0x13 on the child folder.
            if (!creator && !lastLevel) effective.flags |= inherit;
            child.dacl.push_back(effective);
            // A CREATOR OWNER entry has to split in two. The effective copy names this folder's
            // owner and must not pass on, or objects below would grant rights to the wrong owner.
            // The second keeps the CREATOR OWNER SID and is inherit-only, with flags 0x1B when the
            // parent's had OI and CI.
            if (creator && !lastLevel)
                child.dacl.push_back(
                    Ace{ace.deny, BYTE(inherit | INHERIT_ONLY_ACE | INHERITED_ACE), ace.mask, ace.sid, ace.memberOf});
        } else if ((ace.flags & OBJECT_INHERIT_ACE) && !lastLevel) {
            // An entry meant only for files does not apply to this folder but is carried along for
            // the files below it, with flags 0x19. NO_PROPAGATE ends it here instead.
            child.dacl.push_back(Ace{ace.deny, BYTE(OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE | INHERITED_ACE), ace.mask,
                                     ace.sid, ace.memberOf});
        }
    }
    return child;
}

}  // namespace sim::security

namespace sim::control {

// High only removes the override; it does not force elevation, which then depends on the machine
// setting. Since the environment is used, processes started later inherit the choice.
void SetProcessIntegrity(Integrity integrity) {
    if (integrity == Integrity::Medium) setenv("QEL_INTEGRITY", "medium", 1);
    else unsetenv("QEL_INTEGRITY");
}

void SetProcessAccount(Account account) {
    if (account == Account::System) setenv("QEL_ACCOUNT", "system", 1);
    else unsetenv("QEL_ACCOUNT");
}

void SetCreatorOwnsNewObjects(bool creatorOwns) {
    // Stored in the machine state, not the environment, so it is not limited to this process and
    // its children. CurrentToken reads it only for an elevated user token.
    WithState("system", [&](json& doc) { doc["creatorOwnsNew"] = creatorOwns; });
}

}  // namespace sim::control
