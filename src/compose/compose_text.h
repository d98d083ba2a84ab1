// Text between the editing controls and composed mail.
//
// The controls hold QStrings whose lines end in LF (a selection's in U+2029); composed and
// queued mail is UTF-8 whose lines end in CR LF, and messages of the store are bytes that are
// UTF-8 or else Latin-1.
#pragma once

#include <QString>

#include <string>

class MailTextEdit;
class QPlainTextEdit;

// A control's text as composed mail: LF, U+2029 and U+2028 become CR LF (a CR LF stays one),
// the characters UTF-8.
std::string ComposedText(const QString& text);

// Composed or queued mail (or a store's text) as a control shows it: CR LF and a lone CR
// become LF.
QString EditorText(const std::string& text);

// What an answer quotes from a control: its selection when it has one, else its whole text,
// as composed mail.
std::string QuoteSourceText(const MailTextEdit& source);

// The lines of a control as it shows them, a wrapped line being as many lines, joined by LF
// (the body of a message sent with WYSIWYG wrapping). UTF-8.
std::string DisplayedLines(const QPlainTextEdit& control);

// The number of UTF-8 bytes of a text.
int Utf8Length(const QString& text);
