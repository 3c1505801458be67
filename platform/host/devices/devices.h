// USB printers of the simulated machine and the Plug and Play side of them,
// as the other components and the tests see it (state document "devices").
//
// A plugged printer exposes one interface of GUID_DEVINTERFACE_USBPRINT with
// the device path "\\?\usb#vid_xxxx&pid_yyyy#<serial>#{28d78fad-...}" and,
// while present, the registry key
// HKLM\SYSTEM\CurrentControlSet\Control\DeviceClasses\{28d78fad-...}\##?#<path
// without \\?\>\#\Device Parameters with the values that usbprint records
// ("Port Description", "Port Number", "Serial Number"). Plugs and unplugs can
// be scheduled at a virtual time; every device call (and the spooler) first
// carries out what is due. Plug and Play installs a driver on a present
// device through UpdateDriverForPlugAndPlayDevicesW; the printer it creates
// appears after the device's (or else the machine's) printer delay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace sim {

struct UsbPrinterRecord {
    std::u16string vendorId = u"0fe6";
    std::u16string productId = u"811e";
    std::u16string serial;  // empty: "SN" and the device id in four digits
    // False: the device path in lower case, as Windows spells it. True: the
    // vendor, product and serial exactly as given here.
    bool pathAsGiven = false;
    // The "Device Parameters" values; nullopt leaves a value out.
    std::optional<std::u16string> portDescription = std::u16string(u"POS TR-A1T");
    std::optional<DWORD> portNumber = DWORD(0);  // 0: the lowest number no other device has
    std::optional<std::u16string> serialNumber = std::u16string();  // empty: the serial
    // The Plug and Play hardware ID; empty: the one usbprint reports,
    // "USBPRINT\" followed by the description and the four upper-case hex
    // digits of its checksum.
    std::u16string hardwareId;
    // Delay before Plug and Play's printer appears; nullopt: the machine's.
    std::optional<int64_t> printerDelayMs;
};

struct UsbDevice {
    int id;
    UsbPrinterRecord record;  // serial, port number and hardware ID filled in
    std::u16string devicePath;
    std::u16string instanceId;  // "USB\VID_XXXX&PID_YYYY\SERIAL"
    std::u16string portName;  // "USB001"; empty without a port number
    bool present;
    bool everPresent;
    uint64_t plugAtMs;
    std::optional<uint64_t> unplugAtMs;
    int spoolerStartsAtPlug;  // sim::services::StartCount("Spooler") when it became present
    std::u16string driverInfPath;  // store INF that Plug and Play installed on it
};

namespace devices {
// The devices after carrying out the plugs and unplugs that are due.
std::vector<UsbDevice> Devices();
// The Plug and Play printer delay of a device: -1 for never.
int64_t PrinterDelayMs(const UsbDevice& device);
void SetInstalledDriver(int id, const std::u16string& storeInfPath);
}  // namespace devices

namespace control {
constexpr int64_t kNeverDelay = -1;
constexpr int64_t kDefaultPrinterDelayMs = 3000;

// Plugs a printer in now, or at a virtual time; returns its device id.
int PlugUsbPrinter(const UsbPrinterRecord& record);
int PlugUsbPrinterAt(const UsbPrinterRecord& record, uint64_t atMs);
void UnplugUsbPrinter(int id);
void UnplugUsbPrinterAt(int id, uint64_t atMs);
std::vector<UsbDevice> UsbDevices();
// Virtual times of the CM_Reenumerate_DevNode calls.
std::vector<uint64_t> Reenumerations();
// The machine's Plug and Play printer delay (kNeverDelay: no printer appears).
void SetPlugAndPlayPrinterDelay(int64_t ms);
}  // namespace control

}  // namespace sim
