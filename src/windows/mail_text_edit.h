// The control that shows mail text: the main window's message pane and the message window's body,
// read-only or for writing.
//
// The toolkit lays out a line as a whole, in a time that grows with the square of its length
// when the line has no place to break: one line of a megabyte (a broken mailer's base64, a
// hostile sender) would stop the window for minutes. So the control shows a line longer than
// kLongestShownLine characters broken into pieces, and a note above the text says so. The
// breaks are the display's only: the block that continues a broken line is marked, and every
// text taken from the control (mailText, selectedMailText, copying, dragging) joins the pieces
// again. Writing keeps the marks honest: a line end typed, pasted or inserted by the program is
// always a real one, and Backspace or Delete at a break takes the character beyond it.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringView>

#include <vector>

class QLabel;
class QTextBlock;

// Where the display breaks a line: the offsets in `line` at which a new piece starts, ascending;
// none for a line of at most `longest` characters. A piece ends after its last blank when that
// lies in its second half, else after `longest` characters, never inside a surrogate pair.
std::vector<qsizetype> ShownLineBreaks(QStringView line, qsizetype longest);

class MailTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    // The longest line shown whole: laid out in about ten milliseconds at worst.
    static constexpr qsizetype kLongestShownLine = 10000;

    explicit MailTextEdit(QWidget* parent = nullptr);

    // Replaces the whole text (lines ended by LF, CR LF or CR), as setPlainText does: no step
    // for Undo, not modified, the cursor at the start.
    void setMailText(const QString& text);
    // The whole text, lines ended by LF, as it was given and edited: without the display's
    // breaks.
    QString mailText() const;
    // The selected text the same way; empty without a selection.
    QString selectedMailText() const;
    // Inserts a text at the cursor in place of its selection, as one step for Undo; the cursor
    // ends after it. Its line ends are real line ends wherever they land.
    void insertMailText(const QString& text);

    // Whether the display breaks a line; the note above the text then says so.
    bool breaksLongLines() const;
    QLabel* note() const { return note_; }

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // `raw` is the document's text from `start` on, its blocks ended by U+2029.
    QString withoutShownBreaks(const QString& raw, int start) const;
    void insertLines(QTextCursor& cursor, QStringView text);
    void breakLongBlocks(int from, int to);
    // Backspace or Delete next to a break of the display; false when the key is not one.
    bool deleteAcrossBreak(const QKeyEvent& event);
    void noteChange(int position, int removed, int added);
    void showNote(bool shown);
    void placeNote();

    QLabel* note_ = nullptr;
};
