// Threads of this process: real threads running the program's thread
// procedures; their handles are waitable and keep the exit code.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/host/processes/processes.h"

namespace sim {
namespace {

// Shared by the handle and the running thread. The mutex guards id and exitCode, and changed
// announces both.
struct LocalThread : ThreadObject {
    std::optional<DWORD> ExitCode() override {
        std::lock_guard<std::mutex> guard(mutex);
        return exitCode;
    }
    // Sleeps at most one real millisecond, less if the thread ends meanwhile; WaitForSingleObject
    // then tries again.
    void Pause() override {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait_for(guard, std::chrono::milliseconds(1), [this] { return exitCode.has_value(); });
    }
    std::mutex mutex;
    std::condition_variable changed;
    // 0 until the new thread has started; CreateThread waits for another value.
    DWORD id = 0;
    std::optional<DWORD> exitCode;
};

}  // namespace
}  // namespace sim

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE startAddress, LPVOID parameter, DWORD,
                           LPDWORD threadId) {
    if (sim::Fault("CreateThread")) return NULL;
    if (!startAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    auto thread = std::make_shared<sim::LocalThread>();
    // The clock record is made before the thread exists and handed to it, so a failed start has to
    // drop it again.
    std::string record = sim::NewClockThread();
    try {
        // The captured shared_ptr keeps the object alive when the handle is closed before the
        // thread ends.
        std::thread([thread, startAddress, parameter, record] {
            sim::JoinClockAs(record);
            {
                std::lock_guard<std::mutex> guard(thread->mutex);
                thread->id = GetCurrentThreadId();
            }
            thread->changed.notify_all();
            DWORD code = startAddress(parameter);
            {
                // The exit code is set before the thread leaves the clock. The other way round,
                // the clock could move on to a waiter's timeout although the thread had finished.
                std::lock_guard<std::mutex> guard(thread->mutex);
                thread->exitCode = code;
            }
            sim::LeaveClock();
            thread->changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        sim::DropClockThread(record);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    {
        // Waits until the thread has stored its own id, so that the caller gets the value
        // GetCurrentThreadId returns there.
        std::unique_lock<std::mutex> guard(thread->mutex);
        thread->changed.wait(guard, [&] { return thread->id != 0; });
        if (threadId) *threadId = thread->id;
    }
    return sim::NewHandle(thread);
}

BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    if (sim::Fault("GetExitCodeThread")) return FALSE;
    auto object = sim::HandleAs<sim::ThreadObject>(thread);
    // A bad handle is reported ahead of a null exitCode. A process handle is refused too, since it
    // is no ThreadObject.
    if (!object || !exitCode) {
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = object->ExitCode().value_or(STILL_ACTIVE);
    return TRUE;
}

DWORD WINAPI GetCurrentThreadId() { return DWORD(gettid()); }
