// The exact, case-sensitive text tests behind every name comparison.
#include <gtest/gtest.h>

#include "common/text_search.h"

namespace {

TEST(TextSearch, FindTextGivesTheFirstPlaceOfThePart) {
    const struct {
        const char16_t* text;
        const char16_t* part;
        int at;  // -1: not found
    } cases[] = {
        {u"/quiet-u C:\\x -u D:\\y", u"-u ", 6},
        {u"-u", u"-u ", -1},
        {u"-U C:\\x", u"-u ", -1},
        {u"C:\\s\\qelpack.inf_amd64\\qelpack.inf", u"qelpack.inf", 5},
        {u"C:\\s\\QelPack.inf", u"qelpack.inf", -1},
        {u"", u"qelrend6.dll", -1},
    };
    for (const auto& c : cases) {
        LPCWSTR found = FindText(c.text, c.part);
        EXPECT_EQ(found ? int(found - c.text) : -1, c.at) << int(&c - cases);
    }
    EXPECT_EQ(FindText(NULL, u"qelrend6.dll"), nullptr);
}

TEST(TextSearch, SameTextComparesWholeTextsUnitByUnit) {
    const struct {
        const char16_t* first;
        const char16_t* second;
        BOOL same;
    } cases[] = {
        {u"qelremove", u"qelremove", TRUE},
        {u"QELREMOVE", u"qelremove", FALSE},
        {u"USB001", u"USB0010", FALSE},
        {u"POS TR-A5", u"POS TR-A5+", FALSE},
        {u"", u"", TRUE},
        {u"", u"x", FALSE},
        // Texts a locale comparison may take as equal: a soft hyphen, and a
        // letter with a combining accent against the accented letter.
        {u"TR-A1T", u"TR-\u00ADA1T", FALSE},
        {u"\u00C5", u"A\u030A", FALSE},
        {NULL, NULL, TRUE},
        {NULL, u"", FALSE},
        {u"", NULL, FALSE},
    };
    for (const auto& c : cases) EXPECT_EQ(SameText(c.first, c.second), c.same) << int(&c - cases);
}

}  // namespace
