// The control of mail text: where the display breaks a long line, and that the breaks never
// reach the text, whatever the user types, pastes, deletes or undoes.
#include "windows/mail_text_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// ---------------------------------------------------------------- where a line is broken

struct BreakCase {
    const char* name;
    QString line;
    std::vector<qsizetype> breaks; // with pieces of at most 10 characters
};

TEST(ShownLineBreaks, PiecesEndAfterABlankOfTheirSecondHalfElseAtTheLongest) {
    const BreakCase cases[] = {
        {"Short", QStringLiteral("abc"), {}},
        {"ExactlyTheLongest", QString(10, QLatin1Char('x')), {}},
        {"OneOver", QString(11, QLatin1Char('x')), {10}},
        {"ThreePieces", QString(25, QLatin1Char('x')), {10, 20}},
        {"AfterTheLastBlankOfTheSecondHalf", QStringLiteral("abcdef ghijkl"), {7}},
        {"ABlankInTheFirstHalfIsPassedOver", QStringLiteral("ab cdefghijkl"), {10}},
        {"NeverInsideASurrogatePair",
         QString(9, QLatin1Char('x')) + QString::fromUcs4(U"\U0001F600") + QStringLiteral("yy"),
         {9}},
    };
    for (const BreakCase& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(ShownLineBreaks(each.line, 10), each.breaks);
    }
}

// ---------------------------------------------------------------- the control

constexpr qsizetype kLongest = MailTextEdit::kLongestShownLine;

// A line of two and a half pieces: digits, so that a misplaced character shows.
QString LongLine() {
    QString line;
    for (qsizetype i = 0; i < 2 * kLongest + kLongest / 2; ++i) {
        line += QChar(u'0' + static_cast<char16_t>(i % 10));
    }
    return line;
}

// The position in the control of the character `offset` characters into block `block`.
int PositionIn(const MailTextEdit& edit, int block, int offset) {
    return edit.document()->findBlockByNumber(block).position() + offset;
}

void PlaceCursor(MailTextEdit& edit, int position) {
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(position);
    edit.setTextCursor(cursor);
}

TEST(MailTextEdit, ShowsALongLineInPiecesWithANoteAndGivesItBackWhole) {
    MailTextEdit edit;
    const QString line = LongLine();
    edit.setMailText(QStringLiteral("first\r\n") + line + QStringLiteral("\rlast"));
    EXPECT_EQ(edit.document()->blockCount(), 5);
    EXPECT_EQ(edit.document()->findBlockByNumber(1).text(), line.left(kLongest));
    EXPECT_EQ(edit.mailText(), QStringLiteral("first\n") + line + QStringLiteral("\nlast"));
    EXPECT_TRUE(edit.breaksLongLines());
    EXPECT_TRUE(edit.note()->isVisibleTo(&edit));
    // As setPlainText leaves it.
    EXPECT_FALSE(edit.document()->isModified());
    EXPECT_FALSE(edit.document()->isUndoAvailable());
    EXPECT_EQ(edit.textCursor().position(), 0);

    QTest::keyClick(&edit, Qt::Key_X);
    edit.setMailText(QStringLiteral("short\nlines"));
    EXPECT_FALSE(edit.document()->isModified());
    EXPECT_FALSE(edit.breaksLongLines());
    EXPECT_FALSE(edit.note()->isVisibleTo(&edit));
    EXPECT_EQ(edit.mailText(), QStringLiteral("short\nlines"));
}

TEST(MailTextEdit, ASelectionAcrossBreaksIsCopiedAsTheText) {
    MailTextEdit edit;
    const QString line = LongLine();
    edit.setMailText(QStringLiteral("first\n") + line);
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(PositionIn(edit, 1, 100));
    cursor.setPosition(PositionIn(edit, 3, 50), QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
    const QString expected = line.mid(100, 2 * kLongest + 50 - 100);
    EXPECT_EQ(edit.selectedMailText(), expected);
    edit.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), expected);

    // A selection that takes in a real line end keeps it.
    cursor.setPosition(PositionIn(edit, 0, 2));
    cursor.setPosition(PositionIn(edit, 1, 3), QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
    EXPECT_EQ(edit.selectedMailText(), QStringLiteral("rst\n012"));
}

struct EditCase {
    const char* name;
    int block;  // where the cursor is put: a block of the broken line (1 to 3)
    int offset; // and the offset in it; -1 for its end
    std::function<void(MailTextEdit&)> edit;
    qsizetype at;     // where the change lands in the line
    qsizetype taken;  // characters of the line taken away there
    QString inserted; // what comes in their place
};

// Every edit lands in the text where the user sees it, and Undo gives back the text as it was.
TEST(MailTextEdit, EditsNextToTheBreaksChangeTheTextWhereTheUserSeesThem) {
    auto key = [](Qt::Key pressed) {
        return [pressed](MailTextEdit& edit) { QTest::keyClick(&edit, pressed); };
    };
    auto paste = [](const QString& text) {
        return [text](MailTextEdit& edit) {
            QApplication::clipboard()->setText(text);
            edit.paste();
        };
    };
    const EditCase cases[] = {
        {"EnterInAPieceIsALineEnd", 2, 5, key(Qt::Key_Return), kLongest + 5, 0, "\n"},
        {"EnterAtTheStartOfAPiece", 2, 0, key(Qt::Key_Return), kLongest, 0, "\n"},
        {"EnterAtTheEndOfAPiece", 1, -1, key(Qt::Key_Return), kLongest, 0, "\n"},
        {"BackspaceAtTheStartOfAPieceTakesTheCharacterBeforeIt", 2, 0, key(Qt::Key_Backspace),
         kLongest - 1, 1, ""},
        {"DeleteAtTheEndOfAPieceTakesTheCharacterAfterIt", 1, -1, key(Qt::Key_Delete), kLongest, 1,
         ""},
        {"TypingInAPiece", 3, 7, key(Qt::Key_Z), 2 * kLongest + 7, 0, "z"},
        {"PastedLinesAreLineEnds", 2, 5, paste(QStringLiteral("p\nq")), kLongest + 5, 0, "p\nq"},
        {"ALongPastedLineIsKeptWhole", 3, 1, paste(LongLine()), 2 * kLongest + 1, 0, LongLine()},
    };
    const QString line = LongLine();
    const QString original = QStringLiteral("a\n") + line;
    for (const EditCase& each : cases) {
        SCOPED_TRACE(each.name);
        MailTextEdit edit;
        edit.setMailText(original);
        const QTextBlock block = edit.document()->findBlockByNumber(each.block);
        PlaceCursor(edit, block.position() + (each.offset < 0 ? block.length() - 1 : each.offset));
        each.edit(edit);
        QString expected = line;
        expected.replace(each.at, each.taken, each.inserted);
        EXPECT_TRUE(edit.mailText() == QStringLiteral("a\n") + expected);
        EXPECT_TRUE(edit.breaksLongLines());
        for (QTextBlock shown = edit.document()->begin(); shown.isValid(); shown = shown.next()) {
            EXPECT_LE(shown.length() - 1, kLongest);
        }
        edit.undo();
        EXPECT_TRUE(edit.mailText() == original);
    }
}

TEST(MailTextEdit, TheNoteGoesWithTheLastBrokenLineAndComesBackWithUndo) {
    MailTextEdit edit;
    edit.setMailText(QStringLiteral("keep\n") + LongLine());
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(PositionIn(edit, 0, 4));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.mailText(), QStringLiteral("keep"));
    EXPECT_FALSE(edit.note()->isVisibleTo(&edit));

    edit.undo();
    EXPECT_TRUE(edit.mailText() == QStringLiteral("keep\n") + LongLine());
    EXPECT_TRUE(edit.note()->isVisibleTo(&edit));
}

} // namespace
