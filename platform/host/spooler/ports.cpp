// Ports and port or language monitors.
#include "platform/host/spooler/state.h"

using namespace sim;
using namespace sim::spooler;

namespace {

// Monitors run in the spooler itself: no environment named is its own (an
// x86 program on a 64-bit machine adds x64 monitors, as under Wine), and a
// named one must be it.
bool IsServerEnvironment(LPCWSTR environment) {
    // A name that FindEnvironment does not know yields null, which never equals the address of the
    // native environment, so unknown and foreign names are refused alike.
    return !environment || !*environment || FindEnvironment(environment) == &NativeEnvironment();
}

}  // namespace

BOOL WINAPI EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
    StateLock lock;
    if (!Enter("EnumPortsW", Str(pName))) return FALSE;
    if (Level != 1 && Level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    // The records are copied out first because fill picks them by index, and the vector's size is
    // the count handed to Enumerate.
    std::vector<PortRecord> ports;
    for (const auto& entry : State(lock)["ports"]) ports.push_back(PortFrom(entry));
    // Writes record i at target in the layout of the requested level. Levels other than 1 and 2
    // were refused above, so the part after the branch is level 2.
    auto fill = [&](Packer& packer, size_t i, LPBYTE target) {
        if (Level == 1) {
            PORT_INFO_1W info = {packer.String(ports[i].name)};
            Store(target, info);
            return;
        }
        PORT_INFO_2W info = {};
        info.pPortName = packer.String(ports[i].name);
        info.pMonitorName = packer.String(ports[i].monitor);
        info.pDescription = packer.String(ports[i].description);
        info.fPortType = ports[i].type;
        Store(target, info);
    };
    // The size must be that of the structure fill stores for the same level, as it sets the
    // distance between records.
    return Enumerate(ports.size(), Level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W), fill, pPorts, cbBuf,
                     pcbNeeded, pcReturned);
}

// Every installed monitor, the spooler's own among them, each with the
// environment it was installed for.
BOOL WINAPI EnumMonitorsW(LPWSTR pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned) {
    StateLock lock;
    if (!Enter("EnumMonitorsW", Str(pName))) return FALSE;
    if (Level != 1 && Level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    std::vector<MonitorRecord> monitors;
    for (const auto& entry : State(lock)["monitors"]) monitors.push_back(MonitorFrom(entry));
    // Works as in EnumPortsW: one name for level 1, and name, environment and DLL for level 2.
    auto fill = [&](Packer& packer, size_t i, LPBYTE target) {
        if (Level == 1) {
            MONITOR_INFO_1W info = {packer.String(monitors[i].name)};
            Store(target, info);
            return;
        }
        MONITOR_INFO_2W info = {};
        info.pName = packer.String(monitors[i].name);
        info.pEnvironment = packer.String(monitors[i].environment);
        info.pDLLName = packer.String(monitors[i].dll);
        Store(target, info);
    };
    return Enumerate(monitors.size(), Level == 1 ? sizeof(MONITOR_INFO_1W) : sizeof(MONITOR_INFO_2W), fill, pMonitor,
                     cbBuf, pcbNeeded, pcReturned);
}

BOOL WINAPI AddMonitorW(LPWSTR pName, DWORD Level, LPBYTE pMonitors) {
    StateLock lock;
    // The cast comes before the level is known, so info must not be dereferenced until Level has
    // been found to be 2. The Enter call below guards itself for that reason.
    auto* info = reinterpret_cast<MONITOR_INFO_2W*>(pMonitors);
    if (!Enter("AddMonitorW", Level == 2 && info ? Str(info->pName) : u"")) return FALSE;
    if (Level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (!info || !info->pName || !*info->pName || !info->pDLLName || !*info->pDLLName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!CheckElevated()) return FALSE;
    if (!IsServerEnvironment(info->pEnvironment)) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    json& doc = State(lock);
    // Monitor names are unique across environments, since the lookup takes no environment.
    if (FindMonitor(doc, info->pName)) {
        SetLastError(ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
        return FALSE;
    }
    // The DLL is named relative to the system folder and must already be there; this call
    // registers the monitor and copies no file.
    if (!IsFile(JoinPath(SystemFolder(), info->pDLLName))) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // The native environment's name is stored instead of the caller's text, which may be null or
    // empty at this point. EnumMonitorsW reports this stored name.
    doc["monitors"].push_back(ToJson(MonitorRecord{info->pName, NativeEnvironment().name, info->pDLLName}));
    SyncWithService();
    return TRUE;
}

BOOL WINAPI DeleteMonitorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pMonitorName) {
    StateLock lock;
    if (!Enter("DeleteMonitorW", Str(pMonitorName))) return FALSE;
    if (!CheckElevated()) return FALSE;
    if (!IsServerEnvironment(pEnvironment)) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    json& doc = State(lock);
    // A null name ends up as an unknown monitor, with the same error as a name that is not
    // installed.
    json* monitor = pMonitorName ? FindMonitor(doc, pMonitorName) : nullptr;
    if (!monitor) {
        SetLastError(ERROR_UNKNOWN_PRINT_MONITOR);
        return FALSE;
    }
    // The stored name is copied for the two searches below. Both look for users of the monitor,
    // and either one refuses the deletion before the state is touched.
    std::u16string name = MonitorFrom(*monitor).name;
    for (const auto& port : doc["ports"]) {
        if (EqualNoCase(PortFrom(port).monitor, name)) {
            SetLastError(ERROR_PRINT_MONITOR_IN_USE);
            return FALSE;
        }
    }
    // A language monitor is in use while a driver of any environment names it.
    for (const auto& entry : doc["drivers"]) {
        DriverRecord driver = DriverFrom(entry);
        // Drivers without a language monitor are passed over; the optional has to be tested before
        // it is read.
        if (driver.monitorName && EqualNoCase(*driver.monitorName, name)) {
            SetLastError(ERROR_PRINT_MONITOR_IN_USE);
            return FALSE;
        }
    }
    // monitor points into doc["monitors"], so entries must not be added to or removed from that
    // array between the lookup and this call, or the pointer could dangle.
    EraseEntry(doc["monitors"], monitor);
    SyncWithService();
    return TRUE;
}
