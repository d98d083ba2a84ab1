#include "support/sender_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SenderCase {
    const char* name;
    std::string stored; // as the store keeps the From value
    std::string shown;
};

TEST(SenderForDisplay, PutsBackTheOpeningQuoteOrBracketThatTheStoreDropped) {
    const std::vector<SenderCase> cases = {
        // From: "Doe, John" <john@example.com>
        {"QuotedNameWithComma", "Doe, John\" <john@example.com>",
         "\"Doe, John\" <john@example.com>"},
        // From: "Müller, Jörg" <joerg@example.de> (UTF-8)
        {"Utf8Name", "M\xC3\xBCller, J\xC3\xB6rg\" <joerg@example.de>",
         "\"M\xC3\xBCller, J\xC3\xB6rg\" <joerg@example.de>"},
        // From: "Smith, J. \"Jay\"" <jay@example.com>: escaped quotes are no pair of their own.
        {"EscapedQuotesInTheName", "Smith, J. \\\"Jay\\\"\" <jay@example.com>",
         "\"Smith, J. \\\"Jay\\\"\" <jay@example.com>"},
        // From: "" <empty@example.org>
        {"EmptyQuotedName", "\" <empty@example.org>", "\"\" <empty@example.org>"},
        // From: "Doe, John" (no address)
        {"QuotedNameAlone", "Doe, John\"", "\"Doe, John\""},
        // From: <plain@example.net>
        {"AddressInBrackets", "plain@example.net>", "<plain@example.net>"},
        // From: < plain@example.net > (blanks inside the brackets)
        {"AddressInBracketsWithBlanks", "plain@example.net >", "<plain@example.net >"},
        // Nothing was dropped: shown as stored.
        {"NameAndAddress", "Ann Berg <ann@example.org>", "Ann Berg <ann@example.org>"},
        {"BareAddress", "ann@example.org", "ann@example.org"},
        {"AddressWithComment", "cy@example.com (Cy > Dubois)", "cy@example.com (Cy > Dubois)"},
        {"QuotesInsideTheName", "Pat \"Paddy\" O'Brien <pat@example.ie>",
         "Pat \"Paddy\" O'Brien <pat@example.ie>"},
        {"BracketInsideQuotes", "\"a > b\" <ab@example.org>", "\"a > b\" <ab@example.org>"},
        {"Empty", "", ""},
        // Already shown: showing it again changes nothing.
        {"ShownAgain", "\"Doe, John\" <john@example.com>", "\"Doe, John\" <john@example.com>"},
        {"BracketShownAgain", "<plain@example.net>", "<plain@example.net>"},
    };
    for (const SenderCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SenderForDisplay(row.stored), row.shown);
        EXPECT_EQ(SenderForDisplay(SenderForDisplay(row.stored)), row.shown);
    }
}

} // namespace
