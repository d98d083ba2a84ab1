#include "compose/quoting.h"

#include <algorithm>
#include <vector>

std::string ReplyQuote(std::string_view text) {
    std::string quoted = ">";
    quoted.append(text);
    std::size_t from = 1;
    for (;;) {
        const std::size_t cr = quoted.find('\r', from);
        if (cr == std::string::npos || cr + 2 >= quoted.size()) {
            break;
        }
        quoted.insert(cr + 2, 1, '>');
        from = cr + 1;
    }
    return quoted;
}

std::string ForwardQuote(std::string_view text) {
    std::string quoted = ">";
    quoted.reserve(text.size() + text.size() / 32 + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        quoted.push_back(text[i]);
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            quoted.append("\n>");
            ++i;
        }
    }
    return quoted;
}

std::string WithForwardEndLine(std::string_view text) {
    std::string body(text);
    if (text.find(kForwardBeginLine) != std::string_view::npos) {
        body.append(kForwardEndLine);
    }
    return body;
}

std::string ForwardBody(std::string_view text) {
    std::string body(kForwardBeginLine);
    body.append(ForwardQuote(text));
    return body;
}

namespace {

bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The byte offsets where the characters of a line start, and its length in bytes at the end:
// starts[i] is where character i begins, starts[count] the end of the line.
std::vector<std::size_t> CharacterStarts(std::string_view line) {
    std::vector<std::size_t> starts;
    starts.reserve(line.size() + 1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (!IsUtf8Continuation(line[i])) {
            starts.push_back(i);
        }
    }
    starts.push_back(line.size());
    return starts;
}

// Appends one line (without its line end) broken so that every piece fits the column.
void AppendBrokenLine(std::string_view line, std::size_t column, std::string& out) {
    const std::vector<std::size_t> starts = CharacterStarts(line);
    std::size_t first = 0; // index of the first character of the current piece
    const std::size_t count = starts.size() - 1;
    auto fits = [&](std::size_t from) {
        const std::size_t left = count - from;
        return left <= column || (left == column + 1 && line[starts[count - 1]] == ' ');
    };
    while (!fits(first)) {
        // The last blank among the first column + 1 characters; the piece ends after it.
        std::size_t breakAfter = 0; // characters in the piece
        for (std::size_t i = first + column + 1; i > first; --i) {
            if (line[starts[i - 1]] == ' ') {
                breakAfter = i - first;
                break;
            }
        }
        if (breakAfter == 0) {
            // A cut right after a lone LF would put the LF before the CR LF inserted here, and
            // LF CR reads as a line end: cut before the LFs instead.
            breakAfter = column;
            while (breakAfter > 0 && line[starts[first + breakAfter - 1]] == '\n') {
                --breakAfter;
            }
        }
        if (breakAfter == 0) {
            // Only LFs in reach: they stay together with the character that follows them.
            std::size_t next = first;
            while (next < count && line[starts[next]] == '\n') {
                ++next;
            }
            if (next + 1 >= count) {
                break;
            }
            breakAfter = next + 1 - first;
        }
        out.append(line.substr(starts[first], starts[first + breakAfter] - starts[first]));
        out.append("\r\n");
        first += breakAfter;
    }
    out.append(line.substr(starts[first]));
}

} // namespace

void ReflowText(std::string& text, int column) {
    const auto width =
        static_cast<std::size_t>(std::clamp(column, kMinReflowColumn, kMaxReflowColumn));
    std::string out;
    out.reserve(text.size() + text.size() / width * 2 + 2);
    std::size_t lineStart = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t endLength = 0; // bytes of the line end at i, 0 when i is inside a line
        if (text[i] == '\r') {
            endLength = (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        } else if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\r') {
            endLength = 2;
        }
        if (endLength == 0) {
            ++i;
            continue;
        }
        AppendBrokenLine(std::string_view(text).substr(lineStart, i - lineStart), width, out);
        out.append(text, i, endLength);
        i += endLength;
        lineStart = i;
    }
    AppendBrokenLine(std::string_view(text).substr(lineStart), width, out);
    text = std::move(out);
}
