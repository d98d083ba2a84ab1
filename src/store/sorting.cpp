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

using ThreadCompare = int (*)(const ThreadGroup&, const ThreadGroup&);
using MessageCompare = int (*)(const MessageRecord&, const MessageRecord&);

// A thread's first message; an empty thread compares as a message without date or sender.
const MessageRecord& FirstMessage(const ThreadGroup& thread) {
    static const MessageRecord noMessage;
    const MessageRecord* first = thread.messages.first();
    return first != nullptr ? *first : noMessage;
}

long long TimeKey(const MessageRecord& message) {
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
    const unsigned workers = std::min({std::max(std::thread::hardware_concurrency(), 1u),
                                       MaxSortThreads, static_cast<unsigned>(groups.size())});
    if (workers <= 1 || messages < ParallelSortMessages) {
        for (ListGroup* group : groups) {
            work(*group);
        }
        return;
    }
    std::stable_sort(groups.begin(), groups.end(), [](const ListGroup* a, const ListGroup* b) {
        return a->messageCount > b->messageCount;
    });
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned worker = 0; worker < workers; ++worker) {
        threads.emplace_back([&] {
            for (std::size_t index = next++; index < groups.size(); index = next++) {
                work(*groups[index]);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

void SortEveryThreadList(ThreadCompare compare) {
    std::lock_guard lock(g_listGroupsMutex);
    ForEveryGroup([compare](ListGroup& group) { group.threads.sortStable(compare); });
}

void SortEveryMessageList(MessageCompare compare) {
    std::lock_guard lock(g_listGroupsMutex);
    ForEveryGroup([compare](ListGroup& group) {
        for (ThreadGroup* thread : group.threads) {
            thread->messages.sortStable(compare);
        }
    });
}

} // namespace

int ApplySortDirection(int result, int descending) {
    return descending != 0 ? -result : result;
}

int CompareThreadsByDate(const ThreadGroup& a, const ThreadGroup& b) {
    return ApplySortDirection(CompareDatesAscending(FirstMessage(a), FirstMessage(b)),
                              g_primaryDescending.load());
}

int CompareMessagesByDate(const MessageRecord& a, const MessageRecord& b) {
    return ApplySortDirection(CompareDatesAscending(a, b), g_secondaryDescending.load());
}

// Ties on the sender or subject are ordered by date: the date comparison carries the direction,
// and applying the direction once more makes them ascending either way.
int CompareThreadsBySender(const ThreadGroup& a, const ThreadGroup& b) {
    const int descending = g_primaryDescending.load();
    bool tie = false;
    const int result = CompareTexts(FirstMessage(a).from, FirstMessage(b).from,
                                    store_text::compareBytes, descending, tie);
    return tie ? ApplySortDirection(CompareThreadsByDate(a, b), descending) : result;
}

int CompareMessagesBySender(const MessageRecord& a, const MessageRecord& b) {
    const int descending = g_secondaryDescending.load();
    bool tie = false;
    const int result = CompareTexts(a.from, b.from, store_text::compareBytes, descending, tie);
    return tie ? ApplySortDirection(CompareMessagesByDate(a, b), descending) : result;
}

int CompareThreadsBySubject(const ThreadGroup& a, const ThreadGroup& b) {
    const int descending = g_primaryDescending.load();
    const int result = store_text::compareNoCase(a.subject, b.subject);
    if (result != 0) {
        return ApplySortDirection(result, descending);
    }
    return ApplySortDirection(CompareThreadsByDate(a, b), descending);
}

int CompareMessagesBySubject(const MessageRecord& a, const MessageRecord& b) {
    const int descending = g_secondaryDescending.load();
    bool tie = false;
    const int result =
        CompareTexts(a.subject, b.subject, store_text::compareNoCase, descending, tie);
    return tie ? ApplySortDirection(CompareMessagesByDate(a, b), descending) : result;
}

void SortThreadGroups(int descending) {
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

void SortThreadsByDate(int secondaryKey, int /*descending*/) {
    g_primarySortKey.store(SortByDate);
    SortEveryThreadList(CompareThreadsByDate);
    SortThreadMessages(secondaryKey, g_secondaryDescending.load());
}

void SortThreadsBySender(int secondaryKey, int /*descending*/) {
    g_primarySortKey.store(SortBySender);
    SortEveryThreadList(CompareThreadsBySender);
    SortThreadMessages(secondaryKey, g_secondaryDescending.load());
}

void SortThreadsBySubject(int secondaryKey, int descending) {
    g_primarySortKey.store(SortBySubject);
    g_primaryDescending.store(descending);
    SortEveryThreadList(CompareThreadsBySubject);
    SortThreadMessages(secondaryKey, g_secondaryDescending.load());
}

void SortThreadMessages(int key, int descending) {
    if (key != 0) {
        g_secondarySortKey.store(key);
    }
    g_secondaryDescending.store(descending);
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
