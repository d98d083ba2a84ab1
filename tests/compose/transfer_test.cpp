// The message as it goes to an SMTP server: line ends, quoted-printable, encoded words and
// dot-stuffing. The decoders here are strict, so a round trip shows that nothing is lost.

#include "compose/transfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Only digits and upper-case A to F count; a lower-case escape gives -1 and so fails the strict
// decoders below.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Decodes quoted-printable; fails the test on anything a strict reader would refuse.
std::string DecodeQuotedPrintable(const std::string& encoded) {
    std::string out;
    std::size_t lineStart = 0;
    // The test is <= so an empty input, or one ending in CR LF, still yields a last, empty line;
    // the loop leaves through the break below.
    while (lineStart <= encoded.size()) {
        std::size_t end = encoded.find("\r\n", lineStart);
        const bool last = end == std::string::npos;
        if (last) {
            end = encoded.size();
        }
        const std::string line = encoded.substr(lineStart, end - lineStart);
        // As quoted-printable requires, a line holds at most 76 characters and must not end in a
        // blank or tab.
        EXPECT_LE(line.size(), 76u) << line;
        EXPECT_TRUE(line.empty() || (line.back() != ' ' && line.back() != '\t')) << line;
        bool soft = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            // Only printable ASCII and tab may appear; every other byte must have been escaped.
            EXPECT_TRUE((c >= 32 && c <= 126) || c == '\t') << line;
            if (c != '=') {
                out.push_back(line[i]);
            } else if (i + 1 == line.size()) {
                soft = true;
            } else {
                const int high = HexValue(line[i + 1]);
                // Keeps the read inside the line when the equals sign is next to last.
                const int low = i + 2 < line.size() ? HexValue(line[i + 2]) : -1;
                EXPECT_TRUE(high >= 0 && low >= 0) << line;
                // Two hex digits make one byte: =3D is 3·16+13 = 61, an equals sign.
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
            }
        }
        if (last) {
            break;
        }
        // A hard break in the encoded text stands for a CR LF in the original.
        if (!soft) {
            out.append("\r\n");
        }
        lineStart = end + 2;
    }
    return out;
}

// Decodes a run of "Q" encoded words folded with CR LF and a blank.
std::string DecodeWords(const std::string& words) {
    std::string out;
    std::size_t at = 0;
    while (at < words.size()) {
        // A fold of CR LF and one blank only separates words and adds nothing to the text.
        if (words.compare(at, 3, "\r\n ") == 0) {
            at += 3;
            continue;
        }
        // Each word must open with this 10-character prefix, so its text starts at at + 10.
        EXPECT_EQ(words.compare(at, 10, "=?UTF-8?Q?"), 0) << words.substr(at);
        const std::size_t end = words.find("?=", at + 10);
        EXPECT_NE(end, std::string::npos);
        // end + 2 - at is the whole word from =? through ?=, which may be at most 75 characters.
        EXPECT_LE(end + 2 - at, 75u);
        const std::string encoded = words.substr(at + 10, end - at - 10);
        std::string decoded;
        for (std::size_t i = 0; i < encoded.size(); ++i) {
            // In Q encoding an underscore stands for a blank, so a real underscore must arrive
            // escaped.
            if (encoded[i] == '_') {
                decoded.push_back(' ');
            } else if (encoded[i] == '=') {
                decoded.push_back(
                    static_cast<char>(HexValue(encoded[i + 1]) * 16 + HexValue(encoded[i + 2])));
                i += 2;
            } else {
                decoded.push_back(encoded[i]);
            }
        }
        // Each word holds whole characters.
        EXPECT_NE(static_cast<unsigned char>(decoded[0]) & 0xC0, 0x80u);
        out += decoded;
        at = end + 2;
    }
    return out;
}

TEST(QuotedPrintable, RoundTripsEveryKindOfText) {
    // Under the decoder's checks, each case tests one rule: long lines need soft breaks, blanks
    // before a line end and control bytes need escapes, 500 escapes must not be cut mid-escape,
    // and a soft break falls inside a run of blanks. ControlBytes gives its length, 9, so the NUL
    // inside is kept.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"Empty", ""},
        {"Ascii", "Hello, world.\r\n"},
        {"LongLine", std::string(2000, 'x') + "\r\nend"},
        {"Utf8", "Gr\xC3\xBC\xC3\x9F"
                 "e aus K\xC3\xB6ln, \xE6\x97\xA5\xE6\x9C\xAC\r\n"},
        {"TrailingBlanks", "blank \r\ntab\t\r\nboth \t"},
        {"EqualsAndDots", "a=b\r\n.\r\n..=\r\n="},
        {"ControlBytes", std::string("nul\0bell\x07", 9)},
        {"LongLineOfEscapes", std::string(500, '=')},
        {"BlanksAtTheSoftBreak", std::string(74, 'a') + "     b"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // Encoding then decoding must give back the exact bytes, while every encoded line is
        // checked on the way.
        EXPECT_EQ(DecodeQuotedPrintable(QuotedPrintable(text)), text);
    }
}

TEST(EncodedWords, WholeCharactersInShortWords) {
    // ManyEuros holds 50 three-byte characters of nine encoded characters each; a 75-character
    // word leaves 63 for text, at most 7 such characters, so the text must be split into several
    // words, each at a character boundary.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"Empty", ""},
        {"Umlauts", "Gr\xC3\xBC\xC3\x9F"
                    "e"},
        {"Punctuation", "Re: a_b=c?d \"e\" (f)"},
        {"ManyCharacters", std::string(40, ' ') + std::string(60, 'x') + "\xE2\x82\xAC"},
        {"ManyEuros",
         [] {
             std::string euros;
             for (int i = 0; i < 50; ++i) {
                 euros += "\xE2\x82\xAC";
             }
             return euros;
         }()},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        const std::string words = EncodedWords(text);
        EXPECT_EQ(DecodeWords(words), text);
        // Every byte of the result is ASCII, so the words can stand in a header as they are.
        for (char c : words) {
            EXPECT_LT(static_cast<unsigned char>(c), 0x80u);
        }
    }
}

// The upper-case TEXT/PLAIN and the ASCII label show whether a case rewrote the header or left it
// alone.
const std::string kAsciiHeader = "From: \"Ann\" <ann@example.org>\r\n"
                                 "To: <bob@example.net>\r\n"
                                 "MIME-Version: 1.0\r\n"
                                 "Content-Type: TEXT/PLAIN; charset=US-ASCII\r\n"
                                 "Subject: Hello\r\n\r\n";

TEST(MessageForTransfer, PlainMessagesGoAsTheyAre) {
    // 998 is the longest body line still sent as it is; a line of 999 goes as quoted-printable
    // below. The leading dot is also left as it is.
    const std::string message = kAsciiHeader + "Line one\r\n.dot\r\n" + std::string(998, 'x');
    EXPECT_EQ(MessageForTransfer(message), message);
    // Lone line ends of any kind become CR LF.
    EXPECT_EQ(MessageForTransfer("Subject: s\n\na\rb\nc\r\n"), "Subject: s\r\n\r\na\r\nb\r\nc\r\n");
}

TEST(MessageForTransfer, OtherBodiesGoAsQuotedPrintable) {
    // A 999-byte line, non-ASCII bytes and a NUL each make the body unfit to send as it is.
    const std::vector<std::pair<const char*, std::string>> bodies = {
        {"LineOf999", std::string(999, 'x')},
        {"Utf8", "Gr\xC3\xBC\xC3\x9F"
                 "e\r\n"},
        {"Nul", std::string("a\0b", 3)},
    };
    for (const auto& [name, body] : bodies) {
        SCOPED_TRACE(name);
        const std::string sent = MessageForTransfer(kAsciiHeader + body);
        // split is where the blank line starts, so split + 4 is where the body begins.
        const std::size_t split = sent.find("\r\n\r\n");
        // The charset becomes UTF-8 in lower case and the encoding line goes right after
        // Content-Type, with every other line unchanged and in order.
        EXPECT_EQ(sent.substr(0, split + 4), "From: \"Ann\" <ann@example.org>\r\n"
                                             "To: <bob@example.net>\r\n"
                                             "MIME-Version: 1.0\r\n"
                                             "Content-Type: text/plain; charset=UTF-8\r\n"
                                             "Content-Transfer-Encoding: quoted-printable\r\n"
                                             "Subject: Hello\r\n\r\n");
        EXPECT_EQ(DecodeQuotedPrintable(sent.substr(split + 4)), body);
    }
}

TEST(MessageForTransfer, HeaderTextsBecomeEncodedWordsWhereNeeded) {
    // The quotes inside the quoted name are escaped with backslashes; the encoded word must carry
    // the name without them.
    const std::string name = "J\xC3\xB6rg \\\"the\\\" Smith";
    const std::string message = "From: \"" + name +
                                "\" <j@example.de>\r\n"
                                "Reply-To: \"List\" <list@example.org>\r\n"
                                "Content-Type: TEXT/PLAIN; charset=US-ASCII\r\n"
                                "Subject: Gr\xC3\xBC\xC3\x9F"
                                "e\r\n\r\nascii body\r\n";
    const std::string sent = MessageForTransfer(message);
    // Only the non-ASCII name and subject become encoded words; the ASCII Reply-To and the
    // Content-Type over an ASCII body stay as they are.
    EXPECT_EQ(sent, "From: " + EncodedWords("J\xC3\xB6rg \"the\" Smith") +
                        " <j@example.de>\r\n"
                        "Reply-To: \"List\" <list@example.org>\r\n"
                        "Content-Type: TEXT/PLAIN; charset=US-ASCII\r\n"
                        "Subject: " +
                        EncodedWords("Gr\xC3\xBC\xC3\x9F"
                                     "e") +
                        "\r\n\r\nascii body\r\n");
    // A subject too long for one line is folded as encoded words even when it is ASCII.
    const std::string longSubject(1200, 's');
    // 1200 characters cannot fit on one header line, so even plain ASCII is split into folded
    // encoded words.
    const std::string folded = MessageForTransfer("Subject: " + longSubject + "\r\n\r\nb");
    EXPECT_EQ(folded, "Subject: " + EncodedWords(longSubject) + "\r\n\r\nb");
    EXPECT_EQ(DecodeWords(EncodedWords(longSubject)), longSubject);
}

// A receiver reads a subject as it stands unless it holds what readers decode ("=?") or drop
// (blanks at its start): such a subject goes as encoded words, which give it back whole.
TEST(MessageForTransfer, ASubjectArrivesAsTyped) {
    struct Case {
        const char* name;
        std::string subject;
        bool encoded;
    };
    const std::vector<Case> cases = {
        {"PlainAscii", "Seeds for spring", false},
        {"TrailingBlank", "Seeds ", false},
        {"EqualsAndQuestionMarkApart", "1 + 1 = 2?", false},
        {"LiteralEncodedWord", "=?UTF-8?B?SGVsbG8=?=", true},
        {"WordStartInsideAWord", "Re: x=?y", true},
        {"LeadingBlanks", "   indented", true},
        {"LeadingTab", "\tindented", true},
        {"OnlyBlanks", "  ", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string sent = MessageForTransfer("Subject: " + row.subject + "\r\n\r\nb");
        // The header block up to the blank line, which here is just the Subject line.
        const std::string line = sent.substr(0, sent.find("\r\n\r\n"));
        if (!row.encoded) {
            EXPECT_EQ(line, "Subject: " + row.subject);
            continue;
        }
        EXPECT_EQ(line, "Subject: " + EncodedWords(row.subject));
        // 9 skips "Subject: ", so only the encoded words are decoded.
        EXPECT_EQ(DecodeWords(line.substr(9)), row.subject);
    }
    // The same holds for the name of a From or Reply-To line.
    EXPECT_EQ(MessageForTransfer("From: \"=?UTF-8?Q?Boss?=\" <a@example.org>\r\n\r\nb"),
              "From: " + EncodedWords("=?UTF-8?Q?Boss?=") + " <a@example.org>\r\n\r\nb");
    // Leading blanks inside the quotes need no encoding: the line is expected as typed.
    EXPECT_EQ(MessageForTransfer("Reply-To: \"  Ann\" <a@example.org>\r\n\r\nb"),
              "Reply-To: \"  Ann\" <a@example.org>\r\n\r\nb");
}

TEST(MessageForLocalCopy, TheTextStaysReadableAndItsLabelTellsTheTruth) {
    // The header holds UTF-8 bytes but labels the body US-ASCII.
    const std::string utf8Header = "From: \"Zo\xC3\xAB\" <zoe@example.org>\r\n"
                                   "MIME-Version: 1.0\r\n"
                                   "Content-Type: TEXT/PLAIN; charset=US-ASCII\r\n"
                                   "Subject: Caf\xC3\xA9\r\n\r\n";
    // The label a copy with a UTF-8 body should carry, charset UTF-8 and 8bit, with the header's
    // other lines unchanged.
    const std::string labelled = "From: \"Zo\xC3\xAB\" <zoe@example.org>\r\n"
                                 "MIME-Version: 1.0\r\n"
                                 "Content-Type: text/plain; charset=UTF-8\r\n"
                                 "Content-Transfer-Encoding: 8bit\r\n"
                                 "Subject: Caf\xC3\xA9\r\n\r\n";
    const std::string utf8Body = "na\xC3\xAFve caf\xC3\xA9 \xE2\x80\x93 12 \xE2\x82\xAC\r\n";
    struct Case {
        const char* name;
        std::string message;
        std::string copy;
    };
    const std::vector<Case> cases = {
        {"AsciiStaysByteForByte", kAsciiHeader + "plain\r\n" + std::string(1200, 'x'),
         kAsciiHeader + "plain\r\n" + std::string(1200, 'x')},
        // Header texts stay as typed: only the body's label speaks of a charset.
        {"Utf8HeadersOverAnAsciiBody", utf8Header + "plain\r\n", utf8Header + "plain\r\n"},
        {"Utf8BodyIsRelabelled", utf8Header + utf8Body, labelled + utf8Body},
        {"NoHeaderBlock", utf8Body, utf8Body},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A local copy is never quoted-printable: a 1200-byte line stays whole, only the label
        // changes when the body holds UTF-8, and text with no header block is left untouched.
        EXPECT_EQ(MessageForLocalCopy(row.message), row.copy);
    }
}

TEST(DotStuffing, LeadingDotsAreDoubledAndTheDataEnds) {
    // Each line starting with a dot gets one more, a dot inside a line stays, and the data ends
    // with a line of one dot; text without a final line end gets one first, so an empty text gives
    // CR LF, dot, CR LF.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {".foo\r\n.\r\n...\r\n", "..foo\r\n..\r\n....\r\n.\r\n"},
        {"no line end", "no line end\r\n.\r\n"},
        {"a\r\nb.c\r\n", "a\r\nb.c\r\n.\r\n"},
        {"", "\r\n.\r\n"},
        {".", "..\r\n.\r\n"},
    };
    for (const auto& [text, data] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DotStuffed(text), data);
    }
}

} // namespace
