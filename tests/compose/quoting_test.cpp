// Quoting a reply and a forward, the forwarded-message marker lines, and reflowing text.

#include "compose/quoting.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Appends text to itself times times and returns the result: Repeat("ab", 3) gives "ababab". A
// count of zero or below gives an empty string, because the loop never runs.
std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// The marker lines are copied into std::string so the tests can call size() on them and join them
// with +.
const std::string kBegin(kForwardBeginLine);
const std::string kEnd(kForwardEndLine);

// Each row gives one input text with the result expected from ReplyQuote and from ForwardQuote;
// name only labels failures.
struct QuoteCase {
    const char* name;
    std::string text;
    std::string reply;
    std::string forward;
};

TEST(Quoting, ReplyAndForwardQuotes) {
    const std::vector<QuoteCase> cases = {
        {"TwoLinesEachEnded", "one\r\ntwo\r\n", ">one\r\n>two\r\n", ">one\r\n>two\r\n>"},
        {"LastLineOpen", "one\r\ntwo", ">one\r\n>two", ">one\r\n>two"},
        {"EmptyText", "", ">", ">"},
        {"OneLineEnded", "one\r\n", ">one\r\n", ">one\r\n>"},
        {"EmptyLineBetween", "a\r\n\r\nb", ">a\r\n>\r\n>b", ">a\r\n>\r\n>b"},
        // A lone CR: the reply quote goes after the character that follows it; the forward
        // quote knows only CR LF.
        {"LoneCr", "a\rbc", ">a\rb>c", ">a\rbc"},
        {"CrSecondToLast", "ab\rc", ">ab\rc", ">ab\rc"},
        {"LoneLf", "a\nb", ">a\nb", ">a\nb"},
    };
    // The rows show where the two quotes differ. After a final CR LF, the forward quote adds one
    // more ">" and the reply quote does not: "one\r\n" gives ">one\r\n" and ">one\r\n>". An empty
    // text gives ">" from both.
    for (const QuoteCase& row : cases) {
        // SCOPED_TRACE adds the row's name to any failure in this pass, since every row runs
        // inside one test.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ReplyQuote(row.text), row.reply);
        EXPECT_EQ(ForwardQuote(row.text), row.forward);
    }
}

TEST(Quoting, TheMarkerLinesAndTheEndLineRule) {
    EXPECT_EQ(kBegin.size(), 61u);
    EXPECT_EQ(kEnd.size(), 61u);
    // The begin line is 18 '=' on each side of the 23-character title, plus CR LF: 18 + 23 + 18 +
    // 2 = 61, as checked above. The end line is 19 + 21 + 19 + 2 = 61.
    EXPECT_EQ(kBegin, Repeat("=", 18) + "BEGIN FORWARDED MESSAGE" + Repeat("=", 18) + "\r\n");
    EXPECT_EQ(kEnd, Repeat("=", 19) + "END FORWARDED MESSAGE" + Repeat("=", 19) + "\r\n");

    // ForwardBody puts kBegin in front of the forward quote. The trailing ">" comes from the text
    // ending in CR LF.
    const std::string forward = ForwardBody("hi\r\n");
    EXPECT_EQ(forward, kBegin + ">hi\r\n>");
    struct EndCase {
        const char* name;
        std::string text;
        std::string shown;
    };
    // In these rows kEnd is added whenever kBegin appears anywhere in the text, even after a
    // reply's ">". It is added again if the text already ends with kEnd. A text holding only kEnd
    // is left as it is.
    const std::vector<EndCase> cases = {
        {"NoForward", "plain\r\n", "plain\r\n"},
        {"Forward", forward, forward + kEnd},
        // A text that ends with the end line already gets a second one (a queued forward
        // opened again does not pass through this rule).
        {"EndTwice", forward + kEnd, forward + kEnd + kEnd},
        {"BeginLineQuotedInAReply", ">" + kBegin + ">x", ">" + kBegin + ">x" + kEnd},
        {"OnlyTheEndLine", kEnd, kEnd},
    };
    for (const EndCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WithForwardEndLine(row.text), row.shown);
    }
}

// column is the line width, in characters, handed to ReflowText; reflowed is the text expected
// after reflowing.
struct ReflowCase {
    const char* name;
    int column;
    std::string text;
    std::string reflowed;
};

std::vector<ReflowCase> ReflowCases() {
    // words99 is 19 × 5 + 4 = 99 characters. At column 72 the last blank inside indices 0..71 is
    // at 69. The first line therefore keeps 70 characters, its trailing blank included, and 29
    // characters remain.
    const std::string words99 = Repeat("abcd ", 19) + "abcd"; // blanks at 4, 9, ..., 94
    // A word exactly filling the column. It shows that the blank at index 72 stays on the line,
    // and that a break comes after that blank only when more text follows.
    const std::string x72 = Repeat("x", 72);
    // More worked rows. 150 'w' with no blank are cut at 72 + 72 + 6. Column 10 acts as 40, so 45
    // 'z' become 40 and 5. 80 two-byte 'é' are cut after 72 characters, not 72 bytes. A lone LF
    // counts toward the line: 50 + 1 + 21 = 72.
    return {
        {"WordsBrokenAfterTheLastBlankInTheColumn", 72, words99,
         Repeat("abcd ", 14) + "\r\n" + Repeat("abcd ", 5) + "abcd"},
        {"ShortLastLineWithoutLineEnd", 72, "short", "short"},
        // Changed from the old rule, which broke this line although it fits.
        {"Exactly72ThenCrLf", 72, Repeat("abc ", 17) + "abcd\r\nnext",
         Repeat("abc ", 17) + "abcd\r\nnext"},
        {"Exactly71ThenCrLf", 72, Repeat("x", 71) + "\r\n", Repeat("x", 71) + "\r\n"},
        {"LongWordCutHard", 72, Repeat("w", 150),
         Repeat("w", 72) + "\r\n" + Repeat("w", 72) + "\r\n" + Repeat("w", 6)},
        {"ABlankJustPastTheColumnStays", 72, x72 + " ", x72 + " "},
        {"BreakAtTheBlankJustPastTheColumn", 72, x72 + " y", x72 + " \r\ny"},
        {"LineEndsKept", 72, "a\n\rb\r\nc\rd", "a\n\rb\r\nc\rd"},
        {"OneCharacter", 72, "x", "x"},
        {"EmptyText", 72, "", ""},
        {"LoneLfIsPartOfTheLine", 72, Repeat("x", 50) + "\n" + Repeat("y", 30),
         Repeat("x", 50) + "\n" + Repeat("y", 21) + "\r\n" + Repeat("y", 9)},
        {"NoCutRightAfterALoneLf", 40, std::string(39, 'x') + "\n" + std::string(10, 'y'),
         std::string(39, 'x') + "\r\n\n" + std::string(10, 'y')},
        {"NoCutRightAfterLoneLfs", 40, std::string(38, 'x') + "\n\n" + std::string(10, 'y'),
         std::string(38, 'x') + "\r\n\n\n" + std::string(10, 'y')},
        {"ARunOfLfsStaysWithTheCharacterAfterIt", 40, "a" + std::string(50, '\n') + "bc",
         "a\r\n" + std::string(50, '\n') + "b\r\nc"},
        {"LoneCrEndsTheLine", 72, Repeat("x", 70) + "\r" + Repeat("y", 70),
         Repeat("x", 70) + "\r" + Repeat("y", 70)},
        {"EachLongLineOfSeveral", 72, words99 + "\r\n" + words99,
         Repeat("abcd ", 14) + "\r\n" + Repeat("abcd ", 5) + "abcd\r\n" + Repeat("abcd ", 14) +
             "\r\n" + Repeat("abcd ", 5) + "abcd"},
        {"CharactersNotBytes", 72, Repeat("\xC3\xA9", 80),
         Repeat("\xC3\xA9", 72) + "\r\n" + Repeat("\xC3\xA9", 8)},
        {"Column40", 40, words99,
         Repeat("abcd ", 8) + "\r\n" + Repeat("abcd ", 8) + "\r\n" + Repeat("abcd ", 3) + "abcd"},
        {"Column255", 255, Repeat("abcdefghi ", 30),
         Repeat("abcdefghi ", 25) + "\r\n" + Repeat("abcdefghi ", 5)},
        {"ColumnBelowTheRangeCountsAs40", 10, Repeat("z", 45), Repeat("z", 40) + "\r\n" + "zzzzz"},
        {"BlankAtTheStartOfALongLine", 40, " " + Repeat("q", 60),
         " \r\n" + Repeat("q", 40) + "\r\n" + Repeat("q", 20)},
    };
}

TEST(Reflow, BreaksLongLinesAndKeepsTheRest) {
    for (const ReflowCase& row : ReflowCases()) {
        SCOPED_TRACE(row.name);
        std::string text = row.text;
        // ReflowText changes its argument in place, so a copy of the const row's text is reflowed.
        ReflowText(text, row.column);
        EXPECT_EQ(text, row.reflowed);
        // Reflowing again (the Reflow command, then reflow at send) changes nothing.
        ReflowText(text, row.column);
        EXPECT_EQ(text, row.reflowed);
    }
}

TEST(Reflow, TwiceIsOnceOnMixedText) {
    // Words and blanks of every length, long words, UTF-8, all kinds of line ends.
    const std::vector<std::string> pieces = {"a",
                                             "word",
                                             "longerword",
                                             " ",
                                             "  ",
                                             "\r\n",
                                             "\n\r",
                                             "\r",
                                             "\n",
                                             "\xC3\xA9t\xC3\xA9",
                                             Repeat("k", 90),
                                             Repeat("m ", 40)};
    // The fixed seed makes the 2000 random texts the same on every run, so a failure printed with
    // its round can be reproduced.
    std::mt19937 random(12);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        // Between 1 and 120 pieces per text.
        const int count = 1 + static_cast<int>(random() % 120);
        for (int i = 0; i < count; ++i) {
            text += pieces[random() % pieces.size()];
        }
        // The narrowest, the usual and the widest column the cases above use.
        for (int column : {40, 72, 255}) {
            std::string once = text;
            ReflowText(once, column);
            std::string twice = once;
            ReflowText(twice, column);
            // ASSERT leaves the test at the first text that reflows differently, rather than
            // reporting every later round.
            ASSERT_EQ(twice, once) << "round " << round << ", column " << column;
        }
    }
}

} // namespace
