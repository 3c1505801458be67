// Direct set-up and read-back of the spooler for tests and tools.
#include "platform/host/spooler/state.h"

namespace sim::control {

using spooler::State;

// Writes and reads the spooler's state document directly, turning records into JSON entries and
// back under a StateLock. The readers of drivers, printers, pending printers and ports call
// SyncWithService before they take the lock, so that a service state that has ended by now shows
// in what they return; monitors and packages are read as they stand. Adding a driver or a monitor
// fills in the native environment when none is given and synchronises after the change, so that
// the new entry is taken into account.
void AddPrinterDriver(const DriverRecord& driver) {
    StateLock lock;
    DriverRecord record = driver;
    if (record.environment.empty()) record.environment = spooler::NativeEnvironment().name;
    spooler::AddOrReplaceDriver(State(lock), record);
    spooler::SyncWithService();
}

std::vector<DriverRecord> PrinterDrivers() {
    spooler::SyncWithService();
    StateLock lock;
    std::vector<DriverRecord> drivers;
    for (const auto& entry : State(lock)["drivers"]) drivers.push_back(spooler::DriverFrom(entry));
    return drivers;
}

// Appends without looking for a printer of the same name, and does not synchronise; Printers()
// does that before it reads.
void AddPrinter(const PrinterRecord& printer) {
    StateLock lock;
    State(lock)["printers"].push_back(spooler::ToJson(printer));
}

std::vector<PrinterRecord> Printers() {
    spooler::SyncWithService();
    StateLock lock;
    std::vector<PrinterRecord> printers;
    for (const auto& entry : State(lock)["printers"]) printers.push_back(spooler::PrinterFrom(entry));
    return printers;
}

std::vector<PrinterRecord> PendingPrinters() {
    spooler::SyncWithService();
    StateLock lock;
    std::vector<PrinterRecord> printers;
    // A pending entry wraps the printer's record under "printer"; only that part is returned.
    for (const auto& entry : State(lock)["pendingPrinters"]) printers.push_back(spooler::PrinterFrom(entry["printer"]));
    return printers;
}

void QueuePrintJobs(const std::u16string& printer, int count) {
    StateLock lock;
    if (json* entry = spooler::FindPrinter(State(lock), printer))
        (*entry)["cJobs"] = (*entry)["cJobs"].get<int>() + count;
}

void AddPort(const PortRecord& port) {
    StateLock lock;
    spooler::AddPortIfMissing(State(lock), port);
}

std::vector<PortRecord> Ports() {
    spooler::SyncWithService();
    StateLock lock;
    std::vector<PortRecord> ports;
    for (const auto& entry : State(lock)["ports"]) ports.push_back(spooler::PortFrom(entry));
    return ports;
}

void AddPrintMonitor(const MonitorRecord& monitor) {
    StateLock lock;
    MonitorRecord record = monitor;
    if (record.environment.empty()) record.environment = spooler::NativeEnvironment().name;
    // The entry must be in the document before SyncWithService runs, or that call would not see
    // the new monitor.
    State(lock)["monitors"].push_back(spooler::ToJson(record));
    spooler::SyncWithService();
}

std::vector<MonitorRecord> PrintMonitors() {
    StateLock lock;
    std::vector<MonitorRecord> monitors;
    for (const auto& entry : State(lock)["monitors"]) monitors.push_back(spooler::MonitorFrom(entry));
    return monitors;
}

// An empty environment means the native one. The result is the path the staged package has
// afterwards, not the one passed in. An unknown environment and a failed staging both give an
// empty string, so a caller cannot tell them apart; testing the target first keeps a null from
// being dereferenced.
std::u16string StageDriverPackage(const std::u16string& infPath, const std::u16string& environment) {
    const Environment* target =
        environment.empty() ? &spooler::NativeEnvironment() : spooler::FindEnvironment(environment.c_str());
    DriverPackage package;
    if (!target || spooler::StagePackage(infPath, *target, &package) != ERROR_SUCCESS) return std::u16string();
    return package.infPath;
}

std::vector<DriverPackage> DriverPackages() {
    StateLock lock;
    std::vector<DriverPackage> packages;
    for (const auto& entry : State(lock)["packages"]) packages.push_back(spooler::PackageFrom(entry));
    return packages;
}

}  // namespace sim::control
