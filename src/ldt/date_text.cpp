/*
 * Converts YmdDate values to text and back under the numeric format and order codes, and both
 * directions check their code with ValidComponents. date_format checks its arguments, splits the
 * date and builds the text in a Field: weekday names first, then up to three components joined by
 * the separator. FinishField then blank-fills and justifies that text. date_parse copies at most
 * 30 characters into a WorkText, trims it, strips a leading weekday and turns separators into
 * blanks. ReadComponent then consumes the components from the front in order-code order, after
 * which only a trailing weekday may remain; the date is validated and packed last.
 */
#include "ldt/internal.h"
#include "ldt/ldt.h"

#include <cstring>
#include <initializer_list>

using namespace ldt_detail;

namespace {

// Bounds the length argument of both date_format and date_parse, and sizes WorkText, which holds
// this many characters plus a terminator.
constexpr int kMaxTextLength = 30; // the longest date text and the widest date field

// Component kinds, shared by format codes and order codes.
enum class Kind { None, Year, Month, Day };

// Maps a format-code digit to the kind of component it writes; 0 and 9 give None, which
// ValidComponents reads as absent or as invalid.
Kind FormatComponentKind(int digit) {
    switch (digit) {
    case 1:
    case 4:
        return Kind::Year;
    case 2:
    case 5:
    case 6:
        return Kind::Month;
    case 3:
    case 7:
    case 8:
        return Kind::Day;
    default:
        return Kind::None;
    }
}

// Order codes know only 1 and 4 (year), 2 (month, as a number or a name) and 3 (day); 5 to 9 give
// None and so fail validation.
Kind OrderComponentKind(int digit) {
    switch (digit) {
    case 1:
    case 4:
        return Kind::Year;
    case 2:
        return Kind::Month;
    case 3:
        return Kind::Day;
    default:
        return Kind::None;
    }
}

// The three component digits of a code are valid when the last is present, a middle one is
// absent only when the first is, and no two present components are of one kind.
bool ValidComponents(const int digits[3], Kind (*kindOf)(int digit)) {
    // Examples: {5,3,4} is month, day, year and is valid; {0,3,4} is valid; {3,0,4} is refused
    // because the middle is absent while the first is present; {1,4,2} is refused because it has
    // two years.
    const int first = digits[0], middle = digits[1], last = digits[2];
    if (kindOf(last) == Kind::None) {
        return false;
    }
    // A nonzero digit without a kind, such as 9, is refused even in a slot that may be absent.
    if ((first != 0 && kindOf(first) == Kind::None) ||
        (middle != 0 && kindOf(middle) == Kind::None) || (middle == 0 && first != 0)) {
        return false;
    }
    const Kind firstKind = first != 0 ? kindOf(first) : Kind::None;
    const Kind middleKind = middle != 0 ? kindOf(middle) : Kind::None;
    const Kind lastKind = kindOf(last);
    // Absent slots count as None and take no part in the distinctness test, so {0,0,3} passes on
    // the last component alone.
    return (firstKind == Kind::None || (firstKind != middleKind && firstKind != lastKind)) &&
           (middleKind == Kind::None || middleKind != lastKind);
}

// The thousands, hundreds and tens digits are components and the units digit is the separator. For
// 5341 the digits are {5,3,4} with separator 1, and 8644 is the largest code that can pass.
bool ValidFormatCode(int code) {
    if (code < 10 || code > 8644) {
        return false;
    }
    const int digits[3] = {code / 1000, code / 100 % 10, code / 10 % 10};
    // The separator digit must be 0..4 because date_format indexes a five-entry table with it.
    return code % 10 <= 4 && ValidComponents(digits, FormatComponentKind);
}

bool ValidOrderCode(int code) {
    if (code < 1 || code > 432) {
        return false;
    }
    // For 324 the digits are {3,2,4}: day, month, four-digit year. For 3 they are {0,0,3}, a day
    // alone.
    const int digits[3] = {code / 100, code / 10 % 10, code % 10};
    return ValidComponents(digits, OrderComponentKind);
}

bool ValidDate(int year, int month, int day) {
    // Year 0 passes, so a date without a year validates; the month range is checked before
    // date_days_in_month is asked.
    return year >= 0 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= date_days_in_month(year, month);
}

// A small text built in place; appends past the capacity are dropped, and the capacity is
// larger than any date text.
struct Field {
    // Never terminated: FinishField copies exactly `used` characters, and append keeps `used` at
    // most 63.
    char chars[64];
    int used = 0;

    // Characters past 63 are dropped silently. date_format then compares `used` with `length` (at
    // most 30), so a text cut here is still refused as too long.
    void append(const char* text) {
        while (*text != '\0' && used < static_cast<int>(sizeof chars) - 1) {
            chars[used++] = *text++;
        }
    }
    void append(char c) {
        const char text[2] = {c, '\0'};
        append(text);
    }
    // Writes only the last two decimal digits, for example 1999 / 100 = 19 gives "19".
    void appendTwoDigits(int value) {
        append(static_cast<char>('0' + value / 10 % 10));
        append(static_cast<char>('0' + value % 10));
    }
};

// Digit 4 writes year 1999 as "19" then "99", and year 5 as "0005". Digits 7 and 8 write only the
// day here; date_format puts their weekday at the front.
void AppendComponent(Field& field, int digit, int year, int month, int day) {
    switch (digit) {
    case 1:
        field.appendTwoDigits(year % 100);
        break;
    case 4:
        field.appendTwoDigits(year / 100);
        field.appendTwoDigits(year % 100);
        break;
    case 2:
        field.appendTwoDigits(month);
        break;
    case 5:
        field.append(month_abbrev(month));
        break;
    case 6:
        field.append(month_name(month));
        break;
    default: // 3, 7, 8: the day
        field.appendTwoDigits(day);
        break;
    }
}

// The text being parsed: a copy of at most kMaxTextLength characters that shrinks from the front
// as components are read.
struct WorkText {
    // Holds the copy and its terminator; the live text is [start, end), and every operation only
    // narrows it except NormaliseSeparators, which rewrites characters in place.
    char chars[kMaxTextLength + 1];
    int start = 0;
    int end = 0;

    int size() const { return end - start; }
    bool empty() const { return start == end; }
    char at(int index) const { return chars[start + index]; }
    const char* front() const { return chars + start; }

    // Clamped so that start never passes end.
    void dropFront(int count) { start += count < size() ? count : size(); }
    void dropLeading(const char* set) {
        while (!empty() && std::strchr(set, at(0)) != nullptr) {
            ++start;
        }
    }
    // Only ' ' counts as a blank here.
    void trimBlanks() {
        dropLeading(" ");
        while (!empty() && chars[end - 1] == ' ') {
            --end;
        }
    }
    // The 1-based position of the first blank, or 0.
    int firstBlank() const {
        for (int index = 0; index < size(); ++index) {
            if (at(index) == ' ') {
                return index + 1;
            }
        }
        return 0;
    }
    // The whole remaining text when there is no blank.
    int firstWordLength() const {
        const int blank = firstBlank();
        return blank == 0 ? size() : blank - 1;
    }
    // The size check keeps the loop from reading past end.
    bool digitsAt(int count) const {
        if (size() < count) {
            return false;
        }
        for (int index = 0; index < count; ++index) {
            if (!IsDigit(at(index))) {
                return false;
            }
        }
        return true;
    }
    // Assumes digitsAt(count) was checked first.
    int numberAt(int count) const {
        int value = 0;
        for (int index = 0; index < count; ++index) {
            value = value * 10 + (at(index) - '0');
        }
        return value;
    }
};

// Finds the name whose abbreviation begins the first word; removes the full name when the word
// begins with it, else the abbreviation. Returns the table index, or -1 with the text unchanged.
int TakeName(WorkText& text, const char* (*nameOf)(int index), int firstIndex, int lastIndex) {
    // Matching stays within the first word, and the first table entry whose abbreviation fits
    // wins. "Mon, 3" has the word "Mon," (4 characters): "Mon" matches, "Monday" does not, so 3
    // characters are dropped, leaving ", 3". A word under three characters never matches.
    const int wordLength = text.firstWordLength();
    for (int index = firstIndex; index <= lastIndex; ++index) {
        const char* name = nameOf(index);
        const char abbreviation[4] = {name[0], name[1], name[2], '\0'};
        if (!StartsWithNoCase(text.front(), wordLength, abbreviation)) {
            continue;
        }
        const bool fullName = StartsWithNoCase(text.front(), wordLength, name);
        text.dropFront(fullName ? static_cast<int>(std::strlen(name)) : 3);
        return index;
    }
    return -1;
}

// Removes a weekday name or abbreviation and the blanks and commas after it.
bool StripWeekday(WorkText& text) {
    if (TakeName(text, weekday_name, 0, 6) < 0) {
        return false;
    }
    // Dropping the comma here keeps it out of NormaliseSeparators' one-comma limit, so "Mon, 3
    // May, 1999" still parses.
    text.dropLeading(" ,");
    return true;
}

// Reads one component of the order code from the front of the text; 0 or 1021.
int ReadComponent(WorkText& text, int digit, int* year, int* month, int* day) {
    // The position of the first blank decides how many digits a number has.
    const int blank = text.firstBlank();
    if (blank == 1) {
        return LDT_ERR_DATE_TEXT;
    }
    int taken = 0;
    int value = 0;
    // A month may be a name only when the order code reads a month and the text starts with a
    // letter; the table index is the month number.
    if (digit == 2 && !text.empty() && IsLetter(text.at(0))) {
        const int index = TakeName(text, month_name, 1, 12);
        if (index < 0) {
            return LDT_ERR_DATE_TEXT;
        }
        *month = index;
    } else if (digit == 2 || digit == 3) {
        // "3 May" has its blank at 2, so it takes one digit (day 3). "03 May" or "030599" takes
        // two digits, so numbers two wide may run together with no separator.
        if (blank == 2 && text.digitsAt(1)) {
            taken = 1;
        } else if ((blank == 0 || blank >= 3) && text.digitsAt(2)) {
            taken = 2;
        } else {
            return LDT_ERR_DATE_TEXT;
        }
        value = text.numberAt(taken);
        *(digit == 2 ? month : day) = value;
    } else if (digit == 1) {
        // A one-digit year, marked by a blank at 2, is refused.
        if (blank == 2 || !text.digitsAt(2)) {
            return LDT_ERR_DATE_TEXT;
        }
        taken = 2;
        value = text.numberAt(2);
        // Two-digit years as mail reads them: 00-49 are 2000-2049, 50-99 are 1950-1999.
        *year = value < 50 ? 2000 + value : 1900 + value;
    } else { // 4
        // A blank at positions 2 to 4 means fewer than four digits. With no blank, "19990503"
        // under 423 reads 1999, then 05, then 03.
        if ((blank != 0 && blank < 5) || !text.digitsAt(4)) {
            return LDT_ERR_DATE_TEXT;
        }
        taken = 4;
        *year = text.numberAt(4);
    }
    text.dropFront(taken);
    // Dropping the blanks puts the next component at the front, where the next call expects it.
    text.dropLeading(" ");
    return LDT_OK;
}

// Turns the one comma into a blank and "-", "." and "/" into blanks; more than one comma or more
// than one kind of separator is not a date.
bool NormaliseSeparators(WorkText& text) {
    // "1999-05-03" becomes "1999 05 03", while "1999-05/03" mixes two kinds and is refused. The
    // kind is indexed by its position in "-./".
    int commas = 0;
    bool usedKind[3] = {false, false, false};
    const char separators[] = "-./";
    for (int index = text.start; index < text.end; ++index) {
        char& c = text.chars[index];
        if (c == ',') {
            ++commas;
            c = ' ';
        } else if (const char* kind = std::strchr(separators, c); kind != nullptr) {
            usedKind[kind - separators] = true;
            c = ' ';
        }
    }
    return commas <= 1 && usedKind[0] + usedKind[1] + usedKind[2] <= 1;
}

} // namespace

int date_format(char* output, int length, const YmdDate* date, int date_size, int format_code,
                int justification) {
    // On these first failures the output is left untouched; once the code is valid it is emptied,
    // so later failures leave "".
    if (output == nullptr || date == nullptr || length < 1 || length > kMaxTextLength ||
        date_size != 4) {
        return LDT_ERR_DATE_FORMAT;
    }
    if (!ValidFormatCode(format_code)) {
        return LDT_ERR_CODE;
    }
    output[0] = '\0';
    if (justification < 0 || justification > 3) {
        return LDT_ERR_DATE_FORMAT;
    }
    int year, month, day;
    date_split(*date, &year, &month, &day);
    if (!ValidDate(year, month, day)) {
        return LDT_ERR_DATE_FORMAT;
    }

    // Traced for 5341 and 3 May 1999: "MAY", a blank, "03", a comma (month name then day with a
    // blank separator), a blank, "1999", giving "MAY 03, 1999" in 12 characters.
    const int first = format_code / 1000;
    const int middle = format_code / 100 % 10;
    const int last = format_code / 10 % 10;
    // Entry 0 is '\0', which append(char) turns into an empty text, so codes ending in 0 run the
    // components together.
    const char separators[] = {'\0', ' ', '-', '/', '.'};
    const char separator = separators[format_code % 10];
    const int weekday = date_weekday(year, month, day);

    Field field;
    // For 8241 this writes "Monday " before the components "03 05 1999".
    for (int digit : {first, middle, last}) {
        if (digit == 7 || digit == 8) {
            field.append(digit == 7 ? weekday_abbrev(weekday) : weekday_name(weekday));
            field.append(separator);
        }
    }
    if (first != 0) {
        AppendComponent(field, first, year, month, day);
        field.append(separator);
    }
    if (middle != 0) {
        AppendComponent(field, middle, year, month, day);
        const bool monthNameThenDay =
            (first == 5 || first == 6) && FormatComponentKind(middle) == Kind::Day;
        if (monthNameThenDay && separator == ' ') {
            field.append(',');
        }
        field.append(separator);
    }
    AppendComponent(field, last, year, month, day);

    // Field holds up to 63 characters, so any text longer than the 30-character maximum is still
    // caught here.
    if (field.used > length) {
        return LDT_ERR_DATE_FORMAT;
    }
    FinishField(output, field.chars, field.used, length, justification);
    return LDT_OK;
}

int date_parse(const char* text, int length, YmdDate* result, int result_size, int order_code,
               int required) {
    // 101 is year 0, January 1 under the packing rule, and it is stored only once the order code
    // is known to be valid.
    if (text == nullptr || result == nullptr || length < 1 || length > kMaxTextLength ||
        result_size != 4) {
        return LDT_ERR_DATE_ARGUMENT;
    }
    if (!ValidOrderCode(order_code)) {
        return LDT_ERR_CODE;
    }
    *result = 101;
    if (required != 0 && required != 1) {
        return LDT_ERR_DATE_ARGUMENT;
    }

    WorkText work;
    // strnlen stops at a terminator inside `length`, so a shorter string is accepted.
    work.end = static_cast<int>(strnlen(text, static_cast<size_t>(length)));
    if (work.end == 0 && required == 1) {
        return LDT_ERR_DATE_EMPTY;
    }
    // work.end is at most 30, so the copy and its terminator fit the 31-byte buffer.
    std::memcpy(work.chars, text, static_cast<size_t>(work.end));
    work.chars[work.end] = '\0';
    work.trimBlanks();
    if (work.empty()) {
        return LDT_ERR_DATE_EMPTY;
    }

    // When the leading word is no weekday, StripWeekday leaves the text as it was, so "May 3 1999"
    // goes on. A text that is only a weekday is refused.
    if (IsLetter(work.at(0)) && StripWeekday(work) && work.empty()) {
        return LDT_ERR_DATE_TEXT;
    }
    // This runs after the weekday is stripped so that the weekday's comma is not counted.
    if (!NormaliseSeparators(work)) {
        return LDT_ERR_DATE_TEXT;
    }
    work.dropLeading(" ");
    if (work.empty()) {
        return LDT_ERR_DATE_TEXT;
    }

    int year = 0, month = 0, day = 0;
    // A zero digit can only be a leading one and is skipped, leaving its component 0; order 23
    // reads month and day and leaves year 0, a date without a year.
    for (int digit : {order_code / 100, order_code / 10 % 10, order_code % 10}) {
        if (digit == 0) {
            continue;
        }
        if (int status = ReadComponent(work, digit, &year, &month, &day); status != LDT_OK) {
            return status;
        }
    }
    // Anything left over must be exactly one weekday name, as in "3 May 1999 Monday" under 324; it
    // is not compared with the date's real weekday.
    if (!work.empty() && (!StripWeekday(work) || !work.empty())) {
        return LDT_ERR_DATE_TEXT;
    }
    // This catches a day beyond its month, such as "31 Feb".
    if (!ValidDate(year, month, day)) {
        return LDT_ERR_DATE_TEXT;
    }
    *result = date_pack(year, month, day);
    return LDT_OK;
}
