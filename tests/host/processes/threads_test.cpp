// Threads and the generic handle functions.
#include <future>

#include "machine_fixture.h"

namespace testing_processes {
namespace {

using Threads = OnMachine;

// Checks the life of a thread and how the handle functions treat handles that are of another kind,
// closed or unknown. A test passes a Job to RunJob, which notes its thread id and then blocks on
// the shared future until the test sets the promise. That hold makes the running state certain
// while it is examined.
struct Job {
    std::shared_future<void> go;
    DWORD value;
    DWORD threadId;
};

DWORD WINAPI RunJob(LPVOID parameter) {
    auto* job = static_cast<Job*>(parameter);
    job->threadId = GetCurrentThreadId();
    job->go.wait();
    return job->value + 1;
}

TEST_F(Threads, ThreadRunsTheRoutineAndKeepsItsExitCode) {
    std::promise<void> go;
    // The job lives on this stack, so the thread has to be waited for before the test returns.
    Job job{go.get_future().share(), 41, 0};
    DWORD id = 0;

    HANDLE thread = CreateThread(NULL, 0, RunJob, &job, 0, &id);

    ASSERT_NE(thread, nullptr);
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
    EXPECT_EQ(exitCode, DWORD(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(thread, 0), DWORD(WAIT_TIMEOUT));
    go.set_value();
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
    EXPECT_EQ(exitCode, 42u);
    // Reading threadId is sound only after the wait, when the thread that wrote it has finished.
    // The exit code came from the job as well: 41 + 1 = 42.
    EXPECT_EQ(job.threadId, id);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_TRUE(CloseHandle(thread));
}

TEST_F(Threads, HandleOfTheWrongKindIsRefused) {
    // A valid handle, so the refusals below can only be due to its kind.
    HANDLE mutex = CreateMutexW(NULL, FALSE, NULL);
    DWORD exitCode = 0;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetExitCodeThread(mutex, &exitCode));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetExitCodeProcess(mutex, &exitCode));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    CloseHandle(mutex);
}

TEST_F(Threads, ClosedOrUnknownHandleIsInvalid) {
    HANDLE mutex = CreateMutexW(NULL, FALSE, NULL);
    EXPECT_TRUE(CloseHandle(mutex));
    // Three ways to be invalid: closed a moment ago, null, and a value that was never handed out.
    for (HANDLE handle : {mutex, static_cast<HANDLE>(NULL), reinterpret_cast<HANDLE>(0x12345)}) {
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(CloseHandle(handle));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        SetLastError(0xdeadbeef);
        EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
    // The pseudo handle of the current process needs no closing.
    EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &exitCode));
    EXPECT_EQ(exitCode, DWORD(STILL_ACTIVE));
}

TEST_F(Threads, InjectedFaultFailsTheCreation) {
    sim::control::InjectFault("CreateThread", ERROR_NOT_ENOUGH_MEMORY, 1);
    SetLastError(0xdeadbeef);
    // The null parameter is harmless because the fault keeps RunJob, which would dereference it,
    // from starting.
    EXPECT_EQ(CreateThread(NULL, 0, RunJob, NULL, 0, NULL), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
}

}  // namespace
}  // namespace testing_processes
