#include "installer/shell/spooler_control.h"

namespace {

const int kPolls = 1000;
const DWORD kPollInterval = 10;
const DWORD kPauseBeforeAction = 200;

struct SpoolerHandles {
    SC_HANDLE manager;
    SC_HANDLE service;
};

BOOL OpenSpooler(SpoolerHandles& handles)
{
    handles.service = NULL;
    handles.manager = OpenSCManagerW(NULL, NULL, SC_MANAGER_ALL_ACCESS);
    if (!handles.manager)
        return FALSE;
    handles.service = OpenServiceW(handles.manager, TEXT("Spooler"), SERVICE_ALL_ACCESS);
    if (!handles.service) {
        CloseServiceHandle(handles.manager);
        handles.manager = NULL;
        return FALSE;
    }
    return TRUE;
}

void CloseSpooler(SpoolerHandles& handles)
{
    CloseServiceHandle(handles.service);
    CloseServiceHandle(handles.manager);
}

// A failed query leaves the last state read in place.
BOOL QueryState(SC_HANDLE service, DWORD& state)
{
    SERVICE_STATUS_PROCESS status;
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, (LPBYTE)&status, sizeof(status), &needed))
        return FALSE;
    state = status.dwCurrentState;
    return TRUE;
}

// The state read last carries over from one wait to the next.
BOOL WaitForState(SC_HANDLE service, DWORD wanted, DWORD& state)
{
    for (int poll = 0; poll < kPolls; ++poll) {
        QueryState(service, state);
        if (state == wanted)
            return TRUE;
        Sleep(kPollInterval);
    }
    return FALSE;
}

// Moves the spooler from one steady state to the other, or leaves it alone.
BOOL ChangeSpooler(DWORD from, DWORD to)
{
    SpoolerHandles handles;
    if (!OpenSpooler(handles))
        return FALSE;
    BOOL result = FALSE;
    DWORD state = 0;
    if (QueryState(handles.service, state) && state == from) {
        if (to == SERVICE_STOPPED) {
            SERVICE_STATUS status;
            ControlService(handles.service, SERVICE_CONTROL_STOP, &status);
        } else {
            StartServiceW(handles.service, 0, NULL);
        }
        result = WaitForState(handles.service, to, state);
    }
    CloseSpooler(handles);
    return result;
}

}  // namespace

BOOL StopSpooler()
{
    return ChangeSpooler(SERVICE_RUNNING, SERVICE_STOPPED);
}

BOOL StartSpooler()
{
    return ChangeSpooler(SERVICE_STOPPED, SERVICE_RUNNING);
}

void RestartSpooler(SpoolerAction action, LPCWSTR argument)
{
    SpoolerHandles handles;
    if (!OpenSpooler(handles))
        return;
    DWORD state = 0;
    if (QueryState(handles.service, state) && state == SERVICE_RUNNING) {
        SERVICE_STATUS status;
        ControlService(handles.service, SERVICE_CONTROL_STOP, &status);
        WaitForState(handles.service, SERVICE_STOPPED, state);
        if (action && argument) {
            Sleep(kPauseBeforeAction);
            action(argument);
        }
        StartServiceW(handles.service, 0, NULL);
        WaitForState(handles.service, SERVICE_RUNNING, state);
    }
    CloseSpooler(handles);
}
