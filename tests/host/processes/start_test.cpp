// Starting programs: registered programs run for real, others are recorded.
#include <sys/wait.h>

#include <vector>

#include "machine_fixture.h"

namespace testing_processes {
namespace {

using StartingPrograms = OnMachine;

// Puts programs on the simulated machine, starts them in several ways and checks what the machine
// recorded about them. A program placed with PlaceProbe runs for real and reports through debugger
// lines, while a file that merely holds some bytes is recorded without running. Such a recorded
// program ends at once unless KeepRecordedProcessesRunning was called before the start. Results
// come back through the process log, the handles in PROCESS_INFORMATION and the last error. Tests
// that need a probe alive at a known point take the mutex "gate" before starting it, so that its
// wait:gate blocks.
TEST_F(StartingPrograms, RegisteredProgramRunsForRealOnTheSameMachine) {
    PlaceProbe(u"C:\\Tools\\probe.exe");
    // The two blanks after the quoted path matter: the full command line must keep them, while the
    // tail begins at -x. The probe splits the tail at each space and skips words it has no verb
    // for, so only exit:7 has an effect.
    const std::u16string line = u"\"C:\\Tools\\probe.exe\"  -x \"a b\" exit:7";

    auto exitCode = sim::control::RunProgram(line, u"C:\\Users\\User\\AppData");

    ASSERT_TRUE(exitCode.has_value());
    EXPECT_EQ(*exitCode, 7u);
    auto log = sim::control::ProcessLog();
    ASSERT_EQ(log.size(), 2u);  // this test process and the probe
    const auto& probe = log[1];
    EXPECT_EQ(probe.image, u"C:\\Tools\\probe.exe");
    EXPECT_EQ(probe.commandLine, line);
    EXPECT_EQ(probe.currentFolder, u"C:\\Users\\User\\AppData");
    EXPECT_EQ(probe.parentPid, getpid());
    EXPECT_TRUE(probe.hostProgram);
    EXPECT_FALSE(probe.running);
    EXPECT_EQ(probe.exitCode, 7u);
    std::vector<std::u16string> expected = {
        u"command line: " + line,
        u"tail: -x \"a b\" exit:7",
        u"module: C:\\Tools\\probe.exe",
        u"folder: C:\\Users\\User\\AppData",
    };
    EXPECT_EQ(sim::control::DebugLines(probe.pid), expected);
}

// The probe closes the helper's handles without waiting for it, so the helper may outlive its
// parent. The checks on log[2] hold only because RunProgram returns after both have ended.
TEST_F(StartingPrograms, RunProgramWaitsForEveryProgramStartedOnTheWay) {
    PlaceProbe(u"C:\\Tools\\probe.exe");
    PlaceProbe(u"C:\\Tools\\helper.exe");

    // The probe finds "helper" in its own folder, as Windows searches a plain name.
    auto exitCode = sim::control::RunProgram(u"C:\\Tools\\probe.exe spawn:helper", u"C:\\Users\\User");

    ASSERT_TRUE(exitCode.has_value());
    // The code handed back is that of the program named in the call, 0 here, not the helper's 5.
    EXPECT_EQ(*exitCode, 0u);
    auto log = sim::control::ProcessLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].image, u"C:\\Tools\\helper.exe");
    EXPECT_EQ(log[2].commandLine, u"helper exit:5");
    EXPECT_EQ(log[2].parentPid, log[1].pid);
    EXPECT_EQ(log[2].currentFolder, u"C:\\Users\\User");
    EXPECT_FALSE(log[2].running);
    EXPECT_EQ(log[2].exitCode, 5u);
}

// The worker thread loops forever, so a machine that waited for all threads would hang here.
// Returning 4 from wWinMain has to end the whole process.
TEST_F(StartingPrograms, ProgramEndsWhenItsFirstThreadReturnsWhileAWorkerRuns) {
    PlaceProbe(u"C:\\Tools\\probe.exe");

    auto exitCode = sim::control::RunProgram(u"C:\\Tools\\probe.exe worker exit:4", u"C:\\Users\\User");

    ASSERT_TRUE(exitCode.has_value());
    EXPECT_EQ(*exitCode, 4u);
}

TEST_F(StartingPrograms, RunningProgramHoldsItsImageUntilItEnds) {
    PlaceProbe(u"C:\\Tools\\probe.exe");
    // Owned by this thread from its creation, so the probe cannot get past wait:gate and is sure
    // to be running when the delete is tried.
    HANDLE gate = CreateMutexW(NULL, TRUE, u"gate");
    PROCESS_INFORMATION started = {};
    ASSERT_TRUE(Start(u"C:\\Tools\\probe.exe wait:gate", &started));

    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteFileW(u"C:\\Tools\\probe.exe"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    // A mutex is released by the thread that owns it, here the test's own. This ends the probe's
    // infinite wait, and the image can be deleted only after the process has ended.
    EXPECT_TRUE(ReleaseMutex(gate));
    EXPECT_EQ(WaitForSingleObject(started.hProcess, INFINITE), WAIT_OBJECT_0);
    // The 0 is the result of the probe's wait, WAIT_OBJECT_0: it got the mutex from a live owner
    // rather than an abandoned one.
    EXPECT_TRUE(WaitForLine(started.dwProcessId, u"waited gate 0"));
    EXPECT_TRUE(DeleteFileW(u"C:\\Tools\\probe.exe"));
    CloseBoth(started);
    CloseHandle(gate);
}

TEST_F(StartingPrograms, TerminatedProgramEndsWithTheGivenCode) {
    PlaceProbe(u"C:\\Tools\\probe.exe");
    HANDLE gate = CreateMutexW(NULL, TRUE, u"gate");
    PROCESS_INFORMATION started = {};
    ASSERT_TRUE(Start(u"C:\\Tools\\probe.exe mutex:held wait:gate", &started));
    // Termination must not come before the probe has created "held", or the later check of that
    // name would prove nothing. After this line the probe can only go on to block on the gate.
    ASSERT_TRUE(WaitForLine(started.dwProcessId, u"mutex held 0"));

    SetLastError(0xdeadbeef);
    EXPECT_TRUE(TerminateProcess(started.hProcess, 12));
    EXPECT_EQ(WaitForSingleObject(started.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeProcess(started.hProcess, &exitCode));
    EXPECT_EQ(exitCode, 12u);
    EXPECT_EQ(WaitForSingleObject(started.hThread, 0), WAIT_OBJECT_0);
    // What it held went with it: its image and its mutex.
    EXPECT_TRUE(DeleteFileW(u"C:\\Tools\\probe.exe"));
    SetLastError(0xdeadbeef);
    // Opening a mutex that still exists would set ERROR_ALREADY_EXISTS. ERROR_SUCCESS therefore
    // shows that the name was free again once its owner had been terminated.
    HANDLE held = CreateMutexW(NULL, FALSE, u"held");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    SetLastError(0xdeadbeef);
    // A process that has already ended cannot be terminated again, even though its handle is still
    // open.
    EXPECT_FALSE(TerminateProcess(started.hProcess, 13));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    CloseHandle(held);
    CloseBoth(started);
    CloseHandle(gate);
}

// Here the probe is started with fork and execve instead of through the simulated API, so no
// caller supplies an image, a Windows command line or a folder. QEL_MACHINE is its whole
// environment and leads it to this test's machine. The defaults checked below are what the machine
// fills in by itself.
TEST_F(StartingPrograms, ProgramStartedByHandTakesADefaultImage) {
    std::string machine = "QEL_MACHINE=" + folder_.string();
    char* environment[] = {machine.data(), nullptr};
    char program[] = PROCESS_PROBE, first[] = "exit:3", second[] = "two words";
    char* arguments[] = {program, first, second, nullptr};
    // The argument and environment arrays are built before the fork, which leaves the child
    // nothing to do but execve.
    pid_t child = fork();
    if (child == 0) {
        execve(program, arguments, environment);
        // Reached only when execve fails. _exit leaves without running the exit handlers copied
        // from the test process, and 127 cannot be mistaken for the expected 3.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 3);

    auto record = Record(DWORD(child));
    const std::u16string image = u"C:\\Users\\User\\Downloads\\process_probe.exe";
    EXPECT_EQ(record.image, image);
    // The command line is rebuilt from separate arguments: the image is quoted, exit:3 stays bare,
    // and the argument with a space gets quotes so that it remains one argument.
    EXPECT_EQ(record.commandLine, u"\"" + image + u"\" exit:3 \"two words\"");
    EXPECT_EQ(record.currentFolder, u"C:\\Windows\\System32");
    EXPECT_FALSE(record.running);
    EXPECT_EQ(record.exitCode, 3u);
}

// One search: the files that exist, the command line to start, and the image that must be chosen
// among them.
struct SearchCase {
    std::vector<std::u16string> files;
    std::u16string commandLine;
    std::u16string image;
};

TEST_F(StartingPrograms, ModuleIsFoundAsWindowsSearchesForIt) {
    // The rows fix the search order for a plain name: Downloads wins over C:\Users\User, which
    // wins over System32. A name without an extension gets .exe, case does not matter, and a
    // trailing dot keeps .exe from being added. An unquoted path with spaces is tried from its
    // shortest piece, so C:\Program Files\My Tool\tool.exe starts C:\Program.exe if that file
    // exists.
    const SearchCase cases[] = {
        {{u"C:\\Windows\\System32\\tool.exe"}, u"tool /x", u"C:\\Windows\\System32\\tool.exe"},
        {{u"C:\\Windows\\tool.exe"}, u"tool.exe", u"C:\\Windows\\tool.exe"},
        {{u"C:\\Windows\\System32\\tool.exe", u"C:\\Users\\User\\tool.exe"}, u"tool", u"C:\\Users\\User\\tool.exe"},
        {{u"C:\\Users\\User\\tool.exe", u"C:\\Users\\User\\Downloads\\tool.exe"},
         u"TOOL",
         u"C:\\Users\\User\\Downloads\\tool.exe"},
        {{u"C:\\Users\\User\\sub\\tool.exe"}, u"sub\\tool.exe -q", u"C:\\Users\\User\\sub\\tool.exe"},
        {{u"C:\\Program Files\\My Tool\\tool.exe"},
         u"C:\\Program Files\\My Tool\\tool.exe -q",
         u"C:\\Program Files\\My Tool\\tool.exe"},
        {{u"C:\\Program.exe", u"C:\\Program Files\\My Tool\\tool.exe"},
         u"C:\\Program Files\\My Tool\\tool.exe -q",
         u"C:\\Program.exe"},
        {{u"C:\\My Tools\\t.exe"}, u"\"C:\\My Tools\\t\" x", u"C:\\My Tools\\t.exe"},
        {{u"C:\\Tools\\readme"}, u"C:\\Tools\\readme. x", u"C:\\Tools\\readme"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::Utf8(c.commandLine));
        // Files left by an earlier row would change the search. The System32 copy from the first
        // row, for instance, would be found before C:\Windows\tool.exe in the second.
        UseFreshMachine(folder_ / std::to_string(index++));
        for (const auto& file : c.files) sim::control::WriteFileBytes(file, "MZ");
        PROCESS_INFORMATION started = {};
        ASSERT_TRUE(Start(c.commandLine, &started));
        auto record = Record(started.dwProcessId);
        EXPECT_EQ(record.image, c.image);
        EXPECT_EQ(record.commandLine, c.commandLine);
        CloseBoth(started);
    }
}

// The C:\Tools row names a folder that does exist, because writing tool.exe created it, yet a
// folder is no module. In the last row the module is there and only the starting folder is
// missing, which gives a different error.
TEST_F(StartingPrograms, MissingModuleOrFolderFails) {
    sim::control::WriteFileBytes(u"C:\\Tools\\tool.exe", "MZ");
    struct Case {
        std::u16string commandLine;
        LPCWSTR folder;
        DWORD error;
    } const cases[] = {
        {u"nothing.exe", NULL, ERROR_FILE_NOT_FOUND},
        {u"\"C:\\Nope\\tool.exe\" x", NULL, ERROR_FILE_NOT_FOUND},
        {u"C:\\Tools\\tool.com", NULL, ERROR_FILE_NOT_FOUND},
        {u"C:\\Tools", NULL, ERROR_FILE_NOT_FOUND},
        {u"C:\\Tools\\tool.exe", u"C:\\Nope", ERROR_DIRECTORY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::Utf8(c.commandLine));
        PROCESS_INFORMATION started = {};
        // A value no row expects, so an error left over from the previous row cannot pass for this
        // one's.
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(Start(c.commandLine, &started, c.folder));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The one entry is the test process: a failed start leaves no record.
    EXPECT_EQ(sim::control::ProcessLog().size(), 1u);
}

TEST_F(StartingPrograms, UnregisteredProgramIsRecordedAndEndsAtOnce) {
    sim::control::WriteFileBytes(u"C:\\Windows\\System32\\rundll32.exe", "MZ rundll32");
    // Moves the clock off zero, so that a start time of 1500 can only have been read from the
    // virtual clock.
    sim::AdvanceMs(1500);
    const std::u16string line = u"rundll32.exe printui.dll,PrintUIEntry /ii /f \"C:\\Drivers\\qelpack.inf\"";
    PROCESS_INFORMATION started = {};

    ASSERT_TRUE(Start(line, &started));

    auto record = Record(started.dwProcessId);
    EXPECT_EQ(record.image, u"C:\\Windows\\System32\\rundll32.exe");
    EXPECT_EQ(record.commandLine, line);
    EXPECT_EQ(record.currentFolder, u"C:\\Users\\User");
    EXPECT_EQ(record.parentPid, getpid());
    EXPECT_EQ(record.startMs, 1500u);
    EXPECT_FALSE(record.hostProgram);
    EXPECT_FALSE(record.running);
    EXPECT_EQ(WaitForSingleObject(started.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD exitCode = 0xdeadbeef;
    EXPECT_TRUE(GetExitCodeProcess(started.hProcess, &exitCode));
    EXPECT_EQ(exitCode, 0u);
    // Waiting without limit on a process that has already ended returns at once and costs no
    // virtual time.
    EXPECT_EQ(sim::NowMs(), 1500u);
    CloseBoth(started);
}

TEST_F(StartingPrograms, RecordedProgramRunsUntilAControlEndsIt) {
    sim::control::WriteFileBytes(u"C:\\Tools\\qelhubsrv.exe", "MZ companion");
    // Has to come before the start, since a recorded program otherwise ends as soon as it is
    // started.
    sim::control::KeepRecordedProcessesRunning(true);
    PROCESS_INFORMATION started = {};
    ASSERT_TRUE(Start(u"\"C:\\Tools\\qelhubsrv.exe\" --service stop", &started, u"C:\\Tools"));

    EXPECT_EQ(WaitForSingleObject(started.hProcess, 0), WAIT_TIMEOUT);
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeProcess(started.hProcess, &exitCode));
    EXPECT_EQ(exitCode, DWORD(STILL_ACTIVE));
    EXPECT_TRUE(Record(started.dwProcessId).running);
    EXPECT_EQ(Record(started.dwProcessId).currentFolder, u"C:\\Tools");

    // The end comes from a second thread because this one blocks in the infinite wait. Whichever
    // gets there first, the wait returns WAIT_OBJECT_0. The join also keeps the captured locals
    // alive until the lambda is done.
    std::thread ender([&] { EXPECT_TRUE(sim::control::EndRecordedProcess(int(started.dwProcessId), 3)); });
    EXPECT_EQ(WaitForSingleObject(started.hProcess, INFINITE), WAIT_OBJECT_0);
    ender.join();
    EXPECT_TRUE(GetExitCodeProcess(started.hProcess, &exitCode));
    EXPECT_EQ(exitCode, 3u);
    EXPECT_FALSE(sim::control::EndRecordedProcess(int(started.dwProcessId), 4));
    CloseBoth(started);
}

TEST_F(StartingPrograms, TimedWaitEndsOnTheVirtualClock) {
    sim::control::WriteFileBytes(u"C:\\Tools\\qelwizard.exe", "MZ wizard");
    sim::control::KeepRecordedProcessesRunning(true);
    PROCESS_INFORMATION started = {};
    ASSERT_TRUE(Start(u"C:\\Tools\\qelwizard.exe", &started));

    // Nothing ends the process, so the wait runs its full length and moves the virtual clock from
    // 0 to exactly 5000 ms.
    EXPECT_EQ(WaitForSingleObject(started.hProcess, 5000), WAIT_TIMEOUT);
    EXPECT_EQ(sim::NowMs(), 5000u);
    // A recorded program has a thread handle too, and it follows the process: unsignalled while it
    // runs, signalled after TerminateProcess.
    EXPECT_EQ(WaitForSingleObject(started.hThread, 0), WAIT_TIMEOUT);
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeThread(started.hThread, &exitCode));
    EXPECT_EQ(exitCode, DWORD(STILL_ACTIVE));
    EXPECT_TRUE(TerminateProcess(started.hProcess, 9));
    EXPECT_EQ(WaitForSingleObject(started.hThread, 0), WAIT_OBJECT_0);
    CloseBoth(started);
}

TEST_F(StartingPrograms, ShellExecuteStartsTheFileWithItsParametersInTheFolder) {
    const std::u16string folder = u"C:\\Program Files (x86)\\POS Printer Driver for Windows";
    sim::control::WriteFileBytes(folder + u"\\qelwizard.exe", "MZ wizard");

    HINSTANCE withParameters =
        ShellExecuteW(NULL, u"open", (folder + u"\\qelwizard.exe").c_str(), u"/Upgrade /S", folder.c_str(), 5);
    // With no verb the file is opened, and the plain name is found through the folder argument.
    // The recorded command line then holds the full quoted path, with nothing after it when there
    // are no parameters.
    HINSTANCE without = ShellExecuteW(NULL, NULL, u"qelwizard.exe", NULL, folder.c_str(), 5);

    // ShellExecuteW returns a number dressed as a handle, and values above 32 mean success.
    EXPECT_GT(reinterpret_cast<INT_PTR>(withParameters), 32);
    EXPECT_GT(reinterpret_cast<INT_PTR>(without), 32);
    auto log = sim::control::ProcessLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].commandLine, u"\"" + folder + u"\\qelwizard.exe\" /Upgrade /S");
    EXPECT_EQ(log[1].currentFolder, folder);
    EXPECT_EQ(log[2].commandLine, u"\"" + folder + u"\\qelwizard.exe\"");
    EXPECT_EQ(log[2].image, folder + u"\\qelwizard.exe");
}

// Each failure is told twice, by the returned SE_ERR value and by the last error, and a row checks
// both.
TEST_F(StartingPrograms, ShellExecuteReportsWhatStoodInTheWay) {
    sim::control::WriteFileBytes(u"C:\\Tools\\readme.txt", "text");
    sim::control::WriteFileBytes(u"C:\\Tools\\tool.exe", "MZ");
    struct Case {
        LPCWSTR verb;
        LPCWSTR file;
        LPCWSTR folder;
        INT_PTR result;
        DWORD error;
    } const cases[] = {
        {u"open", u"C:\\Tools\\missing.exe", NULL, SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
        {u"open", u"C:\\Tools\\readme.txt", NULL, SE_ERR_NOASSOC, 1155},
        {u"print", u"C:\\Tools\\tool.exe", NULL, SE_ERR_NOASSOC, 1155},
        {u"open", u"tool.exe", u"C:\\Nope", SE_ERR_PNF, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::Utf8(c.file));
        SetLastError(0xdeadbeef);
        EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(NULL, c.verb, c.file, NULL, c.folder, 5)), c.result);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(sim::control::ProcessLog().size(), 1u);
}

TEST_F(StartingPrograms, InjectedFaultFailsTheStart) {
    sim::control::WriteFileBytes(u"C:\\Tools\\tool.exe", "MZ");
    // The count of 1 spends the fault on the first start, so the same call succeeds right after
    // it.
    sim::control::InjectFault("CreateProcessW", ERROR_ACCESS_DENIED, 1, "tool");
    PROCESS_INFORMATION started = {};
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(Start(u"C:\\Tools\\tool.exe", &started));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(Start(u"C:\\Tools\\tool.exe", &started));
    CloseBoth(started);
}

}  // namespace
}  // namespace testing_processes
