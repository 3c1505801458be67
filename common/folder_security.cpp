#include "common/folder_security.h"

namespace {

// Rights that let their holder put something of theirs into the folder or
// below it, take something away, or give themselves those rights.
const ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                    FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                    GENERIC_ALL | MAXIMUM_ALLOWED;

// NT SERVICE\TrustedInstaller, the owner of the system's own folders.
const BYTE kTrustedInstaller[] = {0x01, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x50, 0x00, 0x00,
                                  0x00, 0xB5, 0x89, 0xFB, 0x38, 0x19, 0x84, 0xC2, 0xCB, 0x5C, 0x6C,
                                  0x23, 0x6D, 0x57, 0x00, 0x77, 0x6E, 0xC0, 0x02, 0x64, 0x87};

// Owner Administrators, so that a policy that makes the creator the owner
// of what administrators create does not give the user the owner's right
// to change the DACL. What is made inside is still owned by its creator
// under that policy; the inherited OWNER RIGHTS entry takes the place of
// the owner's implicit rights there, leaving reading the descriptor.
const WCHAR kUsersMayRead[] =
    TEXT("O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICI;0x20000;;;S-1-3-4)");
const WCHAR kAdministratorsOnly[] = TEXT("O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x20000;;;S-1-3-4)");

BOOL IsTrustedSid(PSID sid) {
    return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           EqualSid(sid, (PSID)kTrustedInstaller);
}

BOOL IsDenyingAce(BYTE type) {
    return type == ACCESS_DENIED_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE ||
           type == ACCESS_DENIED_CALLBACK_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

// Wine keeps no owner or DACL of its own on files: it reports the user as
// the owner of every file, with full access, and runs every program with
// the user's rights. There is no boundary between the user's processes and
// an elevated one there for a folder's DACL to keep.
BOOL FileSecurityIsKept() {
    HMODULE ntdll = GetModuleHandleW(TEXT("ntdll.dll"));
    return !ntdll || !GetProcAddress(ntdll, "wine_get_version");
}

BOOL Refuse(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// A removable or network drive can be changed elsewhere whatever its
// descriptors say: only a fixed drive of this machine keeps them.
BOOL IsOnFixedDrive(LPCWSTR path) {
    WCHAR root[MAX_PATH] = {};
    if (!GetVolumePathNameW(path, root, MAX_PATH)) return FALSE;
    return GetDriveTypeW(root) == DRIVE_FIXED ? TRUE : Refuse(ERROR_ACCESS_DENIED);
}

// Whether the DACL lets no one but SYSTEM, Administrators and
// TrustedInstaller change the object, and its owner is one of them. Below
// the top folder an owner of another name is accepted where an OWNER
// RIGHTS entry takes the place of the owner's implicit rights (what an
// administrator creates under a policy that makes the creator the owner).
// Entries that only pass down count too: what is made later inherits them.
// An entry of a type this check does not know (conditional, object) might
// grant, so it counts as granting.
BOOL IsAdministratorsObject(LPCWSTR path, BOOL top) {
    PSID owner = NULL;
    PACL dacl = NULL;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    DWORD status = GetNamedSecurityInfoW(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                         &owner, NULL, &dacl, NULL, &descriptor);
    if (status != ERROR_SUCCESS) return Refuse(status);
    // A NULL DACL grants everyone everything.
    BOOL safe = owner && dacl;
    BOOL trustedOwner = safe && IsTrustedSid(owner);
    BOOL ownerRightsReplaced = FALSE;
    for (DWORD index = 0; safe && index < dacl->AceCount; ++index) {
        LPVOID entry = NULL;
        if (!GetAce(dacl, index, &entry)) {
            safe = FALSE;
            break;
        }
        PACCESS_ALLOWED_ACE allowed = (PACCESS_ALLOWED_ACE)entry;
        BYTE type = allowed->Header.AceType;
        if (IsDenyingAce(type)) continue;
        if (type != ACCESS_ALLOWED_ACE_TYPE) {
            safe = FALSE;
            break;
        }
        PSID sid = (PSID)&allowed->SidStart;
        BOOL changing = (allowed->Mask & kChangingRights) != 0;
        if (IsWellKnownSid(sid, WinCreatorOwnerRightsSid)) {
            // What the owner is given instead of its implicit rights.
            if (!(allowed->Header.AceFlags & INHERIT_ONLY_ACE)) ownerRightsReplaced = TRUE;
            if (changing && !trustedOwner) safe = FALSE;
            continue;
        }
        // What CREATOR OWNER is given goes to whoever may create in the
        // folder, and that is checked by the other entries.
        if (changing && !IsTrustedSid(sid) && !IsWellKnownSid(sid, WinCreatorOwnerSid)) safe = FALSE;
    }
    if (safe && !trustedOwner && (top || !ownerRightsReplaced)) safe = FALSE;
    LocalFree(descriptor);
    // The caller reports why the folder is refused.
    return safe ? TRUE : Refuse(ERROR_ACCESS_DENIED);
}

// Checks everything in the folder whose path fills path up to length, and
// all below it; path (MAX_PATH characters) is left as it was given. A
// junction or other reparse point could lead anywhere, and the package has
// none, so one is refused.
BOOL IsAdministratorsContent(LPWSTR path, int length) {
    if (length + 2 >= MAX_PATH) return Refuse(ERROR_FILENAME_EXCED_RANGE);
    lstrcpynW(path + length, TEXT("\\*"), MAX_PATH - length);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path, &found);
    path[length] = 0;
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    BOOL safe = TRUE;
    DWORD error = ERROR_SUCCESS;
    do {
        LPCWSTR name = found.cFileName;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        int nameLength = lstrlenW(name);
        if (length + 1 + nameLength >= MAX_PATH) {
            safe = Refuse(ERROR_FILENAME_EXCED_RANGE);
            break;
        }
        path[length] = '\\';
        lstrcpynW(path + length + 1, name, MAX_PATH - length - 1);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) safe = Refuse(ERROR_ACCESS_DENIED);
        else safe = IsAdministratorsObject(path, FALSE);
        if (safe && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            safe = IsAdministratorsContent(path, length + 1 + nameLength);
        path[length] = 0;
    } while (safe && FindNextFileW(search, &found));
    error = GetLastError();
    FindClose(search);
    if (safe && error != ERROR_NO_MORE_FILES) return Refuse(error);
    SetLastError(error);
    return safe;
}

}  // namespace

BOOL CreateAdministratorsFolder(LPCWSTR folder, BOOL usersMayRead) {
    LPCWSTR descriptorText = usersMayRead ? kUsersMayRead : kAdministratorsOnly;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptorText, SDDL_REVISION_1, &descriptor, NULL))
        return FALSE;
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
    BOOL created = CreateDirectoryW(folder, &attributes);
    DWORD error = GetLastError();
    LocalFree(descriptor);
    SetLastError(error);
    return created;
}

BOOL ProtectAdministratorsFolder(LPCWSTR folder, BOOL usersMayRead) {
    if (!FileSecurityIsKept()) return TRUE;
    LPCWSTR descriptorText = usersMayRead ? kUsersMayRead : kAdministratorsOnly;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptorText, SDDL_REVISION_1, &descriptor, NULL))
        return FALSE;
    BOOL set = SetFileSecurityW(folder, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, descriptor);
    DWORD error = GetLastError();
    LocalFree(descriptor);
    SetLastError(error);
    return set;
}

BOOL IsAdministratorsFolder(LPCWSTR folder) {
    DWORD attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES) return FALSE;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Refuse(ERROR_DIRECTORY);
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Refuse(ERROR_ACCESS_DENIED);
    if (!IsOnFixedDrive(folder)) return FALSE;
    if (!FileSecurityIsKept()) return TRUE;
    if (!IsAdministratorsObject(folder, TRUE)) return FALSE;
    WCHAR path[MAX_PATH] = {};
    int length = lstrlenW(folder);
    if (length >= MAX_PATH) return Refuse(ERROR_FILENAME_EXCED_RANGE);
    lstrcpynW(path, folder, MAX_PATH);
    // The folder without a trailing separator, so that names join with one.
    while (length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/')) path[--length] = 0;
    return IsAdministratorsContent(path, length);
}
