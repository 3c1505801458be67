// LoadStringW: the copy of the user interface language, cut to the buffer.
// The program's string table holds text 1 in Chinese and in English
// (conformance.rc), both with the sublanguage neutral, as qelclick's does.
#include "conformance.h"

using conformance::LastError;
using conformance::Text;

CONFORMANCE_TEST(load_string_language)
{
    HINSTANCE module = GetModuleHandleW(NULL);
    LANGID language = GetUserDefaultUILanguage();
    const WCHAR* wanted = PRIMARYLANGID(language) == LANG_CHINESE ? TEXT("中文的文本") : TEXT("English text");
    WCHAR text[64] = {};
    SetLastError(0xdeadbeef);
    int length = LoadStringW(module, 1, text, 64);
    ok(length == lstrlenW(wanted) && lstrcmpW(text, wanted) == 0, "language %04x: %d, %s\n", unsigned(language),
       length, Text(text));

    // A text longer than the buffer is cut and terminated.
    length = LoadStringW(module, 2, text, 4);
    ok(length == 3 && lstrcmpW(text, TEXT("abc")) == 0, "cut: %d, %s\n", length, Text(text));

    text[0] = 'x';
    SetLastError(0xdeadbeef);
    length = LoadStringW(module, 999, text, 64);
    ok(length == 0, "missing text: %d, %s, error %u\n", length, Text(text), LastError());
}
