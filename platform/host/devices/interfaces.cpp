// SetupAPI device information sets of USB printing interfaces.
#include <cstddef>
#include <cstring>

#include "platform/host/devices/state.h"

using namespace sim;

namespace {

// {36fc9e60-c465-11cf-8056-444553540000}, the setup class of USB devices.
constexpr GUID kUsbDeviceClass = {0x36fc9e60, 0xc465, 0x11cf, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// Compares all 16 bytes of the two structures. This is a valid test for equality because a GUID
// has no padding between its fields.
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// One printing interface as copied from a device when the set was made. It holds copies rather
// than references to the device, so the set stays usable whatever happens to the device list.
struct InterfaceEntry {
    std::u16string path;
    DEVINST devInst;
    bool present;
};

// A set is a snapshot: devices plugged or unplugged later do not change it.
struct InterfaceSnapshot : Object {
    // Nothing is added or removed once the set has its handle. The positions here are what callers
    // carry in Reserved, so reordering or erasing entries would make their data point at another
    // interface.
    std::vector<InterfaceEntry> interfaces;
};

// Finds the entry that an enumeration call put into the caller's structure. Reserved holds the
// position plus one, so 0 marks a structure that was never filled in. In a set of three, 1 to 3
// are accepted and 4 gives nullptr. The number means something only in the set that produced it.
const InterfaceEntry* EntryOf(const InterfaceSnapshot& set, const SP_DEVICE_INTERFACE_DATA* data) {
    if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || data->Reserved == 0 ||
        data->Reserved > set.interfaces.size())
        return nullptr;
    return &set.interfaces[data->Reserved - 1];
}

}  // namespace

// Builds the snapshot that the enumeration and detail functions read through the returned handle.
// A class other than USB printing, or a call without DIGCF_DEVICEINTERFACE, still succeeds but
// yields an empty set, so the caller learns of it from the first enumeration.
HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND hwndParent, DWORD Flags) {
    if (Fault("SetupDiGetClassDevsW", Str(Enumerator))) return INVALID_HANDLE_VALUE;
    if (!ClassGuid && !(Flags & DIGCF_ALLCLASSES)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto set = std::make_shared<InterfaceSnapshot>();
    // The flag is tested first because ClassGuid may be null with DIGCF_ALLCLASSES, and SameGuid
    // would then dereference it.
    bool usbPrint = (Flags & DIGCF_ALLCLASSES) || SameGuid(*ClassGuid, GUID_DEVINTERFACE_USBPRINT);
    if ((Flags & DIGCF_DEVICEINTERFACE) && usbPrint) {
        for (const auto& device : devices::Devices()) {
            // A device that was never plugged in is left out in every case. One that was unplugged
            // is left out only when the caller asks for DIGCF_PRESENT.
            if (!device.everPresent || ((Flags & DIGCF_PRESENT) && !device.present)) continue;
            // The enumerator may be the bus name or one device's full instance ID. Null accepts
            // every device.
            if (Enumerator && !EqualNoCase(Enumerator, u"USB") && !EqualNoCase(Enumerator, device.instanceId)) continue;
            set->interfaces.push_back({device.devicePath, devices::DevInstOf(device), device.present});
        }
    }
    return NewHandle(set);
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                        const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                        PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
    if (Fault("SetupDiEnumDeviceInterfaces")) return FALSE;
    auto set = HandleAs<InterfaceSnapshot>(DeviceInfoSet);
    if (!set) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!InterfaceClassGuid || !DeviceInterfaceData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) ||
        (DeviceInfoData && DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA))) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (SameGuid(*InterfaceClassGuid, GUID_DEVINTERFACE_USBPRINT)) {
        // Counts only the entries that pass the device filter, because MemberIndex is relative to
        // those. With devices 2 and 3 in the set and a filter on 3, MemberIndex 0 selects the
        // entry at i = 1, and Reserved becomes 2, its place in the whole set.
        DWORD seen = 0;
        for (size_t i = 0; i < set->interfaces.size(); ++i) {
            const auto& entry = set->interfaces[i];
            if (DeviceInfoData && DeviceInfoData->DevInst != entry.devInst) continue;
            if (seen++ != MemberIndex) continue;
            DeviceInterfaceData->InterfaceClassGuid = GUID_DEVINTERFACE_USBPRINT;
            // Tells whether the device was plugged in when the set was made, not whether it is
            // now.
            DeviceInterfaceData->Flags = entry.present ? SPINT_ACTIVE : 0;
            DeviceInterfaceData->Reserved = ULONG_PTR(i + 1);
            return TRUE;
        }
    }
    // Reached for an index past the last match and for any other interface class. Callers count up
    // from 0 until they see this error.
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                             DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                             PSP_DEVINFO_DATA DeviceInfoData) {
    auto set = HandleAs<InterfaceSnapshot>(DeviceInfoSet);
    // The lookup comes before the fault check so that a fault can be matched against the interface
    // path. A bad handle or structure gives an empty subject, and its own error is reported
    // afterwards.
    const InterfaceEntry* entry = set ? EntryOf(*set, DeviceInterfaceData) : nullptr;
    if (Fault("SetupDiGetDeviceInterfaceDetailW", entry ? entry->path : u"")) return FALSE;
    if (!set) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!entry) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    constexpr DWORD kPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
    // A buffer must have room for at least one character and carry the fixed structure size in
    // cbSize, not the size of the allocation. Without a buffer the size must be 0, which is the
    // call that asks for the required size.
    if (DeviceInterfaceDetailData ? DeviceInterfaceDetailDataSize < kPathOffset + sizeof(WCHAR) ||
                                        DeviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)
                                  : DeviceInterfaceDetailDataSize != 0) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (DeviceInfoData && DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // Counts the header, the path and its terminating null. With the path at offset 4 and two-byte
    // characters, a path of 10 characters needs 4 + 11 * 2 = 26 bytes.
    DWORD required = DWORD(kPathOffset + (entry->path.size() + 1) * sizeof(WCHAR));
    if (RequiredSize) *RequiredSize = required;
    // Filled before the buffer size is checked, so a call that only asks for the size already
    // receives the device data.
    if (DeviceInfoData) {
        DeviceInfoData->ClassGuid = kUsbDeviceClass;
        DeviceInfoData->DevInst = entry->devInst;
        DeviceInfoData->Reserved = DeviceInterfaceData->Reserved;
    }
    // Also ends every call without a buffer, since its size is 0 and required is larger. The copy
    // below therefore never sees a null pointer.
    if (DeviceInterfaceDetailDataSize < required) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(DeviceInterfaceDetailData->DevicePath, entry->path.c_str(), (entry->path.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    if (Fault("SetupDiDestroyDeviceInfoList")) return FALSE;
    // The type is checked before the handle is dropped, so a handle to another kind of object is
    // refused and stays open.
    if (!HandleAs<InterfaceSnapshot>(DeviceInfoSet) || !DropHandle(DeviceInfoSet)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
