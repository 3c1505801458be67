/*
 * Furnishes the simulated machine with package files, drivers, printers and devices, runs programs
 * on it as real processes and reads its logs back. MakeMachine has to come first, because the
 * other helpers work through sim::control on the machine it made. Run goes through RunToTheEnd,
 * where a watchdog thread keeps an eye on the scripted user while the calling thread waits for the
 * program.
 */
#include "tests/support/program_machine.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "common/processors.h"
#include "installer/install/vendor.h"
#include "platform/host/files/files.h"
#include "platform/host/services/services.h"
#include "tests/support/resource_names.h"

namespace qeltest {

// The arguments amd64 and qelrend6.dll give "MZ amd64 qelrend6.dll", so a test can work out the
// bytes it expects and notice a file copied from another architecture's folder.
std::string PackageFileBytes(const std::u16string& architecture, const std::u16string& name) {
    return "MZ " + sim::Utf8(architecture) + " " + sim::Utf8(name);
}

void WritePackageTree(const std::u16string& folder, const std::string& driverVer) {
    std::string inf = SourceFile("package/qelpack.inf");
    // Replaces the first DriverVer entry up to its carriage return or line feed, so the line end
    // survives. With an empty driverVer the INF is written as it is in the source tree.
    if (size_t at = inf.find("DriverVer="); !driverVer.empty() && at != std::string::npos)
        inf.replace(at, inf.find_first_of("\r\n", at) - at, "DriverVer=" + driverVer);
    sim::control::WriteFileBytes(folder + u"\\qelpack.inf", inf);
    sim::control::WriteFileBytes(folder + u"\\qelrend6.cat", SourceFile("package/standins/qelrend6.cat"));
    sim::control::WriteFileBytes(folder + u"\\dat\\qelrend6.dat", PackageFileBytes(u"dat", u"qelrend6.dat"));
    for (const ProcessorNames& processor : kProcessors) {
        for (const char16_t* name : {u"qelrend6.dll", u"qelrend6ui.dll"}) {
            sim::control::WriteFileBytes(folder + u"\\" + processor.Folder + u"\\" + name,
                                         PackageFileBytes(processor.Folder, name));
        }
    }
}

// Only driverPath follows renderModule; the data and configuration files keep the package's names.
sim::DriverRecord DriverOfThePackage(const std::u16string& name, const std::u16string& renderModule) {
    std::u16string version = kDriverDirectory + u"\\3\\";
    sim::DriverRecord driver;
    driver.name = name;
    driver.environment = u"Windows x64";
    driver.driverPath = version + renderModule;
    driver.dataFile = version + u"qelrend6.dat";
    driver.configFile = version + u"qelrend6ui.dll";
    return driver;
}

void InstallDriver(const std::u16string& name, const std::u16string& infPath, const std::u16string& monitor) {
    std::u16string version = kDriverDirectory + u"\\3\\";
    // These bytes differ from those of PackageFileBytes, so a test can tell whether a later
    // installation replaced the files.
    for (const char16_t* file : {u"qelrend6.dll", u"qelrend6ui.dll", u"qelrend6.dat"})
        sim::control::WriteFileBytes(version + file, "installed " + sim::Utf8(file));
    sim::DriverRecord driver = DriverOfThePackage(name);
    if (!monitor.empty()) driver.monitorName = monitor;
    driver.defaultDataType = u"RAW";
    driver.driverVersion = kDriverVersion;
    driver.mfgName = u"POS";
    driver.provider = u"QEL_LANG";
    if (!infPath.empty()) driver.infPath = infPath;
    sim::control::AddPrinterDriver(driver);
}

void InstallPrinter(const std::u16string& name, const std::u16string& port, const std::u16string& driver) {
    sim::control::AddPrinter(PrinterOnPort(name, port, driver));
}

std::optional<DWORD> RunToTheEnd(const std::u16string& commandLine, const std::u16string& folder) {
    // Shared by two threads, hence atomic: this one sets it, the watchdog polls it.
    std::atomic<bool> finished{false};
    std::thread watchdog([&finished] {
        while (!finished) {
            // Asked again every 20 ms, so a program that starts after one round of kills is caught
            // in the next. Ending the programs is what lets RunProgram return early.
            if (sim::control::UserScript().failed) {
                // Ended while the machine's lock is held here, a program
                // cannot be half way through writing the machine's state.
                sim::StateLock lock;
                // The process log also holds this test process, and without the pid check the
                // watchdog would kill the test run itself.
                for (const auto& process : sim::control::ProcessLog())
                    if (process.hostProgram && process.running && process.pid != getpid()) kill(process.pid, SIGKILL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    auto exitCode = sim::control::RunProgram(commandLine, folder);
    // Must be set before the join, or the watchdog would loop on and the join never return.
    finished = true;
    watchdog.join();
    return exitCode;
}

// Hides the base's overloads instead of overriding them; a call to one of those makes a bare
// machine without the steps below. The machine has to exist before a process and a program image
// are registered on it, and Furnish runs last so that a derived fixture can rely on both. Starting
// over furnishes the new machine again.
void ProgramMachine::MakeMachine(const sim::SystemSettings& settings) {
    FreshMachine::MakeMachine(settings);
    RunAsProgram(kDownloads + u"\\tests.exe");
    sim::control::RegisterProgramBytes(kQelclickImage, QELCLICK_HOST);
    Furnish();
}

void ProgramMachine::PlaceQelclick(const std::u16string& path) { sim::control::WriteFileBytes(path, kQelclickImage); }

void ProgramMachine::PlacePackage() { WritePackageTree(kInstallFolder); }

void ProgramMachine::WriteInfFor(const std::vector<std::u16string>& hardwareIds) {
    std::string inf = SourceFile("package/qelpack.inf");
    // Each model line of the package names one hardware ID for all models;
    // here every model names all the given IDs in turn.
    std::istringstream lines(inf);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        auto at = line.find("USBPRINT\\PrinterPOS8060EB");
        if (at == std::string::npos) {
            out += line + "\n";
            continue;
        }
        // Keeps the line up to the hardware ID and puts a quoted ID in place of the rest. Two IDs
        // turn one model line into two; an empty list drops the model lines.
        for (const auto& id : hardwareIds) out += line.substr(0, at) + "\"" + sim::Utf8(id) + "\"\n";
    }
    // Overwrites the INF in the install folder, so call this after PlacePackage, which would write
    // the package's own INF back.
    sim::control::WriteFileBytes(kInstallFolder + u"\\qelpack.inf", out);
}

int ProgramMachine::PlugPrinter(const std::u16string& description, DWORD portNumber) {
    sim::UsbPrinterRecord record;
    record.portDescription = description;
    record.portNumber = portNumber;
    return PlugPrinter(record);
}

int ProgramMachine::PlugPrinter(sim::UsbPrinterRecord record) {
    // Both overloads end here, so a vendor ID the caller set in the record is replaced; the record
    // is a copy and the caller's stays as it was.
    record.vendorId = kSupportedVendorLower;
    return sim::control::PlugUsbPrinter(record);
}

sim::UsbDevice ProgramMachine::Device(int id) {
    for (const auto& device : sim::control::UsbDevices())
        if (device.id == id) return device;
    // Marks the test failed without stopping it, so the caller goes on with a default device.
    ADD_FAILURE() << "no device " << id;
    return sim::UsbDevice{};
}

std::optional<DWORD> ProgramMachine::Run(const std::u16string& commandLine, const std::u16string& folder) {
    auto exitCode = RunToTheEnd(commandLine, folder);
    auto script = sim::control::UserScript();
    // Read after the run, since RunToTheEnd ends the programs but reports nothing itself. The exit
    // code is still returned.
    if (script.failed) ADD_FAILURE() << "the scripted user gave up: " << script.failure;
    return exitCode;
}

std::vector<sim::ProcessRecord> ProgramMachine::Started() {
    std::vector<sim::ProcessRecord> started;
    for (const auto& record : sim::control::ProcessLog())
        if (record.pid != getpid()) started.push_back(record);
    return started;
}

std::vector<std::u16string> ProgramMachine::TraceOf(int pid) { return sim::control::DebugLines(pid); }

std::vector<std::u16string> ProgramMachine::PaneTexts(int pid) {
    std::vector<std::u16string> texts;
    for (const auto& event : sim::control::UiLog()) {
        if (event.value("event", "") != "text" || event.value("dialog", "") != RESOURCE_NAME(IDD_INSTALL) ||
            event.value("control", 0) != IDC_MESSAGES)
            continue;
        // A pid of 0 takes the texts of every process, in the order of the log.
        if (pid && event.value("pid", 0) != pid) continue;
        texts.push_back(sim::Utf16(event.value("text", "")));
    }
    return texts;
}

std::vector<std::string> ProgramMachine::SpoolerRequests() {
    std::vector<std::string> controls;
    for (const auto& request : sim::control::ServiceRequests(u"Spooler")) controls.push_back(request.control);
    return controls;
}

}  // namespace qeltest
