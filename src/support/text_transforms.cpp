#include "support/text_transforms.h"

#include "support/string_helpers.h"

#include <cctype>
#include <cstddef>

namespace {

constexpr std::string_view kLineBreak = "\r\n";
// The longest entity name looked for after an "&"; longer runs are plain text.
constexpr std::size_t kMaxEntityLength = 32;
// Any code above this is not a character; reading stops growing the number here.
constexpr long kBeyondUnicode = 0x110000;

char lowered(char character) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lowered(text[i]) != lowered(prefix[i])) {
            return false;
        }
    }
    return true;
}

bool equalsNoCase(std::string_view text, std::string_view other) {
    return text.size() == other.size() && startsWithNoCase(text, other);
}

// A tag runs from "<" up to and including the next ">", or to the end of the text.
std::size_t tagEnd(std::string_view html, std::size_t start) {
    std::size_t close = html.find('>', start);
    return close == std::string_view::npos ? html.size() : close + 1;
}

// The end of an entity ("&name;", "&#65;", "&#x41;") starting at start, or npos when the "&"
// begins none and is plain text.
std::size_t entityEnd(std::string_view html, std::size_t start) {
    std::size_t place = start + 1;
    while (place < html.size() && place - start <= kMaxEntityLength &&
           (std::isalnum(static_cast<unsigned char>(html[place])) || html[place] == '#')) {
        ++place;
    }
    if (place == start + 1 || place >= html.size() || html[place] != ';') {
        return std::string_view::npos;
    }
    return place + 1;
}

void writeTagLayout(std::string_view tag, std::string& out) {
    if (startsWithNoCase(tag, "<br") || startsWithNoCase(tag, "<p") ||
        startsWithNoCase(tag, "</div")) {
        out += kLineBreak;
    }
    if ((tag.size() > 1 && tag[1] == 'h') || startsWithNoCase(tag, "<title")) {
        out += kLineBreak;
        out += '\t';
    }
    if (startsWithNoCase(tag, "</h") || startsWithNoCase(tag, "</title")) {
        out += kLineBreak;
    }
    if (startsWithNoCase(tag, "<tr") || startsWithNoCase(tag, "<th") ||
        startsWithNoCase(tag, "<td")) {
        out += '\t';
    }
    if (startsWithNoCase(tag, "<tr")) {
        out += kLineBreak;
    }
}

// Reads the number of a character reference; digits is the text after "&#" or "&#x" up to the
// ";". Returns -1 when there is no digit at all.
long referenceCode(std::string_view digits, int base) {
    long code = 0;
    std::size_t used = 0;
    for (char digit : digits) {
        int value = std::isdigit(static_cast<unsigned char>(digit)) ? digit - '0'
                    : base == 16 && std::isxdigit(static_cast<unsigned char>(digit))
                        ? lowered(digit) - 'a' + 10
                        : -1;
        if (value < 0) {
            break;
        }
        ++used;
        if (code < kBeyondUnicode) {
            code = code * base + value;
        }
    }
    return used == 0 ? -1 : code;
}

// Whether a code is a character that a UTF-8 text can show: no control character (C0, DEL,
// C1), no surrogate, nothing beyond U+10FFFF.
bool isShownCharacter(long code) {
    return code >= 32 && code < kBeyondUnicode && !(code >= 127 && code <= 159) &&
           !(code >= 0xD800 && code <= 0xDFFF);
}

// Writes the character of a reference. Only printable characters are written, so a reference
// can never put a NUL or a control character into the text. In a UTF-8 text the character is
// written in UTF-8, so that the text stays UTF-8; in another (Latin-1) text as its byte.
void writeReference(long code, bool hexadecimal, bool utf8, std::string& out) {
    if (code == 160) {
        out += ' ';
    } else if (code >= 32 && code <= 126) {
        out += static_cast<char>(code);
    } else if (utf8) {
        if (isShownCharacter(code)) {
            AppendUtf8(out, static_cast<char32_t>(code));
        }
    } else if (hexadecimal && code >= 0xA1 && code <= 0xFF) {
        out += static_cast<char>(code);
    }
}

void writeEntity(std::string_view entity, bool utf8, std::string& out) {
    static const struct {
        std::string_view name;
        char character;
    } named[] = {{"&nbsp;", ' '}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}};
    for (const auto& [name, character] : named) {
        if (equalsNoCase(entity, name)) {
            out += character;
            return;
        }
    }
    std::string_view inner = entity.substr(0, entity.size() - 1); // without the ";"
    long code = -1;
    bool hexadecimal = startsWithNoCase(inner, "&#x");
    if (hexadecimal) {
        code = referenceCode(inner.substr(3), 16);
    } else if (startsWithNoCase(inner, "&#")) {
        code = referenceCode(inner.substr(2), 10);
    }
    if (code < 0) {
        out += entity; // not an entity this converter knows: it stays as text
        return;
    }
    writeReference(code, hexadecimal, utf8, out);
}

// Skips a script: returns the place after the first complete script end tag from start on, or
// the end of the text. A tag cut short by a "<" is abandoned and the search goes on there.
std::size_t scriptEnd(std::string_view html, std::size_t start) {
    std::size_t open = html.find('<', start);
    while (open != std::string_view::npos) {
        std::size_t next = html.find_first_of("<>", open + 1);
        if (next == std::string_view::npos) {
            return html.size();
        }
        if (html[next] == '<') {
            open = next;
            continue;
        }
        if (IsScriptEndTag(html.substr(open, next + 1 - open))) {
            return next + 1;
        }
        open = html.find('<', next + 1);
    }
    return html.size();
}

} // namespace

void ApplyRot13(std::string& text) {
    for (char& character : text) {
        if (character >= 'a' && character <= 'z') {
            character = static_cast<char>('a' + (character - 'a' + 13) % 26);
        } else if (character >= 'A' && character <= 'Z') {
            character = static_cast<char>('A' + (character - 'A' + 13) % 26);
        }
    }
}

bool IsScriptTag(std::string_view tag) {
    return tag.size() > 7 && startsWithNoCase(tag, "<script");
}

bool IsScriptEndTag(std::string_view tag) {
    return tag.size() > 8 && startsWithNoCase(tag, "</script");
}

std::string HtmlToText(std::string_view html) {
    const bool utf8 = IsValidUtf8(html);
    std::string out;
    out.reserve(html.size());
    bool markupSeen = false;
    std::size_t place = 0;
    while (place < html.size()) {
        char character = html[place];
        if (character == '<') {
            markupSeen = true;
            std::size_t end = tagEnd(html, place);
            std::string_view tag = html.substr(place, end - place);
            writeTagLayout(tag, out);
            place = IsScriptTag(tag) ? scriptEnd(html, end) : end;
            continue;
        }
        if (character == '&') {
            std::size_t end = entityEnd(html, place);
            if (end != std::string_view::npos) {
                markupSeen = true;
                writeEntity(html.substr(place, end - place), utf8, out);
                place = end;
                continue;
            }
        }
        // Once markup has been seen, line breaks come from the tags only.
        if (!(markupSeen && (character == '\r' || character == '\n'))) {
            out += character;
        }
        ++place;
    }
    return out;
}
