// Time: Sleep and the tick counts on the machine's virtual clock, the
// machine's UTC and local time, and the conversions between FILETIME,
// SYSTEMTIME and MS-DOS dates. Local time is UTC minus the machine's time
// zone bias ("timeZoneBiasMinutes" in the "system" document; no daylight
// saving time).
#include <chrono>
#include <thread>

#include "platform/host/processes/processes.h"

namespace sim {
namespace {

// FILETIME counts units of 100 nanoseconds, so a millisecond has 10,000 of them.
constexpr int64_t kTicksPerMs = 10000;
constexpr int64_t kTicksPerMinute = 60 * 1000 * kTicksPerMs;
constexpr int64_t kTicksPerDay = 24 * 60 * kTicksPerMinute;

// Days since 1601-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    // The year is taken to begin in March, which puts the leap day at its end; January and
    // February belong to the year before.
    year -= month <= 2;
    // An era is 400 years or 146097 days, after which the calendar repeats. The correction makes
    // the division round down for negative years.
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    unsigned yearOfEra = unsigned(year - era * 400);
    // Months count from March = 0, and (153 * m + 2) / 5 is the number of days before month m. For
    // 1 March 2000 the era is 5 and the day of the era 0, so the result is 730485 - 719468 +
    // 134774 = 145791.
    unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    constexpr int64_t k1601 = -134774;  // 1601-01-01 counted from 1970-01-01
    return era * 146097 + int64_t(dayOfEra) - 719468 - k1601;
}

bool IsLeap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// The month is tested before the day because DaysInMonth indexes by it. The day of the week is not
// checked. Years start where FILETIME starts, and 30827 is the last one Windows accepts.
bool ValidFields(const SYSTEMTIME& t) {
    return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
           t.wDay <= DaysInMonth(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 &&
           t.wMilliseconds < 1000;
}

// Expects fields that passed ValidFields; wDayOfWeek plays no part.
uint64_t FieldsToTicks(const SYSTEMTIME& t) {
    int64_t ticks = DaysFromCivil(t.wYear, t.wMonth, t.wDay) * kTicksPerDay;
    ticks += ((int64_t(t.wHour) * 60 + t.wMinute) * 60 + t.wSecond) * 1000 * kTicksPerMs;
    return uint64_t(ticks + int64_t(t.wMilliseconds) * kTicksPerMs);
}

// The reverse of FieldsToTicks, with the same March-based years. 0 gives Monday, 1 January 1601,
// 00:00.
SYSTEMTIME TicksToFields(uint64_t ticks) {
    SYSTEMTIME t = {};
    int64_t days = int64_t(ticks / kTicksPerDay);
    uint64_t rest = ticks % kTicksPerDay;
    t.wDayOfWeek = WORD((days + 1) % 7);  // 1601-01-01 was a Monday
    // Civil date from days since 1970-01-01.
    int64_t z = days - 134774 + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned dayOfEra = unsigned(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last term matters on the final day of an
    // era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months from March = 0 again. Day 31 of the year gives mp = 1 and day 1, which is 1 April.
    unsigned mp = (5 * dayOfYear + 2) / 153;
    unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    unsigned month = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the calendar year they belong to.
    t.wYear = WORD(int64_t(yearOfEra) + era * 400 + (month <= 2));
    t.wMonth = WORD(month);
    t.wDay = WORD(day);
    t.wMilliseconds = WORD(rest / kTicksPerMs % 1000);
    uint64_t seconds = rest / (1000 * kTicksPerMs);
    t.wSecond = WORD(seconds % 60);
    t.wMinute = WORD(seconds / 60 % 60);
    t.wHour = WORD(seconds / 3600);
    return t;
}

uint64_t Ticks(const FILETIME& time) { return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

FILETIME ToFileTime(uint64_t ticks) { return FILETIME{DWORD(ticks), DWORD(ticks >> 32)}; }

// Positive west of UTC: a bias of 60 is 36,000,000,000 ticks to subtract from UTC. Without the
// setting local time equals UTC.
int64_t BiasTicks() {
    return WithState("system", [](json& doc) { return int64_t(doc.value("timeZoneBiasMinutes", 0)); }) *
           kTicksPerMinute;
}

// FILETIME values are signed 64-bit counts: the conversions refuse the rest.
bool Shift(const FILETIME* from, int64_t by, LPFILETIME to) {
    if (!from || !to) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    int64_t value = int64_t(Ticks(*from));
    int64_t shifted = value + by;
    // The result is checked as well as the input: time 0 with a bias of 60 would become a negative
    // local time and is refused.
    if (value < 0 || shifted < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *to = ToFileTime(uint64_t(shifted));
    return true;
}

}  // namespace
}  // namespace sim

// A sleeping thread wakes at now + its delay on the machine clock; it never
// waits the real duration, only a real moment while others run.
void WINAPI Sleep(DWORD milliseconds) {
    // A zero delay only gives up the processor and does not touch the machine clock.
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    sim::ClockWait wait(milliseconds == INFINITE ? sim::kForeverMs : milliseconds, false);
    for (;;) {
        auto look = wait.Idle();
        if (look == sim::ClockWait::Look::Expired) return;
        // Only a quiet look costs a real millisecond; any other result short of expiry looks again
        // at once.
        if (look == sim::ClockWait::Look::Quiet) sim::PauseForClock(std::chrono::milliseconds(1));
    }
}

// Wraps to 0 after 2^32 ms, about 49.7 days of machine time; GetTickCount64 does not.
DWORD WINAPI GetTickCount() { return DWORD(sim::NowMs()); }

ULONGLONG WINAPI GetTickCount64() { return sim::NowMs(); }

void WINAPI GetSystemTimeAsFileTime(LPFILETIME systemTimeAsFileTime) {
    *systemTimeAsFileTime = sim::ToFileTime(sim::NowFileTime());
}

void WINAPI GetSystemTime(LPSYSTEMTIME systemTime) { *systemTime = sim::TicksToFields(sim::NowFileTime()); }

void WINAPI GetLocalTime(LPSYSTEMTIME systemTime) {
    *systemTime = sim::TicksToFields(uint64_t(int64_t(sim::NowFileTime()) - sim::BiasTicks()));
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
    if (sim::Fault("SystemTimeToFileTime")) return FALSE;
    if (!systemTime || !fileTime || !sim::ValidFields(*systemTime)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *fileTime = sim::ToFileTime(sim::FieldsToTicks(*systemTime));
    return TRUE;
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
    if (sim::Fault("FileTimeToSystemTime")) return FALSE;
    // A set top bit is a negative count, refused here because TicksToFields takes its input as
    // unsigned.
    if (!fileTime || !systemTime || int64_t(sim::Ticks(*fileTime)) < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *systemTime = sim::TicksToFields(sim::Ticks(*fileTime));
    return TRUE;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
    if (sim::Fault("FileTimeToLocalFileTime")) return FALSE;
    return sim::Shift(fileTime, -sim::BiasTicks(), localFileTime);
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
    if (sim::Fault("LocalFileTimeToFileTime")) return FALSE;
    return sim::Shift(localFileTime, sim::BiasTicks(), fileTime);
}

// MS-DOS dates: day in bits 0-4, month in 5-8, years since 1980 in 9-15;
// times: seconds / 2 in bits 0-4, minutes in 5-10, hours in 11-15.
BOOL WINAPI DosDateTimeToFileTime(WORD fatDate, WORD fatTime, LPFILETIME fileTime) {
    if (sim::Fault("DosDateTimeToFileTime")) return FALSE;
    SYSTEMTIME fields = {};
    // Seven bits of year reach from 1980 to 2107. Date 0x5821 has 44 in them, month 1 and day 1: 1
    // January 2024.
    fields.wYear = WORD(1980 + (fatDate >> 9));
    fields.wMonth = WORD((fatDate >> 5) & 0x0F);
    fields.wDay = WORD(fatDate & 0x1F);
    fields.wHour = WORD(fatTime >> 11);
    fields.wMinute = WORD((fatTime >> 5) & 0x3F);
    // The five bits can hold up to 31, that is 62 seconds; ValidFields refuses 60 and 62, and also
    // a month or day of 0.
    fields.wSecond = WORD((fatTime & 0x1F) * 2);
    if (!fileTime || !sim::ValidFields(fields)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *fileTime = sim::ToFileTime(sim::FieldsToTicks(fields));
    return TRUE;
}

BOOL WINAPI FileTimeToDosDateTime(const FILETIME* fileTime, LPWORD fatDate, LPWORD fatTime) {
    if (sim::Fault("FileTimeToDosDateTime")) return FALSE;
    if (!fileTime || !fatDate || !fatTime || int64_t(sim::Ticks(*fileTime)) < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SYSTEMTIME t = sim::TicksToFields(sim::Ticks(*fileTime));
    // Years outside this range do not fit the seven bits. Seconds are halved below, so an odd
    // second is rounded down: 59 is stored as 29 and reads back as 58.
    if (t.wYear < 1980 || t.wYear > 2107) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *fatDate = WORD(((t.wYear - 1980) << 9) | (t.wMonth << 5) | t.wDay);
    *fatTime = WORD((t.wHour << 11) | (t.wMinute << 5) | (t.wSecond / 2));
    return TRUE;
}

namespace sim::control {

// BiasTicks reads the document at each conversion, so a new bias applies from the next call on.
void SetTimeZoneBias(int minutes) {
    WithState("system", [&](json& doc) { doc["timeZoneBiasMinutes"] = minutes; });
}

}  // namespace sim::control
