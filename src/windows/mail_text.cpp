#include "windows/mail_text.h"

#include "support/string_helpers.h"

QString MailText(const std::string& text) {
    if (IsValidUtf8(text)) {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString MessagePaneText(const std::string& body) {
    std::string lines;
    lines.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\r') {
            // A CR ends a line only as part of CR LF; a lone CR (the empty-line mark) adds
            // nothing of its own.
            continue;
        }
        lines += c;
    }
    // The empty-line mark " \r" leaves a line holding one blank: show it empty.
    std::string shown;
    shown.reserve(lines.size());
    std::size_t start = 0;
    while (start <= lines.size()) {
        std::size_t end = lines.find('\n', start);
        if (end == std::string::npos) {
            end = lines.size();
        }
        const std::string_view line(lines.data() + start, end - start);
        if (line != " ") {
            shown.append(line);
        }
        if (end < lines.size()) {
            shown += '\n';
        }
        start = end + 1;
    }
    while (!shown.empty() && shown.back() == '\n') {
        shown.pop_back();
    }
    return MailText(shown);
}
