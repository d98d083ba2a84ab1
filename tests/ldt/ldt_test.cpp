/*
 * Tests the ldt date and time routines. They format a packed YYYYMMDD date or a count of seconds
 * since midnight into a fixed-width field under a numeric layout code and a justification. They
 * parse text back under an order code, do calendar arithmetic on Julian day numbers, look up
 * weekday and month names, and work a clock that can be fixed for tests. Small in-place text field
 * helpers are covered too. Most tests run tables of rows under SCOPED_TRACE, so a failure names
 * its row. Output buffers start as "untouched", so each row shows whether a failing call left the
 * buffer alone or emptied it.
 */
#include "ldt/ldt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

namespace {

// The 12-character date of the first row is followed by 18 blanks, filling its 30-character field.
const std::string kBlanks18(18, ' ');

TEST(DateFormat, CodesAndErrors) {
    struct Row {
        const char* name;
        int length;
        YmdDate date;
        int code;
        int justification;
        int status;
        std::string text;
    } const rows[] = {
        {"month abbreviation, comma", 30, 19990503, 5341, 0, 0, "MAY 03, 1999" + kBlanks18},
        {"status line date", 9, 19990503, 2313, 0, 0, "05/03/99 "},
        {"file list date", 12, 19990503, 2343, 0, 0, "05/03/1999  "},
        {"weekday name leads", 17, 19990503, 8241, 0, 0, "Monday 03 05 1999"},
        {"weekday abbreviation leads", 14, 19990503, 7241, 0, 0, "MON 03 05 1999"},
        {"month name", 12, 19990503, 6341, 0, 0, "May 03, 1999"},
        {"comma only with blanks", 11, 19990503, 5342, 0, 0, "MAY-03-1999"},
        {"no separator", 8, 19990503, 4230, 0, 0, "19990503"},
        {"day alone", 2, 19990503, 30, 0, 0, "03"},
        {"year zero", 10, 503, 2343, 0, 0, "05/03/0000"},
        {"leap day", 10, 20000229, 2343, 0, 0, "02/29/2000"},
        {"right justified", 10, 19990503, 2313, 3, 0, "  05/03/99"},
        {"centred", 12, 19990503, 2313, 2, 0, "  05/03/99  "},
        {"left justified", 9, 19990503, 2313, 1, 0, "05/03/99 "},
        {"text longer than the field", 5, 19990503, 2343, 0, 1026, ""},
        {"month 13", 10, 19991303, 2343, 0, 1026, ""},
        {"month 0", 10, 19990003, 2343, 0, 1026, ""},
        {"day 0", 10, 19990500, 2343, 0, 1026, ""},
        {"30 February", 10, 19990230, 2343, 0, 1026, ""},
        {"29 February of 1900", 10, 19000229, 2343, 0, 1026, ""},
        {"negative date", 10, -19990503, 2343, 0, 1026, ""},
        {"justification 4", 10, 19990503, 2343, 4, 1026, ""},
        {"length 0", 0, 19990503, 2343, 0, 1026, "untouched"},
        {"length 31", 31, 19990503, 2343, 0, 1026, "untouched"},
        {"code 9999", 10, 19990503, 9999, 0, 1044, "untouched"},
        {"two months", 10, 19990503, 2543, 0, 1044, "untouched"},
        {"first component without a middle one", 10, 19990503, 2043, 0, 1044, "untouched"},
        {"separator 5", 10, 19990503, 2345, 0, 1044, "untouched"},
        {"no last component", 10, 19990503, 2301, 0, 1044, "untouched"},
    };
    // Among the 1026 rows, bad date values and a too-short field empty the buffer, while length 0
    // or 31 leaves it untouched. Every 1044 row (unknown layout code) leaves it untouched as well.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Refilled for every row, so an "untouched" expectation really means this call wrote
        // nothing.
        char output[40] = "untouched";
        // The 4 is the size of the date argument; the last check shows any other size is refused
        // with 1026.
        EXPECT_EQ(date_format(output, row.length, &row.date, 4, row.code, row.justification),
                  row.status);
        // Comparing with a std::string reads output as a C string, so every result, the empty one
        // included, must be NUL-terminated within the 40 bytes.
        EXPECT_EQ(output, row.text);
    }
    char output[40];
    const YmdDate date = 19990503;
    EXPECT_EQ(date_format(output, 10, &date, 8, 2343, 0), 1026) << "date size other than 4";
}

// The two-digit year rows show the split: 50 to 99 go to the 1900s and 00 to 49 to the 2000s, so
// "3.5.49" is 20490503. A missing year gives year 0, e.g. 503.
TEST(DateParse, OrderCodesAndErrors) {
    struct Row {
        const char* name;
        const char* text;
        int code;
        int required;
        int status;
        YmdDate date; // what the result holds afterwards
    } const rows[] = {
        {"weekday, day, month name, year", "Mon, 3 May 1999", 324, 1, 0, 19990503},
        {"month name, day, comma", "May 3, 1999", 234, 1, 0, 19990503},
        {"one-character last component", "May 3", 23, 1, 1021, 101},
        {"no year is year 0", "May 03", 23, 1, 0, 503},
        {"ISO date", "1999-05-03", 423, 1, 0, 19990503},
        {"eight digits", "19990503", 423, 1, 0, 19990503},
        {"mixed separators", "1999/05-03", 423, 1, 1021, 101},
        {"two-digit year 99 is 1999", "3.5.99", 321, 1, 0, 19990503},
        {"two-digit year 50 is 1950", "3.5.50", 321, 1, 0, 19500503},
        {"two-digit year 49 is 2049", "3.5.49", 321, 1, 0, 20490503},
        {"two-digit year 00 is 2000", "1/1/00", 231, 1, 0, 20000101},
        {"31 February", "31/02/1999", 324, 1, 1021, 101},
        {"29 February 1900", "29 Feb 1900", 324, 1, 1021, 101},
        {"29 February 2000, full names", "Tuesday, 29 February 2000", 324, 1, 0, 20000229},
        {"month name ignoring case", "june 03 1999", 234, 1, 0, 19990603},
        {"trailing weekday", "3 May 1999 Mon", 324, 1, 0, 19990503},
        {"trailing text", "3 May 1999 xyz", 324, 1, 1021, 101},
        {"weekday alone", "Monday", 324, 1, 1021, 101},
        {"two commas", "3, 5, 1999", 321, 1, 1021, 101},
        {"unknown month name", "Mai 3 1999", 234, 1, 1021, 101},
        {"order without a day", "1999", 4, 1, 1021, 101},
        {"four-digit year in a short word", "3 May 199", 324, 1, 1021, 101},
        {"bytes above 0x7f", "\xC3\xA9 3 1999", 234, 1, 1021, 101},
        {"empty, required", "", 324, 1, 1023, 101},
        {"empty, not required", "", 324, 0, 1023, 101},
        {"blank, not required", "   ", 324, 0, 1023, 101},
        {"invalid order code", "3 May 1999", 999, 1, 1044, -1},
        {"order code with two years", "3 May 1999", 414, 1, 1044, -1},
        {"required flag 2", "3 May 1999", 324, 2, 1022, 101},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // -1 marks "not written": only the 1044 rows (invalid order code) keep it, while every
        // other failure stores 101.
        YmdDate result = -1;
        // Empty texts still get length 1, so they reach the empty-text check (1023) rather than
        // the length check (1022) that length 0 triggers.
        const int length = std::max(1, static_cast<int>(std::strlen(row.text)));
        EXPECT_EQ(date_parse(row.text, length, &result, 4, row.code, row.required), row.status);
        EXPECT_EQ(result, row.date);
    }
}

TEST(DateParse, ReadsOnlyTheGivenLength) {
    YmdDate result = -1;
    // Only the first 10 characters are read, so " and more" is never seen.
    EXPECT_EQ(date_parse("03/05/1999 and more", 10, &result, 4, 324, 1), 0);
    EXPECT_EQ(result, 19990503);
    const std::string longText(31, '1');
    result = -1;
    // A length of 31 is refused with 1022 before the result is touched, and so are date size 8 and
    // length 0.
    EXPECT_EQ(date_parse(longText.c_str(), 31, &result, 4, 324, 1), 1022);
    EXPECT_EQ(result, -1) << "refused before anything is written";
    EXPECT_EQ(date_parse("3 May 1999", 10, &result, 8, 324, 1), 1022);
    EXPECT_EQ(date_parse("3 May 1999", 0, &result, 4, 324, 1), 1022);
}

TEST(TimeParse, ClocksSuffixesAndErrors) {
    struct Row {
        const char* name;
        const char* text;
        int clock24;
        int required;
        int status;
        DaySeconds seconds;
    } const rows[] = {
        {"24:00 is the end of the day", "24:00", 1, 1, 0, 86400},
        {"24:01", "24:01", 1, 1, 1071, 0},
        {"half past midnight", "12:30AM", 0, 1, 0, 1800},
        {"one-digit seconds", "10:30:5", 1, 1, 1071, 0},
        {"PM", "10:30PM", 0, 1, 0, 22 * 3600 + 1800},
        {"blank before PM", "10:30 PM", 0, 1, 0, 22 * 3600 + 1800},
        {"P alone", "10:30P", 0, 1, 0, 22 * 3600 + 1800},
        {"blank before P alone", "10:30 P", 0, 1, 1071, 0},
        {"M is midnight", "12:00M", 0, 1, 0, 0},
        {"N is noon", "12:00N", 0, 1, 0, 12 * 3600},
        {"M needs 12:00", "12:30M", 0, 1, 1071, 0},
        {"12-hour clock without suffix", "10:30", 0, 1, 1071, 0},
        {"no colon", "1030", 1, 1, 0, 10 * 3600 + 1800},
        {"seconds", "23:59:59", 1, 1, 0, 86399},
        {"blanks around", " 9:05 ", 1, 1, 0, 9 * 3600 + 300},
        {"lower-case suffix", "9:05am", 0, 1, 0, 9 * 3600 + 300},
        {"longer than nine characters", "10:30:00 PM", 0, 1, 0, 22 * 3600 + 1800},
        {"suffix on the 24-hour clock", "10:30:00 PM", 1, 1, 1071, 0},
        {"three colons", "1:02:03:04", 1, 1, 1071, 0},
        {"hour 25", "25:00", 1, 1, 1071, 0},
        {"hour 13 with PM", "13:00PM", 0, 1, 1071, 0},
        {"minute 60", "10:60", 1, 1, 1071, 0},
        {"three hour digits", "100:00", 1, 1, 1071, 0},
        {"colon only", ":", 1, 1, 1071, 0},
        {"empty, required", "", 1, 1, 1073, 0},
        {"blank, required", "   ", 1, 1, 1073, 0},
        {"empty, not required", "", 1, 0, 1071, 0},
        {"clock flag 2", "10:30", 2, 1, 1044, -1},
        {"required flag 2", "10:30", 1, 2, 1072, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // -1 marks "not written": only the 1044 row (clock flag 2) keeps it, while every other
        // failure stores 0.
        DaySeconds result = -1;
        // Length 9, whatever the text holds, as the header reader passes it.
        EXPECT_EQ(time_parse(row.text, 9, &result, 2, row.clock24, row.required), row.status);
        EXPECT_EQ(result, row.seconds);
    }
    DaySeconds result = -1;
    // Length 0 and a size other than 2 give 1072; a time behind 30 leading blanks is rejected with
    // 1071.
    EXPECT_EQ(time_parse("10:30", 0, &result, 2, 1, 1), 1072);
    EXPECT_EQ(time_parse("10:30", 9, &result, 3, 1, 1), 1072);
    const std::string tooLong = std::string(30, ' ') + "10:30";
    EXPECT_EQ(time_parse(tooLong.c_str(), 9, &result, 2, 1, 1), 1071);
}

TEST(TimeFormat, FormatsAndErrors) {
    struct Row {
        const char* name;
        DaySeconds time;
        int length;
        int code;
        int justification;
        int status;
        std::string text;
    } const rows[] = {
        {"midnight", 0, 6, 0, 0, 0, "12:00M"},
        {"noon", 12 * 3600, 6, 0, 0, 0, "12:00N"},
        {"after midnight", 1800, 6, 0, 0, 0, "12:30A"},
        {"morning", 3900, 6, 0, 0, 0, "01:05A"},
        {"after noon", 12 * 3600 + 3000, 6, 0, 0, 0, "12:50P"},
        {"afternoon", 13 * 3600 + 300, 6, 0, 0, 0, "01:05P"},
        {"end of day, 12-hour", 86400, 6, 0, 0, 0, "12:00M"},
        {"end of day, 24-hour", 86400, 5, 1, 0, 0, "24:00"},
        {"seconds, 24-hour", 3600, 8, 3, 0, 0, "01:00:00"},
        {"seconds, 12-hour", 13 * 3600 + 5, 9, 2, 0, 0, "01:00:05P"},
        {"status line time", 86399, 9, 3, 3, 0, " 23:59:59"},
        {"too long for the field", 3600, 5, 3, 0, 1076, ""},
        {"negative", -1, 9, 3, 0, 1076, "untouched"},
        {"after 24:00", 86401, 9, 3, 0, 1076, "untouched"},
        {"length 10", 0, 10, 3, 0, 1076, "untouched"},
        {"code 4", 0, 9, 4, 0, 1044, ""},
        {"justification 5", 0, 9, 3, 5, 1076, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Negative times, times after 86400 and length 10 leave the buffer untouched, while a
        // too-short field, code 4 and justification 5 empty it.
        char output[16] = "untouched";
        EXPECT_EQ(time_format(output, row.length, &row.time, 2, row.code, row.justification),
                  row.status);
        EXPECT_EQ(output, row.text);
    }
    char output[16];
    const DaySeconds time = 0;
    // Kind 1 instead of 2 is refused with 1076 before any output.
    EXPECT_EQ(time_format(output, 9, &time, 1, 3, 0), 1076) << "kind other than 2";
}

// Formatting and parsing agree on every time of day (24:00 aside, which the 12-hour clock
// writes as midnight).
TEST(TimeFormat, RoundTripsThroughTimeParse) {
    // Stepping by 7 seconds gives 12343 times per code, from 0 to 86394, and reaches every minute
    // and a wide mix of seconds; ASSERT stops at the first mismatch instead of reporting
    // thousands.
    for (DaySeconds time = 0; time < 86400; time += 7) {
        for (int code : {2, 3}) {
            char text[10];
            ASSERT_EQ(time_format(text, 9, &time, 2, code, 0), 0);
            DaySeconds parsed = -1;
            // Code 3 writes the 24-hour clock ("01:00:00"), so it is parsed with clock24 1, while
            // code 2 writes a 12-hour time with a suffix ("01:00:05P").
            ASSERT_EQ(time_parse(text, 9, &parsed, 2, code == 3 ? 1 : 0, 1), 0) << text;
            ASSERT_EQ(parsed, time) << text;
        }
    }
}

TEST(Calendar, JulianDaysAcrossCenturies) {
    struct Row {
        YmdDate date;
        int julian;
        int weekday;
    } const rows[] = {
        {19000101, 2415021, 1}, {19000228, 2415079, 3}, {19000301, 2415080, 4},
        {20000101, 2451545, 6}, {20000229, 2451604, 2}, {20000301, 2451605, 3},
        {21000101, 2488070, 5}, {21000228, 2488128, 0}, {21000301, 2488129, 1},
        {19990503, 2451302, 1}, {10101, 1721426, 1},    {99991231, 5373484, 5},
        {50000301, 3547332, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.date);
        int year, month, day;
        // Splitting and packing again must return the same date. The rows put 1900, 2000 and 2100
        // around the end of February, so the century leap rules are checked; weekday 0 is Sunday,
        // matching weekday_name(0).
        date_split(row.date, &year, &month, &day);
        EXPECT_EQ(date_pack(year, month, day), row.date);
        EXPECT_EQ(date_julian(year, month, day), row.julian);
        EXPECT_EQ(date_weekday(year, month, day), row.weekday);
    }
    EXPECT_EQ(date_weekday(0, 1, 1), 6) << "year 0 is a leap year before 1 January of year 1";
}

TEST(Calendar, DaysBetweenCountsBothEnds) {
    // Both ends are counted and order does not matter: adjacent days give 2 and the same day 1.
    // Across 29 February 2000 the count is 3, but across 1900 and 2100 it is 2.
    EXPECT_EQ(date_days_between(19991231, 20000101), 2);
    EXPECT_EQ(date_days_between(20000101, 19991231), 2);
    EXPECT_EQ(date_days_between(19990503, 19990503), 1);
    EXPECT_EQ(date_days_between(19000228, 19000301), 2);
    EXPECT_EQ(date_days_between(20000228, 20000301), 3);
    EXPECT_EQ(date_days_between(21000228, 21000301), 2);
    EXPECT_EQ(date_days_between(19000101, 21000101), 2488070 - 2415021 + 1);
    EXPECT_EQ(date_days_between(20240501, 20240531), 31) << "expiry after 30 days";
}

TEST(Calendar, LeapYearsAndMonthLengths) {
    EXPECT_EQ(date_is_leap(1900), 0);
    EXPECT_EQ(date_is_leap(2000), 1);
    EXPECT_EQ(date_is_leap(2100), 0);
    EXPECT_EQ(date_is_leap(2024), 1);
    EXPECT_EQ(date_is_leap(2023), 0);
    EXPECT_EQ(date_days_in_month(1900, 2), 28);
    EXPECT_EQ(date_days_in_month(2000, 2), 29);
    EXPECT_EQ(date_days_in_month(1999, 4), 30);
    EXPECT_EQ(date_days_in_month(1999, 12), 31);
    EXPECT_EQ(date_days_in_month(1999, 0), 0);
    EXPECT_EQ(date_days_in_month(1999, 13), 0);
}

// Damaged values never overflow and never index outside the tables.
TEST(Calendar, ExtremeValuesStayDefined) {
    // Each pair passes value and ~value: ~INT_MIN is INT_MAX and ~-1 is 0, so the span between the
    // extremes must still come out as at least 1.
    for (int value : {INT_MIN, -1, 0, INT_MAX}) {
        SCOPED_TRACE(value);
        const int weekday = date_weekday(value, value, value);
        EXPECT_GE(weekday, 0);
        EXPECT_LE(weekday, 6);
        (void)date_julian(value, value, value);
        EXPECT_GE(date_days_between(value, ~value), 1);
    }
    // A year too large for eight digits saturates at INT_MAX rather than wrapping.
    EXPECT_EQ(date_pack(INT_MAX, 12, 31), INT_MAX);
    EXPECT_EQ(date_days_between(INT_MAX, INT_MIN), date_days_between(INT_MIN, INT_MAX));
}

TEST(Names, TablesAndAbbreviations) {
    // Indexes outside the tables give "Illegal", or "ILL" as an abbreviation; abbreviations are
    // three upper-case letters.
    EXPECT_STREQ(weekday_name(0), "Sunday");
    EXPECT_STREQ(weekday_name(6), "Saturday");
    EXPECT_STREQ(weekday_name(7), "Illegal");
    EXPECT_STREQ(weekday_name(-1), "Illegal");
    EXPECT_STREQ(month_name(1), "January");
    EXPECT_STREQ(month_name(12), "December");
    EXPECT_STREQ(month_name(0), "Illegal");
    EXPECT_STREQ(month_name(13), "Illegal");
    EXPECT_STREQ(weekday_abbrev(3), "WED");
    EXPECT_STREQ(month_abbrev(9), "SEP");
    EXPECT_STREQ(month_abbrev(0), "ILL");
}

// Each thread has its own abbreviation buffer: the message reader and the file filter window
// format and parse dates at the same time.
TEST(Names, AbbreviationsBelongToTheirThread) {
    // 200000 calls per thread give the two threads many chances to overlap. Each writes only to
    // its own flag, which is read only after join.
    auto repeat = [](int month, const char* expected, bool* allRight) {
        *allRight = true;
        for (int round = 0; round < 200000; ++round) {
            const char* abbreviation = month_abbrev(month);
            if (std::strcmp(abbreviation, expected) != 0) {
                *allRight = false;
            }
        }
    };
    bool januaryRight = false, februaryRight = false;
    std::thread january(repeat, 1, "JAN", &januaryRight);
    std::thread february(repeat, 2, "FEB", &februaryRight);
    january.join();
    february.join();
    EXPECT_TRUE(januaryRight);
    EXPECT_TRUE(februaryRight);
}

TEST(Clock, CanBeFixedAndReleased) {
    // The fixed clock is also seen by another thread, so unlike the abbreviation buffers it is
    // shared by the whole process.
    ldt_set_fixed_clock(20240229, 13 * 3600 + 5);
    EXPECT_EQ(date_today(), 20240229);
    EXPECT_EQ(time_now(), 13 * 3600 + 5);
    YmdDate seenByAnotherThread = 0;
    std::thread([&seenByAnotherThread] { seenByAnotherThread = date_today(); }).join();
    EXPECT_EQ(seenByAnotherThread, 20240229);

    ldt_clear_fixed_clock();
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
    localtime_r(&seconds, &local);
    const YmdDate realToday = date_pack(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    const YmdDate today = date_today();
    // After release the clock follows the local calendar; a count of 2 allows for midnight passing
    // between the two readings.
    EXPECT_TRUE(today == realToday || date_days_between(today, realToday) == 2) << today;
    const DaySeconds now = time_now();
    EXPECT_GE(now, 0);
    // time_now ranges over 0 to 86400 inclusive.
    EXPECT_LE(now, 86400);
}

TEST(TextFields, DeleteAndInsert) {
    char text[8] = "abc";
    // Positions are 1-based and 0 means the last character: deleting 1 from "abc" leaves "bc", and
    // deleting 0 from "bc" leaves "b". Positions beyond the text, negative ones, and any deletion
    // from an empty text give 1007.
    EXPECT_EQ(text_delete_char(text, 1), 0);
    EXPECT_STREQ(text, "bc");
    EXPECT_EQ(text_delete_char(text, 0), 0);
    EXPECT_STREQ(text, "b");
    EXPECT_EQ(text_delete_char(text, 2), 1007);
    EXPECT_EQ(text_delete_char(text, -1), 1007);
    EXPECT_EQ(text_delete_char(text, 1), 0);
    EXPECT_EQ(text_delete_char(text, 0), 1007) << "empty text";

    std::strcpy(text, "ac");
    // Position 0 appends, and so does one past the last character (5 for "abcd"). The last
    // argument bounds the buffer including the terminator: "abcd" plus one character needs 6
    // bytes, so 5 gives 1007.
    EXPECT_EQ(text_insert_char(text, 2, 'b', 999), 0);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(text_insert_char(text, 0, 'd', 5), 0);
    EXPECT_STREQ(text, "abcd");
    EXPECT_EQ(text_insert_char(text, 1, 'x', 5), 1007) << "the longer text would not fit";
    EXPECT_EQ(text_insert_char(text, 6, 'x', 999), 1007);
    EXPECT_EQ(text_insert_char(text, 5, 'e', 6), 0);
    EXPECT_STREQ(text, "abcde");
}

TEST(TextFields, FindPadJustifyTrimCompare) {
    // Positions are 1-based, and 0 means not found, also for an empty text.
    EXPECT_EQ(text_find_char("a/b/c", '/', 0), 2);
    EXPECT_EQ(text_find_char("a/b/c", '/', 1), 4);
    EXPECT_EQ(text_find_char("abc", '/', 0), 0);
    EXPECT_EQ(text_find_char("", '/', 0), 0);

    struct PadRow {
        const char* name;
        const char* text;
        int size;
        int mode;
        int status;
        const char* result;
    } const padRows[] = {
        {"all blanks", "ab", 5, 1, 0, "    "},    {"blanks in front", "ab", 5, 2, 0, "  ab"},
        {"blanks behind", "ab", 5, 3, 0, "ab  "}, {"longer text", "abcdef", 5, 3, 0, "abcdef"},
        {"mode 4", "ab", 5, 4, 1017, "ab"},       {"size 0", "ab", 0, 3, 1017, "ab"},
    };
    for (const PadRow& row : padRows) {
        SCOPED_TRACE(row.name);
        char text[16];
        std::strcpy(text, row.text);
        EXPECT_EQ(text_pad(text, row.size, row.mode), row.status);
        EXPECT_STREQ(text, row.result);
    }

    struct JustifyRow {
        const char* text;
        int mode;
        const char* result;
    } const justifyRows[] = {
        {"  a b  ", 1, "a b    "}, {"  a b  ", 3, "    a b"}, {"ab    ", 2, "  ab  "},
        {"ab     ", 2, "  ab   "}, {"ab ", 2, " ab"},         {"   ", 3, "   "},
        {"  ab", 0, "  ab"},
    };
    for (const JustifyRow& row : justifyRows) {
        SCOPED_TRACE(std::string(row.text) + " mode " + std::to_string(row.mode));
        char text[16];
        std::strcpy(text, row.text);
        text_justify(text, row.mode);
        EXPECT_STREQ(text, row.result);
    }

    struct TrimRow {
        const char* text;
        char c;
        int mode;
        const char* result;
    } const trimRows[] = {
        {"xxabxx", 'x', 1, "abxx"}, {"xxabxx", 'x', 2, "xxab"}, {"xxabxx", 'x', 3, "ab"},
        {"   ", ' ', 2, "   "},     {"   ", ' ', 3, ""},        {"ab", ' ', 3, "ab"},
        {"   ", ' ', 1, ""},        {"xx", 'x', 2, "xx"},       {"", ' ', 2, ""},
        {" a ", ' ', 2, " a"},
    };
    for (const TrimRow& row : trimRows) {
        SCOPED_TRACE(std::string(row.text) + " mode " + std::to_string(row.mode));
        char text[16];
        std::strcpy(text, row.text);
        text_trim(text, row.c, row.mode);
        EXPECT_STREQ(text, row.result);
    }

    // Mode 1 is exact, mode 2 ignores case, mode 3 matches the pattern as a prefix of the text,
    // and mode 4 does both. The sign orders the texts, as "abc" before "abd" shows.
    EXPECT_EQ(text_compare("Monday", "Monday", 1), 0);
    EXPECT_NE(text_compare("Monday", "MONDAY", 1), 0);
    EXPECT_EQ(text_compare("Monday", "MONDAY", 2), 0);
    EXPECT_NE(text_compare("Monday", "Mon", 2), 0);
    EXPECT_EQ(text_compare("Monday", "Mon", 3), 0);
    EXPECT_NE(text_compare("Mo", "Mon", 3), 0) << "a pattern longer than the text";
    EXPECT_EQ(text_compare("monday", "MON", 4), 0);
    EXPECT_LT(text_compare("abc", "abd", 1), 0);
}

} // namespace
