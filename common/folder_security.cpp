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

BOOL IsTrustedSid(PSID sid) {
    return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           EqualSid(sid, (PSID)kTrustedInstaller);
}

// Wine keeps no owner or DACL of its own on files: it reports the user as
// the owner of every file, with full access, and runs every program with
// the user's rights. There is no boundary between the user's processes and
// an elevated one there for a folder's DACL to keep.
BOOL FileSecurityIsKept() {
    HMODULE ntdll = GetModuleHandleW(TEXT("ntdll.dll"));
    return !ntdll || !GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace

BOOL CreateAdministratorsFolder(LPCWSTR folder, BOOL usersMayRead) {
    LPCWSTR descriptorText = usersMayRead ? TEXT("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)")
                                          : TEXT("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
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

BOOL IsAdministratorsFolder(LPCWSTR folder) {
    DWORD attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES) return FALSE;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    if (!FileSecurityIsKept()) return TRUE;
    PSID owner = NULL;
    PACL dacl = NULL;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    DWORD status = GetNamedSecurityInfoW(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                         &owner, NULL, &dacl, NULL, &descriptor);
    if (status != ERROR_SUCCESS) {
        SetLastError(status);
        return FALSE;
    }
    // A NULL DACL grants everyone everything.
    BOOL protectedFolder = owner && dacl && IsTrustedSid(owner);
    for (DWORD index = 0; protectedFolder && index < dacl->AceCount; ++index) {
        LPVOID entry = NULL;
        if (!GetAce(dacl, index, &entry)) {
            protectedFolder = FALSE;
            break;
        }
        PACCESS_ALLOWED_ACE allowed = (PACCESS_ALLOWED_ACE)entry;
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        // What CREATOR OWNER is given goes to whoever may create in the
        // folder, and that is checked by the other entries.
        PSID sid = (PSID)&allowed->SidStart;
        if ((allowed->Mask & kChangingRights) && !IsTrustedSid(sid) && !IsWellKnownSid(sid, WinCreatorOwnerSid))
            protectedFolder = FALSE;
    }
    LocalFree(descriptor);
    // The caller reports why the folder is refused.
    if (!protectedFolder) SetLastError(ERROR_ACCESS_DENIED);
    return protectedFolder;
}
