// kernel32's string helpers, the ANSI code page conversions and user32's
// wsprintfW, as the simulated machine provides them.
#include <iconv.h>

#include <cstdarg>
#include <string>

#include "platform/host/core/machine.h"

namespace {

// Windows-1252 differs from Latin-1 in 0x80-0x9F; 0 marks an unassigned byte.
const char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Both CP_ACP and CP_OEMCP become the machine's own ANSI page, so on a Chinese machine either
// gives 936. Decode and Encode compare against concrete numbers, so callers resolve the page
// before passing it on.
UINT ResolveCodePage(UINT codePage) {
    if (codePage == CP_ACP || codePage == CP_OEMCP) return sim::System().ansiCodePage;
    return codePage;
}

// The Chinese code page 936 is GBK, converted by the C library's iconv: a
// byte sequence it cannot read becomes the replacement character, and a
// character GBK lacks becomes the caller's default character.
std::u16string DecodeGbk(const std::string& bytes) {
    std::u16string out;
    iconv_t converter = iconv_open("UTF-16LE", "GBK");
    // Without a converter each byte becomes one replacement character, so the result is as long as
    // the input.
    if (converter == iconv_t(-1)) return std::u16string(bytes.size(), char16_t(0xFFFD));
    size_t at = 0;
    while (at < bytes.size()) {
        char16_t units[4];
        char* in = const_cast<char*>(bytes.data() + at);
        char* outp = reinterpret_cast<char*>(units);
        // One character at a time: one byte, or a lead and a trail byte.
        size_t length = static_cast<unsigned char>(bytes[at]) < 0x80 || at + 1 == bytes.size() ? 1 : 2;
        size_t inLeft = length, outLeft = sizeof units;
        // A failed try drops any partial output, resets the converter's state and moves on by one
        // byte, not two, so the second byte gets its own chance. For example 0x81 0x20 gives
        // U+FFFD followed by an ordinary space.
        if (iconv(converter, &in, &inLeft, &outp, &outLeft) == size_t(-1) || inLeft != 0) {
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
            out += char16_t(0xFFFD);
            at += 1;
            continue;
        }
        // outLeft counts the bytes still free: a character that takes one UTF-16 unit leaves 6 of
        // 8, and (8 - 6) / 2 appends one unit.
        out.append(units, (sizeof units - outLeft) / sizeof(char16_t));
        at += length;
    }
    iconv_close(converter);
    return out;
}

// usedDefault is only ever set to true here, so the caller must clear it first. When no converter
// can be opened, every character becomes the fallback.
std::string EncodeGbk(const std::u16string& text, char fallback, bool* usedDefault) {
    std::string out;
    iconv_t converter = iconv_open("GBK", "UTF-16LE");
    for (size_t i = 0; i < text.size(); ++i) {
        // A surrogate pair goes to iconv as one character, so a pair that GBK lacks yields one
        // fallback byte instead of two. A high surrogate at the very end is tried alone.
        size_t units = text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() ? 2 : 1;
        char bytes[8];
        char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data() + i));
        char* outp = bytes;
        size_t inLeft = units * sizeof(char16_t), outLeft = sizeof bytes;
        if (converter == iconv_t(-1) || iconv(converter, &in, &inLeft, &outp, &outLeft) == size_t(-1)) {
            if (converter != iconv_t(-1)) iconv(converter, nullptr, nullptr, nullptr, nullptr);
            out += fallback;
            if (usedDefault) *usedDefault = true;
        } else {
            out.append(bytes, sizeof bytes - outLeft);
        }
        i += units - 1;
    }
    if (converter != iconv_t(-1)) iconv_close(converter);
    return out;
}

// The length comes from the string object, so zero bytes inside the input are converted like
// others. A page other than UTF-8, 936 and 1252 keeps its ASCII half, and its bytes from 0x80 up
// become U+FFFD.
std::u16string Decode(UINT codePage, const std::string& bytes) {
    if (codePage == CP_UTF8) return sim::Utf16(bytes);
    if (codePage == 936) return DecodeGbk(bytes);
    std::u16string out;
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            out += char16_t(b);
        } else if (codePage == 1252) {
            // Byte 0x80 maps through the table to U+20AC, 0xE9 is already U+00E9, and an
            // unassigned byte such as 0x81 keeps its value as U+0081.
            char16_t mapped = b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b);
            out += mapped ? mapped : char16_t(b);
        } else {
            out += char16_t(0xFFFD);
        }
    }
    return out;
}

// With UTF-8 neither the fallback nor usedDefault is touched. In the other pages a character
// without a counterpart becomes the fallback and sets the flag.
std::string Encode(UINT codePage, const std::u16string& text, char fallback, bool* usedDefault) {
    if (codePage == CP_UTF8) return sim::Utf8(text);
    if (codePage == 936) return EncodeGbk(text, fallback, usedDefault);
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        if (codePage == 1252) {
            if (c >= 0xA0 && c <= 0xFF) {
                out += char(c);
                continue;
            }
            bool found = false;
            // Searches the decoding table backwards: U+20AC sits at index 0 and becomes byte 0x80.
            // The zero entries cannot match, because c is at least 0x80 here.
            for (int i = 0; i < 32 && !found; ++i) {
                if (kCp1252High[i] == c) {
                    out += char(0x80 + i);
                    found = true;
                }
            }
            if (found) continue;
        }
        out += fallback;
        if (usedDefault) *usedDefault = true;
    }
    return out;
}

// Takes the magnitude and the sign separately, so one routine serves signed and unsigned values of
// either size. A negative precision means that none was given.
void AppendNumber(std::u16string& out, unsigned long long value, bool negative, unsigned base, bool upper, int width,
                  int precision, bool leftAlign, bool zeroPad, bool alternate) {
    std::u16string digits;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The loop runs at least once, so zero still yields the digit 0.
    do {
        digits.insert(digits.begin(), char16_t(set[value % base]));
        value /= base;
    } while (value);
    // An explicit precision of 0 prints the value zero as no digits at all, as in C; width padding
    // still applies.
    if (precision == 0 && digits == u"0") digits.clear();
    while (precision > 0 && int(digits.size()) < precision) digits.insert(digits.begin(), u'0');
    std::u16string prefix;
    if (negative) prefix = u"-";
    if (alternate && base == 16 && !digits.empty()) prefix += upper ? u"0X" : u"0x";
    int length = int(prefix.size() + digits.size());
    if (leftAlign) {
        out += prefix + digits;
        for (; length < width; ++length) out += u' ';
    } else if (zeroPad && precision < 0) {
        // Zeros go between the prefix and the digits: -42 with width 6 becomes -00042. A given
        // precision turns this off, so 5 with width 8 and precision 3 is padded with spaces before
        // 005.
        out += prefix;
        for (; length < width; ++length) out += u'0';
        out += digits;
    } else {
        for (; length < width; ++length) out += u' ';
        out += prefix + digits;
    }
}

// Precision cuts the text before the width is applied: abc with width 5 and precision 2 becomes
// three spaces and ab.
void AppendText(std::u16string& out, std::u16string text, int width, int precision, bool leftAlign) {
    if (precision >= 0 && int(text.size()) > precision) text.resize(precision);
    int pad = width > int(text.size()) ? width - int(text.size()) : 0;
    if (!leftAlign) out.append(pad, u' ');
    out += text;
    if (leftAlign) out.append(pad, u' ');
}

// user32's wvsprintfW: the format subset of wsprintf with its 1024-character limit.
std::u16string FormatWide(LPCWSTR format, va_list args) {
    std::u16string out;
    for (const WCHAR* p = format; *p; ++p) {
        if (*p != u'%') {
            out += *p;
            continue;
        }
        ++p;
        if (*p == u'%') {
            out += u'%';
            continue;
        }
        bool leftAlign = false, zeroPad = false, alternate = false;
        // Flags may come in any order. A zero is taken as a flag only ahead of the width, so %08X
        // means zero padding with width 8, while the zero in %10d belongs to the number.
        for (;; ++p) {
            if (*p == u'-') leftAlign = true;
            else if (*p == u'0') zeroPad = true;
            else if (*p == u'#') alternate = true;
            else break;
        }
        int width = 0;
        while (*p >= u'0' && *p <= u'9') width = width * 10 + (*p++ - u'0');
        // -1 records that no precision was given; a point without digits after it means 0.
        int precision = -1;
        if (*p == u'.') {
            ++p;
            precision = 0;
            while (*p >= u'0' && *p <= u'9') precision = precision * 10 + (*p++ - u'0');
        }
        enum { kDefault, kShort, kLong, kWide, kInt64 } size = kDefault;
        if (*p == u'l') {
            size = kLong;
            ++p;
        } else if (*p == u'h') {
            size = kShort;
            ++p;
        } else if (*p == u'w') {
            size = kWide;
            ++p;
        } else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
            size = kInt64;
            p += 3;
        }
        // Each case leaves p on the conversion character, and the outer loop then steps past it.
        switch (*p) {
            case u'c':
            case u'C':
                // A character argument arrives promoted to int. Both letters take it as one UTF-16
                // unit, whatever the size prefix.
                AppendText(out, std::u16string(1, char16_t(va_arg(args, int))), width, -1, leftAlign);
                break;
            case u's':
            case u'S': {
                // %S, %hs and %hS read a narrow string, which is decoded with the machine's ANSI
                // page; %s, %ls, %ws, %lS and %wS read a wide one.
                bool narrow = (*p == u'S' && size != kLong && size != kWide) || size == kShort;
                std::u16string text;
                if (narrow) {
                    const char* s = va_arg(args, const char*);
                    text = s ? Decode(ResolveCodePage(CP_ACP), s) : u"(null)";
                } else {
                    const WCHAR* s = va_arg(args, const WCHAR*);
                    text = s ? std::u16string(s) : u"(null)";
                }
                AppendText(out, text, width, precision, leftAlign);
                break;
            }
            case u'd':
            case u'i': {
                // The l prefix does not widen an integer: %ld reads 32 bits, like %d. A 64-bit
                // argument needs I64, or the arguments after it would be read wrongly.
                long long value = size == kInt64 ? va_arg(args, long long) : (long long)va_arg(args, int);
                bool negative = value < 0;
                // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose
                // magnitude does not fit in a signed one.
                unsigned long long magnitude = negative ? 0ull - (unsigned long long)value : (unsigned long long)value;
                AppendNumber(out, magnitude, negative, 10, false, width, precision, leftAlign, zeroPad, false);
                break;
            }
            case u'u':
            case u'x':
            case u'X': {
                unsigned long long value =
                    size == kInt64 ? va_arg(args, unsigned long long) : (unsigned long long)va_arg(args, unsigned int);
                unsigned base = *p == u'u' ? 10 : 16;
                AppendNumber(out, value, false, base, *p == u'X', width, precision, leftAlign, zeroPad, alternate);
                break;
            }
            case u'p':
                // Pointers ignore the parsed flags and width: they print in upper case,
                // zero-filled to two digits per byte, 16 digits in a 64-bit process.
                AppendNumber(out, (unsigned long long)(uintptr_t)va_arg(args, void*), false, 16, true,
                             int(sizeof(void*) * 2), -1, false, true, false);
                break;
            // A format that ends inside a conversion must return here, since the loop's increment
            // would otherwise step over the terminator.
            default:
                // Unknown conversions copy the character itself, as user32 does.
                if (!*p) return out;
                out += *p;
                break;
        }
    }
    return out;
}

}  // namespace

int WINAPI lstrlenW(LPCWSTR s) { return s ? int(std::char_traits<char16_t>::length(s)) : 0; }
int WINAPI lstrlenA(LPCSTR s) { return s ? int(std::char_traits<char>::length(s)) : 0; }

// Orders by the value of the UTF-16 units, not by language rules, so B (0x42) comes before a
// (0x61). Null compares as an empty string.
int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b) {
    std::u16string x = sim::Str(a), y = sim::Str(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Both sides are lowered before comparing, so an underscore (0x5F) sorts before every ASCII
// letter.
int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b) {
    std::u16string x = sim::Lower(sim::Str(a)), y = sim::Lower(sim::Str(b));
    return x < y ? -1 : (x > y ? 1 : 0);
}

// max counts the terminator: hello with max 4 is cut to hel. A null source gives an empty string,
// and a max of 0 or less writes nothing.
LPWSTR WINAPI lstrcpynW(LPWSTR dst, LPCWSTR src, int max) {
    if (!dst || max <= 0) return dst;
    int i = 0;
    for (; src && i < max - 1 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

// The caller must provide room for the source and its terminator; neither pointer may be null.
LPWSTR WINAPI lstrcpyW(LPWSTR dst, LPCWSTR src) {
    int i = 0;
    for (; src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

LPWSTR WINAPI lstrcatW(LPWSTR dst, LPCWSTR src) {
    // The copy starts on the old terminator, so dst must already be terminated and have room for
    // both texts plus one unit.
    lstrcpyW(dst + lstrlenW(dst), src);
    return dst;
}

UINT WINAPI GetACP() { return sim::System().ansiCodePage; }

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH src, int srcLen, LPWSTR dst, int dstLen) {
    if (!src || srcLen == 0 || dstLen < 0 || (dst == nullptr && dstLen > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative length takes the terminator along, so abc with -1 converts and counts 4
    // characters. With an explicit length the output is terminated only if the source range
    // includes a zero.
    std::string bytes =
        srcLen < 0 ? std::string(src, std::char_traits<char>::length(src) + 1) : std::string(src, srcLen);
    std::u16string text = Decode(ResolveCodePage(codePage), bytes);
    // A zero dstLen asks for the size: nothing is written, and the result is the number of units
    // to allocate for the second call.
    if (dstLen == 0) return int(text.size());
    if (int(text.size()) > dstLen) {
        // A buffer that is too small is filled as far as it goes, without an added terminator, and
        // the call still returns 0.
        for (int i = 0; i < dstLen; ++i) dst[i] = text[i];
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (size_t i = 0; i < text.size(); ++i) dst[i] = text[i];
    return int(text.size());
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH src, int srcLen, LPSTR dst, int dstLen,
                               LPCCH defaultChar, LPBOOL usedDefault) {
    if (!src || srcLen == 0 || dstLen < 0 || (dst == nullptr && dstLen > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string text =
        srcLen < 0 ? std::u16string(src, std::char_traits<char16_t>::length(src) + 1) : std::u16string(src, srcLen);
    bool used = false;
    std::string bytes = Encode(ResolveCodePage(codePage), text, defaultChar ? *defaultChar : '?', &used);
    // Stored before the size checks, so a size query or a call with too small a buffer reports it
    // too.
    if (usedDefault) *usedDefault = used;
    if (dstLen == 0) return int(bytes.size());
    if (int(bytes.size()) > dstLen) {
        for (int i = 0; i < dstLen; ++i) dst[i] = bytes[i];
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (size_t i = 0; i < bytes.size(); ++i) dst[i] = bytes[i];
    return int(bytes.size());
}

int WINAPIV wsprintfW(LPWSTR out, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    // The whole text is built before out is written, so an argument may point into the output
    // buffer.
    std::u16string text = FormatWide(format, args);
    va_end(args);
    constexpr size_t kLimit = 1024;
    // At most 1023 units are kept, which with the terminator fill 1024; a caller with a buffer of
    // that size has room for any result. The returned length leaves the terminator out.
    if (text.size() > kLimit - 1) text.resize(kLimit - 1);
    for (size_t i = 0; i < text.size(); ++i) out[i] = text[i];
    out[text.size()] = 0;
    return int(text.size());
}
