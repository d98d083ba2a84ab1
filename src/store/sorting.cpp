/*
 * Orders every mailing list's threads by a primary key and each thread's messages by a secondary
 * key, both taken from four atomic settings. The sort functions store the key and direction before
 * sorting, and the comparators read the direction from those settings because their
 * function-pointer signatures carry none. Each SortThreadsBy function sorts the threads and then
 * calls SortThreadMessages. Every whole sort holds g_listGroupsMutex and passes each list to
 * ForEveryGroup, which may spread the lists over worker threads.
 */
#include "store/sorting.h"

#include "store/text.h"

#include <algorithm>
#include <thread>
#include <vector>

std::atomic<int> g_primarySortKey{0};
std::atomic<int> g_primaryDescending{0};
std::atomic<int> g_secondarySortKey{0};
std::atomic<int> g_secondaryDescending{0};

namespace {

using MessageCompare = int (*)(const MessageRecord&, const MessageRecord&);

// A thread's first message; an empty thread compares as a message without date or sender.
const MessageRecord& FirstMessage(const ThreadGroup& thread) {
    // Being static, this one default record serves every empty thread, so comparators always get a
    // message to dereference.
    static const MessageRecord noMessage;
    const MessageRecord* first = thread.messages.first();
    return first != nullptr ? *first : noMessage;
}

// What a thread is compared by: itself and its first message, looked up once per sort.
struct ThreadKey {
    const ThreadGroup* thread;
    const MessageRecord* first;
};
using ThreadKeyCompare = int (*)(const ThreadKey&, const ThreadKey&);

long long TimeKey(const MessageRecord& message) {
    // Example: zone 2 and time 100 give 2*3600+100 = 7300. The date is compared first, so this key
    // only breaks ties within one date.
    return static_cast<long long>(message.zone) * 3600 + message.time;
}

// Earlier date first, then the smaller time key.
int CompareDatesAscending(const MessageRecord& a, const MessageRecord& b) {
    if (a.date != b.date) {
        return a.date < b.date ? -1 : 1;
    }
    const long long keyA = TimeKey(a);
    const long long keyB = TimeKey(b);
    if (keyA != keyB) {
        return keyA < keyB ? -1 : 1;
    }
    return 0;
}

// Compares two optional texts: a missing text sorts first whatever the direction; two present
// texts by the given comparison with the direction applied. Sets `tie` when they are equal
// (both missing counts as equal).
int CompareTexts(const std::optional<std::string>& a, const std::optional<std::string>& b,
                 int (*compare)(std::string_view, std::string_view), int descending, bool& tie) {
    tie = false;
    if (a.has_value() && b.has_value()) {
        const int result = compare(*a, *b);
        if (result != 0) {
            return ApplySortDirection(result, descending);
        }
    } else if (a.has_value() != b.has_value()) {
        // With descending set, present texts "a" and "b" give -1, which is flipped to 1. A missing
        // text returns -1 without any flip, so missing texts come first in both directions.
        return a.has_value() ? 1 : -1;
    }
    tie = true;
    return 0;
}

// Below this many messages a sort is quick enough on one thread.
constexpr int ParallelSortMessages = 20000;
constexpr unsigned MaxSortThreads = 8;

// Runs the work on every mailing list. The lists share nothing, so large trees are sorted on a
// few threads at once, the largest lists first.
template <typename Work> void ForEveryGroup(Work work) {
    std::vector<ListGroup*> groups(g_listGroups.begin(), g_listGroups.end());
    long messages = 0;
    for (const ListGroup* group : groups) {
        messages += group->messageCount;
    }
    // The count is capped by the hardware threads (at least 1 when that reports 0), by 8, and by
    // the number of lists. For example, 16 cores and 3 lists give 3 workers.
    const unsigned workers = std::min({std::max(std::thread::hardware_concurrency(), 1u),
                                       MaxSortThreads, static_cast<unsigned>(groups.size())});
    // A single list, or fewer than 20000 messages in total, is sorted inline in list order and no
    // thread is started.
    if (workers <= 1 || messages < ParallelSortMessages) {
        for (ListGroup* group : groups) {
            work(*group);
        }
        return;
    }
    // The largest lists go first so that a big list does not start last while the other workers
    // have nothing left to do.
    std::stable_sort(groups.begin(), groups.end(), [](const ListGroup* a, const ListGroup* b) {
        return a->messageCount > b->messageCount;
    });
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned worker = 0; worker < workers; ++worker) {
        threads.emplace_back([&] {
            // Each worker claims the next index from the shared atomic counter, so every list is
            // handled by exactly one worker. The work runs without further locking, which relies
            // on the lists sharing nothing.
            for (std::size_t index = next++; index < groups.size(); index = next++) {
                work(*groups[index]);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

void SortEveryThreadList(ThreadKeyCompare compare) {
    std::lock_guard lock(g_listGroupsMutex);
    ForEveryGroup([compare](ListGroup& group) {
        std::vector<ThreadKey> keys;
        keys.reserve(static_cast<std::size_t>(group.threads.count()));
        // Each thread's first message is looked up once here rather than inside every comparison.
        for (const ThreadGroup* thread : group.threads) {
            keys.push_back({thread, &FirstMessage(*thread)});
        }
        std::vector<std::size_t> order(keys.size());
        for (std::size_t position = 0; position < order.size(); ++position) {
            order[position] = position;
        }
        // The index permutation is sorted stably, so threads that compare equal keep their current
        // relative order. reorder then receives the permutation.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return compare(keys[a], keys[b]) < 0;
        });
        group.threads.reorder(order);
    });
}

void SortEveryMessageList(MessageCompare compare) {
    std::lock_guard lock(g_listGroupsMutex);
    ForEveryGroup([compare](ListGroup& group) {
        for (ThreadGroup* thread : group.threads) {
            // Threads with zero or one message are already in order and are skipped.
            if (thread->messages.count() > 1) {
                thread->messages.sortStable(compare);
            }
        }
    });
}

} // namespace

int ApplySortDirection(int result, int descending) {
    return descending != 0 ? -result : result;
}

namespace {

int CompareThreadKeysByDate(const ThreadKey& a, const ThreadKey& b) {
    return ApplySortDirection(CompareDatesAscending(*a.first, *b.first),
                              g_primaryDescending.load());
}

// Ties on the sender or subject are ordered by date: the date comparison carries the direction,
// and applying the direction once more makes them ascending either way.
int CompareThreadKeysBySender(const ThreadKey& a, const ThreadKey& b) {
    const int descending = g_primaryDescending.load();
    bool tie = false;
    const int result =
        CompareTexts(a.first->from, b.first->from, store_text::compareBytes, descending, tie);
    // On a tie, the date result already carries the direction, and applying it again cancels it.
    // With descending set, -1 becomes 1 and then -1 again, so the date tie-break is ascending.
    return tie ? ApplySortDirection(CompareThreadKeysByDate(a, b), descending) : result;
}

int CompareThreadKeysBySubject(const ThreadKey& a, const ThreadKey& b) {
    const int descending = g_primaryDescending.load();
    // Compares the thread's own subject, not its first message's, ignoring the case of ASCII
    // letters. Unlike the sender, this field is always present.
    const int result = store_text::compareNoCase(a.thread->subject, b.thread->subject);
    if (result != 0) {
        return ApplySortDirection(result, descending);
    }
    return ApplySortDirection(CompareThreadKeysByDate(a, b), descending);
}

ThreadKey KeyOf(const ThreadGroup& thread) {
    return {&thread, &FirstMessage(thread)};
}

} // namespace

int CompareThreadsByDate(const ThreadGroup& a, const ThreadGroup& b) {
    return CompareThreadKeysByDate(KeyOf(a), KeyOf(b));
}

int CompareMessagesByDate(const MessageRecord& a, const MessageRecord& b) {
    return ApplySortDirection(CompareDatesAscending(a, b), g_secondaryDescending.load());
}

int CompareThreadsBySender(const ThreadGroup& a, const ThreadGroup& b) {
    return CompareThreadKeysBySender(KeyOf(a), KeyOf(b));
}

int CompareMessagesBySender(const MessageRecord& a, const MessageRecord& b) {
    const int descending = g_secondaryDescending.load();
    bool tie = false;
    const int result = CompareTexts(a.from, b.from, store_text::compareBytes, descending, tie);
    return tie ? ApplySortDirection(CompareMessagesByDate(a, b), descending) : result;
}

int CompareThreadsBySubject(const ThreadGroup& a, const ThreadGroup& b) {
    return CompareThreadKeysBySubject(KeyOf(a), KeyOf(b));
}

int CompareMessagesBySubject(const MessageRecord& a, const MessageRecord& b) {
    const int descending = g_secondaryDescending.load();
    bool tie = false;
    const int result =
        CompareTexts(a.subject, b.subject, store_text::compareNoCase, descending, tie);
    return tie ? ApplySortDirection(CompareMessagesByDate(a, b), descending) : result;
}

void SortThreadGroups(int descending) {
    // Stored before dispatch so that the comparators read the new direction. Keys other than 1 to
    // 3 sort nothing, not even the messages.
    g_primaryDescending.store(descending);
    switch (g_primarySortKey.load()) {
    case SortByDate:
        SortThreadsByDate(g_secondarySortKey.load(), descending);
        break;
    case SortBySender:
        SortThreadsBySender(g_secondarySortKey.load(), descending);
        break;
    case SortBySubject:
        SortThreadsBySubject(g_secondarySortKey.load(), descending);
        break;
    default:
        break;
    }
}

// The direction argument is ignored. Threads sort by whatever g_primaryDescending already holds,
// for example the value stored by SortThreadGroups.
void SortThreadsByDate(int secondaryKey, int /*descending*/) {
    g_primarySortKey.store(SortByDate);
    SortEveryThreadList(CompareThreadKeysByDate);
    SortThreadMessages(secondaryKey, g_secondaryDescending.load());
}

void SortThreadsBySender(int secondaryKey, int /*descending*/) {
    g_primarySortKey.store(SortBySender);
    SortEveryThreadList(CompareThreadKeysBySender);
    SortThreadMessages(secondaryKey, g_secondaryDescending.load());
}

void SortThreadsBySubject(int secondaryKey, int descending) {
    g_primarySortKey.store(SortBySubject);
    // Only the subject variant stores its direction argument before sorting.
    g_primaryDescending.store(descending);
    SortEveryThreadList(CompareThreadKeysBySubject);
    SortThreadMessages(secondaryKey, g_secondaryDescending.load());
}

void SortThreadMessages(int key, int descending) {
    // A key of 0 keeps the current secondary key, so a caller can change only the direction.
    if (key != 0) {
        g_secondarySortKey.store(key);
    }
    g_secondaryDescending.store(descending);
    // Any value other than 1 to 3, including the initial 0, reaches the default case.
    switch (g_secondarySortKey.load()) {
    case SortByDate:
        SortEveryMessageList(CompareMessagesByDate);
        break;
    case SortBySender:
        SortEveryMessageList(CompareMessagesBySender);
        break;
    case SortBySubject:
        SortEveryMessageList(CompareMessagesBySubject);
        break;
    default:
        break; // messages stay in filing order
    }
}
