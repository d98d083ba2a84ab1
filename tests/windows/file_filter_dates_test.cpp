// The file filter's dates: what it reads from a typed text, how it names a date, and which
// files a range keeps.
#include "windows/file_filter_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// One text typed into the date field and the date it should read as, or nullopt when it must be
// refused. A YmdDate is written as a YYYYMMDD number.
struct DateCase {
    const char* name;
    std::string typed;
    std::optional<YmdDate> date;
};

void PrintTo(const DateCase& row, std::ostream* out) {
    *out << row.name;
}

class FilterDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(FilterDateTest, Reads) {
    // Compares the optional results, so a refusal must give nullopt and not some date.
    EXPECT_EQ(ParseFilterDate(GetParam().typed), GetParam().date);
}

// The month comes first unless it cannot be a month, so 13/05/1999 reads as 19990513. Twenty
// leading blanks are still read, but twenty-one are refused. A text without a day or without a
// year is refused, and so is a day the month lacks.
INSTANTIATE_TEST_SUITE_P(
    Rows, FilterDateTest,
    ::testing::Values(
        // The file list writes month/day/year: typed back, it reads the same.
        DateCase{"AsTheListShowsIt", "05/03/1999", 19990503},
        DateCase{"MonthFirstWithoutZeros", "5/3/1999", 19990503},
        DateCase{"DayFirstWhenNoMonthFits", "13/05/1999", 19990513},
        DateCase{"MailStyle", "3 May 1999", 19990503},
        DateCase{"WithWeekday", "Mon, 3 May 1999", 19990503},
        DateCase{"MonthName", "May 3, 1999", 19990503},
        DateCase{"YearFirst", "1999-05-03", 19990503}, DateCase{"TwoDigitYear", "5/3/99", 19990503},
        DateCase{"AtTheEntryLimit", std::string(20, ' ') + "05/03/1999", 19990503},
        DateCase{"BeyondTheEntryLimit", std::string(21, ' ') + "05/03/1999", std::nullopt},
        DateCase{"BlanksAround", " 5/3/1999 ", 19990503},
        // Month first here too; the question names the month, so the user sees the reading.
        DateCase{"Dotted", "3.5.1999", 19990305}, DateCase{"NoYear", "5/3", std::nullopt},
        DateCase{"NoYearMonthName", "3 May", std::nullopt}, DateCase{"Empty", "", std::nullopt},
        DateCase{"Blank", "   ", std::nullopt}, DateCase{"NoDate", "yesterday", std::nullopt},
        DateCase{"NoSuchDay", "2/30/2026", std::nullopt},
        // A day is part of a date; the reader would take one from the front of the year.
        DateCase{"NoDayMonthName", "May 1999", std::nullopt},
        DateCase{"NoDayMonthNameWithComma", "May, 2001", std::nullopt},
        DateCase{"NoDayMonthNumber", "05/1999", std::nullopt},
        DateCase{"NoDayMonthNumberDashed", "5-2001", std::nullopt},
        DateCase{"NoDayYearFirst", "1999-05", std::nullopt},
        DateCase{"DayWithoutZero", "May 3 1999", 19990503},
        DateCase{"DayWrittenTogether", "03May1999", 19990503},
        DateCase{"OneNumber", "19990503", 19990503},
        DateCase{"DayEqualToTheCentury", "May 19, 1999", 19990519}),
    [](const ::testing::TestParamInfo<DateCase>& row) { return std::string(row.param.name); });

TEST(FilterDateTextTest, NamesTheMonthWithOneCapital) {
    // The month is shortened to three letters with one capital, and the day keeps its leading
    // zero.
    EXPECT_EQ(FilterDateText(19990503), "May 03, 1999");
    EXPECT_EQ(FilterDateText(20261112), "Nov 12, 2026");
}

struct RangeCase {
    const char* name;
    KeptRange range;
    YmdDate fileDate;
    // True when the file falls outside the range being kept, so the filter drops it.
    bool leaves;
};

void PrintTo(const RangeCase& row, std::ostream* out) {
    *out << row.name;
}

class KeptRangeTest : public ::testing::TestWithParam<RangeCase> {};

// Start 3 May 1999, end 10 May 1999.
TEST_P(KeptRangeTest, BoundsStay) {
    const RangeCase& row = GetParam();
    // Only Between uses the end date; Before and After compare the file's date with the start
    // alone.
    EXPECT_EQ(FileLeaves(row.range, row.fileDate, 19990503, 19990510), row.leaves);
}

// A file dated exactly on a bound never leaves. Before keeps files up to the start, Between keeps
// files from the start to the end, and After keeps files from the start on.
INSTANTIATE_TEST_SUITE_P(
    Rows, KeptRangeTest,
    ::testing::Values(RangeCase{"BeforeEarlier", KeptRange::Before, 19990502, false},
                      RangeCase{"BeforeOnStart", KeptRange::Before, 19990503, false},
                      RangeCase{"BeforeLater", KeptRange::Before, 19990504, true},
                      RangeCase{"BetweenEarlier", KeptRange::Between, 19990502, true},
                      RangeCase{"BetweenOnStart", KeptRange::Between, 19990503, false},
                      RangeCase{"BetweenOnEnd", KeptRange::Between, 19990510, false},
                      RangeCase{"BetweenLater", KeptRange::Between, 19990511, true},
                      RangeCase{"AfterEarlier", KeptRange::After, 19990502, true},
                      RangeCase{"AfterOnStart", KeptRange::After, 19990503, false},
                      RangeCase{"AfterLater", KeptRange::After, 20261112, false}),
    [](const ::testing::TestParamInfo<RangeCase>& row) { return std::string(row.param.name); });

} // namespace
