/*
 * Keeps the simulated spooler's stored state in step with its service and guards the entry to
 * spooler calls. State hands out the document under the caller's lock and fills it on first use.
 * SyncWithService brings in USB ports and due printers while the service runs, then adjusts the
 * file holds whether it runs or not. Enter puts the fault check, that synchronisation and the
 * service check in front of a call, in this order.
 */
#include "platform/host/spooler/spooler.h"

#include <algorithm>

#include "platform/host/devices/devices.h"
#include "platform/host/files/files.h"
#include "platform/host/processes/processes.h"
#include "platform/host/services/services.h"
#include "platform/host/spooler/state.h"

namespace sim::spooler {
namespace {

// The first entry is also what NativeEnvironment falls back to for an architecture that is not
// listed, so the order matters.
const Environment kEnvironments[] = {
    {u"Windows x64", u"x64", u"amd64", u"NTamd64", PROCESSOR_ARCHITECTURE_AMD64},
    {u"Windows NT x86", u"W32X86", u"x86", u"NTx86", PROCESSOR_ARCHITECTURE_INTEL},
    {u"Windows ARM64", u"ARM64", u"arm64", u"NTarm64", PROCESSOR_ARCHITECTURE_ARM64},
    {u"Windows ARM", u"ARM", u"arm", u"NTarm", PROCESSOR_ARCHITECTURE_ARM},
};

const char16_t* const kLocalPorts[] = {u"LPT1:", u"LPT2:", u"LPT3:", u"COM1:",      u"COM2:",
                                       u"COM3:", u"COM4:", u"FILE:", u"PORTPROMPT:"};

struct BuiltInMonitor {
    const char16_t* name;
    const char16_t* dll;
};
const BuiltInMonitor kMonitors[] = {
    {u"Local Port", u"localspl.dll"}, {u"Standard TCP/IP Port", u"tcpmon.dll"}, {u"USB Monitor", u"usbmon.dll"}};

void Initialize(json& doc) {
    doc["drivers"] = json::array();
    doc["printers"] = json::array();
    doc["pendingPrinters"] = json::array();
    doc["packages"] = json::array();
    doc["held"] = json::array();
    doc["ports"] = json::array();
    for (const char16_t* port : kLocalPorts)
        doc["ports"].push_back(ToJson(PortRecord{port, u"Local Port", u"Local Port"}));
    doc["monitors"] = json::array();
    for (const auto& monitor : kMonitors) {
        json entry = ToJson(MonitorRecord{monitor.name, NativeEnvironment().name, monitor.dll});
        // MonitorRecord has no such field, so the flag lives only in the JSON entry; writing the
        // entry anew through ToJson would lose it, and FilesToHold would then treat the monitor as
        // an added one.
        entry["builtIn"] = true;
        doc["monitors"].push_back(entry);
    }
    control::MakeFolder(JoinPath(DriverDirectory(NativeEnvironment()), u"3"));
}

std::vector<std::u16string> FilesToHold(json& doc) {
    std::vector<std::u16string> held;
    auto add = [&](const std::optional<std::u16string>& path) {
        // Null paths and files that do not exist are passed over, and a file shared by two drivers
        // is listed once. A file that appears later is picked up by the next synchronisation.
        if (path && IsFile(*path) && std::find(held.begin(), held.end(), *path) == held.end()) held.push_back(*path);
    };
    for (const auto& entry : doc["drivers"]) {
        DriverRecord driver = DriverFrom(entry);
        if (driver.environment != NativeEnvironment().name) continue;
        for (const auto* path : {&driver.driverPath, &driver.dataFile, &driver.configFile, &driver.helpFile})
            add(*path);
        if (driver.dependentFiles) {
            for (const auto& file : *driver.dependentFiles) add(file);
        }
    }
    for (const auto& entry : doc["monitors"]) {
        if (!entry.value("builtIn", false)) add(JoinPath(SystemFolder(), MonitorFrom(entry).dll));
    }
    return held;
}

// The spooler loads the driver's modules and the monitors; it only opens
// the other driver files.
bool IsModule(const std::u16string& path) {
    // The length test guards the subtraction, which would wrap around for a path shorter than four
    // characters and make substr throw.
    return path.size() >= 4 && EqualNoCase(path.substr(path.size() - 4), u".dll");
}

// Compares the wanted holds with the "held" list from the last run and acts only on the
// difference. With the service stopped nothing is wanted, so every recorded hold is released.
void SyncHolds(json& doc, bool running) {
    std::vector<std::u16string> wanted = running ? FilesToHold(doc) : std::vector<std::u16string>();
    std::vector<std::u16string> held;
    for (const auto& path : doc["held"]) held.push_back(Utf16(path.get<std::string>()));
    // This comparison depends on order, but a mere reordering does no harm: neither loop below
    // finds anything to do and only the list is rewritten.
    if (wanted == held) return;
    for (const auto& path : held) {
        if (std::find(wanted.begin(), wanted.end(), path) == wanted.end()) files::Release(path, "spooler");
    }
    for (const auto& path : wanted) {
        if (std::find(held.begin(), held.end(), path) == held.end())
            files::Hold(path, "spooler", IsModule(path) ? files::HoldKind::MappedImage : files::HoldKind::InUse);
    }
    // The list must mirror the holds actually placed, because the next run takes its difference
    // from it.
    doc["held"] = json::array();
    for (const auto& path : wanted) doc["held"].push_back(Utf8(path));
}

// A USB port is created by usbmon when the spooler starts with the device
// plugged in; it then stays, also after the device is unplugged.
void AddUsbPorts(json& doc) {
    int starts = services::StartCount(u"Spooler");
    for (const auto& device : devices::Devices()) {
        // The start count must have passed the value noted at the plug: a device plugged in at
        // count 2 gets its port once the count is 3.
        if (device.everPresent && !device.portName.empty() && starts > device.spoolerStartsAtPlug)
            AddPortIfMissing(doc, PortRecord{device.portName, u"USB Monitor", u"Virtual printer port for USB",
                                             PORT_TYPE_WRITE | PORT_TYPE_READ});
    }
}

void CreateDuePrinters(json& doc) {
    uint64_t now = NowMs();
    json kept = json::array();
    for (auto& pending : doc["pendingPrinters"]) {
        // An entry without a time counts as due at once. One set for 5000 stays in the queue while
        // the clock shows 4000.
        if (pending.value("atMs", uint64_t(0)) > now) {
            kept.push_back(pending);
            continue;
        }
        PrinterRecord printer = PrinterFrom(pending["printer"]);
        AddPortIfMissing(doc, PortRecord{printer.port, u"USB Monitor", u"Virtual printer port for USB",
                                         PORT_TYPE_WRITE | PORT_TYPE_READ});
        bool installed = false;
        for (const auto& entry : doc["printers"]) {
            PrinterRecord other = PrinterFrom(entry);
            installed =
                installed || (EqualNoCase(other.driver, printer.driver) && EqualNoCase(other.port, printer.port));
        }
        // The same driver on the same port means that the printer is already there, so the pending
        // entry is dropped, neither added nor kept. Its port has been added all the same.
        if (installed) continue;
        // Another device of the same model gets a numbered copy of the name.
        std::u16string base = printer.name;
        // The suffix is always put on the base name, giving "P (Copy 1)" and then "P (Copy 2)"
        // rather than a chain of suffixes. Printers added earlier in this loop count as taken
        // names too.
        for (int copy = 1; FindPrinter(doc, printer.name); ++copy)
            printer.name = base + u" (Copy " + Utf16(std::to_string(copy)) + u")";
        doc["printers"].push_back(ToJson(printer));
    }
    // Replaced only after the loop, which is still walking the old list.
    doc["pendingPrinters"] = kept;
}

}  // namespace

const Environment& NativeEnvironment() {
    WORD arch = System().processorArchitecture;
    for (const auto& environment : kEnvironments) {
        if (environment.processorArchitecture == arch) return environment;
    }
    return kEnvironments[0];
}

// No environment named is the environment of the calling process: "Windows
// NT x86" for an x86 build on a 64-bit machine.
const Environment* FindEnvironment(LPCWSTR name) {
    if (!name || !*name) {
        WORD arch = ProcessArchitecture();
        for (const auto& environment : kEnvironments) {
            if (environment.processorArchitecture == arch) return &environment;
        }
        // A process architecture outside the table is treated as the machine's own environment, so
        // only an unknown name gives nullptr.
        return &NativeEnvironment();
    }
    for (const auto& environment : kEnvironments) {
        if (EqualNoCase(environment.name, name)) return &environment;
    }
    return nullptr;
}

std::u16string DriverDirectory(const Environment& environment) {
    return SystemFolder() + u"\\spool\\drivers\\" + environment.folder;
}

json& State(StateLock& lock) {
    json& doc = lock.Doc("spooler");
    // The "ports" list doubles as the mark of a document that has been set up; removing that key
    // would make the next call reset all the lists.
    if (!doc.contains("ports")) Initialize(doc);
    return doc;
}

void SyncWithService() {
    StateLock lock;
    json& doc = State(lock);
    bool running = services::IsRunning(u"Spooler");
    if (running) {
        AddUsbPorts(doc);
        CreateDuePrinters(doc);
    }
    // Runs for a stopped service as well, since that is when the holds have to be released.
    SyncHolds(doc, running);
}

bool Enter(const char* function, const std::u16string& subject) {
    if (Fault(function, subject)) return false;
    // Comes before the service check so that a stopped spooler lets go of its files even though
    // the call then fails. The lock taken inside is released on return, so the caller needs its
    // own for the work that follows.
    SyncWithService();
    if (!services::IsRunning(u"Spooler")) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return false;
    }
    return true;
}

bool CheckElevated() {
    if (System().elevated) return true;
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

void SchedulePrinter(const PrinterRecord& printer, uint64_t atMs) {
    StateLock lock;
    // Only queues the printer; a later SyncWithService creates it, once the service runs and NowMs
    // has reached atMs.
    State(lock)["pendingPrinters"].push_back({{"printer", ToJson(printer)}, {"atMs", atMs}});
}

}  // namespace sim::spooler
