#include "installer/shell/spooler_control.h"

namespace {

const int kPolls = 1000;
const DWORD kPollInterval = 10;
const DWORD kPauseBeforeAction = 200;
// A start that did not take is asked for again a second after the last request.
const int kPollsBetweenStarts = 100;

// A stop of ours leaves the spooler down until the start that follows it has
// been seen to take. The program may end on another thread at any moment in
// between, so the exit path must learn of it: the stop is sent and marked
// under a small lock, and once the program is ending no stop is sent any more.
LONG volatile StopLock;
LONG volatile ProgramEnding;
LONG volatile StopOutstanding;

void TakeStopLock() {
    while (InterlockedCompareExchange(&StopLock, 1, 0) != 0) Sleep(1);
}

BOOL IsSet(LONG volatile& flag) { return InterlockedCompareExchange(&flag, 0, 0) != 0; }

void ReleaseStopLock() { InterlockedExchange(&StopLock, 0); }

struct SpoolerHandles {
    SC_HANDLE manager;
    SC_HANDLE service;
};

BOOL OpenSpooler(SpoolerHandles& handles) {
    handles.service = NULL;
    handles.manager = OpenSCManagerW(NULL, NULL, SC_MANAGER_ALL_ACCESS);
    if (!handles.manager) return FALSE;
    handles.service = OpenServiceW(handles.manager, TEXT("Spooler"), SERVICE_ALL_ACCESS);
    if (!handles.service) {
        DWORD error = GetLastError();
        CloseServiceHandle(handles.manager);
        handles.manager = NULL;
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// A start must not be lost to a service manager that could not be reached
// once: it is asked again every second while the start's wait lasts.
BOOL OpenSpoolerToStart(SpoolerHandles& handles) {
    for (int poll = 0; poll < kPolls; poll += kPollsBetweenStarts) {
        if (OpenSpooler(handles)) return TRUE;
        Sleep(kPollsBetweenStarts * kPollInterval);
    }
    return FALSE;
}

void CloseSpooler(SpoolerHandles& handles) {
    CloseServiceHandle(handles.service);
    CloseServiceHandle(handles.manager);
}

// Closes the handles at the end of an operation, keeping its last error, and
// gives back its result.
BOOL CloseSpoolerAfter(SpoolerHandles& handles, BOOL result) {
    DWORD error = GetLastError();
    CloseSpooler(handles);
    SetLastError(error);
    return result;
}

// A failed query leaves the last state read in place.
BOOL QueryState(SC_HANDLE service, DWORD& state) {
    SERVICE_STATUS_PROCESS status;
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, (LPBYTE)&status, sizeof(status), &needed)) return FALSE;
    state = status.dwCurrentState;
    return TRUE;
}

// The state read last carries over from one wait to the next.
BOOL WaitForState(SC_HANDLE service, DWORD wanted, DWORD& state) {
    for (int poll = 0; poll < kPolls; ++poll) {
        QueryState(service, state);
        if (state == wanted) return TRUE;
        Sleep(kPollInterval);
    }
    return FALSE;
}

// False, sending nothing, once the program is ending.
BOOL SendStop(SC_HANDLE service) {
    TakeStopLock();
    BOOL sent = !IsSet(ProgramEnding);
    if (sent) {
        InterlockedExchange(&StopOutstanding, 1);
        SERVICE_STATUS status;
        ControlService(service, SERVICE_CONTROL_STOP, &status);
    }
    ReleaseStopLock();
    return sent;
}

void RequestStart(SC_HANDLE service, DWORD& error) {
    error = StartServiceW(service, 0, NULL) ? ERROR_SUCCESS : GetLastError();
}

// Waits for the spooler to run, asking for the start again whenever it is
// seen stopped a while after the last request. Without success the last
// error is that of the last failed request, or the timeout of the service
// manager when the requests were taken but the spooler never came up.
BOOL WaitForStart(SC_HANDLE service, DWORD& state, int polls, int pollsSinceRequest, DWORD error) {
    for (int poll = 0; poll < polls; ++poll) {
        QueryState(service, state);
        if (state == SERVICE_RUNNING) {
            InterlockedExchange(&StopOutstanding, 0);
            return TRUE;
        }
        if (state == SERVICE_STOPPED && pollsSinceRequest >= kPollsBetweenStarts) {
            RequestStart(service, error);
            pollsSinceRequest = 0;
        }
        ++pollsSinceRequest;
        Sleep(kPollInterval);
    }
    SetLastError(error != ERROR_SUCCESS ? error : ERROR_SERVICE_REQUEST_TIMEOUT);
    return FALSE;
}

// Asks the stopped spooler to start and waits for it to run.
BOOL StartAndWait(SC_HANDLE service, DWORD& state) {
    DWORD error = ERROR_SUCCESS;
    RequestStart(service, error);
    return WaitForStart(service, state, kPolls, 0, error);
}

}  // namespace

BOOL StopSpooler() {
    SpoolerHandles handles;
    if (!OpenSpooler(handles)) return FALSE;
    BOOL result = FALSE;
    DWORD state = 0;
    if (QueryState(handles.service, state) && state == SERVICE_RUNNING && SendStop(handles.service))
        result = WaitForState(handles.service, SERVICE_STOPPED, state);
    CloseSpooler(handles);
    return result;
}

BOOL StartSpooler() {
    SpoolerHandles handles;
    if (!OpenSpoolerToStart(handles)) return FALSE;
    BOOL result = FALSE;
    DWORD state = 0;
    if (QueryState(handles.service, state) && state == SERVICE_STOPPED) result = StartAndWait(handles.service, state);
    return CloseSpoolerAfter(handles, result);
}

BOOL RestartSpooler(SpoolerAction action, LPCWSTR argument) {
    SpoolerHandles handles;
    if (!OpenSpooler(handles)) return TRUE;
    // Once the program is ending no stop is sent, and the running spooler
    // is left as it is.
    BOOL result = TRUE;
    DWORD state = 0;
    if (QueryState(handles.service, state) && state == SERVICE_RUNNING && SendStop(handles.service)) {
        WaitForState(handles.service, SERVICE_STOPPED, state);
        if (action && argument) {
            Sleep(kPauseBeforeAction);
            action(argument);
        }
        result = StartAndWait(handles.service, state);
    }
    return CloseSpoolerAfter(handles, result);
}

BOOL FinishSpoolerWork() {
    TakeStopLock();
    InterlockedExchange(&ProgramEnding, 1);
    BOOL outstanding = IsSet(StopOutstanding);
    ReleaseStopLock();
    if (!outstanding) return TRUE;

    SpoolerHandles handles;
    if (!OpenSpoolerToStart(handles)) return FALSE;
    // A stop still under way is waited for, then the spooler started.
    DWORD state = 0;
    BOOL result = WaitForStart(handles.service, state, 2 * kPolls, kPollsBetweenStarts, ERROR_SUCCESS);
    return CloseSpoolerAfter(handles, result);
}
