/*
 * Tests how mail header lines are parsed into a message record or an outer header: Date values
 * split into date, time and zone texts and numbers, From and Subject values trimmed, folded lines
 * joined, and the point where the header ends and body lines begin. Parsing keeps state between
 * calls in g_headerEnded, which turns 1 at an empty line that follows a kept field, so tests that
 * parse several texts reset it to 0 before each one. Body lines collected in a BodyLines list are
 * joined by JoinBodyLines, each ending in CR LF.
 */
#include "store/header_parse.h"

#include "store_test_support.h"

#include <gtest/gtest.h>

namespace {

class HeaderParseTest : public StoreTest {};

// A mail text made of lines, with where each line starts.
class LinesText {
public:
    // Each line's offset is recorded before the line and its '\n' are appended; for example {"ab",
    // "c"} gives the content "ab\nc\n" with starts 0 and 3.
    LinesText(std::initializer_list<const char*> lines) {
        for (const char* line : lines) {
            starts_.push_back(content_.size());
            content_ += line;
            content_ += '\n';
        }
    }
    MailText text() const { return MailText(content_); }
    // Uses vector::at, so a line number past the given lines throws std::out_of_range rather than
    // reading past the end.
    std::size_t at(std::size_t line) const { return starts_.at(line); }

private:
    std::string content_;
    std::vector<std::size_t> starts_;
};

// Text fields are what the parser should leave in the record and the numbers their decoded forms;
// a zone is read as signed hhmm, so "+0200" is 200 and "-0400" is -400.
struct DateCase {
    const char* name;
    const char* line;
    const char* dateText;
    YmdDate date;
    const char* timeText;
    DaySeconds time;
    const char* zoneText;
    ZoneNumber zone;
};

// Rows worth noting: without a time the record gets "00:01" and 60 seconds; "pm" is taken as the
// zone with number 0; a long zone is cut to nine characters; a comma after the time is dropped.
const DateCase DateCases[] = {
    {"ZonePlusTwoHours", "Date: Mon, 3 May 1999 21:45:02 +0200", "Mon, 3 May 1999", 19990503,
     "21:45:02", 21 * 3600 + 45 * 60 + 2, "+0200", 200},
    {"ZoneWithComment", "Date: Tue, 4 May 1999 08:30:00 -0400 (EDT)", "Tue, 4 May 1999", 19990504,
     "08:30:00", 8 * 3600 + 30 * 60, "-0400", -400},
    {"TwoDigitYearNoZone", "Date: 3 May 99 21:45", "3 May 99", 19990503, "21:45",
     21 * 3600 + 45 * 60, "", 0},
    {"NoTime", "Date: 3 May 1999", "3 May 1999", 19990503, "00:01", 60, "", 0},
    {"TwelveHourWordIsTheZone", "Date: 4 May 1999 9:05 pm EST", "4 May 1999", 19990504, "9:05",
     9 * 3600 + 5 * 60, "pm", 0},
    {"FieldNameInCapitals", "DATE: Wed, 12 May 1999 10:00:00 +0100", "Wed, 12 May 1999", 19990512,
     "10:00:00", 10 * 3600, "+0100", 100},
    {"TabAfterFieldName", "Date:\tWed, 12 May 1999 10:00:00 GMT", "Wed, 12 May 1999", 19990512,
     "10:00:00", 10 * 3600, "GMT", 0},
    {"LongZoneCutToNine", "Date: 3 May 1999 10:00 +0123456789", "3 May 1999", 19990503, "10:00",
     10 * 3600, "+01234567", 1234567},
    {"TimeWithTrailingComma", "Date: 3 May 1999 10:00, +0000", "3 May 1999", 19990503, "10:00",
     10 * 3600, "+0000", 0},
};

// Lets gtest show the row's Date line in failure messages instead of the struct's bytes.
void PrintTo(const DateCase& row, std::ostream* out) {
    *out << row.line;
}

class DateLineTest : public HeaderParseTest, public testing::WithParamInterface<DateCase> {};

TEST_P(DateLineTest, FillsTheRecord) {
    const DateCase& expected = GetParam();
    MessageRecord record;
    BodyLines body;
    // A return of 1 means the line was used as a header field; the last argument is
    // stopAfterHeader, which matters only after the header has ended.
    EXPECT_EQ(ParseHeaderLine(expected.line, record, &body, false), 1);
    EXPECT_EQ(record.dateText, expected.dateText);
    EXPECT_EQ(record.date, expected.date);
    EXPECT_EQ(record.timeText, expected.timeText);
    EXPECT_EQ(record.time, expected.time);
    EXPECT_EQ(record.zoneText, expected.zoneText);
    EXPECT_EQ(record.zone, expected.zone);
    // A readable date writes nothing to the diagnostics stream.
    EXPECT_EQ(diagnostics(), "");
}

INSTANTIATE_TEST_SUITE_P(Dates, DateLineTest, testing::ValuesIn(DateCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(HeaderParseTest, UnreadableDateAndTimeAreReportedAndTheMessageKept) {
    MessageRecord record;
    record.dateText = "old date";
    record.timeText = "old time";
    BodyLines body;
    // Neither 25 hours nor 61 minutes is valid; the line is still used, the raw texts are stored
    // and the time is left 0.
    EXPECT_EQ(ParseHeaderLine("Date: someday 25:61", record, &body, false), 1);
    // The diagnostics name the texts that stood in the record before the line.
    EXPECT_EQ(diagnostics(), "249, Error [0] converting date to string [old date]\n\n"
                             "260 - Error decoding time: old time.\n");
    EXPECT_EQ(record.dateText, "someday");
    EXPECT_EQ(record.timeText, "25:61");
    EXPECT_EQ(record.time, 0);
}

// Date and Message-ID lines are accepted (return 1) although only From and Subject are kept; a To
// line is refused with 0.
TEST_F(HeaderParseTest, OuterHeaderKeepsOnlyFromAndSubject) {
    OuterHeader outer;
    EXPECT_EQ(ParseHeaderLine("Date: Mon, 3 May 1999 21:45:02 +0200", outer), 1);
    EXPECT_EQ(ParseHeaderLine("Message-ID: <x@example.org>", outer), 1);
    EXPECT_EQ(ParseHeaderLine("From: list-request@example.org", outer), 1);
    EXPECT_EQ(ParseHeaderLine("Subject: Re: List digest", outer), 1);
    EXPECT_EQ(ParseHeaderLine("To: list@example.org", outer), 0);
    EXPECT_EQ(outer.from, "list-request@example.org");
    EXPECT_EQ(outer.subject, "List digest");
    EXPECT_FALSE(outer.to.has_value());
}

TEST_F(HeaderParseTest, FieldValues) {
    struct Case {
        const char* line;
        std::optional<std::string> from;
        std::optional<std::string> subject;
    };
    // Subject prefixes "Re:" in any case, repeated, are stripped together with surrounding blanks;
    // "Re[2]:" and a word merely starting with "Re" are left alone. For From, a leading quote or
    // '<' is dropped while the closing one stays, and the field name is matched in any case.
    const Case cases[] = {
        {"Subject: Re: Re: Meeting", std::nullopt, "Meeting"},
        {"Subject: Re: RE:re:  Hello  ", std::nullopt, "Hello"},
        {"Subject: Re:", std::nullopt, ""},
        {"Subject: Re[2]: Fwd: Hello", std::nullopt, "Re[2]: Fwd: Hello"},
        {"Subject: Reunion", std::nullopt, "Reunion"},
        {"From: \"Alice Example\" <alice@example.org>", "Alice Example\" <alice@example.org>",
         std::nullopt},
        {"From: <bob@example.net>", "bob@example.net>", std::nullopt},
        {"from:    carol@example.net   ", "carol@example.net", std::nullopt},
    };
    for (const Case& c : cases) {
        MessageRecord record;
        BodyLines body;
        EXPECT_EQ(ParseHeaderLine(c.line, record, &body, false), 1) << c.line;
        EXPECT_EQ(record.from, c.from) << c.line;
        EXPECT_EQ(record.subject, c.subject) << c.line;
    }
}

// Lines starting with a tab or blanks continue the field before them and are joined to it with
// single spaces.
TEST_F(HeaderParseTest, FoldedFieldIsReadWhole) {
    const LinesText lines = {"Subject: Re: A rather long subject",
                             "\tthat goes on",
                             "  and on",
                             "From: Alice",
                             " <alice@example.org>",
                             "Body"};
    const MailText text = lines.text();
    MessageRecord record;
    BodyLines body;
    // This overload takes the text and a line's start offset, so it can look at the lines that
    // follow.
    EXPECT_EQ(ParseHeaderLine(text, lines.at(0), record, &body, false), 1);
    EXPECT_EQ(ParseHeaderLine(text, lines.at(3), record, &body, false), 1);
    EXPECT_EQ(record.subject, "A rather long subject that goes on and on");
    EXPECT_EQ(record.from, "Alice <alice@example.org>");
    EXPECT_EQ(JoinFoldedLines(text, lines.at(0)),
              "Subject: Re: A rather long subject that goes on and on");
    // A line with no continuation comes back as it is, even when it is the last line.
    EXPECT_EQ(JoinFoldedLines(text, lines.at(5)), "Body");
}

TEST_F(HeaderParseTest, HeaderEndsOnlyAfterAKeptField) {
    const LinesText lines = {"Content-Type: message/rfc822",
                             "",
                             " Date: Mon, 3 May 1999",
                             "Message-ID: <m1@example.org>",
                             "",
                             "",
                             "First line",
                             "",
                             "  ",
                             "Subject: not a field in the body"};
    const MailText text = lines.text();
    MessageRecord record;
    BodyLines body;
    auto parse = [&](std::size_t line) {
        return ParseHeaderLine(text, lines.at(line), record, &body, false);
    };
    // Part headers and empty lines before any kept field are skipped and do not end the header.
    EXPECT_EQ(parse(0), 1);
    EXPECT_EQ(parse(1), 1);
    EXPECT_EQ(g_headerEnded, 0);
    EXPECT_EQ(parse(2), 1);
    EXPECT_TRUE(record.dateText.empty()) << "a blank before the field name is no field";
    EXPECT_EQ(parse(3), 1);
    EXPECT_EQ(parse(4), 1);
    // The empty line after the Message-ID field ends the header.
    EXPECT_EQ(g_headerEnded, 1);
    EXPECT_EQ(parse(5), 1);
    EXPECT_TRUE(body.empty()) << "empty lines before the first body line are dropped";

    // Every line after the header is a body line and returns 0, even one shaped like a Subject
    // field.
    for (std::size_t line = 6; line <= 9; ++line) {
        EXPECT_EQ(parse(line), 0) << line;
    }
    EXPECT_EQ(record.messageId, "<m1@example.org>");
    EXPECT_FALSE(record.subject.has_value());
    // An empty body line stays an empty line.
    EXPECT_EQ(JoinBodyLines(body), "First line\r\n\r\n  \r\nSubject: not a field in the body\r\n");
}

// With stopAfterHeader true, a Date line after the empty line is body text and the date stays 0;
// with false it is still parsed as a field and the body stays empty.
TEST_F(HeaderParseTest, StopAfterHeaderDecidesWhetherALateDateIsAField) {
    const LinesText lines = {"Subject: Plans", "", "Date: Mon, 3 May 1999 10:00:00 +0000"};
    const MailText text = lines.text();
    for (bool stopAfterHeader : {true, false}) {
        // g_headerEnded survives from the previous pass, so it must be cleared here or the second
        // pass would start already past the header.
        g_headerEnded = 0;
        MessageRecord record;
        BodyLines body;
        for (std::size_t line = 0; line < 3; ++line) {
            ParseHeaderLine(text, lines.at(line), record, &body, stopAfterHeader);
        }
        if (stopAfterHeader) {
            EXPECT_EQ(record.date, 0);
            EXPECT_EQ(JoinBodyLines(body), "Date: Mon, 3 May 1999 10:00:00 +0000\r\n");
        } else {
            EXPECT_EQ(record.date, 19990503);
            EXPECT_TRUE(body.empty());
        }
    }
}

TEST_F(HeaderParseTest, BodyLinesJoinWithCrLfWhateverTheirLineEnds) {
    struct Case {
        const char* name;
        std::string text;
        const char* body;
    };
    // The body is the stretch of text its lines cover; joined, each line ends in CR LF. A CR
    // before LF is the line end, a CR before it stays in the line, and the last line may lack
    // its LF.
    const Case cases[] = {
        {"LfLines", "Subject: x\n\na\n\nb\n", "a\r\n\r\nb\r\n"},
        {"CrLfLines", "Subject: x\r\n\r\na\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},
        {"LineEndingInItsOwnCr", "Subject: x\n\na\r\r\nb\n", "a\r\r\nb\r\n"},
        {"LastLineWithoutLf", "Subject: x\n\na\nb", "a\r\nb\r\n"},
        {"OneEmptyLine", "Subject: x\n\nfirst\n\n", "first\r\n\r\n"},
    };
    for (const Case& c : cases) {
        g_headerEnded = 0;
        const MailText text(c.text);
        MessageRecord record;
        BodyLines body;
        // text.line(at, next) sets next to the start of the following line, so each line is passed
        // by its own start offset until the end of the text.
        for (std::size_t at = 0, next = 0; at < text.size(); at = next) {
            text.line(at, next);
            ParseHeaderLine(text, at, record, &body, true);
        }
        EXPECT_EQ(JoinBodyLines(body), c.body) << c.name;
    }
}

// With a null body list, Message-ID is accepted but not stored, and a non-field line returns 0
// because there is nowhere to put it.
TEST_F(HeaderParseTest, WithoutBodyListOnlyFieldsAreUsed) {
    MessageRecord record;
    EXPECT_EQ(
        ParseHeaderLine("Message-ID: <kept-only-with-a-body@example.org>", record, nullptr, false),
        1);
    EXPECT_FALSE(record.messageId.has_value());
    EXPECT_EQ(ParseHeaderLine("Some text", record, nullptr, false), 0);
}

TEST_F(HeaderParseTest, SplitDateValueExamples) {
    struct Case {
        const char* value;
        const char* date;
        const char* time;
        const char* zone;
    };
    // Surrounding blanks are trimmed; a value without a time gets "00:01"; a value that is only a
    // time leaves the date empty; text from ';' on is dropped; the zone is cut to nine characters.
    const Case cases[] = {
        {"  Mon, 3 May 1999 21:45:02 +0200  ", "Mon, 3 May 1999", "21:45:02", "+0200"},
        {"3 May 1999", "3 May 1999", "00:01", ""},
        {"21:45", "", "21:45", ""},
        {"Mon, 3 May 1999 21:45:02 +0200;x", "Mon, 3 May 1999", "21:45:02", "+0200"},
        {"Mon, 3 May 1999 21:45:02    ZoneNameTooLong", "Mon, 3 May 1999", "21:45:02", "ZoneNameT"},
    };
    for (const Case& c : cases) {
        std::string date;
        std::string time;
        std::string zone;
        SplitDateValue(c.value, date, time, zone);
        EXPECT_EQ(date, c.date) << c.value;
        EXPECT_EQ(time, c.time) << c.value;
        EXPECT_EQ(zone, c.zone) << c.value;
    }
}

} // namespace
