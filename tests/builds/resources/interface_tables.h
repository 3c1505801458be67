// What qelclick's user interface is made of: the two dialogs in each language
// and the eighteen texts, as the product defines them. The tests compare the
// compiled resources against these tables.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace restest {

constexpr WORD kChinese = MAKELANGID(LANG_CHINESE, SUBLANG_NEUTRAL);
constexpr WORD kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL);
constexpr WORD kEnglishUs = 1033;

struct ExpectedControl {
    DWORD id;
    std::u16string className;
    std::u16string text;
    DWORD style;
    short x, y, cx, cy;
};

struct ExpectedDialog {
    WORD id;
    WORD language;
    std::u16string title;
    short cx, cy;
    std::vector<ExpectedControl> controls;  // in template (tab) order
};

struct ExpectedText {
    UINT id;
    std::u16string chinese;
    std::u16string english;
};

const std::vector<ExpectedDialog>& ExpectedDialogs();  // 105 and 106, Chinese and English
const std::vector<ExpectedText>& ExpectedTexts();      // 101 to 119

}  // namespace restest
