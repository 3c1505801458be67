/*
 * Expands a printf-like format into a fixed buffer in one pass, without allocating. Every
 * character goes through one bounded append, which drops what does not fit and notes the cut, so
 * the padding and digit code needs no bounds checks of its own. The scan goes on after a cut and
 * stops early only at a conversion it does not know. The terminator is written last, and only then
 * is the cut turned into a status.
 */
#include "common/bounded_format.h"

namespace {

const SIZE_T kMaxCapacity = 2147483647;

// Appends characters while room is left; remembers when something was cut.
struct Output {
    LPWSTR text;
    SIZE_T room;  // characters that may still be written before the terminator
    // Never exceeds room, so text[length] is always a valid place for the terminator.
    SIZE_T length;
    bool cut;
};

// With a capacity of 4, room is 3: "abcd" stores "abc", and the "d" only sets cut.
void Put(Output& out, WCHAR c) {
    if (out.length < out.room) {
        out.text[out.length++] = c;
    } else {
        out.cut = true;
    }
}

void PutRepeated(Output& out, WCHAR c, int count) {
    for (int i = 0; i < count; ++i) Put(out, c);
}

struct Conversion {
    bool leftAlign;
    bool zeroPad;
    int width;
    int precision;  // -1 when none is given
};

// Precision limits the characters taken and width pads with blanks: "%5.2s" with "abc" gives three
// blanks and "ab". The "0" flag has no effect on text.
void PutText(Output& out, const Conversion& conversion, LPCWSTR text) {
    if (!text) text = TEXT("(null)");
    int length = 0;
    while (text[length] && (conversion.precision < 0 || length < conversion.precision)) ++length;
    int pad = conversion.width > length ? conversion.width - length : 0;
    if (!conversion.leftAlign) PutRepeated(out, TEXT(' '), pad);
    for (int i = 0; i < length; ++i) Put(out, text[i]);
    if (conversion.leftAlign) PutRepeated(out, TEXT(' '), pad);
}

// Takes the sign apart from the magnitude, so that zeros can go between the two.
void PutNumber(Output& out, const Conversion& conversion, DWORD magnitude, bool negative, DWORD base, bool upper) {
    const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // A DWORD needs at most 10 decimal or 8 hexadecimal digits. They are collected lowest first
    // and written out backwards.
    WCHAR digits[12];
    int count = 0;
    do {
        digits[count++] = (WCHAR)digitSet[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    // As in printf, a zero with precision 0 has no digits at all, though its width still pads.
    if (conversion.precision == 0 && count == 1 && digits[0] == TEXT('0')) count = 0;
    int zeros = conversion.precision > count ? conversion.precision - count : 0;
    int length = (negative ? 1 : 0) + zeros + count;
    int pad = conversion.width > length ? conversion.width - length : 0;
    // Zero padding turns the blanks into zeros behind the sign: "%05d" with -42 has pad 2 and
    // gives "-0042". A precision or "-" overrides it: "%05.3d" with 7 gives two blanks and "007".
    if (conversion.zeroPad && !conversion.leftAlign && conversion.precision < 0) {
        zeros += pad;
        pad = 0;
    }
    if (!conversion.leftAlign) PutRepeated(out, TEXT(' '), pad);
    if (negative) Put(out, TEXT('-'));
    PutRepeated(out, TEXT('0'), zeros);
    while (count > 0) Put(out, digits[--count]);
    if (conversion.leftAlign) PutRepeated(out, TEXT(' '), pad);
}

}  // namespace

HRESULT FormatToBufferV(LPWSTR destination, SIZE_T capacity, LPCWSTR format, va_list arguments) {
    // Not even a terminator fits here, so destination is left untouched.
    if (capacity == 0) return FORMAT_E_INVALID_PARAMETER;
    if (capacity > kMaxCapacity) {
        destination[0] = 0;
        return FORMAT_E_INVALID_PARAMETER;
    }
    Output out = {destination, capacity - 1, 0, false};
    HRESULT result = S_OK;
    for (LPCWSTR p = format; *p; ++p) {
        if (*p != TEXT('%')) {
            Put(out, *p);
            continue;
        }
        ++p;
        Conversion conversion = {false, false, 0, -1};
        // Zeros before the first other digit are flags, later ones belong to the width: "%010d"
        // means zero padding and width 10.
        for (;; ++p) {
            if (*p == TEXT('-')) conversion.leftAlign = true;
            else if (*p == TEXT('0')) conversion.zeroPad = true;
            else break;
        }
        while (*p >= TEXT('0') && *p <= TEXT('9')) conversion.width = conversion.width * 10 + (*p++ - TEXT('0'));
        if (*p == TEXT('.')) {
            ++p;
            // A "." without digits means precision 0, not an absent one.
            conversion.precision = 0;
            while (*p >= TEXT('0') && *p <= TEXT('9'))
                conversion.precision = conversion.precision * 10 + (*p++ - TEXT('0'));
        }
        // The "w" is skipped only directly before "s"; "%wd" ends up as an unknown conversion.
        if (*p == TEXT('w') && p[1] == TEXT('s')) ++p;
        switch (*p) {
            case TEXT('%'):
                Put(out, TEXT('%'));
                break;
            case TEXT('s'):
                PutText(out, conversion, va_arg(arguments, LPCWSTR));
                break;
            case TEXT('d'):
            case TEXT('i'): {
                int value = va_arg(arguments, int);
                // Negating as unsigned avoids signed overflow: -2147483648 becomes the magnitude
                // 2147483648, which an int cannot hold.
                DWORD magnitude = value < 0 ? 0u - (DWORD)value : (DWORD)value;
                PutNumber(out, conversion, magnitude, value < 0, 10, false);
                break;
            }
            case TEXT('u'):
                PutNumber(out, conversion, va_arg(arguments, DWORD), false, 10, false);
                break;
            case TEXT('x'):
            case TEXT('X'):
                PutNumber(out, conversion, va_arg(arguments, DWORD), false, 16, *p == TEXT('X'));
                break;
            default:
                // An unknown conversion cannot consume its argument safely.
                result = FORMAT_E_INVALID_PARAMETER;
                break;
        }
        // A format that ends inside a conversion, such as "%5", leaves p on the terminator;
        // another ++p would run past it.
        if (result != S_OK || *p == 0) break;
    }
    destination[out.length] = 0;
    // An unknown conversion outranks a cut, so the caller sees the invalid format even when the
    // text was also too long.
    if (result == S_OK && out.cut) result = FORMAT_E_INSUFFICIENT_BUFFER;
    return result;
}

HRESULT FormatToBuffer(LPWSTR destination, SIZE_T capacity, LPCWSTR format, ...) {
    va_list arguments;
    va_start(arguments, format);
    HRESULT result = FormatToBufferV(destination, capacity, format, arguments);
    va_end(arguments);
    return result;
}
