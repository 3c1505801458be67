// LoadStringW: the copy of the user interface language, cut to the buffer.
// The program's string table holds text 1 in Chinese and in English
// (conformance.rc), both with the sublanguage neutral, as qelclick's does.
// The Chinese ANSI code page 936 converts Chinese text both ways.
#include "conformance.h"

using conformance::LastError;
using conformance::Text;

CONFORMANCE_TEST(load_string_language) {
    HINSTANCE module = GetModuleHandleW(NULL);
    LANGID language = GetUserDefaultUILanguage();
    const WCHAR* wanted = PRIMARYLANGID(language) == LANG_CHINESE ? TEXT("中文的文本") : TEXT("English text");
    WCHAR text[64] = {};
    SetLastError(0xdeadbeef);
    int length = LoadStringW(module, 1, text, 64);
    ok(length == lstrlenW(wanted) && lstrcmpW(text, wanted) == 0, "language %04x: %d, %s\n", unsigned(language), length,
       Text(text));

    // A text longer than the buffer is cut and terminated.
    length = LoadStringW(module, 2, text, 4);
    ok(length == 3 && lstrcmpW(text, TEXT("abc")) == 0, "cut: %d, %s\n", length, Text(text));

    text[0] = 'x';
    SetLastError(0xdeadbeef);
    length = LoadStringW(module, 999, text, 64);
    ok(length == 0, "missing text: %d, %s, error %u\n", length, Text(text), LastError());
}

CONFORMANCE_TEST(code_page_936_round_trip) {
    const char gbk[] = "POS \xd6\xd0\xce\xc4";  // "POS 中文" in code page 936
    WCHAR wide[16] = {};
    SetLastError(0xdeadbeef);
    int length = MultiByteToWideChar(936, 0, gbk, -1, wide, 16);
    ok(length == 7 && lstrcmpW(wide, TEXT("POS 中文")) == 0, "to UTF-16: %d, %s, error %u\n", length, Text(wide),
       LastError());

    char narrow[16] = {};
    BOOL usedDefault = TRUE;
    length = WideCharToMultiByte(936, 0, TEXT("POS 中文"), -1, narrow, 16, NULL, &usedDefault);
    ok(length == 9 && std::string(narrow) == gbk && !usedDefault, "to 936: %d, %s, default %d\n", length, narrow,
       usedDefault);

    // A character the code page lacks becomes the default character.
    const WCHAR missing[] = {0x0E01, 0};  // Thai
    usedDefault = FALSE;
    length = WideCharToMultiByte(936, 0, missing, -1, narrow, 16, NULL, &usedDefault);
    ok(length == 2 && narrow[0] == '?' && usedDefault, "missing character: %d, %02x, default %d\n", length,
       unsigned(static_cast<unsigned char>(narrow[0])), usedDefault);
}
