#include "tools/demo/machine_report.h"

#include <filesystem>
#include <sstream>

#include "platform/host/files.h"
#include "platform/host/machine.h"
#include "platform/host/spooler.h"

namespace {

std::string Text(const std::u16string& s) { return sim::Utf8(s); }

void ReportFolder(std::ostringstream& out, const std::u16string& folder) {
    auto host = sim::files::Resolve(folder);
    out << "  " << Text(folder) << ": ";
    if (!host || !std::filesystem::exists(*host)) {
        out << "absent\n";
        return;
    }
    int folders = 0, files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(*host))
        (entry.is_directory() ? folders : files)++;
    out << folders << " folders, " << files << " files\n";
}

}  // namespace

std::string MachineReport() {
    std::ostringstream out;
    ReportFolder(out, sim::ProgramFilesX86Folder() + u"\\POS Printer Driver for Windows");
    out << "  printer drivers:";
    int drivers = 0;
    for (const auto& driver : sim::control::PrinterDrivers()) {
        uint64_t v = driver.driverVersion;
        out << "\n    " << Text(driver.name) << " (" << Text(driver.environment) << ", version " << (v >> 48) << '.'
            << ((v >> 32) & 0xFFFF) << '.' << ((v >> 16) & 0xFFFF) << '.' << (v & 0xFFFF)
            << ", provider " << Text(driver.provider.value_or(u"")) << ")";
        ++drivers;
    }
    out << (drivers ? "\n" : " none\n");
    out << "  printers:";
    int printers = 0;
    for (const auto& printer : sim::control::Printers()) {
        out << "\n    " << Text(printer.name) << " on " << Text(printer.port) << " with driver " << Text(printer.driver)
            << ", " << Text(printer.printProcessor) << ", " << Text(printer.datatype);
        ++printers;
    }
    out << (printers ? "\n" : " none\n");
    out << "  USB ports known to the spooler:";
    int ports = 0;
    for (const auto& port : sim::control::Ports()) {
        if (port.name.rfind(u"USB", 0) != 0) continue;
        out << ' ' << Text(port.name);
        ++ports;
    }
    out << (ports ? "\n" : " none\n");
    out << "  driver packages in the driver store:";
    int packages = 0;
    for (const auto& package : sim::control::DriverPackages()) {
        out << "\n    " << Text(package.infPath);
        ++packages;
    }
    out << (packages ? "\n" : " none\n");
    return out.str();
}
