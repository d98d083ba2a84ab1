// What the secondary windows need of the main window. The main window implements it (windows
// are built before the program's main window and cannot know its class) and hands itself to the
// windows it opens.
#pragma once

class QWidget;
struct ListGroup;

namespace platform {
class Container;
}

class MainWindowInterface {
public:
    virtual ~MainWindowInterface() = default;

    // The main window itself: the owner of the windows it opens and of their message boxes.
    virtual QWidget* ownerWindow() = 0;
    // The mailing list of the tree pane's selected node (the list-group node at or above it);
    // null without a selected node. The caller holds g_listGroupsMutex while it uses the group.
    virtual ListGroup* selectedListGroup() = 0;
    // Rebuilds the tree pane and the detail list from g_listGroups and empties the message pane:
    // no node of the old tree is left.
    virtual void fillTreePane() = 0;
    // The tree pane, whose nodes the find window searches and lists.
    virtual platform::Container* treePane() const = 0;
    // Gives the keyboard focus to the tree pane.
    virtual void focusTreePane() = 0;
};
