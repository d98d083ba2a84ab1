/*
 * Tests the ListLL doubly linked list. It is a ring closed by a head element of length 0: a walk
 * ends when ElmSizeLL returns 0, and stepping past either end reaches the head and then wraps.
 * Elements are copies of caller data of any positive length, 8-byte aligned, and the element
 * handles are pointers to that data. Helpers build int lists and read them forwards and backwards.
 * The tests cover indexing, insertion, deletion while walking, moving whole lists, stable sorting
 * with and without a context, and apply callbacks. Death tests damage the bytes around an element
 * or misuse the calls.
 */
#include "linklist/linklist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

int IntAt(const void* element) {
    int value;
    // Copies the first int of the element's bytes rather than casting its pointer.
    std::memcpy(&value, element, sizeof value);
    return value;
}

ListLL ListOf(const std::vector<int>& values) {
    ListLL list = CreatLL();
    for (int value : values) {
        AppendLL(list, sizeof value, &value);
    }
    return list;
}

std::vector<int> ValuesOf(ListLL list) {
    std::vector<int> values;
    // Reaching the head ends the walk; on an empty list the first element is the head, so nothing
    // is read.
    for (void* element = FirstElmLL(list); ElmSizeLL(element) != 0; element = NextElmLL(element)) {
        values.push_back(IntAt(element));
    }
    return values;
}

std::vector<int> ValuesBackwards(ListLL list) {
    std::vector<int> values;
    for (void* element = LastElmLL(list); ElmSizeLL(element) != 0; element = PrevElmLL(element)) {
        values.push_back(IntAt(element));
    }
    return values;
}

int CompareInts(const void* left, const void* right) {
    // Negative, zero or positive as left sorts before, with or after right.
    return IntAt(left) - IntAt(right);
}

// Owns a list for the length of a test.
struct ScopedList {
    // Takes ownership so the list is destroyed however the test leaves, also after a failed
    // ASSERT.
    explicit ScopedList(ListLL created) : list(created) {}
    ~ScopedList() { DestroyLL(list); }
    ListLL list;
};

TEST(LinkedList, EmptyListIsItsOwnHead) {
    ScopedList empty(CreatLL());
    void* head = FirstElmLL(empty.list);
    EXPECT_EQ(ElmSizeLL(head), 0);
    // Index 0 is the head, and on an empty list the first and last element are the head too.
    EXPECT_EQ(head, NthElmLL(empty.list, 0));
    EXPECT_EQ(LastElmLL(empty.list), head);
    EXPECT_EQ(CountLL(empty.list), 0);
    EXPECT_EQ(IsEmptyLL(empty.list), 1);
    EXPECT_EQ(SortLL(empty.list, CompareInts), empty.list);
    EXPECT_EQ(IsEmptyLL(empty.list), 1);
    EXPECT_EQ(IndexOfElmLL(empty.list, head), -1);
}

TEST(LinkedList, ElementsAreCopiesOfDifferentLengths) {
    ScopedList mixed(CreatLL());
    char text[] = "subject line";
    const double number = 2.5;
    void* textElement = AppendLL(mixed.list, sizeof text, text);
    void* numberElement = AppendLL(mixed.list, sizeof number, &number);
    // A null source gives three zeroed bytes.
    void* zeroed = AppendLL(mixed.list, 3, nullptr);
    text[0] = 'X'; // the list holds its own copy

    EXPECT_STREQ(static_cast<char*>(textElement), "subject line");
    EXPECT_EQ(ElmSizeLL(textElement), static_cast<int>(sizeof text));
    EXPECT_EQ(ElmSizeLL(numberElement), static_cast<int>(sizeof number));
    EXPECT_EQ(*static_cast<double*>(numberElement), 2.5);
    EXPECT_EQ(std::memcmp(zeroed, "\0\0\0", 3), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(numberElement) % 8, 0u) << "data is 8-byte aligned";
    EXPECT_EQ(CountLL(mixed.list), 3);
    EXPECT_EQ(IsEmptyLL(mixed.list), 0);
}

TEST(LinkedList, NthElementCountsTheHeadAsAStep) {
    ScopedList three(ListOf({10, 20, 30}));
    // 0 can mark the head because none of the list's values is 0.
    const int kHead = 0;
    struct Row {
        const char* name;
        int n;
        int expected; // kHead for the head's data place
    } const rows[] = {
        {"zero is the head", 0, kHead},
        {"first", 1, 10},
        {"last", 3, 30},
        {"count plus one is the head", 4, kHead},
        {"count plus two wraps", 5, 10},
        {"minus one is the last", -1, 30},
        {"minus count is the first", -3, 10},
        {"minus count minus one is the head", -4, kHead},
        {"backwards past the head", -5, 30},
        {"twice around", 8, kHead},
    };
    // With three elements the index runs round a ring of four places. So 4 and 8 land on the head,
    // 5 on the first, -1 on the last, and -5 on the last again.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        void* element = NthElmLL(three.list, row.n);
        if (row.expected == kHead) {
            EXPECT_EQ(ElmSizeLL(element), 0);
        } else {
            EXPECT_EQ(IntAt(element), row.expected);
        }
    }
    // NthFromElmLL counts from the given element: from 20, one step gives 30, two steps pass 30
    // and reach the head, and 0 stays put.
    void* second = NthElmLL(three.list, 2);
    EXPECT_EQ(IntAt(NthFromElmLL(second, 1)), 30);
    EXPECT_EQ(IntAt(NthFromElmLL(second, -1)), 10);
    EXPECT_EQ(ElmSizeLL(NthFromElmLL(second, 2)), 0);
    EXPECT_EQ(NthFromElmLL(second, 0), second);
}

TEST(LinkedList, InsertsAndWalksBothWays) {
    ScopedList list(ListOf({2, 4}));
    const int one = 1, three = 3, five = 5, six = 6, zero = 0;
    // The element holding 4.
    void* four = NthElmLL(list.list, 2);
    InsBefElmLL(four, sizeof three, &three);
    InsAftElmLL(four, sizeof five, &five);
    PrependLL(list.list, sizeof one, &one);
    void* head = NthElmLL(list.list, 0);
    InsBefElmLL(head, sizeof six, &six);   // before the head: last
    InsAftElmLL(head, sizeof zero, &zero); // after the head: first

    EXPECT_EQ(ValuesOf(list.list), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(ValuesBackwards(list.list), (std::vector<int>{6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(IsFirstElmLL(FirstElmLL(list.list)), 1);
    EXPECT_EQ(IsFirstElmLL(four), 0);
    EXPECT_EQ(IsLastElmLL(LastElmLL(list.list)), 1);
    EXPECT_EQ(IsLastElmLL(four), 0);
    // Indexes count from 1, so 4 in {0, 1, 2, 3, 4, 5, 6} is at 5; an element of another list
    // gives -1.
    EXPECT_EQ(IndexOfElmLL(list.list, four), 5);

    ScopedList other(ListOf({4}));
    EXPECT_EQ(IndexOfElmLL(list.list, FirstElmLL(other.list)), -1);
}

TEST(LinkedList, DeletesWhileWalking) {
    ScopedList list(ListOf({1, 2, 3, 4, 5, 6}));
    // Delete the even values on the way forward, then the 5 on the way back.
    void* element = FirstElmLL(list.list);
    while (ElmSizeLL(element) != 0) {
        // DelElmNextLL returns the element after the deleted one, so the loop must not step again.
        // Deleting 6 returns the head and ends the walk.
        element = IntAt(element) % 2 == 0 ? DelElmNextLL(element) : NextElmLL(element);
    }
    EXPECT_EQ(ValuesOf(list.list), (std::vector<int>{1, 3, 5}));
    // Deletes 5 and returns the element before it.
    void* before = DelElmPrevLL(LastElmLL(list.list));
    EXPECT_EQ(IntAt(before), 3);
    EXPECT_EQ(DelElmLL(FirstElmLL(list.list)), 0);
    EXPECT_EQ(ValuesOf(list.list), (std::vector<int>{3}));
    // Deleting the only element returns the head, and the list is empty.
    EXPECT_EQ(ElmSizeLL(DelElmNextLL(FirstElmLL(list.list))), 0) << "the last one gives the head";
    EXPECT_EQ(IsEmptyLL(list.list), 1);
}

TEST(LinkedList, ClearAndDestroy) {
    ListLL list = ListOf({1, 2, 3});
    // ClearLL empties the list but keeps its head, so appending works again; DestroyLL frees it
    // and returns null, which is stored to drop the dead handle.
    EXPECT_EQ(ClearLL(list), list);
    EXPECT_EQ(IsEmptyLL(list), 1);
    const int seven = 7;
    AppendLL(list, sizeof seven, &seven);
    EXPECT_EQ(ValuesOf(list), std::vector<int>{7});
    list = DestroyLL(list);
    EXPECT_EQ(list, nullptr);
}

TEST(LinkedList, AppendListMovesEveryElement) {
    ScopedList first(ListOf({1, 2}));
    ScopedList empty(CreatLL());
    // An empty source changes neither list.
    AppendListLL(first.list, empty.list);
    EXPECT_EQ(ValuesOf(first.list), (std::vector<int>{1, 2}));
    EXPECT_EQ(IsEmptyLL(empty.list), 1);

    ScopedList second(ListOf({3, 4, 5}));
    void* three = FirstElmLL(second.list);
    EXPECT_EQ(AppendListLL(first.list, second.list), first.list);
    EXPECT_EQ(ValuesOf(first.list), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(ValuesBackwards(first.list), (std::vector<int>{5, 4, 3, 2, 1}));
    EXPECT_EQ(IndexOfElmLL(first.list, three), 3) << "elements move, they are not copied";
    // The source list is emptied but stays usable, as the append below shows.
    EXPECT_EQ(CountLL(second.list), 0);

    const int six = 6;
    AppendLL(second.list, sizeof six, &six); // still usable
    EXPECT_EQ(ValuesOf(second.list), std::vector<int>{6});

    AppendListLL(empty.list, first.list); // into an empty list
    EXPECT_EQ(ValuesOf(empty.list), (std::vector<int>{1, 2, 3, 4, 5}));
    AppendListLL(empty.list, empty.list); // onto itself: nothing happens
    EXPECT_EQ(CountLL(empty.list), 5);
}

struct Keyed {
    int key;
    int sequence;
};

int CompareKeys(const void* left, const void* right) {
    return static_cast<const Keyed*>(left)->key - static_cast<const Keyed*>(right)->key;
}

TEST(LinkedList, SortIsStable) {
    ScopedList list(CreatLL());
    // A linear congruential generator with a fixed seed gives the same 2000 keys in 0 to 6 on
    // every run, so many elements share a key and stability really matters.
    unsigned state = 12345;
    for (int sequence = 0; sequence < 2000; ++sequence) {
        state = state * 1103515245u + 12345u;
        const Keyed keyed{static_cast<int>((state >> 16) % 7), sequence};
        AppendLL(list.list, sizeof keyed, &keyed);
    }
    EXPECT_EQ(SortLL(list.list, CompareKeys), list.list);

    EXPECT_EQ(CountLL(list.list), 2000);
    const Keyed* previous = nullptr;
    for (void* element = FirstElmLL(list.list); ElmSizeLL(element) != 0;
         element = NextElmLL(element)) {
        const auto* keyed = static_cast<const Keyed*>(element);
        if (previous != nullptr) {
            ASSERT_LE(previous->key, keyed->key);
            if (previous->key == keyed->key) {
                ASSERT_LT(previous->sequence, keyed->sequence) << "equal keys keep their order";
            }
        }
        previous = keyed;
    }
    EXPECT_EQ(IsLastElmLL(previous), 1) << "the ring is whole after the sort";
}

TEST(LinkedList, SortPassesTheCallersContext) {
    ScopedList list(ListOf({3, 1, 2}));
    int calls = 0;
    // The three-argument overload hands &calls to every comparison; this one sorts in descending
    // order.
    SortLL(
        list.list,
        [](const void* left, const void* right, void* context) {
            ++*static_cast<int*>(context);
            return IntAt(right) - IntAt(left);
        },
        &calls);
    EXPECT_EQ(ValuesOf(list.list), (std::vector<int>{3, 2, 1}));
    EXPECT_GT(calls, 0);
}

// Sorting keeps no state outside the call: two threads sorting in opposite orders at the same
// time each get their own order.
TEST(LinkedList, SortsRunInParallelThreads) {
    // Each thread builds, sorts and frees its own lists. Since 5003 is prime and does not divide
    // 7919, the 5000 values in a round are all different.
    auto sortMany = [](int (*compare)(const void*, const void*), bool ascending, bool* ordered) {
        *ordered = true;
        for (int round = 0; round < 20 && *ordered; ++round) {
            std::vector<int> values;
            for (int index = 0; index < 5000; ++index) {
                values.push_back((index * 7919 + round) % 5003);
            }
            ListLL list = ListOf(values);
            SortLL(list, compare);
            std::vector<int> sorted = ValuesOf(list);
            DestroyLL(list);
            for (size_t index = 1; index < sorted.size(); ++index) {
                if (ascending ? sorted[index - 1] > sorted[index]
                              : sorted[index - 1] < sorted[index]) {
                    *ordered = false;
                }
            }
        }
    };
    bool ascendingOrdered = false, descendingOrdered = false;
    std::thread ascending(sortMany, CompareInts, true, &ascendingOrdered);
    std::thread descending(
        sortMany, [](const void* left, const void* right) { return IntAt(right) - IntAt(left); },
        false, &descendingOrdered);
    ascending.join();
    descending.join();
    EXPECT_TRUE(ascendingOrdered);
    EXPECT_TRUE(descendingOrdered);
}

TEST(LinkedList, ApplyVisitsInOrderAndMayDelete) {
    ScopedList list(ListOf({1, 2, 3, 4, 5}));
    auto deleteOdd = [](void* element) {
        if (IntAt(element) % 2 != 0) {
            DelElmLL(element);
        }
        return 0;
    };
    // Unary plus turns the captureless lambda into a plain function pointer. The callback may
    // delete the element it is given, and the walk still reaches the rest.
    EXPECT_EQ(ApplyLL(list.list, +deleteOdd), 0);
    EXPECT_EQ(ValuesOf(list.list), (std::vector<int>{2, 4}));

    std::vector<int> seen;
    auto stopAtFour = [](void* element, void* context) {
        static_cast<std::vector<int>*>(context)->push_back(IntAt(element));
        return IntAt(element) == 4 ? 99 : 0;
    };
    // A non-zero return stops the walk and becomes ApplyLL's result: with {2, 4} left, the walk
    // sees both and returns 99 at 4.
    EXPECT_EQ(ApplyLL(list.list, +stopAtFour, &seen), 99);
    EXPECT_EQ(seen, (std::vector<int>{2, 4}));
}

// Damage and misuse end the process with one line on standard error and exit code -1.
class LinkedListDeathTest : public ::testing::Test {
protected:
    // The threadsafe style re-runs the test binary in the child instead of forking the current
    // process, so the thread tests before it cannot disturb the child.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LinkedListDeathTest, WritingPastTheDataIsAnOverrun) {
    ScopedList list(CreatLL());
    // Copies four bytes of "abc", terminator included; data[4] is the first byte after the data,
    // which the list checks on access.
    auto* data = static_cast<char*>(AppendLL(list.list, 4, "abc"));
    const char guard = data[4];
    data[4] = 'X';
    EXPECT_EXIT(ElmSizeLL(data), ::testing::ExitedWithCode(255),
                "^In VerifyNoOverwrite: Data buffer overrun \n$");
    // Walking the list checks the damaged element too, so the walk ends the process with the same
    // message.
    EXPECT_EXIT(ValuesOf(list.list), ::testing::ExitedWithCode(255),
                "In VerifyNoOverwrite: Data buffer overrun");
    // Restoring the byte lets ScopedList free the list without tripping the check.
    data[4] = guard; // repaired, so that the list can be freed
}

TEST_F(LinkedListDeathTest, WritingBeforeTheDataOverwritesTheLinkRecord) {
    ScopedList list(CreatLL());
    const int value = 1;
    AppendLL(list.list, sizeof value, &value);
    auto* data = static_cast<char*>(AppendLL(list.list, sizeof value, &value));
    char header[16];
    // The 16 bytes in front of the data are part of the element's link record; they are saved so
    // they can be put back before the list is freed.
    std::memcpy(header, data - 16, 16);
    std::memset(data - 16, 0, 16); // a buffer underrun in front of the element
    // Stepping from the first element to the damaged second one runs the check that ends the
    // process.
    EXPECT_EXIT(NextElmLL(FirstElmLL(list.list)), ::testing::ExitedWithCode(255),
                "^In VerifyNoOverwrite: link record overwritten \n$");
    std::memcpy(data - 16, header, 16);
}

TEST_F(LinkedListDeathTest, AnElementWhoseLengthReadsZeroIsNotTakenForTheHead) {
    ScopedList list(CreatLL());
    const int value = 1;
    auto* data = static_cast<char*>(AppendLL(list.list, sizeof value, &value));
    // The length field sits just before the header guard: zero it.
    char* length = data - 20 - sizeof(int);
    char saved[sizeof(int)];
    std::memcpy(saved, length, sizeof saved);
    std::memset(length, 0, sizeof saved);
    EXPECT_EXIT(ElmSizeLL(data), ::testing::ExitedWithCode(255),
                "In VerifyNoOverwrite: link record overwritten");
    std::memcpy(length, saved, sizeof saved);
}

TEST_F(LinkedListDeathTest, MisuseIsCaught) {
    ScopedList list(CreatLL());
    // Each misuse ends the process with exit code 255 and one line naming the checking function.
    EXPECT_EXIT(DelElmLL(FirstElmLL(list.list)), ::testing::ExitedWithCode(255),
                "^In DelElmLL: cannot delete the list head \n$");
    EXPECT_EXIT(AppendLL(list.list, 0, ""), ::testing::ExitedWithCode(255),
                "^In InsBefLLf: element length must be positive \n$");
    EXPECT_EXIT(PrependLL(list.list, -4, ""), ::testing::ExitedWithCode(255),
                "In InsBefLLf: element length must be positive");
    EXPECT_EXIT(NextElmLL(nullptr), ::testing::ExitedWithCode(255),
                "In NextElmLL: null element pointer");
}

} // namespace
