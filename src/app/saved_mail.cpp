#include "app/saved_mail.h"

namespace {

bool HasText(const std::optional<std::string>& text) {
    return text.has_value() && !text->empty();
}

void AppendLine(std::string& out, std::string_view name, std::string_view value) {
    out.append(name);
    out.append(value);
    out += '\n';
}

// The header block and body of one message.
void AppendMessageBlock(std::string& out, const MessageRecord& message) {
    if (!message.dateText.empty()) {
        out.append("Date: ");
        out.append(message.dateText);
        if (!message.timeText.empty()) {
            out.append("  ");
            out.append(message.timeText);
        }
        if (!message.zoneText.empty()) {
            out += ' ';
            out.append(message.zoneText);
        }
        out += '\n';
    }
    if (HasText(message.from)) {
        AppendLine(out, "From: ", *message.from);
    }
    if (HasText(message.subject)) {
        AppendLine(out, "Subject: ", *message.subject);
    }
    if (!message.body.empty()) {
        out += '\n';
        out.append(BodyFileText(message.body));
    }
}

} // namespace

std::string BodyFileText(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find("\r\n", start);
        const std::size_t next = end == std::string_view::npos ? body.size() : end + 2;
        if (end == std::string_view::npos) {
            end = body.size();
        }
        const std::string_view line = body.substr(start, end - start);
        out.append(line);
        // The reader takes one CR off a line end: a line that ends in CR gets one to spare.
        out.append(!line.empty() && line.back() == '\r' ? "\r\n" : "\n");
        start = next;
    }
    return out;
}

std::string SavedDigestText(const ListGroup& group) {
    std::string out;
    if (HasText(group.replyTo)) {
        AppendLine(out, "Reply-to: ", *group.replyTo);
    }
    if (!group.sender.empty()) {
        AppendLine(out, "Sender: ", group.sender);
    }
    AppendLine(out, "From: ", group.from.value_or(std::string()));
    AppendLine(out, "Subject: ", group.subject.value_or(std::string()));
    if (HasText(group.to)) {
        AppendLine(out, "To: ", *group.to);
    }
    out.append("content-type: multipart/ boundary=\"");
    out.append(SavedDigestBoundary);
    out.append("\"\n\n");

    bool first = true;
    for (const ThreadGroup* thread : group.threads) {
        for (const MessageRecord* message : thread->messages) {
            // The store reads an empty line before a delimiter as the last line of the body
            // above it: that line is the body's own, written only when the body ends with it
            // (as every message of a MIME digest does).
            out.append(first ? "\n--" : "--");
            out.append(SavedDigestBoundary);
            out.append("\n\n");
            AppendMessageBlock(out, *message);
            first = false;
        }
    }
    return out;
}

std::string SavedMessageText(const MessageRecord& message) {
    std::string out;
    AppendMessageBlock(out, message);
    return out;
}
