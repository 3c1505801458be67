// What the user reads in qelclick's interface, in Chinese and in English: each
// dialog's title and its controls in tab order with their texts, and the
// texts of the string table. The tests compare the compiled resources against
// these tables; how the controls look and where they lie is checked for what
// the program relies on instead (dialogs_test.cpp).
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/support/resource_names.h"

namespace restest {

constexpr WORD kChinese = MAKELANGID(LANG_CHINESE, SUBLANG_NEUTRAL);
constexpr WORD kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL);
constexpr WORD kEnglishUs = 1033;

struct ExpectedControl {
    DWORD id;
    std::u16string className;
    std::u16string text;
};

struct ExpectedDialog {
    WORD id;
    WORD language;
    std::u16string title;
    std::vector<ExpectedControl> controls;  // in template (tab) order
};

struct ExpectedText {
    UINT id;
    std::u16string chinese;
    std::u16string english;
};

const std::vector<ExpectedDialog>& ExpectedDialogs();  // both dialogs, Chinese and English
const std::vector<ExpectedText>& ExpectedTexts();  // every text of the string table

}  // namespace restest
