/*
 * Furnishes a simulated machine with the driver package and runs qelclick on it as a real process.
 * Furnish ties the image bytes to the host build and lays out the package each time a machine is
 * made; a test then places the image, plugs printers and calls Run. What happened is read back
 * afterwards from the machine's process, debug and UI logs, so the helpers keep no state of their
 * own.
 */
#include "tests/shell/qelclick_machine.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "installer/install/vendor.h"
#include "platform/host/files/files.h"

namespace qeltest {
namespace {

// Binary mode keeps the line ends as they are in the source tree. A file that cannot be opened
// gives an empty string, not an error, so a caller that needs the content has to check.
std::string ReadSourceFile(const char* relative) {
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// For example "MZ amd64 qelrend6.dll": the same module differs from folder to folder, so a test
// can tell which architecture's file was copied.
std::string PackageFileBytes(const std::u16string& architecture, const std::u16string& name) {
    return "MZ " + sim::Utf8(architecture) + " " + sim::Utf8(name);
}

void QelclickMachine::Furnish() {
    sim::control::RegisterProgramBytes(kQelclickImage, QELCLICK_HOST);
    sim::control::SetUserPatience(10000);
    PlacePackage();
}

void QelclickMachine::PlaceQelclick(const std::u16string& path) { sim::control::WriteFileBytes(path, kQelclickImage); }

void QelclickMachine::PlacePackage() {
    std::string inf = ReadSourceFile("package/qelpack.inf");
    // A fatal assertion leaves just this function; the caller runs on with the failure recorded.
    ASSERT_FALSE(inf.empty());
    sim::control::WriteFileBytes(kInstallFolder + u"\\qelpack.inf", inf);
    for (const auto& architecture : kArchitectures) {
        for (const char16_t* name : {u"qelrend6.dll", u"qelrend6ui.dll"}) {
            sim::control::WriteFileBytes(kInstallFolder + u"\\" + architecture.folder + u"\\" + name,
                                         PackageFileBytes(architecture.folder, name));
        }
    }
    sim::control::WriteFileBytes(kInstallFolder + u"\\dat\\qelrend6.dat", PackageFileBytes(u"dat", u"qelrend6.dat"));
    sim::control::WriteFileBytes(kInstallFolder + u"\\qelrend6.cat", ReadSourceFile("package/standins/qelrend6.cat"));
}

// Overwrites the INF that PlacePackage wrote, so it has to come after the machine is made.
void QelclickMachine::WriteInfFor(const std::vector<std::u16string>& hardwareIds) {
    std::string inf = ReadSourceFile("package/qelpack.inf");
    // Each model line of the package names one hardware ID for all models;
    // here every model names all the given IDs in turn.
    std::string models;
    std::istringstream lines(inf);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        auto at = line.find("USBPRINT\\PrinterPOS8060EB");
        if (at == std::string::npos) {
            out += line + "\n";
            continue;
        }
        // Keeps the line up to the hardware ID and drops the rest, once per ID: one model line and
        // two IDs give two lines. With no IDs the model lines vanish.
        for (const auto& id : hardwareIds) out += line.substr(0, at) + "\"" + sim::Utf8(id) + "\"\n";
    }
    sim::control::WriteFileBytes(kInstallFolder + u"\\qelpack.inf", out);
}

int QelclickMachine::PlugPrinter(const std::u16string& description, DWORD portNumber) {
    sim::UsbPrinterRecord record;
    record.portDescription = description;
    record.portNumber = portNumber;
    return PlugPrinter(record);
}

int QelclickMachine::PlugPrinter(sim::UsbPrinterRecord record) {
    // Replaces whatever vendor the caller set; the record is a copy, so the caller's own stays as
    // it was.
    record.vendorId = kSupportedVendorLower;
    return sim::control::PlugUsbPrinter(record);
}

sim::UsbDevice QelclickMachine::Device(int id) {
    for (const auto& device : sim::control::UsbDevices())
        if (device.id == id) return device;
    // The failure is recorded without stopping the test, which goes on with a default device.
    ADD_FAILURE() << "no device " << id;
    return sim::UsbDevice{};
}

std::optional<DWORD> QelclickMachine::Run(const std::u16string& commandLine, const std::u16string& folder) {
    // A user who gave up leaves the dialog open: the programs are ended then,
    // rather than after the two minutes RunProgram waits.
    std::atomic<bool> finished{false};
    std::thread watchdog([&finished] {
        while (!finished) {
            if (sim::control::UserScript().failed) {
                // Repeated at each poll while the script counts as failed, so a program started
                // after one round is caught by the next. The test's own process is in the log too
                // and must be spared.
                for (const auto& process : sim::control::ProcessLog())
                    if (process.hostProgram && process.running && process.pid != getpid()) kill(process.pid, SIGKILL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    auto exitCode = sim::control::RunProgram(commandLine, folder);
    finished = true;
    // The watchdog refers to the local flag, so it has to end before this function returns.
    watchdog.join();
    auto script = sim::control::UserScript();
    if (script.failed) ADD_FAILURE() << "the scripted user gave up: " << script.failure;
    return exitCode;
}

std::vector<sim::ProcessRecord> QelclickMachine::Started() {
    std::vector<sim::ProcessRecord> started;
    for (const auto& record : sim::control::ProcessLog())
        if (record.pid != getpid()) started.push_back(record);
    return started;
}

std::vector<std::u16string> QelclickMachine::TraceOf(int pid) { return sim::control::DebugLines(pid); }

std::vector<std::u16string> QelclickMachine::PaneTexts(int pid) {
    std::vector<std::u16string> texts;
    // Goes through the whole log, so several dialogs 106 add up unless a pid narrows it; pid 0
    // takes all processes.
    for (const auto& event : sim::control::UiLog()) {
        if (event.value("event", "") != "text" || event.value("dialog", "") != "106" ||
            event.value("control", 0) != 1005)
            continue;
        if (pid && event.value("pid", 0) != pid) continue;
        texts.push_back(sim::Utf16(event.value("text", "")));
    }
    return texts;
}

}  // namespace qeltest
