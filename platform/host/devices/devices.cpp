/*
 * Keeps the simulated USB printers as JSON entries in a state document and moves them between
 * absent and present as virtual time passes. Callers take the StateLock, get the document from
 * State and, where presence matters, run Settle, which compares the scheduled times with the clock
 * and writes or removes registry keys on a change. UsbDevice is a working copy converted by
 * DeviceFrom and ToJson, so a change to it counts once the entry is written back. Unplugging sets
 * a time and leaves the entry in the list.
 */
#include "platform/host/devices/devices.h"

#include <cstdio>

#include "platform/host/devices/state.h"
#include "platform/host/core/machine.h"
#include "platform/host/registry/registry.h"
#include "platform/host/services/services.h"

namespace sim::devices {
namespace {

// Spelled in lower case, so the class part of a device path is the same whether or not the path is
// lower-cased.
const char16_t kInterfaceClass[] = u"{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// Changes ASCII letters only; other characters pass through as they are.
std::u16string Upper(std::u16string s) {
    for (auto& c : s) {
        if (c >= u'a' && c <= u'z') c = char16_t(c - 0x20);
    }
    return s;
}

// usbprint's checksum of the printer's description: CRC-16 with the
// reflected polynomial 0xA001, one table entry of which differs.
uint16_t DescriptionChecksum(const std::u16string& description) {
    // Two nibble tables stand in for one of 256 entries: the entry for e is low[e & 15] ^ high[e
    // >> 4]. For the single byte 0x41 that is 0xC0C1 ^ 0xF001 = 0x30C0.
    static const uint16_t low[16] = {0x0000, 0xC0C1, 0xC181, 0x0140, 0xC301, 0x03C0, 0x0280, 0xC241,
                                     0xC601, 0x06C0, 0x0780, 0xC741, 0x0500, 0xC5C1, 0xC481, 0x0440};
    static const uint16_t high[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
                                      0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4600};
    // The buffer starts zero-filled and the loop below stops at the first zero byte, so the
    // converted length need not be kept. An empty description gives checksum 0.
    std::string bytes(description.size() * 2 + 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, description.data(), int(description.size()), bytes.data(), int(bytes.size()),
                        nullptr, nullptr);
    uint16_t value = 0;
    for (unsigned char byte : bytes) {
        if (!byte) break;
        unsigned e = (value & 0xFF) ^ byte;
        value = uint16_t(low[e & 0x0F] ^ high[e >> 4] ^ (value >> 8));
    }
    return value;
}

// Drops the four characters "\\?\" and puts "##?#" in their place, so the path must have at least
// four characters or substr throws.
std::u16string InterfaceKey(const std::u16string& devicePath) {
    return std::u16string(u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\") + kInterfaceClass + u"\\##?#" +
           devicePath.substr(4);
}

// usbprint records the port data under the interface's key when the device
// arrives; the "#\Control" key marks the interface as linked while present.
void WriteArrival(const UsbDevice& device) {
    std::u16string key = InterfaceKey(device.devicePath);
    std::u16string parameters = key + u"\\#\\Device Parameters";
    registry::SetString(key, u"DeviceInstance", device.instanceId);
    registry::SetDword(key + u"\\#\\Control", u"Linked", 1);
    const auto& record = device.record;
    // An absent optional writes nothing and deletes nothing, so a value already stored under this
    // key stays.
    if (record.portDescription) registry::SetString(parameters, u"Port Description", *record.portDescription);
    if (record.portNumber) registry::SetDword(parameters, u"Port Number", *record.portNumber);
    if (record.serialNumber) registry::SetString(parameters, u"Serial Number", *record.serialNumber);
}

// Deletes the "Control" key alone; DeviceInstance and the device parameters outlast the unplug.
void WriteRemoval(const UsbDevice& device) { registry::DeleteKey(InterfaceKey(device.devicePath) + u"\\#\\Control"); }

// A missing key gives nullopt while a stored empty string gives an empty value, and callers rely
// on the difference. The contains test must come first, because operator[] on a const object needs
// an existing key.
std::optional<std::u16string> OptText(const json& entry, const char* key) {
    if (!entry.contains(key)) return std::nullopt;
    return Utf16(entry[key].get<std::string>());
}

std::u16string Text(const json& entry, const char* key) { return OptText(entry, key).value_or(u""); }

// Optional values are written only when set, so a missing key means nullopt. A new field has to be
// added here and in DeviceFrom, or the next change of presence loses it.
json ToJson(const UsbDevice& device) {
    const auto& r = device.record;
    json entry = {{"id", device.id},
                  {"vendorId", Utf8(r.vendorId)},
                  {"productId", Utf8(r.productId)},
                  {"serial", Utf8(r.serial)},
                  {"pathAsGiven", r.pathAsGiven},
                  {"hardwareId", Utf8(r.hardwareId)},
                  {"devicePath", Utf8(device.devicePath)},
                  {"instanceId", Utf8(device.instanceId)},
                  {"portName", Utf8(device.portName)},
                  {"present", device.present},
                  {"everPresent", device.everPresent},
                  {"plugAtMs", device.plugAtMs},
                  {"spoolerStartsAtPlug", device.spoolerStartsAtPlug},
                  {"driverInfPath", Utf8(device.driverInfPath)}};
    if (r.portDescription) entry["portDescription"] = Utf8(*r.portDescription);
    if (r.portNumber) entry["portNumber"] = *r.portNumber;
    if (r.serialNumber) entry["serialNumber"] = Utf8(*r.serialNumber);
    if (r.printerDelayMs) entry["printerDelayMs"] = *r.printerDelayMs;
    if (device.unplugAtMs) entry["unplugAtMs"] = *device.unplugAtMs;
    return entry;
}

// Needs "id" in the entry; the other fields fall back to empty, false, zero or nullopt when their
// key is missing.
UsbDevice DeviceFrom(const json& entry) {
    UsbDevice device;
    device.id = entry["id"].get<int>();
    auto& r = device.record;
    r.vendorId = Text(entry, "vendorId");
    r.productId = Text(entry, "productId");
    r.serial = Text(entry, "serial");
    r.pathAsGiven = entry.value("pathAsGiven", false);
    r.hardwareId = Text(entry, "hardwareId");
    r.portDescription = OptText(entry, "portDescription");
    r.portNumber = entry.contains("portNumber") ? std::optional<DWORD>(entry["portNumber"].get<DWORD>()) : std::nullopt;
    r.serialNumber = OptText(entry, "serialNumber");
    if (entry.contains("printerDelayMs")) r.printerDelayMs = entry["printerDelayMs"].get<int64_t>();
    device.devicePath = Text(entry, "devicePath");
    device.instanceId = Text(entry, "instanceId");
    device.portName = Text(entry, "portName");
    device.present = entry.value("present", false);
    device.everPresent = entry.value("everPresent", false);
    device.plugAtMs = entry.value("plugAtMs", uint64_t(0));
    if (entry.contains("unplugAtMs")) device.unplugAtMs = entry["unplugAtMs"].get<uint64_t>();
    device.spoolerStartsAtPlug = entry.value("spoolerStartsAtPlug", 0);
    device.driverInfPath = Text(entry, "driverInfPath");
    return device;
}

}  // namespace

// Creates the lists and the id counter on first use. Keep the lock alive as long as the returned
// reference is in use. The machine's printer delay is not seeded; its reader supplies the default.
json& State(StateLock& lock) {
    json& doc = lock.Doc("devices");
    if (!doc.contains("devices")) {
        doc["devices"] = json::array();
        doc["nextId"] = 1;
        doc["reenumerations"] = json::array();
    }
    return doc;
}

// The caller must hold the lock. Entries whose presence already matches the clock are skipped, so
// registry writes happen only on a change and settling again at the same time does nothing.
void Settle(json& doc) {
    uint64_t now = NowMs();
    for (auto& entry : doc["devices"]) {
        UsbDevice device = DeviceFrom(entry);
        // The plug time is included and the unplug time is not: with plug 100 and unplug 500 the
        // device is present at 100 and absent at 500. If the first settling comes at 600, it never
        // turns present, no arrival is written and everPresent stays false.
        bool due = now >= device.plugAtMs && (!device.unplugAtMs || now < *device.unplugAtMs);
        if (due == device.present) continue;
        if (due) {
            // A start of the spooler after the plug time but before this
            // settling counts as a start after the plug.
            int starts = services::StartCount(u"Spooler");
            bool startedSince = services::LastStartMs(u"Spooler") > device.plugAtMs && now > device.plugAtMs;
            // With a plug at 100, the third start at 150 and settling at 200, this stores 3 - 1 =
            // 2, so a later count of 3 shows that the spooler has started since the plug.
            device.spoolerStartsAtPlug = startedSince ? starts - 1 : starts;
            device.present = device.everPresent = true;
            WriteArrival(device);
        } else {
            device.present = false;
            WriteRemoval(device);
        }
        entry = ToJson(device);
    }
}

// Returns copies made under the lock; changing them does not change the stored devices.
std::vector<UsbDevice> Devices() {
    StateLock lock;
    json& doc = State(lock);
    Settle(doc);
    std::vector<UsbDevice> devices;
    for (const auto& entry : doc["devices"]) devices.push_back(DeviceFrom(entry));
    return devices;
}

// The device's own delay wins, even when it is -1, and then the state document is not read.
int64_t PrinterDelayMs(const UsbDevice& device) {
    if (device.record.printerDelayMs) return *device.record.printerDelayMs;
    StateLock lock;
    return State(lock).value("printerDelayMs", control::kDefaultPrinterDelayMs);
}

// Edits the entry in place without settling; an unknown id changes nothing.
void SetInstalledDriver(int id, const std::u16string& storeInfPath) {
    StateLock lock;
    for (auto& entry : State(lock)["devices"]) {
        if (entry["id"].get<int>() == id) entry["driverInfPath"] = Utf8(storeInfPath);
    }
}

// Device 1 becomes 2. CM_Reenumerate_DevNode repeats this sum on the raw entries, so the two must
// change together.
DEVINST DevInstOf(const UsbDevice& device) { return DEVINST(device.id + 1); }

}  // namespace sim::devices

namespace sim::control {

using devices::State;

// Fills the gaps in the record in order of need: the id before the serial, the serial before the
// serial number value and the paths, the port number before the port name.
int PlugUsbPrinterAt(const UsbPrinterRecord& record, uint64_t atMs) {
    StateLock lock;
    json& doc = State(lock);
    devices::Settle(doc);
    UsbDevice device{};
    device.id = doc["nextId"].get<int>();
    // Advancing the counter at once keeps ids from being reused, even after an unplug.
    doc["nextId"] = device.id + 1;
    device.record = record;
    auto& r = device.record;
    if (r.serial.empty()) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "SN%04d", device.id);
        r.serial = Utf16(serial);
    }
    // An empty value asks for the serial chosen above, while nullopt stays nullopt and keeps the
    // value out of the registry.
    if (r.serialNumber && r.serialNumber->empty()) r.serialNumber = r.serial;
    if (r.portNumber && *r.portNumber == 0) {
        DWORD number = 1;
        // Tries 1, 2, 3 and so on until no entry has the number; with 1 and 3 in use the result is
        // 2. Unplugged devices still hold theirs, and an entry without a port number reads as 0,
        // which matches no candidate. A number given by the caller is not checked for duplicates.
        for (bool taken = true; taken;) {
            taken = false;
            for (const auto& other : doc["devices"]) taken = taken || other.value("portNumber", DWORD(0)) == number;
            if (taken) ++number;
        }
        r.portNumber = number;
    }
    // Without a port description the text is empty and its checksum is 0, which gives
    // "USBPRINT\0000".
    if (r.hardwareId.empty()) {
        std::u16string description = r.portDescription.value_or(u"");
        char checksum[8];
        std::snprintf(checksum, sizeof checksum, "%04X", devices::DescriptionChecksum(description));
        r.hardwareId = u"USBPRINT\\" + description + Utf16(checksum);
    }
    std::u16string path =
        u"\\\\?\\usb#vid_" + r.vendorId + u"&pid_" + r.productId + u"#" + r.serial + u"#" + devices::kInterfaceClass;
    // With the default ids and device id 1, the path holds "vid_0fe6&pid_811e#sn0001" while the
    // instance id is "USB\VID_0FE6&PID_811E\SN0001", which is upper-cased even when pathAsGiven is
    // set.
    device.devicePath = r.pathAsGiven ? path : Lower(path);
    device.instanceId = u"USB\\VID_" + devices::Upper(r.vendorId) + u"&PID_" + devices::Upper(r.productId) + u"\\" +
                        devices::Upper(r.serial);
    if (r.portNumber) {
        char port[16];
        std::snprintf(port, sizeof port, "USB%03u", unsigned(*r.portNumber));
        device.portName = Utf16(port);
    }
    device.plugAtMs = atMs;
    doc["devices"].push_back(devices::ToJson(device));
    // The entry must be in the list before this call. A plug time of now or earlier takes effect
    // before the function returns, but the local device keeps its old presence, so only its id is
    // used afterwards.
    devices::Settle(doc);
    return device.id;
}

int PlugUsbPrinter(const UsbPrinterRecord& record) { return PlugUsbPrinterAt(record, NowMs()); }

// A past time takes effect at once, and a second call replaces the first time. Giving an absent
// device that was already due a future time makes it present again until then.
void UnplugUsbPrinterAt(int id, uint64_t atMs) {
    StateLock lock;
    json& doc = State(lock);
    for (auto& entry : doc["devices"]) {
        if (entry["id"].get<int>() == id) entry["unplugAtMs"] = atMs;
    }
    devices::Settle(doc);
}

void UnplugUsbPrinter(int id) { UnplugUsbPrinterAt(id, NowMs()); }

std::vector<UsbDevice> UsbDevices() { return devices::Devices(); }

std::vector<uint64_t> Reenumerations() {
    StateLock lock;
    return State(lock)["reenumerations"].get<std::vector<uint64_t>>();
}

void SetPlugAndPlayPrinterDelay(int64_t ms) {
    StateLock lock;
    State(lock)["printerDelayMs"] = ms;
}

}  // namespace sim::control

// An injected fault comes before the argument checks. A null or empty id means the root.
CONFIGRET WINAPI CM_Locate_DevNodeW(PDEVINST pdnDevInst, DEVINSTID_W pDeviceID, ULONG ulFlags) {
    using namespace sim;
    DWORD error = 0;
    if (Fault("CM_Locate_DevNodeW", Str(pDeviceID), &error)) return error;
    if (!pdnDevInst) return CR_INVALID_POINTER;
    if (ulFlags & ~DWORD(CM_LOCATE_DEVNODE_BITS)) return CR_INVALID_FLAG;
    if (!pDeviceID || !*pDeviceID) {
        *pdnDevInst = devices::kRootDevInst;
        return CR_SUCCESS;
    }
    for (const auto& device : devices::Devices()) {
        // The phantom flag also finds devices that are scheduled but have not yet been present,
        // since everPresent is not consulted.
        if (EqualNoCase(device.instanceId, pDeviceID) && (device.present || (ulFlags & CM_LOCATE_DEVNODE_PHANTOM))) {
            *pdnDevInst = devices::DevInstOf(device);
            return CR_SUCCESS;
        }
    }
    return CR_NO_SUCH_DEVNODE;
}

// Accepts the root and devices that are absent. The time is recorded once the checks have passed,
// so a failed call leaves no trace in Reenumerations.
CONFIGRET WINAPI CM_Reenumerate_DevNode(DEVINST dnDevInst, ULONG ulFlags) {
    using namespace sim;
    DWORD error = 0;
    if (Fault("CM_Reenumerate_DevNode", u"", &error)) return error;
    if (ulFlags & ~DWORD(CM_REENUMERATE_BITS)) return CR_INVALID_FLAG;
    StateLock lock;
    json& doc = devices::State(lock);
    devices::Settle(doc);
    bool known = dnDevInst == devices::kRootDevInst;
    for (const auto& entry : doc["devices"]) known = known || DEVINST(entry["id"].get<int>() + 1) == dnDevInst;
    if (!known) return CR_INVALID_DEVNODE;
    doc["reenumerations"].push_back(NowMs());
    return CR_SUCCESS;
}
