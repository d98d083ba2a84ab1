// What the message windows need of the main window, and the message a window shows.
//
// A window keeps copies of what it shows, never a node of the tree: a refill, a sort, a deleted
// thread or an expiry may free the nodes and records at any time, and a window that pointed at
// them would show freed memory.
#pragma once

#include "print/line_source.h"

#include <optional>
#include <string>

// One message as a message window shows it.
struct ShownMessage {
    std::string messageKey;  // its key in the message database
    std::string subject;     // its thread's subject
    std::string from;        // its sender text
    std::string dateText;    // the date part of its Date line
    std::string zoneText;    // its zone as a decimal number ("100" for +0100)
    std::string body;        // as the store keeps it: CR LF line ends, " \r" for an empty line
    std::string listReplyTo; // the reply-to text of its mailing list ("" without one)
    bool unread = false;     // unread when it was copied
    PrintDocument printed;   // the message as Print prints it, with its list's header pairs
};

// The main window as the message windows see it. It implements this interface and installs
// itself (g_messageWindowOwner) while it exists. GUI thread only.
class MessageWindowOwner {
public:
    virtual ~MessageWindowOwner() = default;
    // The walks of the tree: each selects what it finds in the tree pane and returns 1, or
    // returns 0 and leaves the selection alone.
    virtual int nextArticle(int unreadOnly) = 0;
    virtual int previousArticle(int unreadOnly) = 0;
    virtual int nextThread(int unreadOnly) = 0;
    virtual int previousThread(int unreadOnly) = 0;
    // Takes the thread of the message with this database key out of the tree and the message
    // lists (the message a window shows, whatever the tree has selected meanwhile).
    virtual void deleteThreadOf(const std::string& messageKey) = 0;
    // A copy of the message selected in the tree pane; none when the selected node is not a
    // message (or nothing is selected).
    virtual std::optional<ShownMessage> selectedMessage() = 0;
    // Whether the node selected in the tree pane is a mailing list.
    virtual bool selectedNodeIsListGroup() = 0;
    // Marks the message with this key read, in the tree and in the database.
    virtual void markShownMessageRead(const std::string& messageKey) = 0;
    // The outbox folder, ending with "/".
    virtual std::string outboxDirectory() const = 0;
    // The Send queued messages command.
    virtual void sendQueuedMessages() = 0;
    // The About command's box.
    virtual void showAboutBox() = 0;
    // The number of queued messages may have changed.
    virtual void showQueuedCount() = 0;
};

// The main window while it exists, else null.
extern MessageWindowOwner* g_messageWindowOwner;
