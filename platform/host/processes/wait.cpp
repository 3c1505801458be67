// Waiting for kernel objects and closing their handles.
//
// Timeouts count on the virtual clock: a waiter wakes when its object is
// signalled or when the clock, which moves only while every thread of the
// machine waits, reaches its timeout.
#include "platform/host/processes/processes.h"

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (sim::Fault("WaitForSingleObject")) return WAIT_FAILED;
    auto object = sim::HandleAs<sim::Waitable>(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    bool abandoned = false;
    if (object->TryWait(&abandoned)) return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
    if (milliseconds == 0) return WAIT_TIMEOUT;
    sim::ClockWait wait(milliseconds == INFINITE ? sim::kForeverMs : milliseconds);
    for (;;) {
        if (object->TryWait(&abandoned)) return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
        auto look = wait.Idle();
        if (look == sim::ClockWait::Look::Expired) return WAIT_TIMEOUT;
        if (look == sim::ClockWait::Look::Quiet) object->Pause();
    }
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    if (sim::Fault("CloseHandle")) return FALSE;
    if (handle == GetCurrentProcess()) return TRUE;
    // The object is let go here, outside the handle table's lock, since
    // releasing it may change machine state.
    auto object = sim::LookupHandle(handle);
    if (!object || !sim::DropHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
