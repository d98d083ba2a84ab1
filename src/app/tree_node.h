// The objects of the tree pane and the detail list: one node per mailing list, thread and
// message of the message store.
//
// A node carries copies of the message's date and zone, so painting never walks the message
// lists. A node also points at the store's records it stands for; those records outlive the
// node, because whoever destroys records (clearing, deleting a thread, removing files) empties
// or refills the tree first or in the same step. The other texts (subject, sender, the message
// text) are read from the records, whose texts never change once filed, so a large tree holds
// them once. For the same reason the label of a thread or message node is made only when a pane
// first shows the node (a tree of 100,000 messages shows a few dozen at a time); a thread's
// label keeps the number of messages it had when the node was made.
#pragma once

#include "platform/container.h"
#include "store/records.h"
#include "windows/searchable_node.h"

#include <QString>

#include <string>

class MainWindow;

class TreeNode : public platform::ContainerObject, public SearchableNode {
public:
    enum class Kind { ListGroup, Thread, Message };

    // Icons, read and unread.
    static constexpr int kListIcon = 10396;
    static constexpr int kListUnreadIcon = 10397;
    static constexpr int kThreadIcon = 10389;
    static constexpr int kThreadUnreadIcon = 10390;
    static constexpr int kOpenThreadIcon = 10392;
    static constexpr int kOpenThreadUnreadIcon = 10393;
    static constexpr int kMessageIcon = 10394;
    static constexpr int kMessageUnreadIcon = 10395;

    // A mailing-list node: "(threads) sender"; `index` is the group's 1-based position.
    static TreeNode* makeListGroupNode(ListGroup& group, int index);
    // A thread node: "(messages) subject"; `index` is the thread's position in its group.
    static TreeNode* makeThreadNode(ListGroup& group, ThreadGroup& thread, int index);
    // A message node, labelled with its sender; `threadIndex` is its thread's position in the
    // group and `position` its own in the thread.
    static TreeNode* makeMessageNode(ListGroup& group, ThreadGroup& thread, MessageRecord& message,
                                     int threadIndex, int position);

    Kind kind() const { return kind_; }
    int index() const { return index_; }
    int positionInThread() const { return positionInThread_; }
    // The thread's subject (empty for a list-group node).
    const std::string& subject() const override;
    const std::string& dateText() const override { return dateText_; }
    // The message's zone as a decimal number ("100" for +0100); empty for other nodes.
    std::string zoneText() const override;
    ZoneNumber zone() const { return zone_; }
    // A message's sender text; for a thread node the sender text of its mailing list.
    const std::string& from() const override;
    // The message's text (empty for list-group and thread nodes).
    const std::string& bodyText() const override;
    // A list-group node's mailing list's sender; empty for other nodes.
    std::string listName() const override;
    bool isListGroup() const { return kind_ == Kind::ListGroup; }
    bool hasChildren() const { return kind_ != Kind::Message; }
    bool isMessage() const { return kind_ == Kind::Message; }
    int unreadCount() const { return unreadCount_; }
    bool inFindResults() const override { return inFindResults_; }
    void setInFindResults(bool flag) override { inFindResults_ = flag; }

    // The parts of the message key (message nodes).
    std::string filePath() const;
    int sequence() const;
    YmdDate dateValue() const;

    // The store's records the node stands for (null where the kind has none).
    ListGroup* listGroup() const { return group_; }
    ThreadGroup* threadGroup() const { return thread_; }
    MessageRecord* message() const { return message_; }

    // Renumbers a node after threads before it were deleted.
    void setIndex(int index) { index_ = index; }
    // A list-group node's label after its list lost threads: "(threads) sender".
    void setThreadCount(int count);
    // Sets the unread count and the icon that goes with it (a thread's icon also follows
    // whether it is expanded).
    void setUnreadCount(int count, bool expanded = false);
    // The icon of a thread node for its state.
    static int threadIcon(bool unread, bool expanded);
    // Gives a thread node the icon of its expansion (done by the container's events, and by
    // the window after it opened or closed every node at once).
    void showExpanded(platform::Container& container, bool expanded);

    void opened(platform::Container& container) override;
    void selectionChanged(platform::Container& container, bool acquired) override;
    void cursorChanged(platform::Container& container, bool acquired) override;
    void expanded(platform::Container& container) override;
    void collapsed(platform::Container& container) override;

protected:
    QString makeText() const override;

private:
    TreeNode(Kind kind, int unread, int index, const QString& text, int icon);
    // A node whose label is made when first shown.
    TreeNode(Kind kind, int unread, int index, int icon);

    Kind kind_;
    int index_;
    int positionInThread_ = 0;
    int messageCount_ = 0; // a thread node's number of messages, for its label
    // The texts the detail list draws are copies; the others are read from the records.
    std::string dateText_;
    ZoneNumber zone_ = 0;
    bool inFindResults_ = false;
    int unreadCount_;
    ListGroup* group_ = nullptr;
    ThreadGroup* thread_ = nullptr;
    MessageRecord* message_ = nullptr;
};

// The main window that shows a container, or null.
MainWindow* MainWindowOf(platform::Container& container);
// The main window whose tree pane holds a node (also when the node is shown elsewhere, in the
// find window's results), or null.
MainWindow* MainWindowOf(const TreeNode& node);
