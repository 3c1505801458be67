// qelsim as a person uses it: one command a process, on a machine folder,
// each one changing the machine or showing it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/files/files.h"
#include "platform/host/core/machine.h"
#include "platform/host/windows/user_script.h"
#include "tests/support/fresh_machine.h"

namespace {

// Each test starts qelsim through a shell, one process per command, and checks its exit status and
// printed text. Nothing carries over from one command to the next except the machine folder, so a
// test makes the machine with "new" before it changes or reports it. Some tests then open the same
// folder inside the test process with UseMachine and look at the state directly, not through the
// printed report. Setup and teardown both delete the test folder, so no machine outlives its test.
struct Outcome {
    int status;
    std::string output;  // standard output and error
};

class Qelsim : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = qeltest::TestFolder();
        std::filesystem::remove_all(base_);
        std::filesystem::create_directories(base_);
        machine_ = base_ / "machine";
    }
    void TearDown() override { std::filesystem::remove_all(base_); }

    static std::string Quoted(const std::string& word) {
        std::string out = "'";
        // A single quote cannot be escaped inside single quotes, so it closes the string, adds an
        // escaped quote and opens the string again: it's becomes 'it'\''s'. Backslashes in Windows
        // paths pass through unchanged.
        for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }

    // Runs qelsim with the words on this test's machine.
    Outcome Run(const std::vector<std::string>& words) {
        std::string command = "QEL_MACHINE=" + Quoted(machine_.string()) + " " QELSIM_PROGRAM;
        for (const auto& word : words) command += " " + Quoted(word);
        // The pipe carries standard output only, so errors are merged into it. A command that
        // reads its input meets end of file at once instead of waiting on the terminal.
        command += " 2>&1 </dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        // A status of -1 means that there is no exit code: the pipe did not open, or the process
        // did not exit normally.
        Outcome outcome{-1, ""};
        if (!pipe) return outcome;
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, got);
        int status = pclose(pipe);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return outcome;
    }

    std::string File(const std::string& name, const std::string& text) {
        auto path = base_ / name;
        std::ofstream(path) << text;
        return path.string();
    }

    sim::json Report() {
        Outcome report = Run({"report", "--json"});
        EXPECT_EQ(report.status, 0) << report.output;
        // With exceptions off, output that is not JSON gives a discarded value, so the checks fail
        // instead of the parser throwing.
        return sim::json::parse(report.output, nullptr, false);
    }

    std::filesystem::path base_;
    std::filesystem::path machine_;
};

TEST_F(Qelsim, SetsUpTheCustomersMachineAndReportsIt) {
    ASSERT_EQ(Run({"new", machine_.string(), "--language", "zh"}).status, 0);
    Outcome plug = Run({"plug", "--model", "POS TR-A2", "--port", "3"});
    EXPECT_EQ(plug.status, 0);
    EXPECT_EQ(plug.output, "device 1: POS TR-A2 connected\n");
    EXPECT_EQ(Run({"service", "Spooler", "stop"}).status, 0);

    sim::json state = Report();
    ASSERT_EQ(state["usbPrinters"].size(), 1u);
    // Port number 3 is padded to three digits in the port name.
    EXPECT_EQ(state["usbPrinters"][0]["port"], "USB003");
    EXPECT_EQ(state["spoolerService"], "stopped");
    Outcome text = Run({"report"});
    EXPECT_NE(text.output.find("  spooler service: stopped\n"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("    POS TR-A2 on USB003 (device 1)\n"), std::string::npos) << text.output;

    EXPECT_EQ(Run({"unplug", "1"}).status, 0);
    EXPECT_TRUE(Report()["usbPrinters"].empty());
    sim::UseMachine(machine_);
    // 0x0804 is the Windows language identifier for Simplified Chinese, which "zh" selects.
    EXPECT_EQ(sim::System().uiLanguage, 0x0804);
}

TEST_F(Qelsim, PutsLocksAndFailsWhatItIsTold) {
    ASSERT_EQ(Run({"new", machine_.string()}).status, 0);
    const std::string path = "C:\\Windows\\System32\\qellang.dll";
    EXPECT_EQ(Run({"put", path, File("bytes", "monitor")}).status, 0);
    Outcome lock = Run({"lock", path, "--holder", "spoolsv.exe"});
    EXPECT_EQ(lock.output, path + " held by: spoolsv.exe\n");
    // Windows error 5 is ERROR_ACCESS_DENIED, the code expected from DeleteFileW below.
    EXPECT_EQ(Run({"fault", "DeleteFileW", "5", "--match", "qellang", "--count", "2"}).status, 0);

    sim::UseMachine(machine_);
    EXPECT_EQ(sim::control::ReadFileBytes(sim::Utf16(path)), "monitor");
    EXPECT_EQ(sim::control::HoldersOf(sim::Utf16(path)), std::vector<std::string>{"spoolsv.exe"});
    // Clears the error first, so that the code read after the call cannot be left over from an
    // earlier one.
    SetLastError(0);
    EXPECT_FALSE(DeleteFileW(u"C:\\Windows\\System32\\qellang.dll"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST_F(Qelsim, RunsTheProgramsWithTheScriptedUser) {
    ASSERT_EQ(Run({"new", machine_.string()}).status, 0);
    Run({"plug"});
    // The file has two lines but counts as one step, because the line starting with # is a
    // comment.
    Outcome user = Run({"user", File("install.steps",
                                     "# the user closes the dialog once it is done\n"
                                     "dialog 106 equals IDCANCEL \"Done\" click IDCANCEL\n")});
    EXPECT_EQ(user.output, "1 steps for the user\n");

    // The inner double quotes survive the shell quoting and reach qelsim as part of the command
    // line to run.
    Outcome run = Run({"run", "\"C:\\Users\\User\\Downloads\\setup.exe\""});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("The printer [POS TR-A1T] is installed on the port [USB001]."), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\nexit code 0\nthe user took 1 of the 1 steps given\n"), std::string::npos)
        << run.output;
    sim::json state = Report();
    ASSERT_EQ(state["printers"].size(), 1u);
    EXPECT_EQ(state["printers"][0]["name"], "POS TR-A1T");
    EXPECT_EQ(state["installFolder"]["present"], true);
}

TEST_F(Qelsim, RefusesWhatItCannotDoAndChangesNothing) {
    std::filesystem::create_directories(machine_);
    std::ofstream(machine_ / "notes.txt") << "not a machine";
    Outcome replace = Run({"new", machine_.string(), "--replace"});
    EXPECT_EQ(replace.status, 1);
    EXPECT_TRUE(std::filesystem::exists(machine_ / "notes.txt"));
    EXPECT_NE(Run({"report"}).output.find("no machine in"), std::string::npos);

    std::filesystem::remove_all(machine_);
    ASSERT_EQ(Run({"new", machine_.string()}).status, 0);
    // The first line is valid and only the second is wrong. The script's total of 0 at the end
    // shows that a bad file is refused whole, without keeping its good steps.
    Outcome user = Run({"user", File("bad.steps", "dialog 105 click IDOK\nmessagebox answer IDYES twice\n")});
    EXPECT_EQ(user.status, 1);
    EXPECT_NE(user.output.find("bad.steps, line 2: unknown word \"twice\""), std::string::npos) << user.output;
    EXPECT_EQ(Run({"unplug", "7"}).status, 1);
    // An unknown command exits with 2, while a known command that fails exits with 1.
    EXPECT_EQ(Run({"frobnicate"}).status, 2);
    sim::UseMachine(machine_);
    EXPECT_EQ(sim::control::UserScript().total, 0u);
}

}  // namespace
