// The deployment log as a deployment tool reads it back: UTF-8 with one byte
// order mark, one line per step with time, step, result, error code and the
// system's text for it.
#include <string>
#include <vector>

#include "common/folder_security.h"
#include "common/install_log.h"
#include "platform/host/files/files.h"
#include "platform/host/security/security.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/log_reader.h"

namespace {

using deployment_test::LogLines;

const std::u16string kLog = u"C:\\Users\\User\\deploy.log";

// The log is written by a program of the user: this test process on the
// machine.
class InstallLog : public qeltest::FreshMachine {
protected:
    void SetUp() override {
        FreshMachine::SetUp();
        RunAsProgram(qeltest::kDownloads + u"\\tests.exe");
    }
};

TEST_F(InstallLog, EachStepIsOneLineAfterOneByteOrderMark) {
    ASSERT_TRUE(StartInstallLog(kLog.c_str()));
    LogStep(u"Unpack the driver package", u"done", 0);
    LogStep(u"Install printer POS TR-A1T on port USB001", u"failed", ERROR_ACCESS_DENIED);
    LogStep(u"Upload the driver package", u"failed", 0x80070005);
    LogStep(u"Odd code", u"failed", 4242);

    EXPECT_EQ(LogLines(kLog), (std::vector<std::string>{
                                  "Unpack the driver package\tdone\t0\tThe operation completed successfully.",
                                  "Install printer POS TR-A1T on port USB001\tfailed\t5\tAccess is denied.",
                                  "Upload the driver package\tfailed\t0x80070005\tAccess is denied.",
                                  "Odd code\tfailed\t4242\t",
                              }));
}

TEST_F(InstallLog, ASecondWriterAppendsWithoutASecondByteOrderMark) {
    ASSERT_TRUE(StartInstallLog(kLog.c_str()));
    LogStep(u"First", u"done", 0);
    // The second program of a run opens the same file afresh.
    ASSERT_TRUE(StartInstallLog(kLog.c_str()));
    LogStep(u"Second", u"done", 0);

    auto bytes = sim::control::ReadFileBytes(kLog);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->find("\xEF\xBB\xBF", 3), std::string::npos);
    EXPECT_EQ(LogLines(kLog), (std::vector<std::string>{"First\tdone\t0\tThe operation completed successfully.",
                                                        "Second\tdone\t0\tThe operation completed successfully."}));
}

// A step of a fixed name keeps its data in a sixth field of its own.
TEST_F(InstallLog, DataGoesInAFieldOfItsOwn) {
    ASSERT_TRUE(StartInstallLog(kLog.c_str()));
    LogStepData(u"Restart to put a file in place", u"C:\\Windows\\System32\\spool\\x.dll", u"waits",
                ERROR_SUCCESS_REBOOT_REQUIRED);
    LogStepData(u"Create the printer", u"", u"failed", ERROR_ACCESS_DENIED);

    EXPECT_EQ(LogLines(kLog),
              (std::vector<std::string>{"Restart to put a file in place\twaits\t3010\tThe requested operation is "
                                        "successful. Changes will not be effective until the system is "
                                        "rebooted.\tC:\\Windows\\System32\\spool\\x.dll",
                                        "Create the printer\tfailed\t5\tAccess is denied."}));
}

TEST_F(InstallLog, TextsAreUtf8AndCannotBreakTheLayout) {
    ASSERT_TRUE(StartInstallLog(kLog.c_str()));
    LogStep(u"Install printer \u6253\u5370\u673a\tA\r\nB", u"done", 0);

    EXPECT_EQ(LogLines(kLog), (std::vector<std::string>{"Install printer \xE6\x89\x93\xE5\x8D\xB0\xE6\x9C\xBA A  "
                                                        "B\tdone\t0\tThe operation completed successfully."}));
}

// Not in the temporary folder, which the user chooses: in folders made for
// administrators, as the install folder is.
TEST_F(InstallLog, TheDefaultFileIsInAFolderOnlyAdministratorsCanChange) {
    ASSERT_TRUE(StartInstallLog(nullptr));
    EXPECT_EQ(sim::Str(InstallLogPath()), deployment_test::kDefaultLog);
    LogStep(u"Step", u"done", 0);
    EXPECT_TRUE(sim::control::ReadFileBytes(InstallLogPath()));
    for (const char16_t* folder :
         {u"C:\\ProgramData\\POS Printer Driver for Windows", u"C:\\ProgramData\\POS Printer Driver for Windows\\Logs"})
        EXPECT_TRUE(IsAdministratorsFolder(folder)) << sim::Utf8(folder);
}

// Two runs started at once both find the folders missing; the one that
// makes them second finds them made and uses them.
TEST_F(InstallLog, TheDefaultFolderThatAnotherRunMadeMeanwhileIsUsed) {
    ASSERT_TRUE(StartInstallLog(nullptr));
    sim::control::InjectFault("GetFileAttributesW", ERROR_FILE_NOT_FOUND, 1, "\\Logs");
    EXPECT_TRUE(StartInstallLog(nullptr));
    EXPECT_EQ(sim::Str(InstallLogPath()), deployment_test::kDefaultLog);
}

TEST_F(InstallLog, WithoutALogNothingIsWrittenAndTheLastErrorStays) {
    StartInstallLog(std::u16string(300, u'x').c_str());
    EXPECT_EQ(sim::Str(InstallLogPath()), u"");
    SetLastError(ERROR_SHARING_VIOLATION);
    LogStep(u"Step", u"done", 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));

    ASSERT_TRUE(StartInstallLog(kLog.c_str()));
    SetLastError(ERROR_SHARING_VIOLATION);
    LogStep(u"Step", u"failed", ERROR_ACCESS_DENIED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
}

// The run is told at its start, before it changes anything, so that a
// quiet run can end with its own code instead of going on without a log.
TEST_F(InstallLog, ALogThatCannotBeOpenedIsRefusedAtTheStart) {
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(StartInstallLog(u"C:\\No such\\folder\\deploy.log"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(sim::Str(InstallLogPath()), u"");
    SetLastError(ERROR_SHARING_VIOLATION);
    LogStep(u"Step", u"done", 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(sim::control::ReadFileBytes(u"C:\\No such\\folder\\deploy.log"));
}

// The programs a run starts work in other folders; the log stays where the
// run was started, whichever folder its programs are in later.
TEST_F(InstallLog, ARelativePathIsMadeFullOnceAtTheStart) {
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Users\\User"));
    ASSERT_TRUE(StartInstallLog(u"logs\\..\\deploy.log"));
    EXPECT_EQ(sim::Str(InstallLogPath()), kLog);
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Windows"));
    LogStep(u"Step", u"done", 0);
    EXPECT_EQ(LogLines(kLog), (std::vector<std::string>{"Step\tdone\t0\tThe operation completed successfully."}));
    EXPECT_FALSE(sim::control::ReadFileBytes(u"C:\\Windows\\deploy.log"));
}

// An elevated run writes only to a plain file at the path it was given:
// a link a user put there, a second name of another file, or a mount point
// on the way is refused, and nothing is written through it.
TEST_F(InstallLog, ALinkOrAFileWithASecondNameIsRefused) {
    const std::u16string folder = u"C:\\Users\\User\\Deploy";
    const std::u16string log = folder + u"\\deploy.log";
    const std::u16string other = u"C:\\Users\\User\\other.txt";
    const struct {
        const char* name;
        void (*make)(const std::u16string& folder, const std::u16string& log, const std::u16string& other);
    } cases[] = {
        {"symbolic link", [](const std::u16string&, const std::u16string& log,
                             const std::u16string& other) { sim::control::MakeReparsePoint(log, other, false); }},
        {"hard link",
         [](const std::u16string&, const std::u16string& log, const std::u16string& other) {
             ASSERT_TRUE(CreateHardLinkW(log.c_str(), other.c_str(), NULL));
         }},
        {"mount point on the way",
         [](const std::u16string& folder, const std::u16string&, const std::u16string&) {
             sim::control::RemovePath(folder);
             sim::control::MakeReparsePoint(folder, u"C:\\Users\\User\\Elsewhere", true);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        RunAsProgram(qeltest::kDownloads + u"\\tests.exe");
        sim::control::WriteFileBytes(other, "other");
        sim::control::MakeFolder(folder);
        sim::control::MakeFolder(u"C:\\Users\\User\\Elsewhere");
        c.make(folder, log, other);

        SetLastError(0xdeadbeef);
        EXPECT_FALSE(StartInstallLog(log.c_str()));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        LogStep(u"Step", u"done", 0);
        EXPECT_EQ(sim::control::ReadFileBytes(other), "other");
        EXPECT_FALSE(sim::control::FileExists(u"C:\\Users\\User\\Elsewhere\\deploy.log"));
    }
}

}  // namespace

namespace {

// The header line naming the account of the run and its elevation.
std::string UserLine(const std::u16string& log) {
    for (const std::string& line : LogLines(log))
        if (line.rfind("User\t", 0) == 0) return line;
    return "(no User line)";
}

}  // namespace

TEST_F(InstallLog, TheHeaderNamesTheAccountAndWhetherItIsElevated) {
    enum class Run { ElevatedAdministrator, NotElevated, System, NoToken, NoAccountName, NoElevation };
    struct Case {
        Run run;
        const char* expected;
    };
    const Case cases[] = {
        {Run::ElevatedAdministrator, "User\tnoted\t0\tThe operation completed successfully.\tQELPC\\User, elevated"},
        {Run::NotElevated, "User\tnoted\t0\tThe operation completed successfully.\tQELPC\\User, not elevated"},
        {Run::System, "User\tnoted\t0\tThe operation completed successfully.\tNT AUTHORITY\\SYSTEM, elevated"},
        {Run::NoToken, "User\tfailed\t5\tAccess is denied.\t?, elevation unknown"},
        {Run::NoAccountName, "User\tfailed\t5\tAccess is denied.\t?, elevated"},
        {Run::NoElevation, "User\tfailed\t87\tThe parameter is incorrect.\tQELPC\\User, elevation unknown"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        sim::control::ClearFaults();
        sim::control::SetProcessIntegrity(c.run == Run::NotElevated ? sim::control::Integrity::Medium
                                                                    : sim::control::Integrity::High);
        sim::control::SetProcessAccount(c.run == Run::System ? sim::control::Account::System
                                                             : sim::control::Account::User);
        if (c.run == Run::NoToken) sim::control::InjectFault("OpenProcessToken", ERROR_ACCESS_DENIED);
        if (c.run == Run::NoAccountName) sim::control::InjectFault("LookupAccountSidW", ERROR_ACCESS_DENIED);
        // Windows before 6.0 knows no TokenElevation: the second query fails.
        if (c.run == Run::NoElevation)
            sim::control::InjectFault("GetTokenInformation", ERROR_INVALID_PARAMETER, 1, "", 1);
        const std::u16string log = u"C:\\Users\\User\\header" + sim::Utf16(std::to_string(index++)) + u".log";
        ASSERT_TRUE(StartInstallLog(log.c_str()));
        SetLastError(1234);
        LogRunHeader(u"tests");
        EXPECT_EQ(GetLastError(), 1234u);
        EXPECT_EQ(UserLine(log), c.expected);
    }
    sim::control::ClearFaults();
    sim::control::SetProcessIntegrity(sim::control::Integrity::High);
    sim::control::SetProcessAccount(sim::control::Account::User);
}
