// What the windows show and change of one mailing list: the header values that name it, and
// taking the messages of whole files out of it.
//
// A window that works on one mailing list for a while keeps a ListGroupRef. Before each use it
// resolves the reference under g_listGroupsMutex: a group that has left g_listGroups (removed,
// or the whole tree cleared and read again) resolves to null, also when a new group happens to
// stand at the old address.
#pragma once

#include "store/records.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

// One header value of a mailing list, with its label ("Sender:").
struct HeaderPair {
    std::string label;
    std::string value;
};

// "Sender:", "Reply-to:", "From:" and "To:" with the group's texts, each only when the group
// has a non-empty one, then always "Number of files:" with the number of its files.
std::vector<HeaderPair> ListGroupHeaderPairs(const ListGroup& group);

struct ListGroupRef {
    const ListGroup* group = nullptr;
    std::uint64_t serial = 0;

    static ListGroupRef to(const ListGroup* group) {
        return group ? ListGroupRef{group, group->serial} : ListGroupRef{};
    }
    bool empty() const { return group == nullptr; }
};

// The group, while it stands in g_listGroups; null once it is gone. The caller holds
// g_listGroupsMutex for as long as it uses the result.
ListGroup* ResolveListGroup(const ListGroupRef& ref);

// Takes the messages of one file out of a group (the path compared byte for byte) and the
// file's entry out of its file list; threads left without messages are deleted. The group's
// message and unread counts and its threads' unread counts are counted again from the records
// that stay. The group itself stays in g_listGroups even when it has no thread left: deleting
// it is the caller's. Returns 1 when the group has no thread left, else 0. Takes
// g_listGroupsMutex.
int RemoveFileFromListGroup(ListGroup& group, const std::string& path);

// What RemoveFilesFromListGroup did.
struct FileRemoval {
    bool groupFound = false;   // false: the group was gone and nothing changed
    int filesRemoved = 0;      // entries taken out of the group's file list
    bool groupRemoved = false; // the group lost its last thread and left g_listGroups
};

// The same for many files at once, in one pass over the group's messages, on a group that may
// be gone by now: a group that lost its last thread is deleted from g_listGroups in the same
// step. Takes g_listGroupsMutex.
FileRemoval RemoveFilesFromListGroup(const ListGroupRef& ref,
                                     const std::unordered_set<std::string>& paths);
