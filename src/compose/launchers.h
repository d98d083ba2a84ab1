// The launchers: the only code that makes message windows. Each builds a window in view or
// compose mode, enters it in the open-window list, makes it delete itself when it closes, fills
// it and returns the shown window.
//
// Recipients taken from a message (its sender, its mailing list's reply-to text) are the
// addresses of the mailboxes they name (MailboxAddresses). Quoted texts are composed text (UTF-8,
// CR LF line ends): what QuoteSourceText takes from a control, its selection when it has one, else
// its whole text.
#pragma once

#include "compose/message_window_owner.h"

#include <optional>
#include <string>
#include <vector>

class MessageWindow;

// A view-mode window showing `message`, which is marked read; without the walks and Delete
// thread when `hideNavigation` (a message opened from the find results).
MessageWindow* OpenMessageWindow(const ShownMessage& message, bool hideNavigation);

// A compose-mode window to `recipient` (left out when empty) with `subject`; with a quoted
// text its body is that text quoted as a reply. Without one (a new message) the subject and
// the body stay empty.
MessageWindow* ComposeReply(const std::optional<std::string>& quoted, const std::string& subject,
                            const std::string& recipient);

// A compose-mode window forwarding `message` (a forward, or a reply and followup): the subject
// is `subjectPrefix` + its subject, the body the begin line, the quoted text as a forward and
// the end line. `recipient` and `extraRecipient`, when not empty, are the recipients.
MessageWindow* ComposeForward(const ShownMessage& message, const std::string& quoted,
                              const std::string& recipient, const std::string& extraRecipient,
                              const std::string& subjectPrefix);

// A compose-mode window holding a queued message read back from its spool file `spoolName`
// ("BAF3600.spl"): its recipients, its subject and the body after its header block. Sending it
// again replaces that spool file. When a window already holds that queued message, it is raised
// and returned instead.
MessageWindow* EditQueuedMessage(const std::vector<std::string>& recipients,
                                 const std::string& subject, const std::string& messageText,
                                 const std::string& spoolName);

// The steps of MessageWindow::showMessage for a launcher.
void FillFromMessage(MessageWindow& window, const ShownMessage& message,
                     const std::string& subjectPrefix);

// The message windows that are open, in no particular order.
std::vector<MessageWindow*> OpenMessageWindows();

// Deletes every message window at once, asking nothing (the program's end).
void DeleteMessageWindows();

// Before the program leaves: asks, for every compose window that holds something the user has
// not sent, whether to discard it. False, when the user keeps one: the program stays.
bool ConfirmDiscardingUnsentMessages();
