#include "support/string_helpers.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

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
    while (isTrimmed(text[skipped])) {
        ++skipped;
    }
    if (skipped > 0) {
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
    return const_cast<char*>(FindNoCase(static_cast<const char*>(text), wanted));
}

char* FormatBoolText(bool flag, char* output, std::size_t maxLength, int style) {
    static const char* const trueTexts[] = {"Yes", "Yes", "", "*", "", "True"};
    static const char* const falseTexts[] = {"No", "", "No", "", "*", "False"};
    const char* text = "-";
    if (style >= 0 && style <= 5) {
        text = flag ? trueTexts[style] : falseTexts[style];
    }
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
