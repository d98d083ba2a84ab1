// Sorting of threads and messages: the comparisons as a table, then whole sorts of a small tree.
#include "store/sorting.h"

#include "store_test_support.h"

#include <gtest/gtest.h>

namespace {

// Builds a bare record for the comparison table. The subject is "s" unless a row passes one, so
// rows that test other keys tie on subject.
MessageRecord Message(YmdDate date, DaySeconds time, ZoneNumber zone,
                      std::optional<std::string> from, std::optional<std::string> subject = "s") {
    MessageRecord message;
    message.date = date;
    message.time = time;
    message.zone = zone;
    message.from = std::move(from);
    message.subject = std::move(subject);
    return message;
}

// Folds any comparator result to -1, 0 or 1, so a row needs no knowledge of the size a comparator
// returns.
int Sign(int value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// One row holds a comparator, two records and the expected sign of compare(a, b) for each setting
// of g_secondaryDescending. The swapped call must give the opposite sign.
struct CompareCase {
    const char* name;
    int (*compare)(const MessageRecord&, const MessageRecord&);
    MessageRecord a;
    MessageRecord b;
    int ascending;  // sign of compare(a, b) ascending
    int descending; // and descending
};

const std::string Early = "early";

// Sender order is bytewise, so "Bob" sorts before "alice" (B is 0x42, a is 0x61). A missing sender
// comes first in both directions. Senders that are equal or both missing, and subjects equal apart
// from case, fall back to date ascending whatever the direction.
std::vector<CompareCase> CompareCases() {
    return {
        {"DateEarlierFirst", CompareMessagesByDate, Message(19990502, 0, 0, "x"),
         Message(19990503, 0, 0, "x"), -1, 1},
        // 23:00 at +0000 (time key 23 * 3600) before 01:00 at +0100 (100 * 3600 + 3600).
        {"SameDateTimeKeyWithZone", CompareMessagesByDate, Message(19990503, 23 * 3600, 0, "x"),
         Message(19990503, 3600, 100, "x"), -1, 1},
        {"SameDateAndTimeKey", CompareMessagesByDate, Message(19990503, 3600, 0, "x"),
         Message(19990503, 3600, 0, "y"), 0, 0},
        {"SenderBytewise", CompareMessagesBySender, Message(19990503, 0, 0, "Bob"),
         Message(19990501, 0, 0, "alice"), -1, 1},
        {"MissingSenderFirstInBothDirections", CompareMessagesBySender,
         Message(19990509, 0, 0, std::nullopt), Message(19990501, 0, 0, "alice"), -1, -1},
        {"OnlySecondMissesSender", CompareMessagesBySender, Message(19990501, 0, 0, "alice"),
         Message(19990509, 0, 0, std::nullopt), 1, 1},
        {"BothMissSenderThenDateAscending", CompareMessagesBySender,
         Message(19990501, 0, 0, std::nullopt), Message(19990509, 0, 0, std::nullopt), -1, -1},
        {"EqualSendersThenDateAscending", CompareMessagesBySender, Message(19990509, 0, 0, "alice"),
         Message(19990501, 0, 0, "alice"), 1, 1},
        {"SubjectIgnoresCaseThenDate", CompareMessagesBySubject,
         Message(19990501, 0, 0, "x", "apple"), Message(19990509, 0, 0, "x", "Apple"), -1, -1},
        {"SubjectOrder", CompareMessagesBySubject, Message(19990501, 0, 0, "x", "banana"),
         Message(19990509, 0, 0, "x", "Apple"), 1, -1},
    };
}

class SortingTest : public StoreTest {
protected:
    // A group of threads, each given as the messages it holds.
    ListGroup* addGroup(const std::string& sender,
                        const std::vector<std::vector<MessageRecord>>& threads) {
        // Builds the tree directly, without reading files. Each thread takes its subject from its
        // first message, or "" if that message has none, and sequence numbers stay as the caller
        // set them.
        auto group = std::make_unique<ListGroup>();
        group->sender = sender;
        for (const auto& messages : threads) {
            auto thread = std::make_unique<ThreadGroup>();
            thread->subject = messages.front().subject.value_or("");
            for (const MessageRecord& message : messages) {
                thread->messages.append(std::make_unique<MessageRecord>(message));
            }
            group->threads.append(std::move(thread));
        }
        return g_listGroups.append(std::move(group));
    }

    // The threads of a group by the sequence numbers of their messages.
    static std::string order(const ListGroup& group) {
        // Writes each thread as a bracketed run of sequence numbers, for example "[231][45]" for
        // two threads.
        std::string text;
        for (ThreadGroup* thread : group.threads) {
            text += "[";
            for (MessageRecord* message : thread->messages) {
                text += std::to_string(message->sequence);
            }
            text += "]";
        }
        return text;
    }
};

// Each row runs ascending and descending, and also with its arguments swapped. Every comparator
// must therefore be antisymmetric in both directions.
TEST_F(SortingTest, ComparisonsAreConsistentInBothDirections) {
    for (const CompareCase& row : CompareCases()) {
        for (int descending : {0, 1}) {
            g_secondaryDescending = descending;
            const int expected = descending != 0 ? row.descending : row.ascending;
            EXPECT_EQ(Sign(row.compare(row.a, row.b)), expected)
                << row.name << (descending != 0 ? " descending" : " ascending");
            EXPECT_EQ(Sign(row.compare(row.b, row.a)), -expected)
                << row.name << " reversed" << (descending != 0 ? " descending" : " ascending");
        }
    }
}

// The sequence number tags a record so order() can show where it ended up.
MessageRecord Numbered(int sequence, YmdDate date, std::optional<std::string> from,
                       std::string subject = "s") {
    MessageRecord message = Message(date, 0, 0, std::move(from), std::move(subject));
    message.sequence = sequence;
    return message;
}

TEST_F(SortingTest, ThreadsBySenderDescendingKeepsOneSendersThreadsOldestFirst) {
    ListGroup* group = addGroup("list", {{Numbered(1, 19990505, "carol")},
                                         {Numbered(2, 19990503, "alice")},
                                         {Numbered(3, 19990501, "carol")},
                                         {Numbered(4, 19990509, std::nullopt)}});
    g_primarySortKey = SortBySender;
    // Descending by sender: thread 4 has no sender and still comes first, and carol precedes
    // alice. The two carol threads tie and go by date ascending, 3 (1 May) before 1 (5 May).
    SortThreadGroups(1);
    EXPECT_EQ(order(*group), "[4][3][1][2]");
    // Ascending puts alice (2) before carol, and the carol tie keeps the same 3-then-1 order.
    SortThreadGroups(0);
    EXPECT_EQ(order(*group), "[4][2][3][1]");
}

TEST_F(SortingTest, PrimarySortAlsoSortsMessagesAndIsStable) {
    ListGroup* group = addGroup("list", {{Numbered(1, 19990505, "b"), Numbered(2, 19990501, "a"),
                                          Numbered(3, 19990503, "a")},
                                         {Numbered(4, 19990505, "x"), Numbered(5, 19990505, "x")},
                                         {Numbered(6, 19990502, "y")}});
    g_secondarySortKey = SortBySender;
    // Date becomes the primary key, and each thread's messages are sorted by the secondary key,
    // sender. In thread 1 the two "a" messages tie and go by date, 2 (1 May) then 3 (3 May), ahead
    // of "b".
    SortThreadsByDate(g_secondarySortKey, 0);
    EXPECT_EQ(g_primarySortKey, SortByDate);
    // Threads are ordered by their first messages before those are sorted: threads 1 and 2 tie
    // on 5 May and keep their order.
    EXPECT_EQ(order(*group), "[6][231][45]");

    // Now thread 1 begins with message 2 (1 May).
    g_primaryDescending = 1;
    // Descending by first message gives 4 (5 May), then 6 (2 May), then 2 (1 May).
    SortThreadsByDate(g_secondarySortKey, 0);
    EXPECT_EQ(order(*group), "[45][6][231]");
}

TEST_F(SortingTest, SubjectSortTakesItsDirectionAndSecondaryKeys) {
    ListGroup* group = addGroup("list", {{Numbered(1, 19990501, "a", "beta")},
                                         {Numbered(2, 19990502, "a", "Alpha")},
                                         {Numbered(3, 19990503, "a", "alpha")}});
    // The second argument sets the primary direction, and the global keeps it afterwards.
    SortThreadsBySubject(0, 1);
    EXPECT_EQ(g_primaryDescending, 1);
    // "beta" first descending; "Alpha" and "alpha" tie and keep date order.
    EXPECT_EQ(order(*group), "[1][2][3]");

    ListGroup* single = addGroup("other", {{Numbered(7, 19990509, "z"), Numbered(8, 19990501, "a"),
                                            Numbered(9, 19990505, "m")}});
    g_secondarySortKey = SortByDate;
    // With key 0 the date key stays, and descending gives 7 (9 May), 9 (5 May), 8 (1 May).
    SortThreadMessages(0, 1);
    EXPECT_EQ(g_secondarySortKey, SortByDate) << "key 0 keeps the key";
    EXPECT_EQ(order(*single), "[798]");
    SortThreadMessages(4, 0);
    EXPECT_EQ(order(*single), "[798]") << "another key keeps the order";
}

// With no groups at all, both sorts must return and leave the tree empty.
TEST_F(SortingTest, SortingAnEmptyTreeDoesNothing) {
    g_primarySortKey = SortByDate;
    SortThreadGroups(0);
    SortThreadMessages(SortBySender, 1);
    EXPECT_TRUE(g_listGroups.empty());
}

} // namespace
