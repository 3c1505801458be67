// The spooler service around ControlService and StartServiceW, as the
// programs stop and start it: the states they wait for and the errors of a
// request that does not fit the state. The service is left as it was found.
#include "conformance.h"

using conformance::LastError;

namespace {

// Drives the spooler through a full cycle of running, stopped and running again, and at each stop
// of the way also sends the request that does not fit. State takes one reading and gives 0 when
// the query fails, a number that is no service state; WaitFor repeats it until the wanted state or
// the end of its polls. The order matters: each request relies on the state that the wait before
// it reached, and the state read at the start decides what is undone at the end.
DWORD State(SC_HANDLE service) {
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                              &needed))
        return 0;
    return status.dwCurrentState;
}

// Polls as the programs do: up to 1000 times, 10 ms apart.
DWORD WaitFor(SC_HANDLE service, DWORD wanted) {
    // The state is read before the first sleep, so a service already there costs no delay. The
    // sleeps add up to about 10 seconds at most. The last state read is returned even when it is
    // not the wanted one, so callers compare the result.
    DWORD state = State(service);
    for (int poll = 0; poll < 1000 && state != wanted; ++poll) {
        Sleep(10);
        state = State(service);
    }
    return state;
}

}  // namespace

CONFORMANCE_TEST(spooler_service_states) {
    // A value that the calls do not set themselves: if it is still there after a failure, the call
    // did not set the last error.
    SetLastError(0xdeadbeef);
    SC_HANDLE manager = OpenSCManagerW(NULL, NULL, SC_MANAGER_ALL_ACCESS);
    ok(manager != NULL, "OpenSCManagerW failed, error %u\n", LastError());
    if (manager == NULL) return;
    SetLastError(0xdeadbeef);
    SC_HANDLE missing = OpenServiceW(manager, TEXT("QelNoSuchService"), SERVICE_ALL_ACCESS);
    ok(missing == NULL && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST, "missing service: %p, error %u\n",
       static_cast<void*>(missing), LastError());
    SetLastError(0xdeadbeef);
    SC_HANDLE service = OpenServiceW(manager, TEXT("Spooler"), SERVICE_ALL_ACCESS);
    ok(service != NULL, "OpenServiceW(Spooler) failed, error %u\n", LastError());
    if (service == NULL) {
        CloseServiceHandle(manager);
        return;
    }

    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    SetLastError(0xdeadbeef);
    // One byte less than the structure needs: 35 given, 36 expected back in needed.
    BOOL ret = QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                    sizeof status - 1, &needed);
    ok(!ret && GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed == sizeof status,
       "small buffer: %d, error %u, needed %u\n", ret, LastError(), unsigned(needed));
    // The steps below start from a settled state, so a pending one already fails here.
    DWORD initial = State(service);
    ok(initial == SERVICE_RUNNING || initial == SERVICE_STOPPED, "initial state %u\n", unsigned(initial));

    // Brings both starting points together: from here on the service should be running.
    if (initial == SERVICE_STOPPED) {
        ok(StartServiceW(service, 0, NULL), "StartServiceW failed, error %u\n", LastError());
        ok(WaitFor(service, SERVICE_RUNNING) == SERVICE_RUNNING, "the spooler did not start\n");
    }

    SetLastError(0xdeadbeef);
    ret = StartServiceW(service, 0, NULL);
    ok(!ret && GetLastError() == ERROR_SERVICE_ALREADY_RUNNING, "start while running: %d, error %u\n", ret,
       LastError());

    SERVICE_STATUS stop = {};
    SetLastError(0xdeadbeef);
    ret = ControlService(service, SERVICE_CONTROL_STOP, &stop);
    ok(ret, "stop failed, error %u\n", LastError());
    // The stop is asynchronous, so the reply may show it under way or already done. Hence the wait
    // before the next request.
    ok(stop.dwCurrentState == SERVICE_STOP_PENDING || stop.dwCurrentState == SERVICE_STOPPED,
       "state reported by the stop: %u\n", unsigned(stop.dwCurrentState));
    ok(WaitFor(service, SERVICE_STOPPED) == SERVICE_STOPPED, "the spooler did not stop\n");

    SetLastError(0xdeadbeef);
    // This needs the service fully stopped. While a stop is still pending, Windows answers a
    // second one with a different error.
    ret = ControlService(service, SERVICE_CONTROL_STOP, &stop);
    ok(!ret && GetLastError() == ERROR_SERVICE_NOT_ACTIVE, "stop while stopped: %d, error %u\n", ret, LastError());

    SetLastError(0xdeadbeef);
    ret = StartServiceW(service, 0, NULL);
    ok(ret, "start failed, error %u\n", LastError());
    ok(WaitFor(service, SERVICE_RUNNING) == SERVICE_RUNNING, "the spooler did not start again\n");

    // A spooler that was running at the start is running again by now, so just the other case
    // needs a further stop.
    if (initial == SERVICE_STOPPED) {
        ControlService(service, SERVICE_CONTROL_STOP, &stop);
        WaitFor(service, SERVICE_STOPPED);
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
}
