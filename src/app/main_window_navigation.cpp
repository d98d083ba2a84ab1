// Walking the tree pane from message to message and from thread to thread, marking a whole
// thread read or unread, and deleting a thread.
//
// The walks go through the tree cursor in tree order, over every node whether it is expanded or
// not; selecting the node found is what shows it (the selection handling fills the detail list
// and the message pane).

#include "app/main_window.h"
#include "app/tree_node.h"

#include "store/records.h"

#include <algorithm>

namespace {

TreeNode* AsNode(platform::ContainerObject* object) {
    return static_cast<TreeNode*>(object);
}

} // namespace

TreeNode* MainWindow::startWalk() {
    // The walks do nothing while a job changes the tree.
    if (jobRunning_) {
        return nullptr;
    }
    findTreeObject(nullptr);
    return AsNode(treeCursor_.current());
}

int MainWindow::selectFirstMessageOf(TreeNode& found) {
    treePane_->expandObject(&found);
    treeCursor_.setTo(&found);
    if (!treeCursor_.setToNext()) {
        return 0;
    }
    TreeNode* target = AsNode(treeCursor_.current());
    if (target->hasChildren()) {
        // A list was found, or a thread without message nodes: the walk takes the node after.
        treePane_->expandObject(target);
        if (!treeCursor_.setToNext()) {
            return 0;
        }
        target = AsNode(treeCursor_.current());
    }
    selectFoundNode(*target);
    return 1;
}

void MainWindow::selectFoundNode(TreeNode& node) {
    // A message inside a closed thread is selected where the user can see it.
    std::vector<TreeNode*> closedAbove;
    for (TreeNode* above = AsNode(treePane_->parentOf(&node)); above;
         above = AsNode(treePane_->parentOf(above))) {
        if (!treePane_->isExpanded(above)) {
            closedAbove.push_back(above);
        }
    }
    for (auto above = closedAbove.rbegin(); above != closedAbove.rend(); ++above) {
        treePane_->expandObject(*above);
    }
    // The cursor first and the selection last, as a click does: the last event the node
    // reports is its own selection.
    treePane_->setCursoredObject(&node);
    treePane_->setSelected(&node, true);
    treePane_->scrollToObject(&node);
    treeCursor_.setTo(&node);
}

int MainWindow::nextArticle(int unreadOnly) {
    TreeNode* node = startWalk();
    if (!node) {
        return 0;
    }
    if (node->isListGroup()) {
        treePane_->expandObject(node);
        if (!treeCursor_.setToNext()) {
            return 0;
        }
        if (TreeNode* firstThread = AsNode(treeCursor_.current()); firstThread->hasChildren()) {
            treePane_->expandObject(firstThread);
        }
    }
    if (!treeCursor_.setToNext()) {
        return 0;
    }
    for (;;) {
        node = AsNode(treeCursor_.current());
        if (node->hasChildren()) {
            return 0; // the walk never leaves the thread
        }
        if (unreadOnly && node->unreadCount() == 0) {
            if (!treeCursor_.setToNext()) {
                return 0;
            }
            continue;
        }
        selectFoundNode(*node);
        return 1;
    }
}

int MainWindow::previousArticle(int unreadOnly) {
    TreeNode* node = startWalk();
    if (!node || node->hasChildren() || !treeCursor_.setToPrevious()) {
        return 0;
    }
    for (;;) {
        node = AsNode(treeCursor_.current());
        if (node->hasChildren()) {
            return 0; // the thread node itself
        }
        if (unreadOnly && node->unreadCount() == 0) {
            if (!treeCursor_.setToPrevious()) {
                return 0;
            }
            continue;
        }
        selectFoundNode(*node);
        return 1;
    }
}

int MainWindow::nextThread(int unreadOnly) {
    TreeNode* node = startWalk();
    if (!node) {
        return 0;
    }
    if (node->isMessage()) {
        treeCursor_.setTo(treePane_->parentOf(node));
    }
    // Mailing lists are stops too: after a list's last thread comes the next list.
    TreeNode* found = nullptr;
    while (!found && treeCursor_.setToNext()) {
        TreeNode* candidate = AsNode(treeCursor_.current());
        if (candidate->hasChildren() && (!unreadOnly || candidate->unreadCount() > 0)) {
            found = candidate;
        }
    }
    if (!found) {
        return 0;
    }
    return selectFirstMessageOf(*found);
}

int MainWindow::previousThread(int unreadOnly) {
    TreeNode* node = startWalk();
    if (!node) {
        return 0;
    }
    if (node->isMessage()) {
        treeCursor_.setTo(treePane_->parentOf(node));
    }
    // Only threads are stops: from a list's first thread the walk goes on to the list before.
    TreeNode* found = nullptr;
    while (!found && treeCursor_.setToPrevious()) {
        TreeNode* candidate = AsNode(treeCursor_.current());
        if (candidate->hasChildren() && !candidate->isListGroup() &&
            (!unreadOnly || candidate->unreadCount() > 0)) {
            found = candidate;
        }
    }
    if (!found) {
        return 0;
    }
    if (TreeNode* list = AsNode(treePane_->parentOf(found))) {
        treePane_->expandObject(list);
    }
    return selectFirstMessageOf(*found);
}

void MainWindow::markCurrentThread(bool read) {
    findTreeObject(nullptr);
    TreeNode* node = AsNode(treeCursor_.current());
    if (!node || node->isListGroup()) {
        return;
    }
    TreeNode* thread = node->isMessage() ? AsNode(treePane_->parentOf(node)) : node;
    if (!thread) {
        return;
    }
    for (platform::ContainerObject* child : treePane_->childrenOf(thread)) {
        if (read) {
            markMessageRead(*AsNode(child));
        } else {
            markMessageUnread(*AsNode(child));
        }
    }
}

void MainWindow::deleteThread() {
    findTreeObject(nullptr);
    if (TreeNode* node = AsNode(treeCursor_.current())) {
        deleteThreadOfNode(*node);
    }
}

void MainWindow::deleteThreadOf(const std::string& messageKey) {
    changeStoreWhenNoJob([this, messageKey] {
        if (TreeNode* message = findMessageNode(messageKey)) {
            deleteThreadOfNode(*message);
        }
    });
}

void MainWindow::deleteThreadOfNode(TreeNode& node) {
    if (jobRunning_ || node.isListGroup()) {
        return;
    }
    TreeNode* thread = node.isMessage() ? AsNode(treePane_->parentOf(&node)) : &node;
    TreeNode* list = thread ? AsNode(treePane_->parentOf(thread)) : nullptr;
    if (!list) {
        return;
    }
    // The records the nodes stand for name what is deleted: positions read from the tree would
    // name other records once the lists have been sorted or merged into.
    const ListGroup* group = thread->listGroup();
    const ThreadGroup* threadGroup = thread->threadGroup();
    const int threadIndex = thread->index();
    const int threadUnread = thread->unreadCount();

    // The nodes go before the records they point at, and nothing is left pointing at them: not
    // the detail list, not the cursors, not the node whose thread the detail list showed.
    detailList_->removeAllObjects();
    detailListParent_ = nullptr;
    g_detailListNode = nullptr;
    treeCursor_.invalidate();
    detailCursor_.invalidate();
    // Nothing is selected afterwards: the selection does not move on to a neighbour of the
    // deleted thread by itself.
    treePane_->clearSelection();
    treePane_->selectionModel()->clearCurrentIndex();

    // The later threads of the list move up one place, as their records do.
    for (platform::ContainerObject* object : treePane_->childrenOf(list)) {
        TreeNode* sibling = AsNode(object);
        if (sibling == thread || sibling->index() <= threadIndex) {
            continue;
        }
        sibling->setIndex(sibling->index() - 1);
        for (platform::ContainerObject* message : treePane_->childrenOf(sibling)) {
            AsNode(message)->setIndex(AsNode(message)->index() - 1);
        }
    }
    treePane_->deleteObject(thread);
    DeleteThread(group, threadGroup);
    // The list's label and icon count what it holds now, as its record does.
    list->setThreadCount(treePane_->childCount(list));
    list->setUnreadCount(std::max(0, list->unreadCount() - threadUnread));
    setMessagePaneText(QString());
    // The status row and the enable sets follow the selection, which is now none.
    showThreadPosition(0, 0);
    enableForNoSelection();
}
