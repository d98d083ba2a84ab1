/*
 * Builds PrintDocument values from store records by copying each field, so a print job keeps no
 * reference into the store. ThreadDocument and MessageDocument carry the list group's header
 * pairs; ComposedDocument carries none.
 */
#include "print/print_document.h"

#include "store/list_group_info.h"

PrintedMessage PrintedMessageOf(const MessageRecord& message) {
    PrintedMessage printed;
    printed.dateText = message.dateText;
    printed.timeText = message.timeText;
    printed.zoneText = message.zoneText;
    // A missing sender or subject becomes empty, and LineSource then prints no line for it.
    printed.from = message.from.value_or(std::string());
    printed.subject = message.subject.value_or(std::string());
    printed.body = message.body;
    return printed;
}

PrintDocument ThreadDocument(const ListGroup& group, const ThreadGroup& thread) {
    PrintDocument document;
    document.pairs = ListGroupHeaderPairs(group);
    // With no header pairs the document keeps an empty name.
    if (!document.pairs.empty()) {
        document.name = document.pairs.front().value;
    }
    for (const MessageRecord* message : thread.messages) {
        document.messages.push_back(PrintedMessageOf(*message));
    }
    return document;
}

PrintDocument MessageDocument(const ListGroup& group, const MessageRecord& message) {
    PrintDocument document;
    document.pairs = ListGroupHeaderPairs(group);
    document.name = message.from.value_or(std::string());
    document.messages.push_back(PrintedMessageOf(message));
    return document;
}

PrintDocument ComposedDocument(const std::string& subject, const std::string& body) {
    PrintedMessage message;
    message.dateText = "Now";
    // DateValue adds a zone only when it has a non-blank character, so this blank adds nothing and
    // the line reads "Date:  Now".
    message.zoneText = " ";
    message.from = "Self";
    message.subject = subject;
    message.body = body;
    PrintDocument document;
    document.name = message.from;
    document.messages.push_back(std::move(message));
    return document;
}
