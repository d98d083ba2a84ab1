#include "support/sender_display.h"

namespace {

// Whether the text holds an odd number of double quotes that no backslash escapes: then the
// quote that opened the display name was dropped. A backslash escapes the next character also
// outside quotes, since the part before the dropped quote was inside them.
bool HasUnpairedQuote(std::string_view text) {
    bool open = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            open = !open;
        }
    }
    return open;
}

// Whether a closing angle bracket comes before any opening one, outside quoted names and
// (comments): then the bracket that opened the address was dropped.
bool HasUnpairedClosingBracket(std::string_view text) {
    bool quoted = false;
    int commentDepth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            ++i;
        } else if (quoted) {
            quoted = c != '"';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            ++commentDepth;
        } else if (c == ')' && commentDepth > 0) {
            --commentDepth;
        } else if (commentDepth == 0 && c == '<') {
            return false;
        } else if (commentDepth == 0 && c == '>') {
            return true;
        }
    }
    return false;
}

} // namespace

std::string SenderForDisplay(std::string_view stored) {
    if (HasUnpairedQuote(stored)) {
        std::string shown;
        shown.reserve(stored.size() + 1);
        shown += '"';
        shown += stored;
        return shown;
    }
    if (HasUnpairedClosingBracket(stored)) {
        std::string shown;
        shown.reserve(stored.size() + 1);
        shown += '<';
        shown += stored;
        return shown;
    }
    return std::string(stored);
}
