/*
 * Builds the tree pane's nodes for mailing lists, threads and messages, and passes the container's
 * events on to the main window. List-group nodes get their "(threads) sender" label when made.
 * Thread and message nodes are made with TextOnDemand and get their label from makeText when a
 * pane first shows them. The accessors read texts from the store's records the node points at, and
 * return one shared empty string where a kind has no record. Opening, selection and cursor changes
 * reach the main window found through the containers.
 */
#include "app/tree_node.h"

#include "app/main_window.h"

#include "platform/frame.h"
#include "support/sender_display.h"
#include "windows/mail_text.h"

namespace {

// For count 12 and text "Linux" the label is "(12) Linux", passed through MailText once.
QString CountLabel(int count, const std::string& text) {
    // Put together as bytes and converted once: the prefix is ASCII, so it reads the same in
    // either of the charsets MailText chooses between.
    // Appended piece by piece: "(" + std::to_string(...) draws a false -Wrestrict warning
    // from GCC 12 at -O3.
    std::string label = "(";
    label += std::to_string(count);
    label += ") ";
    label += text;
    return MailText(label);
}

} // namespace

TreeNode::TreeNode(Kind kind, int unread, int index, const QString& text, int icon)
    : ContainerObject(text, icon), kind_(kind), index_(index), unreadCount_(unread) {}

TreeNode::TreeNode(Kind kind, int unread, int index, int icon)
    : ContainerObject(TextOnDemand{}, icon), kind_(kind), index_(index), unreadCount_(unread) {}

TreeNode* TreeNode::makeListGroupNode(ListGroup& group, int index) {
    // The label is built now from the group's present thread count; setThreadCount rebuilds it
    // later, and the icon follows the unread count.
    auto* node = new TreeNode(Kind::ListGroup, group.unreadCount, index,
                              CountLabel(group.threads.count(), SenderForDisplay(group.sender)),
                              group.unreadCount > 0 ? kListUnreadIcon : kListIcon);
    node->group_ = &group;
    return node;
}

// Only a list-group node with a group changes its label here; thread and message labels come from
// makeText, so the call does nothing for them.
void TreeNode::setThreadCount(int count) {
    if (kind_ == Kind::ListGroup && group_) {
        setText(CountLabel(count, SenderForDisplay(group_->sender)));
    }
}

TreeNode* TreeNode::makeThreadNode(ListGroup& group, ThreadGroup& thread, int index) {
    auto* node = new TreeNode(Kind::Thread, thread.unreadCount, index,
                              threadIcon(thread.unreadCount > 0, false));
    // Copied now: makeText builds the label later from this copy, not from the thread's count at
    // that time.
    node->messageCount_ = thread.messages.count();
    node->group_ = &group;
    node->thread_ = &thread;
    return node;
}

TreeNode* TreeNode::makeMessageNode(ListGroup& group, ThreadGroup& thread, MessageRecord& message,
                                    int threadIndex, int position) {
    // A message's unread count is 1 or 0, and its index is its thread's position in the group, not
    // its own.
    auto* node = new TreeNode(Kind::Message, message.unread ? 1 : 0, threadIndex,
                              message.unread ? kMessageUnreadIcon : kMessageIcon);
    node->positionInThread_ = position;
    node->dateText_ = message.dateText;
    node->zone_ = message.zone;
    node->group_ = &group;
    node->thread_ = &thread;
    node->message_ = &message;
    return node;
}

namespace {
// The accessors return references, so a node without the record gets this static empty string,
// which lives as long as the program.
const std::string kNoText;
}

QString TreeNode::makeText() const {
    switch (kind_) {
    case Kind::Thread:
        return CountLabel(messageCount_, subject());
    case Kind::Message:
        return MailText(SenderForDisplay(from()));
    // A list-group node's label was set when it was made, so makeText has nothing to build for it.
    case Kind::ListGroup:
        break;
    }
    return QString();
}

const std::string& TreeNode::subject() const {
    return thread_ ? thread_->subject : kNoText;
}

std::string TreeNode::zoneText() const {
    return message_ ? std::to_string(zone_) : std::string();
}

const std::string& TreeNode::from() const {
    if (message_) {
        return message_->from ? *message_->from : kNoText;
    }
    // A thread node has a group and a thread but no message, and gets its list's sender; a
    // list-group node has no thread_ and gets the empty text.
    return group_ && thread_ ? group_->sender : kNoText;
}

std::string TreeNode::listName() const {
    return isListGroup() && group_ ? group_->sender : std::string();
}

const std::string& TreeNode::bodyText() const {
    return message_ ? message_->body : kNoText;
}

std::string TreeNode::filePath() const {
    return message_ ? message_->filePath : std::string();
}

int TreeNode::sequence() const {
    return message_ ? message_->sequence : 0;
}

YmdDate TreeNode::dateValue() const {
    return message_ ? message_->date : 0;
}

// A thread has four icons: open or closed, each read or unread.
int TreeNode::threadIcon(bool unread, bool expanded) {
    if (expanded) {
        return unread ? kOpenThreadUnreadIcon : kOpenThreadIcon;
    }
    return unread ? kThreadUnreadIcon : kThreadIcon;
}

// `expanded` only matters for a thread node; the other kinds have one icon per read state.
void TreeNode::setUnreadCount(int count, bool expanded) {
    unreadCount_ = count;
    switch (kind_) {
    case Kind::ListGroup:
        setIconId(count > 0 ? kListUnreadIcon : kListIcon);
        break;
    case Kind::Thread:
        setIconId(threadIcon(count > 0, expanded));
        break;
    case Kind::Message:
        setIconId(count > 0 ? kMessageUnreadIcon : kMessageIcon);
        break;
    }
}

void TreeNode::opened(platform::Container&) {
    // Opened in the tree, the detail list or the find window's results: the main window opens
    // it in each case.
    if (MainWindow* window = MainWindowOf(*this)) {
        window->nodeOpened(*this);
    }
}

void TreeNode::selectionChanged(platform::Container& container, bool acquired) {
    // The main window is looked up from the container the change happened in, not from the node's
    // containers.
    if (MainWindow* window = MainWindowOf(container)) {
        window->nodeSelectionChanged(*this, container, acquired);
    }
}

void TreeNode::cursorChanged(platform::Container& container, bool acquired) {
    // The cursor and the selection move together in both panes; one handling covers both.
    selectionChanged(container, acquired);
}

void TreeNode::expanded(platform::Container& container) {
    showExpanded(container, true);
}

void TreeNode::collapsed(platform::Container& container) {
    showExpanded(container, false);
}

void TreeNode::showExpanded(platform::Container& container, bool expanded) {
    if (kind_ == Kind::Thread) {
        // Opening or closing a node repaints the view: a notification per node would make
        // opening many threads at once cost the square of their number.
        setIconId(threadIcon(unreadCount_ > 0, expanded), false);
        // The setIconId call above passes false; this one repaint of the whole viewport shows the
        // new icon instead.
        container.viewport()->update();
    }
}

MainWindow* MainWindowOf(platform::Container& container) {
    // qobject_cast gives null when the container's frame is not a MainWindow.
    return qobject_cast<MainWindow*>(platform::FrameOf(&container));
}

MainWindow* MainWindowOf(const TreeNode& node) {
    // The first container whose frame is a main window wins; a node shown only in other frames
    // gives null.
    for (platform::Container* container : node.containers()) {
        if (MainWindow* window = MainWindowOf(*container)) {
            return window;
        }
    }
    return nullptr;
}
