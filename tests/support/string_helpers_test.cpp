/*
 * Tests byte-oriented string helpers: trimming, ASCII case change, case-insensitive search,
 * boolean text formatting, mnemonic conversion, and UTF-8 checking and encoding. Most helpers come
 * in a std::string form and a C-string form, and both are checked against the same table of cases.
 * Bytes above 7F are never treated as spaces or letters, and the UTF-8 check rejects overlong
 * forms, surrogates and code points above 10FFFF.
 */
#include "support/string_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TrimCase {
    const char* name;
    std::string text;
    std::string left;
    std::string right;
};

// Only space, tab, CR and LF are trimmed. Vertical tab, form feed and the high bytes A0 and 85
// stay in place.
TEST(StringHelpers, TrimBothForms) {
    const std::vector<TrimCase> cases = {
        {"BlanksAndLineEnds", " \t\r\nabc d \n\r\t", "abc d \n\r\t", " \t\r\nabc d"},
        {"OnlyBlanks", " \r\n\t ", "", ""},
        {"Empty", "", "", ""},
        {"NothingToTrim", "abc", "abc", "abc"},
        {"OtherSpaceStays", "\v\fx\f\v", "\v\fx\f\v", "\v\fx\f\v"},
        {"HighBytesStay", "\xA0\x85x\xA0\x85", "\xA0\x85x\xA0\x85", "\xA0\x85x\xA0\x85"},
    };
    for (const TrimCase& row : cases) {
        SCOPED_TRACE(row.name);
        std::string left = row.text, right = row.text;
        TrimLeft(left);
        TrimRight(right);
        EXPECT_EQ(left, row.left);
        EXPECT_EQ(right, row.right);

        // The C-string forms work in place, so each gets a writable, NUL-terminated copy. The
        // buffer is refilled before TrimRight so that it starts again from the untrimmed text.
        std::vector<char> buffer(row.text.begin(), row.text.end());
        buffer.push_back('\0');
        TrimLeft(buffer.data());
        EXPECT_EQ(std::string(buffer.data()), row.left);
        buffer.assign(row.text.begin(), row.text.end());
        buffer.push_back('\0');
        TrimRight(buffer.data());
        EXPECT_EQ(std::string(buffer.data()), row.right);
    }
}

// Only A-Z and a-z change. The bytes C9 and E9 stay as they are in both directions.
TEST(StringHelpers, CaseChangesOnlyAsciiLetters) {
    std::string text = "MiXed 42 \xC9t\xE9";
    char buffer[] = "MiXed 42 \xC9t\xE9";
    LowerCase(text);
    LowerCase(buffer);
    EXPECT_EQ(text, "mixed 42 \xC9t\xE9");
    EXPECT_STREQ(buffer, "mixed 42 \xC9t\xE9");
    UpperCase(text);
    UpperCase(buffer);
    EXPECT_EQ(text, "MIXED 42 \xC9T\xE9");
    EXPECT_STREQ(buffer, "MIXED 42 \xC9T\xE9");
}

// The string_view form returns an offset or npos, and the C-string form a pointer into text or
// nullptr. An empty wanted text matches at 0, and high bytes must match exactly, with no case
// folding.
TEST(StringHelpers, FindNoCase) {
    const struct {
        const char* name;
        const char* text;
        const char* wanted;
        std::size_t place;
    } cases[] = {
        {"AtTheStart", "Digest.TXT", "digest.txt", 0},
        {"InTheMiddle", "Subject: Re: DIGEST v12", "digest", 13},
        {"FirstOfTwo", "abab", "AB", 0},
        {"AtTheEnd", "mail.DIG", ".dig", 4},
        {"Absent", "mailing list", "digest", std::string_view::npos},
        {"LongerThanText", "abc", "abcd", std::string_view::npos},
        {"EmptyWantedAtStart", "abc", "", 0},
        {"HighBytesExact", "caf\xE9", "\xE9", 3},
        {"HighBytesNotFolded", "caf\xE9", "\xC9", std::string_view::npos},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FindNoCase(std::string_view(row.text), std::string_view(row.wanted)), row.place);
        const char* found = FindNoCase(row.text, row.wanted);
        if (row.place == std::string_view::npos) {
            EXPECT_EQ(found, nullptr);
        } else {
            EXPECT_EQ(found, row.text + row.place);
        }
    }
}

TEST(StringHelpers, FormatBoolTextStylesAndLimit) {
    // Each table is indexed by style + 1. Style 0 gives Yes/No, 1 and 2 leave out one side, 3 and
    // 4 use "*", 5 gives True/False, and the out-of-range styles -1 and 6 give "-".
    const char* const trueTexts[] = {"-", "Yes", "Yes", "", "*", "", "True", "-"};
    const char* const falseTexts[] = {"-", "No", "", "No", "", "*", "False", "-"};
    char output[8];
    for (int style = -1; style <= 6; ++style) {
        SCOPED_TRACE(style);
        EXPECT_STREQ(FormatBoolText(true, output, 7, style), trueTexts[style + 1]);
        EXPECT_STREQ(FormatBoolText(false, output, 7, style), falseTexts[style + 1]);
    }
    char small[4] = {'x', 'x', 'x', 'x'};
    // A limit of 3 cuts "False" to "Fal", and the terminator goes in the fourth byte of small.
    EXPECT_STREQ(FormatBoolText(false, small, 3, 5), "Fal");
}

// A lone & is doubled and ~ becomes &, while an existing && pair stays. So "&&&" is one pair plus
// a lone & and becomes "&&&&".
TEST(StringHelpers, ConvertMnemonics) {
    const struct {
        const char* label;
        const char* converted;
    } cases[] = {
        {"~File", "&File"},
        {"Save & Exit", "Save && Exit"},
        {"A&&B", "A&&B"},
        {"&Run", "&&Run"},
        {"Tom & ~Jerry", "Tom && &Jerry"},
        {"trailing &", "trailing &&"},
        {"&&&", "&&&&"},
        {"", ""},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(ConvertMnemonics(row.label), row.converted) << row.label;
    }
}

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
};

// This makes gtest print only the case name instead of a byte dump of the row.
void PrintTo(const Utf8Case& row, std::ostream* out) {
    *out << row.name;
}

class IsValidUtf8Case : public testing::TestWithParam<Utf8Case> {};

TEST_P(IsValidUtf8Case, Decides) {
    EXPECT_EQ(IsValidUtf8(GetParam().bytes), GetParam().valid);
}

// The 17-byte ASCII prefixes place the multibyte or invalid bytes after a run longer than 16
// bytes. The edges tested are C0, C1, E0 9F and F0 8F as overlong, ED A0 as a surrogate, and F4 90
// and F5 as beyond range.
const Utf8Case utf8Cases[] = {
    {"Empty", "", true},
    {"Ascii", "Hello, World!\r\n", true},
    {"LongAscii", std::string(100, 'a'), true},
    {"TwoBytes", "Gr\xC3\xBC\xC3\x9F!", true},
    {"ThreeBytes", "\xE4\xB8\xAD\xE6\x96\x87", true},
    {"FourBytes", "\xF0\x9F\x98\x80", true},
    {"HighestCodePoint", "\xF4\x8F\xBF\xBF", true},
    {"AfterLongAscii", std::string(17, 'a') + "caf\xC3\xA9", true},
    {"Latin1Byte", "caf\xE9", false},
    {"Latin1AfterLongAscii", std::string(17, 'a') + "caf\xE9", false},
    {"LoneContinuation", "a\x80z", false},
    {"CutAtTheEnd", "caf\xC3", false},
    {"CutBeforeAscii", "\xE4\xB8z", false},
    {"OverlongTwoBytes", "\xC0\xAF", false},
    {"OverlongC1", "\xC1\xBF", false},
    {"OverlongThreeBytes", "\xE0\x9F\xBF", false},
    {"OverlongFourBytes", "\xF0\x8F\xBF\xBF", false},
    {"Surrogate", "\xED\xA0\x80", false},
    {"LastBeforeSurrogates", "\xED\x9F\xBF", true},
    {"BeyondUnicode", "\xF4\x90\x80\x80", false},
    {"NeverALead", "\xF5\x80\x80\x80", false},
    {"NulIsAscii", std::string("a\0b", 3), true},
};

// Each case's name becomes its test name, so names must be unique and made only of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Rows, IsValidUtf8Case, testing::ValuesIn(utf8Cases),
                         [](const testing::TestParamInfo<Utf8Case>& row) {
                             return std::string(row.param.name);
                         });

// Cases sit on each length's edges: 7FF is the last two-byte value, FFFF the last three-byte one
// and 10FFFF the highest code point.
TEST(StringHelpers, AppendUtf8WritesEachLength) {
    const struct {
        char32_t code;
        std::string bytes;
    } cases[] = {
        {U'A', "A"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& row : cases) {
        std::string text = "x";
        AppendUtf8(text, row.code);
        EXPECT_EQ(text, "x" + row.bytes) << static_cast<unsigned long>(row.code);
        EXPECT_TRUE(IsValidUtf8(text));
    }
}

} // namespace
