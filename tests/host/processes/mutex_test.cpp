// Mutexes: named ones across the processes of the machine, ownership.
#include <sys/wait.h>

#include <fstream>

#include "machine_fixture.h"

namespace testing_processes {
namespace {

using Mutexes = OnMachine;

const std::u16string kLockName = u"ONECLICKINSTALLERFORPRINTERDRIVER";

// The state letter follows the program's name, which stands in parentheses and may itself contain
// spaces or parentheses, so the last one is searched for. In "12 (a b) Z 1" it is at 7 and the
// state at 9. A process that is gone gives an empty text and false.
bool IsZombie(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    return close != std::string::npos && text.compare(close + 2, 1, "Z") == 0;
}

TEST_F(Mutexes, NamedMutexExistsForAnotherProcessWhileHeld) {
    PlaceProbe(u"C:\\Tools\\probe.exe");
    SetLastError(0xdeadbeef);
    HANDLE lock = CreateMutexW(NULL, FALSE, kLockName.c_str());
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));

    // The first run happens while the test's handle is open and the second after it is closed.
    // RunProgram gives back an exit code, so each probe has ended before the next step.
    auto first = sim::control::RunProgram(u"C:\\Tools\\probe.exe mutex:" + kLockName, u"C:\\Users\\User");
    CloseHandle(lock);
    auto second = sim::control::RunProgram(u"C:\\Tools\\probe.exe mutex:" + kLockName, u"C:\\Users\\User");

    ASSERT_TRUE(first && second);
    auto log = sim::control::ProcessLog();
    // The test process itself is the first record, followed by the two probes.
    ASSERT_EQ(log.size(), 3u);
    // 183 is ERROR_ALREADY_EXISTS, the last error the probe saw after its CreateMutexW.
    std::vector<std::u16string> exists = {u"mutex " + kLockName + u" 183"};
    std::vector<std::u16string> created = {u"mutex " + kLockName + u" 0"};
    auto lines = [](int pid) {
        auto all = sim::control::DebugLines(pid);
        // The first four lines of a run come before the one about the mutex.
        return std::vector<std::u16string>(all.begin() + 4, all.end());
    };
    EXPECT_EQ(lines(log[1].pid), exists);
    EXPECT_EQ(lines(log[2].pid), created);
}

TEST_F(Mutexes, NamedMutexDiesWithTheProcessThatHeldIt) {
    PlaceProbe(u"C:\\Tools\\probe.exe");
    // Owned by the test from the start, so the probe stops at wait:gate with its own mutex still
    // open.
    HANDLE gate = CreateMutexW(NULL, TRUE, u"gate");
    PROCESS_INFORMATION started = {};
    ASSERT_TRUE(Start(u"C:\\Tools\\probe.exe mutex:" + kLockName + u" wait:gate", &started));
    ASSERT_TRUE(WaitForLine(started.dwProcessId, u"mutex " + kLockName + u" 0"));

    SetLastError(0xdeadbeef);
    HANDLE lock = CreateMutexW(NULL, FALSE, kLockName.c_str());
    EXPECT_NE(lock, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    // This handle would keep the name alive by itself, so it must be closed before the probe's end
    // can be what frees the name.
    CloseHandle(lock);

    // The probe ends without closing its handle.
    ReleaseMutex(gate);
    ASSERT_EQ(WaitForSingleObject(started.hProcess, INFINITE), WAIT_OBJECT_0);
    SetLastError(0xdeadbeef);
    lock = CreateMutexW(NULL, FALSE, kLockName.c_str());
    EXPECT_NE(lock, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    CloseHandle(lock);
    CloseBoth(started);
    CloseHandle(gate);
}

TEST_F(Mutexes, HolderThatVanishedWithoutEndingIsForgotten) {
    // The child writes its byte only after creating the mutex, so once the read returns the name
    // is known to have existed.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        // A process that dies without recording its end, and stays a zombie.
        sim::UseMachine(folder_);
        CreateMutexW(NULL, FALSE, kLockName.c_str());
        char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        _exit(0);
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    while (!IsZombie(child)) std::this_thread::yield();

    SetLastError(0xdeadbeef);
    HANDLE lock = CreateMutexW(NULL, FALSE, kLockName.c_str());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    // Reaped only after the check: until then the process id still exists, and the machine must
    // see that a zombie no longer holds anything.
    waitpid(child, nullptr, 0);
    CloseHandle(lock);
}

TEST_F(Mutexes, LastHandleClosedEndsANamedMutex) {
    HANDLE first = CreateMutexW(NULL, FALSE, u"shared");
    SetLastError(0xdeadbeef);
    HANDLE second = CreateMutexW(NULL, FALSE, u"shared");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    // The name lives on through the second handle, so the third call still finds it. Only when
    // both of those are closed does the name become free.
    CloseHandle(first);
    SetLastError(0xdeadbeef);
    HANDLE third = CreateMutexW(NULL, FALSE, u"shared");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    CloseHandle(second);
    CloseHandle(third);
    SetLastError(0xdeadbeef);
    HANDLE fresh = CreateMutexW(NULL, FALSE, u"shared");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    // Names are case-sensitive.
    SetLastError(0xdeadbeef);
    HANDLE other = CreateMutexW(NULL, FALSE, u"SHARED");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    CloseHandle(fresh);
    CloseHandle(other);
}

TEST_F(Mutexes, OwnerThreadTakesAndReleasesRecursively) {
    // The cast gives both list elements the same type; a null name makes an unnamed mutex.
    for (LPCWSTR name : {static_cast<LPCWSTR>(NULL), u"owned"}) {
        SCOPED_TRACE(name ? "named" : "unnamed");
        HANDLE mutex = CreateMutexW(NULL, TRUE, name);
        // Creation with TRUE already counts as one ownership and this wait adds another. Two
        // releases therefore succeed and the third fails with ERROR_NOT_OWNER.
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
        DWORD otherThread = 0;
        std::thread([&] { otherThread = WaitForSingleObject(mutex, 0); }).join();
        EXPECT_EQ(otherThread, DWORD(WAIT_TIMEOUT));
        EXPECT_TRUE(ReleaseMutex(mutex));
        EXPECT_TRUE(ReleaseMutex(mutex));
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(ReleaseMutex(mutex));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));
        // Taken and released within one thread, because only the owning thread can release a
        // mutex.
        std::thread([&] {
            otherThread = WaitForSingleObject(mutex, 0);
            ReleaseMutex(mutex);
        }).join();
        EXPECT_EQ(otherThread, WAIT_OBJECT_0);
        CloseHandle(mutex);
    }
}

TEST_F(Mutexes, MutexOfAThreadThatEndedIsAbandoned) {
    HANDLE mutex = CreateMutexW(NULL, FALSE, u"abandoned");
    // The thread ends while it owns the mutex; the join makes sure of that before the next wait.
    std::thread([&] { WaitForSingleObject(mutex, 0); }).join();

    // WAIT_ABANDONED still hands over the ownership, which is why the release after it succeeds.
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), DWORD(WAIT_ABANDONED));
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST_F(Mutexes, InitialOwnershipOnlyForTheCreator) {
    HANDLE mine = CreateMutexW(NULL, TRUE, u"first");
    BOOL released = TRUE;
    DWORD error = 0;
    std::thread([&] {
        // The name exists already, so the request for ownership is ignored and the release must
        // fail. The last error belongs to the calling thread and is therefore read inside it.
        HANDLE theirs = CreateMutexW(NULL, TRUE, u"first");
        error = GetLastError();
        released = ReleaseMutex(theirs);
        CloseHandle(theirs);
    }).join();
    EXPECT_EQ(error, DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(released);
    EXPECT_TRUE(ReleaseMutex(mine));
    CloseHandle(mine);
}

TEST_F(Mutexes, InjectedFaultFailsTheCreation) {
    // The text need only be part of the mutex's name: "ONECLICK" is how kLockName begins.
    sim::control::InjectFault("CreateMutexW", ERROR_ACCESS_DENIED, 1, "ONECLICK");
    SetLastError(0xdeadbeef);
    EXPECT_EQ(CreateMutexW(NULL, FALSE, kLockName.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

}  // namespace
}  // namespace testing_processes
