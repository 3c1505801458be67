// The diagnostic trace: one line on the debugger output, whole or not at all.
#include <string>
#include <vector>

#include "installer/shell/trace.h"
#include "tests/support/program_machine.h"

namespace {

using Trace = qeltest::ProgramMachine;

// Checks what TraceMessage puts on the debugger output: a formatted text and its line feed as two
// writes, or nothing when a limit is exceeded. Only writes of this process are kept.
std::vector<std::u16string> MyWrites() {
    std::vector<std::u16string> writes;
    for (const auto& write : sim::control::DebugWrites())
        if (write.pid == getpid()) writes.push_back(write.text);
    return writes;
}

TEST_F(Trace, EachLineIsTheTextThenALineFeed) {
    TraceMessage("Remove file:%ws, %d, errcode:%d.", u"C:\\Windows\\System32\\spool\\drivers\\x64\\qelrend6.dll", 0,
                 32);
    // The cast makes the code a signed value, so 0x80070002 is printed as -2147024894.
    TraceMessage("DoUploadDriverPackage, %ws, code:%d.", u"", int(0x80070002));

    EXPECT_EQ(MyWrites(), (std::vector<std::u16string>{
                              u"Remove file:C:\\Windows\\System32\\spool\\drivers\\x64\\qelrend6.dll, 0, errcode:32.",
                              u"\n",
                              u"DoUploadDriverPackage, , code:-2147024894.",
                              u"\n",
                          }));
}

TEST_F(Trace, ALineOf767CharactersIsWrittenWholeAndOneOf768NotAtAll) {
    // The two brackets of the format count too: 765 + 2 = 767 characters.
    const std::u16string fits(767 - 2, u'x');
    const std::u16string tooLong(768 - 2, u'y');
    TraceMessage("<%ws>", fits.c_str());
    TraceMessage("<%ws>", tooLong.c_str());
    // The line that is too long leaves no line feed behind either.
    EXPECT_EQ(MyWrites(), (std::vector<std::u16string>{u"<" + fits + u">", u"\n"}));
}

TEST_F(Trace, AFormatOf256BytesOrMoreIsIgnored) {
    // With its terminator, a format of 255 characters fills 256 bytes.
    const std::string fits(255, 'a');
    const std::string tooLong(256, 'b');
    TraceMessage(fits.c_str());
    TraceMessage(tooLong.c_str());
    TraceMessage(NULL);
    EXPECT_EQ(MyWrites(), (std::vector<std::u16string>{std::u16string(255, u'a'), u"\n"}));
}

}  // namespace
