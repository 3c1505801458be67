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

// The devices of the last scan, the one enumerated last at the head. Owned
// by the install worker.
extern UsbPrinterDevice* UsbPrinterDevices;

// Frees the previous list and builds it anew from the present USB printing
// interfaces of the supported vendor.
void ScanUsbPrinters();
