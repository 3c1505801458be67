/*
 * Checks the service control manager of the simulated machine: opening, querying, starting,
 * stopping, creating and deleting services. A request returns at once and leaves the service in a
 * pending state; the change completes when the virtual clock has passed the service's latency, so
 * tests move time on themselves and can expect exact poll counts. The fixture keeps a manager and
 * a service handle that its helpers work on, which means that one of the open calls has to come
 * before Status, State or PollFor. The sim::services and sim::control functions show the same
 * service from inside, with its start count and its log of requests.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/host/core/machine.h"
#include "platform/host/services/services.h"
#include "tests/support/fresh_machine.h"

namespace {

// Owns up to two handles per test. A test stores what it opens in manager_ and service_, and
// TearDown closes whatever is not null.
class ServiceControl : public qeltest::FreshMachine {
public:
    void SetUp() override { MakeMachine(true); }
    // Closes the handles while the machine still exists, and the service before the manager it was
    // opened from.
    void TearDown() override {
        if (service_) CloseServiceHandle(service_);
        if (manager_) CloseServiceHandle(manager_);
        FreshMachine::TearDown();
    }

    // A failed ASSERT returns from this helper only. The test goes on with a null handle, and its
    // next query then fails as well.
    void OpenSpooler() {
        manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(manager_, nullptr);
        service_ = OpenServiceW(manager_, u"Spooler", SERVICE_ALL_ACCESS);
        ASSERT_NE(service_, nullptr);
    }

    // Asks anew on each call, so the answer belongs to the current virtual time.
    SERVICE_STATUS_PROCESS Status() {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        EXPECT_TRUE(QueryServiceStatusEx(service_, SC_STATUS_PROCESS_INFO, (LPBYTE)&status, sizeof(status), &needed));
        return status;
    }
    DWORD State() { return Status().dwCurrentState; }

    // Polls as a program does, 10 virtual milliseconds apart; the number of
    // polls until the state showed, or -1.
    int PollFor(DWORD state, int polls = 1000) {
        // The state is checked before the clock moves, so a state already reached gives 0, and a
        // change after 300 ms gives 30. The default of 1000 polls covers 10 virtual seconds, and
        // no real time is waited.
        for (int poll = 0; poll < polls; ++poll) {
            if (State() == state) return poll;
            sim::AdvanceMs(10);
        }
        return -1;
    }

    // Null means that there is nothing to close. A test that closes a handle itself must set it
    // back to null.
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
};

TEST_F(ServiceControl, TheSpoolerRunsOnAFreshMachine) {
    OpenSpooler();
    SERVICE_STATUS_PROCESS status = Status();
    EXPECT_EQ(status.dwCurrentState, DWORD(SERVICE_RUNNING));
    // Masked, so that other controls the service may accept do not matter.
    EXPECT_EQ(status.dwControlsAccepted & SERVICE_ACCEPT_STOP, DWORD(SERVICE_ACCEPT_STOP));
    EXPECT_TRUE(status.dwServiceType & SERVICE_WIN32_OWN_PROCESS);
    EXPECT_NE(status.dwProcessId, 0u);
    EXPECT_EQ(status.dwCheckPoint, 0u);
    EXPECT_TRUE(sim::services::IsRunning(u"Spooler"));
    // The spooler is running from the beginning, and that does not count as a start. The count and
    // the log cover what happens afterwards.
    EXPECT_EQ(sim::services::StartCount(u"Spooler"), 0);
    EXPECT_TRUE(sim::control::ServiceRequests(u"Spooler").empty());
}

TEST_F(ServiceControl, StopAndStartPassThroughPendingStatesOnTheVirtualClock) {
    OpenSpooler();
    // Moves the clock away from its beginning, so the logged time of 1000 below shows that
    // requests are stamped with the virtual clock.
    sim::AdvanceMs(1000);
    SERVICE_STATUS status{};
    SetLastError(0xdeadbeef);
    ASSERT_TRUE(ControlService(service_, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    EXPECT_EQ(status.dwCurrentState, DWORD(SERVICE_STOP_PENDING));
    // A service in a pending state takes no controls, which is why a second stop would be refused.
    EXPECT_EQ(status.dwControlsAccepted, 0u);
    EXPECT_NE(status.dwWaitHint, 0u);
    EXPECT_EQ(PollFor(SERVICE_STOPPED), 30) << "default stop latency 300 ms";
    EXPECT_EQ(Status().dwProcessId, 0u);
    EXPECT_EQ(sim::services::CurrentState(u"spooler"), DWORD(SERVICE_STOPPED));

    ASSERT_TRUE(StartServiceW(service_, 0, nullptr));
    EXPECT_EQ(State(), DWORD(SERVICE_START_PENDING));
    EXPECT_FALSE(sim::services::IsRunning(u"Spooler"));
    // 1300 here: 1000 before the stop and 30 polls of 10 ms during it. The start completes 500 ms
    // later, at 1800, and that is the time LastStartMs must give, not the time of the request.
    uint64_t started = sim::NowMs();
    EXPECT_EQ(PollFor(SERVICE_RUNNING), 50) << "default start latency 500 ms";
    EXPECT_EQ(sim::services::StartCount(u"Spooler"), 1);
    EXPECT_EQ(sim::services::LastStartMs(u"Spooler"), started + 500);
    EXPECT_NE(Status().dwProcessId, 0u);

    auto requests = sim::control::ServiceRequests(u"Spooler");
    // The many status polls are not logged, so only the stop and the start appear.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].control, "stop");
    EXPECT_EQ(requests[0].ms, 1000u);
    EXPECT_EQ(requests[0].result, DWORD(ERROR_SUCCESS));
    EXPECT_EQ(requests[1].control, "start");
    EXPECT_EQ(requests[1].ms, started);
}

// Walks the service through running, stopping, stopped and starting, and makes the requests that
// do not fit each state. Refused requests must not change the state or the start count.
TEST_F(ServiceControl, RequestsThatDoNotFitTheStateAreRefused) {
    OpenSpooler();
    SERVICE_STATUS status{};
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(StartServiceW(service_, 0, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_ALREADY_RUNNING));

    ASSERT_TRUE(ControlService(service_, SERVICE_CONTROL_STOP, &status));
    // Emptied first, so that a state found in it afterwards must come from the failing call.
    status = {};
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(ControlService(service_, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));
    EXPECT_EQ(status.dwCurrentState, DWORD(SERVICE_STOP_PENDING)) << "the status is filled for this error";
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(StartServiceW(service_, 0, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_ALREADY_RUNNING)) << "a stopping service still runs";

    // Exactly the default stop latency, so the service has stopped when the next request comes.
    sim::AdvanceMs(300);
    status = {};
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(ControlService(service_, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_NOT_ACTIVE));
    EXPECT_EQ(status.dwCurrentState, DWORD(SERVICE_STOPPED));

    ASSERT_TRUE(StartServiceW(service_, 0, nullptr));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(ControlService(service_, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_CANNOT_ACCEPT_CTRL)) << "while starting";
    EXPECT_FALSE(StartServiceW(service_, 0, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_ALREADY_RUNNING)) << "while starting";

    std::string seen;
    for (const auto& request : sim::control::ServiceRequests(u"Spooler"))
        seen += request.control + "=" + std::to_string(request.result) + " ";
    // Refused requests are logged as well, with their error: 1056 is already running, 1061 cannot
    // accept the control, 1062 is not active, and 0 is success. The two zeros are the one stop and
    // the one start that were accepted.
    EXPECT_EQ(seen, "start=1056 stop=0 stop=1061 start=1056 stop=1062 start=0 stop=1061 start=1056 ");
    sim::AdvanceMs(500);
    // Of four start requests one was accepted, and it counts once its 500 ms have passed.
    EXPECT_EQ(sim::services::StartCount(u"Spooler"), 1);
}

TEST_F(ServiceControl, ALatencyOfNeverKeepsTheServicePending) {
    // The stop latency comes first and the start latency second, here never and 40 ms.
    sim::control::SetServiceLatency(u"Spooler", sim::control::kNeverMs, 40);
    OpenSpooler();
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service_, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(PollFor(SERVICE_STOPPED), -1) << "not stopped within 10 s";
    EXPECT_EQ(State(), DWORD(SERVICE_STOP_PENDING));
    // The check point grows while the service is pending, which is how a waiting program tells
    // slow progress from none.
    EXPECT_GT(Status().dwCheckPoint, 1u) << "still reports progress";

    // Released, the service ends its stop at once, as its latency has passed.
    sim::control::SetServiceLatency(u"Spooler", 300, sim::control::kNeverMs);
    EXPECT_EQ(State(), DWORD(SERVICE_STOPPED));
    ASSERT_TRUE(StartServiceW(service_, 0, nullptr));
    EXPECT_EQ(PollFor(SERVICE_RUNNING), -1);
    // A start that is still pending is not counted.
    EXPECT_EQ(sim::services::StartCount(u"Spooler"), 0);
}

TEST_F(ServiceControl, AMachineCanStartWithTheSpoolerStopped) {
    // Puts the service into the state directly, with no request and no latency.
    sim::control::SetServiceState(u"Spooler", SERVICE_STOPPED);
    OpenSpooler();
    EXPECT_EQ(State(), DWORD(SERVICE_STOPPED));
    EXPECT_EQ(Status().dwProcessId, 0u);
    ASSERT_TRUE(StartServiceW(service_, 0, nullptr));
    EXPECT_EQ(PollFor(SERVICE_RUNNING), 50);
    // Setting the state above was no start; only the StartServiceW call counts.
    EXPECT_EQ(sim::services::StartCount(u"Spooler"), 1);
}

TEST_F(ServiceControl, StatusQueriesCheckLevelBufferAndHandle) {
    OpenSpooler();
    BYTE buffer[sizeof(SERVICE_STATUS_PROCESS)];
    DWORD needed = 0;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(QueryServiceStatusEx(service_, SC_STATUS_PROCESS_INFO, buffer, sizeof(buffer) - 1, &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // The structure has nine DWORDs, 36 bytes. The buffer was one byte short, and the full size is
    // reported.
    EXPECT_EQ(needed, 36u);
    SetLastError(0xdeadbeef);
    // SC_STATUS_PROCESS_INFO is 0 and the only defined level, so 1 is unknown.
    EXPECT_FALSE(QueryServiceStatusEx(service_, SC_STATUS_TYPE(1), buffer, sizeof(buffer), &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_LEVEL));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(QueryServiceStatusEx(manager_, SC_STATUS_PROCESS_INFO, buffer, sizeof(buffer), &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE)) << "a manager handle is no service handle";

    SERVICE_STATUS status{};
    SetLastError(0xdeadbeef);
    EXPECT_TRUE(QueryServiceStatus(service_, &status));
    EXPECT_EQ(status.dwCurrentState, DWORD(SERVICE_RUNNING));
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);

    EXPECT_TRUE(CloseServiceHandle(service_));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(CloseServiceHandle(service_));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(QueryServiceStatus(service_, &status));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // The handle is already closed. Left in place, TearDown would close it a second time.
    service_ = nullptr;
}

TEST_F(ServiceControl, ServicesAreFoundByNameInAnyLetterCase) {
    // Names the active database outright, which is the one a null argument selects.
    manager_ = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
    service_ = OpenServiceW(manager_, u"SPOOLER", SERVICE_QUERY_STATUS);
    EXPECT_NE(service_, nullptr);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(OpenServiceW(manager_, u"qelhubsrv", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_DOES_NOT_EXIST));
    SetLastError(0xdeadbeef);
    // Another computer's name is accepted as an argument but cannot be reached.
    EXPECT_EQ(OpenSCManagerW(u"\\\\other", nullptr, SC_MANAGER_CONNECT), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(RPC_S_SERVER_UNAVAILABLE));
}

// A service a program registers is there until it is deleted; deleted
// while it runs, it stays, marked, until its stop has ended.
TEST_F(ServiceControl, AServiceIsCreatedAndDeletedOnceStopped) {
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
    // The binary path is quoted because arguments follow it. Automatic start applies when the
    // system boots, so the new service is stopped until it is started.
    service_ = CreateServiceW(manager_, u"QelHub", u"QelHub service", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                              SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, u"\"C:\\hub.exe\" --service run", nullptr,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service_, nullptr);
    EXPECT_EQ(State(), DWORD(SERVICE_STOPPED));
    SetLastError(0xdeadbeef);
    // Differs from the first name in letter case alone, and so counts as the same service.
    EXPECT_EQ(CreateServiceW(manager_, u"qelhub", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                             SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"C:\\other.exe", nullptr, nullptr, nullptr,
                             nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_EXISTS));
    // One broken rule per row: an empty name, a backslash in the name, a boot start, which is
    // reserved for drivers, and no program to run.
    const struct {
        const char16_t* name;
        DWORD startType;
        const char16_t* binary;
        DWORD error;
    } refused[] = {
        {u"", SERVICE_AUTO_START, u"C:\\hub.exe", ERROR_INVALID_NAME},
        {u"Qel\\Hub", SERVICE_AUTO_START, u"C:\\hub.exe", ERROR_INVALID_NAME},
        {u"QelHub2", SERVICE_BOOT_START, u"C:\\hub.exe", ERROR_INVALID_PARAMETER},
        {u"QelHub2", SERVICE_AUTO_START, nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const auto& r : refused) {
        SetLastError(0xdeadbeef);
        EXPECT_EQ(CreateServiceW(manager_, r.name, nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, r.startType,
                                 SERVICE_ERROR_NORMAL, r.binary, nullptr, nullptr, nullptr, nullptr, nullptr),
                  nullptr);
        EXPECT_EQ(GetLastError(), r.error) << sim::Utf8(r.name);
    }
    // 0 stands for no such service; SERVICE_STOPPED is 1. None of the refused calls left an entry
    // behind.
    EXPECT_EQ(sim::services::CurrentState(u"QelHub2"), 0u);

    ASSERT_TRUE(StartServiceW(service_, 0, nullptr));
    EXPECT_EQ(PollFor(SERVICE_RUNNING), 50);
    // Deleting a running service only marks it: it keeps running, and a second delete reports the
    // mark.
    ASSERT_TRUE(DeleteService(service_));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteService(service_));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_MARKED_FOR_DELETE));
    EXPECT_EQ(sim::services::CurrentState(u"QelHub"), DWORD(SERVICE_RUNNING));
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service_, SERVICE_CONTROL_STOP, &status));
    // The entry disappears when the stop completes, even though service_ is still open here.
    sim::AdvanceMs(sim::control::kDefaultStopLatencyMs);
    EXPECT_EQ(sim::services::CurrentState(u"QelHub"), 0u);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(OpenServiceW(manager_, u"QelHub", SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST_F(ServiceControl, FaultsFailTheCallWithTheirError) {
    // Pairs the name that a fault is registered under with a call that reaches it. The call
    // receives the fixture for its handles and returns whether it succeeded. Each runs twice,
    // first failing and then succeeding, so it must leave the machine as it found it.
    struct FaultCase {
        const char* operation;
        std::function<BOOL(ServiceControl&)> call;
    };
    OpenSpooler();
    const FaultCase cases[] = {
        {"OpenSCManagerW",
         [](ServiceControl&) {
             SC_HANDLE h = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
             // The second round succeeds and opens a real handle, which nothing else would close.
             if (h) CloseServiceHandle(h);
             return BOOL(h != nullptr);
         }},
        {"OpenServiceW",
         [](ServiceControl& t) {
             SC_HANDLE h = OpenServiceW(t.manager_, u"Spooler", SERVICE_ALL_ACCESS);
             if (h) CloseServiceHandle(h);
             return BOOL(h != nullptr);
         }},
        {"QueryServiceStatusEx",
         [](ServiceControl& t) {
             SERVICE_STATUS_PROCESS s;
             DWORD n;
             return QueryServiceStatusEx(t.service_, SC_STATUS_PROCESS_INFO, (LPBYTE)&s, sizeof(s), &n);
         }},
        {"ControlService",
         [](ServiceControl& t) {
             SERVICE_STATUS s;
             // Interrogating changes no state, so the call can be repeated.
             return ControlService(t.service_, SERVICE_CONTROL_INTERROGATE, &s);
         }},
        {"StartServiceW",
         [](ServiceControl& t) {
             // A start needs a stopped service, and the spooler is set back to running afterwards
             // for the next round. The last error is read after that, so setting the state must
             // leave it alone.
             sim::control::SetServiceState(u"Spooler", SERVICE_STOPPED);
             BOOL ok = StartServiceW(t.service_, 0, nullptr);
             sim::control::SetServiceState(u"Spooler", SERVICE_RUNNING);
             return ok;
         }},
    };
    for (const auto& c : cases) {
        sim::control::InjectFault(c.operation, ERROR_SERVICE_DATABASE_LOCKED, 1);
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(c.call(*this)) << c.operation;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_DATABASE_LOCKED)) << c.operation;
        // The same call again, with the single fault used up. This also shows that the failure
        // before came from the fault and not from the arguments.
        EXPECT_TRUE(c.call(*this)) << c.operation << ": the fault was for one call";
    }
    EXPECT_EQ(State(), DWORD(SERVICE_RUNNING));
}

// The same helpers on a machine that is not elevated from the start. SetUp replaces the one of the
// base class, while its TearDown still closes the handles.
class UnelevatedServiceControl : public ServiceControl {
protected:
    void SetUp() override { MakeMachine(false); }
};

TEST_F(UnelevatedServiceControl, FullAccessIsDeniedAndTheSpoolerKeepsRunning) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    // Connecting is open to any user, so the manager can be reached with this right alone.
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    ASSERT_NE(manager_, nullptr);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(OpenServiceW(manager_, u"Spooler", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    service_ = OpenServiceW(manager_, u"Spooler", SERVICE_QUERY_STATUS | SERVICE_INTERROGATE);
    ASSERT_NE(service_, nullptr);
    SERVICE_STATUS status{};
    SetLastError(0xdeadbeef);
    // The handle was opened without the right to stop, so the call is refused whatever the state
    // of the service. Interrogating works because that right was asked for.
    EXPECT_FALSE(ControlService(service_, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(ControlService(service_, SERVICE_CONTROL_INTERROGATE, &status));
    EXPECT_EQ(status.dwCurrentState, DWORD(SERVICE_RUNNING));
    // Neither the denied stop nor the interrogation is logged as a request.
    EXPECT_TRUE(sim::control::ServiceRequests(u"Spooler").empty());
}

}  // namespace
