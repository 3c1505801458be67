// The string table of qelclick as compiled, and LoadStringW choosing the
// copy for the machine's user interface language.
#include <gtest/gtest.h>

#include "interface_tables.h"
#include "platform/host/core/machine.h"
#include "resource_support.h"

namespace restest {
namespace {

class StringTable : public MachineTest {};

const ExpectedText& TextNumber(UINT id) {
    for (const auto& text : ExpectedTexts())
        if (text.id == id) return text;
    throw std::out_of_range("no text " + std::to_string(id));
}

// Block b holds the texts 16 * (b - 1) to 16 * b - 1: 101 to 111 lie in
// block 7, 112 to 119 in block 8, and the other slots are empty.
TEST_F(StringTable, BlocksSevenAndEightInBothLanguages) {
    for (WORD language : {kChinese, kEnglish}) {
        for (WORD block : {7, 8}) {
            SCOPED_TRACE("block " + std::to_string(block) + " language " + std::to_string(language));
            auto bytes = Copy(QelclickModule(), RT_STRING, MAKEINTRESOURCEW(block), language);
            ASSERT_TRUE(bytes);
            std::vector<std::u16string> strings = StringBlock(*bytes);
            for (UINT slot = 0; slot < 16; ++slot) {
                UINT id = (block - 1) * 16 + slot;
                std::u16string want;
                if (id >= 101 && id <= 119) want = language == kChinese ? TextNumber(id).chinese : TextNumber(id).english;
                EXPECT_EQ(sim::Utf8(strings[slot]), sim::Utf8(want)) << "text " << id;
            }
        }
    }
}

TEST_F(StringTable, PunctuationThatIsEasilyLost) {
    auto chinese = StringBlock(*Copy(QelclickModule(), RT_STRING, MAKEINTRESOURCEW(7), kChinese));
    EXPECT_NE(chinese[101 - 96].find(u"点\"向导\"进入"), std::u16string::npos);
    EXPECT_NE(chinese[101 - 96].find(u"点\u201D取消\u201C退出"), std::u16string::npos) << "closing quote first";
    EXPECT_NE(chinese[106 - 96].find(u"%ws,  版本"), std::u16string::npos) << "two blanks";
    for (WORD language : {kChinese, kEnglish}) {
        auto block8 = StringBlock(*Copy(QelclickModule(), RT_STRING, MAKEINTRESOURCEW(8), language));
        const std::u16string& found = block8[117 - 112];
        ASSERT_GE(found.size(), 5u);
        EXPECT_EQ(found.substr(found.size() - 5), u"...\r\n");
    }
}

struct LanguageCase {
    LANGID uiLanguage;
    bool chinese;
};

// Through the program's own module, as qelclick asks for its texts.
TEST_F(StringTable, LoadStringWPicksTheLanguageOfTheUserInterface) {
    const LanguageCase cases[] = {
        {0x0409, false},  // English (United States)
        {0x0809, false},  // English (United Kingdom)
        {0x0407, false},  // German: no copy of its own, English
        {0x0804, true},   // Chinese (PRC)
        {0x0404, true},   // Chinese (Taiwan)
    };
    for (const auto& c : cases) {
        Use(c.uiLanguage);
        for (const auto& text : ExpectedTexts()) {
            SCOPED_TRACE("language " + std::to_string(c.uiLanguage) + " text " + std::to_string(text.id));
            WCHAR buffer[1024];
            SetLastError(0xdeadbeef);
            int length = LoadStringW(sim::resources::ProgramModule(), text.id, buffer, 1024);
            const std::u16string& want = c.chinese ? text.chinese : text.english;
            EXPECT_EQ(sim::Utf8(buffer), sim::Utf8(want));
            EXPECT_EQ(length, int(want.size()));
        }
    }
}

TEST_F(StringTable, LoadStringWCutsToTheBufferAndTerminates) {
    for (LANGID ui : {LANGID(0x0409), LANGID(0x0804)}) {
        Use(ui);
        const ExpectedText& text = TextNumber(114);
        const std::u16string& full = ui == 0x0804 ? text.chinese : text.english;
        WCHAR buffer[25];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        int length = LoadStringW(QelclickModule(), 114, buffer, 25);
        EXPECT_EQ(length, 24);
        EXPECT_EQ(std::u16string(buffer), full.substr(0, 24));

        WCHAR one[1] = {u'#'};
        EXPECT_EQ(LoadStringW(QelclickModule(), 114, one, 1), 0);
        EXPECT_EQ(one[0], 0);
    }
}

TEST_F(StringTable, LoadStringWWithoutBufferGivesTheResourceText) {
    Use(0x0804);
    LPCWSTR text = nullptr;
    int length = LoadStringW(QelclickModule(), 117, reinterpret_cast<LPWSTR>(&text), 0);
    const std::u16string& want = TextNumber(117).chinese;
    ASSERT_EQ(length, int(want.size()));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text, length), want);
}

TEST_F(StringTable, LoadStringWForAMissingText) {
    for (UINT id : {100u, 120u, 127u, 500u}) {
        WCHAR buffer[16];
        SetLastError(0xdeadbeef);
        int length = LoadStringW(QelclickModule(), id, buffer, 16);
        DWORD error = GetLastError();
        EXPECT_EQ(length, 0) << id;
        EXPECT_EQ(error, DWORD(ERROR_RESOURCE_NAME_NOT_FOUND)) << id;
    }
}

TEST_F(StringTable, LoadStringWFault) {
    sim::control::InjectFault("LoadStringW", ERROR_NOT_ENOUGH_MEMORY, 1, "103");
    WCHAR buffer[260];
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LoadStringW(QelclickModule(), 103, buffer, 260), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(LoadStringW(QelclickModule(), 103, buffer, 260), int(TextNumber(103).english.size()));
}

}  // namespace
}  // namespace restest
