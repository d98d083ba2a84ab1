// Header and Date-line parsing: every line of a mail text passes through ParseHeaderLine, which
// takes the four header fields the store keeps (Date, From, Message-ID, Subject), skips what
// comes before a message's body, and collects body lines.
//
// A mail text is one piece of text as read from the file, not a list of lines: a line is named
// by the offset where it starts, so reading a mail costs no memory per line.
#pragma once

#include "store/records.h"

#include <cstddef>
#include <string>
#include <string_view>

// One line of a mail text: where it starts, its text without the line end, and where the line
// after it starts.
struct MailLine {
    std::size_t at = 0;
    std::string_view text;
    std::size_t next = 0;
};

// The text of one mail text: a whole file, or one mail of a mailbox file, exactly as read. Lines
// end in LF; a CR right before the LF is not part of the line, so CR LF and LF files read the
// same. The last line may lack its LF.
class MailText {
public:
    MailText() = default;
    explicit MailText(std::string_view text) : text_(text) {}

    std::string_view text() const { return text_; }
    std::size_t size() const { return text_.size(); }

    // The line that starts at `at` (less than size()), without its line end; `next` becomes
    // where the line after it starts (size() after the last line).
    std::string_view line(std::size_t at, std::size_t& next) const;
    std::string_view line(std::size_t at) const {
        std::size_t next = 0;
        return line(at, next);
    }
    MailLine lineAt(std::size_t at) const {
        MailLine line;
        line.at = at;
        line.text = this->line(at, line.next);
        return line;
    }

private:
    std::string_view text_;
};

// Parses the line at `at` of a mail text into its record. A field folded over the lines after it
// (each beginning with a blank or a tab) is read whole, as JoinFoldedLines joins it. bodyLines is
// the message's body, or null while the splitter reads a plain-digest message header. With
// stopAfterHeader, header fields are taken only until the header has ended (g_headerEnded);
// without it, as long as no body line is stored. Returns 1 when the line was taken as a header
// line or skipped, 0 when it was stored as a body line or not used.
int ParseHeaderLine(const MailText& text, std::size_t at, MessageRecord& record,
                    BodyLines* bodyLines, bool stopAfterHeader);
int ParseHeaderLine(const MailText& text, const MailLine& line, MessageRecord& record,
                    BodyLines* bodyLines, bool stopAfterHeader);
// The same with a count of its own in place of g_headerEnded: for reading a text two ways at once.
int ParseHeaderLine(const MailText& text, const MailLine& line, MessageRecord& record,
                    BodyLines* bodyLines, bool stopAfterHeader, int& headerEnded);

// Parses the line at `at` of a mail text's outer header: only its From and Subject values are
// kept. Returns 1 for a header field, 0 for a line not used.
int ParseHeaderLine(const MailText& text, std::size_t at, OuterHeader& outerHeader);
int ParseHeaderLine(const MailText& text, const MailLine& line, OuterHeader& outerHeader);

// The same for one line on its own (a text of that one line).
int ParseHeaderLine(std::string_view rawLine, MessageRecord& record, BodyLines* bodyLines,
                    bool stopAfterHeader);
int ParseHeaderLine(std::string_view rawLine, OuterHeader& outerHeader);

// Splits a Date value into its date, time and zone words: "Mon, 3 May 1999 21:45:02 +0200"
// gives "Mon, 3 May 1999", "21:45:02" and "+0200"; a value without ':' has the time "00:01" and
// no zone. The zone word is at most 9 characters.
void SplitDateValue(std::string_view value, std::string& dateText, std::string& timeText,
                    std::string& zoneText);

// The line at `at`, right-trimmed, followed by each directly following line that begins with a
// blank or a tab, trimmed and appended after one blank.
std::string JoinFoldedLines(const MailText& text, std::size_t at);
