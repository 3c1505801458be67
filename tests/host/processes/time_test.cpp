// The virtual clock, the machine's time and the time conversions.
#include <chrono>

#include "machine_fixture.h"

namespace testing_processes {
namespace {

using Time = OnMachine;

// Checks that sleeping moves a virtual clock, that the machine's time is its start time plus that
// clock, and that conversions between DOS, system and file times are right at their limits. Value
// and Make turn a FILETIME into a single 64-bit number and back, so that times can be compared and
// written as plain counts of 100 ns.
uint64_t Value(const FILETIME& time) { return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }
FILETIME Make(uint64_t value) { return FILETIME{DWORD(value), DWORD(value >> 32)}; }

TEST_F(Time, SleepAdvancesTheVirtualClockNotRealTime) {
    auto realStart = std::chrono::steady_clock::now();
    DWORD ticks = GetTickCount();

    Sleep(10 * 60 * 1000);
    Sleep(250);

    // 10 minutes are 600000 ms, and 250 more make 600250. The 64-bit count equals the same number
    // without a subtraction because the clock began at 0.
    EXPECT_EQ(GetTickCount() - ticks, 600250u);
    EXPECT_EQ(GetTickCount64(), 600250u);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(5));
}

TEST_F(Time, MachineTimeFollowsTheClockAndTheTimeZone) {
    // Sets the file time that stands for clock 0. The 1500 ms sleep then shows up as second 1 and
    // millisecond 500.
    sim::WithState("clock", [](sim::json& doc) { doc["startFileTime"] = 134120772000000000ull; });
    sim::control::SetTimeZoneBias(-480);  // UTC+8
    Sleep(1500);
    SYSTEMTIME utc, local;
    GetSystemTime(&utc);
    GetLocalTime(&local);
    // The machine started at 2026-01-05 09:00:00 UTC, a Monday.
    EXPECT_EQ(utc.wYear, 2026);
    EXPECT_EQ(utc.wMonth, 1);
    EXPECT_EQ(utc.wDay, 5);
    EXPECT_EQ(utc.wDayOfWeek, 1);
    EXPECT_EQ(utc.wHour, 9);
    EXPECT_EQ(utc.wSecond, 1);
    EXPECT_EQ(utc.wMilliseconds, 500);
    // The bias is in minutes and is what must be added to local time to get UTC, so -480 puts
    // local time 8 hours ahead: 9 + 8 = 17.
    EXPECT_EQ(local.wHour, 17);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    EXPECT_EQ(Value(now), sim::NowFileTime());
}

TEST_F(Time, DosDateAndTimeBecomeLocalFileTime) {
    // A DOS date packs years since 1980, month and day into 7, 4 and 5 bits: 0x591D is 44, 8, 29.
    // The time packs hour, minute and half seconds into 5, 6 and 5 bits: 0x6DAF is 13, 45, 15,
    // hence 13:45:30.
    struct Case {
        WORD date;
        WORD time;
        uint64_t fileTime;
    } const cases[] = {
        {0x0021, 0x0000, 119600064000000000ull},  // 1980-01-01 00:00:00
        {0x591D, 0x6DAF, 133694127300000000ull},  // 2024-08-29 13:45:30
        {0x585D, 0x0000, 133536384000000000ull},  // 2024-02-29, a leap day
        {0xFF9F, 0xBF7D, 159992927980000000ull},  // 2107-12-31 23:59:58, the last DOS time
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        FILETIME fileTime = {};
        SetLastError(0xdeadbeef);
        EXPECT_TRUE(DosDateTimeToFileTime(c.date, c.time, &fileTime));
        EXPECT_EQ(Value(fileTime), c.fileTime);
        WORD date = 0, time = 0;
        // The way back is exact because all rows have even seconds, the finest step DOS time can
        // hold.
        EXPECT_TRUE(FileTimeToDosDateTime(&fileTime, &date, &time));
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(time, c.time);
    }
}

TEST_F(Time, InvalidDosDateOrTimeIsRefused) {
    // Each row breaks one limit by as little as the fields allow. In 0x001E the low five bits are
    // 30, which doubles to second 60.
    struct Case {
        WORD date;
        WORD time;
        const char* what;
    } const cases[] = {
        {0x0000, 0x0000, "zero date"},  {0x0020, 0x0000, "day 0"},   {0x01A1, 0x0000, "month 13"},
        {0x585E, 0x0000, "2024-02-30"}, {0x591D, 0xC000, "hour 24"}, {0x591D, 0x0780, "minute 60"},
        {0x591D, 0x001E, "second 60"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FILETIME fileTime = {0x1234, 0x5678};
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(DosDateTimeToFileTime(c.date, c.time, &fileTime));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    // One 100 ns step before the earliest date DOS can express.
    FILETIME before1980 = Make(119600064000000000ull - 1);
    WORD date, time;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(FileTimeToDosDateTime(&before1980, &date, &time));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(Time, LocalFileTimeMovesByTheTimeZoneBias) {
    const uint64_t local = 133693920000000000ull;  // 2024-08-29 08:00:00
    const uint64_t utc = 133693632000000000ull;  // 2024-08-29 00:00:00
    FILETIME in = Make(local), out = {};
    // With no bias set yet, local time and UTC are the same, so the value comes back unchanged.
    EXPECT_TRUE(LocalFileTimeToFileTime(&in, &out));
    EXPECT_EQ(Value(out), local);

    sim::control::SetTimeZoneBias(-480);
    SetLastError(0xdeadbeef);
    EXPECT_TRUE(LocalFileTimeToFileTime(&in, &out));
    // 480 minutes are 288000000000 units of 100 ns, exactly the difference between the two
    // constants.
    EXPECT_EQ(Value(out), utc);
    FILETIME back = {};
    EXPECT_TRUE(FileTimeToLocalFileTime(&out, &back));
    EXPECT_EQ(Value(back), local);

    sim::control::InjectFault("LocalFileTimeToFileTime", ERROR_INVALID_PARAMETER, 1);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(LocalFileTimeToFileTime(&in, &out));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(Time, SystemTimeConvertsBothWays) {
    SYSTEMTIME date = {};
    date.wYear = 2024;
    date.wMonth = 8;
    date.wDay = 29;
    FILETIME fileTime;
    EXPECT_TRUE(SystemTimeToFileTime(&date, &fileTime));
    EXPECT_EQ(Value(fileTime), 133693632000000000ull);
    SYSTEMTIME back;
    EXPECT_TRUE(FileTimeToSystemTime(&fileTime, &back));
    EXPECT_EQ(back.wYear, 2024);
    EXPECT_EQ(back.wMonth, 8);
    EXPECT_EQ(back.wDay, 29);
    // The input left the weekday at 0, so the 4 was worked out from the date.
    EXPECT_EQ(back.wDayOfWeek, 4);  // a Thursday

    SYSTEMTIME invalid = date;
    invalid.wMonth = 0;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SystemTimeToFileTime(&invalid, &fileTime));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // The top bit is set, which makes the time negative when read as a signed 64-bit number.
    FILETIME negative = Make(0x8000000000000000ull);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(FileTimeToSystemTime(&negative, &back));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

}  // namespace
}  // namespace testing_processes
