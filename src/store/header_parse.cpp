#include "store/header_parse.h"

#include "store/reporting.h"
#include "store/text.h"

#include <climits>
#include <cstring>

using store_text::isBlankLine;
using store_text::startsWithLower;
using store_text::trim;
using store_text::trimLeft;
using store_text::trimRight;

namespace {

// The date orders tried on a Date value, in this order: the common "3 May 1999" first, then
// month-first, numeric and year-first forms.
constexpr int DateOrderCodes[] = {324, 234, 231, 23, 324, 321, 32, 423, 123};

constexpr std::size_t MaxZoneLength = 9;

// The zone text read as a decimal number: optional sign and digits, 0 for anything else.
ZoneNumber ZoneTextNumber(std::string_view zone) {
    std::size_t at = 0;
    bool negative = false;
    if (at < zone.size() && (zone[at] == '+' || zone[at] == '-')) {
        negative = zone[at] == '-';
        ++at;
    }
    long long number = 0;
    for (; at < zone.size() && zone[at] >= '0' && zone[at] <= '9'; ++at) {
        number = number * 10 + (zone[at] - '0');
        if (number > INT_MAX) {
            number = INT_MAX;
        }
    }
    return static_cast<ZoneNumber>(negative ? -number : number);
}

// Parses the date text by the first order code that accepts it. A text that no code accepts
// keeps what the failed parses left (0 for a text the parser refuses outright).
bool ParseDateText(const std::string& dateText, YmdDate& date) {
    date = 0;
    for (int code : DateOrderCodes) {
        if (date_parse(dateText.c_str(), static_cast<int>(dateText.size()), &date, sizeof date,
                       code, 1) == 0) {
            return true;
        }
    }
    return false;
}

// Parses the time text on the 24-hour clock, then on the 12-hour clock.
bool ParseTimeText(const std::string& timeText, DaySeconds& time) {
    time = 0;
    const int length = static_cast<int>(timeText.size());
    return time_parse(timeText.c_str(), length, &time, 2, 1, 1) == 0 ||
           time_parse(timeText.c_str(), length, &time, 2, 0, 1) == 0;
}

// The outer header and the message of a single mail hold the same Date line: the last texts
// parsed and their results are kept, so each is parsed once.
struct ParsedDate {
    std::string dateText;
    std::string timeText;
    YmdDate date = 0;
    DaySeconds time = 0;
    bool dateParsed = false;
    bool timeParsed = false;
    bool valid = false;
};

void ParseDateField(std::string_view value, MessageRecord* record) {
    thread_local ParsedDate last;
    std::string dateText;
    std::string timeText;
    std::string zoneText;
    SplitDateValue(trimLeft(value), dateText, timeText, zoneText);

    if (!last.valid || last.dateText != dateText) {
        last.dateParsed = ParseDateText(dateText, last.date);
        last.dateText = dateText;
    }
    if (!last.valid || last.timeText != timeText) {
        last.timeParsed = ParseTimeText(timeText, last.time);
        last.timeText = timeText;
    }
    last.valid = true;

    // The diagnostics name the record's texts as they stood before this line, as they always
    // have; the error stream is read by people who know that.
    if (!last.dateParsed) {
        const std::string before = record != nullptr ? record->dateText : std::string();
        ErrorLine("%d, Error [%d] converting date to string [%s]\n\n", 249, 0, before.c_str());
    }
    if (!last.timeParsed) {
        const std::string before = record != nullptr ? record->timeText : std::string();
        ErrorLine("%d - Error decoding time: %s.\n", 260, before.c_str());
    }
    if (record == nullptr) {
        return;
    }
    record->zone = ZoneTextNumber(zoneText);
    record->dateText = std::move(dateText);
    record->date = last.date;
    record->timeText = std::move(timeText);
    record->time = last.time;
    record->zoneText = std::move(zoneText);
}

// A From value without its opening quote and angle bracket (the closing ones stay).
std::string FromValue(std::string_view value) {
    value = trimLeft(value);
    if (!value.empty() && value.front() == '"') {
        value = trimLeft(value.substr(1));
    }
    if (!value.empty() && value.front() == '<') {
        value = trimLeft(value.substr(1));
    }
    return std::string(trimRight(value));
}

// A Subject value without its leading "re:" prefixes ("Re: RE:re: Hello" gives "Hello").
std::string SubjectValue(std::string_view value) {
    value = trimLeft(value);
    while (startsWithLower(value, "re:")) {
        value = trimLeft(value.substr(3));
    }
    return std::string(trimRight(value));
}

// Whether the line begins with one of the four fields the store keeps.
bool IsFieldLine(std::string_view raw) {
    return startsWithLower(raw, "date:") || startsWithLower(raw, "from:") ||
           startsWithLower(raw, "message-id:") || startsWithLower(raw, "subject:");
}

bool HoldsHeaderField(const MessageRecord& record) {
    return !record.dateText.empty() || record.from.has_value() || record.subject.has_value() ||
           record.messageId.has_value();
}

bool IsContinuation(const MailText& text, std::size_t next) {
    if (next >= text.size()) {
        return false;
    }
    const char first = text.text()[next];
    return first == ' ' || first == '\t';
}

// Steps shared by messages (record given) and outer headers (outer given). A header field folded
// over several lines is read whole.
int ParseLine(const MailText& text, const MailLine& line, MessageRecord* record, OuterHeader* outer,
              BodyLines* bodyLines, bool stopAfterHeader, int& headerEnded) {
    std::string_view raw = line.text;
    const bool noBodyYet = bodyLines == nullptr || bodyLines->empty();
    if (noBodyYet && (headerEnded == 0 || !stopAfterHeader) && IsFieldLine(raw)) {
        std::string joined;
        if (IsContinuation(text, line.next)) {
            joined = JoinFoldedLines(text, line.at);
            raw = joined;
        }
        if (startsWithLower(raw, "date:")) {
            ParseDateField(raw.substr(5), record);
            return 1;
        }
        if (startsWithLower(raw, "from:")) {
            std::string from = FromValue(raw.substr(5));
            if (record != nullptr) {
                record->from = std::move(from);
            } else {
                outer->from = std::move(from);
            }
            return 1;
        }
        if (startsWithLower(raw, "message-id:")) {
            if (bodyLines != nullptr && record != nullptr) {
                record->messageId = std::string(trim(raw.substr(11)));
            }
            return 1;
        }
        if (startsWithLower(raw, "subject:")) {
            std::string subject = SubjectValue(raw.substr(8));
            if (record != nullptr) {
                record->subject = std::move(subject);
            } else {
                outer->subject = std::move(subject);
            }
            return 1;
        }
    }
    if (bodyLines == nullptr || record == nullptr) {
        return 0;
    }
    if (bodyLines->empty()) {
        if (!isBlankLine(raw)) {
            // Part headers of a MIME digest come before any of the four fields and are never
            // stored: nothing is a body line until the header has ended.
            if (headerEnded == 0) {
                return 1;
            }
        } else {
            if (HoldsHeaderField(*record)) {
                ++headerEnded;
            }
            return 1;
        }
    }
    bodyLines->add(raw);
    return 0;
}

} // namespace

int ParseHeaderLine(const MailText& text, const MailLine& line, MessageRecord& record,
                    BodyLines* bodyLines, bool stopAfterHeader) {
    return ParseLine(text, line, &record, nullptr, bodyLines, stopAfterHeader, g_headerEnded);
}

int ParseHeaderLine(const MailText& text, const MailLine& line, MessageRecord& record,
                    BodyLines* bodyLines, bool stopAfterHeader, int& headerEnded) {
    return ParseLine(text, line, &record, nullptr, bodyLines, stopAfterHeader, headerEnded);
}

int ParseHeaderLine(const MailText& text, const MailLine& line, OuterHeader& outerHeader) {
    return ParseLine(text, line, nullptr, &outerHeader, nullptr, false, g_headerEnded);
}

int ParseHeaderLine(const MailText& text, std::size_t at, MessageRecord& record,
                    BodyLines* bodyLines, bool stopAfterHeader) {
    return ParseLine(text, text.lineAt(at), &record, nullptr, bodyLines, stopAfterHeader,
                     g_headerEnded);
}

int ParseHeaderLine(const MailText& text, std::size_t at, OuterHeader& outerHeader) {
    return ParseLine(text, text.lineAt(at), nullptr, &outerHeader, nullptr, false, g_headerEnded);
}

int ParseHeaderLine(std::string_view rawLine, MessageRecord& record, BodyLines* bodyLines,
                    bool stopAfterHeader) {
    const MailText text(rawLine);
    return ParseLine(text, text.lineAt(0), &record, nullptr, bodyLines, stopAfterHeader,
                     g_headerEnded);
}

int ParseHeaderLine(std::string_view rawLine, OuterHeader& outerHeader) {
    const MailText text(rawLine);
    return ParseLine(text, text.lineAt(0), nullptr, &outerHeader, nullptr, false, g_headerEnded);
}

void SplitDateValue(std::string_view value, std::string& dateText, std::string& timeText,
                    std::string& zoneText) {
    value = trim(value);
    zoneText.clear();
    const std::size_t colon = value.find(':');
    if (colon == std::string_view::npos) {
        timeText = "00:01";
        dateText = std::string(value);
        return;
    }
    // The time word is the word that holds the first ':'; it and everything after it are the
    // time text, and the date is what stands before it.
    const std::size_t blankBefore = value.rfind(' ', colon);
    const std::size_t wordStart = blankBefore == std::string_view::npos ? 0 : blankBefore + 1;
    std::string_view time = value.substr(wordStart);
    value = value.substr(0, wordStart);

    const std::size_t blank = time.find(' ');
    if (blank != std::string_view::npos) {
        std::string_view zone = trimLeft(time.substr(blank + 1));
        zone = zone.substr(0, zone.find_first_of(" ,;"));
        zoneText = std::string(zone.substr(0, MaxZoneLength));
        time = time.substr(0, blank);
    }
    if (!time.empty() && time.back() == ',') {
        time.remove_suffix(1);
    }
    timeText = std::string(time);
    dateText = std::string(trimRight(value));
}

std::string JoinFoldedLines(const MailText& text, std::size_t at) {
    std::size_t next = 0;
    std::string joined(trimRight(text.line(at, next)));
    while (IsContinuation(text, next)) {
        const std::string_view line = text.line(next, next);
        joined += ' ';
        joined += trim(line);
    }
    return joined;
}

std::string_view MailText::line(std::size_t at, std::size_t& next) const {
    const std::size_t rest = text_.size() - at;
    const void* found = std::memchr(text_.data() + at, '\n', rest);
    if (found == nullptr) {
        next = text_.size();
        return text_.substr(at);
    }
    const std::size_t end = static_cast<const char*>(found) - text_.data();
    next = end + 1;
    std::size_t length = end - at;
    if (length > 0 && text_[end - 1] == '\r') {
        --length; // CR LF and LF read the same
    }
    return text_.substr(at, length);
}
