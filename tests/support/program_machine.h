// A fresh simulated machine for each test, with this test program running on
// it as an ordinary process and the host build of qelclick registered for
// the program's image, so that a test runs the real programs as processes
// and reads back what they showed, traced and changed. The driver package,
// printers and what an installation leaves are put there by the tests that
// want them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/core/machine.h"
#include "platform/host/devices/devices.h"
#include "platform/host/processes/processes.h"
#include "platform/host/spooler/spooler.h"
#include "platform/host/windows/user_script.h"
#include "platform/host/windows/windows.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/other_vendor.h"

namespace qeltest {

// The install folder as setup makes it, without a trailing backslash.
inline const std::u16string kInstallFolder = u"C:\\Program Files (x86)\\POS Printer Driver for Windows";
// The installation's entry in the Apps list.
inline const std::u16string kAppsEntry =
    u"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\POS Printer Driver for Windows";
// The spooler's driver directory of x64, and the language monitor's DLL.
inline const std::u16string kDriverDirectory = u"C:\\Windows\\System32\\spool\\drivers\\x64";
inline const std::u16string kLanguageMonitorDll = u"C:\\Windows\\System32\\qellang.dll";
// The bytes of qelclick's image on the machine; they start its host build.
inline const std::string kQelclickImage = "MZ qelclick image, run by the host build of qelclick";
// The driver the package installs, and its version.
inline const std::u16string kDriverName = u"POS TR-A1T";
inline const uint64_t kDriverVersion = 0x07E80008001D0001ull;  // 2024.08.29.1

// The bytes of a package file, telling its architecture folder and name.
std::string PackageFileBytes(const std::u16string& architecture, const std::u16string& name);
// The package tree as setup unpacks it into a folder: qelpack.inf (with
// this DriverVer entry, when one is given), its catalog, dat\qelrend6.dat and
// the driver modules in every architecture folder.
void WritePackageTree(const std::u16string& folder, const std::string& driverVer = "");
// The record of a driver of the package's modules in the x64 version folder
// (the rendering module of that name), without version, manufacturer,
// monitor or package.
sim::DriverRecord DriverOfThePackage(const std::u16string& name = kDriverName,
                                     const std::u16string& renderModule = u"qelrend6.dll");
// A printer driver of this driver, its files in the version folder, as a
// Plug and Play install of the package (infPath set) or a manual one
// (infPath empty) leaves it.
void InstallDriver(const std::u16string& name = kDriverName, const std::u16string& infPath = u"",
                   const std::u16string& monitor = u"");
void InstallPrinter(const std::u16string& name, const std::u16string& port, const std::u16string& driver = kDriverName);

// Runs a command line as a real process and waits for it and every program
// it started; the exit code, or nullopt when it did not end. A user who gave
// up leaves a dialog open: the programs are ended then, as from the task
// manager, rather than after the two minutes the machine waits.
std::optional<DWORD> RunToTheEnd(const std::u16string& commandLine, const std::u16string& folder);

class ProgramMachine : public FreshMachine {
public:
    // What tests do on the machine; public for the helpers beside a fixture.

    // Puts the qelclick image at a path of the machine.
    static void PlaceQelclick(const std::u16string& path);
    // The package tree in the install folder.
    static void PlacePackage();
    // An INF like qelpack.inf whose models name these hardware IDs, so that
    // Plug and Play finds a driver for the devices.
    static void WriteInfFor(const std::vector<std::u16string>& hardwareIds);

    // Plugs a printer of the supported vendor; returns its device id.
    static int PlugPrinter(const std::u16string& description, DWORD portNumber = 0);
    static int PlugPrinter(sim::UsbPrinterRecord record);
    static sim::UsbDevice Device(int id);

    // RunToTheEnd, and a failure when the scripted user gave up.
    static std::optional<DWORD> Run(const std::u16string& commandLine, const std::u16string& folder = kInstallFolder);
    // Processes started on the machine other than this test, in order.
    static std::vector<sim::ProcessRecord> Started();
    // Trace lines of a process.
    static std::vector<std::u16string> TraceOf(int pid);
    // Every text the message pane of the last dialog 106 showed, in order.
    static std::vector<std::u16string> PaneTexts(int pid = 0);
    // The stop and start requests the spooler got.
    static std::vector<std::string> SpoolerRequests();

protected:
    void SetUp() override { MakeMachine(sim::control::DefaultSettings()); }

    // Starts over on a new machine with these settings, this test program
    // running on it from the user's profile.
    void MakeMachine(const sim::SystemSettings& settings);
    // What a derived fixture puts on every new machine.
    virtual void Furnish() {}
};

// The machine as setup leaves it: the package in the install folder.
class UnpackedPackage : public ProgramMachine {
protected:
    void Furnish() override { PlacePackage(); }
};

}  // namespace qeltest
