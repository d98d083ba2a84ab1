// The addresses in a header value, as answers take them from the From and Reply-To texts of a
// message: "Ann Berg <ann@example.org>" is answered at ann@example.org.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The addresses of the mailboxes in a header value, in order: for each mailbox (mailboxes are
// separated by commas outside quotes, comments and angle brackets) the text between its "<" and
// ">" when it has them, else the mailbox without its comments ("(...)") and surrounding blanks.
// The value may be a sender as the store keeps it, without the opening quote of its name or the
// "<" of a first address. Empty mailboxes are left out, and so are pieces without an "@" beside
// real addresses (the pieces of a name that holds a comma without quotes). A value in which no
// mailbox holds an "@" is returned whole (the user can still mend it before sending), unless it
// is empty or blank.
std::vector<std::string> MailboxAddresses(std::string_view value);

// The addresses of a list typed into the To entry, in order: one for each mailbox between the
// commas (outside quotes, comments and angle brackets), the text between its "<" and ">" when it
// has them, else the mailbox without its comments and surrounding blanks. Every piece is kept:
// a name without "@" is a local recipient ("root", "postmaster") like any address. Empty
// mailboxes are left out.
std::vector<std::string> TypedAddresses(std::string_view value);
