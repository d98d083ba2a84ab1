// Text between the editing controls (QStrings with LF or U+2029) and composed mail (UTF-8 with
// CR LF), and the lines of a control as it shows them.

#include "compose/compose_text.h"
#include "windows/mail_text_edit.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One case for either direction of conversion: the text as an editing control holds it and the
// same text as composed mail bytes; `name` is shown by SCOPED_TRACE when a case fails.
struct ComposedCase {
    const char* name;
    QString control;
    std::string composed;
};

// A CR LF pair gives one line end, not two, while a lone CR, U+2029 and U+2028 each become CR LF;
// non-ASCII goes out as UTF-8 bytes, so é is C3 A9 and € is E2 82 AC.
TEST(ComposedText, EveryLineEndBecomesCrLf) {
    const std::vector<ComposedCase> cases = {
        {"Lf", QStringLiteral("a\nb\n"), "a\r\nb\r\n"},
        {"CrLfStaysOne", QStringLiteral("a\r\nb"), "a\r\nb"},
        {"LoneCr", QStringLiteral("a\rb"), "a\r\nb"},
        {"ParagraphSeparatorOfASelection", QStringLiteral("a\u2029b"), "a\r\nb"},
        {"LineSeparator", QStringLiteral("a\u2028b"), "a\r\nb"},
        {"EmptyLines", QStringLiteral("\n\n"), "\r\n\r\n"},
        {"Utf8", QStringLiteral("caf\u00e9 \u20ac"), "caf\xc3\xa9 \xe2\x82\xac"},
        {"Empty", QString(), ""},
    };
    for (const ComposedCase& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(ComposedText(each.control), each.composed);
    }
}

// The reverse direction: CR LF and a lone CR both become LF, and a byte that is not valid UTF-8 is
// read as Latin-1, so E9 alone gives é just as C3 A9 does.
TEST(EditorText, LineEndsBecomeLfAndBytesThatAreNotUtf8AreLatin1) {
    const std::vector<ComposedCase> cases = {
        {"CrLf", QStringLiteral("a\nb\n"), "a\r\nb\r\n"},
        {"LoneCr", QStringLiteral("a\nb"), "a\rb"},
        {"Lf", QStringLiteral("a\nb"), "a\nb"},
        {"Utf8", QStringLiteral("caf\u00e9"), "caf\xc3\xa9"},
        {"Latin1", QStringLiteral("caf\u00e9"), "caf\xe9"},
    };
    for (const ComposedCase& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(EditorText(each.composed), each.control);
    }
}

TEST(QuoteSourceText, TheSelectionWhenThereIsOneElseTheWholeText) {
    MailTextEdit control;
    control.setMailText(QStringLiteral("first line\nsecond line\nthird"));
    EXPECT_EQ(QuoteSourceText(control), "first line\r\nsecond line\r\nthird");
    QTextCursor cursor = control.textCursor();
    // In "first line\nsecond line\nthird", position 6 is the "l" of "line" and position 17 the
    // blank after "second", so the selection is "line", the line end and "second", which must come
    // out with CR LF.
    cursor.setPosition(6);
    cursor.setPosition(17, QTextCursor::KeepAnchor);
    control.setTextCursor(cursor);
    EXPECT_EQ(QuoteSourceText(control), "line\r\nsecond");
}

TEST(DisplayedLines, AreTheLinesAsTheControlWrapsThem) {
    QPlainTextEdit control;
    control.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    control.resize(200, 300);
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    QString words;
    // Twenty words joined by single blanks are too long for a 200-pixel-wide control, so the first
    // paragraph has to wrap.
    for (int i = 0; i < 20; ++i) {
        words += QStringLiteral("word%1 ").arg(i);
    }
    words = words.trimmed();
    control.setPlainText(words + QStringLiteral("\n\nshort"));

    const std::string lines = DisplayedLines(control);
    std::vector<std::string> split;
    // Every piece before a '\n' is pushed in the loop; the piece after the last '\n' is pushed
    // after it, so a text without a final line end keeps its last line.
    std::size_t start = 0;
    for (std::size_t end = lines.find('\n'); end != std::string::npos;
         end = lines.find('\n', start)) {
        split.push_back(lines.substr(start, end - start));
        start = end + 1;
    }
    split.push_back(lines.substr(start));

    // The lines Qt laid out for the first paragraph; the displayed text must be these lines, then
    // the empty line, then "short".
    const int wrapped = control.document()->firstBlock().layout()->lineCount();
    ASSERT_GT(wrapped, 1);
    ASSERT_EQ(static_cast<int>(split.size()), wrapped + 2);
    std::string joined;
    for (int i = 0; i < wrapped; ++i) {
        // Joined without separators they must give back the words with their blanks, so no blank
        // at a wrap point is dropped and no line end is put inside a line.
        joined += split[i];
    }
    EXPECT_EQ(joined, words.toStdString()); // nothing lost or added at the breaks
    EXPECT_EQ(split[wrapped], "");          // the empty line stays
    EXPECT_EQ(split[wrapped + 1], "short");
    EXPECT_EQ(lines.find('\r'), std::string::npos);
}

// Shift+Enter breaks a line inside its paragraph with U+2028: it goes out as a line end.
TEST(DisplayedLines, ALineBrokenWithShiftEnterEndsThere) {
    QPlainTextEdit control;
    control.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    control.resize(300, 200);
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    control.setFocus();
    QTest::keyClicks(&control, QStringLiteral("first"));
    // Shift+Return puts U+2028 inside the paragraph instead of starting a new one; two in a row
    // give an empty displayed line.
    QTest::keyClick(&control, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&control, QStringLiteral("second"));
    QTest::keyClick(&control, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(&control, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&control, QStringLiteral("third"));
    QTest::keyClick(&control, Qt::Key_Return);
    QTest::keyClicks(&control, QStringLiteral("fourth"));
    // Checks the separators really are inside one block, so the test covers U+2028 and not
    // ordinary paragraph breaks.
    ASSERT_TRUE(control.document()->firstBlock().text().contains(QChar::LineSeparator));
    EXPECT_EQ(DisplayedLines(control), "first\nsecond\n\nthird\nfourth");
}

TEST(DisplayedLines, LaysOutWhatTheControlHasNotShownYet) {
    QPlainTextEdit control;
    // The test's own font, so that the wrapping does not follow the fonts installed.
    control.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    control.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // At 100 pixels high the control shows only a few lines of the 200 paragraphs, so most of them
    // have never been drawn.
    control.resize(200, 100);
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    QStringList paragraphs;
    for (int i = 0; i < 200; ++i) {
        paragraphs
            << QStringLiteral("paragraph %1 with enough words to wrap in a narrow control").arg(i);
    }
    control.setPlainText(paragraphs.join(QLatin1Char('\n')));
    const std::string lines = DisplayedLines(control);
    // Every paragraph wraps, also those far below what the control shows.
    const auto count = std::count(lines.begin(), lines.end(), '\n') + 1;
    // Two lines for each of the 200 paragraphs would make 400; more than that shows the paragraphs
    // outside the visible area were wrapped as well.
    EXPECT_GT(count, 400);
    EXPECT_NE(lines.find("paragraph 199"), std::string::npos);
}

TEST(Utf8Length, CountsBytes) {
    // "é" takes two bytes and "€" three, so the count is 5 and not the 2 characters.
    EXPECT_EQ(Utf8Length(QStringLiteral("abc")), 3);
    EXPECT_EQ(Utf8Length(QStringLiteral("\u00e9\u20ac")), 5);
}

} // namespace
