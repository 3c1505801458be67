// The print spooler and the driver store of the simulated machine, as the
// other components and the tests see it (state document "spooler").
//
// The spooler keeps printer drivers per environment (their files in the
// version folder "3" of the environment's driver directory), printers,
// ports, monitors and the driver packages that it put into the driver store
// (C:\Windows\System32\DriverStore\FileRepository). It answers only while
// the service "Spooler" runs, and while it runs it holds the files of the
// native environment's drivers and of the added monitors (holder
// "spooler"). The USB port of a plugged printer becomes known to it when it
// starts after the plug.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/devices/inf.h"
#include "platform/win32.h"

namespace sim {

struct Environment {
    const char16_t* name;  // "Windows x64"
    const char16_t* folder;  // driver directory folder, "x64"
    const char16_t* storeArch;  // driver store folder part, "amd64"
    const char16_t* decoration;  // INF platform decoration, "NTamd64"
    WORD processorArchitecture;
};

// A printer driver, field by field as DRIVER_INFO_8W has it; nullopt is a
// null pointer. Lists are the strings of a double-terminated list.
struct DriverRecord {
    DWORD version = 3;
    std::u16string name;
    std::u16string environment;  // empty when adding: the native one
    std::optional<std::u16string> driverPath, dataFile, configFile, helpFile;
    std::optional<std::vector<std::u16string>> dependentFiles;
    std::optional<std::u16string> monitorName, defaultDataType;
    std::optional<std::vector<std::u16string>> previousNames;
    uint64_t driverDate = 0;
    uint64_t driverVersion = 0;
    std::optional<std::u16string> mfgName, oemUrl, hardwareId, provider, printProcessor, vendorSetup;
    std::optional<std::vector<std::u16string>> colorProfiles;
    std::optional<std::u16string> infPath;
    DWORD attributes = 0;
    std::optional<std::vector<std::u16string>> coreDriverDependencies;
    uint64_t minInboxDriverDate = 0;
    uint64_t minInboxDriverVersion = 0;
};

struct PrinterRecord {
    std::u16string name;
    std::u16string port;
    std::u16string driver;
    std::u16string printProcessor = u"WinPrint";
    std::u16string datatype = u"RAW";
    std::optional<std::u16string> shareName, comment, location, sepFile, parameters;
    DWORD attributes = PRINTER_ATTRIBUTE_LOCAL;
    DWORD priority = 1;
    DWORD defaultPriority = 0;
    DWORD startTime = 0;
    DWORD untilTime = 0;
    DWORD status = 0;
    int jobs = 0;
};

struct PortRecord {
    std::u16string name;
    std::u16string monitor;
    std::u16string description;
    DWORD type = PORT_TYPE_WRITE;
};

struct MonitorRecord {
    std::u16string name;
    std::u16string environment;
    std::u16string dll;
};

struct DriverPackage {
    std::u16string folder;  // "qelpack.inf_amd64_0123456789abcdef"
    std::u16string environment;  // "Windows x64"
    std::u16string infPath;  // the INF in the store
    std::u16string sourceInfPath;
};

namespace spooler {
const Environment& NativeEnvironment();
// The environment of a name given to a spooler call; null or empty names
// that of the calling process. nullptr for an unknown name.
const Environment* FindEnvironment(LPCWSTR name);
std::u16string DriverDirectory(const Environment& environment);

// Puts the package of an INF into the driver store unless it is there and
// registers it; ERROR_SUCCESS or the Win32 error. No service or fault check.
DWORD StagePackage(const std::u16string& infPath, const Environment& environment, DriverPackage* package);
// Installs the printer driver of an INF model from a stored package, as the
// printer class installer does; ERROR_SUCCESS or the Win32 error.
DWORD InstallModelDriver(const DriverPackage& package, const inf::Model& model);
// A printer that Plug and Play creates: it appears (with its port) at the
// given virtual time, once the spooler runs.
void SchedulePrinter(const PrinterRecord& printer, uint64_t atMs);
// Brings the spooler's holds on files and its USB ports in line with the
// service's state. Every spooler call does it; the service manager may call
// it whenever the service changes state.
void SyncWithService();
}  // namespace spooler

namespace control {
// Direct set-up and read-back, without service, fault or file checks.
void AddPrinterDriver(const DriverRecord& driver);
std::vector<DriverRecord> PrinterDrivers();  // all environments
void AddPrinter(const PrinterRecord& printer);
std::vector<PrinterRecord> Printers();
std::vector<PrinterRecord> PendingPrinters();
void QueuePrintJobs(const std::u16string& printer, int count);
void AddPort(const PortRecord& port);
std::vector<PortRecord> Ports();
void AddPrintMonitor(const MonitorRecord& monitor);
std::vector<MonitorRecord> PrintMonitors();
// Stores the package of an INF for an environment (empty: native); returns
// the INF path in the store, empty on failure.
std::u16string StageDriverPackage(const std::u16string& infPath, const std::u16string& environment = u"");
std::vector<DriverPackage> DriverPackages();
}  // namespace control

}  // namespace sim
