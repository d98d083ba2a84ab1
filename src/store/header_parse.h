// Header and Date-line parsing: every line of a mail text passes through ParseHeaderLine, which
// takes the four header fields the store keeps (Date, From, Message-ID, Subject), skips what
// comes before a message's body, and collects body lines.
//
// Lines are handed over whole and without their line end (a CR before the newline is already
// gone), as views into the text being read.
#pragma once

#include "store/records.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The raw lines of one mail text: a whole file, or one mail of a mailbox file.
using MailText = std::vector<std::string_view>;

// Parses one line of a message into its record. bodyLines is the message's list of body lines,
// or null while the splitter reads a plain-digest message header. With stopAfterHeader, header
// fields are taken only until the header has ended (g_headerEnded); without it, as long as no
// body line is stored. Returns 1 when the line was taken as a header line or skipped, 0 when it
// was stored as a body line or not used.
int ParseHeaderLine(std::string_view rawLine, MessageRecord& record, BodyLines* bodyLines,
                    bool stopAfterHeader);

// Parses one line of a mail text's outer header: only its From and Subject values are kept.
// Returns 1 for a header field, 0 for a line not used.
int ParseHeaderLine(std::string_view rawLine, OuterHeader& outerHeader);

// The same for the line at index of a mail text: a field folded over the lines after it (each
// beginning with a blank or a tab) is read whole, as JoinFoldedLines joins it.
int ParseHeaderLine(const MailText& lines, std::size_t index, MessageRecord& record,
                    BodyLines* bodyLines, bool stopAfterHeader);
int ParseHeaderLine(const MailText& lines, std::size_t index, OuterHeader& outerHeader);

// Splits a Date value into its date, time and zone words: "Mon, 3 May 1999 21:45:02 +0200"
// gives "Mon, 3 May 1999", "21:45:02" and "+0200"; a value without ':' has the time "00:01" and
// no zone. The zone word is at most 9 characters.
void SplitDateValue(std::string_view value, std::string& dateText, std::string& timeText,
                    std::string& zoneText);

// The line at index, right-trimmed, followed by each directly following line that begins with a
// blank or a tab, trimmed and appended after one blank.
std::string JoinFoldedLines(const MailText& lines, std::size_t index);
