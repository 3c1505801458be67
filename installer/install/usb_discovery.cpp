#include "installer/install/usb_discovery.h"

#include "installer/install/hardware_id.h"
#include "installer/install/vendor.h"
#include "common/bounded_format.h"

namespace {

const WCHAR kDeviceParametersKey[] = TEXT(
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\\##?#%ws\\#\\Device Parameters");
const SIZE_T kTextCapacity = 260;
const SIZE_T kChecksumInputCapacity = 255;
// \\?\usb#vid_ comes before the vendor field of a USB device path.
const int kVendorFieldOffset = 12;
const int kVendorFieldLength = 4;

bool IsSupportedVendor(LPCWSTR devicePath) {
    if (lstrlenW(devicePath) < kVendorFieldOffset + kVendorFieldLength) return false;
    LPCWSTR field = devicePath + kVendorFieldOffset;
    bool upper = true;
    bool lower = true;
    for (int i = 0; i < kVendorFieldLength; ++i) {
        upper = upper && field[i] == kSupportedVendorUpper[i];
        lower = lower && field[i] == kSupportedVendorLower[i];
    }
    return upper || lower;
}

// Reads a string value whole, then keeps at most its first 32 characters;
// a missing or unusable value leaves the target empty. Any other failure to
// read it is returned: the device may be a supported printer.
LONG ReadStringValue(HKEY key, LPCWSTR name, LPWSTR target, SIZE_T capacity) {
    target[0] = 0;
    DWORD type = 0;
    DWORD size = 0;
    LONG status = RegQueryValueExW(key, name, NULL, &type, NULL, &size);
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    if (size == 0 || (type != REG_SZ && type != REG_EXPAND_SZ)) return ERROR_SUCCESS;
    // Room for a terminator that the stored value may lack.
    LPWSTR value = (LPWSTR)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size + sizeof(WCHAR));
    if (!value) return ERROR_NOT_ENOUGH_MEMORY;
    status = RegQueryValueExW(key, name, NULL, &type, (LPBYTE)value, &size);
    if (status == ERROR_SUCCESS) FormatToBuffer(target, capacity, TEXT("%.32ws"), value);
    HeapFree(GetProcessHeap(), 0, value);
    return status;
}

// ERROR_FILE_NOT_FOUND when the device has no port number (yet).
LONG ReadPortNumber(HKEY key, DWORD& number) {
    DWORD type = 0;
    DWORD size = sizeof(number);
    LONG status = RegQueryValueExW(key, TEXT("Port Number"), NULL, &type, (LPBYTE)&number, &size);
    if (status != ERROR_SUCCESS) return status;
    return type == REG_DWORD && size == sizeof(number) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

void FormatChecksum(UsbPrinterDevice* device) {
    CHAR bytes[kChecksumInputCapacity] = {};
    int length = lstrlenW(device->Description);
    int limit = length < (int)kChecksumInputCapacity ? length : (int)kChecksumInputCapacity;
    if (limit > 0) WideCharToMultiByte(CP_ACP, 0, device->Description, limit, bytes, limit, NULL, NULL);
    SIZE_T count = 0;
    while (count < kChecksumInputCapacity && bytes[count]) ++count;
    FormatToBuffer(device->Checksum, 5, TEXT("%04x"), (DWORD)HardwareIdChecksum((const BYTE*)bytes, count));
}

void LowerAsciiLetters(LPWSTR text) {
    for (; *text; ++text) {
        if (*text >= TEXT('A') && *text <= TEXT('Z')) *text = (WCHAR)(*text - TEXT('A') + TEXT('a'));
    }
}

// Keeps the first failure of a scan.
void NoteFailure(UsbScan& scan, LPCWSTR call, DWORD error) {
    if (scan.FailedCall) return;
    scan.FailedCall = call;
    scan.Error = error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

// Reads the port data of one interface into a new record at the head of the
// list. A device whose port data is not there (yet) is skipped; any other
// failure fails the scan, since the device may be a supported printer.
void AddDevice(LPCWSTR devicePath, UsbScan& scan) {
    // The key path holds the template and the device path without \\?\.
    SIZE_T keyCapacity = (SIZE_T)lstrlenW(kDeviceParametersKey) + (SIZE_T)lstrlenW(devicePath) + 1;
    LPWSTR keyPath = (LPWSTR)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, keyCapacity * sizeof(WCHAR));
    if (!keyPath) {
        NoteFailure(scan, TEXT("HeapAlloc"), ERROR_NOT_ENOUGH_MEMORY);
        return;
    }
    FormatToBuffer(keyPath, keyCapacity, kDeviceParametersKey, devicePath + 4);
    HKEY key = NULL;
    LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &key);
    HeapFree(GetProcessHeap(), 0, keyPath);
    if (opened != ERROR_SUCCESS) {
        if (opened != ERROR_FILE_NOT_FOUND) NoteFailure(scan, TEXT("RegOpenKeyExW"), (DWORD)opened);
        return;
    }

    DWORD portNumber = 0;
    UsbPrinterDevice* device = NULL;
    // Without a port number there is no port to install on.
    LONG status = ReadPortNumber(key, portNumber);
    if (status == ERROR_SUCCESS) {
        device = (UsbPrinterDevice*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(UsbPrinterDevice));
        if (!device) NoteFailure(scan, TEXT("HeapAlloc"), ERROR_NOT_ENOUGH_MEMORY);
    } else if (status != ERROR_FILE_NOT_FOUND) {
        NoteFailure(scan, TEXT("RegQueryValueExW"), (DWORD)status);
    }
    if (device) {
        LONG description = ReadStringValue(key, TEXT("Port Description"), device->Description, kTextCapacity);
        LONG serial = ReadStringValue(key, TEXT("Serial Number"), device->SerialNumber, kTextCapacity);
        if (description != ERROR_SUCCESS || serial != ERROR_SUCCESS) {
            NoteFailure(scan, TEXT("RegQueryValueExW"), (DWORD)(description != ERROR_SUCCESS ? description : serial));
            HeapFree(GetProcessHeap(), 0, device);
            device = NULL;
        }
    }
    if (device) {
        FormatToBuffer(device->PortName, kTextCapacity, TEXT("USB%.3d"), (int)portNumber);
        FormatToBuffer(device->VendorId, 5, TEXT("%.4ws"), devicePath + kVendorFieldOffset);
        FormatChecksum(device);
        FormatToBuffer(device->HardwareId, kTextCapacity, TEXT("usbprint\\%ws%ws"), device->Description,
                       device->Checksum);
        LowerAsciiLetters(device->HardwareId);
        device->Next = scan.Devices;
        scan.Devices = device;
    }
    RegCloseKey(key);
}

}  // namespace

void FreeUsbPrinters(UsbPrinterDevice* devices) {
    while (devices) {
        UsbPrinterDevice* next = devices->Next;
        HeapFree(GetProcessHeap(), 0, devices);
        devices = next;
    }
}

UsbScan ScanUsbPrinters() {
    UsbScan scan = {NULL, NULL, ERROR_SUCCESS};
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        NoteFailure(scan, TEXT("SetupDiGetClassDevsW"), GetLastError());
        return scan;
    }
    SP_DEVICE_INTERFACE_DATA interfaceData = {};
    interfaceData.cbSize = sizeof(interfaceData);
    DWORD index = 0;
    for (; SetupDiEnumDeviceInterfaces(set, NULL, &GUID_DEVINTERFACE_USBPRINT, index, &interfaceData); ++index) {
        SP_DEVINFO_DATA deviceData = {};
        deviceData.cbSize = sizeof(deviceData);
        DWORD size = 0;
        if (!SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, NULL, 0, &size, &deviceData) &&
            GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            NoteFailure(scan, TEXT("SetupDiGetDeviceInterfaceDetailW"), GetLastError());
            continue;
        }
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
        PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail =
            (PSP_DEVICE_INTERFACE_DETAIL_DATA_W)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
        if (!detail) {
            NoteFailure(scan, TEXT("HeapAlloc"), ERROR_NOT_ENOUGH_MEMORY);
            continue;
        }
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, size, NULL, NULL))
            NoteFailure(scan, TEXT("SetupDiGetDeviceInterfaceDetailW"), GetLastError());
        else if (IsSupportedVendor(detail->DevicePath)) AddDevice(detail->DevicePath, scan);
        HeapFree(GetProcessHeap(), 0, detail);
    }
    // The enumeration ends with ERROR_NO_MORE_ITEMS after the last device;
    // any other end leaves devices unseen.
    DWORD ended = GetLastError();
    if (ended != ERROR_NO_MORE_ITEMS) NoteFailure(scan, TEXT("SetupDiEnumDeviceInterfaces"), ended);
    SetupDiDestroyDeviceInfoList(set);
    return scan;
}
