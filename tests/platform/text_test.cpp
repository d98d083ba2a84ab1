/*
 * Checks the text helpers that count positions from one: searches return the 1-based position
 * found or 0 when absent, and substrings take a 1-based start and an optional length clamped to
 * the text.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(TextPositions, CountFromOneAndZeroMeansNotFound) {
    struct Case {
        const char* name;
        const char* text;
        const char* what;
        std::size_t from;
        std::size_t position;
    };
    const Case cases[] = {
        {"at the start", "Re: hello", "Re", 1, 1},
        {"later", "a:b:c", ":", 1, 2},
        {"from after the first", "a:b:c", ":", 3, 4},
        {"from the found position itself", "a:b:c", ":", 2, 2},
        {"missing", "abc", "x", 1, 0},
        {"from beyond the end", "abc", "c", 5, 0},
        {"from zero counts as one", "abc", "a", 0, 1},
        {"empty needle at the end", "abc", "", 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IndexOf1(c.text, c.what, c.from), c.position);
    }
    // The path has 13 characters and ends in a slash, so its last slash is at 13.
    EXPECT_EQ(LastIndexOf1("C:/mail/list/", "/"), 13u);
    EXPECT_EQ(LastIndexOf1("none", "/"), 0u);
    EXPECT_EQ(Substring1("C:/mail/", 3), "/mail/");
    EXPECT_EQ(Substring1("C:/mail/", 1, 2), "C:");
    // Unlike a search start, a start of zero here gives an empty result rather than counting as
    // one.
    EXPECT_EQ(Substring1("abc", 0, 2), "");
    EXPECT_EQ(Substring1("abc", 4), "");
    EXPECT_EQ(Substring1("abc", 2, 100), "bc");
}
