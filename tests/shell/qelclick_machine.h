// A machine with the driver package unpacked in its install folder and the
// host build of qelclick registered for the program's image, so that a test
// runs the real program as a process and reads back what it showed, traced
// and changed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/host/devices/devices.h"
#include "platform/host/windows/user_script.h"
#include "platform/host/windows/windows.h"
#include "tests/shell/machine_test_fixture.h"

namespace qeltest {

// The install folder as setup leaves it, without a trailing backslash.
inline const std::u16string kInstallFolder = u"C:\\Program Files (x86)\\POS Printer Driver for Windows";
// The bytes of qelclick's image on the machine; they start its host build.
inline const std::string kQelclickImage = "MZ qelclick image, run by the host build of qelclick";

// The architecture folders of the package and the processor each is for.
struct Architecture {
    WORD processor;
    const char16_t* folder;
};
inline const Architecture kArchitectures[] = {
    {PROCESSOR_ARCHITECTURE_INTEL, u"i386"},
    {PROCESSOR_ARCHITECTURE_ARM, u"arm"},
    {PROCESSOR_ARCHITECTURE_AMD64, u"amd64"},
    {PROCESSOR_ARCHITECTURE_ARM64, u"arm64"},
};

// The bytes of a package file, telling its architecture folder and name.
std::string PackageFileBytes(const std::u16string& architecture, const std::u16string& name);

class QelclickMachine : public FreshMachine {
protected:
    void Furnish() override;

    // Puts the qelclick image at a path of the machine.
    static void PlaceQelclick(const std::u16string& path);
    // The package tree: qelpack.inf and its catalog, each architecture
    // folder with the driver modules, and dat\qelrend6.dat.
    static void PlacePackage();
    // An INF like qelpack.inf whose models name these hardware IDs, so that
    // Plug and Play finds a driver for the devices.
    static void WriteInfFor(const std::vector<std::u16string>& hardwareIds);

    // Plugs a printer of the supported vendor; returns its device id.
    static int PlugPrinter(const std::u16string& description, DWORD portNumber = 0);
    static int PlugPrinter(sim::UsbPrinterRecord record);
    static sim::UsbDevice Device(int id);

    // Runs a command line as a real process and waits for it and every
    // program it started; the exit code.
    static std::optional<DWORD> Run(const std::u16string& commandLine, const std::u16string& folder = kInstallFolder);
    // Processes started on the machine other than this test, in order.
    static std::vector<sim::ProcessRecord> Started();
    // Trace lines of a process.
    static std::vector<std::u16string> TraceOf(int pid);
    // Every text the message pane of the last dialog 106 showed, in order.
    static std::vector<std::u16string> PaneTexts(int pid = 0);
};

}  // namespace qeltest
