// Placing driver files in the printer driver directory, with the delayed
// move as fallback and the language monitor's copy into the system folder.
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "installer/install/driver_staging.h"
#include "installer/shell/spooler_control.h"
#include "install_test_fixture.h"

namespace {

using qeltest::kDriverDirectory;
using qeltest::kInstallFolder;
using qeltest::PackageFileBytes;


// Stages a file; delayed, when given, is told whether it waits for the next
// system start.
BOOL Stage(const char16_t* name, BOOL* delayed = nullptr) {
    BOOL moveDelayed = FALSE;
    BOOL staged = StageDriverFile(name, moveDelayed);
    if (delayed) *delayed = moveDelayed;
    return staged;
}

// Sets up a package that includes the language monitor and rebuilds the exact trace lines of
// staging, a removal followed by a copy, so that tests can compare whole lines. For example,
// RemoveTrace with 0 and ERROR_SHARING_VIOLATION ends in ", 0, errcode:32.".
class Staging : public qeltest::InstallModules {
protected:
    void Furnish() override {
        InstallModules::Furnish();
        sim::control::WriteFileBytes(kInstallFolder + u"\\amd64\\qellang.dll",
                                     PackageFileBytes(u"amd64", u"qellang.dll"));
    }
    static std::u16string Destination(const std::u16string& name) { return kDriverDirectory + u"\\" + name; }
    static std::string RemoveTrace(const std::u16string& name, int result, DWORD error) {
        return "Remove file:" + sim::Utf8(Destination(name)) + ", " + std::to_string(result) +
               ", errcode:" + std::to_string(error) + ".";
    }
    static std::string CopyTrace(const std::u16string& name, int result, DWORD error) {
        return "CopyFile file:" + sim::Utf8(Source(name)) + " to " + sim::Utf8(Destination(name)) + ", " +
               std::to_string(result) + ", errcode:" + std::to_string(error) + ".";
    }
    static std::vector<std::string> NarrowTraces() {
        std::vector<std::string> lines;
        for (const auto& line : Traces()) lines.push_back(sim::Utf8(line));
        return lines;
    }
};

TEST_F(Staging, TheBuildOfTheSystemsProcessorGoesIntoTheDriverDirectory) {
    // Each row ties a processor to the package folder the file is taken from and the spooler
    // directory it goes to. The two names can differ, as with i386 and W32X86 or amd64 and x64.
    const struct {
        WORD processor;
        const char16_t* folder;
        const char16_t* driverDirectory;
    } cases[] = {
        {PROCESSOR_ARCHITECTURE_INTEL, u"i386", u"C:\\Windows\\System32\\spool\\drivers\\W32X86"},
        {PROCESSOR_ARCHITECTURE_ARM, u"arm", u"C:\\Windows\\System32\\spool\\drivers\\ARM"},
        {PROCESSOR_ARCHITECTURE_AMD64, u"amd64", u"C:\\Windows\\System32\\spool\\drivers\\x64"},
        {PROCESSOR_ARCHITECTURE_ARM64, u"arm64", u"C:\\Windows\\System32\\spool\\drivers\\ARM64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::Utf8(c.folder));
        auto settings = sim::control::DefaultSettings();
        settings.processorArchitecture = c.processor;
        MakeMachine(settings);
        std::u16string destination = std::u16string(c.driverDirectory) + u"\\qelrend6ui.dll";
        std::u16string source = kInstallFolder + u"\\" + c.folder + u"\\qelrend6ui.dll";

        // The marker value keeps a leftover 0 from passing for the errcode:0 that the successful
        // copy is expected to leave.
        SetLastError(0xdeadbeef);
        BOOL delayed = 2;
        EXPECT_TRUE(Stage(u"qelrend6ui.dll", &delayed));
        EXPECT_EQ(delayed, FALSE);

        EXPECT_EQ(sim::control::ReadFileBytes(destination), PackageFileBytes(c.folder, u"qelrend6ui.dll"));
        auto traces = NarrowTraces();
        ASSERT_EQ(traces.size(), 2u);
        // The removal runs even when there is no old copy; on a new machine it fails with 2, file
        // not found, and staging goes on all the same.
        EXPECT_EQ(traces[0], "Remove file:" + sim::Utf8(destination) + ", 0, errcode:2.");
        // A successful copy to a new file leaves the last error 0.
        EXPECT_EQ(traces[1], "CopyFile file:" + sim::Utf8(source) + " to " + sim::Utf8(destination) + ", 1, errcode:0.");
        EXPECT_TRUE(sim::control::PendingMoves().empty());
    }
}

TEST_F(Staging, APreviousCopyIsReplaced) {
    sim::control::WriteFileBytes(Destination(u"qelrend6.dll"), "an older build");

    EXPECT_TRUE(Stage(u"qelrend6.dll"));

    EXPECT_EQ(sim::control::ReadFileBytes(Destination(u"qelrend6.dll")), PackageFileBytes(u"amd64", u"qelrend6.dll"));
    auto traces = NarrowTraces();
    ASSERT_EQ(traces.size(), 2u);
    // After a successful call the last error carries no meaning, so the pattern fixes the result 1
    // and accepts any number as the code.
    EXPECT_TRUE(
        std::regex_match(traces[0], std::regex("Remove file:.*\\\\x64\\\\qelrend6\\.dll, 1, errcode:-?[0-9]+\\.")))
        << traces[0];
    EXPECT_TRUE(traces[1].find(", 1, errcode:") != std::string::npos) << traces[1];
}

// A held file can be neither deleted nor overwritten: both steps fail with sharing violation 32.
// Staging still counts as done, with delayed set, and the old build stays in place until the
// restart.
TEST_F(Staging, ALockedPreviousCopyIsReplacedAtTheNextSystemStart) {
    sim::control::WriteFileBytes(Destination(u"qelrend6.dll"), "an older build");
    sim::files::Hold(Destination(u"qelrend6.dll"), "spooler");

    BOOL delayed = FALSE;
    EXPECT_TRUE(Stage(u"qelrend6.dll", &delayed));
    EXPECT_TRUE(delayed);

    EXPECT_EQ(NarrowTraces(), (std::vector<std::string>{RemoveTrace(u"qelrend6.dll", 0, ERROR_SHARING_VIOLATION),
                                                        CopyTrace(u"qelrend6.dll", 0, ERROR_SHARING_VIOLATION)}));
    EXPECT_EQ(sim::control::ReadFileBytes(Destination(u"qelrend6.dll")), "an older build");
    auto moves = sim::control::PendingMoves();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_TRUE(sim::EqualNoCase(moves[0].to, Destination(u"qelrend6.dll"))) << sim::Utf8(moves[0].to);
    // The next start puts the new build in place of the old one; the
    // install folder keeps its file, which a repair copies from.
    EXPECT_TRUE(sim::control::Reboot().empty());
    EXPECT_EQ(sim::control::ReadFileBytes(Destination(u"qelrend6.dll")), PackageFileBytes(u"amd64", u"qelrend6.dll"));
    EXPECT_EQ(sim::control::ReadFileBytes(kInstallFolder + u"\\amd64\\qelrend6.dll"),
              PackageFileBytes(u"amd64", u"qelrend6.dll"));

    // When the delayed move cannot be registered either, the file is not staged.
    sim::control::InjectFault("MoveFileExW", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(Stage(u"qelrend6.dll"));
}

// A move at the next start from a file that is not there would fail then:
// a file missing from the package is not staged.
TEST_F(Staging, AFileMissingFromThePackageIsNotStaged) {
    BOOL staged = Stage(u"qelrend6.cat");
    // The last error is read at once, before the calls below can change it; it has to be the
    // copy's code, which tells a caller why staging failed.
    DWORD error = GetLastError();

    auto traces = NarrowTraces();
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[1], CopyTrace(u"qelrend6.cat", 0, ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(sim::control::PendingMoves().empty());
    EXPECT_FALSE(staged);
    EXPECT_EQ(error, DWORD(ERROR_FILE_NOT_FOUND));
}

// Source and destination both have to be known before the old copy is deleted. Otherwise a machine
// without a matching build would lose its driver file and get nothing in return.
TEST_F(Staging, NothingIsTouchedWithoutAProcessorFolderOrADriverDirectory) {
    auto settings = sim::control::DefaultSettings();
    settings.processorArchitecture = 6;  // Itanium
    MakeMachine(settings);
    EXPECT_FALSE(Stage(u"qelrend6.dll"));
    EXPECT_TRUE(Traces().empty());

    MakeMachine(sim::control::DefaultSettings());
    sim::control::InjectFault("GetPrinterDriverDirectoryW", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_FALSE(Stage(u"qelrend6.dll"));
    EXPECT_TRUE(Traces().empty());
    EXPECT_FALSE(sim::control::FileExists(Destination(u"qelrend6.dll")));
}

// The monitor's DLL goes to two places. The copy into the system folder needs the spooler down,
// because a DLL loaded by a running process cannot be overwritten.
TEST_F(Staging, TheLanguageMonitorIsCopiedIntoTheSystemFolderWhileTheSpoolerIsDown) {
    EXPECT_TRUE(Stage(u"qellang.dll"));

    EXPECT_EQ(sim::control::ReadFileBytes(Destination(u"qellang.dll")), PackageFileBytes(u"amd64", u"qellang.dll"));
    EXPECT_EQ(sim::control::ReadFileBytes(u"C:\\Windows\\System32\\qellang.dll"),
              PackageFileBytes(u"amd64", u"qellang.dll"));
    EXPECT_EQ(SpoolerRequests(), (std::vector<std::string>{"stop", "start"}));
    // The simulated clock starts at 0, so the whole staging takes 300 + 200 + 500 = 1000 ms, the
    // same amount the Plug and Play test adds for a monitor model. A second restart would show up
    // here.
    EXPECT_EQ(sim::NowMs(), 300u + 200u + 500u);
    EXPECT_TRUE(sim::services::IsRunning(u"Spooler"));
}

// Only the copy in the driver directory is held, so that one is put off to the next start while
// the system folder gets the new DLL at once. The failed copy must neither skip the spooler's
// restart nor add another.
TEST_F(Staging, TheSpoolerIsRestartedOnceAlsoWhenTheCopyFailed) {
    sim::control::WriteFileBytes(Destination(u"qellang.dll"), "an older monitor");
    sim::files::Hold(Destination(u"qellang.dll"), "test");

    EXPECT_TRUE(Stage(u"qellang.dll"));

    EXPECT_EQ(NarrowTraces()[1], CopyTrace(u"qellang.dll", 0, ERROR_SHARING_VIOLATION));
    EXPECT_EQ(SpoolerRequests(), (std::vector<std::string>{"stop", "start"}));
    EXPECT_EQ(sim::control::ReadFileBytes(u"C:\\Windows\\System32\\qellang.dll"),
              PackageFileBytes(u"amd64", u"qellang.dll"));
    EXPECT_EQ(sim::control::PendingMoves().size(), 1u);
}

// File names ignore letter case, so the file itself is found and staged. The check for the
// monitor's name is exact, so neither the spooler's restart nor the copy into the system folder
// follows.
TEST_F(Staging, ANameThatDiffersInLetterCaseIsNotTheLanguageMonitor) {
    EXPECT_TRUE(Stage(u"QelLang.dll"));
    EXPECT_TRUE(SpoolerRequests().empty());
    EXPECT_FALSE(sim::control::FileExists(u"C:\\Windows\\System32\\qellang.dll"));
}

// A spooler that was stopped beforehand has to stay stopped: no request is sent, and the call
// fails instead of starting the service.
TEST_F(Staging, WithTheSpoolerStoppedNothingIsStaged) {
    sim::control::SetServiceState(u"Spooler", SERVICE_STOPPED);
    EXPECT_FALSE(Stage(u"qellang.dll"));
    EXPECT_TRUE(SpoolerRequests().empty());
    EXPECT_FALSE(sim::control::FileExists(u"C:\\Windows\\System32\\qellang.dll"));
    EXPECT_EQ(sim::services::CurrentState(u"Spooler"), DWORD(SERVICE_STOPPED));
}

TEST_F(Staging, CopyToSystemFolderKeepsTheFilesNameAndOverwrites) {
    sim::control::WriteFileBytes(u"C:\\Windows\\System32\\qellang.dll", "an older monitor");
    EXPECT_TRUE(CopyToSystemFolder((kInstallFolder + u"\\amd64\\qellang.dll").c_str()));
    EXPECT_EQ(sim::control::ReadFileBytes(u"C:\\Windows\\System32\\qellang.dll"),
              PackageFileBytes(u"amd64", u"qellang.dll"));

    SetLastError(0xdeadbeef);
    EXPECT_FALSE(CopyToSystemFolder((kInstallFolder + u"\\amd64\\qelmissing.dll").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

// The program ends while the worker stages the monitor with the spooler
// down (here stopped for good at that point): the exit path brings the
// spooler back. In a child process, since the program's end is for good.
TEST_F(Staging, EndingTheProgramWhileTheMonitorIsStagedLeavesTheSpoolerRunning) {
    // The child starts a thread of its own. With the threadsafe style it runs the test program
    // afresh instead of going on from a bare fork of a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The worker is detached because it is halted for good once it sees the spooler stopped, and a
    // join would hang. The loop waits for that point, so FinishSpoolerWork meets a spooler that is
    // down. Exit code 0 needs all three: the call reports success, the spooler runs, and the last
    // request was a start.
    EXPECT_EXIT(
        {
            sim::control::StopThreadThatSees(u"Spooler", SERVICE_STOPPED);
            std::thread worker([] { Stage(u"qellang.dll"); });
            worker.detach();
            while (!sim::control::ThreadStoppedAt(u"Spooler"))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            bool finished = FinishSpoolerWork();
            bool running = sim::services::IsRunning(u"Spooler");
            _exit(finished && running && SpoolerRequests().back() == "start" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Staging, WithoutTheSystemFolderNothingIsCopied) {
    sim::control::InjectFault("GetSystemDirectoryW", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(CopyToSystemFolder((kInstallFolder + u"\\amd64\\qellang.dll").c_str()));
    // An empty system folder followed by the file's name would point to the root of the drive, so
    // that place is checked too.
    EXPECT_FALSE(sim::control::FileExists(u"C:\\qellang.dll"));
    EXPECT_FALSE(sim::control::FileExists(u"C:\\Windows\\System32\\qellang.dll"));
}

}  // namespace
