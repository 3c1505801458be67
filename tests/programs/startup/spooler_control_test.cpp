// Stopping, starting and restarting the print spooler on the simulated
// service manager, with its latencies on the virtual clock.
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "installer/shell/spooler_control.h"
#include "tests/support/program_machine.h"
#include "platform/host/services/services.h"

namespace {

using sim::control::ServiceRequests;
using sim::services::CurrentState;

// Checks StopSpooler, StartSpooler, RestartSpooler and FinishSpoolerWork against a simulated
// service whose stop and start take a set amount of virtual time. A test first sets the latency,
// state or faults it needs, then makes the call, then compares the final state, the requests the
// service received and the milliseconds that passed. RecordingAction stands in for the work done
// during a restart and leaves what it saw in actionCalls, which SetUp empties before each test.
// MakeMachine puts a fresh machine in place within a test, so latencies, states and faults have to
// be set again after it.
const std::u16string kSpooler = u"Spooler";

// What the action saw when it ran.
struct ActionCall {
    // A copy of the text, so that it can still be compared after the restart has returned.
    std::u16string argument;
    DWORD spoolerState;
    // Absolute virtual time, not a duration; tests compare it directly where the machine's clock
    // began at zero.
    uint64_t ms;
};
// Global because the action is a plain function that receives only its argument and has no other
// place to leave its findings.
std::vector<ActionCall> actionCalls;

// Reads the state and the clock at the moment of the call, which is how the tests place the action
// between the stop and the start. The argument has to be a real string, since the record is built
// from it.
BOOL RecordingAction(LPCWSTR argument) {
    actionCalls.push_back({argument, CurrentState(kSpooler), sim::NowMs()});
    return TRUE;
}

class SpoolerControl : public qeltest::ProgramMachine {
protected:
    void SetUp() override {
        ProgramMachine::SetUp();
        actionCalls.clear();
        // A stop takes 300 ms and a start 500 ms; the expected durations in the tests are sums of
        // these two, the 200 ms pause before an action, the 1000 ms between start attempts and the
        // 10000 ms limit of a wait.
        sim::control::SetServiceLatency(kSpooler, 300, 500);
    }
};

// A stop is sent only to a running spooler and a start only to a stopped one. In any other state
// the call returns FALSE with no request and no time spent, so a pending state is neither waited
// out nor disturbed.
TEST_F(SpoolerControl, StopAndStartActOnlyFromTheSteadyStateTheyLeave) {
    struct Case {
        const char* name;
        DWORD initial;
        bool stop;  // StopSpooler, else StartSpooler
        BOOL result;
        DWORD after;
        std::vector<std::string> requests;
        // Virtual time spent inside the call. The 0 of the refused cases shows that they return
        // without entering a wait.
        uint64_t durationMs;
    };
    const Case cases[] = {
        {"stop a running spooler", SERVICE_RUNNING, true, TRUE, SERVICE_STOPPED, {"stop"}, 300},
        {"stop a stopped spooler", SERVICE_STOPPED, true, FALSE, SERVICE_STOPPED, {}, 0},
        {"stop a starting spooler", SERVICE_START_PENDING, true, FALSE, SERVICE_START_PENDING, {}, 0},
        {"start a stopped spooler", SERVICE_STOPPED, false, TRUE, SERVICE_RUNNING, {"start"}, 500},
        {"start a running spooler", SERVICE_RUNNING, false, FALSE, SERVICE_RUNNING, {}, 0},
        {"start a stopping spooler", SERVICE_STOP_PENDING, false, FALSE, SERVICE_STOP_PENDING, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        sim::control::SetServiceLatency(kSpooler, 300, 500);
        // The first latency is the stop's, the second the start's. A case that begins in a pending
        // state gets kNeverMs for that transition, so the service stays pending instead of
        // reaching its steady state by itself.
        sim::control::SetServiceLatency(kSpooler, c.initial == SERVICE_START_PENDING ? sim::control::kNeverMs : 300,
                                        c.initial == SERVICE_STOP_PENDING ? sim::control::kNeverMs : 500);
        sim::control::SetServiceState(kSpooler, c.initial);
        uint64_t start = sim::NowMs();

        EXPECT_EQ(c.stop ? StopSpooler() : StartSpooler(), c.result);

        EXPECT_EQ(CurrentState(kSpooler), c.after);
        EXPECT_EQ(SpoolerRequests(), c.requests);
        // A call returns as soon as the awaited state is reached: 300 ms for the stop and 500 ms
        // for the start, not the full limit of the wait.
        EXPECT_EQ(sim::NowMs() - start, c.durationMs);
    }
}

TEST_F(SpoolerControl, StopThenStartRestartsARunningSpoolerAndStartsAStoppedOne) {
    EXPECT_TRUE(StopSpooler());
    EXPECT_TRUE(StartSpooler());
    EXPECT_EQ(CurrentState(kSpooler), DWORD(SERVICE_RUNNING));
    EXPECT_EQ(sim::services::StartCount(kSpooler), 1);

    // Setting the state directly sends no request, so this stop does not show up in the list
    // compared at the end.
    sim::control::SetServiceState(kSpooler, SERVICE_STOPPED);
    EXPECT_FALSE(StopSpooler());
    EXPECT_TRUE(StartSpooler());
    EXPECT_EQ(CurrentState(kSpooler), DWORD(SERVICE_RUNNING));
    // The first pair comes from the running spooler. The refused stop adds nothing, and the last
    // start comes from the stopped one.
    EXPECT_EQ(SpoolerRequests(), (std::vector<std::string>{"stop", "start", "start"}));
}

// Running out of time fails the call but does not undo the request: the service is left pending in
// the direction it was sent.
TEST_F(SpoolerControl, AStateThatNeverComesEndsTheWaitAfterTenSeconds) {
    sim::control::SetServiceLatency(kSpooler, sim::control::kNeverMs, sim::control::kNeverMs);
    uint64_t start = sim::NowMs();
    EXPECT_FALSE(StopSpooler());
    EXPECT_EQ(sim::NowMs() - start, 10000u);
    EXPECT_EQ(CurrentState(kSpooler), DWORD(SERVICE_STOP_PENDING));

    // The first half left the service in SERVICE_STOP_PENDING, where StartSpooler would refuse at
    // once; it has to be stopped for the start to reach its wait.
    sim::control::SetServiceState(kSpooler, SERVICE_STOPPED);
    start = sim::NowMs();
    EXPECT_FALSE(StartSpooler());
    EXPECT_EQ(sim::NowMs() - start, 10000u);
    EXPECT_EQ(CurrentState(kSpooler), DWORD(SERVICE_START_PENDING));
}

TEST_F(SpoolerControl, WithoutAdministratorRightsNothingIsDone) {
    auto settings = sim::control::DefaultSettings();
    settings.elevated = false;
    MakeMachine(settings);

    EXPECT_FALSE(StopSpooler());
    RestartSpooler(RecordingAction, u"C:\\x.dll");
    // Stopped on purpose, so that the start would have something to do and its refusal comes from
    // the missing rights, not from the state.
    sim::control::SetServiceState(kSpooler, SERVICE_STOPPED);
    EXPECT_FALSE(StartSpooler());

    EXPECT_TRUE(SpoolerRequests().empty());
    EXPECT_TRUE(actionCalls.empty());
}

TEST_F(SpoolerControl, AStartAfterAStopOutlastsAServiceManagerThatCannotBeReachedOnce) {
    ASSERT_TRUE(StopSpooler());
    // Injected only after the stop, so that the single failure falls on the start. The last
    // argument is the number of calls that fail.
    sim::control::InjectFault("OpenSCManagerW", ERROR_ACCESS_DENIED, 1);
    EXPECT_TRUE(StartSpooler());
    EXPECT_EQ(CurrentState(kSpooler), DWORD(SERVICE_RUNNING));
}

// Without a first status there is no telling whether the spooler runs, so neither a stop nor the
// action is attempted.
TEST_F(SpoolerControl, AFailedStatusQueryLeavesTheSpoolerAlone) {
    sim::control::InjectFault("QueryServiceStatusEx", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(StopSpooler());
    RestartSpooler(RecordingAction, u"C:\\x.dll");
    EXPECT_TRUE(SpoolerRequests().empty());
    EXPECT_TRUE(actionCalls.empty());
    EXPECT_EQ(CurrentState(kSpooler), DWORD(SERVICE_RUNNING));
}

TEST_F(SpoolerControl, AStatusThatCannotBeReadDuringAWaitIsTakenAsTheOneReadLast) {
    // Only the first query of each operation is answered.
    sim::control::InjectFault("QueryServiceStatusEx", ERROR_ACCESS_DENIED, -1, "", 1);
    uint64_t start = sim::NowMs();
    EXPECT_FALSE(StopSpooler());
    // The service really stops after 300 ms, but the wait goes on with the status it read last,
    // SERVICE_RUNNING, and so lasts its full ten seconds. That is why the call reports failure
    // although the state checked below is SERVICE_STOPPED.
    EXPECT_EQ(sim::NowMs() - start, 10000u);
    EXPECT_EQ(SpoolerRequests(), (std::vector<std::string>{"stop"}));
    EXPECT_EQ(CurrentState(kSpooler), DWORD(SERVICE_STOPPED));

    // The fresh machine's clock starts at zero, which lets the checks below use absolute times.
    MakeMachine(sim::control::DefaultSettings());
    sim::control::SetServiceLatency(kSpooler, 300, 500);
    sim::control::InjectFault("QueryServiceStatusEx", ERROR_ACCESS_DENIED, -1, "", 1);
    RestartSpooler(RecordingAction, u"C:\\x.dll");
    // The stop wait runs out still seeing the spooler run; the start wait
    // then takes it as running at once.
    ASSERT_EQ(actionCalls.size(), 1u);
    EXPECT_EQ(actionCalls[0].ms, 10000u + 200u);
    EXPECT_EQ(SpoolerRequests(), (std::vector<std::string>{"stop", "start"}));
    // 10000 ms of stop wait plus the 200 ms pause; the start adds nothing because its wait ends
    // immediately.
    EXPECT_EQ(sim::NowMs(), 10200u);
}

TEST_F(SpoolerControl, RestartRunsTheActionWhileTheSpoolerIsDown) {
    // The expected course is: stop from 0 to 300 ms, pause until 500 ms, action at 500 ms, start
    // until 1000 ms.
    RestartSpooler(RecordingAction, u"C:\\Install\\amd64\\qellang.dll");

    ASSERT_EQ(actionCalls.size(), 1u);
    EXPECT_EQ(actionCalls[0].argument, u"C:\\Install\\amd64\\qellang.dll");
    EXPECT_EQ(actionCalls[0].spoolerState, DWORD(SERVICE_STOPPED));
    EXPECT_EQ(actionCalls[0].ms, 300u + 200u);  // the stop, then the pause
    EXPECT_EQ(SpoolerRequests(), (std::vector<std::string>{"stop", "start"}));
    EXPECT_EQ(CurrentState(kSpooler), DWORD(SERVICE_RUNNING));
    EXPECT_EQ(sim::NowMs(), 300u + 200u + 500u);
}

// The action is run only when both it and its argument are given; with either one missing, the
// stop is followed directly by the start.
TEST_F(SpoolerControl, RestartWithoutActionOrArgumentIsAPlainRestart) {
    const struct {
        SpoolerAction action;
        LPCWSTR argument;
    } cases[] = {{NULL, NULL}, {RecordingAction, NULL}, {NULL, u"C:\\x.dll"}};
    for (const auto& c : cases) {
        MakeMachine(sim::control::DefaultSettings());
        sim::control::SetServiceLatency(kSpooler, 300, 500);

        RestartSpooler(c.action, c.argument);

        // MakeMachine does not empty actionCalls, so a call made in an earlier case would show
        // here as well.
        EXPECT_TRUE(actionCalls.empty());
        EXPECT_EQ(SpoolerRequests(), (std::vector<std::string>{"stop", "start"}));
        EXPECT_EQ(sim::services::StartCount(kSpooler), 1);
        EXPECT_EQ(sim::NowMs(), 800u);  // no pause without an action
    }
}

// Only a spooler that was running is brought back. The untouched clock shows that the restart
// gives up before any wait or pause.
TEST_F(SpoolerControl, RestartOfAStoppedSpoolerDoesNothingAtAll) {
    sim::control::SetServiceState(kSpooler, SERVICE_STOPPED);
    RestartSpooler(RecordingAction, u"C:\\x.dll");
    EXPECT_TRUE(actionCalls.empty());
    EXPECT_TRUE(SpoolerRequests().empty());
    EXPECT_EQ(CurrentState(kSpooler), DWORD(SERVICE_STOPPED));
    EXPECT_EQ(sim::NowMs(), 0u);
}

TEST_F(SpoolerControl, RestartGoesOnWhenTheStopTakesLongerThanTheWait) {
    sim::control::SetServiceLatency(kSpooler, 15000, 500);

    // A stop wait that runs out does not abandon the restart: the pause, the action and the start
    // still follow. Otherwise a slow stop would leave the spooler down once it finally completed.
    RestartSpooler(RecordingAction, u"C:\\x.dll");

    ASSERT_EQ(actionCalls.size(), 1u);
    EXPECT_EQ(actionCalls[0].ms, 10000u + 200u);
    // An action therefore cannot count on a stopped spooler; after a slow stop it may run while
    // the service is still stopping.
    EXPECT_EQ(actionCalls[0].spoolerState, DWORD(SERVICE_STOP_PENDING));
    // The full records are needed here, since SpoolerRequests gives only the names and not the
    // time or result of each request.
    auto requests = ServiceRequests(kSpooler);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].control, "start");
    EXPECT_EQ(requests[1].ms, 10200u);
    // The start request met a service still stopping; the start wait then
    // sees it stop at 15 s and asks again.
    EXPECT_NE(requests[1].result, DWORD(ERROR_SUCCESS));
    EXPECT_EQ(requests[2].control, "start");
    EXPECT_EQ(requests[2].ms, 15000u);
    EXPECT_EQ(requests[2].result, DWORD(ERROR_SUCCESS));
    // The second request at 15000 ms plus 500 ms for the start.
    EXPECT_EQ(sim::NowMs(), 15500u);
    EXPECT_EQ(CurrentState(kSpooler), DWORD(SERVICE_RUNNING));
}

// A start that does not take is asked for again a second later, as long as
// the wait lasts; a spooler that never comes up is reported with the error.
TEST_F(SpoolerControl, AFailedStartIsRetriedAndAFinalFailureReported) {
    struct Case {
        const char* name;
        bool restart;  // RestartSpooler, else StartSpooler
        // How many StartServiceW calls fail in a row; -1 makes every one fail.
        int failedStarts;
        BOOL result;
        // Compared only when the call fails, so the 0 in the successful rows is not checked.
        DWORD error;
        DWORD after;
        uint64_t durationMs;
    };
    // One refused start costs the second until the next attempt: 1000 + 500 ms for a start, with
    // the 300 ms stop in front for a restart. When every request is refused, the start wait uses
    // its whole 10000 ms.
    const Case cases[] = {
        {"a start, the first request refused", false, 1, TRUE, 0, SERVICE_RUNNING, 1000 + 500},
        {"a restart, the first request refused", true, 1, TRUE, 0, SERVICE_RUNNING, 300 + 1000 + 500},
        {"a start, every request refused", false, -1, FALSE, ERROR_SERVICE_DISABLED, SERVICE_STOPPED, 10000},
        {"a restart, every request refused", true, -1, FALSE, ERROR_SERVICE_DISABLED, SERVICE_STOPPED, 300 + 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        sim::control::SetServiceLatency(kSpooler, 300, 500);
        // StartSpooler acts only on a stopped spooler, while the restart cases need the running
        // one that a fresh machine has.
        if (!c.restart) sim::control::SetServiceState(kSpooler, SERVICE_STOPPED);
        sim::control::InjectFault("StartServiceW", ERROR_SERVICE_DISABLED, c.failedStarts);
        uint64_t start = sim::NowMs();

        // A recognisable value, so that the error found after a failure must have been set by the
        // call and is not a leftover.
        SetLastError(0xdeadbeef);
        BOOL result = c.restart ? RestartSpooler(NULL, NULL) : StartSpooler();

        EXPECT_EQ(result, c.result);
        if (!result) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        EXPECT_EQ(CurrentState(kSpooler), c.after);
        EXPECT_EQ(sim::NowMs() - start, c.durationMs);
    }

    // A start that is taken but never ends is the service manager's timeout.
    MakeMachine(sim::control::DefaultSettings());
    sim::control::SetServiceLatency(kSpooler, 300, sim::control::kNeverMs);
    EXPECT_FALSE(RestartSpooler(NULL, NULL));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_REQUEST_TIMEOUT));
    // One start only: a request that was accepted is waited for and not repeated, unlike a refused
    // one.
    EXPECT_EQ(SpoolerRequests(), (std::vector<std::string>{"stop", "start"}));

    // A spooler that is not running is not ours to start: nothing failed.
    MakeMachine(sim::control::DefaultSettings());
    sim::control::SetServiceState(kSpooler, SERVICE_STOPPED);
    EXPECT_TRUE(RestartSpooler(NULL, NULL));
    EXPECT_TRUE(SpoolerRequests().empty());
}

// The program ends while another thread is in the middle of a restart (here
// stopped for good at the point): the exit path brings the spooler back, and
// no stop is sent after it. Each case runs in a child process, since the
// program's end cannot be undone.
TEST_F(SpoolerControl, TheExitPathFinishesARestartThatIsUnderWay) {
    // In this style the child runs the test program anew up to the death test instead of going on
    // from a bare fork, which matters because the case starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        // The worker is halted for good when it reads this state, which fixes the point the
        // restart has reached.
        DWORD stateSeen;
        // Tells apart the two points that share SERVICE_STOPPED: with an action, the state is
        // first seen stopped by RecordingAction.
        bool withAction;
    } points[] = {
        {"while the spooler stops", SERVICE_STOP_PENDING, false},
        {"while the spooler is stopped", SERVICE_STOPPED, false},
        {"while the action runs", SERVICE_STOPPED, true},
        {"while the spooler starts", SERVICE_START_PENDING, false},
    };
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        MakeMachine(sim::control::DefaultSettings());
        sim::control::SetServiceLatency(kSpooler, 300, 500);
        // The worker is detached because it never returns and joining it would hang. The child
        // polls until the worker has halted, then calls FinishSpoolerWork as the program's exit
        // would. The second RestartSpooler must add no request, since a stop sent that late could
        // leave the spooler down. All conditions are folded into the exit code, 0 when they all
        // hold.
        EXPECT_EXIT(
            {
                sim::control::StopThreadThatSees(kSpooler, point.stateSeen);
                std::thread worker([&] { RestartSpooler(point.withAction ? RecordingAction : NULL, u"C:\\x.dll"); });
                worker.detach();
                while (!sim::control::ThreadStoppedAt(kSpooler))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                bool finished = FinishSpoolerWork();
                bool running = CurrentState(kSpooler) == SERVICE_RUNNING;
                size_t requests = SpoolerRequests().size();
                RestartSpooler(NULL, NULL);
                bool noStopAfter = SpoolerRequests().size() == requests && CurrentState(kSpooler) == SERVICE_RUNNING;
                bool lastIsStart = SpoolerRequests().back() == "start";
                _exit(finished && running && noStopAfter && lastIsStart ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }

    // Without a restart of ours under way the exit path does nothing.
    EXPECT_EXIT(
        {
            sim::control::SetServiceState(kSpooler, SERVICE_STOPPED);
            bool finished = FinishSpoolerWork();
            _exit(finished && SpoolerRequests().empty() && CurrentState(kSpooler) == SERVICE_STOPPED ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
