// Hand-damaged files: every inconsistency read from the file is reported as a corrupt page,
// never a crash, an overflow or an endless walk.

#include "btree_test_support.h"

#include <functional>
#include <unistd.h>

namespace {

using namespace btree_test;

// Each case builds a tree over 64-byte pages, reads from its raw bytes where the root, the leaves
// and the free list lie, breaks one field by hand, and opens the damaged copy. Cases marked to
// fail at open must return null with BT_CORRUPT. All other cases must open, and then finds, walks
// in both directions, inserts, removes and the close must run without hanging. Every -1 among
// those results must carry BT_CORRUPT, and at least one must occur.
constexpr int kPage = 64;

// Where things are in the undamaged file.
struct Layout {
    // The fields are taken from superblock words 16, 8, 24 and 20; root, end and free_head are
    // byte offsets of pages within the file.
    int32_t root = 0;
    int32_t levels = 0;
    int32_t end = 0;
    int32_t free_head = 0;
    std::vector<int32_t> leaves; // in key order
};

// The word at page+16 holds the total length of the page's key bytes, which start at page+20.
int32_t key_bytes(const Bytes& file, int32_t page) {
    return word_at(file, page + 16);
}
int32_t ends_at(const Bytes& file, int32_t page) {
    // Key bytes are padded up to a word boundary and always gain at least one byte: 11 key bytes
    // give page+20+11+1 = page+32, and 8 key bytes give page+20+8+4, also page+32.
    return page + 20 + key_bytes(file, page) + 4 - key_bytes(file, page) % 4;
}
int32_t values_at(const Bytes& file, int32_t page) {
    // One end offset per key precedes the values; the key count is the word at page+12.
    return ends_at(file, page) + 4 * word_at(file, page + 12);
}

Layout read_layout(const Bytes& file) {
    Layout layout;
    layout.levels = word_at(file, 8);
    layout.root = word_at(file, 16);
    layout.free_head = word_at(file, 20);
    layout.end = word_at(file, 24);
    int32_t page = layout.root;
    // A high pointer (page+8) of -1 marks a leaf. An inner page with keys is left through its
    // first value, an empty one through its high pointer, so the walk ends at the leftmost leaf.
    while (word_at(file, page + 8) != -1) {
        page = word_at(file, page + 12) > 0 ? word_at(file, values_at(file, page))
                                            : word_at(file, page + 8);
    }
    // The word at page+4 links each leaf to the next; -1 ends the chain.
    for (; page != -1; page = word_at(file, page + 4)) {
        layout.leaves.push_back(page);
    }
    return layout;
}

// "k10", "k11", ...: appended rather than "k" + std::to_string(i), on which GCC 12 warns
// falsely (-Wrestrict) at -O3.
std::string NumberedKey(int i) {
    std::string key = "k";
    key += std::to_string(i);
    return key;
}

// These are k10 to k69, sixty keys all of three characters, so string order matches numeric order.
std::vector<std::string> original_keys() {
    std::vector<std::string> keys;
    for (int i = 10; i < 70; ++i) {
        keys.push_back(NumberedKey(i));
    }
    return keys;
}

// open_fails selects whether bt_open itself must refuse the file, or whether the damage is found
// only when the page is read.
struct DamageCase {
    const char* name;
    bool open_fails;
    std::function<void(Bytes&, const Layout&)> damage;
};

void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.name;
}

class DamagedFileTest : public TemporaryDirectoryTest,
                        public ::testing::WithParamInterface<DamageCase> {
protected:
    // A tree of several levels over 64-byte pages, with a few freed pages on the free list.
    Bytes make_sound_file() {
        const std::string file = path("sound.db");
        bt_handle* handle = open_tree(file, kPage);
        EXPECT_NE(handle, nullptr);
        for (const std::string& key : original_keys()) {
            EXPECT_EQ(insert(handle, key, 7), 0);
        }
        // Removing k30 to k39 frees pages, which keeps the free list non-empty as the test
        // asserts.
        for (int i = 30; i < 40; ++i) {
            EXPECT_EQ(remove(handle, NumberedKey(i)), 0);
        }
        EXPECT_EQ(bt_close(handle), 0);
        return read_file(file);
    }
};

TEST_P(DamagedFileTest, ReportsCorruptPage) {
    const DamageCase& c = GetParam();
    Bytes file = make_sound_file();
    const Layout layout = read_layout(file);
    // These bounds guard the indexes the cases use: leaves[3], levels - 1 and free_head.
    ASSERT_GE(layout.levels, 3);
    ASSERT_GE(layout.leaves.size(), 6u);
    ASSERT_NE(layout.free_head, -1);
    c.damage(file, layout);
    const std::string damaged = path("damaged.db");
    write_file(damaged, file);

    // SIGALARM ends the process after 30 seconds if a walk or a descent never returns.
    alarm(30); // a hang fails the run instead of blocking it
    bt_handle* handle = open_tree(damaged, kPage, BT_CACHE_IMMEDIATE, 2);
    if (c.open_fails) {
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(bt_lasterror(), BT_CORRUPT);
        alarm(0);
        return;
    }
    ASSERT_NE(handle, nullptr) << "opens, the damage is found where it is read";
    int corrupt = 0;
    // Note passes the result through, so the walk below can stop on the first non-zero result.
    auto note = [&](int result) {
        if (result == -1) {
            EXPECT_EQ(bt_errcode(handle), BT_CORRUPT) << bt_codetext(bt_errcode(handle));
            ++corrupt;
        }
        return result;
    };
    int32_t value = 0;
    for (const std::string& key : original_keys()) {
        note(find(handle, key, &value));
    }
    for (int direction : {BT_NEXT, BT_PREVIOUS}) {
        note(bt_goto(handle, direction == BT_NEXT ? BT_START : BT_END));
        // Fifty keys remain in the sound tree, so a walk reaching 1000 steps can only be going
        // round a loop.
        for (int steps = 0; steps < 1000; ++steps) {
            if (note(traverse(handle, direction).result) != 0) {
                break;
            }
            ASSERT_LT(steps, 999) << "the walk does not end";
        }
    }
    // Inserts and removes reach split, merge and free-list code, which finds do not.
    for (int i = 0; i < 40; ++i) {
        note(insert(handle, "n" + std::to_string(i), i));
    }
    for (const std::string& key : original_keys()) {
        note(remove(handle, key));
    }
    note(bt_close(handle));
    alarm(0);
    EXPECT_GT(corrupt, 0) << "the damage went unnoticed";
}

void set(Bytes& file, int32_t offset, int32_t value) {
    put_word(file, offset, value);
}

// The first leaf now holds one key of 11 bytes, one more than 64-byte pages allow.
void overlong_key(Bytes& file, const Layout& layout) {
    // Layout written: key count 1, key bytes 11, the single end offset at leaf+32 (20 + 11 + 1
    // pad) holding 11, and the value at leaf+36.
    const int32_t leaf = layout.leaves[0];
    set(file, leaf + 12, 1);
    set(file, leaf + 16, 11);
    std::copy_n("ABCDEFGHIJK", 11, file.begin() + leaf + 20);
    set(file, leaf + 32, 11);
    set(file, leaf + 36, 1);
}

// Two leaves emptied and linked to each other in a ring.
void empty_leaf_ring(Bytes& file, const Layout& layout) {
    // Both the previous (+0) and next (+4) links of each leaf point to the other, so a walk in
    // either direction circles.
    const int32_t first = layout.leaves[0];
    const int32_t second = layout.leaves[1];
    for (int32_t leaf : {first, second}) {
        set(file, leaf + 12, 0);
        set(file, leaf + 16, 0);
    }
    set(file, first + 0, second);
    set(file, first + 4, second);
    set(file, second + 0, first);
    set(file, second + 4, first);
}

// The last leaf leads on to the first, and the first back to the last: a consistent ring.
void sibling_ring(Bytes& file, const Layout& layout) {
    set(file, layout.leaves.back() + 4, layout.leaves.front());
    set(file, layout.leaves.front() + 0, layout.leaves.back());
}

// Superblock words: 0 magic, 4 page size, 8 levels, 12 key type, 16 root, 20 free head, 24 end.
// Page words: +0 previous, +4 next, +8 high pointer, +12 key count, +16 key bytes.
const DamageCase kCases[] = {
    {"PageSizeZero", true, [](Bytes& f, const Layout&) { set(f, 4, 0); }},
    {"PageSizeHuge", true, [](Bytes& f, const Layout&) { set(f, 4, 1 << 30); }},
    {"LevelsZero", true, [](Bytes& f, const Layout&) { set(f, 8, 0); }},
    {"LevelsHuge", true, [](Bytes& f, const Layout&) { set(f, 8, 1000000); }},
    {"LevelsOneTooMany", false, [](Bytes& f, const Layout& l) { set(f, 8, l.levels + 1); }},
    {"LevelsOneTooFew", false, [](Bytes& f, const Layout& l) { set(f, 8, l.levels - 1); }},
    {"KeyTypeUnknown", true, [](Bytes& f, const Layout&) { set(f, 12, 9); }},
    {"RootIsSuperblock", true, [](Bytes& f, const Layout&) { set(f, 16, 0); }},
    {"RootAtEndOfFile", true, [](Bytes& f, const Layout& l) { set(f, 16, l.end); }},
    {"RootUnaligned", true, [](Bytes& f, const Layout& l) { set(f, 16, l.root + 4); }},
    {"RootIsFreePage", false, [](Bytes& f, const Layout& l) { set(f, 16, l.free_head); }},
    {"FreeHeadBeyondEnd", true, [](Bytes& f, const Layout& l) { set(f, 20, l.end + kPage); }},
    {"FreeHeadIsLiveLeaf", false, [](Bytes& f, const Layout& l) { set(f, 20, l.leaves[2]); }},
    {"FreeListLoops", false, [](Bytes& f, const Layout& l) { set(f, l.free_head, l.free_head); }},
    {"EndBeyondFileSize", true, [](Bytes& f, const Layout& l) { set(f, 24, l.end + kPage); }},
    {"EndUnaligned", true, [](Bytes& f, const Layout& l) { set(f, 24, l.end - 1); }},
    {"FileCutShort", true, [](Bytes& f, const Layout&) { f.resize(f.size() - kPage); }},
    {"SuperblockCutShort", true, [](Bytes& f, const Layout&) { f.resize(10); }},
    {"MagicWrong", true, [](Bytes& f, const Layout&) { set(f, 0, 72252); }},
    {"KeyCountHuge", false,
     [](Bytes& f, const Layout& l) { set(f, l.leaves[1] + 12, 0x40000000); }},
    {"KeyCountNegative", false, [](Bytes& f, const Layout& l) { set(f, l.leaves[1] + 12, -1); }},
    {"KeyBytesNegative", false, [](Bytes& f, const Layout& l) { set(f, l.leaves[1] + 16, -4); }},
    {"KeyBytesPastPage", false,
     [](Bytes& f, const Layout& l) { set(f, l.leaves[1] + 16, kPage - 20); }},
    {"EndOffsetsDecreasing", false,
     [](Bytes& f, const Layout& l) {
         // The first end offset is made one greater than the second, so the first key would end
         // after the one that follows it.
         const int32_t ends = ends_at(f, l.leaves[1]);
         set(f, ends, word_at(f, ends + 4) + 1);
     }},
    {"EndOffsetPastKeyBytes", false,
     [](Bytes& f, const Layout& l) {
         const int32_t ends = ends_at(f, l.leaves[1]);
         set(f, ends + 4, word_at(f, ends + 4) + 3);
     }},
    {"KeyLongerThanLimit", false, overlong_key},
    {"ChildBeyondEnd", false,
     [](Bytes& f, const Layout& l) { set(f, values_at(f, l.root), l.end); }},
    {"ChildIsOwnPage", false,
     [](Bytes& f, const Layout& l) { set(f, values_at(f, l.root), l.root); }},
    {"HighPointerUnaligned", false,
     [](Bytes& f, const Layout& l) { set(f, l.root + 8, word_at(f, l.root + 8) + 8); }},
    {"HighPointerIsFreePage", false,
     [](Bytes& f, const Layout& l) { set(f, l.root + 8, l.free_head); }},
    {"InnerPageAtLeafLevel", false,
     [](Bytes& f, const Layout& l) { set(f, l.leaves[3] + 8, l.leaves[0]); }},
    {"SiblingBeyondEnd", false, [](Bytes& f, const Layout& l) { set(f, l.leaves[2] + 4, l.end); }},
    {"SiblingSkipsBack", false,
     [](Bytes& f, const Layout& l) { set(f, l.leaves[3] + 4, l.leaves[1]); }},
    {"SiblingRing", false, sibling_ring},
    {"EmptyLeafRing", false, empty_leaf_ring},
};

// Each case's name becomes its test name, and PrintTo shows that name in failure messages.
INSTANTIATE_TEST_SUITE_P(Files, DamagedFileTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamageCase>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
