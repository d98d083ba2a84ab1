/*
 * Calendar arithmetic on dates packed as decimal year*10000 + month*100 + day, along with weekday
 * and month names and the current local date and time. Sums are widened to 64 bits and clamped to
 * int by Saturate. The current date and time come from the local clock unless ldt_set_fixed_clock
 * has stored a fixed pair in one atomic word. date_today and time_now read that word, and
 * ldt_clear_fixed_clock resets it.
 */
#include "ldt/ldt.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>

namespace {

// Index 7 is returned for any weekday outside 0..6; 0 is Sunday, matching date_weekday.
const char* const kWeekdayNames[] = {"Sunday",   "Monday", "Tuesday",  "Wednesday",
                                     "Thursday", "Friday", "Saturday", "Illegal"};
// Index 0 stands for any month outside 1..12, so months index the array directly from 1.
const char* const kMonthNames[] = {"Illegal", "January",  "February", "March",  "April",
                                   "May",     "June",     "July",     "August", "September",
                                   "October", "November", "December"};

// Clamps to the int range: date_pack(300000, 1, 1) would be 3000000101 and yields INT_MAX.
int Saturate(std::int64_t value) {
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

// Integer division rounding towards minus infinity, so that the calendar formulas also hold for
// the years before 1 (year 0 is a date without a year).
std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
    // FloorDiv(-1, 100): C++ gives quotient 0 and remainder -1, and the signs differ, so the
    // result is -1.
    std::int64_t quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) {
        --quotient;
    }
    return quotient;
}

// Copies the first three characters and upper-cases lower-case letters, so "Monday" gives "MON";
// every name has at least three letters.
void Abbreviate(const char* name, char* buffer) {
    for (int index = 0; index < 3; ++index) {
        const char c = name[index];
        buffer[index] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    buffer[3] = '\0';
}

// The fixed clock: today in the high half, the time of day in the low half, or kRealClock.
// One word, so a reader never sees the date of one setting with the time of another.
constexpr std::uint64_t kRealClock = ~std::uint64_t{0};
// kRealClock in this word means no fixed clock is set.
std::atomic<std::uint64_t> g_fixedClock{kRealClock};

bool FixedClock(YmdDate* today, DaySeconds* now) {
    // Acquire pairs with the release stores in ldt_set_fixed_clock and ldt_clear_fixed_clock.
    const std::uint64_t fixed = g_fixedClock.load(std::memory_order_acquire);
    if (fixed == kRealClock) {
        return false;
    }
    *today = static_cast<YmdDate>(static_cast<std::uint32_t>(fixed >> 32));
    *now = static_cast<DaySeconds>(static_cast<std::uint32_t>(fixed));
    return true;
}

std::tm LocalNow() {
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

} // namespace

// The inverse of date_pack: 20240315 gives 2024, 3, 15.
void date_split(YmdDate date, int* year, int* month, int* day) {
    *year = date / 10000;
    *month = (date % 10000) / 100;
    *day = date % 100;
}

YmdDate date_pack(int year, int month, int day) {
    return Saturate(std::int64_t{year} * 10000 + std::int64_t{month} * 100 + day);
}

int date_julian(int year, int month, int day) {
    // Years below 1 count as year 1. March becomes month 0, and January and February become months
    // 10 and 11 of the year before, so the leap day falls last.
    std::int64_t shiftedYear = year < 1 ? 1 : year;
    std::int64_t shiftedMonth = month;
    if (month > 2) {
        shiftedMonth -= 3;
    } else {
        shiftedMonth += 9;
        shiftedYear -= 1;
    }
    const std::int64_t century = shiftedYear / 100;
    const std::int64_t yearOfCentury = shiftedYear - 100 * century;
    // 2000-01-01: year 1999, month 10, century 19, year of century 99 give 693960 + 36159 + 306 +
    // 1 + 1721119 = 2451545.
    return Saturate((146097 * century) / 4 + (1461 * yearOfCentury) / 4 +
                    (153 * shiftedMonth + 2) / 5 + day + 1721119);
}

int date_weekday(int year, int month, int day) {
    std::int64_t shiftedYear = year;
    std::int64_t shiftedMonth = month;
    // March becomes month 1, and January and February become months 11 and 12 of the year before;
    // FloorDiv keeps negative years right.
    if (month > 2) {
        shiftedMonth -= 2;
    } else {
        shiftedMonth += 10;
        shiftedYear -= 1;
    }
    const std::int64_t century = FloorDiv(shiftedYear, 100);
    const std::int64_t yearOfCentury = shiftedYear - 100 * century;
    // 77 is a multiple of 7, so it raises the sum without changing the weekday. For 2000-01-01: 1
    // + 99 + 28 + 24 + 4 - 38 + 77 = 195, and 195 mod 7 = 6, which is Saturday.
    const std::int64_t sum = day + yearOfCentury + FloorDiv(13 * shiftedMonth - 1, 5) +
                             FloorDiv(yearOfCentury, 4) + FloorDiv(century, 4) - 2 * century + 77;
    // Far centuries make the sum negative; the weekday must still be 0..6.
    return static_cast<int>(((sum % 7) + 7) % 7);
}

int date_is_leap(int year) {
    // Gregorian rule: 1900 is not a leap year, 2000 is.
    return (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 1 : 0;
}

int date_days_in_month(int year, int month) {
    switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return 31;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        return 28 + date_is_leap(year);
    // A month outside 1..12 has 0 days.
    default:
        return 0;
    }
}

int date_days_between(YmdDate first, YmdDate second) {
    int year, month, day;
    date_split(first, &year, &month, &day);
    const std::int64_t firstJulian = date_julian(year, month, day);
    date_split(second, &year, &month, &day);
    const std::int64_t secondJulian = date_julian(year, month, day);
    const std::int64_t difference = firstJulian - secondJulian;
    // Both ends are counted: the same date gives 1, and 20240229 with 20240301 gives 2 in either
    // order.
    return Saturate((difference < 0 ? -difference : difference) + 1);
}

const char* weekday_name(int weekday) {
    return weekday >= 0 && weekday <= 6 ? kWeekdayNames[weekday] : kWeekdayNames[7];
}

const char* month_name(int month) {
    return month >= 1 && month <= 12 ? kMonthNames[month] : kMonthNames[0];
}

const char* weekday_abbrev(int weekday) {
    // The buffer is per thread, so the pointer stays valid until the next call on the same thread.
    thread_local char buffer[4];
    Abbreviate(weekday_name(weekday), buffer);
    return buffer;
}

const char* month_abbrev(int month) {
    thread_local char buffer[4];
    Abbreviate(month_name(month), buffer);
    return buffer;
}

YmdDate date_today() {
    YmdDate today;
    DaySeconds now;
    if (FixedClock(&today, &now)) {
        return today;
    }
    const std::tm local = LocalNow();
    // tm_year counts from 1900 and tm_mon from 0.
    return date_pack(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

DaySeconds time_now() {
    YmdDate today;
    DaySeconds now;
    if (FixedClock(&today, &now)) {
        return now;
    }
    const std::tm local = LocalNow();
    // Seconds since midnight: 13:05:09 is 47109.
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

void ldt_set_fixed_clock(YmdDate today, DaySeconds now) {
    // Casting through uint32 keeps the bits of negative values, and FixedClock's casts give them
    // back. A single store keeps the date and time together.
    const std::uint64_t fixed =
        (std::uint64_t{static_cast<std::uint32_t>(today)} << 32) | static_cast<std::uint32_t>(now);
    g_fixedClock.store(fixed, std::memory_order_release);
}

void ldt_clear_fixed_clock() {
    g_fixedClock.store(kRealClock, std::memory_order_release);
}
