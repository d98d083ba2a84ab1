// Small helpers over std::string_view that the parser and the scanner use on every line of a
// mail file. They work on bytes: letters are ASCII letters, and bytes of 0x80 and above are
// ordinary characters that no case rule changes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace store_text {

constexpr char toLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The characters that the trimming of mail lines removes: tab, line feed, carriage return and
// blank.
constexpr bool isTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline std::string_view trimLeft(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && isTrimmed(text[start])) {
        ++start;
    }
    return text.substr(start);
}

inline std::string_view trimRight(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && isTrimmed(text[end - 1])) {
        --end;
    }
    return text.substr(0, end);
}

inline std::string_view trim(std::string_view text) {
    return trimRight(trimLeft(text));
}

// True when the line holds nothing but blanks, tabs and line ends: what the lowered form of a
// line shows as empty once it is trimmed.
inline bool isBlankLine(std::string_view line) {
    for (char c : line) {
        if (!isTrimmed(c)) {
            return false;
        }
    }
    return true;
}

// Case-insensitive test of the start of a text; the prefix is given in lower case.
inline bool startsWithLower(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        if (toLower(text[i]) != lowerPrefix[i]) {
            return false;
        }
    }
    return true;
}

// Position of the first case-insensitive occurrence of a lower-case needle, or npos.
inline std::size_t findLower(std::string_view text, std::string_view lowerNeedle) {
    if (lowerNeedle.empty()) {
        return 0;
    }
    if (text.size() < lowerNeedle.size()) {
        return std::string_view::npos;
    }
    const std::size_t last = text.size() - lowerNeedle.size();
    for (std::size_t at = 0; at <= last; ++at) {
        if (toLower(text[at]) == lowerNeedle[0] && startsWithLower(text.substr(at), lowerNeedle)) {
            return at;
        }
    }
    return std::string_view::npos;
}

inline std::string lowerCopy(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        c = toLower(c);
    }
    return lowered;
}

// Compares two texts ignoring the case of ASCII letters, like strcmp.
inline int compareNoCase(std::string_view a, std::string_view b) {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const auto ca = static_cast<unsigned char>(toLower(a[i]));
        const auto cb = static_cast<unsigned char>(toLower(b[i]));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

// Compares two texts byte by byte as unsigned values, like strcmp.
inline int compareBytes(std::string_view a, std::string_view b) {
    const int result = a.compare(b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

} // namespace store_text
