/*
 * Edits terminated character buffers in place, with positions counted from 1. The public functions
 * measure with strlen and shift bytes with memmove and memset. The helpers count runs of one
 * character at either end and slide a blank-padded text left or right without changing its length.
 * FinishField is the common end of date_format and time_format: it copies the built text, fills it
 * to length with blanks, terminates it and calls text_justify.
 */
#include "ldt/internal.h"
#include "ldt/ldt.h"

#include <cstring>

using namespace ldt_detail;

namespace {

int Length(const char* text) {
    return static_cast<int>(std::strlen(text));
}

// Bounded by length, so a text made only of `c` gives length.
int CountLeading(const char* text, int length, char c) {
    int count = 0;
    while (count < length && text[count] == c) {
        ++count;
    }
    return count;
}

int CountTrailing(const char* text, int length, char c) {
    int count = 0;
    while (count < length && text[length - 1 - count] == c) {
        ++count;
    }
    return count;
}

// "AB  " becomes "  AB": the text slides right by the number of trailing blanks, which then fill
// the front.
void JustifyRight(char* text, int length) {
    const int trailing = CountTrailing(text, length, ' ');
    std::memmove(text + trailing, text, static_cast<size_t>(length - trailing));
    std::memset(text, ' ', static_cast<size_t>(trailing));
}

// "  AB" becomes "AB  ".
void JustifyLeft(char* text, int length) {
    const int leading = CountLeading(text, length, ' ');
    std::memmove(text, text + leading, static_cast<size_t>(length - leading));
    std::memset(text + length - leading, ' ', static_cast<size_t>(leading));
}

// Compared as unsigned bytes, so bytes of 0x80 and above sort after ASCII, as in strcmp.
int CompareChars(char left, char right, bool ignoreCase) {
    if (ignoreCase) {
        left = ToUpper(left);
        right = ToUpper(right);
    }
    return static_cast<unsigned char>(left) - static_cast<unsigned char>(right);
}

} // namespace

// The caller must ensure used <= length and that output holds length + 1 bytes; both date_format
// and time_format refuse used > length first.
void ldt_detail::FinishField(char* output, const char* text, int used, int length,
                             int justification) {
    std::memcpy(output, text, static_cast<size_t>(used));
    std::memset(output + used, ' ', static_cast<size_t>(length - used));
    output[length] = '\0';
    text_justify(output, justification);
}

int text_delete_char(char* text, int position) {
    // A null text counts as empty and gets 1007.
    const int length = text != nullptr ? Length(text) : 0;
    if (position == 0) {
        position = length;
    }
    if (length == 0 || position < 1 || position > length) {
        return LDT_ERR_TEXT_POSITION;
    }
    // The terminator moves along.
    std::memmove(text + position - 1, text + position, static_cast<size_t>(length - position + 1));
    return LDT_OK;
}

int text_insert_char(char* text, int position, char c, int capacity) {
    if (text == nullptr || c == '\0') {
        return LDT_ERR_TEXT_POSITION;
    }
    const int length = Length(text);
    if (position == 0) {
        position = length + 1;
    }
    // The capacity must hold the old length, the new character and the terminator. A '\0' is
    // refused above because it would cut the text short.
    if (position < 1 || position > length + 1 || length + 2 > capacity) {
        return LDT_ERR_TEXT_POSITION;
    }
    // For "AB" at position 0 (so 3), only the terminator moves to index 3, then c is stored at
    // index 2.
    std::memmove(text + position, text + position - 1, static_cast<size_t>(length - position + 2));
    text[position - 1] = c;
    return LDT_OK;
}

int text_find_char(const char* text, char c, int last) {
    if (text == nullptr || c == '\0') {
        return 0;
    }
    const char* found = last == 1 ? std::strrchr(text, c) : std::strchr(text, c);
    return found != nullptr ? static_cast<int>(found - text) + 1 : 0;
}

int text_pad(char* text, int size, int mode) {
    if (text == nullptr || size < 1 || mode < 1 || mode > 3) {
        return LDT_ERR_PAD;
    }
    const int wanted = size - 1;
    if (mode == 1) {
        // Mode 1 ignores the old content and its length.
        std::memset(text, ' ', static_cast<size_t>(wanted));
        text[wanted] = '\0';
        return LDT_OK;
    }
    const int length = Length(text);
    if (length >= wanted) {
        return LDT_OK;
    }
    const int blanks = wanted - length;
    if (mode == 2) {
        // "AB" with size 6 wants 5 characters, so 3 blanks: mode 2 gives "   AB" and mode 3 "AB
        // ".
        std::memmove(text + blanks, text, static_cast<size_t>(length));
        std::memset(text, ' ', static_cast<size_t>(blanks));
    } else {
        std::memset(text + length, ' ', static_cast<size_t>(blanks));
    }
    text[wanted] = '\0';
    return LDT_OK;
}

void text_justify(char* text, int mode) {
    if (text == nullptr) {
        return;
    }
    const int length = Length(text);
    if (CountLeading(text, length, ' ') == length) {
        return; // empty or all blanks
    }
    switch (mode) {
    case 1:
        JustifyLeft(text, length);
        break;
    // Centring right-justifies first, then moves the larger half of the leading blanks to the end.
    // "AB   " becomes "   AB", then " AB  ". With a single blank the text stays right-justified.
    case 2: {
        JustifyRight(text, length);
        const int leading = CountLeading(text, length, ' ');
        if (leading >= 2) {
            const int kept = leading / 2;
            const int moved = leading - kept;
            std::memmove(text + kept, text + leading, static_cast<size_t>(length - leading));
            std::memset(text + length - moved, ' ', static_cast<size_t>(moved));
        }
        break;
    }
    case 3:
        JustifyRight(text, length);
        break;
    default:
        break;
    }
}

void text_trim(char* text, char c, int mode) {
    if (text == nullptr || c == '\0' || mode < 1 || mode > 3) {
        return;
    }
    int length = Length(text);
    const int trailing = CountTrailing(text, length, c);
    // Trimming the end alone keeps a text that is nothing but `c` as it is.
    if (mode == 3 || (mode == 2 && trailing < length)) {
        length -= trailing;
        text[length] = '\0';
    }
    if (mode == 1 || mode == 3) {
        // The +1 moves the terminator too. Under mode 3 a text of only `c` was already cut to
        // length 0 above, so it becomes "".
        const int leading = CountLeading(text, length, c);
        std::memmove(text, text + leading, static_cast<size_t>(length - leading + 1));
    }
}

int text_compare(const char* text, const char* pattern, int mode) {
    if (text == nullptr || pattern == nullptr || mode < 1 || mode > 4) {
        return -1;
    }
    const bool ignoreCase = mode == 2 || mode == 4;
    const bool prefixOnly = mode == 3 || mode == 4;
    // Prefix modes succeed as soon as the pattern ends ("Monday" against "Mon" gives 0). Otherwise
    // the loop stops at the first difference or the shared terminator. The -1 above for bad
    // arguments also reads as "different".
    for (int index = 0;; ++index) {
        if (prefixOnly && pattern[index] == '\0') {
            return 0;
        }
        if (int difference = CompareChars(text[index], pattern[index], ignoreCase);
            difference != 0 || text[index] == '\0') {
            return difference;
        }
    }
}
