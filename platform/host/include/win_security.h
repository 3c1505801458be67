// advapi32's security identifiers, access control lists and security
// descriptors, and kernel32's private object namespaces, declared for the
// simulated machine with their documented layouts and values.
#pragma once

#include "win_base.h"

typedef PVOID PSID;
typedef PVOID PSECURITY_DESCRIPTOR;
typedef DWORD ACCESS_MASK;
typedef DWORD SECURITY_INFORMATION;

#define SECURITY_MAX_SID_SIZE 68
#define ERROR_DUP_NAME 52L
#define ERROR_UNKNOWN_REVISION 1305L
#define ERROR_INVALID_ACL 1336L
#define ERROR_INVALID_SID 1337L
#define ERROR_INVALID_SECURITY_DESCR 1338L
#define SDDL_REVISION_1 1

#define OWNER_SECURITY_INFORMATION 0x00000001L
#define GROUP_SECURITY_INFORMATION 0x00000002L
#define DACL_SECURITY_INFORMATION 0x00000004L
#define PROTECTED_DACL_SECURITY_INFORMATION 0x80000000L
#define UNPROTECTED_DACL_SECURITY_INFORMATION 0x20000000L
#define ERROR_INVALID_OWNER 1307L

// Rights of files and folders beyond those of win_files.h.
#define FILE_LIST_DIRECTORY 0x0001
#define FILE_ADD_FILE 0x0002
#define FILE_ADD_SUBDIRECTORY 0x0004
#define FILE_TRAVERSE 0x0020
#define FILE_DELETE_CHILD 0x0040
// Repeats the value and spelling of win_registry.h, so both headers can be included together.
#define WRITE_OWNER 0x00080000L
#define MAXIMUM_ALLOWED 0x02000000L
// All standard rights, 0x1F0000, joined with the nine file-specific bits, 0x1FF.
#define FILE_ALL_ACCESS 0x001F01FFL

typedef struct _ACL {
    BYTE AclRevision;
    BYTE Sbz1;
    WORD AclSize;
    WORD AceCount;
    WORD Sbz2;
} ACL, *PACL;

#define ACCESS_ALLOWED_ACE_TYPE 0x0
#define ACCESS_DENIED_ACE_TYPE 0x1
#define ACCESS_ALLOWED_OBJECT_ACE_TYPE 0x5
#define ACCESS_DENIED_OBJECT_ACE_TYPE 0x6
#define ACCESS_ALLOWED_CALLBACK_ACE_TYPE 0x9
#define ACCESS_DENIED_CALLBACK_ACE_TYPE 0xA
#define ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE 0xB
#define ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE 0xC

#define OBJECT_INHERIT_ACE 0x01
#define CONTAINER_INHERIT_ACE 0x02
#define NO_PROPAGATE_INHERIT_ACE 0x04
// An entry with this flag serves only as a pattern for children and grants or denies nothing on
// the object itself, so code that judges the object's own access has to skip it.
#define INHERIT_ONLY_ACE 0x08
#define INHERITED_ACE 0x10

// Common start of the entries. Read AceType through it before casting to a specific type, as the
// layout after the header depends on it.
typedef struct _ACE_HEADER {
    BYTE AceType;
    BYTE AceFlags;
    WORD AceSize;
} ACE_HEADER, *PACE_HEADER;

typedef struct _ACCESS_ALLOWED_ACE {
    ACE_HEADER Header;
    ACCESS_MASK Mask;
    // The first four bytes of the SID itself, not a pointer or an offset; its address is passed as
    // the PSID and the rest of the SID runs on beyond the record.
    DWORD SidStart;
} ACCESS_ALLOWED_ACE, *PACCESS_ALLOWED_ACE;

typedef enum _SE_OBJECT_TYPE {
    SE_UNKNOWN_OBJECT_TYPE = 0,
    SE_FILE_OBJECT = 1,
} SE_OBJECT_TYPE;

typedef enum {
    WinNullSid = 0,
    WinWorldSid = 1,
    WinCreatorOwnerSid = 3,
    WinInteractiveSid = 11,
    WinAuthenticatedUserSid = 17,
    WinLocalSystemSid = 22,
    WinBuiltinAdministratorsSid = 26,
    WinBuiltinUsersSid = 27,
    WinMediumLabelSid = 67,
    WinHighLabelSid = 68,
    WinCreatorOwnerRightsSid = 71,
} WELL_KNOWN_SID_TYPE;

BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR stringSecurityDescriptor, DWORD revision,
                                                                 PSECURITY_DESCRIPTOR* securityDescriptor,
                                                                 PULONG securityDescriptorSize);
DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR objectName, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION securityInfo,
                                   PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                                   PSECURITY_DESCRIPTOR* securityDescriptor);
// The owner (WRITE_OWNER; a SID of the caller's token) and the DACL
// (WRITE_DAC) of a file or folder, from a self-relative descriptor; a DACL
// that is not protected keeps what the parent folder passes down.
BOOL WINAPI SetFileSecurityW(LPCWSTR fileName, SECURITY_INFORMATION securityInformation,
                             PSECURITY_DESCRIPTOR securityDescriptor);
BOOL WINAPI GetAce(PACL acl, DWORD aceIndex, LPVOID* ace);
BOOL WINAPI IsWellKnownSid(PSID sid, WELL_KNOWN_SID_TYPE wellKnownSidType);
BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE wellKnownSidType, PSID domainSid, PSID sid, DWORD* sidSize);
BOOL WINAPI EqualSid(PSID sid1, PSID sid2);
// RtlGenRandom: random bytes from the system's generator.
BOOLEAN WINAPI SystemFunction036(PVOID randomBuffer, ULONG randomBufferLength);

// Private namespaces (Windows 6.0 and later).
#define PRIVATE_NAMESPACE_FLAG_DESTROY 0x00000001

HANDLE WINAPI CreateBoundaryDescriptorW(LPCWSTR name, ULONG flags);
BOOL WINAPI AddSIDToBoundaryDescriptor(HANDLE* boundaryDescriptor, PSID requiredSid);
// Windows 7 and later: a process below this mandatory level may neither
// create nor open the namespace.
BOOL WINAPI AddIntegrityLabelToBoundaryDescriptor(HANDLE* boundaryDescriptor, PSID integrityLabel);
VOID WINAPI DeleteBoundaryDescriptor(HANDLE boundaryDescriptor);
HANDLE WINAPI CreatePrivateNamespaceW(LPSECURITY_ATTRIBUTES privateNamespaceAttributes, LPVOID boundaryDescriptor,
                                      LPCWSTR aliasPrefix);
HANDLE WINAPI OpenPrivateNamespaceW(LPVOID boundaryDescriptor, LPCWSTR aliasPrefix);
BOOLEAN WINAPI ClosePrivateNamespace(HANDLE handle, ULONG flags);

// Access tokens. The simulated machine opens the token of the calling
// process only (GetCurrentProcess()); TokenElevation is Windows 6.0 and
// later.
#define TOKEN_QUERY 0x0008

typedef enum _TOKEN_INFORMATION_CLASS {
    TokenUser = 1,
    TokenElevation = 20,
} TOKEN_INFORMATION_CLASS;

typedef struct _SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
} SID_AND_ATTRIBUTES;

typedef struct _TOKEN_USER {
    SID_AND_ATTRIBUTES User;
} TOKEN_USER, *PTOKEN_USER;

typedef struct _TOKEN_ELEVATION {
    DWORD TokenIsElevated;
} TOKEN_ELEVATION, *PTOKEN_ELEVATION;

typedef enum _SID_NAME_USE {
    SidTypeUser = 1,
    SidTypeGroup,
    SidTypeDomain,
    SidTypeAlias,
    SidTypeWellKnownGroup,
} SID_NAME_USE,
    *PSID_NAME_USE;

#define ERROR_BAD_LENGTH 24L
#define ERROR_NONE_MAPPED 1332L

BOOL WINAPI OpenProcessToken(HANDLE processHandle, DWORD desiredAccess, HANDLE* tokenHandle);
BOOL WINAPI GetTokenInformation(HANDLE tokenHandle, TOKEN_INFORMATION_CLASS tokenInformationClass,
                                LPVOID tokenInformation, DWORD tokenInformationLength, DWORD* returnLength);
// The account's name and domain: the machine's user is User on the computer
// QELPC, S-1-5-18 is SYSTEM of NT AUTHORITY, the Administrators group is
// Administrators of BUILTIN; any other SID fails with ERROR_NONE_MAPPED.
BOOL WINAPI LookupAccountSidW(LPCWSTR systemName, PSID sid, LPWSTR name, DWORD* nameLength, LPWSTR domainName,
                              DWORD* domainNameLength, PSID_NAME_USE use);
