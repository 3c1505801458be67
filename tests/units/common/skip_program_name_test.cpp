// The command line tail that both entries (the freestanding Windows one and
// the simulator's) hand to wWinMain.
#include <gtest/gtest.h>

#include <string>

#include "common/command_line.h"

namespace {

struct TailCase {
    const char* what;
    std::u16string commandLine;
    std::u16string tail;
};

// A quoted name ends at its closing quote, a plain one at the first blank or tab; blanks behind
// the name are skipped, those at the end of the tail stay.
const TailCase kTailCases[] = {
    {"plain name and arguments", u"qelclick.exe -u C:\\dir", u"-u C:\\dir"},
    {"quoted name with blanks", u"\"C:\\Program Files\\x\\qelclick.exe\" -u C:\\a b", u"-u C:\\a b"},
    {"several blanks and tabs", u"qelclick.exe \t  \"a b\" c  ", u"\"a b\" c  "},
    {"tab as separator", u"qelclick.exe\targ", u"arg"},
    {"argument right after the closing quote", u"\"C:\\a b\\q.exe\"tail", u"tail"},
    {"name only", u"qelclick.exe", u""},
    {"quoted name only, blanks behind", u"\"C:\\a b\\q.exe\"   ", u""},
    {"unterminated quote takes the whole line", u"\"C:\\a b\\q.exe -u x", u""},
    {"empty line", u"", u""},
    {"quote inside a plain name ends nothing", u"C:\\a\"b c", u"c"},
};

TEST(SkipProgramName, ReturnsTheTailInsideTheGivenLine) {
    for (const TailCase& c : kTailCases) {
        // A writable copy, since SkipProgramName takes an LPWSTR. For the empty line &line[0] is
        // the terminator, so there is still a string to read.
        std::u16string line = c.commandLine;
        LPWSTR tail = SkipProgramName(&line[0]);
        EXPECT_EQ(c.tail, std::u16string(tail)) << c.what;
        // The tail must point into the line itself: "qelclick.exe\targ" has 16 characters and a
        // tail of 3, so the offset is 13.
        EXPECT_EQ(line.size() - c.tail.size(), size_t(tail - &line[0])) << c.what;
    }
}

}  // namespace
