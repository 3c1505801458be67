// The string table of qelclick as compiled, and LoadStringW choosing the
// copy for the machine's user interface language.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "interface_tables.h"
#include "platform/host/core/machine.h"
#include "resource_support.h"

namespace restest {
namespace {

class StringTable : public MachineTest {};

const ExpectedText* FindText(UINT id) {
    for (const auto& text : ExpectedTexts())
        if (text.id == id) return &text;
    return nullptr;
}

const ExpectedText& TextNumber(UINT id) {
    if (const ExpectedText* text = FindText(id)) return *text;
    throw std::out_of_range("no text " + std::to_string(id));
}

// A text as stored in its string block: block id / 16 + 1, slot id % 16.
std::u16string StoredText(UINT id, WORD language) {
    auto bytes = Copy(QelclickModule(), RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
    if (!bytes) return u"(no block)";
    return StringBlock(*bytes)[id % 16];
}

// The arguments a text's placeholders take, one letter each: s for %ws
// (or %s, also wide in wsprintfW), d for an integer (%d, %u, %x).
std::string Placeholders(const std::u16string& text) {
    std::string kinds;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') continue;
        size_t at = i + 1;
        while (at < text.size() && std::u16string_view(u"-+ #0123456789").find(text[at]) != std::u16string_view::npos)
            ++at;
        if (at < text.size() && (text[at] == u'w' || text[at] == u'l' || text[at] == u'h')) ++at;
        if (at >= text.size()) {
            kinds += '?';
            break;
        }
        char16_t conversion = text[at];
        if (conversion == u'%') {
        } else if (conversion == u's' || conversion == u'S') {
            kinds += 's';
        } else if (conversion == u'd' || conversion == u'i' || conversion == u'u' || conversion == u'x' ||
                   conversion == u'X') {
            kinds += 'd';
        } else {
            kinds += '?';
        }
        i = at;
    }
    return kinds;
}

// Block b holds the texts 16 * (b - 1) to 16 * b - 1: the texts lie in
// blocks 7 and 8, and the other slots are empty.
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
                if (const ExpectedText* text = FindText(id))
                    want = language == kChinese ? text->chinese : text->english;
                EXPECT_EQ(sim::Utf8(strings[slot]), sim::Utf8(want)) << "text " << id;
            }
        }
    }
}

TEST_F(StringTable, PunctuationThatIsEasilyLost) {
    EXPECT_NE(StoredText(IDS_NO_DEVICE, kChinese).find(u"点\"向导\"进入"), std::u16string::npos);
    EXPECT_NE(StoredText(IDS_NO_DEVICE, kChinese).find(u"点\u201D取消\u201C退出"), std::u16string::npos)
        << "closing quote first";
    EXPECT_NE(StoredText(IDS_PACKAGE, kChinese).find(u"%ws,  版本"), std::u16string::npos) << "two blanks";
    for (WORD language : {kChinese, kEnglish}) {
        const std::u16string found = StoredText(IDS_FOUND_PRINTER, language);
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
        {0x0804, true},  // Chinese (PRC)
        {0x0404, true},  // Chinese (Taiwan)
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

// Every text the program loads is there in both languages, takes the
// arguments the program formats it with, and fits the buffer it is loaded
// into, or, where it is formatted further, the buffer the result ends in,
// with room for the digits of each number.
TEST_F(StringTable, EachTextTheProgramLoadsExistsInBothLanguagesAndFitsItsBuffer) {
    const struct {
        UINT id;
        int capacity;
        const char* arguments;
    } loaded[] = {
        // The install dialog's pane and Cancel button: 260-character templates.
        {IDS_NO_DEVICE, 260, ""},
        {IDS_INSTALLED, 260, "ss"},
        {IDS_INSTALL_FAILED, 260, "d"},
        {IDS_FOUND_PRINTER, 260, "s"},
        {IDS_DONE, 260, ""},
        // The uninstall dialog's tree: 1024-character templates.
        {IDS_NOTHING_FOUND, 1024, ""},
        {IDS_PACKAGE, 1024, "ssss"},
        {IDS_NO_PACKAGE, 1024, ""},
        {IDS_DRIVER, 1024, "ssdddds"},
        {IDS_NO_DRIVER, 1024, ""},
        {IDS_PRINTER, 1024, "sss"},
        {IDS_NO_PRINTER, 1024, ""},
        {IDS_FOLDER, 1024, "s"},
        // A component's removal state, formatted with the error into its
        // 256-character Status; "Removed." takes the error too and shows none.
        {IDS_REMOVED, 256, ""},
        {IDS_REMOVE_FAILED, 256, "d"},
        // The message boxes: texts of 1024 characters, the removal's caption
        // in 25 (the start-up refusal's in 64).
        {IDS_UNINSTALL_FAILED, 1024, ""},
        {IDS_UNINSTALLED, 1024, ""},
        {IDS_CAPTION, 25, ""},
        {IDS_UNSAFE_FOLDER, 1024, ""},
        {IDS_NOT_INSTALL_FOLDER, 1024, "s"},
    };
    for (LANGID ui : {LANGID(0x0409), LANGID(0x0804)}) {
        Use(ui);
        for (const auto& text : loaded) {
            SCOPED_TRACE("text " + std::to_string(text.id) + (ui == 0x0804 ? " (Chinese)" : " (English)"));
            WCHAR buffer[2048];
            int length = LoadStringW(QelclickModule(), text.id, buffer, 2048);
            ASSERT_GT(length, 0);
            std::u16string loadedText(buffer, length);
            const std::string arguments = Placeholders(loadedText);
            EXPECT_EQ(arguments, text.arguments);
            // A number takes at most 11 characters (-2147483648), a string
            // argument is not counted.
            int fixed = length + 11 * int(std::count(arguments.begin(), arguments.end(), 'd'));
            EXPECT_LT(fixed, text.capacity);
        }
    }
}

TEST_F(StringTable, LoadStringWCutsToTheBufferAndTerminates) {
    for (LANGID ui : {LANGID(0x0409), LANGID(0x0804)}) {
        Use(ui);
        const ExpectedText& text = TextNumber(IDS_UNINSTALL_FAILED);
        const std::u16string& full = ui == 0x0804 ? text.chinese : text.english;
        WCHAR buffer[25];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        int length = LoadStringW(QelclickModule(), IDS_UNINSTALL_FAILED, buffer, 25);
        EXPECT_EQ(length, 24);
        EXPECT_EQ(std::u16string(buffer), full.substr(0, 24));

        WCHAR one[1] = {u'#'};
        EXPECT_EQ(LoadStringW(QelclickModule(), IDS_UNINSTALL_FAILED, one, 1), 0);
        EXPECT_EQ(one[0], 0);
    }
}

TEST_F(StringTable, LoadStringWWithoutBufferGivesTheResourceText) {
    Use(0x0804);
    LPCWSTR text = nullptr;
    int length = LoadStringW(QelclickModule(), IDS_FOUND_PRINTER, reinterpret_cast<LPWSTR>(&text), 0);
    const std::u16string& want = TextNumber(IDS_FOUND_PRINTER).chinese;
    ASSERT_EQ(length, int(want.size()));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text, length), want);
}

TEST_F(StringTable, LoadStringWForAMissingText) {
    for (UINT id : {100u, 126u, 127u, 500u}) {
        WCHAR buffer[16];
        SetLastError(0xdeadbeef);
        int length = LoadStringW(QelclickModule(), id, buffer, 16);
        DWORD error = GetLastError();
        EXPECT_EQ(length, 0) << id;
        EXPECT_EQ(error, DWORD(ERROR_RESOURCE_NAME_NOT_FOUND)) << id;
    }
}

TEST_F(StringTable, LoadStringWFault) {
    sim::control::InjectFault("LoadStringW", ERROR_NOT_ENOUGH_MEMORY, 1, RESOURCE_NAME(IDS_INSTALLED));
    WCHAR buffer[260];
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LoadStringW(QelclickModule(), IDS_INSTALLED, buffer, 260), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(LoadStringW(QelclickModule(), IDS_INSTALLED, buffer, 260), int(TextNumber(IDS_INSTALLED).english.size()));
}

}  // namespace
}  // namespace restest
