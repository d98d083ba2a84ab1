#include "print/line_source.h"

#include "support/string_helpers.h"

#include <QString>
#include <QUtf8StringView>

#include <algorithm>

namespace {

std::string ExpandTabs(std::string_view text, int tabSize) {
    const std::string blanks(static_cast<std::size_t>(std::max(tabSize - 1, 0)), ' ');
    std::string expanded;
    expanded.reserve(text.size());
    for (char c : text) {
        if (c == '\t') {
            expanded += blanks;
        } else {
            expanded += c;
        }
    }
    return expanded;
}

std::string Pair(std::string_view label, std::string_view value) {
    std::string line(label);
    line += "  ";
    line += value;
    return line;
}

// "Wed, 14 Jun 2000, 10:05:00 +0100", leaving out what the message has not.
std::string DateValue(const PrintedMessage& message) {
    std::string value = message.dateText;
    if (!message.timeText.empty()) {
        value += ", " + message.timeText;
    }
    if (message.zoneText.find_first_not_of(' ') != std::string::npos) {
        value += " " + message.zoneText;
    }
    return value;
}

} // namespace

std::string DecodeMailText(std::string_view text) {
    if (QUtf8StringView(text.data(), static_cast<qsizetype>(text.size())).isValidUtf8()) {
        return std::string(text);
    }
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()))
        .toUtf8()
        .toStdString();
}

LineSource::LineSource(const PrintDocument& document, int tabSize, FitsWidth fits)
    : document_(document), tabSize_(tabSize), fits_(std::move(fits)) {}

std::optional<PrintLine> LineSource::next() {
    while (pending_.empty()) {
        if (!produce()) {
            return std::nullopt;
        }
    }
    PrintLine line = std::move(pending_.front());
    pending_.pop_front();
    return line;
}

bool LineSource::produce() {
    if (nextPair_ < document_.pairs.size()) {
        const HeaderPair& pair = document_.pairs[nextPair_++];
        queue(DecodeMailText(Pair(pair.label, pair.value)));
        return true;
    }
    if (blankLinesAfterPairs_ < 2) {
        ++blankLinesAfterPairs_;
        pending_.emplace_back();
        return true;
    }
    if (inBody_) {
        std::string_view line;
        if (takeBodyLine(line)) {
            queueBodyLine(line);
            return true;
        }
        inBody_ = false;
    }
    // An empty body only ends its own message.
    if (nextMessage_ >= document_.messages.size()) {
        return false;
    }
    startMessage(document_.messages[nextMessage_++]);
    return true;
}

void LineSource::startMessage(const PrintedMessage& message) {
    if (nextMessage_ > 1) {
        pending_.emplace_back(); // between the previous body and this message's lines
    }
    if (!message.dateText.empty()) {
        queue(DecodeMailText(Pair("Date:", DateValue(message))));
    }
    if (!message.from.empty()) {
        queue(DecodeMailText(Pair("From:", message.from)));
    }
    if (!message.subject.empty()) {
        queue(DecodeMailText(Pair("Subject:", message.subject)));
    }
    pending_.emplace_back();
    body_ = DecodeMailText(message.body);
    bodyPosition_ = 0;
    inBody_ = true;
}

bool LineSource::takeBodyLine(std::string_view& line) {
    if (bodyPosition_ >= body_.size()) {
        return false;
    }
    const std::string_view body(body_);
    const std::size_t end = body.find_first_of("\r\n", bodyPosition_);
    if (end == std::string_view::npos) {
        line = body.substr(bodyPosition_);
        bodyPosition_ = body.size();
        return true;
    }
    line = body.substr(bodyPosition_, end - bodyPosition_);
    const std::string_view rest = body.substr(end);
    if (rest.starts_with("\r\n")) {
        bodyPosition_ = end + 2;
    } else if (rest.starts_with("\r\r\n")) {
        // The CR of the store's empty-line mark belongs to the line end that follows it.
        bodyPosition_ = end + 3;
    } else {
        bodyPosition_ = end + 1;
    }
    return true;
}

void LineSource::queueBodyLine(std::string_view line) {
    std::size_t start = 0;
    for (std::size_t feed = line.find('\f'); feed != std::string_view::npos;
         feed = line.find('\f', start)) {
        if (feed > start) {
            queue(line.substr(start, feed - start));
        }
        pending_.push_back(PrintLine{std::string(), true});
        start = feed + 1;
    }
    // A line of nothing but form feeds prints no line of its own.
    if (start == 0 || start < line.size()) {
        queue(line.substr(start));
    }
}

void LineSource::queue(std::string_view line) {
    const std::vector<std::size_t> starts = CharacterStarts(line);
    const std::size_t count = starts.size();
    // The byte offset of a character, or the line's end past the last one.
    const auto offset = [&](std::size_t character) {
        return character < count ? starts[character] : line.size();
    };
    // The characters [first, end) with their tabs expanded.
    const auto expanded = [&](std::size_t first, std::size_t end) {
        return ExpandTabs(line.substr(offset(first), offset(end) - offset(first)), tabSize_);
    };
    std::size_t first = 0;
    do {
        // At most 72 characters, and no more than the page holds, so that a line is cut once,
        // at the narrower of the two. A piece is at least one character (printed as it is when
        // even that is wider than the page), so that every piece moves on.
        std::size_t end = std::min(first + kLineCharacters, count);
        if (fits_ && end - first > 1 && !fits_(expanded(first, end))) {
            std::size_t fitting = first + 1;
            std::size_t tooMany = end;
            while (tooMany - fitting > 1) {
                const std::size_t middle = fitting + (tooMany - fitting) / 2;
                if (fits_(expanded(first, middle))) {
                    fitting = middle;
                } else {
                    tooMany = middle;
                }
            }
            end = fitting;
        }
        std::string piece = expanded(first, end);
        TrimRight(piece);
        pending_.push_back(PrintLine{std::move(piece)});
        first = end;
    } while (first < count);
}
