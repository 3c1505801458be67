// The connected USB printers of the supported vendor.
#pragma once

#include "platform/win32.h"

struct UsbPrinterDevice {
    UsbPrinterDevice* Next;
    WCHAR VendorId[5];
    WCHAR Checksum[5];
    WCHAR PortName[260];
    WCHAR Description[260];
    WCHAR SerialNumber[260];
    WCHAR HardwareId[260];
};

// What one scan saw: the present USB printing interfaces of the supported
// vendor, the one enumerated last at the head (NULL when there is none).
// FailedCall names the call that kept the scan from seeing every device,
// Error its error; it is NULL when the scan is complete. FreeUsbPrinters
// gives the list back, also that of a failed scan.
struct UsbScan {
    UsbPrinterDevice* Devices;
    LPCWSTR FailedCall;
    DWORD Error;
};

UsbScan ScanUsbPrinters();
void FreeUsbPrinters(UsbPrinterDevice* devices);
