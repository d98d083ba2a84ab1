// The lines a document is printed as: header pairs, message headings, body lines cut at 72
// characters, tabs, line ends, character sets and wrapping at the page's width.

#include "print/line_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

Lines AllLines(const PrintDocument& document, int tabSize = 8,
               LineSource::FitsWidth fits = LineSource::FitsWidth()) {
    LineSource source(document, tabSize, std::move(fits));
    Lines lines;
    while (std::optional<PrintLine> line = source.next()) {
        // A page's end shows as a form feed of its own.
        lines.push_back(line->pageBreak ? "\f" : line->text);
        if (lines.size() > 100000) {
            ADD_FAILURE() << "the lines do not end";
            break;
        }
    }
    return lines;
}

PrintedMessage Bare(std::string body) {
    PrintedMessage message;
    message.body = std::move(body);
    return message;
}

// The lines of one body without a heading: what follows the two empty lines after the (no)
// pairs and the empty line that ends the (empty) heading.
Lines LinesOfBody(const std::string& body, int tabSize = 8,
                  LineSource::FitsWidth fits = LineSource::FitsWidth()) {
    PrintDocument document;
    document.messages.push_back(Bare(body));
    Lines lines = AllLines(document, tabSize, std::move(fits));
    EXPECT_GE(lines.size(), 3u);
    lines.erase(lines.begin(), lines.begin() + std::min<std::size_t>(3, lines.size()));
    return lines;
}

std::size_t Characters(const std::string& text) {
    return CharacterStarts(text).size();
}

std::string Repeat(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) {
        repeated += text;
    }
    return repeated;
}

} // namespace

TEST(LineSource, PairsComeFirstThenTwoEmptyLines) {
    PrintDocument document;
    document.pairs = {{"Sender:", "garden-bounces@lists.example.org"}, {"Number of files:", "2"}};
    EXPECT_EQ(AllLines(document),
              (Lines{"Sender:  garden-bounces@lists.example.org", "Number of files:  2", "", ""}));
    // Without pairs the two empty lines still come.
    EXPECT_EQ(AllLines(PrintDocument{}), (Lines{"", ""}));
}

TEST(LineSource, EachMessageOpensWithItsHeading) {
    PrintDocument document;
    document.pairs = {{"Number of files:", "1"}};
    PrintedMessage first;
    first.dateText = "Wed, 14 Jun 2000";
    first.timeText = "10:05:00";
    first.zoneText = "+0100";
    first.from = "Ann <ann@example.org>";
    first.subject = "Tomatoes";
    first.body = "Water them.\r\n";
    PrintedMessage composed; // as the message window hands over a message being written
    composed.dateText = "Now";
    composed.zoneText = " ";
    composed.from = "Self";
    composed.body = "Draft";
    document.messages = {first, composed};
    EXPECT_EQ(AllLines(document),
              (Lines{"Number of files:  1", "", "", "Date:  Wed, 14 Jun 2000, 10:05:00 +0100",
                     "From:  Ann <ann@example.org>", "Subject:  Tomatoes", "", "Water them.", "",
                     "Date:  Now", "From:  Self", "", "Draft"}));
}

TEST(LineSource, BodyLines) {
    struct Case {
        const char* name;
        std::string body;
        Lines lines;
        int tabSize = 8;
    };
    const std::string letters = Repeat("abcdefghij", 15); // 150 characters
    const std::string accents = Repeat("\xC3\xA9", 150);  // 150 x "é" in UTF-8
    const std::vector<Case> cases = {
        {"150 characters",
         letters,
         {letters.substr(0, 72), letters.substr(72, 72), letters.substr(144)}},
        {"exactly 72", letters.substr(0, 72), {letters.substr(0, 72)}},
        {"UTF-8 counted in characters",
         accents,
         {Repeat("\xC3\xA9", 72), Repeat("\xC3\xA9", 72), Repeat("\xC3\xA9", 6)}},
        {"Latin-1 read as such", "caf\xE9 cr\xE8me", {"caf\xC3\xA9 cr\xC3\xA8me"}},
        {"tab at size 8", "a\tb", {"a       b"}},
        {"tab at size 4", "a\tb", {"a   b"}, 4},
        {"CR LF is one line end", "one\r\ntwo\r\n", {"one", "two"}},
        {"LF alone", "one\ntwo", {"one", "two"}},
        {"CR alone", "one\rtwo", {"one", "two"}},
        {"the store's empty-line mark", "one\r\n \r\r\ntwo\r\n", {"one", "", "two"}},
        {"empty lines", "one\r\n\r\n\r\ntwo", {"one", "", "", "two"}},
        {"trailing blanks and tabs", "text \t  \r\n", {"text"}},
        {"leading blanks kept", "   indented", {"   indented"}},
        {"a cut piece is trimmed too", Repeat("x", 70) + "   " + "y", {Repeat("x", 70), " y"}},
        {"empty body", "", {}},
        {"form feed inside a line", "form\ffeed", {"form", "\f", "feed"}},
        {"form feed on a line of its own",
         "[Page 1]\r\n\f\r\nRFC 2822",
         {"[Page 1]", "\f", "RFC 2822"}},
        {"form feed ending a line", "end of page\f\r\nnext", {"end of page", "\f", "next"}},
        {"two form feeds", "a\f\fb", {"a", "\f", "\f", "b"}},
        // "e" and a combining acute accent (U+0301) are one character.
        {"combining accents counted with their letter",
         Repeat("e\xCC\x81", 150),
         {Repeat("e\xCC\x81", 72), Repeat("e\xCC\x81", 72), Repeat("e\xCC\x81", 6)}},
        {"a cut never parts a letter from its accent",
         Repeat("a", 71) + "e\xCC\x81" + "bc",
         {Repeat("a", 71) + "e\xCC\x81", "bc"}},
        // A flag is two regional indicators; a family emoji is a sequence joined by U+200D.
        {"flags and emoji sequences are one character each",
         Repeat("a", 71) + "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA" +
             "\xF0\x9F\x91\xA9\xE2\x80\x8D"
             "\xF0\x9F\x91\xA7",
         {Repeat("a", 71) + "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",
          "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinesOfBody(c.body, c.tabSize), c.lines);
    }
}

TEST(LineSource, ExpandedLinesWiderThanThePageWrap) {
    const auto fits80 = [](std::string_view line) { return Characters(std::string(line)) <= 80; };
    // 72 characters, each "a" and a tab: at size 16 the piece is 561 characters wide.
    const Lines lines = LinesOfBody(Repeat("a\t", 36), 16, fits80);
    const std::string aAndBlanks = "a" + std::string(15, ' ');
    const std::string fiveAs = Repeat(aAndBlanks, 4) + "a";
    EXPECT_EQ(lines, (Lines{fiveAs, fiveAs, fiveAs, fiveAs, fiveAs, fiveAs, fiveAs, "a"}));

    // Wrapping never splits a character.
    const auto fits5 = [](std::string_view line) { return Characters(std::string(line)) <= 5; };
    EXPECT_EQ(LinesOfBody("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 8, fits5),
              (Lines{Repeat("\xC3\xA9", 5), Repeat("\xC3\xA9", 2)}));

    // A character wider than the page is printed as it is rather than looping.
    const auto fitsNothing = [](std::string_view line) { return line.empty(); };
    EXPECT_EQ(LinesOfBody("ab", 8, fitsNothing), (Lines{"a", "b"}));
}

// A long line is cut once, at the narrower of 72 characters and the page: a page of 66
// characters gives pieces of 66, not 72-character pieces each wrapped again into 66 and 6.
TEST(LineSource, ALongLineIsCutAtTheNarrowerOf72CharactersAndThePage) {
    const std::string letters = Repeat("abcdefghij", 15); // 150 characters
    struct Case {
        const char* name;
        std::size_t pageCharacters;
        std::vector<std::size_t> pieces;
    };
    const Case cases[] = {
        {"page of 66", 66, {66, 66, 18}},
        {"page of 72", 72, {72, 72, 6}},
        {"page of 100", 100, {72, 72, 6}},
        {"page of 40", 40, {40, 40, 40, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fits = [&](std::string_view line) {
            return Characters(std::string(line)) <= c.pageCharacters;
        };
        const Lines lines = LinesOfBody(letters, 8, fits);
        std::vector<std::size_t> pieces;
        std::string joined;
        for (const std::string& line : lines) {
            pieces.push_back(line.size());
            joined += line;
        }
        EXPECT_EQ(pieces, c.pieces);
        EXPECT_EQ(joined, letters);
    }
}

TEST(LineSource, AnEmptyBodyInAThreadEndsOnlyItsOwnMessage) {
    PrintDocument document;
    document.messages = {Bare("one\r\n"), Bare(""), Bare(" \r\r\n"), Bare("four")};
    EXPECT_EQ(AllLines(document), (Lines{"", "", "", "one", "", "", "", "", "", "", "", "four"}));
}
