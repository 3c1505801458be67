// Interruptions from outside a program: a kill at one of its calls (the
// task manager, a power cut) and a restart of the machine.
#include "machine_fixture.h"
#include "platform/host/services/services.h"

namespace testing_processes {
namespace {

using Interruptions = OnMachine;

TEST_F(Interruptions, KilledProgramEndsAtThatCallAndWindowsClosesWhatItHeld) {
    PlaceProbe(u"C:\\Tools\\probe.exe");
    // The 1 lets one matching call pass: the probe creates "first" and is killed as it asks for
    // "second".
    sim::control::KillInOthersAt("CreateMutexW", 1);

    auto exitCode = sim::control::RunProgram(u"C:\\Tools\\probe.exe mutex:first mutex:second exit:3", u"C:\\Tools");

    ASSERT_TRUE(exitCode.has_value());
    // The program would have ended with 3 by itself, so this code can only come from the kill.
    EXPECT_EQ(*exitCode, sim::control::kKilledExitCode);
    EXPECT_TRUE(sim::control::KillHappened());
    auto lines = sim::control::DebugLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"mutex first 0"), lines.end());
    // Nothing of it ran from the call on.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), u"mutex second 0"), lines.end());
    // Its mutex, its image and its current folder are free.
    SetLastError(0xdeadbeef);
    // If the dead program still held the name, the last error would be ERROR_ALREADY_EXISTS. The
    // marker set before shows that the call itself wrote ERROR_SUCCESS.
    HANDLE first = CreateMutexW(NULL, FALSE, u"first");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    CloseHandle(first);
    // Windows refuses to delete the image of a running program or to remove a folder that is some
    // process's current one. The file goes first because RemoveDirectoryW takes only an empty
    // folder.
    EXPECT_TRUE(DeleteFileW(u"C:\\Tools\\probe.exe"));
    EXPECT_TRUE(RemoveDirectoryW(u"C:\\Tools"));
}

TEST_F(Interruptions, KillHappensOnceAtTheMatchingCall) {
    PlaceProbe(u"C:\\Tools\\probe.exe");
    // The text narrows the match to calls about "second", so the creation of "first" passes
    // although the count is 0.
    sim::control::KillInOthersAt("CreateMutexW", 0, "second");

    EXPECT_EQ(sim::control::RunProgram(u"C:\\Tools\\probe.exe mutex:first mutex:second exit:3", u"C:\\Tools"),
              std::optional<DWORD>(sim::control::kKilledExitCode));
    // The kill was used up by the run before, so the same command line now reaches its own exit:3.
    EXPECT_EQ(sim::control::RunProgram(u"C:\\Tools\\probe.exe mutex:first mutex:second exit:3", u"C:\\Tools"),
              std::optional<DWORD>(3));
    // This process's own calls are never the ones that kill.
    sim::control::ClearFaults();
    // A count of 0 would kill another program at its first such call. The one made here comes from
    // the test process, so nothing happens and the kill stays unused.
    sim::control::KillInOthersAt("CreateMutexW", 0);
    HANDLE own = CreateMutexW(NULL, FALSE, u"own");
    EXPECT_NE(own, HANDLE(NULL));
    CloseHandle(own);
    EXPECT_FALSE(sim::control::KillHappened());
}

TEST_F(Interruptions, ServiceStoppedAtACallCannotStartAgain) {
    PlaceProbe(u"C:\\Tools\\probe.exe");
    // Here the call stops the service and not the caller: the probe carries on and ends with its
    // own 3.
    sim::control::StopServiceInOthersAt("CreateMutexW", 0, u"Spooler");

    EXPECT_EQ(sim::control::RunProgram(u"C:\\Tools\\probe.exe mutex:first exit:3", u"C:\\Tools"),
              std::optional<DWORD>(3));

    EXPECT_EQ(sim::services::CurrentState(u"Spooler"), DWORD(SERVICE_STOPPED));
    SC_HANDLE manager = OpenSCManagerW(NULL, NULL, SC_MANAGER_CONNECT);
    SC_HANDLE spooler = OpenServiceW(manager, u"Spooler", SERVICE_START | SERVICE_QUERY_STATUS);
    // The start request itself is accepted. The service then hangs in SERVICE_START_PENDING, even
    // after a minute of machine time.
    EXPECT_TRUE(StartServiceW(spooler, 0, NULL));
    sim::AdvanceMs(60000);
    EXPECT_EQ(sim::services::CurrentState(u"Spooler"), DWORD(SERVICE_START_PENDING));
    CloseServiceHandle(spooler);
    CloseServiceHandle(manager);
}

TEST_F(Interruptions, RestartEndsProgramsMovesDelayedFilesAndStartsTheAutoStartServices) {
    PlaceProbe(u"C:\\Tools\\probe.exe");
    HANDLE gate = CreateMutexW(NULL, TRUE, u"gate");
    PROCESS_INFORMATION started = {};
    // The test owns the gate and doesn't release it, so the probe is sure to be alive, holding its
    // mutex and its image, when the machine restarts.
    ASSERT_TRUE(Start(u"C:\\Tools\\probe.exe mutex:held wait:gate", &started));
    ASSERT_TRUE(WaitForLine(started.dwProcessId, u"mutex held 0"));
    sim::control::WriteFileBytes(u"C:\\Tools\\new.dll", "new");
    sim::control::WriteFileBytes(u"C:\\Tools\\old.dll", "old");
    // This only records the move; both files keep their content until the restart carries it out.
    ASSERT_TRUE(MoveFileExW(u"C:\\Tools\\new.dll", u"C:\\Tools\\old.dll",
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    sim::control::SetServiceState(u"Spooler", SERVICE_STOPPED);
    sim::control::SetServiceState(u"Companion", SERVICE_RUNNING);
    // Updater is stopped but set to start automatically, so the restart must bring it up.
    // Companion was running and must come back stopped.
    sim::control::SetServiceState(u"Updater", SERVICE_STOPPED);
    sim::control::SetServiceStartType(u"Updater", SERVICE_AUTO_START);
    // The hold on the target must be gone after the restart, or it could block the replacement.
    sim::files::Hold(u"C:\\Tools\\old.dll", "another program", sim::files::HoldKind::MappedImage);
    int spoolerStarts = sim::services::StartCount(u"Spooler");
    uint64_t before = sim::NowMs();

    EXPECT_TRUE(sim::control::RestartMachine().empty());

    // A zero timeout doesn't wait, so the program must already have ended when RestartMachine
    // returns.
    EXPECT_EQ(WaitForSingleObject(started.hProcess, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(DeleteFileW(u"C:\\Tools\\probe.exe"));
    SetLastError(0xdeadbeef);
    HANDLE held = CreateMutexW(NULL, FALSE, u"held");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    CloseHandle(held);
    EXPECT_EQ(sim::control::ReadFileBytes(u"C:\\Tools\\old.dll"), std::optional<std::string>("new"));
    EXPECT_FALSE(sim::control::FileExists(u"C:\\Tools\\new.dll"));
    EXPECT_TRUE(sim::control::PendingMoves().empty());
    EXPECT_TRUE(sim::control::HoldersOf(u"C:\\Tools\\old.dll").empty());
    EXPECT_TRUE(sim::services::IsRunning(u"Spooler"));
    // Exactly one more start: the restart must not start the service twice.
    EXPECT_EQ(sim::services::StartCount(u"Spooler"), spoolerStarts + 1);
    EXPECT_TRUE(sim::services::IsRunning(u"Updater"));
    EXPECT_EQ(sim::services::CurrentState(u"Companion"), DWORD(SERVICE_STOPPED));
    EXPECT_GT(sim::NowMs(), before);
    CloseBoth(started);
    CloseHandle(gate);
}

}  // namespace
}  // namespace testing_processes
