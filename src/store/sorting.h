// Sorting of threads and messages. The threads of every mailing list are ordered by the date,
// sender or subject of their first message (the primary sort), the messages of every thread by
// date, sender or subject (the secondary sort), each ascending or descending. The mailing lists
// themselves keep their order. Sorts are stable, and every comparison is consistent: messages
// that compare equal on their key are ordered by date, ascending, in both directions.
//
// The sort functions hold g_listGroupsMutex while they reorder the tree.
#pragma once

#include "store/records.h"

#include <atomic>

enum SortKey { SortByDate = 1, SortBySender = 2, SortBySubject = 3 };

// The sort settings: keys 1 date, 2 sender, 3 subject (another secondary key leaves messages in
// filing order); descending when not 0. All 0 until the preferences set them.
extern std::atomic<int> g_primarySortKey;
extern std::atomic<int> g_primaryDescending;
extern std::atomic<int> g_secondarySortKey;
extern std::atomic<int> g_secondaryDescending;

// The result negated when descending is set.
int ApplySortDirection(int result, int descending);

// Sets the primary direction and sorts the threads by the primary key (then the messages).
void SortThreadGroups(int descending);
// Each sets the primary key, sorts every list's threads by it with the current primary
// direction, then the messages of every thread (SortThreadMessages with the secondary key and
// the current secondary direction). By subject also takes the primary direction from its
// argument; the other two ignore theirs.
void SortThreadsByDate(int secondaryKey, int descending);
void SortThreadsBySender(int secondaryKey, int descending);
void SortThreadsBySubject(int secondaryKey, int descending);
// A key other than 0 becomes the secondary key; sets the secondary direction and sorts the
// messages of every thread by the secondary key.
void SortThreadMessages(int key, int descending);

// Comparisons, negative, 0 or positive like strcmp. Thread versions compare the first message of
// each thread and use the primary direction, message versions the secondary direction. The
// time key of a message is its zone number times 3600 plus its time of day.
int CompareThreadsByDate(const ThreadGroup& a, const ThreadGroup& b);
int CompareThreadsBySender(const ThreadGroup& a, const ThreadGroup& b);
int CompareThreadsBySubject(const ThreadGroup& a, const ThreadGroup& b);
int CompareMessagesByDate(const MessageRecord& a, const MessageRecord& b);
int CompareMessagesBySender(const MessageRecord& a, const MessageRecord& b);
int CompareMessagesBySubject(const MessageRecord& a, const MessageRecord& b);
