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
    const char* const trueTexts[] = {"-", "Yes", "Yes", "", "*", "", "True", "-"};
    const char* const falseTexts[] = {"-", "No", "", "No", "", "*", "False", "-"};
    char output[8];
    for (int style = -1; style <= 6; ++style) {
        SCOPED_TRACE(style);
        EXPECT_STREQ(FormatBoolText(true, output, 7, style), trueTexts[style + 1]);
        EXPECT_STREQ(FormatBoolText(false, output, 7, style), falseTexts[style + 1]);
    }
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_STREQ(FormatBoolText(false, small, 3, 5), "Fal");
}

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

} // namespace
