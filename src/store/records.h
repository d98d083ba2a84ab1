// The message tree: mailing lists (ListGroup), their threads (ThreadGroup, one per subject) and
// messages (MessageRecord), the staging lists that one mail text is split into before it is
// filed, and the operations that file messages and merge them into the tree.
//
// Ownership: every list owns its records (RecordList holds them by unique_ptr), and every record
// owns its texts. A record stays at the same address for its whole life, also when it moves
// from a staging list into the tree, so pointers to records stay valid until the record is
// destroyed: by ClearListGroups, DeleteThreadGroup or an erase from its list.
//
// Lookups: each list of threads keeps an index by subject and the list of mailing lists an index
// by sender (ignoring case) beside it, so filing stays linear in the number of messages. Change
// these lists only through their own member functions, which keep the indexes right.
//
// Threads: the tree is shared by the read job (which merges into it), the GUI thread (which shows
// it, marks messages and deletes threads) and the sort job. Every store operation that changes
// the tree holds g_listGroupsMutex while it does; a caller that walks the tree while another
// thread may change it (the main window filling its panes during a merge read) holds it too.
#pragma once

#include "ldt/ldt.h"
#include "linklist/record_list.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// A message's zone text read as a decimal number: "+0100" gives 100, "-0500" gives -500, a name
// gives 0.
using ZoneNumber = std::int32_t;

// One message.
struct MessageRecord {
    std::string dateText; // the date part of the Date value as written; empty without a Date
    YmdDate date = 0;     // the parsed date; 0 without a Date line
    std::string timeText; // the time word of the Date value, "00:01" when it has no time
    DaySeconds time = 0;  // the parsed time of day
    std::string zoneText; // the zone word of the Date value, at most 9 characters
    ZoneNumber zone = 0;
    std::optional<std::string> from;
    std::optional<std::string> messageId;
    std::optional<std::string> subject; // without "re:" prefixes; "(no subject)" once filed
    // The body lines joined, each ended by CR LF (an empty line is CR LF alone).
    std::string body;
    std::string filePath; // absolute path of the file the message was read from
    YmdDate fileDate = 0; // modification date of that file
    int unread = 0;       // 1 while the message database says unread
    int sequence = 0;     // 1-based number of the message among those filed from its file
};

// The body lines of the message being collected. They are consecutive lines of the text being
// read, so the body is kept as the stretch of text they cover, valid as long as that text is, and
// joined once, when the message is filed: reading costs no memory per line.
struct BodyLines {
    const char* begin = nullptr; // start of the first body line
    const char* end = nullptr;   // end of the last body line, its line end left out

    bool empty() const { return begin == nullptr; }
    void clear() { begin = end = nullptr; }
    // Adds a line: the first one, or the one right after the last line added.
    void add(std::string_view line) {
        if (begin == nullptr) {
            begin = line.data();
        }
        end = line.data() + line.size();
    }
};

// The body as a message keeps it: every line followed by CR LF.
std::string JoinBodyLines(const BodyLines& bodyLines);

// The messages of one subject within a mailing list (or within the mail text being split).
struct ThreadGroup {
    std::string subject;                // the subject of its first message
    std::optional<std::string> replyTo; // reply-to text of the mail text that created it
    std::optional<std::string> from;    // sender text of that mail text
    RecordList<MessageRecord> messages; // filing order until sorted
    int unreadCount = 0;
};

// A list of threads with an index by exact subject.
class ThreadList {
public:
    using List = RecordList<ThreadGroup>;

    ThreadList() = default;
    ThreadList(ThreadList&& other) noexcept = default;
    ThreadList& operator=(ThreadList&& other) noexcept = default;
    ThreadList(const ThreadList&) = delete;
    ThreadList& operator=(const ThreadList&) = delete;

    // The first thread whose subject equals the text exactly, or null.
    ThreadGroup* find(std::string_view subject) const;
    ThreadGroup* append(std::unique_ptr<ThreadGroup> thread);
    std::unique_ptr<ThreadGroup> take(ThreadGroup* thread);
    void erase(ThreadGroup* thread);
    void clear();

    // Reorders the threads; the comparison returns negative, 0 or positive like strcmp and
    // threads that compare equal keep their order.
    template <typename Compare> void sortStable(Compare compare) { list_.sortStable(compare); }
    // Puts the threads in a new order: order[k] is the position (from 0) of the thread that
    // comes k-th, each position once. The index by subject is not touched.
    void reorder(const std::vector<std::size_t>& order);

    int count() const { return list_.count(); }
    bool empty() const { return list_.empty(); }
    ThreadGroup* first() const { return list_.first(); }
    ThreadGroup* last() const { return list_.last(); }
    ThreadGroup* next(ThreadGroup* thread) const { return list_.next(thread); }
    ThreadGroup* previous(ThreadGroup* thread) const { return list_.previous(thread); }
    ThreadGroup* nth(int position) const { return list_.nth(position); } // 1-based
    int indexOf(const ThreadGroup* thread) const { return list_.indexOf(thread); }
    auto begin() const { return list_.begin(); }
    auto end() const { return list_.end(); }
    const List& records() const { return list_; }

private:
    void forget(ThreadGroup* thread);

    List list_;
    std::unordered_map<std::string_view, ThreadGroup*> bySubject_;
    bool mayHoldSameSubjects_ = false; // a thread was added whose subject was already listed
};

// A file that contributed messages to a mailing list.
struct FileEntry {
    std::string path; // its real path, under which its messages are filed and keyed
    YmdDate fileDate = 0;
    // The name it was read by, made absolute (a link stays a link): the name the user knows it
    // by, and the one that deleting the file removes. Empty when it is the real path.
    std::string readPath;

    const std::string& nameRead() const { return readPath.empty() ? path : readPath; }
};

// Orders two file entries by file date, ascending: -1, 0 or 1.
int CompareFileDates(const FileEntry& a, const FileEntry& b);

// The files of a mailing list in file-date order (files of one date in the order they came),
// each path at most once. A file that comes with an earlier date than the last one is put in
// its place by the next sortByDate, which every read runs at its end (SortFileLists), so that
// filing stays linear however the files are dated.
class FileList {
public:
    using List = RecordList<FileEntry>;

    FileList() = default;
    FileList(FileList&& other) noexcept = default;
    FileList& operator=(FileList&& other) noexcept = default;
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;

    bool contains(std::string_view path) const { return byPath_.count(path) != 0; }
    // Adds the entry; one whose path is already listed is dropped (returns null).
    FileEntry* add(std::unique_ptr<FileEntry> entry);
    void erase(FileEntry* entry);
    void clear();
    // Puts the entries in file-date order (stable); cheap when they are.
    void sortByDate();
    bool sorted() const { return sorted_; }

    int count() const { return list_.count(); }
    bool empty() const { return list_.empty(); }
    FileEntry* first() const { return list_.first(); }
    FileEntry* next(FileEntry* entry) const { return list_.next(entry); }
    FileEntry* nth(int position) const { return list_.nth(position); } // 1-based
    auto begin() const { return list_.begin(); }
    auto end() const { return list_.end(); }
    const List& records() const { return list_; }

private:
    List list_;
    std::unordered_set<std::string_view> byPath_;
    bool sorted_ = true;
};

// The outer header of the mail text being split: the values that name its mailing list.
struct OuterHeader {
    std::optional<std::string> replyTo;
    std::optional<std::string> from;
    std::optional<std::string> subject;
    std::optional<std::string> sender;
    std::optional<std::string> to;
    int digest = 0;
};

// A number that no other mailing list of this run had (see ListGroup::serial).
std::uint64_t NewListGroupSerial();

// One mailing list, the top level of the tree. Its texts are those of the outer header of the
// first mail text filed into it.
struct ListGroup {
    std::optional<std::string> replyTo;
    std::optional<std::string> from;
    ThreadList threads;
    std::optional<std::string> subject;
    std::string sender; // the group key, compared ignoring case
    std::optional<std::string> to;
    FileList files;
    int messageCount = 0;
    int digest = 0; // 1 when named from list headers, 0 for "Messages"
    int unreadCount = 0;
    // Tells this group from a later one that happens to reuse its address: a window that keeps
    // a group while the tree may change keeps its serial too (store/list_group_info.h).
    std::uint64_t serial = NewListGroupSerial();
};

// The list of mailing lists, with an index by sender ignoring case.
class ListGroupList {
public:
    using List = RecordList<ListGroup>;

    ListGroup* findBySender(std::string_view sender) const;
    ListGroup* append(std::unique_ptr<ListGroup> group);
    void erase(ListGroup* group);
    void clear();

    int count() const { return list_.count(); }
    bool empty() const { return list_.empty(); }
    ListGroup* first() const { return list_.first(); }
    ListGroup* last() const { return list_.last(); }
    ListGroup* next(ListGroup* group) const { return list_.next(group); }
    ListGroup* previous(ListGroup* group) const { return list_.previous(group); }
    ListGroup* nth(int position) const { return list_.nth(position); } // 1-based
    int indexOf(const ListGroup* group) const { return list_.indexOf(group); }
    auto begin() const { return list_.begin(); }
    auto end() const { return list_.end(); }
    const List& records() const { return list_; }

private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const {
            return std::hash<std::string_view>()(key);
        }
    };

    List list_;
    // Key in lower case.
    std::unordered_map<std::string, ListGroup*, KeyHash, std::equal_to<>> bySender_;
};

// The whole tree, and the lock that guards it between threads (see above).
extern ListGroupList g_listGroups;
extern std::recursive_mutex g_listGroupsMutex;

// Staging state of a read: the threads of the mail text being split, its outer header, and
// counters. Each thread that splits files has its own (a read splits files on several threads).
inline thread_local ThreadList g_currentThreads;
inline thread_local OuterHeader g_outerHeader;
// Messages filed from the current file.
inline thread_local int g_messageSeq = 0;
// Set while a piece of a large file other than its first is read on its own: messages were filed
// from the file before it, whatever g_messageSeq counts.
inline thread_local bool g_messagesFiledBefore = false;
// Set while the body of the current message may start.
inline thread_local int g_headerEnded = 0;
extern std::atomic<int> g_mailTextCount; // mail texts filed since start-up

// Every path read since the last ForgetScannedFiles; used by the thread that reads.
extern std::unordered_set<std::string> g_scannedFiles;

// A mail text split on a worker thread of a read, waiting to be looked up in the message database
// and merged, in file order: its threads, its outer header as the merge names it, and the
// error-stream lines of its splitting.
struct StagedMailText {
    ThreadList threads;
    OuterHeader outer;
    bool namesNoList = false; // a split digest filed under "Messages"
    std::string diagnostics;
};

// While a scope lives on a thread, AddMessage leaves the message database alone (the reader
// looks the messages up later, setting their unread flags and their threads' unread counts) and
// MergeFileIntoListGroups appends the mail text to `mailTexts` (with the error-stream lines
// captured into `diagnostics` so far) instead of merging it; FileStagedMailText merges it later.
class StagingScope {
public:
    StagingScope(std::vector<std::unique_ptr<StagedMailText>>& mailTexts, std::string& diagnostics);
    ~StagingScope();
    StagingScope(const StagingScope&) = delete;
    StagingScope& operator=(const StagingScope&) = delete;
};

// Merges a staged mail text into the tree, as MergeFileIntoListGroups would have. Threads merged
// into threads of the tree stay in the staged list (emptied), for whoever frees it. `readPath` is
// the name the file was read by (FileEntry::readPath).
void FileStagedMailText(StagedMailText& staged, const std::string& filePath,
                        const std::string& readPath, YmdDate fileDate);

// Files one parsed message into g_currentThreads and looks it up in the message database (which
// sets its unread flag and stores it when new). A message with a header field (Date, From,
// Subject or Message-ID) is filed also when it has no body line; one with neither is no message
// and is dropped. The body lines are consumed (emptied). Reply-to and sender texts are the mail
// text's captures; empty means none.
void AddMessage(MessageRecord&& record, BodyLines& bodyLines, std::string_view replyTo,
                std::string_view sender, const std::string& filePath, YmdDate fileDate);

// Files the threads of the mail text just split into the mailing list of its sender.
// wasSplit: 1 for a digest split at MIME boundaries or plain-digest headers, 0 for one message.
void MergeFileIntoListGroups(const std::string& filePath, YmdDate fileDate, int wasSplit);

// Empties the whole tree; g_listGroups stays a valid empty list.
void ClearListGroups();

// Destroys a thread and its messages (1-based positions). The group's counts are left as they
// are. Returns false (and does nothing) when there is no such thread.
bool DeleteThreadGroup(int groupPosition, int threadPosition);

// Destroys a thread of a mailing list, named by its records rather than by positions that a sort
// or a read may have changed, and takes its messages out of the list's message and unread
// counts, so that the list is counted as the tree now shows it. Returns false (and does nothing)
// when the list is no longer in the tree or the thread no longer in the list; neither record is
// read before it has been found.
bool DeleteThread(const ListGroup* group, const ThreadGroup* thread);

// Forgets every path read, so that the next read reads every file again.
void ForgetScannedFiles();

// Puts the file list of every mailing list in file-date order (run at the end of every read).
void SortFileLists();

// Starts a new file: empty staging lists and outer header.
void ResetStaging();

// Marks one message read or unread, everywhere the store keeps it: the record's unread flag,
// the unread counts of its thread and list group, and the unread bit of its value in the
// message database (a key the database does not hold is left alone). Returns false when the
// record already was in that state. Safe to call from the GUI thread while a read or an expiry
// runs.
bool MarkStoredMessageRead(ListGroup& group, ThreadGroup& thread, MessageRecord& message);
bool MarkStoredMessageUnread(ListGroup& group, ThreadGroup& thread, MessageRecord& message);
