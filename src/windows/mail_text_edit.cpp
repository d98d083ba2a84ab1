#include "windows/mail_text_edit.h"

#include "platform/controls.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// The mark of a block that continues the line of the block before it.
constexpr int kContinuesLineProperty = QTextFormat::UserProperty + 1;

bool ContinuesLine(const QTextBlock& block) {
    return block.blockFormat().boolProperty(kContinuesLineProperty);
}

// ContinuesLine for a walk over many blocks: blocks of one format share its index, so the
// format of a run of plain blocks is looked at once.
class ContinuationWalk {
public:
    bool continuesLine(const QTextBlock& block) {
        const int index = block.blockFormatIndex();
        if (index == plainIndex_) {
            return false;
        }
        if (ContinuesLine(block)) {
            return true;
        }
        plainIndex_ = index;
        return false;
    }

private:
    int plainIndex_ = -1;
};

QTextBlockFormat ContinuationFormat() {
    QTextBlockFormat format;
    format.setProperty(kContinuesLineProperty, true);
    return format;
}

// The characters the document takes as the end of a block (CR LF counts once).
bool IsLineEnd(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator ||
           c == QChar(0xfdd0) || c == QChar(0xfdd1);
}

// A whole text as the control shows it: every line ended by LF alone (as the document takes them),
// a long line in pieces; and the numbers of the blocks that continue a line.
struct ShownText {
    QString text;
    std::vector<int> continuations;
};

ShownText ShowText(QStringView text) {
    ShownText shown;
    shown.text.reserve(text.size());
    int block = 0;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !IsLineEnd(text[i])) {
            continue;
        }
        const QStringView line = text.mid(lineStart, i - lineStart);
        qsizetype pieceStart = 0;
        for (qsizetype pieceEnd : ShownLineBreaks(line, MailTextEdit::kLongestShownLine)) {
            shown.text += line.mid(pieceStart, pieceEnd - pieceStart);
            shown.text += QLatin1Char('\n');
            shown.continuations.push_back(++block);
            pieceStart = pieceEnd;
        }
        shown.text += line.mid(pieceStart);
        if (i == text.size()) {
            break;
        }
        if (text[i] == QLatin1Char('\r') && i + 1 < text.size() &&
            text[i + 1] == QLatin1Char('\n')) {
            ++i;
        }
        shown.text += QLatin1Char('\n');
        ++block;
        lineStart = i + 1;
    }
    return shown;
}

} // namespace

std::vector<qsizetype> ShownLineBreaks(QStringView line, qsizetype longest) {
    std::vector<qsizetype> breaks;
    qsizetype start = 0;
    while (line.size() - start > longest) {
        qsizetype end = start + longest;
        // Only the second half is searched for a blank: a search back to the start of the
        // line would make a long line cost the square of its length once more.
        const qsizetype half = start + longest / 2;
        const qsizetype blank = line.mid(half, end - half).lastIndexOf(QLatin1Char(' '));
        if (blank >= 0) {
            end = half + blank + 1;
        } else if (line[end - 1].isHighSurrogate()) {
            --end;
        }
        breaks.push_back(end);
        start = end;
    }
    return breaks;
}

MailTextEdit::MailTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
    note_ = new QLabel(
        QStringLiteral("Lines longer than %1 characters are shown broken into pieces; the "
                       "message keeps them whole.")
            .arg(kLongestShownLine),
        this);
    note_->setWordWrap(true);
    note_->setContentsMargins(4, 2, 4, 2);
    platform::SetBackgroundColor(note_, QColor(255, 255, 225));
    note_->hide();
    connect(document(), &QTextDocument::contentsChange, this, &MailTextEdit::noteChange);
}

// ---------------------------------------------------------------- the text

void MailTextEdit::setMailText(const QString& text) {
    const ShownText shown = ShowText(text);
    setPlainText(shown.text);
    if (!shown.continuations.empty()) {
        // Marked as setPlainText fills: no step for Undo.
        QTextDocument* doc = document();
        const bool undo = doc->isUndoRedoEnabled();
        doc->setUndoRedoEnabled(false);
        QTextCursor cursor(doc);
        cursor.beginEditBlock();
        for (int number : shown.continuations) {
            cursor.setPosition(doc->findBlockByNumber(number).position());
            cursor.setBlockFormat(ContinuationFormat());
        }
        cursor.endEditBlock();
        doc->setUndoRedoEnabled(undo);
    }
    document()->setModified(false);
    moveCursor(QTextCursor::Start);
}

QString MailTextEdit::mailText() const {
    return withoutShownBreaks(document()->toRawText(), 0);
}

QString MailTextEdit::selectedMailText() const {
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        return QString();
    }
    return withoutShownBreaks(cursor.selectedText(), cursor.selectionStart());
}

QString MailTextEdit::withoutShownBreaks(const QString& raw, int start) const {
    // The block separators (U+2029) of the display's breaks are left out, the others and the
    // line separators of Shift+Enter (U+2028) become LF.
    QString text;
    text.reserve(raw.size());
    ContinuationWalk walk;
    qsizetype copied = 0;
    const int end = start + static_cast<int>(raw.size());
    for (QTextBlock block = document()->findBlock(start).next();
         block.isValid() && block.position() <= end; block = block.next()) {
        const qsizetype separator = block.position() - 1 - start;
        text += QStringView(raw).mid(copied, separator - copied);
        if (!walk.continuesLine(block)) {
            text += QLatin1Char('\n');
        }
        copied = separator + 1;
    }
    text += QStringView(raw).mid(copied);
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

void MailTextEdit::insertMailText(const QString& text) {
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const int from = cursor.position();
    insertLines(cursor, text);
    breakLongBlocks(from, cursor.position());
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void MailTextEdit::insertLines(QTextCursor& cursor, QStringView text) {
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !IsLineEnd(text[i])) {
            continue;
        }
        if (i > lineStart) {
            cursor.insertText(text.mid(lineStart, i - lineStart).toString());
        }
        if (i == text.size()) {
            break;
        }
        if (text[i] == QLatin1Char('\r') && i + 1 < text.size() &&
            text[i + 1] == QLatin1Char('\n')) {
            ++i;
        }
        // A plain block: one that inherited the mark of a broken line would hide this line end.
        cursor.insertBlock(QTextBlockFormat());
        lineStart = i + 1;
    }
}

void MailTextEdit::breakLongBlocks(int from, int to) {
    QTextDocument* doc = document();
    // A text cursor at the end moves on with every break put in before it.
    QTextCursor end(doc);
    end.setPosition(to);
    for (QTextBlock block = doc->findBlock(from);
         block.isValid() && block.position() <= end.position(); block = block.next()) {
        if (block.length() - 1 <= kLongestShownLine) {
            continue;
        }
        const int start = block.position();
        const std::vector<qsizetype> breaks = ShownLineBreaks(block.text(), kLongestShownLine);
        // From the last break back: the earlier positions stay where they are.
        QTextCursor at(doc);
        for (auto offset = breaks.rbegin(); offset != breaks.rend(); ++offset) {
            at.setPosition(start + static_cast<int>(*offset));
            at.insertBlock(ContinuationFormat());
        }
        block = doc->findBlock(start); // the first piece; the walk goes on with the next
    }
}

bool MailTextEdit::breaksLongLines() const {
    ContinuationWalk walk;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (walk.continuesLine(block)) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- copying, pasting, keys

QMimeData* MailTextEdit::createMimeDataFromSelection() const {
    auto* data = new QMimeData;
    data->setText(selectedMailText());
    return data;
}

void MailTextEdit::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    insertMailText(source->text());
}

void MailTextEdit::keyPressEvent(QKeyEvent* event) {
    if (!isReadOnly()) {
        QTextCursor start = textCursor();
        start.setPosition(start.selectionStart());
        // Enter in a piece of a broken line: the toolkit's new block would carry the piece's
        // mark, and the line end would vanish from the text.
        if (event->matches(QKeySequence::InsertParagraphSeparator) &&
            ContinuesLine(start.block())) {
            insertMailText(QStringLiteral("\n"));
            event->accept();
            return;
        }
        if (deleteAcrossBreak(*event)) {
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool MailTextEdit::deleteAcrossBreak(const QKeyEvent& event) {
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        return false;
    }
    const QTextBlock block = cursor.block();
    QTextCursor at(document());
    if (event.key() == Qt::Key_Backspace && !(event.modifiers() & ~Qt::ShiftModifier)) {
        // At the start of a piece the character before it is the end of the piece above.
        const QTextBlock previous = block.previous();
        if (!cursor.atBlockStart() || !ContinuesLine(block) || previous.length() <= 1) {
            return false;
        }
        at.setPosition(block.position() - 1);
        at.deletePreviousChar();
        return true;
    }
    if (event.matches(QKeySequence::Delete)) {
        const QTextBlock next = block.next();
        if (!cursor.atBlockEnd() || !next.isValid() || !ContinuesLine(next) || next.length() <= 1) {
            return false;
        }
        at.setPosition(next.position());
        at.deleteChar();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- the note

void MailTextEdit::noteChange(int position, int removed, int added) {
    // Text added can only bring breaks (an Undo brings back what held some): its blocks are
    // looked at. Text removed may have taken the last one: then every block is.
    if (note_->isHidden() && added > 0) {
        const QTextBlock last = document()->findBlock(position + added);
        ContinuationWalk walk;
        for (QTextBlock block = document()->findBlock(position); block.isValid();
             block = block.next()) {
            if (walk.continuesLine(block)) {
                showNote(true);
                return;
            }
            if (block == last) {
                break;
            }
        }
    } else if (!note_->isHidden() && removed > 0) {
        showNote(breaksLongLines());
    }
}

void MailTextEdit::showNote(bool shown) {
    if (shown == !note_->isHidden()) {
        return;
    }
    note_->setVisible(shown);
    placeNote();
}

void MailTextEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    placeNote();
}

void MailTextEdit::placeNote() {
    const QRect area = contentsRect();
    const int height = note_->isHidden() ? 0 : note_->heightForWidth(area.width());
    setViewportMargins(0, height, 0, 0);
    note_->setGeometry(area.left(), area.top(), area.width(), height);
}
