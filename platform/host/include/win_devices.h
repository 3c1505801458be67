// Device installation for the simulated machine: the SetupAPI device
// interface enumeration and INF information calls (setupapi.h), the
// configuration manager's device tree calls (cfgmgr32.h), the new-device
// installer's driver update (newdev.h) and the USB printing interface class
// (usbprint.h).
#pragma once

#include "win_base.h"

// SetupAPI lays its records out with 8-byte packing on 64-bit Windows and
// 1-byte packing on 32-bit Windows; cbSize checks depend on it.
#if UINTPTR_MAX == 0xFFFFFFFFu
#pragma pack(push, 1)
#else
#pragma pack(push, 8)
#endif

#ifndef ERROR_INVALID_FLAGS
// The #ifndef around this value lets a definition from a header included earlier stand.
#define ERROR_INVALID_FLAGS 1004L
#endif
#ifndef ERROR_INVALID_USER_BUFFER
#define ERROR_INVALID_USER_BUFFER 1784L
#endif

// {28d78fad-5a12-11d1-ae5b-0000f803a8c2}
inline constexpr GUID GUID_DEVINTERFACE_USBPRINT = {
    0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};

// As a plain PVOID, this type gives no compile-time protection: any object pointer converts to it
// silently.
typedef PVOID HDEVINFO;

#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
// Needed in Flags when the set is to be walked with SetupDiEnumDeviceInterfaces; without it the
// class GUID is taken as a setup class, not an interface class.
#define DIGCF_DEVICEINTERFACE 0x00000010

#define SPINT_ACTIVE 0x00000001
#define SPINT_DEFAULT 0x00000002
#define SPINT_REMOVED 0x00000004

// The caller fills cbSize before passing the record. The packing above gives 4 + 16 + 4 + 8 = 32
// bytes on 64-bit and 4 + 16 + 4 + 4 = 28 on 32-bit.
typedef struct _SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

typedef struct _SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
} SP_DEVICE_INTERFACE_DATA, *PSP_DEVICE_INTERFACE_DATA;

// A variable-length record: the path runs on past the one declared element. cbSize takes sizeof of
// this fixed part, not the size of the allocated buffer. With a two-byte WCHAR that is 6 bytes
// under 1-byte packing and 8 under 8-byte packing, where the tail is padded.
typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_W {
    DWORD cbSize;
    WCHAR DevicePath[ANYSIZE_ARRAY];
} SP_DEVICE_INTERFACE_DETAIL_DATA_W, *PSP_DEVICE_INTERFACE_DETAIL_DATA_W;

// Failure is reported as INVALID_HANDLE_VALUE, not null. A set that was returned is released with
// SetupDiDestroyDeviceInfoList.
HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND hwndParent, DWORD Flags);
// MemberIndex starts at 0 and goes up by one per call until the result is FALSE with
// ERROR_NO_MORE_ITEMS; another last error means the walk itself failed.
BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                        const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                        PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData);
// Usually called twice: first with no buffer and size 0, which fails with
// ERROR_INSUFFICIENT_BUFFER but fills RequiredSize, then with a buffer of that many bytes.
BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                             DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                             PSP_DEVINFO_DATA DeviceInfoData);
BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);

// INF information.
#define INFINFO_INF_SPEC_IS_HINF 1
#define INFINFO_INF_NAME_IS_ABSOLUTE 2
#define INFINFO_DEFAULT_SEARCH 3
#define INFINFO_REVERSE_DEFAULT_SEARCH 4
#define INFINFO_INF_PATH_LIST_SEARCH 5

#define INF_STYLE_NONE 0x00000000
#define INF_STYLE_OLDNT 0x00000001
#define INF_STYLE_WIN4 0x00000002

typedef struct _SP_INF_INFORMATION {
    DWORD InfStyle;
    DWORD InfCount;
    BYTE VersionData[ANYSIZE_ARRAY];
} SP_INF_INFORMATION, *PSP_INF_INFORMATION;

// SearchControl decides how InfSpec is read: an open INF handle for INFINFO_INF_SPEC_IS_HINF, a
// file name for the other values. ReturnBufferSize counts bytes.
BOOL WINAPI SetupGetInfInformationW(LPCVOID InfSpec, DWORD SearchControl, PSP_INF_INFORMATION ReturnBuffer,
                                    DWORD ReturnBufferSize, PDWORD RequiredSize);
// Takes the record filled by SetupGetInfInformationW. Here ReturnBufferSize counts characters, not
// bytes.
BOOL WINAPI SetupQueryInfVersionInformationW(PSP_INF_INFORMATION InfInformation, UINT InfIndex, PCWSTR Key,
                                             PWSTR ReturnBuffer, DWORD ReturnBufferSize, PDWORD RequiredSize);

#pragma pack(pop)

// Configuration manager.
typedef DWORD CONFIGRET;
// Device nodes are plain numbers rather than handles, so there is nothing to close after
// CM_Locate_DevNodeW.
typedef DWORD DEVNODE, DEVINST;
typedef DEVNODE *PDEVNODE, *PDEVINST;
typedef WCHAR* DEVINSTID_W;

// Success is zero, the reverse of the BOOL calls above, so a result has to be compared with
// CR_SUCCESS and not tested as a truth value.
#define CR_SUCCESS 0x00000000
#define CR_DEFAULT 0x00000001
#define CR_OUT_OF_MEMORY 0x00000002
#define CR_INVALID_POINTER 0x00000003
#define CR_INVALID_FLAG 0x00000004
#define CR_INVALID_DEVNODE 0x00000005
#define CR_INVALID_DEVINST CR_INVALID_DEVNODE
#define CR_NO_SUCH_DEVNODE 0x0000000D
#define CR_NO_SUCH_DEVINST CR_NO_SUCH_DEVNODE
#define CR_FAILURE 0x00000013

#define CM_LOCATE_DEVNODE_NORMAL 0x00000000
#define CM_LOCATE_DEVNODE_PHANTOM 0x00000001
#define CM_LOCATE_DEVNODE_CANCELREMOVE 0x00000002
#define CM_LOCATE_DEVNODE_NOVALIDATION 0x00000004
// Mask of the valid flags, 1 | 2 | 4 = 7; a flags value with a bit outside it, such as 8, is
// invalid.
#define CM_LOCATE_DEVNODE_BITS 0x00000007

#define CM_REENUMERATE_NORMAL 0x00000000
#define CM_REENUMERATE_SYNCHRONOUS 0x00000001
#define CM_REENUMERATE_RETRY_INSTALLATION 0x00000002
#define CM_REENUMERATE_ASYNCHRONOUS 0x00000004
#define CM_REENUMERATE_BITS 0x00000007

// A null or empty pDeviceID selects the root of the device tree, the usual starting point for
// re-enumerating the whole machine.
CONFIGRET WINAPI CM_Locate_DevNodeW(PDEVINST pdnDevInst, DEVINSTID_W pDeviceID, ULONG ulFlags);
CONFIGRET WINAPI CM_Reenumerate_DevNode(DEVINST dnDevInst, ULONG ulFlags);

// New-device installer.
#define INSTALLFLAG_FORCE 0x00000001
#define INSTALLFLAG_READONLY 0x00000002
#define INSTALLFLAG_NONINTERACTIVE 0x00000004
#define INSTALLFLAG_BITS 0x00000007

// With a null bRebootRequired the installer itself may prompt for a restart; passing a pointer
// leaves that decision to the caller.
BOOL WINAPI UpdateDriverForPlugAndPlayDevicesW(HWND hwndParent, LPCWSTR HardwareId, LPCWSTR FullInfPath,
                                               DWORD InstallFlags, PBOOL bRebootRequired);
