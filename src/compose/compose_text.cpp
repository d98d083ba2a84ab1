#include "compose/compose_text.h"

#include "windows/mail_text.h"
#include "windows/mail_text_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

namespace {

bool IsLineBreak(QChar c) {
    return c == QLatin1Char('\n') || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

} // namespace

std::string ComposedText(const QString& text) {
    QString lines;
    lines.reserve(text.size() + text.size() / 32);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r')) {
            lines += QLatin1String("\r\n");
            if (i + 1 < text.size() && IsLineBreak(text[i + 1])) {
                ++i; // CR LF (or CR and a separator) is one line end
            }
        } else if (IsLineBreak(c)) {
            lines += QLatin1String("\r\n");
        } else {
            lines += c;
        }
    }
    return lines.toStdString();
}

QString EditorText(const std::string& text) {
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            lines += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            lines += text[i];
        }
    }
    return MailText(lines);
}

std::string QuoteSourceText(const MailTextEdit& source) {
    return ComposedText(source.textCursor().hasSelection() ? source.selectedMailText()
                                                           : source.mailText());
}

std::string DisplayedLines(const QPlainTextEdit& control) {
    QTextDocument* document = control.document();
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document->documentLayout());
    QString lines;
    lines.reserve(document->characterCount());
    bool first = true;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // The control lays out only what it has shown; the rest is laid out now, at its width.
        if (layout) {
            layout->ensureBlockLayout(block);
        }
        const QString text = block.text();
        const QTextLayout* blockLayout = block.layout();
        const int lineCount = blockLayout ? blockLayout->lineCount() : 0;
        if (lineCount == 0) {
            lines += first ? QString() : QStringLiteral("\n");
            lines += text;
            first = false;
            continue;
        }
        for (int i = 0; i < lineCount; ++i) {
            const QTextLine line = blockLayout->lineAt(i);
            if (!first) {
                lines += QLatin1Char('\n');
            }
            QString shown = text.mid(line.textStart(), line.textLength());
            // A line broken with Shift+Enter ends in the line separator: the break is the
            // line end that joins the lines.
            if (shown.endsWith(QChar::LineSeparator)) {
                shown.chop(1);
            }
            lines += shown;
            first = false;
        }
    }
    // A separator that did not end a laid-out line is a line end all the same.
    lines.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return lines.toStdString();
}

int Utf8Length(const QString& text) {
    return static_cast<int>(text.toUtf8().size());
}
