/*
 * Implements the shared string helpers: trimming, ASCII case changes, case-blind search, flag
 * texts, mnemonic conversion, and UTF-8 checking and encoding. The char* forms return at once on
 * null and work in place on NUL-terminated text; the std::string forms do the same without a
 * terminator. All three FindNoCase overloads share one scan: the char* forms wrap their texts in
 * string_views and turn the found offset back into a pointer.
 */
#include "support/string_helpers.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

// Only these four bytes count as trimmed; form feed and vertical tab stay.
bool isTrimmed(char character) {
    return character == ' ' || character == '\t' || character == '\n' || character == '\r';
}

// The <cctype> functions take an unsigned char value; a plain char above 0x7F is negative.
char toLower(char character) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
}

char toUpper(char character) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
}

// Compares exactly length bytes with no bounds check of its own, so the caller must make sure both
// ranges hold that many.
bool equalNoCase(const char* left, const char* right, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (toUpper(left[i]) != toUpper(right[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

void TrimLeft(char* text) {
    if (text == nullptr) {
        return;
    }
    std::size_t skipped = 0;
    // The terminating NUL is not a trimmed byte, so an all-blank text stops the scan at its end.
    while (isTrimmed(text[skipped])) {
        ++skipped;
    }
    if (skipped > 0) {
        // Moves the rest down together with its terminator, hence strlen + 1, and uses memmove
        // because the ranges overlap; for "  ab", skipped is 2 and the 3 bytes "ab\0" move to the
        // front.
        std::memmove(text, text + skipped, std::strlen(text + skipped) + 1);
    }
}

void TrimLeft(std::string& text) {
    std::size_t skipped = 0;
    while (skipped < text.size() && isTrimmed(text[skipped])) {
        ++skipped;
    }
    text.erase(0, skipped);
}

void TrimRight(char* text) {
    if (text == nullptr) {
        return;
    }
    std::size_t length = std::strlen(text);
    // The text is cut by placing a new terminator; an all-blank text ends with length 0 and
    // becomes empty.
    while (length > 0 && isTrimmed(text[length - 1])) {
        --length;
    }
    text[length] = '\0';
}

void TrimRight(std::string& text) {
    std::size_t length = text.size();
    while (length > 0 && isTrimmed(text[length - 1])) {
        --length;
    }
    text.resize(length);
}

void LowerCase(char* text) {
    if (text == nullptr) {
        return;
    }
    for (; *text != '\0'; ++text) {
        *text = toLower(*text);
    }
}

void LowerCase(std::string& text) {
    for (char& character : text) {
        character = toLower(character);
    }
}

void UpperCase(char* text) {
    if (text == nullptr) {
        return;
    }
    for (; *text != '\0'; ++text) {
        *text = toUpper(*text);
    }
}

void UpperCase(std::string& text) {
    for (char& character : text) {
        character = toUpper(character);
    }
}

std::size_t FindNoCase(std::string_view text, std::string_view wanted) {
    if (wanted.size() > text.size()) {
        return std::string_view::npos;
    }
    // Tries each start place where wanted still fits. An empty wanted matches at place 0, because
    // equalNoCase with length 0 returns true.
    for (std::size_t place = 0; place + wanted.size() <= text.size(); ++place) {
        if (equalNoCase(text.data() + place, wanted.data(), wanted.size())) {
            return place;
        }
    }
    return std::string_view::npos;
}

const char* FindNoCase(const char* text, const char* wanted) {
    if (text == nullptr || wanted == nullptr) {
        return nullptr;
    }
    std::size_t place = FindNoCase(std::string_view(text), std::string_view(wanted));
    return place == std::string_view::npos ? nullptr : text + place;
}

char* FindNoCase(char* text, const char* wanted) {
    // Gives back a non-const pointer into the caller's own non-const text.
    return const_cast<char*>(FindNoCase(static_cast<const char*>(text), wanted));
}

char* FormatBoolText(bool flag, char* output, std::size_t maxLength, int style) {
    // Indexed by style 0 to 5; any other style keeps the "-" set just below.
    static const char* const trueTexts[] = {"Yes", "Yes", "", "*", "", "True"};
    static const char* const falseTexts[] = {"No", "", "No", "", "*", "False"};
    const char* text = "-";
    if (style >= 0 && style <= 5) {
        text = flag ? trueTexts[style] : falseTexts[style];
    }
    // The copy is capped at maxLength and the terminator goes at output[length], so output needs
    // maxLength + 1 bytes; for example, style 5, false and maxLength 3 write "Fal".
    std::size_t length = std::min(std::strlen(text), maxLength);
    std::memcpy(output, text, length);
    output[length] = '\0';
    return output;
}

std::string ConvertMnemonics(std::string_view label) {
    std::string converted;
    converted.reserve(label.size() + 4);
    for (std::size_t i = 0; i < label.size(); ++i) {
        char character = label[i];
        if (character == '~') {
            converted += '&';
        } else if (character == '&' && i + 1 < label.size() && label[i + 1] == '&') {
            converted += "&&";
            ++i;
        } else if (character == '&') {
            converted += "&&";
        } else {
            converted += character;
        }
    }
    return converted;
}

bool IsValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t place = 0;
    while (place < size) {
        // Mail is mostly ASCII: eight bytes at a time while no high bit is set.
        while (place + 8 <= size) {
            // memcpy reads the eight bytes without any alignment demand, and the mask tests each
            // byte's high bit whatever the byte order. A set bit breaks out to the byte-by-byte
            // check below.
            std::uint64_t word;
            std::memcpy(&word, bytes + place, sizeof word);
            if ((word & 0x8080808080808080ULL) != 0) {
                break;
            }
            place += 8;
        }
        if (place >= size) {
            break;
        }
        const unsigned char lead = bytes[place];
        if (lead < 0x80) {
            ++place;
            continue;
        }
        // The second byte's range rules out overlong forms (E0, F0), surrogates (ED) and code
        // points beyond U+10FFFF (F4); C0, C1 and F5 to FF never lead.
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // E0 needs a second byte of A0-BF, since E0 80-9F would spell codes below U+0800 in
            // three bytes. ED is held to 80-9F, which keeps out D800-DFFF.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The truncation test comes before any continuation byte is read. Only the second byte has
        // a special range; the later ones need only the 10xxxxxx form.
        if (size - place < length || bytes[place + 1] < low || bytes[place + 1] > high) {
            return false;
        }
        for (std::size_t i = 2; i < length; ++i) {
            if ((bytes[place + i] & 0xC0) != 0x80) {
                return false;
            }
        }
        place += length;
    }
    return true;
}

void AppendUtf8(std::string& text, char32_t code) {
    // Picks the shortest form by range; for U+00E9, code >> 6 is 3, giving C3, and code & 0x3F is
    // 0x29, giving A9.
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}
