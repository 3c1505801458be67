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
// a missing or unusable value leaves the target empty.
void ReadStringValue(HKEY key, LPCWSTR name, LPWSTR target, SIZE_T capacity) {
    target[0] = 0;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, NULL, &type, NULL, &size) != ERROR_SUCCESS || size == 0) return;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return;
    // Room for a terminator that the stored value may lack.
    LPWSTR value = (LPWSTR)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size + sizeof(WCHAR));
    if (!value) return;
    if (RegQueryValueExW(key, name, NULL, &type, (LPBYTE)value, &size) == ERROR_SUCCESS)
        FormatToBuffer(target, capacity, TEXT("%.32ws"), value);
    HeapFree(GetProcessHeap(), 0, value);
}

bool ReadPortNumber(HKEY key, DWORD& number) {
    DWORD type = 0;
    DWORD size = sizeof(number);
    return RegQueryValueExW(key, TEXT("Port Number"), NULL, &type, (LPBYTE)&number, &size) == ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof(number);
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

// Reads the port data of one interface into a new record at the head of the
// list; any failure skips the interface.
void AddDevice(LPCWSTR devicePath, UsbPrinterDevice*& devices) {
    // The key path holds the template and the device path without \\?\.
    SIZE_T keyCapacity = (SIZE_T)lstrlenW(kDeviceParametersKey) + (SIZE_T)lstrlenW(devicePath) + 1;
    LPWSTR keyPath = (LPWSTR)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, keyCapacity * sizeof(WCHAR));
    if (!keyPath) return;
    FormatToBuffer(keyPath, keyCapacity, kDeviceParametersKey, devicePath + 4);
    HKEY key = NULL;
    LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &key);
    HeapFree(GetProcessHeap(), 0, keyPath);
    if (opened != ERROR_SUCCESS) return;

    DWORD portNumber = 0;
    UsbPrinterDevice* device = NULL;
    // Without a port number there is no port to install on.
    if (ReadPortNumber(key, portNumber))
        device = (UsbPrinterDevice*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(UsbPrinterDevice));
    if (device) {
        ReadStringValue(key, TEXT("Port Description"), device->Description, kTextCapacity);
        FormatToBuffer(device->PortName, kTextCapacity, TEXT("USB%.3d"), (int)portNumber);
        ReadStringValue(key, TEXT("Serial Number"), device->SerialNumber, kTextCapacity);
        FormatToBuffer(device->VendorId, 5, TEXT("%.4ws"), devicePath + kVendorFieldOffset);
        FormatChecksum(device);
        FormatToBuffer(device->HardwareId, kTextCapacity, TEXT("usbprint\\%ws%ws"), device->Description,
                       device->Checksum);
        LowerAsciiLetters(device->HardwareId);
        device->Next = devices;
        devices = device;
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

UsbPrinterDevice* ScanUsbPrinters() {
    UsbPrinterDevice* devices = NULL;
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA interfaceData = {};
    interfaceData.cbSize = sizeof(interfaceData);
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, NULL, &GUID_DEVINTERFACE_USBPRINT, index, &interfaceData);
         ++index) {
        SP_DEVINFO_DATA deviceData = {};
        deviceData.cbSize = sizeof(deviceData);
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, NULL, 0, &size, &deviceData);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
        PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail =
            (PSP_DEVICE_INTERFACE_DETAIL_DATA_W)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
        if (!detail) continue;
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, size, NULL, NULL) &&
            IsSupportedVendor(detail->DevicePath))
            AddDevice(detail->DevicePath, devices);
        HeapFree(GetProcessHeap(), 0, detail);
    }
    SetupDiDestroyDeviceInfoList(set);
    return devices;
}
