/*
 * Tests ROT13 scrambling, HTML-to-text conversion and the script-tag checks it uses. The
 * conversion drops tags and script bodies, and it writes CRLF or tab layout for some block tags.
 * It decodes named and numeric entities, as UTF-8 when the input is valid UTF-8 and as Latin-1
 * bytes otherwise, and it writes nothing for controls, surrogates and out-of-range numbers.
 */
#include "support/text_transforms.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Only ASCII letters rotate, keeping their case, so the neighbours @ [ ` { and high bytes stay.
// Rotating twice restores the text.
TEST(ApplyRot13, TurnsLettersAndIsItsOwnInverse) {
    const struct {
        std::string plain;
        std::string scrambled;
    } cases[] = {
        {"Hello, World!", "Uryyb, Jbeyq!"},
        {"AaMmNnZz", "NnZzAaMm"},
        {"09 @[`{ \xE9\xC9\r\n", "09 @[`{ \xE9\xC9\r\n"},
        {"", ""},
    };
    for (const auto& row : cases) {
        std::string text = row.plain;
        ApplyRot13(text);
        EXPECT_EQ(text, row.scrambled);
        ApplyRot13(text);
        EXPECT_EQ(text, row.plain);
    }
}

struct HtmlCase {
    const char* name;
    std::string html;
    std::string text;
};

void PrintTo(const HtmlCase& row, std::ostream* out) {
    *out << row.name;
}

class HtmlToTextCase : public testing::TestWithParam<HtmlCase> {};

TEST_P(HtmlToTextCase, Converts) {
    EXPECT_EQ(HtmlToText(GetParam().html), GetParam().text);
}

// A 5000-byte run checks that a long tag, script tag or ampersand run is still handled whole.
const std::string longAttribute(5000, 'x');

// Worked example: in "a\n<br>b\nc" the <br> writes CRLF, and the newline after the markup is
// dropped while the one before it stays, giving "a\n\r\nbc". An uppercase <H1> opens no heading,
// yet </h1> still writes CRLF.
const HtmlCase htmlCases[] = {
    // Plain text and line breaks.
    {"PlainTextUnchanged", "line 1\r\nline 2\n\tend", "line 1\r\nline 2\n\tend"},
    {"LineBreaksAfterMarkupDropped", "a\n<br>b\nc", "a\n\r\nbc"},
    {"EntityCountsAsMarkup", "a&amp;\nb", "a&b"},
    // Layout written by tags.
    {"Paragraph", "<P>one</p>", "\r\none"},
    {"DivEnd", "x</DIV>y", "x\r\ny"},
    {"Heading", "<h1>Title</H1>", "\r\n\tTitle\r\n"},
    {"UpperCaseHeadingOpensNothing", "<H1>Title</h1>", "Title\r\n"},
    {"TitleAnyCase", "<TITLE>t</Title>", "\r\n\tt\r\n"},
    {"TableRowAndCells", "<table><tr><td>a</td><TD>b</td></tr></table>", "\t\r\n\ta\tb"},
    {"OtherTagsDropped", "<b>bold</b> <a href=\"x\">link</a>", "bold link"},
    {"UnclosedTagRunsToTheEnd", "text <b", "text "},
    {"LongTag", "<a href=\"" + longAttribute + "\">link</a><br>", "link\r\n"},
    // Entities.
    {"EscapedTag", "&lt;b&gt;", "<b>"},
    {"NamedEntitiesAnyCase", "&NBSP;&Amp;&quot;&gT;", " &\">"},
    {"Decimal", "&#65;&#126;", "A~"},
    {"Hexadecimal", "&#x41;&#X42;&#x7e;", "AB~"},
    {"NonBreakingSpace", "&#160;&#xA0;", "  "},
    {"ControlsWriteNothing", "a&#7;&#0;&#x0;&#x1B;&#127;&#x85;b", "ab"},
    {"HugeNumber", "a&#99999999999999999999999;&#xFFFFFFFFFFFFFFFFFF41;b", "ab"},
    // A text that is UTF-8 (plain ASCII is) stays UTF-8: references write UTF-8 characters.
    {"UnicodeInUtf8Text", "Gr\u00fc\u00dfe caf&#xE9; &#233;t&#xE9;",
     "Gr\u00fc\u00dfe caf\u00e9 \u00e9t\u00e9"},
    {"UnicodeInAsciiText", "caf&#xE9; &#x141;&#x2019;&#8364;&#x1F600;",
     "caf\xC3\xA9 \xC5\x81\xE2\x80\x99\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"NoSurrogateOrBeyondInUtf8Text", "a&#xD800;&#xDFFF;&#x110000;&#1114112;b", "ab"},
    {"EntitiesInUtf8TextAfterTags", "<p>\xE4\xB8\xAD&lt;&#x6587;&gt;</p>",
     "\r\n\xE4\xB8\xAD<\xE6\x96\x87>"},
    // A text that is not UTF-8 is Latin-1: a hexadecimal reference writes its byte up to FF;
    // a decimal one only ASCII.
    {"LatinByteInLatinText", "caf\xE9 &#xE9;&#233;", "caf\xE9 \xE9"},
    {"AboveOneByteWritesNothingInLatinText", "\xE9 a&#x141;&#x2019;&#8364;b", "\xE9 ab"},
    {"UnknownEntityStays", "wait&hellip; &copy;", "wait&hellip; &copy;"},
    {"ReferenceWithoutDigitsStays", "&#; &#x; &#xZ;", "&#; &#x; &#xZ;"},
    {"LoneAmpersandStays", "AT&T <b>rocks</b>\n", "AT&T rocks"},
    {"AmpersandBeforeTagsAndSemicolon", "a & b<br>c; d", "a & b\r\nc; d"},
    {"AmpersandAtTheEnd", "fish &", "fish &"},
    {"LongAmpersandRun", "&" + longAttribute + ";<br>", "&" + longAttribute + ";\r\n"},
    // Scripts.
    {"ScriptDropped", "a<script type=\"x\">if (a<b) s='</p>';</script>b", "ab"},
    {"ScriptTagsInsideDropped", "<SCRIPT>x<br>y<p></Script >z", "z"},
    {"ScriptEndCutShortIsAbandoned", "<script>a</script<br></script>c", "c"},
    {"ScriptWithoutEnd", "a<script>never ends</scrip>", "a"},
    {"BareScriptWordIsNoScript", "a<script", "a"},
    {"LongScriptTag", "<script src=\"" + longAttribute + "\">x</script><p>", "\r\n"},
};

INSTANTIATE_TEST_SUITE_P(HtmlToText, HtmlToTextCase, testing::ValuesIn(htmlCases),
                         [](const testing::TestParamInfo<HtmlCase>& row) {
                             return std::string(row.param.name);
                         });

// An opening tag needs "<script" plus at least one more character, in any case, and an end tag
// needs "</script" plus one more. A space after "<" matches neither.
TEST(HtmlToText, ScriptTags) {
    const struct {
        const char* tag;
        bool opens;
        bool closes;
    } cases[] = {
        {"<script>", true, false},   {"<SCRIPT language=x>", true, false},
        {"<scriptx", true, false},   {"<script", false, false},
        {"<scrip>", false, false},   {"</script>", false, true},
        {"</ScRiPt >", false, true}, {"</script", false, false},
        {"< script>", false, false}, {"", false, false},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(IsScriptTag(row.tag), row.opens) << row.tag;
        EXPECT_EQ(IsScriptEndTag(row.tag), row.closes) << row.tag;
    }
}

} // namespace
