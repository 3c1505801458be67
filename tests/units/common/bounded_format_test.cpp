/*
 * Exercises FormatToBuffer through its two outcomes, the HRESULT and what is left in the buffer,
 * because a refused or cut call still has a defined effect on the buffer. Cutting, odd capacities
 * and the conversions are tested apart, the last as pairs of actual and expected results.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/bounded_format.h"

namespace {

TEST(FormatToBuffer, CutsToCapacityAndAlwaysTerminates) {
    WCHAR out[8];
    for (auto& c : out) c = u'#';
    // Capacity 5 counts the terminator, so of eight letters four are kept, "ABCD" and a zero in
    // out[4]; the '#' filling shows any write past that.
    EXPECT_EQ(FormatToBuffer(out, 5, TEXT("%ws"), TEXT("ABCDEFGH")), FORMAT_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(out), u"ABCD");
    EXPECT_EQ(out[5], u'#');  // nothing written behind the capacity
}

TEST(FormatToBuffer, ZeroAndHugeCapacities) {
    WCHAR out[4] = {u'x', u'y', 0, 0};
    EXPECT_EQ(FormatToBuffer(out, 0, TEXT("abc")), FORMAT_E_INVALID_PARAMETER);
    EXPECT_EQ(out[0], u'x');
    // 2147483648 is 2^31, one above the largest signed 32-bit value. Unlike capacity 0, which
    // leaves the 'x', this refusal empties the string.
    EXPECT_EQ(FormatToBuffer(out, SIZE_T(2147483648u), TEXT("abc")), FORMAT_E_INVALID_PARAMETER);
    EXPECT_EQ(out[0], 0);
}

TEST(FormatToBuffer, ConversionsThePathsAndNamesUse) {
    struct Case {
        std::u16string expected;
        HRESULT result;
    };
    WCHAR out[64];
    auto run = [&](HRESULT result) { return Case{std::u16string(out), result}; };
    // All rows share one buffer. Initializers run in order and run() copies the text at once, so
    // the next call cannot spoil it.
    const Case cases[][2] = {
        {run(FormatToBuffer(out, 64, TEXT("USB%.3d"), 7)), {u"USB007", S_OK}},
        {run(FormatToBuffer(out, 64, TEXT("USB%.3d"), 1234)), {u"USB1234", S_OK}},
        {run(FormatToBuffer(out, 64, TEXT("%04x"), 0x3C)), {u"003c", S_OK}},
        {run(FormatToBuffer(out, 64, TEXT("%.32ws"), TEXT("0123456789012345678901234567890123456789"))),
         {u"01234567890123456789012345678901", S_OK}},
        {run(FormatToBuffer(out, 64, TEXT("usbprint\\%ws%ws"), TEXT("ABC"), TEXT("4721"))),
         {u"usbprint\\ABC4721", S_OK}},
        {run(FormatToBuffer(out, 64, TEXT("%ws\\%s"), TEXT("C:\\Program Files (x86)"), TEXT("POS"))),
         {u"C:\\Program Files (x86)\\POS", S_OK}},
        {run(FormatToBuffer(out, 64, TEXT("%d|%d|%u"), -5, int(0x80004001u), 4000000000u)),
         {u"-5|-2147467263|4000000000", S_OK}},
        {run(FormatToBuffer(out, 64, TEXT("%-4d|%4ws|100%%"), 7, TEXT("ab"))), {u"7   |  ab|100%", S_OK}},
        {run(FormatToBuffer(out, 64, TEXT("%q"), 1)), {u"", FORMAT_E_INVALID_PARAMETER}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c[0].expected, c[1].expected);
        EXPECT_EQ(c[0].result, c[1].result) << std::string(c[1].expected.begin(), c[1].expected.end());
    }
}

}  // namespace
