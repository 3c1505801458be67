// The switches of a deployment run, read from command lines as deployment
// tools write them.
#include <gtest/gtest.h>

#include <string>

#include "common/deployment_switches.h"
#include "platform/host/core/machine.h"

namespace {

// One command line, the set of switches it is read with, and what each field must hold afterwards.
// The set matters as much as the text: the same argument can be a switch in one set and unknown in
// another.
struct Case {
    const char16_t* commandLine;
    SwitchSet set;
    bool quiet;
    // Seconds, 0 when no wait is given. It is also 0 when the value is malformed, and in the
    // uninstaller's set, where "/wait:5" is accepted without being unknown or malformed.
    DWORD wait;
    const char16_t* log;
    bool malformed;
    // The first argument that is no switch of the set, without its quotes; later ones are dropped,
    // so "/quieter /qq --s" leaves "/quieter". This and the fields below have defaults so that
    // rows which don't concern them can stop early.
    const char16_t* unknown = u"";
    bool usage = false;
    bool msi = false;
};

// The rows for wait mark its range: 86400 is taken, 86401 is malformed. The twenty-digit value
// does not fit a DWORD and must be refused, not wrapped round to a number that looks valid. A bad
// value makes the line malformed but does not undo the rest: "/quiet /log" is still quiet, with an
// empty log path.
const Case kCases[] = {
    {u"", SetupSwitches, false, 0, u"", false},
    {u"/quiet", SetupSwitches, true, 0, u"", false},
    {u"/QUIET", UninstallerSwitches, true, 0, u"", false},
    {u"/q", SetupSwitches, true, 0, u"", false},
    {u"/s", SetupSwitches, true, 0, u"", false},
    {u"/S /wait:120", SetupSwitches, true, 120, u"", false},
    // Both programs take the same spellings; the uninstaller takes no wait.
    {u"/q", InstallerSwitches, true, 0, u"", false},
    {u"/S", UninstallerSwitches, true, 0, u"", false},
    {u"/quiet /wait:5", UninstallerSwitches, true, 0, u"", false},
    // Whole arguments only; the first one that is none is kept.
    {u"/quieter /qq --s", SetupSwitches, false, 0, u"", false, u"/quieter"},
    {u"x/quiet", SetupSwitches, false, 0, u"", false, u"x/quiet"},
    {u"/quiet /norestart", InstallerSwitches, true, 0, u"", false, u"/norestart"},
    {u"/quiet \"C:\\a folder\"", UninstallerSwitches, true, 0, u"", false, u"C:\\a folder"},
    {u"/Upgrade /quiet", SetupSwitches, true, 0, u"", false},
    {u"/Upgrade /quiet", InstallerSwitches, true, 0, u"", false, u"/Upgrade"},
    // A tail for the wizard keeps its own "/S"; the other spellings are setup's.
    {u"/Upgrade /S", SetupUpgradeSwitches, false, 0, u"", false},
    {u"/Upgrade -s /verysilent", SetupUpgradeSwitches, true, 0, u"", false},
    // The usage, and a quiet run asked for it.
    {u"/?", SetupSwitches, false, 0, u"", false, u"", true},
    {u"-? /quiet", InstallerSwitches, true, 0, u"", false, u"", true},
    {u"/HELP", UninstallerSwitches, false, 0, u"", false, u"", true},
    {u"--help", SetupUpgradeSwitches, false, 0, u"", false, u"", true},
    // The log's value behind ":" or "=", or in the next argument.
    {u"/log C:\\logs\\pos.log /quiet", SetupSwitches, true, 0, u"C:\\logs\\pos.log", false},
    {u"-LOG \"C:\\my logs\\pos.log\"", InstallerSwitches, false, 0, u"C:\\my logs\\pos.log", false},
    {u"/log=pos.log", UninstallerSwitches, false, 0, u"pos.log", false},
    {u"/quiet /wait 30", SetupSwitches, true, 30, u"", false},
    {u"/quiet /log", SetupSwitches, true, 0, u"", true},
    {u"/logfile:x.log", SetupSwitches, false, 0, u"", false, u"/logfile:x.log"},
    {u"\t/quiet\t", InstallerSwitches, true, 0, u"", false},
    {u"/log:C:\\logs\\pos.log /quiet", SetupSwitches, true, 0, u"C:\\logs\\pos.log", false},
    {u"/LOG:\"C:\\my logs\\pos.log\"", InstallerSwitches, false, 0, u"C:\\my logs\\pos.log", false},
    {u"\"/log:C:\\my logs\\pos.log\" /quiet", UninstallerSwitches, true, 0, u"C:\\my logs\\pos.log", false},
    {u"/wait:0", InstallerSwitches, false, 0, u"", false},
    {u"/wait:86400", InstallerSwitches, false, 86400, u"", false},
    {u"/wait:86401", InstallerSwitches, false, 0, u"", true},
    {u"/wait:", InstallerSwitches, false, 0, u"", true},
    {u"/wait:-5", InstallerSwitches, false, 0, u"", true},
    {u"/wait:10s", InstallerSwitches, false, 0, u"", true},
    {u"/wait:99999999999999999999", InstallerSwitches, false, 0, u"", true},
    {u"/log:", InstallerSwitches, false, 0, u"", true},
    {u"/log:\"\"", InstallerSwitches, false, 0, u"", true},
    // Handed on to the one-click installer, it would read as "-u " and a folder.
    {u"/log:\"C:\\logs\\a -u b.log\" /quiet", SetupSwitches, true, 0, u"", true},
    {u"/log:\"C:\\logs\\a -U b.log\"", SetupSwitches, false, 0, u"C:\\logs\\a -U b.log", false},
    // The MSI's custom action runs the one-click installer and the
    // uninstaller with "/msi"; nothing else takes it.
    {u"/quiet /MSI /log:C:\\pos.log", InstallerSwitches, true, 0, u"C:\\pos.log", false, u"", false, true},
    {u"-msi", InstallerSwitches, false, 0, u"", false, u"", false, true},
    {u"/quiet /msi", UninstallerSwitches, true, 0, u"", false, u"/msi"},
    {u"/quiet /msi", SetupSwitches, true, 0, u"", false, u"/msi"},
    {u"/quiet /msiexec", InstallerSwitches, true, 0, u"", false, u"/msiexec"},
};

TEST(DeploymentSwitches, AreReadFromWholeArgumentsWithoutRegardToCase) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(sim::Utf8(c.commandLine));
        DeploymentSwitches switches;
        // With nullptr as the end the line is read up to its terminator; NothingBehindTheEndIsRead
        // covers a given end.
        ReadDeploymentSwitches(c.commandLine, nullptr, c.set, &switches);
        EXPECT_EQ(bool(switches.Quiet), c.quiet);
        EXPECT_EQ(switches.WaitSeconds, c.wait);
        // Both sides become UTF-8 strings because comparing the raw character pointers would
        // compare addresses, and so that a failure prints readable text.
        EXPECT_EQ(sim::Utf8(switches.LogPath), sim::Utf8(c.log));
        EXPECT_EQ(bool(switches.Malformed), c.malformed);
        EXPECT_EQ(sim::Utf8(switches.Unknown), sim::Utf8(c.unknown));
        EXPECT_EQ(bool(switches.Usage), c.usage);
        EXPECT_EQ(bool(switches.Msi), c.msi);
        // Any one of the three is enough, whether or not the line asks for quiet: "/wait:" alone
        // gives true though Quiet is false. A wait or a log path that was read well does not
        // count.
        EXPECT_EQ(bool(RefusesQuietRun(switches)), c.malformed || c.unknown[0] || c.usage);
    }
}

// Deployment tools and the people who write their scripts use the
// spellings of the installer tools they know.
TEST(DeploymentSwitches, EveryQuietSpellingIsTakenByEveryProgram) {
    for (const char16_t* spelling :
         {u"/quiet", u"-quiet", u"--quiet", u"/Q", u"-q", u"/qn", u"/QN", u"/s", u"-S", u"/silent", u"-SILENT",
          u"/verysilent", u"/VerySilent", u"/passive", u"-passive"}) {
        // SetupUpgradeSwitches is left out on purpose: there "/S" belongs to the wizard and does
        // not make the run quiet, as the table above shows.
        for (SwitchSet set : {SetupSwitches, InstallerSwitches, UninstallerSwitches}) {
            SCOPED_TRACE(sim::Utf8(spelling) + " in set " + std::to_string(set));
            DeploymentSwitches switches;
            ReadDeploymentSwitches(spelling, nullptr, set, &switches);
            EXPECT_TRUE(switches.Quiet);
            EXPECT_EQ(sim::Utf8(switches.Unknown), "");
        }
    }
    // Near misses must come back letter for letter as unknown, not be taken for the closest
    // switch. Two dashes work for "--quiet" but not for "--q" or "--silent", and "/quiet" takes no
    // value.
    for (const char16_t* near : {u"--q", u"--silent", u"/quiet:yes", u"//quiet", u"quiet", u"/qb"}) {
        SCOPED_TRACE(sim::Utf8(near));
        DeploymentSwitches switches;
        ReadDeploymentSwitches(near, nullptr, SetupSwitches, &switches);
        EXPECT_FALSE(switches.Quiet);
        EXPECT_EQ(sim::Utf8(switches.Unknown), sim::Utf8(near));
    }
}

TEST(DeploymentSwitches, ALogPathTooLongIsMalformed) {
    // 3 characters and 257 more make 260, one above the longest path that is accepted. A path too
    // long leaves LogPath empty instead of cut, so that no log goes to a different file.
    std::u16string path = u"C:\\" + std::u16string(257, u'a');
    DeploymentSwitches switches;
    ReadDeploymentSwitches((u"/log:" + path).c_str(), nullptr, SetupSwitches, &switches);
    EXPECT_TRUE(switches.Malformed);
    EXPECT_EQ(switches.LogPath[0], 0);
    // The same object is used for all three calls, so each read has to start from cleared fields;
    // otherwise Malformed would still be set in the last one.
    ReadDeploymentSwitches((u"/log:" + std::u16string(2000, u'a')).c_str(), nullptr, SetupSwitches, &switches);
    EXPECT_TRUE(switches.Malformed);
    // 259 characters, the longest that fits, must arrive complete.
    ReadDeploymentSwitches((u"/log:" + path.substr(0, 259)).c_str(), nullptr, SetupSwitches, &switches);
    EXPECT_FALSE(switches.Malformed);
    EXPECT_EQ(sim::Str(switches.LogPath), path.substr(0, 259));
}

TEST(DeploymentSwitches, NothingBehindTheEndIsRead) {
    std::u16string line = u"/quiet -u C:\\Folder /log:x";
    DeploymentSwitches switches;
    // The end lies 7 characters in, behind "/quiet" and its blank and right on "-u". The "/log:x"
    // further on would fill LogPath if the reader ran to the terminator instead.
    ReadDeploymentSwitches(line.c_str(), line.c_str() + 7, UninstallerSwitches, &switches);
    EXPECT_TRUE(switches.Quiet);
    EXPECT_EQ(switches.LogPath[0], 0);
    // Cut by the end, an argument is not whole.
    std::u16string joined = u"/quiet-u C:\\Folder";
    // The 6 characters before the end spell "/quiet" exactly, but the next one is "-" and not a
    // blank, so the argument goes on past the end and must not count. Quiet was set by the read
    // before and has to be cleared by this one.
    ReadDeploymentSwitches(joined.c_str(), joined.c_str() + 6, UninstallerSwitches, &switches);
    EXPECT_FALSE(switches.Quiet);
}

}  // namespace
