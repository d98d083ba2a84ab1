// The main window's tree pane and detail list: filling them from the message store, what
// selecting and opening a node does, and marking messages read or unread.

#include "app/jobs.h"
#include "app/main_window.h"
#include "app/tree_node.h"
#include "compose/launchers.h"
#include "print/print_document.h"

#include "ldt/ldt.h"
#include "platform/dialogs.h"
#include "platform/thread.h"
#include "store/message_db.h"
#include "store/records.h"
#include "windows/mail_text.h"
#include "windows/mail_text_edit.h"

#include <future>
#include <mutex>

int g_currentListGroupIndex = 0;
TreeNode* g_detailListNode = nullptr;
bool g_inSelectionChange = false;

namespace {

TreeNode* AsNode(platform::ContainerObject* object) {
    return static_cast<TreeNode*>(object);
}

// The 1-based position of the list group a node belongs to, walking up the tree pane.
int ListGroupIndexOf(const platform::Container& tree, TreeNode* node) {
    while (node && !node->isListGroup()) {
        node = AsNode(tree.parentOf(node));
    }
    return node ? node->index() : 0;
}

} // namespace

// ---------------------------------------------------------------- filling

namespace {

// Deletes nodes that no container shows any more. A large tree is deleted on a thread of its
// own: freeing a hundred thousand nodes would stop the window for a noticeable moment.
class NodeDisposal : public platform::Job {
public:
    explicit NodeDisposal(std::vector<platform::ContainerObject*> nodes)
        : nodes_(std::move(nodes)) {}
    ~NodeDisposal() override { run(); }
    // Runs to its end even when asked to stop: it only frees memory, quickly.
    void run() override {
        for (platform::ContainerObject* node : nodes_) {
            delete node;
        }
        nodes_.clear();
    }

private:
    std::vector<platform::ContainerObject*> nodes_;
};

constexpr std::size_t kNodesDeletedInPlace = 5000;

void DisposeNodes(std::vector<platform::ContainerObject*> nodes) {
    if (nodes.size() <= kNodesDeletedInPlace) {
        NodeDisposal(std::move(nodes)).run();
    } else {
        platform::JobThread::start(std::make_shared<NodeDisposal>(std::move(nodes)));
    }
}

} // namespace

void MainWindow::fillTreePane() {
    if (treeBusy_) {
        return;
    }
    logStatus(0, "Filling tree pane...");
    // The new nodes are made on other threads while this one takes the old ones out. This thread
    // holds the lists' lock for them: it may hold it already (the lock is recursive), and a
    // helper that waited for it would wait for this thread forever.
    std::unique_lock lists(g_listGroupsMutex);
    std::future<TreeBuild> building =
        std::async(std::launch::async, [] { return BuildTreeOfHeldLists(); });
    // The old nodes are deleted once the new ones are made: both at once would make the threads
    // wait for each other's memory.
    std::vector<platform::ContainerObject*> oldNodes = takeOutAllNodes();
    TreeBuild build = building.get();
    lists.unlock();
    addTree(build);
    DisposeNodes(std::move(oldNodes));
}

std::vector<platform::ContainerObject*> MainWindow::takeOutAllNodes() {
    treeBusy_ = true;
    treePane_->setRedraw(false);
    detailList_->setRedraw(false);
    std::vector<platform::ContainerObject*> nodes = treePane_->allObjects();
    detailList_->removeAllObjects();
    treePane_->removeAllObjects();
    // No node survives this: nothing may keep pointing at one.
    g_detailListNode = nullptr;
    detailListParent_ = nullptr;
    treeCursor_.invalidate();
    detailCursor_.invalidate();
    treeBusy_ = false;
    // Nothing is selected any more: the status row and the enable sets say so, not what the
    // last selected node allowed.
    showThreadPosition(0, 0);
    enableForNoSelection();
    return nodes;
}

void MainWindow::emptyPanes() {
    DisposeNodes(takeOutAllNodes());
    setMessagePaneText(QString());
    treePane_->setRedraw(true);
    detailList_->setRedraw(true);
}

void MainWindow::showTree(TreeBuild& build) {
    if (treeBusy_) {
        return;
    }
    logStatus(0, "Filling tree pane...");
    DisposeNodes(takeOutAllNodes());
    addTree(build);
}

void MainWindow::addTree(TreeBuild& build) {
    setMessagePaneText(QString());
    {
        platform::Container::Fill fill(*treePane_);
        for (const TreeBuild::Entry& entry : build.entries) {
            fill.add(entry.node, entry.parent);
        }
    }
    build.release();
    for (int i = 0; i < build.threadsWithoutMessages; ++i) {
        platform::Tell(this, QStringLiteral("No messages to display"), platform::MessageButtons::Ok,
                       platform::MessageIcon::Information);
    }
    treePane_->setRedraw(true);
    detailList_->setRedraw(true);
    logStatus(0, "");
}

void MainWindow::expandAllNodes() {
    // The tree pane reports each node it opens, which gives threads their open icon.
    treePane_->expandEverything();
}

void MainWindow::collapseAllNodes() {
    treePane_->collapseEverything();
}

void MainWindow::fillDetailList(TreeNode* node, TreeNode* nodeToSelect) {
    if (treeBusy_) {
        return;
    }
    detailList_->setRedraw(false);
    detailList_->removeAllObjects();
    {
        platform::Container::Fill fill(*detailList_);
        for (platform::ContainerObject* child : treePane_->childrenOf(node)) {
            fill.add(child);
        }
    }
    detailListParent_ = node;
    if (nodeToSelect) {
        detailList_->setSelected(nodeToSelect, true);
    }
    detailList_->setRedraw(true);
}

void MainWindow::findTreeObject(TreeNode* node) {
    treeCursor_.setTo(node ? node : treePane_->firstSelected());
    detailCursor_.setTo(detailList_->firstSelected());
}

TreeNode* MainWindow::currentNode() const {
    return AsNode(treePane_->firstSelected());
}

void MainWindow::setMessagePaneText(const QString& text) {
    if (!treeBusy_) {
        messagePane_->setMailText(text);
    }
}

int MainWindow::selectedListGroupIndex() {
    findTreeObject(nullptr);
    return ListGroupIndexOf(*treePane_, AsNode(treeCursor_.current()));
}

ListGroup* MainWindow::selectedListGroup() {
    std::lock_guard lock(g_listGroupsMutex);
    findTreeObject(nullptr);
    const TreeNode* node = AsNode(treeCursor_.current());
    // The record the node stands for, as long as the lists still hold it.
    ListGroup* group = node ? node->listGroup() : nullptr;
    return group && g_listGroups.indexOf(group) >= 1 ? group : nullptr;
}

int MainWindow::expandToThreadLevel() {
    for (platform::ContainerObject* object : treePane_->childrenOf(nullptr)) {
        treePane_->expandObject(object);
    }
    return 1;
}

// ---------------------------------------------------------------- selecting and opening

void MainWindow::nodeSelectionChanged(TreeNode& node, platform::Container& container,
                                      bool acquired) {
    if (g_inSelectionChange || node.inFindResults()) {
        return;
    }
    g_inSelectionChange = true;
    if (acquired && !treeBusy_) {
        if (node.isListGroup()) {
            g_currentListGroupIndex = node.index();
            g_detailListNode = nullptr;
            enableForListGroup();
        } else {
            g_currentListGroupIndex = ListGroupIndexOf(*treePane_, &node);
            if (!node.isMessage()) {
                g_detailListNode = &node;
                fillDetailList(&node, nullptr);
                enableForThread();
                setMessagePaneText(QString());
            } else {
                enableForMessage();
                auto* thread = AsNode(treePane_->parentOf(&node));
                if (thread && thread != detailListParent_) {
                    fillDetailList(thread, nullptr);
                }
                g_detailListNode = &node;
                setMessagePaneText(MessagePaneText(node.bodyText()));
                treePane_->setSelected(&node, true);
                // Selected in the tree (by the user, or by a walk from a message window), the
                // message is the one row the detail list shows selected; selected in the
                // detail list, it joins the rows the user selected there.
                if (treePane_->hasFocus() || &container == treePane_) {
                    for (platform::ContainerObject* other : detailList_->selectedObjects()) {
                        if (other != &node) {
                            detailList_->setSelected(other, false);
                        }
                    }
                }
                detailList_->setSelected(&node, true);
                if (&container == treePane_) {
                    detailList_->setCursoredObject(&node);
                }
            }
        }
    }
    if (!acquired && detailList_->hasFocus()) {
        enableForMessage();
    }
    int count = 0;
    if (!node.isListGroup()) {
        count = treePane_->childCount(treePane_->parentOf(&node));
    }
    int total = 0;
    {
        std::lock_guard lock(g_listGroupsMutex);
        if (g_currentListGroupIndex >= 1 && g_currentListGroupIndex <= g_listGroups.count()) {
            total = g_listGroups.nth(g_currentListGroupIndex)->messageCount;
        }
    }
    showThreadPosition(total, count);
    g_inSelectionChange = false;
}

void MainWindow::nodeOpened(TreeNode& node) {
    if (jobRunning_ || treeBusy_) {
        return;
    }
    if (node.hasChildren()) {
        if (treePane_->isExpanded(&node)) {
            treePane_->collapseObject(&node);
        } else {
            treePane_->expandObject(&node);
        }
        return;
    }
    openMessage(node, node.inFindResults());
}

void MainWindow::openMessage(TreeNode& node, bool hideNavigation) {
    if (node.hasChildren()) {
        return;
    }
    markMessageRead(node);
    OpenMessageWindow(copyOfMessage(node), hideNavigation);
}

ShownMessage MainWindow::copyOfMessage(const TreeNode& node) const {
    ShownMessage copy;
    std::lock_guard lock(g_listGroupsMutex);
    if (node.message()) {
        copy.messageKey = BuildMessageKey(*node.message());
    }
    copy.subject = node.subject();
    copy.from = node.from();
    copy.dateText = node.dateText();
    copy.zoneText = node.zoneText();
    copy.body = node.bodyText();
    if (node.listGroup()) {
        copy.listReplyTo = node.listGroup()->replyTo.value_or(std::string());
        if (node.message()) {
            copy.printed = MessageDocument(*node.listGroup(), *node.message());
        }
    }
    copy.unread = node.unreadCount() > 0;
    return copy;
}

std::optional<ShownMessage> MainWindow::selectedMessage() {
    findTreeObject(nullptr);
    const TreeNode* node = AsNode(treeCursor_.current());
    if (!node || !node->isMessage()) {
        return std::nullopt;
    }
    return copyOfMessage(*node);
}

bool MainWindow::selectedNodeIsListGroup() {
    findTreeObject(nullptr);
    const TreeNode* node = AsNode(treeCursor_.current());
    return node && node->isListGroup();
}

void MainWindow::markShownMessageRead(const std::string& messageKey) {
    markMessageRead(messageKey);
}

// ---------------------------------------------------------------- read and unread

bool MainWindow::setMessageUnread(TreeNode& node, bool unread) {
    if (!node.isMessage() || (node.unreadCount() > 0) == unread) {
        return false;
    }
    // The store keeps the record, its thread's and list's counts and the database in step, so
    // that a re-sort or a refill shows the same state as the tree does now.
    if (node.listGroup() && node.threadGroup() && node.message()) {
        if (unread) {
            MarkStoredMessageUnread(*node.listGroup(), *node.threadGroup(), *node.message());
        } else {
            MarkStoredMessageRead(*node.listGroup(), *node.threadGroup(), *node.message());
        }
    }
    const int change = unread ? 1 : -1;
    node.setUnreadCount(unread ? 1 : 0);
    if (auto* thread = AsNode(treePane_->parentOf(&node))) {
        thread->setUnreadCount(std::max(0, thread->unreadCount() + change),
                               treePane_->isExpanded(thread));
        if (auto* group = AsNode(treePane_->parentOf(thread))) {
            group->setUnreadCount(std::max(0, group->unreadCount() + change));
        }
    }
    return true;
}

bool MainWindow::markMessageRead(TreeNode& node) {
    return setMessageUnread(node, false);
}

bool MainWindow::markMessageUnread(TreeNode& node) {
    return setMessageUnread(node, true);
}

bool MainWindow::markMessageRead(const std::string& messageKey) {
    if (jobRunning_) {
        // The job's new tree is made from the records: marked now, it could show the message
        // unread again. The mark waits for the job; leaving first, it goes to the database.
        changeStoreWhenNoJob(
            [this, messageKey] { markMessageRead(messageKey); },
            [messageKey] { g_messageDb.setUnreadBit(messageKey, false, date_today()); });
        return false;
    }
    TreeNode* node = findMessageNode(messageKey);
    return node && markMessageRead(*node);
}

TreeNode* MainWindow::findMessageNode(const std::string& messageKey) const {
    auto matches = [&messageKey](const TreeNode* node) {
        return node && node->isMessage() && node->message() &&
               BuildMessageKey(*node->message()) == messageKey;
    };
    // Mostly the message asked for is the one selected: looked at first, it spares a walk of
    // the whole tree.
    if (TreeNode* selected = currentNode(); matches(selected)) {
        return selected;
    }
    for (platform::ContainerObject* object : treePane_->allObjects()) {
        if (auto* node = static_cast<TreeNode*>(object); matches(node)) {
            return node;
        }
    }
    return nullptr;
}

bool MarkMessageRead(TreeNode& node) {
    for (platform::Container* container : node.containers()) {
        if (MainWindow* window = MainWindowOf(*container)) {
            return window->markMessageRead(node);
        }
    }
    return false;
}

bool MarkMessageUnread(TreeNode& node) {
    for (platform::Container* container : node.containers()) {
        if (MainWindow* window = MainWindowOf(*container)) {
            return window->markMessageUnread(node);
        }
    }
    return false;
}

int SelectedListGroupIndex() {
    return g_mainWindow ? g_mainWindow->selectedListGroupIndex() : 0;
}
