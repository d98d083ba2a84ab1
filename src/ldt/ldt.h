// Dates, times and small text-field helpers.
//
// Values:
//   YmdDate     year * 10000 + month * 100 + day (3 May 1999 is 19990503). Year 0 stands for a
//               date without a year; month 1..12; day 1..length of the month.
//   DaySeconds  seconds since local midnight, 0..86400 (86400 is 24:00:00).
//
// Texts are chosen by small numeric codes:
//   Date format code D1 D2 D3 S: three component digits in output order, then a separator.
//     Components: 1 two-digit year, 4 four-digit year, 2 two-digit month, 5 month abbreviation
//     (MAY), 6 month name (May), 3 two-digit day, 7 day with the weekday abbreviation in front
//     of the text, 8 day with the weekday name in front. D1 (and D2 when D1 is 0) may be 0 for
//     "absent"; no two components of one kind. Separators: 0 none, 1 blank, 2 "-", 3 "/", 4 ".".
//     Examples for 3 May 1999: 5341 'MAY 03, 1999', 2313 '05/03/99', 2343 '05/03/1999',
//     8241 'Monday 03 05 1999'.
//   Date order code X Y Z: the order of the components in a text; 1 two-digit year, 4 four-digit
//     year, 2 month (number or name), 3 day. 324 reads 'Mon, 3 May 1999', 423 '1999-05-03'.
//     Two-digit years 00-49 are 2000-2049, 50-99 are 1950-1999 (the mail date window).
//   Time format code: 0 12-hour hh:mm with a suffix letter, 1 24-hour hh:mm, 2 12-hour hh:mm:ss
//     with a suffix letter, 3 24-hour hh:mm:ss. Suffixes: A (am), P (pm), M (midnight, 12:00M),
//     N (noon, 12:00N).
//   Justification: 0 none, 1 left, 2 centre, 3 right.
//
// Every operation reports by its return value: 0, or one of the codes below. Nothing prints,
// allocates or throws, and no buffer is written past the length it was given. Characters are
// classified as ASCII without the C locale: bytes 0x80 and above count as letters, never as
// digits or blanks.
//
// The clock: date_today() and time_now() read the local time, unless a test or a tool has fixed
// it with ldt_set_fixed_clock(today, now); ldt_clear_fixed_clock() returns to the real clock.
// Both are safe to call from any thread at any time (the fixed values are one atomic word).
//
// Thread safety: no shared mutable state except the fixed clock above; the buffers returned by
// weekday_abbrev and month_abbrev belong to the calling thread.
#pragma once

#include <cstdint>

using YmdDate = std::int32_t;
using DaySeconds = std::int32_t;

// Return codes (0 is success).
constexpr int LDT_OK = 0;
constexpr int LDT_ERR_TEXT_POSITION = 1007; // position outside the text, or it would not fit
constexpr int LDT_ERR_PAD = 1017;           // bad fill mode or size
constexpr int LDT_ERR_DATE_TEXT = 1021;     // the date text does not parse or names no date
constexpr int LDT_ERR_DATE_ARGUMENT = 1022; // date_parse: bad length, size or flag
constexpr int LDT_ERR_DATE_EMPTY = 1023;    // date_parse: the text is empty or blank
constexpr int LDT_ERR_DATE_FORMAT = 1026;   // date_format: bad argument, invalid date, too long
constexpr int LDT_ERR_CODE = 1044;          // invalid format, order or clock code
constexpr int LDT_ERR_TIME_TEXT = 1071;     // the time text does not parse or is out of range
constexpr int LDT_ERR_TIME_ARGUMENT = 1072; // time_parse: bad length, kind or flag
constexpr int LDT_ERR_TIME_EMPTY = 1073;    // time_parse: the text is empty while required
constexpr int LDT_ERR_TIME_FORMAT = 1076;   // time_format: bad argument or text too long

// --- Dates and times as text -------------------------------------------------------------------

// Writes the date as `length` characters (1..30) plus a terminator into `output` (at least
// length + 1 bytes): the text of `format_code`, filled with blanks, then justified. The date
// size must be 4. An invalid date (month outside 1..12, day outside the month, year outside
// 0..9999) or a text longer than `length` gives 1026 and an empty output.
int date_format(char* output, int length, const YmdDate* date, int date_size, int format_code,
                int justification);

// Reads the first `length` characters (1..30; fewer when a terminator comes first) of `text` as
// a date in the order of `order_code`. A leading or trailing weekday name is skipped, one comma
// is allowed, and one kind of separator ("-", "." or "/") or blanks. With `required` 1 an empty
// text is refused (1023); a blank text is refused either way. On failure after the arguments
// were checked the result holds 101.
int date_parse(const char* text, int length, YmdDate* result, int result_size, int order_code,
               int required);

// Reads a time from the whole terminated `text` (at most 30 characters; `length` is the caller's
// idea of its length, 1..30, checked but not used to cut the text). `kind` must be 2;
// `clock24` 1 reads 0..24 hours, 0 reads 1..12 with a suffix (A, P, AM, PM, M, N).
int time_parse(const char* text, int length, DaySeconds* result, int kind, int clock24,
               int required);

// Writes the time (0..86400) as `length` characters (1..9) plus a terminator, as
// date_format does. `kind` must be 2.
int time_format(char* output, int length, const DaySeconds* time, int kind, int format_code,
                int justification);

// --- The clock ---------------------------------------------------------------------------------

YmdDate date_today();
DaySeconds time_now();

// Makes date_today() and time_now() answer `today` and `now` until ldt_clear_fixed_clock().
void ldt_set_fixed_clock(YmdDate today, DaySeconds now);
void ldt_clear_fixed_clock();

// --- Calendar arithmetic -----------------------------------------------------------------------

void date_split(YmdDate date, int* year, int* month, int* day);
YmdDate date_pack(int year, int month, int day);
// The astronomical Julian day number; years below 1 count as year 1.
int date_julian(int year, int month, int day);
// 0 (Sunday) to 6 (Saturday), proleptic Gregorian calendar.
int date_weekday(int year, int month, int day);
int date_is_leap(int year);
// 28..31, or 0 for a month outside 1..12.
int date_days_in_month(int year, int month);
// Days from one date to the other counting both ends: the same day gives 1.
int date_days_between(YmdDate first, YmdDate second);

// --- Names -------------------------------------------------------------------------------------

// "Sunday".."Saturday" for 0..6, "Illegal" otherwise.
const char* weekday_name(int weekday);
// "January".."December" for 1..12, "Illegal" otherwise.
const char* month_name(int month);
// The first three letters of the name in upper case ("SUN", "JAN", "ILL"), in a buffer of the
// calling thread that the next call of the same function overwrites.
const char* weekday_abbrev(int weekday);
const char* month_abbrev(int month);

// --- Text fields (terminated texts, positions counted from 1) ----------------------------------

// Removes the character at `position` (0 = the last one). 1007 when the text is empty or the
// position lies outside 1..length.
int text_delete_char(char* text, int position);
// Inserts `c` at `position` (0 = at the end) when the buffer of `capacity` bytes can hold the
// longer text and its terminator; otherwise, or for a position outside 1..length + 1, 1007.
int text_insert_char(char* text, int position, char c, int capacity);
// The position of the first (last when `last` is 1) `c` in the text, or 0.
int text_find_char(const char* text, char c, int last);
// In a buffer of `size` bytes: mode 1 makes the text size - 1 blanks; mode 2 puts blanks in
// front and mode 3 behind until the text has size - 1 characters (a longer text is unchanged).
// 1017 for another mode or a size below 1.
int text_pad(char* text, int size, int mode);
// Justifies a blank-padded text within its length: 0 leaves it, 1 left, 2 centre, 3 right.
void text_justify(char* text, int mode);
// Removes `c` from the front (mode 1), the end (mode 2) or both ends (mode 3). A text made
// only of `c` keeps its length under mode 2.
void text_trim(char* text, char c, int mode);
// 0 when the text matches the pattern: mode 1 equal, 2 equal ignoring case, 3 begins with,
// 4 begins with ignoring case. Otherwise non-zero, ordered like strcmp.
int text_compare(const char* text, const char* pattern, int mode);
