// setup's command line as deployment tools and administrators write it: the
// usage, switches a quiet run does not know, and where the log goes.
#include "platform/host/files/files.h"
#include "platform/host/windows/user_script.h"
#include "tests/support/log_reader.h"
#include "tests/support/setup_machine.h"

namespace setuptest {
namespace {

using deployment_test::LogLineOf;
using deployment_test::LogLines;
using sim::control::UserStep;

using deployment_test::kDefaultLog;

class SetupSwitches : public SetupMachine {
protected:
    // Nothing of the package is on the machine and no program was started.
    static void ExpectNothingChanged() {
        EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
        EXPECT_EQ(Started().size(), 1u);
    }
};

TEST_F(SetupSwitches, TheUsageIsShownAndNothingChanges) {
    for (const char16_t* tail : {u"/?", u"-?", u"/help", u"--HELP", u"/Upgrade /?"}) {
        SCOPED_TRACE(sim::Utf8(tail));
        MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);
        sim::control::ScriptUser({UserStep::OnMessageBox(u"setup.exe [/quiet]").Answer(IDOK)});

        EXPECT_EQ(RunSetup(tail), std::optional<DWORD>(0));

        auto boxes = sim::control::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(u"/log:FILE"), std::u16string::npos);
        EXPECT_NE(boxes[0].text.find(u"1618"), std::u16string::npos);
        ExpectNothingChanged();
    }
}

// A quiet run shows nothing: it ends with 1639, as the Windows Installer
// does for its own usage, so that no tool records an installation.
TEST_F(SetupSwitches, AQuietRunAskedForItsUsageOrGivenAnUnknownSwitchChangesNothing) {
    const struct {
        const char16_t* tail;
        const char* line;
    } cases[] = {
        {u"/quiet /?", "Show the usage\tshown\t1639"},
        {u"/quiet /norestart", "Read the command line\tfailed\t1639"},
        {u"/qn REBOOT=ReallySuppress", "Read the command line\tfailed\t1639"},
        {u"/S /wait:soon", "Read the command line\tfailed\t1639"},
        {u"/quiet /log", "Read the command line\tfailed\t1639"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::Utf8(c.tail));
        MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);

        EXPECT_EQ(RunSetup(c.tail), std::optional<DWORD>(ERROR_INVALID_COMMAND_LINE));

        EXPECT_TRUE(sim::control::MessageBoxes().empty());
        ExpectNothingChanged();
        auto lines = deployment_test::StepLines(kDefaultLog);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].substr(0, strlen(c.line)), c.line);
        EXPECT_EQ(lines[1].substr(0, 19), "Setup\tfailed\t1639\tI");
    }
}

// An interactive run does what it always did with switches it does not know.
TEST_F(SetupSwitches, AnInteractiveRunLetsUnknownSwitchesBe) {
    EXPECT_EQ(RunSetup(u"/norestart"), std::optional<DWORD>(0));

    ExpectPayloadIn(kInstallFolder);
    auto started = Started();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(sim::Utf8(started[1].commandLine), sim::Utf8(u"\"" + kInstallFolder + u"\\qelwizard.exe\""));
}

// The one-click installer works in the install folder, and the removal
// deletes it: a log path relative to where the run was started stays there.
TEST_F(SetupSwitches, ARelativeLogIsKeptWholeWhereTheRunWasStarted) {
    for (const char16_t* log : {u"/log:pos.log", u"/log pos.log", u"-LOG=pos.log"}) {
        SCOPED_TRACE(sim::Utf8(log));
        MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);
        RunPackageProgramsForReal();

        EXPECT_EQ(RunSetup(u"/quiet " + std::u16string(log)), std::optional<DWORD>(ERROR_DEVICE_NOT_CONNECTED));

        const std::u16string full = kDownloads + u"\\pos.log";
        auto started = Started();
        ASSERT_EQ(started.size(), 2u);
        EXPECT_NE(started[1].commandLine.find(u"/log:\"" + full + u"\""), std::u16string::npos)
            << sim::Utf8(started[1].commandLine);
        EXPECT_FALSE(sim::control::FileExists(kInstallFolder + u"\\pos.log"));
        EXPECT_FALSE(sim::control::ReadFileBytes(kDefaultLog));
        auto lines = LogLines(full);
        EXPECT_NE(LogLineOf(lines, "Put the driver package into the driver store"), "");
        EXPECT_EQ(lines.back(), "Setup\tno supported printer plugged in\t1167\tThe device is not connected.");
    }
}

// A run's log tells who ran what where, before its steps; its times carry
// their distance from UTC, so that logs of machines in other zones compare.
TEST_F(SetupSwitches, EachProgramsLogBeginsWithAHeader) {
    RunPackageProgramsForReal();
    EXPECT_EQ(RunSetup(u"/quiet /log:pos.log"), std::optional<DWORD>(ERROR_DEVICE_NOT_CONNECTED));

    auto lines = LogLines(kDownloads + u"\\pos.log");
    const std::string done = "\tThe operation completed successfully.\t";
    std::vector<std::string> headers;
    for (const auto& line : lines)
        if (line.rfind("Program\t", 0) == 0) headers.push_back(line);
    // setup's, then the one-click installer's.
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0], "Program\tstarted\t0" + done + "setup 2024.8.29.1");
    EXPECT_EQ(headers[1], "Program\tstarted\t0" + done + "qelclick 2024.8.29.1");
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[1], "Command line\tnoted\t0" + done + sim::Utf8(SetupCommandLine(u"/quiet /log:pos.log")));
    EXPECT_EQ(lines[2].substr(0, 9), "Windows\tn");
    EXPECT_EQ(lines[3], "Processor\tnoted\t0" + done + "amd64 (9)");
    EXPECT_EQ(lines[4], "Language\tnoted\t0" + done + "0x0409");
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[5], "User\tnoted\t0" + done + "QELPC\\User, elevated");
    auto bytes = sim::control::ReadFileBytes(kDownloads + u"\\pos.log").value_or("");
    EXPECT_NE(bytes.find(".000+00:00\tProgram"), std::string::npos) << bytes.substr(0, 80);
}

TEST_F(SetupSwitches, AQuietRunWhoseLogCannotBeOpenedEndsWith1622BeforeItChangesAnything) {
    for (const char16_t* tail :
         {u"/quiet /log:C:\\No\\such\\folder\\pos.log", u"/quiet /log:\"C:\\Users\\User\\Downloads\""}) {
        SCOPED_TRACE(sim::Utf8(tail));
        MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);

        EXPECT_EQ(RunSetup(tail), std::optional<DWORD>(ERROR_INSTALL_LOG_FAILURE));

        EXPECT_TRUE(sim::control::MessageBoxes().empty());
        ExpectNothingChanged();
    }
    // An interactive run goes on without it, as it always did.
    MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);
    EXPECT_EQ(RunSetup(u"/log:C:\\No\\such\\folder\\pos.log"), std::optional<DWORD>(0));
    ExpectPayloadIn(kInstallFolder);
}

}  // namespace
}  // namespace setuptest
