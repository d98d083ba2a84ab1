/*
 * Converts times of day between text and DaySeconds. time_parse works on a trimmed, upper-cased
 * copy: it removes up to two colons while noting where the minutes and seconds begin, then peels
 * off a 12-hour suffix. It then checks digit counts and ranges and moves suffixed hours onto the
 * 24-hour clock. time_format splits the seconds into hours, minutes and seconds and picks a
 * 12-hour suffix when asked. It writes hh:mm[:ss][suffix] and ends through FinishField.
 */
#include "ldt/internal.h"
#include "ldt/ldt.h"

#include <cstring>

using namespace ldt_detail;

namespace {

constexpr int kMaxTimeText = 30; // the work area; no time of day is written longer
constexpr int kMaxTimeField = 9; // '12:00:00N'

// The number written by `count` digits at `text`, or -1 when they are not all digits.
int DigitsValue(const char* text, int count) {
    int value = 0;
    for (int index = 0; index < count; ++index) {
        if (!IsDigit(text[index])) {
            return -1;
        }
        value = value * 10 + (text[index] - '0');
    }
    return value;
}

// The index of the first colon, or -1.
int FindColon(const char* text, int size) {
    for (int index = 0; index < size; ++index) {
        if (text[index] == ':') {
            return index;
        }
    }
    return -1;
}

// work is never terminated; size alone marks its end after each removal.
void RemoveAt(char* text, int& size, int index) {
    std::memmove(text + index, text + index + 1, static_cast<size_t>(size - index - 1));
    --size;
}

} // namespace

int time_parse(const char* text, int length, DaySeconds* result, int kind, int clock24,
               int required) {
    if (text == nullptr || result == nullptr || length < 1 || length > kMaxTimeText || kind != 2) {
        return LDT_ERR_TIME_ARGUMENT;
    }
    if (clock24 != 0 && clock24 != 1) {
        return LDT_ERR_CODE;
    }
    *result = 0;
    if (required != 0 && required != 1) {
        return LDT_ERR_TIME_ARGUMENT;
    }

    // The whole text counts, whatever length the caller passed: cutting "10:30:00 PM" at nine
    // characters would read it as a morning time.
    const size_t realLength = strnlen(text, kMaxTimeText + 1);
    if (realLength == 0 && required == 1) {
        return LDT_ERR_TIME_EMPTY;
    }
    // A strnlen result of 31 means no terminator came within 30 characters.
    if (realLength > kMaxTimeText) {
        return LDT_ERR_TIME_TEXT;
    }
    const char* first = text;
    const char* last = text + realLength;
    while (first < last && *first == ' ') {
        ++first;
    }
    while (last > first && last[-1] == ' ') {
        --last;
    }
    char work[kMaxTimeText + 1];
    int size = static_cast<int>(last - first);
    std::memcpy(work, first, static_cast<size_t>(size));
    // With required 0 a blank text goes on, finds no colon and fails the size < 3 test below with
    // 1071.
    if (size == 0 && required == 1) {
        return LDT_ERR_TIME_EMPTY;
    }
    for (int index = 0; index < size; ++index) {
        work[index] = ToUpper(work[index]);
    }

    // Colons mark where the minutes and the seconds begin; without one, the minutes are the
    // last two characters.
    int minutesAt = FindColon(work, size);
    int secondsAt = -1;
    if (minutesAt < 0) {
        if (size < 3) {
            return LDT_ERR_TIME_TEXT;
        }
        minutesAt = size - 2;
    } else {
        RemoveAt(work, size, minutesAt);
        secondsAt = FindColon(work, size);
        if (secondsAt >= 0) {
            RemoveAt(work, size, secondsAt);
            if (FindColon(work, size) >= 0) {
                return LDT_ERR_TIME_TEXT;
            }
        }
    }
    if (size == 0) {
        return LDT_ERR_TIME_TEXT;
    }

    // "103000 PM" ends in M after a letter, so the suffix is P and the blanks before it go,
    // leaving "103000". In "12:00M" the M follows a digit and stays as the midnight suffix;
    // "1200AM" gives A.
    char suffix = '\0';
    if (clock24 == 0) {
        suffix = work[--size];
        if (size == 0) {
            return LDT_ERR_TIME_TEXT;
        }
        if (suffix == 'M' && !IsDigit(work[size - 1])) {
            suffix = work[--size];
            while (size > 0 && work[size - 1] == ' ') {
                --size;
            }
            if (size == 0) {
                return LDT_ERR_TIME_TEXT;
            }
        }
    }
    // In 12-hour mode the character taken as the suffix must be one of these, so "10:30" is
    // refused because its '0' is none of them.
    if (suffix != '\0' && std::strchr("APMN", suffix) == nullptr) {
        return LDT_ERR_TIME_TEXT;
    }

    const int minutesEnd = secondsAt >= 0 ? secondsAt : size;
    const int hourDigits = minutesAt;
    // Exactly two digits each for minutes and seconds, and one or two for the hours. DigitsValue
    // over the whole of work refuses any blank or letter left between the numbers.
    if (hourDigits < 1 || hourDigits > 2 || minutesEnd - minutesAt != 2 ||
        (secondsAt >= 0 && size - secondsAt != 2) || DigitsValue(work, size) < 0) {
        return LDT_ERR_TIME_TEXT;
    }
    int hours = DigitsValue(work, hourDigits);
    const int minutes = DigitsValue(work + minutesAt, 2);
    const int seconds = secondsAt >= 0 ? DigitsValue(work + secondsAt, 2) : 0;
    if (minutes > 59 || seconds > 59) {
        return LDT_ERR_TIME_TEXT;
    }
    if (clock24 == 1) {
        // The 24-hour clock allows 24 only as 24:00:00, which is 86400.
        if (hours > 24 || (hours == 24 && (minutes != 0 || seconds != 0))) {
            return LDT_ERR_TIME_TEXT;
        }
    } else if (hours < 1 || hours > 12) {
        return LDT_ERR_TIME_TEXT;
    }

    // 12 AM becomes hour 0 and 12 PM stays 12. M and N need exactly 12:00: "12:00M" gives 0 and
    // "12:00N" gives 43200.
    switch (suffix) {
    case 'A':
        if (hours == 12) {
            hours = 0;
        }
        break;
    case 'P':
        if (hours < 12) {
            hours += 12;
        }
        break;
    case 'M': // midnight
    case 'N': // noon
        if (hours != 12 || minutes != 0) {
            return LDT_ERR_TIME_TEXT;
        }
        hours = suffix == 'M' ? 0 : 12;
        break;
    default:
        break;
    }
    *result = hours * 3600 + minutes * 60 + seconds;
    return LDT_OK;
}

int time_format(char* output, int length, const DaySeconds* time, int kind, int format_code,
                int justification) {
    // The output is cleared only after these checks pass, so failures here leave it untouched.
    if (output == nullptr || time == nullptr || *time < 0 || *time > 86400 || kind != 2 ||
        length < 1 || length > kMaxTimeField) {
        return LDT_ERR_TIME_FORMAT;
    }
    output[0] = '\0';
    if (format_code < 0 || format_code > 3) {
        return LDT_ERR_CODE;
    }
    if (justification < 0 || justification > 3) {
        return LDT_ERR_TIME_FORMAT;
    }

    int hours = *time / 3600;
    const int minutes = *time % 3600 / 60;
    const int seconds = *time % 60;
    char suffix = '\0';
    // 12-hour examples: 0:00 gives "12:00M", 0:15 gives "12:15A", 12:30 gives "12:30P", 13:05
    // gives "01:05P", and 86400 (hours 24) gives "12:00M".
    if (format_code == 0 || format_code == 2) {
        if (hours == 0) {
            hours = 12;
            suffix = minutes == 0 ? 'M' : 'A';
        } else if (hours < 12) {
            suffix = 'A';
        } else if (hours == 12) {
            suffix = minutes == 0 ? 'N' : 'P';
        } else if (hours < 24) {
            hours -= 12;
            suffix = 'P';
        } else {
            hours = 12;
            suffix = 'M';
        }
    }

    // The longest text is 9 characters ("12:00:00N"); in 24-hour mode 86400 writes "24:00".
    char text[16];
    int used = 0;
    auto appendTwoDigits = [&text, &used](int value) {
        text[used++] = static_cast<char>('0' + value / 10);
        text[used++] = static_cast<char>('0' + value % 10);
    };
    appendTwoDigits(hours);
    text[used++] = ':';
    appendTwoDigits(minutes);
    if (format_code >= 2) {
        text[used++] = ':';
        appendTwoDigits(seconds);
    }
    if (suffix != '\0') {
        text[used++] = suffix;
    }
    // Format 0 needs a length of at least 6 and format 3 at least 8.
    if (used > length) {
        return LDT_ERR_TIME_FORMAT;
    }
    FinishField(output, text, used, length, justification);
    return LDT_OK;
}
