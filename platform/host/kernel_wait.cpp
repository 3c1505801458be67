// Waiting for kernel objects and closing their handles.
//
// Timeouts count on the virtual clock. A wait whose object does not change
// while others advance the clock ends when the clock passes its timeout; when
// nothing happens for a short real moment the waiter takes the remaining
// time itself, as if it had slept through it.
#include <chrono>

#include "platform/host/processes.h"

namespace {

constexpr auto kSettle = std::chrono::milliseconds(100);

}  // namespace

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
    uint64_t start = sim::NowMs();
    auto settle = std::chrono::steady_clock::now() + kSettle;
    for (;;) {
        object->Pause();
        if (object->TryWait(&abandoned)) return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
        if (milliseconds == INFINITE) continue;
        uint64_t waited = sim::NowMs() - start;
        if (waited >= milliseconds) return WAIT_TIMEOUT;
        if (std::chrono::steady_clock::now() >= settle) {
            sim::AdvanceMs(milliseconds - waited);
            return WAIT_TIMEOUT;
        }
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
