#pragma once
// The documents that the print commands print, made of the store's records. The caller holds
// g_listGroupsMutex while it makes one; the document is a copy, so nothing it prints can be
// freed while the job runs.

#include "print/line_source.h"
#include "store/records.h"

#include <string>

// A thread: its mailing list's header pairs, then every message of the thread in its order.
// The document is named after the first pair's value.
PrintDocument ThreadDocument(const ListGroup& group, const ThreadGroup& thread);

// One message, with the header pairs of its own mailing list, named after its sender.
PrintDocument MessageDocument(const ListGroup& group, const MessageRecord& message);

// A message being written: no header pairs, sent by "Self", dated "Now".
PrintDocument ComposedDocument(const std::string& subject, const std::string& body);

// One record as printed.
PrintedMessage PrintedMessageOf(const MessageRecord& message);
