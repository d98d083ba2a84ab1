#include "store/records.h"

#include "store/message_db.h"
#include "store/reporting.h"
#include "store/text.h"

#include <algorithm>
#include <cstring>
#include <utility>

ListGroupList g_listGroups;
std::recursive_mutex g_listGroupsMutex;

std::atomic<int> g_mailTextCount{0};

std::uint64_t NewListGroupSerial() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

std::unordered_set<std::string> g_scannedFiles;
namespace {

thread_local std::vector<std::unique_ptr<StagedMailText>>* g_stagedMailTexts = nullptr;
thread_local std::string* g_stagedDiagnostics = nullptr;

} // namespace

StagingScope::StagingScope(std::vector<std::unique_ptr<StagedMailText>>& mailTexts,
                           std::string& diagnostics) {
    g_stagedMailTexts = &mailTexts;
    g_stagedDiagnostics = &diagnostics;
}

StagingScope::~StagingScope() {
    g_stagedMailTexts = nullptr;
    g_stagedDiagnostics = nullptr;
}

// ---------------------------------------------------------------------------------------------
// ThreadList

ThreadGroup* ThreadList::find(std::string_view subject) const {
    auto found = bySubject_.find(subject);
    return found == bySubject_.end() ? nullptr : found->second;
}

ThreadGroup* ThreadList::append(std::unique_ptr<ThreadGroup> thread) {
    ThreadGroup* added = list_.append(std::move(thread));
    // The first thread of a subject is the one that lookups find.
    if (!bySubject_.try_emplace(added->subject, added).second) {
        mayHoldSameSubjects_ = true;
    }
    return added;
}

void ThreadList::forget(ThreadGroup* thread) {
    auto found = bySubject_.find(thread->subject);
    if (found == bySubject_.end() || found->second != thread) {
        return;
    }
    bySubject_.erase(found);
    if (!mayHoldSameSubjects_) {
        return;
    }
    // Filing never makes two threads of one subject, but a list edited by hand may hold them;
    // the next one in list order then becomes the one found.
    for (ThreadGroup* other : list_) {
        if (other != thread && other->subject == thread->subject) {
            bySubject_.emplace(other->subject, other);
            break;
        }
    }
}

std::unique_ptr<ThreadGroup> ThreadList::take(ThreadGroup* thread) {
    forget(thread);
    return list_.take(thread);
}

void ThreadList::erase(ThreadGroup* thread) {
    forget(thread);
    list_.erase(thread);
}

void ThreadList::reorder(const std::vector<std::size_t>& order) {
    std::vector<std::unique_ptr<ThreadGroup>> taken;
    taken.reserve(order.size());
    while (ThreadGroup* first = list_.first()) {
        taken.push_back(list_.take(first));
    }
    for (std::size_t position : order) {
        list_.append(std::move(taken.at(position)));
    }
}

void ThreadList::clear() {
    bySubject_.clear();
    list_.clear();
    mayHoldSameSubjects_ = false;
}

// ---------------------------------------------------------------------------------------------
// FileList

int CompareFileDates(const FileEntry& a, const FileEntry& b) {
    if (a.fileDate < b.fileDate) {
        return -1;
    }
    return a.fileDate > b.fileDate ? 1 : 0;
}

FileEntry* FileList::add(std::unique_ptr<FileEntry> entry) {
    if (contains(entry->path)) {
        return nullptr;
    }
    const FileEntry* last = list_.last();
    if (last != nullptr && entry->fileDate < last->fileDate) {
        sorted_ = false;
    }
    FileEntry* added = list_.append(std::move(entry));
    byPath_.insert(added->path);
    return added;
}

void FileList::sortByDate() {
    if (!sorted_) {
        list_.sortStable(CompareFileDates);
        sorted_ = true;
    }
}

void FileList::erase(FileEntry* entry) {
    byPath_.erase(entry->path);
    list_.erase(entry);
}

void FileList::clear() {
    byPath_.clear();
    list_.clear();
    sorted_ = true;
}

// ---------------------------------------------------------------------------------------------
// ListGroupList

ListGroup* ListGroupList::findBySender(std::string_view sender) const {
    // Looked up once per mail text: the lower-case key is built in a buffer kept for that.
    thread_local std::string key;
    key.assign(sender);
    for (char& c : key) {
        c = store_text::toLower(c);
    }
    auto found = bySender_.find(std::string_view(key));
    return found == bySender_.end() ? nullptr : found->second;
}

ListGroup* ListGroupList::append(std::unique_ptr<ListGroup> group) {
    ListGroup* added = list_.append(std::move(group));
    bySender_.try_emplace(store_text::lowerCopy(added->sender), added);
    return added;
}

void ListGroupList::erase(ListGroup* group) {
    const std::string key = store_text::lowerCopy(group->sender);
    auto found = bySender_.find(key);
    if (found != bySender_.end() && found->second == group) {
        bySender_.erase(found);
        for (ListGroup* other : list_) {
            if (other != group && store_text::lowerCopy(other->sender) == key) {
                bySender_.emplace(key, other);
                break;
            }
        }
    }
    list_.erase(group);
}

void ListGroupList::clear() {
    bySender_.clear();
    list_.clear();
}

// ---------------------------------------------------------------------------------------------
// Filing

std::string JoinBodyLines(const BodyLines& bodyLines) {
    std::string body;
    if (bodyLines.empty()) {
        return body;
    }
    // Each line ends in LF (after a CR that is not part of the line) except the last, whose line
    // end lies past `end`. Every line gets CR LF: room for one more byte per LF and the last
    // line's two is enough (exact for LF files, a byte a line over for CR LF files).
    const char* at = bodyLines.begin;
    const auto length = static_cast<std::size_t>(bodyLines.end - at);
    body.reserve(length + static_cast<std::size_t>(std::count(at, bodyLines.end, '\n')) + 2);
    for (;;) {
        const auto rest = static_cast<std::size_t>(bodyLines.end - at);
        const char* newline = static_cast<const char*>(std::memchr(at, '\n', rest));
        if (newline == nullptr) {
            body.append(at, rest);
            body.append("\r\n");
            return body;
        }
        std::size_t lineLength = static_cast<std::size_t>(newline - at);
        if (lineLength > 0 && at[lineLength - 1] == '\r') {
            --lineLength;
        }
        body.append(at, lineLength);
        body.append("\r\n");
        at = newline + 1;
    }
}

namespace {

constexpr std::string_view NoSubject = "(no subject)";

bool HoldsHeaderField(const MessageRecord& record) {
    return !record.dateText.empty() || record.from.has_value() || record.subject.has_value() ||
           record.messageId.has_value();
}

std::optional<std::string> OptionalText(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return std::string(text);
}

bool HasText(const std::optional<std::string>& text) {
    return text.has_value() && !text->empty();
}

} // namespace

namespace {

// Files a message into the thread of its subject among the threads of its mail text, or into a
// new thread made with the mail text's reply-to and sender texts.
void FileIntoThread(ThreadList& threads, std::unique_ptr<MessageRecord> message,
                    std::string_view replyTo, std::string_view sender) {
    const int unread = message->unread != 0 ? 1 : 0;
    if (ThreadGroup* thread = threads.find(*message->subject)) {
        thread->messages.append(std::move(message));
        thread->unreadCount += unread;
        return;
    }
    auto newThread = std::make_unique<ThreadGroup>();
    newThread->subject = *message->subject;
    newThread->replyTo = OptionalText(replyTo);
    newThread->from = OptionalText(sender);
    newThread->messages.append(std::move(message));
    newThread->unreadCount = unread;
    threads.append(std::move(newThread));
}

} // namespace

void AddMessage(MessageRecord&& record, BodyLines& bodyLines, std::string_view replyTo,
                std::string_view sender, const std::string& filePath, YmdDate fileDate) {
    // A mail text with a message header is a message, also with an empty body; a piece with
    // neither (a digest's masthead) is none.
    if (bodyLines.empty() && !HoldsHeaderField(record)) {
        return;
    }
    if (!record.subject.has_value()) {
        record.subject = std::string(NoSubject);
    }
    ++g_messageSeq;
    record.sequence = g_messageSeq;
    // The whole body is kept: saving and printing a message must not lose its end.
    record.body = JoinBodyLines(bodyLines);
    record.filePath = filePath;
    record.fileDate = fileDate;
    // A staged message is looked up before its mail text is merged, in file order.
    record.unread = g_stagedMailTexts == nullptr ? LookUpStoredMessage(record) : 0;
    bodyLines.clear();
    FileIntoThread(g_currentThreads, std::make_unique<MessageRecord>(std::move(record)), replyTo,
                   sender);
    g_headerEnded = 0;
}

namespace {

// Names the mailing list of the mail text from its outer header. Returns true when a split
// digest names none and goes to "Messages".
bool NameMailingList(OuterHeader& outer, const std::string& filePath, int wasSplit) {
    bool namesNoList = false;
    if (!HasText(outer.sender) && !HasText(outer.from) && !HasText(outer.replyTo) &&
        !HasText(outer.to)) {
        if (wasSplit != 0) {
            // A digest that names no list still holds messages: they go to "Messages" rather
            // than being dropped.
            ErrorLine("unknown file: %s\n", filePath.c_str());
            namesNoList = true;
        } else {
            ErrorLine("Treating file: %s as non-digest file\n", filePath.c_str());
        }
        outer.from = "Messages";
        outer.sender = "Messages";
        outer.replyTo.reset();
        outer.to.reset();
        outer.digest = 0;
    } else {
        outer.digest = 1;
        if (!HasText(outer.replyTo)) {
            outer.replyTo = HasText(outer.from) ? outer.from : outer.to;
        }
        if (!HasText(outer.sender)) {
            if (HasText(outer.from)) {
                outer.sender = outer.from;
            } else if (HasText(outer.to)) {
                outer.sender = outer.to;
            } else {
                outer.sender = outer.replyTo;
            }
        }
    }
    ErrorLine("file: %s    sender: %s\n", filePath.c_str(), outer.sender->c_str());
    return namesNoList;
}

// Merges the threads of one mail text into the group of its sender (the threads list is left
// empty).
void FileIntoTree(ThreadList& threads, const OuterHeader& outer, bool namesNoList,
                  const std::string& filePath, const std::string& readPath, YmdDate fileDate) {
    // Threads that join a thread of the tree stay behind, empty, in `threads`.
    if (namesNoList) {
        LogStatusText(1, "Digest names no mailing list, its messages are filed under Messages: " +
                             filePath);
    }
    const std::string& sender = *outer.sender;
    int messageCount = 0;
    {
        std::lock_guard lock(g_listGroupsMutex);
        ListGroup* group = g_listGroups.findBySender(sender);
        if (group == nullptr) {
            auto newGroup = std::make_unique<ListGroup>();
            newGroup->replyTo = outer.replyTo;
            newGroup->from = outer.from;
            newGroup->subject = outer.subject;
            newGroup->sender = sender;
            newGroup->to = outer.to;
            newGroup->digest = outer.digest;
            for (const ThreadGroup* thread : threads) {
                newGroup->messageCount += thread->messages.count();
                newGroup->unreadCount += thread->unreadCount;
            }
            newGroup->threads = std::exchange(threads, ThreadList{});
            group = g_listGroups.append(std::move(newGroup));
        } else {
            ThreadGroup* thread = threads.first();
            while (thread != nullptr) {
                ThreadGroup* following = threads.next(thread);
                group->messageCount += thread->messages.count();
                group->unreadCount += thread->unreadCount;
                if (ThreadGroup* same = group->threads.find(thread->subject)) {
                    same->messages.appendAll(std::move(thread->messages));
                    same->unreadCount += thread->unreadCount;
                } else {
                    group->threads.append(threads.take(thread));
                }
                thread = following;
            }
        }
        // The file joins the group's files unless it is listed already (a mailbox file gives
        // many mail texts).
        if (!group->files.contains(filePath)) {
            auto entry = std::make_unique<FileEntry>();
            entry->path = filePath;
            if (readPath != filePath) {
                entry->readPath = readPath;
            }
            entry->fileDate = fileDate;
            group->files.add(std::move(entry));
        }
        messageCount = group->messageCount;
    }
    if (messageCount < 2) {
        ErrorLine("Digest with %d messages, file: %s    sender: %s\n", messageCount,
                  filePath.c_str(), sender.c_str());
    }
}

} // namespace

void MergeFileIntoListGroups(const std::string& filePath, YmdDate fileDate, int wasSplit) {
    if (g_currentThreads.empty()) {
        return;
    }
    const bool namesNoList = NameMailingList(g_outerHeader, filePath, wasSplit);
    if (g_stagedMailTexts != nullptr) {
        StagedMailText& staged =
            *g_stagedMailTexts->emplace_back(std::make_unique<StagedMailText>());
        staged.threads = std::exchange(g_currentThreads, ThreadList{});
        staged.outer = g_outerHeader;
        staged.namesNoList = namesNoList;
        if (g_stagedDiagnostics != nullptr) {
            staged.diagnostics.swap(*g_stagedDiagnostics);
            g_stagedDiagnostics->clear();
        }
        return;
    }
    FileIntoTree(g_currentThreads, g_outerHeader, namesNoList, filePath, filePath, fileDate);
    g_currentThreads.clear();
}

void FileStagedMailText(StagedMailText& staged, const std::string& filePath,
                        const std::string& readPath, YmdDate fileDate) {
    WriteErrorText(staged.diagnostics);
    FileIntoTree(staged.threads, staged.outer, staged.namesNoList, filePath, readPath, fileDate);
}

void ClearListGroups() {
    std::lock_guard lock(g_listGroupsMutex);
    g_listGroups.clear();
}

bool DeleteThreadGroup(int groupPosition, int threadPosition) {
    std::lock_guard lock(g_listGroupsMutex);
    if (groupPosition < 1 || groupPosition > static_cast<int>(g_listGroups.count())) {
        return false;
    }
    ListGroup* group = g_listGroups.nth(groupPosition);
    if (threadPosition < 1 || threadPosition > static_cast<int>(group->threads.count())) {
        return false;
    }
    group->threads.erase(group->threads.nth(threadPosition));
    return true;
}

bool DeleteThread(const ListGroup* group, const ThreadGroup* thread) {
    std::lock_guard lock(g_listGroupsMutex);
    const int groupPosition = g_listGroups.indexOf(group);
    if (groupPosition < 1) {
        return false;
    }
    ListGroup* found = g_listGroups.nth(groupPosition);
    const int threadPosition = found->threads.indexOf(thread);
    if (threadPosition < 1) {
        return false;
    }
    ThreadGroup* doomed = found->threads.nth(threadPosition);
    found->messageCount -= doomed->messages.count();
    found->unreadCount -= doomed->unreadCount;
    found->threads.erase(doomed);
    return true;
}

void ForgetScannedFiles() {
    g_scannedFiles.clear();
}

void SortFileLists() {
    std::lock_guard lock(g_listGroupsMutex);
    for (ListGroup* group : g_listGroups) {
        group->files.sortByDate();
    }
}

void ResetStaging() {
    g_currentThreads.clear();
    g_outerHeader = OuterHeader{};
}

namespace {

bool SetStoredMessageUnread(ListGroup& group, ThreadGroup& thread, MessageRecord& message,
                            bool unread) {
    // The database is updated under the tree's lock too, so that two threads marking one
    // message leave the record and the database in the same state.
    std::lock_guard lock(g_listGroupsMutex);
    if ((message.unread != 0) == unread) {
        return false;
    }
    const int change = unread ? 1 : -1;
    message.unread = unread ? 1 : 0;
    thread.unreadCount += change;
    group.unreadCount += change;
    SetStoredMessageUnreadBit(message, unread);
    return true;
}

} // namespace

bool MarkStoredMessageRead(ListGroup& group, ThreadGroup& thread, MessageRecord& message) {
    return SetStoredMessageUnread(group, thread, message, false);
}

bool MarkStoredMessageUnread(ListGroup& group, ThreadGroup& thread, MessageRecord& message) {
    return SetStoredMessageUnread(group, thread, message, true);
}
