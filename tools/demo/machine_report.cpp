/*
 * Takes a snapshot of the simulated machine as a JSON object and turns such a snapshot into the
 * text that the demo prints. MachineState queries the devices, services, files and spooler and
 * decides the keys and value types; MachineReport reads the same keys back with typed gets, so a
 * key renamed or retyped in one must change in the other. The rest prepares a machine for a run:
 * it registers the host programs and supplies the setup image and the USB vendor, the last two
 * from macros set at build time.
 */
#include "tools/demo/machine_report.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "demo_programs.h"
#include "platform/host/devices/devices.h"
#include "platform/host/files/files.h"
#include "platform/host/processes/processes.h"
#include "platform/host/services/services.h"
#include "platform/host/spooler/spooler.h"

namespace {

// The machine's strings are UTF-16 while the JSON and the report hold UTF-8, so each one passes
// through here on its way into the state.
std::string Text(const std::u16string& s) { return sim::Utf8(s); }

const char* ServiceStateName(DWORD state) {
    switch (state) {
        case SERVICE_STOPPED:
            return "stopped";
        case SERVICE_START_PENDING:
            return "starting";
        case SERVICE_STOP_PENDING:
            return "stopping";
        case SERVICE_RUNNING:
            return "running";
        case SERVICE_CONTINUE_PENDING:
            return "continuing";
        case SERVICE_PAUSE_PENDING:
            return "pausing";
        case SERVICE_PAUSED:
            return "paused";
        // Any value other than the seven states above ends here, so the report has a word for
        // whatever CurrentState returns.
        default:
            return "absent";
    }
}

// The counts are added only for an existing directory. A path that does not resolve, or is not a
// directory, leaves just "path" and "present": false, so readers must test "present" before they
// touch the counts.
sim::json FolderState(const std::u16string& folder) {
    sim::json state = {{"path", Text(folder)}, {"present", false}};
    auto host = sim::files::Resolve(folder);
    if (!host || !std::filesystem::is_directory(*host)) return state;
    int folders = 0, files = 0;
    // The walk goes into subfolders but does not visit the starting folder itself: one subfolder
    // holding two files gives 1 folder and 2 files.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(*host))
        (entry.is_directory() ? folders : files)++;
    state["present"] = true;
    state["folders"] = folders;
    state["files"] = files;
    return state;
}

std::string Version(uint64_t v) {
    return std::to_string(v >> 48) + '.' + std::to_string((v >> 32) & 0xFFFF) + '.' +
           std::to_string((v >> 16) & 0xFFFF) + '.' + std::to_string(v & 0xFFFF);
}

// "  title: none" or the items, one a line below the title.
void List(std::ostringstream& out, const char* title, const std::vector<std::string>& items) {
    out << "  " << title << ":";
    for (const auto& item : items) out << "\n    " << item;
    out << (items.empty() ? " none\n" : "\n");
}

}  // namespace

sim::json MachineState() {
    sim::json state;
    // Each list starts as an explicit empty array, so its key exists and is an array even when
    // nothing is found.
    state["usbPrinters"] = sim::json::array();
    for (const auto& device : sim::control::UsbDevices()) {
        // The device list can also hold printers that are not plugged in; these are left out.
        if (!device.present) continue;
        state["usbPrinters"].push_back({{"id", device.id},
                                        {"description", Text(device.record.portDescription.value_or(u""))},
                                        {"port", Text(device.portName)},
                                        {"hardwareId", Text(device.record.hardwareId)}});
    }
    state["spoolerService"] = ServiceStateName(sim::services::CurrentState(u"Spooler"));
    state["installFolder"] = FolderState(sim::ProgramFilesX86Folder() + u"\\POS Printer Driver for Windows");
    state["printerDrivers"] = sim::json::array();
    for (const auto& driver : sim::control::PrinterDrivers()) {
        state["printerDrivers"].push_back({{"name", Text(driver.name)},
                                           {"environment", Text(driver.environment)},
                                           {"version", Version(driver.driverVersion)},
                                           {"provider", Text(driver.provider.value_or(u""))}});
    }
    state["printers"] = sim::json::array();
    for (const auto& printer : sim::control::Printers()) {
        state["printers"].push_back({{"name", Text(printer.name)},
                                     {"port", Text(printer.port)},
                                     {"driver", Text(printer.driver)},
                                     {"printProcessor", Text(printer.printProcessor)},
                                     {"datatype", Text(printer.datatype)}});
    }
    state["usbPorts"] = sim::json::array();
    for (const auto& port : sim::control::Ports()) {
        // rfind from position 0 can match only at the start, so "USB001" is kept and "LPT1" is
        // not.
        if (port.name.rfind(u"USB", 0) == 0) state["usbPorts"].push_back(Text(port.name));
    }
    state["driverPackages"] = sim::json::array();
    for (const auto& package : sim::control::DriverPackages()) state["driverPackages"].push_back(Text(package.infPath));
    return state;
}

std::string MachineReport(const sim::json& state) {
    std::ostringstream out;
    std::vector<std::string> items;
    for (const auto& printer : state["usbPrinters"])
        items.push_back(printer["description"].get<std::string>() + " on " + printer["port"].get<std::string>() +
                        " (device " + std::to_string(printer["id"].get<int>()) + ")");
    List(out, "USB printers connected", items);
    out << "  spooler service: " << state["spoolerService"].get<std::string>() << "\n";
    const auto& folder = state["installFolder"];
    out << "  " << folder["path"].get<std::string>() << ": ";
    if (folder["present"].get<bool>()) {
        out << folder["folders"].get<int>() << " folders, " << folder["files"].get<int>() << " files\n";
    } else {
        out << "absent\n";
    }
    // One vector serves all the lists; without this the USB printers would appear again among the
    // drivers.
    items.clear();
    for (const auto& driver : state["printerDrivers"])
        items.push_back(driver["name"].get<std::string>() + " (" + driver["environment"].get<std::string>() +
                        ", version " + driver["version"].get<std::string>() + ", provider " +
                        driver["provider"].get<std::string>() + ")");
    List(out, "printer drivers", items);
    items.clear();
    for (const auto& printer : state["printers"])
        items.push_back(printer["name"].get<std::string>() + " on " + printer["port"].get<std::string>() +
                        " with driver " + printer["driver"].get<std::string>() + ", " +
                        printer["printProcessor"].get<std::string>() + ", " + printer["datatype"].get<std::string>());
    List(out, "printers", items);
    // The ports share one line, so they bypass List and handle the empty case themselves.
    out << "  USB ports known to the spooler:";
    for (const auto& port : state["usbPorts"]) out << ' ' << port.get<std::string>();
    out << (state["usbPorts"].empty() ? " none\n" : "\n");
    items.clear();
    for (const auto& package : state["driverPackages"]) items.push_back(package.get<std::string>());
    List(out, "driver packages in the driver store", items);
    return out.str();
}

// Queries the machine anew on each call, so reports made before and after a run differ.
std::string MachineReport() { return MachineReport(MachineState()); }

void RegisterDemoPrograms() {
    for (const DemoProgram& program : kDemoPrograms)
        sim::control::RegisterProgram(program.windowsImage, program.hostProgram);
}

std::string SetupImageBytes() {
    // Binary mode keeps the image's bytes unchanged. If the file cannot be opened, the result is
    // an empty string.
    std::ifstream image(QEL_WINDOWS_SETUP, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(image)), std::istreambuf_iterator<char>());
}

// Lower-cased, so the result does not depend on how the build spells the hexadecimal letters.
std::u16string SupportedVendor() { return sim::Lower(sim::Utf16(QEL_USB_VENDOR_ID)); }
