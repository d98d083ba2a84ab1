#include "compose/launchers.h"

#include "compose/addresses.h"
#include "compose/message_window.h"
#include "compose/outgoing.h"
#include "compose/quoting.h"
#include "windows/child_windows.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace {

// A window of either mode, in the open-window list, deleted when it closes.
MessageWindow* MakeWindow(bool compose) {
    auto* window = new MessageWindow(compose ? MessageWindow::kComposeId : MessageWindow::kViewId,
                                     compose, std::string());
    RegisterChildWindow(window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    return window;
}

// A sender or reply-to text of a message names its mailboxes with their names: the answer goes
// to their addresses ("Ann Berg <ann@example.org>" to ann@example.org).
void AddRecipientsOf(MessageWindow& window, const std::string& headerValue) {
    for (const std::string& address : MailboxAddresses(headerValue)) {
        window.addRecipient(address);
    }
}

} // namespace

void FillFromMessage(MessageWindow& window, const ShownMessage& message,
                     const std::string& subjectPrefix) {
    window.showMessage(message, subjectPrefix);
}

MessageWindow* OpenMessageWindow(const ShownMessage& message, bool hideNavigation) {
    MessageWindow* window = MakeWindow(false);
    FillFromMessage(*window, message, std::string());
    if (hideNavigation) {
        window->hideNavigation();
    }
    return window;
}

MessageWindow* ComposeReply(const std::optional<std::string>& quoted, const std::string& subject,
                            const std::string& recipient) {
    MessageWindow* window = MakeWindow(true);
    AddRecipientsOf(*window, recipient);
    if (quoted) {
        window->setSubject(subject);
        window->setBodyText(ReplyQuote(*quoted));
    }
    return window;
}

MessageWindow* ComposeForward(const ShownMessage& message, const std::string& quoted,
                              const std::string& recipient, const std::string& extraRecipient,
                              const std::string& subjectPrefix) {
    MessageWindow* window = MakeWindow(true);
    AddRecipientsOf(*window, recipient);
    FillFromMessage(*window, message, subjectPrefix);
    window->setToEntry(std::string());
    window->setBodyText(ForwardBody(quoted));
    AddRecipientsOf(*window, extraRecipient);
    return window;
}

MessageWindow* EditQueuedMessage(const std::vector<std::string>& recipients,
                                 const std::string& subject, const std::string& messageText,
                                 const std::string& spoolName) {
    // One window per queued message: a second would replace the first one's edits when both
    // are sent.
    for (MessageWindow* open : OpenMessageWindows()) {
        if (open->isCompose() && open->spoolName() == spoolName) {
            if (open->isMinimized()) {
                open->showNormal();
            }
            open->raise();
            open->activateWindow();
            return open;
        }
    }
    MessageWindow* window = MakeWindow(true);
    window->setSubject(subject);
    for (const std::string& recipient : recipients) {
        window->addRecipient(recipient);
    }
    // As it was queued: each edit would otherwise add another end line to a forward.
    window->setQueuedBodyText(QueuedMessageBody(messageText));
    window->setSpoolName(spoolName);
    return window;
}

std::vector<MessageWindow*> OpenMessageWindows() {
    std::vector<MessageWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<MessageWindow*>(widget); window && window->isVisible()) {
            windows.push_back(window);
        }
    }
    return windows;
}

void DeleteMessageWindows() {
    // Found first: deleting a window deletes its menus, which are top-level widgets too.
    std::vector<QPointer<MessageWindow>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<MessageWindow*>(widget)) {
            windows.emplace_back(window);
        }
    }
    for (const QPointer<MessageWindow>& window : windows) {
        delete window.data();
    }
}

bool ConfirmDiscardingUnsentMessages() {
    for (MessageWindow* window : OpenMessageWindows()) {
        if (!window->hasUnsentChanges()) {
            continue;
        }
        window->raise();
        window->activateWindow();
        if (!window->confirmDiscard()) {
            return false;
        }
    }
    return true;
}
