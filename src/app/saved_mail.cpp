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

// The header block and body of one message; `dropLastEmptyLine` as for BodyFileText.
void AppendMessageBlock(std::string& out, const MessageRecord& message, bool dropLastEmptyLine) {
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
        out.append(BodyFileText(message.body, dropLastEmptyLine));
    }
}

} // namespace

std::string BodyFileText(std::string_view body, bool dropLastEmptyLine) {
    std::string out;
    out.reserve(body.size());
    bool lastLineEmpty = false;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find("\r\n", start);
        const std::size_t next = end == std::string_view::npos ? body.size() : end + 2;
        if (end == std::string_view::npos) {
            end = body.size();
        }
        std::string_view line = body.substr(start, end - start);
        if (line == EmptyBodyLine) {
            line = {};
        }
        out.append(line);
        // The reader takes one CR off a line end: a line that ends in CR gets one to spare.
        out.append(!line.empty() && line.back() == '\r' ? "\r\n" : "\n");
        lastLineEmpty = line.empty();
        start = next;
    }
    if (dropLastEmptyLine && lastLineEmpty) {
        out.pop_back();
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
    out.append(kSavedDigestBoundary);
    out.append("\"\n\n");

    const MessageRecord* last = nullptr;
    for (const ThreadGroup* thread : group.threads) {
        if (!thread->messages.empty()) {
            last = thread->messages.last();
        }
    }
    for (const ThreadGroup* thread : group.threads) {
        for (const MessageRecord* message : thread->messages) {
            out.append("\n--");
            out.append(kSavedDigestBoundary);
            out.append("\n\n");
            // The store reads the empty line before the next delimiter as the last line of this
            // body: a body that ends with an empty line leaves it to that one.
            AppendMessageBlock(out, *message, message != last);
        }
    }
    return out;
}

std::string SavedMessageText(const MessageRecord& message) {
    std::string out;
    AppendMessageBlock(out, message, false);
    return out;
}
