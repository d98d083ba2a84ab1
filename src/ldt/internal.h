// Shared by the date library's sources only. Character classes are plain ASCII, independent of
// the C locale, and safe for bytes of 0x80 and above (which count as letters of some other
// script).
#pragma once

namespace ldt_detail {

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

inline bool IsLetter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || byte >= 0x80;
}

inline char ToUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when `text` begins with `prefix`, ignoring the case of ASCII letters.
inline bool StartsWithNoCase(const char* text, int textLength, const char* prefix) {
    int index = 0;
    for (; prefix[index] != '\0'; ++index) {
        if (index >= textLength || ToUpper(text[index]) != ToUpper(prefix[index])) {
            return false;
        }
    }
    return true;
}

// Fills the rest of a text of `used` characters with blanks up to `length`, terminates it and
// justifies it: the common end of date_format and time_format.
void FinishField(char* output, const char* text, int used, int length, int justification);

} // namespace ldt_detail
