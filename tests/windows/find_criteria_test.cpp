// What the find window counts as a match: the criteria, the connectives and the search itself.
#include "windows/find_window.h"

#include "support/string_helpers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using LookIn = FindCriterion::LookIn;

// A searchable message whose fields are plain strings, so each row sets exactly the texts a
// criterion sees. found holds whatever the search marks.
struct Node : SearchableNode {
    std::string fromText, subjectText, body, date, zone;
    bool found = false;
    const std::string& from() const override { return fromText; }
    const std::string& subject() const override { return subjectText; }
    const std::string& bodyText() const override { return body; }
    const std::string& dateText() const override { return date; }
    // Returns a copy, matching the interface, which declares this one by value.
    std::string zoneText() const override { return zone; }
    bool inFindResults() const override { return found; }
    void setInFindResults(bool flag) override { found = flag; }
};

// Sets only the three texts the criteria search; the date and zone stay empty.
Node Message(std::string from, std::string subject, std::string body) {
    Node node;
    node.fromText = std::move(from);
    node.subjectText = std::move(subject);
    node.body = std::move(body);
    return node;
}

// ---------------------------------------------------------------- one criterion

struct CriterionCase {
    const char* name;
    LookIn lookIn;
    const char* typed; // UTF-8, as the entry field holds it
    bool caseSensitive;
    Node node;
    bool matches;
};

void PrintTo(const CriterionCase& row, std::ostream* out) {
    *out << row.name;
}

class CriterionTest : public ::testing::TestWithParam<CriterionCase> {};

TEST_P(CriterionTest, Matches) {
    const CriterionCase& row = GetParam();
    // Decodes the typed text from UTF-8, as the entry field hands it over.
    const FindCriterion criterion(row.lookIn, QString::fromUtf8(row.typed), row.caseSensitive);
    EXPECT_EQ(criterion.matches(row.node), row.matches);
}

// The body has CR LF line ends and a line holding stray carriage returns, so the line-end bytes
// are part of the searched text.
const Node kAda =
    Message("Ada Berg <ada@example.org>", "Moon photos", "The moon rose early.\r\n \r\r\nAda\r\n");

// EntireMessage joins the from, subject and body texts with nothing between them. Case is ignored
// only for ASCII letters. Each text is judged UTF-8 or Latin-1 on its own, and a match may cross
// from a text of one kind into the other. RepeatedStart needs a partial match to restart one byte
// further on.
INSTANTIATE_TEST_SUITE_P(
    Rows, CriterionTest,
    ::testing::Values(
        CriterionCase{"FromIgnoringCase", LookIn::From, "ADA@EXAMPLE", false, kAda, true},
        CriterionCase{"FromCaseSensitive", LookIn::From, "ADA@EXAMPLE", true, kAda, false},
        CriterionCase{"FromDoesNotLookAtTheSubject", LookIn::From, "Moon", false, kAda, false},
        CriterionCase{"Subject", LookIn::Subject, "moon PHOTOS", false, kAda, true},
        CriterionCase{"MessageText", LookIn::MessageText, "rose early", true, kAda, true},
        CriterionCase{"MessageTextNotTheSubject", LookIn::MessageText, "photos", false, kAda,
                      false},
        CriterionCase{"EntireMessageAcrossFromAndSubject", LookIn::EntireMessage, "org>moon", false,
                      kAda, true},
        CriterionCase{"EntireMessageAcrossSubjectAndText", LookIn::EntireMessage, "photosThe", true,
                      kAda, true},
        CriterionCase{"EntireMessageAcrossAllThree", LookIn::EntireMessage, "a<b>cd", true,
                      Message("a<", "b>", "cd\r\n"), true},
        CriterionCase{"EntireMessageJoinsWithNothingBetween", LookIn::EntireMessage, "org> Moon",
                      false, kAda, false},
        CriterionCase{"EntireMessageInTheText", LookIn::EntireMessage, "early.", true, kAda, true},
        CriterionCase{"LongerThanTheText", LookIn::Subject, "Moon photos of May", false, kAda,
                      false},
        CriterionCase{"AtTheVeryEnd", LookIn::MessageText, "Ada\r\n", true, kAda, true},
        CriterionCase{"RepeatedStart", LookIn::Subject, "aab", true, Message("", "aaab", ""), true},
        CriterionCase{"EmptyTextMatchesEverything", LookIn::From, "", false, Message("", "", ""),
                      true},
        CriterionCase{"EmptyTextCaseSensitiveToo", LookIn::EntireMessage, "", true,
                      Message("", "", ""), true},
        CriterionCase{"Utf8Mail", LookIn::MessageText, "café", true,
                      Message("", "", "Un café noir\r\n"), true},
        CriterionCase{"Latin1Mail", LookIn::MessageText, "café", true,
                      Message("", "", "Un caf\xe9 noir\r\n"), true},
        CriterionCase{"Latin1MailIgnoringCase", LookIn::MessageText, "CAFé", false,
                      Message("", "", "Un caf\xe9 noir\r\n"), true},
        CriterionCase{"OnlyAsciiLettersFold", LookIn::MessageText, "CAFÉ", false,
                      Message("", "", "Un café noir\r\n"), false},
        CriterionCase{"BeyondLatin1OnlyAsUtf8", LookIn::MessageText, "€5", true,
                      Message("", "",
                              "costs \xa4"
                              "5\r\n"),
                      false},
        // A text is searched as it is shown: UTF-8 when it is valid UTF-8, else Latin-1. The
        // Latin-1 form of a typed text is no byte pattern inside UTF-8 characters.
        CriterionCase{"LatinFormNotInsideCjk", LookIn::MessageText, "ä", true,
                      Message("", "", "中文的邮件\r\n"), false},
        CriterionCase{"LatinFormNotInsideCjkIgnoringCase", LookIn::EntireMessage, "ä", false,
                      Message("王", "中文", "邮件\r\n"), false},
        CriterionCase{"LatinFormNotTheLeadOfUtf8", LookIn::Subject, "Ã", true,
                      Message("", "Un café", ""), false},
        CriterionCase{"LatinFormInLatinText", LookIn::Subject, "Ã", true,
                      Message("", "\xc3 la carte", ""), true},
        CriterionCase{"Utf8FormNotInLatinText", LookIn::MessageText, "é", true,
                      Message("", "", "caf\xc3\xa9 na\xefve\r\n"), false},
        CriterionCase{"LatinTextAsShown", LookIn::MessageText, "naïve", true,
                      Message("", "", "caf\xc3\xa9 na\xefve\r\n"), true},
        CriterionCase{"Utf8TextBesideLatinText", LookIn::EntireMessage, "Zoë", true,
                      Message("Zoë <zoe@example.org>", "Menu", "caf\xe9\r\n"), true},
        CriterionCase{"LatinTextBesideUtf8Text", LookIn::EntireMessage, "café", true,
                      Message("Zoë <zoe@example.org>", "Menu", "caf\xe9\r\n"), true},
        CriterionCase{"Utf8FormNotAcrossLatinTexts", LookIn::EntireMessage, "é", true,
                      Message("caf\xc3", "\xa9 menu", ""), false},
        CriterionCase{"AcrossTextsAsShown", LookIn::EntireMessage, "org>Menücafé", true,
                      Message("Zoë <zoe@example.org>", "Men\xfc", "caf\xe9\r\n"), true},
        CriterionCase{"AcrossIntoAUtf8Text", LookIn::EntireMessage, "Menüdéjà", true,
                      Message("", "Men\xfc", "déjà vu\r\n"), true},
        CriterionCase{"AcrossIntoACutUtf8Character", LookIn::EntireMessage, "xyé", true,
                      Message("", "xy", "éé\r\n"), true}),
    [](const ::testing::TestParamInfo<CriterionCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------- connectives

struct ConnectiveCase {
    const char* name;
    Connective connective;
    bool first;
    bool second;
    bool matches;
    // Whether the second criterion must be evaluated; the test counts calls to check the short
    // circuit.
    bool secondAsked;
};

void PrintTo(const ConnectiveCase& row, std::ostream* out) {
    *out << row.name;
}

class ConnectiveTest : public ::testing::TestWithParam<ConnectiveCase> {};

TEST_P(ConnectiveTest, CombinesAndAsksTheSecondOnlyWhenNeeded) {
    const ConnectiveCase& row = GetParam();
    int asked = 0;
    // Passes the second criterion as a callable, so CombineCriteria can skip it; asked counts how
    // often it runs.
    const bool matches = CombineCriteria(row.connective, row.first, [&] {
        ++asked;
        return row.second;
    });
    EXPECT_EQ(matches, row.matches);
    EXPECT_EQ(asked, row.secondAsked ? 1 : 0);
}

// None ignores the second criterion. And and Unless skip it when the first fails, and Or skips it
// when the first matches. Unless matches when the first holds and the second does not.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConnectiveTest,
    ::testing::Values(
        ConnectiveCase{"NoneFirstMatches", Connective::None, true, false, true, false},
        ConnectiveCase{"NoneFirstFails", Connective::None, false, true, false, false},
        ConnectiveCase{"AndFirstFails", Connective::And, false, true, false, false},
        ConnectiveCase{"AndBoth", Connective::And, true, true, true, true},
        ConnectiveCase{"AndSecondFails", Connective::And, true, false, false, true},
        ConnectiveCase{"OrFirstMatches", Connective::Or, true, false, true, false},
        ConnectiveCase{"OrSecondMatches", Connective::Or, false, true, true, true},
        ConnectiveCase{"OrNeither", Connective::Or, false, false, false, true},
        ConnectiveCase{"UnlessFirstFails", Connective::Unless, false, false, false, false},
        ConnectiveCase{"UnlessBoth", Connective::Unless, true, true, false, true},
        ConnectiveCase{"UnlessOnlyFirst", Connective::Unless, true, false, true, true}),
    [](const ::testing::TestParamInfo<ConnectiveCase>& row) {
        return std::string(row.param.name);
    });

// ---------------------------------------------------------------- the search itself

// The skipping search finds exactly what a plain search finds, on texts made of few letters so
// that near misses and overlaps are frequent.
TEST(TextSearchTest, AgreesWithAPlainSearch) {
    // A fixed seed makes every run check the same 20000 cases, so a failure can be repeated.
    std::mt19937 random(7);
    // Two letters in both cases plus one byte above ASCII, so both case folding and non-ASCII
    // bytes come up often.
    const std::string letters = "abAB\xe9";
    auto text = [&](std::size_t length) {
        std::string made;
        for (std::size_t i = 0; i < length; ++i) {
            made += letters[random() % letters.size()];
        }
        return made;
    };
    for (int round = 0; round < 20000; ++round) {
        // Haystacks are 0 to 23 bytes long, including empty ones, and needles are 1 to 5 bytes
        // long.
        const std::string haystack = text(random() % 24);
        const std::string wanted = text(1 + random() % 5);
        const bool caseSensitive = random() % 2 == 0;
        // std::string::find and FindNoCase serve as the reference for the two case modes.
        const bool expected = caseSensitive ? haystack.find(wanted) != std::string::npos
                                            : FindNoCase(haystack, wanted) != std::string::npos;
        // ASSERT stops at the first disagreement and prints the needle, the haystack and the case
        // mode.
        ASSERT_EQ(TextSearch(wanted, caseSensitive).foundIn(haystack), expected)
            << '"' << wanted << "\" in \"" << haystack << "\", case " << caseSensitive;
    }
}

} // namespace
