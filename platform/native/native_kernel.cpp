// The kernel and string calls of the archive reader on plain POSIX: the
// process heap, the last error, the wide string helpers and the file time
// conversions. Local time is UTC here.
#include <cstdlib>
#include <cstring>

#include "platform/win32.h"

// Each thread has its own value. The calls of this layer set it on failure and leave the old one
// on success, so it means something only after a failed call.
static thread_local DWORD lastError = 0;

DWORD WINAPI GetLastError() { return lastError; }
void WINAPI SetLastError(DWORD error) { lastError = error; }

// Any non-null value names the one heap.
HANDLE WINAPI GetProcessHeap() { return (HANDLE)&lastError; }

LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    // A request for zero bytes allocates one, so that NULL can only mean that memory ran out.
    return (flags & HEAP_ZERO_MEMORY) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
}

BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID memory) {
    free(memory);
    return TRUE;
}

int WINAPI lstrlenW(LPCWSTR s) {
    if (!s) return 0;
    int length = 0;
    while (s[length]) ++length;
    return length;
}

// max counts the terminator: with 4, "abcdef" is cut to "abc". With max at 0 or below, nothing is
// written, not even a terminator.
LPWSTR WINAPI lstrcpynW(LPWSTR dst, LPCWSTR src, int max) {
    if (max <= 0) return dst;
    int i = 0;
    for (; i < max - 1 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

// Windows-1252 in 0x80-0x9F; the other bytes are their own code points.
static const WCHAR kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The ANSI code page is Windows-1252, one unit per byte.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH src, int srcLen, LPWSTR dst, int dstLen) {
    if (!src || srcLen == 0 || srcLen < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is converted and counted, so "abc" gives 4. With an explicit length
    // the output is terminated only if the source bytes include a zero.
    int count = srcLen == -1 ? (int)strlen(src) + 1 : srcLen;
    if (dstLen == 0) return count;
    if (dstLen < count) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        BYTE b = (BYTE)src[i];
        dst[i] = (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : (WCHAR)b;
    }
    return count;
}

#define FILETIME_TICKS_PER_SECOND 10000000ull
#define FILETIME_UNIX_EPOCH 116444736000000000ull

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
static LONGLONG DaysFromCivil(int year, unsigned month, unsigned day) {
    // The year is counted from March, so that a leap day falls at its end; January and February
    // belong to the year before.
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = (unsigned)(year - era * 400);
    // The -3 wraps in unsigned arithmetic, and the sum wraps back: March counts as 0, January as
    // 10.
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1980-01-01 the era is 4, yoe 379, doy 306 and doe 138732: 584388 + 138732 - 719468 =
    // 3652 days.
    return (LONGLONG)era * 146097 + (LONGLONG)doe - 719468;
}

BOOL WINAPI DosDateTimeToFileTime(WORD fatDate, WORD fatTime, LPFILETIME fileTime) {
    // 0x5821 unpacks to day 1, month 1 and year 1980 + 44 = 2024.
    unsigned day = fatDate & 0x1F, month = (fatDate >> 5) & 0x0F, year = 1980 + (fatDate >> 9);
    // Seconds are stored in steps of two, so the field values 30 and 31 give 60 and 62 and are
    // refused below.
    unsigned seconds = (fatTime & 0x1F) * 2, minutes = (fatTime >> 5) & 0x3F, hours = fatTime >> 11;
    // February allows 29 here; the separate leap test refuses it in other years, such as 2100.
    static const unsigned kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap) ||
        hours > 23 || minutes > 59 || seconds > 59) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONGLONG unixSeconds =
        (ULONGLONG)DaysFromCivil((int)year, month, day) * 86400 + hours * 3600 + minutes * 60 + seconds;
    ULONGLONG value = unixSeconds * FILETIME_TICKS_PER_SECOND + FILETIME_UNIX_EPOCH;
    fileTime->dwLowDateTime = (DWORD)value;
    fileTime->dwHighDateTime = (DWORD)(value >> 32);
    return TRUE;
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
    *fileTime = *localFileTime;
    return TRUE;
}
