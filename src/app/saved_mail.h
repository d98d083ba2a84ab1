// The texts of saved mail: a whole mailing list saved as one digest file, and one message saved
// or appended to a file. Both are read back by the message store as they were written: a saved
// digest as a MIME digest of the same messages, a saved message as one message.
//
// Bodies are kept by the store with CR LF after every line; a file gets the lines themselves, each
// ended by "\n", so that reading the file back gives the stored body again instead of one more CR
// per line and save.
#pragma once

#include "store/mail_split.h"
#include "store/records.h"

#include <string>
#include <string_view>

// The whole digest file of a mailing list: its header lines, the content-type line naming the
// boundary, and one block per message (threads and messages in list order), each introduced by
// the delimiter line (after an empty line for the first; for the others, after the empty line
// that ends the body before, when it ends with one); no closing delimiter.
std::string SavedDigestText(const ListGroup& group);

// One message as Save to file writes it: the Date line (when the message has a date), the From
// and Subject lines (when it has them), an empty line and the body.
std::string SavedMessageText(const MessageRecord& message);

// The body as file lines: every stored line ended by "\n". A line that itself ends in CR keeps it
// (the reader takes one CR off each line end).
std::string BodyFileText(std::string_view body);
