// The service control manager of the simulated machine, in the state
// document "services": one entry per service under its lower-case name, with
// its state, the virtual time it entered that state, its latencies, its
// start count and the stop and start requests it received. A pending state
// ends when the clock has passed its latency; the end is written back at the
// next look at the service, dated when it happened.
#include "platform/host/services/services.h"

#include <cstring>

#include "platform/host/core/machine.h"
#include "platform/host/spooler/spooler.h"

namespace sim::services {
namespace {

// Answers both the Win32 service calls and the tests' control functions from one JSON document,
// which is reached through a StateLock held for as long as an entry is in use. Rights are decided
// once, when a handle is opened, and kept in its ScObject; later calls go through ServiceOf, which
// checks the kind of handle and the rights and then looks the service up by name. Lookups pass
// through FindService, which settles the entry first, so callers work with the state as of the
// current virtual time. No timer or thread is involved. State changes of the spooler's service are
// passed on through ServiceChanged.
const char16_t kSpooler[] = u"Spooler";
const DWORD kPendingWaitHintMs = 2000;

// Lower-casing makes lookups ignore case, as Windows does for service names; the spelling used at
// creation survives in the entry's "name".
std::string Slot(const std::u16string& name) { return Utf8(Lower(name)); }

// The endless latency is stored as the text "never" and other values as numbers. Latency() tells
// the two apart by JSON type, so both must change together.
json LatencyValue(uint64_t ms) { return ms == control::kNeverMs ? json("never") : json(ms); }

uint64_t Latency(const json& value) { return value.is_string() ? control::kNeverMs : value.get<uint64_t>(); }

// A service made in a state other than stopped gets process 1000 but keeps a start count of 0,
// because only a start completed in Settle counts.
json NewService(const std::u16string& name, DWORD type, DWORD state) {
    return {{"name", Utf8(name)},
            {"type", type},
            {"state", state},
            {"since", NowMs()},
            {"stopLatencyMs", LatencyValue(control::kDefaultStopLatencyMs)},
            {"startLatencyMs", LatencyValue(control::kDefaultStartLatencyMs)},
            {"startCount", 0},
            {"lastStartMs", 0},
            {"processId", state == SERVICE_STOPPED ? 0 : 1000},
            {"requests", json::array()}};
}

// Adds the spooler's entry on first use, so code that needs the document must come through here
// rather than call lock.Doc itself. An entry that is already there is left as it is.
json& Services(StateLock& lock) {
    json& doc = lock.Doc("services");
    if (!doc.contains(Slot(kSpooler))) {
        doc[Slot(kSpooler)] =
            NewService(kSpooler, SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_RUNNING);
    }
    return doc;
}

// The spooler lets go of the files it holds the moment it stops, and takes
// them again when it runs.
void ServiceChanged(const json& service) {
    // The exact comparison is enough because Services() creates the entry under this spelling
    // before ServiceFor could add it under another. The callers still hold their StateLock here.
    if (service["name"].get<std::string>() == Utf8(kSpooler)) spooler::SyncWithService();
}

// Brings a pending state to its end if its latency has passed.
void Settle(json& service) {
    // Ends at most one pending state. With a stop requested at 1000 and a latency of 300, a look
    // at 1299 changes nothing, while a look at 5000 finds the service stopped since 1300. Pause
    // and continue pending states have no latency and stay until they are set otherwise.
    DWORD state = service["state"];
    bool stopping = state == SERVICE_STOP_PENDING;
    if (!stopping && state != SERVICE_START_PENDING) return;
    uint64_t latency = Latency(service[stopping ? "stopLatencyMs" : "startLatencyMs"]);
    uint64_t since = service["since"];
    // A latency of 0 passes this test in the same millisecond, which lets ControlService and
    // StartServiceW finish a request within the call.
    if (latency == control::kNeverMs || NowMs() - since < latency) return;
    service["since"] = since + latency;
    if (stopping) {
        service["state"] = SERVICE_STOPPED;
        service["processId"] = 0;
    } else {
        // Starts are counted here and not at the request, so one that never completes leaves the
        // count alone. The first completed start gives process 1000 + 4 * 1 = 1004, the number
        // StartServiceW already showed while the start was pending.
        int starts = service["startCount"].get<int>() + 1;
        service["state"] = SERVICE_RUNNING;
        service["startCount"] = starts;
        service["lastStartMs"] = since + latency;
        service["processId"] = 1000 + 4 * starts;
    }
    // Comes last so that the document already holds the final state: a look at the service from
    // the spooler then finds nothing pending and does not settle it a second time.
    ServiceChanged(service);
}

// A service marked for deletion leaves the database once it is stopped.
// Windows waits for the last handle to it as well; here it goes at once, and
// a handle still open to it then reads as invalid.
json* FindService(json& services, const std::u16string& name) {
    auto found = services.find(Slot(name));
    if (found == services.end()) return nullptr;
    Settle(*found);
    if (found->value("deletePending", false) && (*found)["state"] == SERVICE_STOPPED) {
        services.erase(found);
        return nullptr;
    }
    return &*found;
}

// For set-up only: an unknown name becomes a new stopped service. The Win32 functions use
// FindService instead, so that a mistyped name fails rather than creating a service.
json& ServiceFor(StateLock& lock, const std::u16string& name) {
    json& services = Services(lock);
    if (json* service = FindService(services, name)) return *service;
    return services[Slot(name)] = NewService(name, SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED);
}

// Takes its own lock for a single field, so two reads in a row may see different moments, with a
// state change between them.
template <class T>
T Read(const std::u16string& name, const char* field, T missing) {
    StateLock lock;
    json* service = FindService(Services(lock), name);
    return service ? (*service)[field].get<T>() : missing;
}

}  // namespace

// 0 is none of the SERVICE_* states, so a missing service cannot be mistaken for a stopped one,
// and IsRunning is false for it.
DWORD CurrentState(const std::u16string& name) { return Read<DWORD>(name, "state", 0); }
bool IsRunning(const std::u16string& name) { return CurrentState(name) == SERVICE_RUNNING; }
int StartCount(const std::u16string& name) { return Read<int>(name, "startCount", 0); }
uint64_t LastStartMs(const std::u16string& name) { return Read<uint64_t>(name, "lastStartMs", 0); }

}  // namespace sim::services

namespace sim::control {

void SetServiceLatency(const std::u16string& name, uint64_t stopMs, uint64_t startMs) {
    StateLock lock;
    json& service = services::ServiceFor(lock, name);
    service["stopLatencyMs"] = services::LatencyValue(stopMs);
    service["startLatencyMs"] = services::LatencyValue(startMs);
    // A shortened latency may already have passed. For a stop pending since 1000, setting 100 at
    // time 1200 ends it here, dated 1100.
    services::Settle(service);
}

void SetServiceState(const std::u16string& name, DWORD state) {
    StateLock lock;
    json& service = services::ServiceFor(lock, name);
    if (state == SERVICE_STOPPED) service["processId"] = 0;
    else if (service["processId"] == 0) service["processId"] = 1000;
    service["state"] = state;
    service["since"] = NowMs();
    services::ServiceChanged(service);
}

void SetServiceStartType(const std::u16string& name, DWORD startType) {
    StateLock lock;
    services::ServiceFor(lock, name)["startType"] = startType;
}

void RestartServices(const std::function<void()>& whileDown) {
    std::vector<std::string> starting;
    {
        StateLock lock;
        for (auto& [slot, service] : services::Services(lock).items()) {
            bool spooler = slot == services::Slot(services::kSpooler);
            DWORD startType = service.value("startType", DWORD(spooler ? SERVICE_AUTO_START : SERVICE_DEMAND_START));
            bool deleted = service.value("deletePending", false);
            if (!deleted && (startType == SERVICE_AUTO_START || startType == SERVICE_BOOT_START ||
                             startType == SERVICE_SYSTEM_START))
                starting.push_back(slot);
            service["state"] = SERVICE_STOPPED;
            service["since"] = NowMs();
            service["processId"] = 0;
            service.erase("stopThreadAt");
            service.erase("threadStopped");
            services::ServiceChanged(service);
        }
    }
    whileDown();
    StateLock lock;
    json& all = services::Services(lock);
    for (const auto& slot : starting) {
        json& service = all[slot];
        int count = service["startCount"].get<int>() + 1;
        service["state"] = SERVICE_RUNNING;
        service["since"] = NowMs();
        service["startCount"] = count;
        service["lastStartMs"] = NowMs();
        service["processId"] = 1000 + 4 * count;
        services::ServiceChanged(service);
    }
}

// Holds one state per service, so a second call replaces the first. Clearing the old mark keeps
// ThreadStoppedAt false until the new breakpoint is hit.
void StopThreadThatSees(const std::u16string& name, DWORD state) {
    StateLock lock;
    json& service = services::ServiceFor(lock, name);
    service["stopThreadAt"] = state;
    service.erase("threadStopped");
}

bool ThreadStoppedAt(const std::u16string& name) {
    StateLock lock;
    json* service = services::FindService(services::Services(lock), name);
    return service && service->value("threadStopped", false);
}

// Requests come oldest first, refused ones included. An unknown service gives an empty list, the
// same as one that was never asked to stop or start.
std::vector<ServiceRequest> ServiceRequests(const std::u16string& name) {
    StateLock lock;
    std::vector<ServiceRequest> requests;
    if (json* service = services::FindService(services::Services(lock), name)) {
        for (const auto& request : (*service)["requests"])
            requests.push_back({request["control"], request["ms"], request["result"]});
    }
    return requests;
}

}  // namespace sim::control

// The Win32 functions.
namespace sim::services {
namespace {

// An open handle of either kind, told apart by "manager". It holds the service's name and not a
// pointer to its entry, so each use looks the service up again under a fresh lock. "access" holds
// specific rights only, with generic bits and MAXIMUM_ALLOWED already resolved.
struct ScObject : Object {
    bool manager;
    std::u16string service;  // the name the caller opened it by
    DWORD access;
};

// What Grant allows on the manager without elevation. SC_MANAGER_LOCK is not among these rights,
// so a request for GENERIC_EXECUTE is refused there while GENERIC_READ passes.
const DWORD kManagerReadOnly =
    SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS | READ_CONTROL;
const DWORD kServiceReadOnly = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS |
                               SERVICE_INTERROGATE | SERVICE_USER_DEFINED_CONTROL | READ_CONTROL;

// Replaces generic bits by the rights they stand for. They have to be cleared at the end, since
// Grant compares with sets of specific rights and would refuse any bit left over.
DWORD MapManagerAccess(DWORD access) {
    if (access & GENERIC_READ) access |= SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS | READ_CONTROL;
    if (access & GENERIC_WRITE) access |= SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG | READ_CONTROL;
    if (access & GENERIC_EXECUTE) access |= SC_MANAGER_CONNECT | SC_MANAGER_LOCK | READ_CONTROL;
    if (access & GENERIC_ALL) access |= SC_MANAGER_ALL_ACCESS;
    return access & ~DWORD(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

// The same for service handles. GENERIC_EXECUTE brings in SERVICE_START and SERVICE_STOP, so
// without elevation it is refused as a whole.
DWORD MapServiceAccess(DWORD access) {
    if (access & GENERIC_READ)
        access |= SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE | SERVICE_ENUMERATE_DEPENDENTS |
                  READ_CONTROL;
    if (access & GENERIC_WRITE) access |= SERVICE_CHANGE_CONFIG | READ_CONTROL;
    if (access & GENERIC_EXECUTE)
        access |= SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL | READ_CONTROL;
    if (access & GENERIC_ALL) access |= SERVICE_ALL_ACCESS;
    return access & ~DWORD(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

// Without elevation only the rights a standard user holds are granted.
bool Grant(DWORD wanted, DWORD all, DWORD readOnly, DWORD* granted) {
    // All or nothing: one right outside the allowed set fails the request, and *granted is then
    // left unset. MAXIMUM_ALLOWED yields the whole allowed set but excuses nothing asked for
    // beside it, so without elevation MAXIMUM_ALLOWED | SERVICE_START still fails.
    DWORD allowed = System().elevated ? all : readOnly;
    bool maximum = wanted & MAXIMUM_ALLOWED;
    wanted &= ~DWORD(MAXIMUM_ALLOWED);
    if (wanted & ~allowed) return false;
    *granted = maximum ? allowed : wanted;
    return true;
}

std::shared_ptr<ScObject> ObjectOf(SC_HANDLE handle) { return HandleAs<ScObject>(reinterpret_cast<HANDLE>(handle)); }

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Expects a settled entry, as FindService gives it. For a service pending since 1000, the
// checkpoint at 1250 is 1 + 250 / 100 = 3, and it keeps rising even when the latency never ends.
SERVICE_STATUS_PROCESS StatusOf(const json& service) {
    SERVICE_STATUS_PROCESS status{};
    DWORD state = service["state"];
    bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
                   state == SERVICE_CONTINUE_PENDING || state == SERVICE_PAUSE_PENDING;
    status.dwServiceType = service["type"];
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwWin32ExitCode = NO_ERROR;
    status.dwServiceSpecificExitCode = 0;
    // A pending service reports progress every 100 ms or so.
    status.dwCheckPoint = pending ? DWORD(1 + (NowMs() - service["since"].get<uint64_t>()) / 100) : 0;
    status.dwWaitHint = pending ? kPendingWaitHintMs : 0;
    status.dwProcessId = service["processId"];
    status.dwServiceFlags = 0;
    return status;
}

void CopyStatus(const SERVICE_STATUS_PROCESS& from, LPSERVICE_STATUS to) {
    // SERVICE_STATUS_PROCESS begins with the same seven DWORDs as SERVICE_STATUS, so copying the
    // shorter size leaves out just the process number and the flags.
    std::memcpy(to, &from, sizeof(SERVICE_STATUS));
}

// The service of a handle with the access it needs; sets the last error
// and gives null when there is none.
json* ServiceOf(StateLock& lock, const std::shared_ptr<ScObject>& object, DWORD needed) {
    // The order decides which error the caller sees: a wrong kind of handle first, then missing
    // rights, then a service that is gone. All bits of "needed" must have been granted at opening.
    if (!object || object->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if ((object->access & needed) != needed) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    json* service = FindService(Services(lock), object->service);
    // A service deleted while open.
    if (!service) SetLastError(ERROR_INVALID_HANDLE);
    return service;
}

// Names the service for Fault, which runs before the handle is checked; a bad handle or a manager
// handle gives an empty name.
std::u16string SubjectOf(SC_HANDLE handle) {
    auto object = ObjectOf(handle);
    return object ? object->service : std::u16string();
}

// "result" is the error the caller gets, so this is called once the outcome is known.
void Record(json& service, const char* control, DWORD result) {
    service["requests"].push_back({{"control", control}, {"ms", NowMs()}, {"result", result}});
}

}  // namespace
}  // namespace sim::services

using namespace sim::services;
using sim::json;
using sim::StateLock;

SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess) {
    // When Fault answers true the call fails before any argument is looked at, and no last error
    // is set here.
    if (sim::Fault("OpenSCManagerW", sim::Str(lpMachineName))) return nullptr;
    // Only this machine is modelled; another one cannot be reached.
    if (lpMachineName && *lpMachineName) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return nullptr;
    }
    if (lpDatabaseName && !sim::EqualNoCase(lpDatabaseName, SERVICES_ACTIVE_DATABASEW)) {
        SetLastError(ERROR_DATABASE_DOES_NOT_EXIST);
        return nullptr;
    }
    DWORD granted = 0;
    // Connecting is implied in every request, so a handle opened here passes the
    // SC_MANAGER_CONNECT test in OpenServiceW.
    DWORD wanted = MapManagerAccess(dwDesiredAccess) | SC_MANAGER_CONNECT;
    if (!Grant(wanted, SC_MANAGER_ALL_ACCESS, kManagerReadOnly, &granted)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto object = std::make_shared<ScObject>();
    object->manager = true;
    object->access = granted;
    return reinterpret_cast<SC_HANDLE>(sim::NewHandle(object));
}

SC_HANDLE WINAPI OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess) {
    if (sim::Fault("OpenServiceW", sim::Str(lpServiceName))) return nullptr;
    auto manager = ObjectOf(hSCManager);
    if (!manager || !manager->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!lpServiceName) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    if (!(manager->access & SC_MANAGER_CONNECT)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    {
        // The lock covers the lookup only. Existence is tested before rights, so a missing service
        // is reported as such even to a caller who would be refused. The service may go away after
        // this; ServiceOf catches that at the next use.
        StateLock lock;
        if (!FindService(Services(lock), lpServiceName)) {
            SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
            return nullptr;
        }
    }
    DWORD granted = 0;
    if (!Grant(MapServiceAccess(dwDesiredAccess), SERVICE_ALL_ACCESS, kServiceReadOnly, &granted)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto object = std::make_shared<ScObject>();
    object->manager = false;
    object->service = lpServiceName;
    object->access = granted;
    return reinterpret_cast<SC_HANDLE>(sim::NewHandle(object));
}

SC_HANDLE WINAPI CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName,
                                DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl,
                                LPCWSTR lpBinaryPathName, LPCWSTR, LPDWORD lpdwTagId, LPCWSTR, LPCWSTR, LPCWSTR) {
    if (sim::Fault("CreateServiceW", sim::Str(lpServiceName))) return nullptr;
    auto manager = ObjectOf(hSCManager);
    if (!manager || !manager->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!(manager->access & SC_MANAGER_CREATE_SERVICE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::u16string name = lpServiceName ? lpServiceName : u"";
    if (name.empty() || name.size() > 256 || name.find_first_of(u"/\\") != std::u16string::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    // Only programs of their own process are modelled, and a tag goes with
    // drivers only.
    DWORD type = dwServiceType & ~DWORD(SERVICE_INTERACTIVE_PROCESS);
    bool ownOrShared = type == SERVICE_WIN32_OWN_PROCESS || type == SERVICE_WIN32_SHARE_PROCESS;
    if (!ownOrShared || dwStartType > SERVICE_DISABLED || dwStartType < SERVICE_AUTO_START || dwErrorControl > 3 ||
        !lpBinaryPathName || !*lpBinaryPathName || lpdwTagId) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD granted = 0;
    if (!Grant(MapServiceAccess(dwDesiredAccess), SERVICE_ALL_ACCESS, kServiceReadOnly, &granted)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    {
        StateLock lock;
        json& services = Services(lock);
        if (json* existing = FindService(services, name)) {
            SetLastError(existing->value("deletePending", false) ? ERROR_SERVICE_MARKED_FOR_DELETE
                                                                 : ERROR_SERVICE_EXISTS);
            return nullptr;
        }
        json service = NewService(name, dwServiceType, SERVICE_STOPPED);
        service["startType"] = dwStartType;
        service["displayName"] = sim::Utf8(lpDisplayName && *lpDisplayName ? std::u16string(lpDisplayName) : name);
        service["binaryPath"] = sim::Utf8(lpBinaryPathName);
        services[Slot(name)] = service;
    }
    auto object = std::make_shared<ScObject>();
    object->manager = false;
    object->service = name;
    object->access = granted;
    return reinterpret_cast<SC_HANDLE>(sim::NewHandle(object));
}

BOOL WINAPI DeleteService(SC_HANDLE hService) {
    if (sim::Fault("DeleteService", SubjectOf(hService))) return FALSE;
    StateLock lock;
    json* service = ServiceOf(lock, ObjectOf(hService), DELETE);
    if (!service) return FALSE;
    if (service->value("deletePending", false)) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    (*service)["deletePending"] = true;
    FindService(Services(lock), ObjectOf(hService)->service);
    return TRUE;
}

BOOL WINAPI QueryServiceStatusEx(SC_HANDLE hService, SC_STATUS_TYPE InfoLevel, LPBYTE lpBuffer, DWORD cbBufSize,
                                 LPDWORD pcbBytesNeeded) {
    if (sim::Fault("QueryServiceStatusEx", SubjectOf(hService))) return FALSE;
    bool stopHere = false;
    {
        StateLock lock;
        json* service = ServiceOf(lock, ObjectOf(hService), SERVICE_QUERY_STATUS);
        if (!service) return FALSE;
        if (InfoLevel != SC_STATUS_PROCESS_INFO) return Fail(ERROR_INVALID_LEVEL);
        if (!pcbBytesNeeded) return Fail(ERROR_INVALID_ADDRESS);
        // The size is tested before the buffer pointer, so the usual first call with a null buffer
        // and size 0 learns the size needed instead of failing with ERROR_INVALID_ADDRESS.
        if (cbBufSize < sizeof(SERVICE_STATUS_PROCESS)) {
            *pcbBytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        if (!lpBuffer) return Fail(ERROR_INVALID_ADDRESS);
        SERVICE_STATUS_PROCESS status = StatusOf(*service);
        std::memcpy(lpBuffer, &status, sizeof(status));
        // The breakpoint works once: it is removed as it is hit, so later readers pass. The status
        // is already in the caller's buffer by then.
        if (service->contains("stopThreadAt") && (*service)["stopThreadAt"] == status.dwCurrentState) {
            service->erase("stopThreadAt");
            (*service)["threadStopped"] = true;
            stopHere = true;
        }
    }
    // Must stay outside the block above: sleeping with the StateLock held would block whoever
    // needs the state next, including the test that waits for ThreadStoppedAt.
    if (stopHere) Sleep(INFINITE);
    return TRUE;
}

// Takes the same path as QueryServiceStatusEx but does not look at the breakpoint, so a thread
// polling through this function is never stopped.
BOOL WINAPI QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
    if (sim::Fault("QueryServiceStatus", SubjectOf(hService))) return FALSE;
    StateLock lock;
    json* service = ServiceOf(lock, ObjectOf(hService), SERVICE_QUERY_STATUS);
    if (!service) return FALSE;
    if (!lpServiceStatus) return Fail(ERROR_INVALID_ADDRESS);
    CopyStatus(StatusOf(*service), lpServiceStatus);
    return TRUE;
}

BOOL WINAPI ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
    if (sim::Fault("ControlService", SubjectOf(hService))) return FALSE;
    DWORD needed = 0;
    switch (dwControl) {
        case SERVICE_CONTROL_STOP:
            needed = SERVICE_STOP;
            break;
        case SERVICE_CONTROL_PAUSE:
        case SERVICE_CONTROL_CONTINUE:
            needed = SERVICE_PAUSE_CONTINUE;
            break;
        case SERVICE_CONTROL_INTERROGATE:
            needed = SERVICE_INTERROGATE;
            break;
        default:
            if (dwControl < 128) return Fail(ERROR_INVALID_PARAMETER);
            needed = SERVICE_USER_DEFINED_CONTROL;
    }
    StateLock lock;
    json* service = ServiceOf(lock, ObjectOf(hService), needed);
    if (!service) return FALSE;
    if (!lpServiceStatus) return Fail(ERROR_INVALID_ADDRESS);
    DWORD state = (*service)["state"];
    DWORD result = NO_ERROR;
    if (state == SERVICE_STOPPED) result = ERROR_SERVICE_NOT_ACTIVE;
    else if (state != SERVICE_RUNNING && state != SERVICE_PAUSED) result = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    else if (dwControl != SERVICE_CONTROL_STOP && dwControl != SERVICE_CONTROL_INTERROGATE)
        result = ERROR_INVALID_SERVICE_CONTROL;  // the services here accept no pause and no control of their own
    if (dwControl == SERVICE_CONTROL_STOP) {
        if (result == NO_ERROR) {
            (*service)["state"] = SERVICE_STOP_PENDING;
            (*service)["since"] = sim::NowMs();
            Settle(*service);
        }
        Record(*service, "stop", result);
    }
    // Windows fills the status for these outcomes only.
    CopyStatus(StatusOf(*service), lpServiceStatus);
    return result == NO_ERROR ? TRUE : Fail(result);
}

BOOL WINAPI StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR* lpServiceArgVectors) {
    if (sim::Fault("StartServiceW", SubjectOf(hService))) return FALSE;
    StateLock lock;
    json* service = ServiceOf(lock, ObjectOf(hService), SERVICE_START);
    if (!service) return FALSE;
    if (service->value("deletePending", false)) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    DWORD result = (*service)["state"] == SERVICE_STOPPED ? NO_ERROR : ERROR_SERVICE_ALREADY_RUNNING;
    if (result == NO_ERROR) {
        (*service)["state"] = SERVICE_START_PENDING;
        (*service)["since"] = sim::NowMs();
        (*service)["processId"] = 1000 + 4 * ((*service)["startCount"].get<int>() + 1);
        Settle(*service);
    }
    Record(*service, "start", result);
    return result == NO_ERROR ? TRUE : Fail(result);
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE hSCObject) {
    if (sim::Fault("CloseServiceHandle", SubjectOf(hSCObject))) return FALSE;
    // Manager and service handles are both closed here. Closing does not touch the service's
    // entry, so a pending stop or start goes on.
    if (!ObjectOf(hSCObject)) return Fail(ERROR_INVALID_HANDLE);
    sim::DropHandle(reinterpret_cast<HANDLE>(hSCObject));
    return TRUE;
}
