// A node of the main window's tree pane as the find window sees it: the texts it searches and
// lists, and the mark a node carries while it stands in the find window's results. The tree
// pane's nodes implement it; the results list holds those same node objects.
#pragma once

#include <string>

class SearchableNode {
public:
    virtual ~SearchableNode() = default;

    // The texts as stored (bytes as they came in the mail). A list-group node has none of them;
    // a thread node has its thread's subject and its mailing list's sender as From text.
    virtual const std::string& from() const = 0;
    virtual const std::string& subject() const = 0;
    virtual const std::string& bodyText() const = 0;
    // What the results list shows beside them.
    virtual const std::string& dateText() const = 0;
    virtual std::string zoneText() const = 0;
    // The name a list-group node is shown under (its mailing list's sender), which is never
    // searched; empty for other nodes.
    virtual std::string listName() const { return {}; }

    // Set while the node stands in the results list; selecting it then leaves the main window
    // as it is.
    virtual bool inFindResults() const = 0;
    virtual void setInFindResults(bool found) = 0;
};
