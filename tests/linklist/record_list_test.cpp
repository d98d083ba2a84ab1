/*
 * Tests RecordList<Note>, an owning doubly linked list that takes records as unique_ptr and hands
 * them back as raw pointers. Each test builds a list with append, prepend and the insert calls. It
 * then checks the order both ways through first/next and last/previous, checks positions, and
 * checks that a foreign or null record throws std::invalid_argument without changing the list.
 * Note counts its live instances, and the fixture zeroes that count before each test and expects
 * zero afterwards, so every test also proves that erase, clear, moves and destruction delete each
 * record once, while take hands ownership out.
 */
#include "linklist/record_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A record that counts its live instances, so every test can check that nothing leaks and
// nothing is deleted twice.
struct Note {
    // Inline static, so one counter is shared by every Note without an out-of-class definition;
    // SetUp zeroes it before each test.
    static inline int alive = 0;
    Note(std::string text_, int key_ = 0) : text(std::move(text_)), key(key_) { ++alive; }
    ~Note() { --alive; }
    // With copying deleted, a Note exists only where it was made: the list must hold records by
    // pointer, and copies cannot inflate the counter.
    Note(const Note&) = delete;
    Note& operator=(const Note&) = delete;
    std::string text;
    int key;
};

// Checked at compile time: range-for and the standard algorithms over the list rely on its
// iterator meeting the forward iterator concept.
static_assert(std::forward_iterator<RecordList<Note>::Iterator>);

class RecordListTest : public ::testing::Test {
protected:
    void SetUp() override { Note::alive = 0; }
    // Runs after the test body has destroyed its lists and unique_ptrs. A positive count means a
    // record was deleted by nobody, and a negative one means it was deleted twice.
    void TearDown() override { EXPECT_EQ(Note::alive, 0) << "records leaked or were kept"; }

    static std::unique_ptr<Note> make(const std::string& text, int key = 0) {
        return std::make_unique<Note>(text, key);
    }

    // The list's iterator yields Note* rather than references, so the loop variable is a pointer.
    static std::string texts(const RecordList<Note>& list) {
        std::string joined;
        for (Note* note : list) {
            joined += note->text;
        }
        return joined;
    }

    // previous() returns nullptr before the first record, which ends the loop. Comparing this walk
    // with texts() checks that the back links agree with the forward ones.
    static std::string textsBackwards(const RecordList<Note>& list) {
        std::string joined;
        for (Note* note = list.last(); note != nullptr; note = list.previous(note)) {
            joined += note->text;
        }
        return joined;
    }
};

TEST_F(RecordListTest, OwnsItsRecords) {
    {
        RecordList<Note> list;
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(list.first(), nullptr);
        EXPECT_EQ(list.last(), nullptr);
        // append returns the raw pointer of the record the list now owns; it stays valid until the
        // list deletes it.
        Note* b = list.append(make("b"));
        list.append(make("c"));
        list.prepend(make("a"));
        EXPECT_EQ(b->text, "b");
        EXPECT_EQ(list.count(), 3);
        // The count taken through the raw handle must match count().
        EXPECT_EQ(CountLL(list.handle()), 3);
        EXPECT_EQ(Note::alive, 3);

        list.erase(b);
        EXPECT_EQ(Note::alive, 2);
        // take unlinks the record and returns ownership, so the record lives on until taken goes
        // out of scope.
        std::unique_ptr<Note> taken = list.take(list.first());
        EXPECT_EQ(taken->text, "a");
        EXPECT_EQ(Note::alive, 2) << "take does not delete";
        EXPECT_EQ(texts(list), "c");
        EXPECT_EQ(list.count(), 1);
    } // the list deletes "c", the unique_ptr "a"
    EXPECT_EQ(Note::alive, 0);
}

TEST_F(RecordListTest, WalksAndFindsByPosition) {
    RecordList<Note> list;
    Note* c = list.append(make("c"));
    // The insert calls also return the inserted record, so it can serve as an anchor. c alone,
    // then a before c, b after a, d after c and e at the end gives abcde.
    Note* a = list.insertBefore(c, make("a"));
    list.insertAfter(a, make("b"));
    list.insertAfter(c, make("d"));
    list.append(make("e"));

    EXPECT_EQ(texts(list), "abcde");
    EXPECT_EQ(textsBackwards(list), "edcba");
    EXPECT_EQ(list.previous(a), nullptr);
    EXPECT_EQ(list.next(list.last()), nullptr);
    std::string byPosition;
    // nth counts from 1, so positions run from 1 to count(). Position 0 and count()+1 return
    // nullptr rather than throwing.
    for (int position = 1; position <= list.count(); ++position) {
        byPosition += list.nth(position)->text;
    }
    EXPECT_EQ(byPosition, "abcde");
    EXPECT_EQ(list.nth(0), nullptr);
    EXPECT_EQ(list.nth(6), nullptr);
    // indexOf uses the same 1-based positions and returns -1 for a record not in the list.
    EXPECT_EQ(list.indexOf(c), 3);
    EXPECT_EQ(list.indexOf(list.last()), 5);

    // Never handed to the list; it raises the live count but is destroyed at the end of the test
    // body, so TearDown still sees zero.
    Note stranger("x");
    EXPECT_EQ(list.indexOf(&stranger), -1);
    // Every misuse throws invalid_argument. The count of 5 afterwards shows that none of them
    // changed the list, and TearDown's zero shows that the y record made for the failed
    // insertBefore does not leak.
    EXPECT_THROW(list.erase(&stranger), std::invalid_argument);
    EXPECT_THROW(list.next(&stranger), std::invalid_argument);
    EXPECT_THROW(list.insertBefore(&stranger, make("y")), std::invalid_argument);
    EXPECT_THROW(list.append(nullptr), std::invalid_argument);
    EXPECT_EQ(list.count(), 5);
}

TEST_F(RecordListTest, ErasesWhileWalking) {
    RecordList<Note> list;
    // Keys 0 to 9 go with a to j. key % 3 == 0 picks keys 0, 3, 6 and 9 (a, d, g, j), so eraseIf
    // returns 4 and leaves bcefhi.
    for (char letter = 'a'; letter <= 'j'; ++letter) {
        list.append(make(std::string(1, letter), letter - 'a'));
    }
    EXPECT_EQ(list.eraseIf([](const Note& note) { return note.key % 3 == 0; }), 4);
    EXPECT_EQ(texts(list), "bcefhi");
    EXPECT_EQ(list.count(), 6);

    // The documented manual pattern: step first, then erase.
    for (Note* note = list.first(); note != nullptr;) {
        // The successor must be read before erase, because erase deletes note, and calling
        // next(note) afterwards would touch a deleted record.
        Note* next = list.next(note);
        if (note->text == "c" || note->text == "i") {
            list.erase(note);
        }
        note = next;
    }
    EXPECT_EQ(texts(list), "befh");
    EXPECT_EQ(textsBackwards(list), "hfeb");
    EXPECT_EQ(Note::alive, 4);
}

TEST_F(RecordListTest, ClearsAndMoves) {
    RecordList<Note> list;
    list.append(make("a"));
    list.append(make("b"));

    // The moved-from list is empty but usable. It accepts z and deletes it when the list goes out
    // of scope.
    RecordList<Note> moved(std::move(list));
    EXPECT_EQ(texts(moved), "ab");
    EXPECT_TRUE(list.empty()); // NOLINT(bugprone-use-after-move): moved-from lists are usable
    list.append(make("z"));

    RecordList<Note> assigned;
    assigned.append(make("old"));
    // Move assignment deletes the target's own record first. The live count of 3 is a, b and z.
    assigned = std::move(moved);
    EXPECT_EQ(texts(assigned), "ab");
    EXPECT_EQ(Note::alive, 3) << "the assigned-over record was deleted";

    // clear deletes every record but leaves the list ready for new ones.
    assigned.clear();
    EXPECT_TRUE(assigned.empty());
    EXPECT_EQ(assigned.first(), nullptr);
    EXPECT_EQ(Note::alive, 1);
    assigned.append(make("c"));
    EXPECT_EQ(texts(assigned), "c");
}

TEST_F(RecordListTest, AppendAllMovesEveryRecord) {
    RecordList<Note> first;
    RecordList<Note> second;
    first.append(make("a"));
    Note* b = second.append(make("b"));
    second.append(make("c"));

    // appendAll moves the same record objects onto the end. b's pointer stays valid at position 2,
    // and the emptied source now treats b as foreign.
    first.appendAll(std::move(second));
    EXPECT_EQ(texts(first), "abc");
    EXPECT_EQ(first.count(), 3);
    EXPECT_EQ(first.indexOf(b), 2);
    EXPECT_TRUE(second.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_THROW(second.erase(b), std::invalid_argument) << "b now belongs to the first list";
    second.append(make("d"));
    EXPECT_EQ(texts(second), "d");
    // Appending a list to itself changes nothing: it still holds 3 records, none deleted or
    // duplicated.
    first.appendAll(std::move(first));
    EXPECT_EQ(first.count(), 3);
    // Four live records: a, b and c in first, and d in second.
    EXPECT_EQ(Note::alive, 4);
}

TEST_F(RecordListTest, SortStableKeepsEqualRecordsInOrder) {
    RecordList<Note> list;
    const std::string words[] = {"pear", "fig", "apple", "kiwi", "plum", "date", "lime", "yam"};
    for (const std::string& word : words) {
        // Each key is the word's length: fig and yam are 3, pear, kiwi, plum, date and lime are 4,
        // and apple is 5.
        list.append(make(word, static_cast<int>(word.size())));
    }
    int comparisons = 0;
    // The compare returns a negative, zero or positive int, not a bool. Equal lengths give 0, and
    // stability keeps those records in insertion order, so the four-letter words stay pear, kiwi,
    // plum, date, lime.
    list.sortStable([&comparisons](const Note& left, const Note& right) {
        ++comparisons;
        return left.key - right.key;
    });
    std::vector<std::string> sorted;
    for (Note* note : list) {
        sorted.push_back(note->text);
    }
    EXPECT_EQ(sorted, (std::vector<std::string>{"fig", "yam", "pear", "kiwi", "plum", "date",
                                                "lime", "apple"}));
    EXPECT_GT(comparisons, 0);
    // The reversed walk after sorting checks that the back links were rebuilt along with the
    // forward ones.
    EXPECT_EQ(textsBackwards(list), "applelimedateplumkiwipearyamfig");
}

TEST_F(RecordListTest, AThrowingCompareLeavesTheListWhole) {
    RecordList<Note> list;
    for (const char* text : {"c", "a", "b"}) {
        list.append(make(text));
    }
    // The compare throws on its first call. The list must still hold all three records in their
    // original order, with back links intact.
    EXPECT_THROW(list.sortStable([](const Note&, const Note&) -> int {
        throw std::runtime_error("compare failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(texts(list), "cab");
    EXPECT_EQ(textsBackwards(list), "bac");
}

// Many records: the walks that the message store runs over large archives stay linear, and the
// list stays consistent after a sort and partial erasure.
TEST_F(RecordListTest, LargeListStaysConsistent) {
    RecordList<Note> list;
    const int kRecords = 200000;
    for (int index = 0; index < kRecords; ++index) {
        // 7919 shares no factor with 1000, so the keys cycle through every value from 0 to 999
        // exactly 200 times across the 200000 records, in scrambled order.
        list.append(make("", (index * 7919) % 1000));
    }
    list.sortStable([](const Note& left, const Note& right) { return left.key - right.key; });
    // Keys 500 to 999 are half of the 1000 keys, each held 200 times, so 100000 records go.
    EXPECT_EQ(list.eraseIf([](const Note& note) { return note.key >= 500; }), kRecords / 2);

    int visited = 0;
    int previousKey = -1;
    for (Note* note = list.first(); note != nullptr; note = list.next(note)) {
        ASSERT_GE(note->key, previousKey);
        previousKey = note->key;
        ++visited;
    }
    EXPECT_EQ(visited, kRecords / 2);
    EXPECT_EQ(list.count(), kRecords / 2);
    // After the sort and the erasure, the last remaining record holds the largest kept key, 499.
    EXPECT_EQ(list.nth(kRecords / 2)->key, 499);
}

} // namespace
