#include <gtest/gtest.h>

#include "platform/host/core/machine.h"
#include "tests/support/fresh_machine.h"

namespace {

using Strings = qeltest::FreshMachine;

TEST_F(Strings, WsprintfFormatsTheProgramsConversions) {
    WCHAR out[1100];
    EXPECT_EQ(wsprintfW(out, u"USB%.3d", 7), 6);
    EXPECT_EQ(std::u16string(out), u"USB007");
    EXPECT_EQ(wsprintfW(out, u"USB%.3d", 1234), 7);
    EXPECT_EQ(std::u16string(out), u"USB1234");
    wsprintfW(out, u"%04x", 0x3c);
    EXPECT_EQ(std::u16string(out), u"003c");
    wsprintfW(out, u"0x%x", 0x80070005u);
    EXPECT_EQ(std::u16string(out), u"0x80070005");
    wsprintfW(out, u"%d", int(0x80070005u));
    EXPECT_EQ(std::u16string(out), u"-2147024891");
    wsprintfW(out, u"%.4ws|%.32ws", u"0fe6abcdef", u"POS TR-A1T");
    EXPECT_EQ(std::u16string(out), u"0fe6|POS TR-A1T");
    wsprintfW(out, u"%hs", "narrow");
    EXPECT_EQ(std::u16string(out), u"narrow");
}

TEST_F(Strings, WsprintfStopsAt1023Characters) {
    std::u16string longText(2000, u'x');
    WCHAR out[1100];
    EXPECT_EQ(wsprintfW(out, u"%ws", longText.c_str()), 1023);
    EXPECT_EQ(std::u16string(out).size(), 1023u);
}

TEST_F(Strings, AnsiConversionSizesAndShortBuffers) {
    WCHAR wide[8];
    SetLastError(0xdeadbeef);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 8), 4);
    EXPECT_EQ(std::u16string(wide), u"abc");
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcdef", -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

    char narrow[4] = {};
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"POS TR", 3, narrow, 3, nullptr, nullptr), 3);
    EXPECT_EQ(std::string(narrow, 3), "POS");
    BOOL usedDefault = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u6253", 1, narrow, 3, nullptr, &usedDefault), 1);
    EXPECT_EQ(narrow[0], '?');
    EXPECT_TRUE(usedDefault);
}

}  // namespace
