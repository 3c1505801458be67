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

// The present USB printing interfaces of the supported vendor, the one
// enumerated last at the head (NULL when there is none); FreeUsbPrinters
// gives the list back.
UsbPrinterDevice* ScanUsbPrinters();
void FreeUsbPrinters(UsbPrinterDevice* devices);
