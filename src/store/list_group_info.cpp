#include "store/list_group_info.h"

#include <mutex>

namespace {

void AddPair(std::vector<HeaderPair>& pairs, const char* label,
             const std::optional<std::string>& value) {
    if (value && !value->empty()) {
        pairs.push_back({label, *value});
    }
}

// Takes out the messages of the files, the threads they leave empty and the files' entries,
// then counts the group again from the records that stay; returns the entries taken out.
int RemoveFiles(ListGroup& group, const std::unordered_set<std::string>& paths) {
    int filesRemoved = 0;
    for (FileEntry* entry = group.files.first(); entry != nullptr;) {
        FileEntry* following = group.files.next(entry);
        if (paths.count(entry->path) != 0) {
            group.files.erase(entry);
            ++filesRemoved;
        }
        entry = following;
    }

    int messageCount = 0;
    int unreadCount = 0;
    for (ThreadGroup* thread = group.threads.first(); thread != nullptr;) {
        ThreadGroup* following = group.threads.next(thread);
        thread->messages.eraseIf(
            [&paths](const MessageRecord& message) { return paths.count(message.filePath) != 0; });
        if (thread->messages.empty()) {
            group.threads.erase(thread);
        } else {
            // The records hold the read state marked since the read, so the counts come out
            // as the tree shows them.
            int threadUnread = 0;
            for (const MessageRecord* message : thread->messages) {
                threadUnread += message->unread != 0 ? 1 : 0;
            }
            thread->unreadCount = threadUnread;
            messageCount += thread->messages.count();
            unreadCount += threadUnread;
        }
        thread = following;
    }
    group.messageCount = messageCount;
    group.unreadCount = unreadCount;
    return filesRemoved;
}

} // namespace

std::vector<HeaderPair> ListGroupHeaderPairs(const ListGroup& group) {
    std::vector<HeaderPair> pairs;
    if (!group.sender.empty()) {
        pairs.push_back({"Sender:", group.sender});
    }
    AddPair(pairs, "Reply-to:", group.replyTo);
    AddPair(pairs, "From:", group.from);
    AddPair(pairs, "To:", group.to);
    pairs.push_back({"Number of files:", std::to_string(group.files.count())});
    return pairs;
}

ListGroup* ResolveListGroup(const ListGroupRef& ref) {
    if (ref.group == nullptr) {
        return nullptr;
    }
    // Only addresses are compared until the group is found: the one kept may be freed.
    for (ListGroup* group : g_listGroups) {
        if (group == ref.group) {
            return group->serial == ref.serial ? group : nullptr;
        }
    }
    return nullptr;
}

int RemoveFileFromListGroup(ListGroup& group, const std::string& path) {
    std::lock_guard lock(g_listGroupsMutex);
    RemoveFiles(group, {path});
    return group.threads.empty() ? 1 : 0;
}

FileRemoval RemoveFilesFromListGroup(const ListGroupRef& ref,
                                     const std::unordered_set<std::string>& paths) {
    std::lock_guard lock(g_listGroupsMutex);
    FileRemoval removal;
    ListGroup* group = ResolveListGroup(ref);
    if (group == nullptr) {
        return removal;
    }
    removal.groupFound = true;
    removal.filesRemoved = RemoveFiles(*group, paths);
    if (group->threads.empty()) {
        g_listGroups.erase(group);
        removal.groupRemoved = true;
    }
    return removal;
}
