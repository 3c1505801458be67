// A process of the user, not elevated, against the log of an elevated
// quiet run: it may choose its own temporary folder (HKCU\Environment) and
// plant links and mount points in folders it can write. The run writes only
// to a plain file at the path it was given, or not at all.
#include "platform/host/files/files.h"
#include "platform/host/registry/registry.h"
#include "platform/host/spooler/spooler.h"
#include "tests/support/attacker.h"
#include "tests/support/log_reader.h"
#include "tests/support/setup_machine.h"

namespace setuptest {
namespace {

using deployment_test::kDefaultLog;
using deployment_test::LogLines;

const std::u16string kUserTemp = u"C:\\Users\\User\\mine";
const std::u16string kSystemFile = u"C:\\Windows\\System32\\settings.ini";
const std::string kSystemBytes = "[system]\r\nkept=1\r\n";

class LogAttacks : public SetupMachine {
protected:
    void SetUp() override {
        SetupMachine::SetUp();
        sim::control::WriteFileBytes(kSystemFile, kSystemBytes);
    }
    void TearDown() override {
        sim::control::SetProcessIntegrity(sim::control::Integrity::High);
        SetupMachine::TearDown();
    }

    // The user's processes get their temporary folder from the user's
    // environment, which the user may change.
    static void ChooseTemporaryFolder() {
        attacker::Act([] {
            ASSERT_TRUE(CreateDirectoryW(kUserTemp.c_str(), NULL));
            sim::registry::SetString(u"HKCU\\Environment", u"TMP", kUserTemp, REG_EXPAND_SZ);
        });
    }
};

TEST_F(LogAttacks, TheDefaultLogIsNotInTheUsersTemporaryFolder) {
    // A link under the log's name, and a folder that leads into System32.
    for (bool mountPoint : {false, true}) {
        SCOPED_TRACE(mountPoint ? "mount point" : "symbolic link");
        MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);
        sim::control::WriteFileBytes(kSystemFile, kSystemBytes);
        ChooseTemporaryFolder();
        attacker::Act([&] {
            if (mountPoint) {
                ASSERT_TRUE(RemoveDirectoryW(kUserTemp.c_str()));
                sim::control::MakeReparsePoint(kUserTemp, u"C:\\Windows\\System32", true);
            } else {
                sim::control::MakeReparsePoint(kUserTemp + u"\\POS Printer Driver for Windows.log", kSystemFile, false);
            }
        });

        EXPECT_EQ(RunSetup(u"/quiet"), std::optional<DWORD>(0));

        EXPECT_EQ(sim::control::ReadFileBytes(kSystemFile), kSystemBytes);
        EXPECT_FALSE(sim::control::FileExists(u"C:\\Windows\\System32\\POS Printer Driver for Windows.log"));
        EXPECT_EQ(LogLines(kDefaultLog).back(), "Setup\tdone\t0\tThe operation completed successfully.");
        // Made for administrators: a user can neither forge lines nor plant
        // anything there.
        attacker::Act([] {
            EXPECT_EQ(attacker::Plant(u"C:\\ProgramData\\POS Printer Driver for Windows\\Logs\\x.log"),
                      DWORD(ERROR_ACCESS_DENIED));
            HANDLE log = CreateFileW(kDefaultLog.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                     OPEN_EXISTING, 0, NULL);
            EXPECT_EQ(log, INVALID_HANDLE_VALUE);
            if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
        });
    }
}

// A log folder that a user made first is not taken over.
TEST_F(LogAttacks, ALogFolderTheUserMadeFirstIsNotUsed) {
    attacker::Act([] {
        ASSERT_TRUE(CreateDirectoryW(u"C:\\ProgramData\\POS Printer Driver for Windows", NULL));
        ASSERT_TRUE(CreateDirectoryW(u"C:\\ProgramData\\POS Printer Driver for Windows\\Logs", NULL));
    });

    EXPECT_EQ(RunSetup(u"/quiet"), std::optional<DWORD>(ERROR_INSTALL_LOG_FAILURE));

    EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
    EXPECT_FALSE(sim::control::FileExists(kDefaultLog));
}

// The administrator names a log in a folder the user can write; the user
// put a link there first. Nothing is written through it and nothing is
// installed.
TEST_F(LogAttacks, ALogThatIsALinkIsRefused) {
    const std::u16string folder = u"C:\\Users\\User\\Deploy";
    const std::u16string log = folder + u"\\pos.log";
    const std::u16string own = u"C:\\Users\\User\\notes.txt";
    const struct {
        const char* name;
        void (*plant)(const std::u16string& folder, const std::u16string& log, const std::u16string& own);
    } cases[] = {
        {"symbolic link", [](const std::u16string&, const std::u16string& log,
                             const std::u16string&) { sim::control::MakeReparsePoint(log, kSystemFile, false); }},
        {"hard link",
         [](const std::u16string&, const std::u16string& log, const std::u16string& own) {
             ASSERT_EQ(attacker::Plant(own, "the user's notes"), 0u);
             ASSERT_TRUE(CreateHardLinkW(log.c_str(), own.c_str(), NULL));
         }},
        {"mount point on the way",
         [](const std::u16string& folder, const std::u16string&, const std::u16string&) {
             ASSERT_TRUE(RemoveDirectoryW(folder.c_str()));
             sim::control::MakeReparsePoint(folder, u"C:\\Windows\\System32", true);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);
        sim::control::WriteFileBytes(kSystemFile, kSystemBytes);
        attacker::Act([&] {
            ASSERT_TRUE(CreateDirectoryW(folder.c_str(), NULL));
            c.plant(folder, log, own);
        });

        EXPECT_EQ(RunSetup(u"/quiet /log:\"" + log + u"\""), std::optional<DWORD>(ERROR_INSTALL_LOG_FAILURE));

        EXPECT_EQ(sim::control::ReadFileBytes(kSystemFile), kSystemBytes);
        EXPECT_FALSE(sim::control::FileExists(u"C:\\Windows\\System32\\pos.log"));
        EXPECT_FALSE(sim::control::FileExists(kInstallFolder));
        EXPECT_TRUE(sim::control::FileExists(own) ? sim::control::ReadFileBytes(own) == "the user's notes" : true);
    }
}

}  // namespace
}  // namespace setuptest
