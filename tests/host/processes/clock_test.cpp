// Threads on the machine clock: they run side by side, a sleeper wakes at
// now + its delay, and the clock moves only while every thread of every
// process waits.
#include <signal.h>

#include <future>

#include "machine_fixture.h"

namespace testing_processes {
namespace {

// The test runs as a program's first thread would: the clock waits for it
// while it runs.
class Clock : public OnMachine {
protected:
    void SetUp() override {
        OnMachine::SetUp();
        // The base set-up comes first, because there must be a machine before its clock can be
        // joined. From here the test's own thread counts as running, so time stands still until it
        // waits or sleeps.
        sim::JoinClock();
    }
    void TearDown() override {
        sim::LeaveClock();
        OnMachine::TearDown();
    }
};

// The delay travels inside the pointer parameter itself, and the tick count at waking becomes the
// thread's exit code, which WakeTime reads back.
DWORD WINAPI SleepFor(LPVOID delay) {
    Sleep(DWORD(reinterpret_cast<UINT_PTR>(delay)));
    return GetTickCount();
}

HANDLE StartSleeper(DWORD delay) {
    return CreateThread(NULL, 0, SleepFor, reinterpret_cast<LPVOID>(UINT_PTR(delay)), 0, NULL);
}

// The wait is what lets the clock move on, as the test's thread stops running in it. The handle is
// closed here, so each thread can be asked only once.
DWORD WakeTime(HANDLE thread) {
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD woke = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &woke));
    CloseHandle(thread);
    return woke;
}

TEST_F(Clock, TwoThreadsThatSleepASecondEachTakeOneSecond) {
    HANDLE first = StartSleeper(1000);
    HANDLE second = StartSleeper(1000);

    // Both threads were created at time 0, so both deadlines are 0 + 1000. Sleeping one after the
    // other would end at 2000.
    EXPECT_EQ(WakeTime(first), 1000u);
    EXPECT_EQ(WakeTime(second), 1000u);
    EXPECT_EQ(sim::NowMs(), 1000u);
}

TEST_F(Clock, EachSleeperWakesAtItsOwnTime) {
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        // The clock is left before the machine's folder is deleted and joined again on the new
        // machine. Each run therefore starts at 0 and expects the same times.
        sim::LeaveClock();
        UseFreshMachine(folder_);
        sim::JoinClock();
        HANDLE longer = StartSleeper(2500);
        HANDLE shorter = StartSleeper(700);
        HANDLE middle = StartSleeper(1200);

        // Waiting for the longest sleeper first takes the clock to 2500. The other two have ended
        // by then, and their exit codes still tell when each woke.
        EXPECT_EQ(WakeTime(longer), 2500u);
        EXPECT_EQ(WakeTime(shorter), 700u);
        EXPECT_EQ(WakeTime(middle), 1200u);
    }
}

TEST_F(Clock, TimeoutFiresWhileTheAwaitedThreadStillSleeps) {
    HANDLE sleeper = StartSleeper(5000);

    EXPECT_EQ(WaitForSingleObject(sleeper, 1500), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(sim::NowMs(), 1500u);
    // The second timeout counts from where the first ended: 1500 + 1000 = 2500, still short of the
    // sleeper's 5000.
    EXPECT_EQ(WaitForSingleObject(sleeper, 1000), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(sim::NowMs(), 2500u);
    EXPECT_EQ(WakeTime(sleeper), 5000u);
}

TEST_F(Clock, ARunningThreadHoldsTheClock) {
    std::promise<void> go;
    auto gate = go.get_future().share();
    struct Work {
        std::shared_future<void> gate;
        DWORD startedAt;
    } work{gate, 0};
    HANDLE busy = CreateThread(
        NULL, 0,
        [](LPVOID parameter) -> DWORD {
            auto* work = static_cast<Work*>(parameter);
            work->gate.wait();  // running, not waiting on the machine
            return GetTickCount();
        },
        &work, 0, NULL);
    HANDLE sleeper = StartSleeper(300);

    // Real time passes here so that the sleeper can reach its Sleep. The machine clock must stay
    // at 0 all the same, because the busy thread is held by the promise, which the machine doesn't
    // count as waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sim::NowMs(), 0u);
    go.set_value();
    EXPECT_EQ(WakeTime(busy), 0u);
    EXPECT_EQ(WakeTime(sleeper), 300u);
}

TEST_F(Clock, ThreadsOfSeveralProcessesSleepSideBySide) {
    PlaceProbe(u"C:\\Tools\\probe.exe");
    PROCESS_INFORMATION one = {}, two = {};
    ASSERT_TRUE(Start(u"C:\\Tools\\probe.exe sleepers:1000", &one));
    ASSERT_TRUE(Start(u"C:\\Tools\\probe.exe sleep:400 sleep:400", &two));

    EXPECT_EQ(WaitForSingleObject(one.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(two.hProcess, INFINITE), WAIT_OBJECT_0);

    EXPECT_TRUE(WaitForLine(one.dwProcessId, u"both woke 1000"));
    EXPECT_TRUE(WaitForLine(two.dwProcessId, u"woke 400"));
    EXPECT_TRUE(WaitForLine(two.dwProcessId, u"woke 800"));
    // The sleeps overlap: one program needs 1000 and the other 400 + 400 = 800, so the machine
    // ends at 1000 and not at 1800.
    EXPECT_EQ(sim::NowMs(), 1000u);
    CloseBoth(one);
    CloseBoth(two);
}

TEST_F(Clock, AProcessKilledWithoutEndingHoldsNoOneUp) {
    PlaceProbe(u"C:\\Tools\\probe.exe");
    PROCESS_INFORMATION killed = {};
    ASSERT_TRUE(Start(u"C:\\Tools\\probe.exe sleep:100000", &killed));
    ASSERT_TRUE(WaitForLine(killed.dwProcessId, u"tail: sleep:100000"));
    // SIGKILL can't be caught, so the probe gets no chance to record its end or leave the clock.
    kill(pid_t(killed.dwProcessId), SIGKILL);

    Sleep(500);

    EXPECT_EQ(sim::NowMs(), 500u);
    CloseBoth(killed);
}

}  // namespace
}  // namespace testing_processes
