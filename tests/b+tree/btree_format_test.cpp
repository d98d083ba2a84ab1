// The file format to the byte, and the page layer under it: the cache, the free-page list and
// the deferred-write mode.

#include "btree_test_support.h"

namespace {

using namespace btree_test;

class FormatTest : public TemporaryDirectoryTest {};

TEST_F(FormatTest, NewFileIsSuperblockAndEmptyRootLeaf) {
    const std::string file = path("new.db");
    bt_handle* handle = open_tree(file, 16384);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(bt_close(handle), 0);
    const Bytes expected = concat({words({72251, 16384, 1, 0, 16384, -1, 32768}), zeros(16384 - 28),
                                   words({-1, -1, -1, 0, 0}), zeros(16384 - 20)});
    EXPECT_EQ(read_file(file), expected);
}

TEST_F(FormatTest, NewFileKeepsCallersMagicKeyTypeAndLabel) {
    const std::string file = path("label.db");
    const char label[] = "my label";
    bt_handle* handle =
        bt_optopen(file.c_str(), BT_OPT_PAGESIZE, 64, BT_OPT_MAGIC, 4711, BT_OPT_KEYTYPE,
                   BT_KEY_INT, BT_OPT_LABEL, label, 8, BT_OPT_OPENFLAGS, O_CREAT, BT_OPT_END);
    ASSERT_NE(handle, nullptr);
    char read_back[64] = {};
    EXPECT_EQ(bt_readlabel(handle, read_back, 34), -1);
    EXPECT_EQ(bt_errcode(handle), BT_BUFTOOSMALL);
    ASSERT_EQ(bt_readlabel(handle, read_back, 35), 0);
    EXPECT_STREQ(read_back, "my label");
    EXPECT_EQ(bt_writelabel(handle, label, 36), -1);
    EXPECT_EQ(bt_errcode(handle), BT_LABELTOOBIG);
    ASSERT_EQ(bt_close(handle), 0);
    const Bytes expected = concat({words({4711, 64, 1, 1, 64, -1, 128}), text("my label"),
                                   zeros(64 - 36), words({-1, -1, -1, 0, 0}), zeros(64 - 20)});
    EXPECT_EQ(read_file(file), expected);
}

// Ascending keys of 3 bytes in 64-byte pages: the fourth no longer fits (bytes + key + 8 x count
// + 32 must stay below the page size). The split puts "k01" "k02" in a new left page at the old
// end of file, leaves "k03" "k04" at the old root's offset, and a new root takes "k02" with the
// left page as its child and the old page as its high pointer.
TEST_F(FormatTest, FirstSplitWritesExactPages) {
    const std::string file = path("split.db");
    bt_handle* handle = open_tree(file, 64);
    ASSERT_NE(handle, nullptr);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(insert(handle, "k0" + std::to_string(i), i), 0);
    }
    ASSERT_EQ(read_file(file).size(), 128u) << "three keys still fit the root leaf";
    ASSERT_EQ(insert(handle, "k04", 4), 0);
    const Bytes expected = concat(
        {words({72251, 64, 2, 0, 192, -1, 256}), zeros(64 - 28),
         // page 64: the right half, after the new page
         words({128, -1, -1, 2, 6}), text("k03k04"), zeros(2), words({3, 6, 3, 4}), zeros(20),
         // page 128: the left half
         words({-1, 64, -1, 2, 6}), text("k01k02"), zeros(2), words({3, 6, 1, 2}), zeros(20),
         // page 192: the new root
         words({-1, -1, 64, 1, 3}), text("k02"), zeros(1), words({3, 128}), zeros(32)});
    EXPECT_EQ(read_file(file), expected) << "immediate mode writes at once";
    ASSERT_EQ(bt_close(handle), 0);
    EXPECT_EQ(read_file(file), expected);
}

TEST_F(FormatTest, EmptyingTwoLevelTreeRewritesSuperblockWithOneLevel) {
    const std::string file = path("shrink.db");
    bt_handle* handle = open_tree(file, 64);
    ASSERT_NE(handle, nullptr);
    for (int i = 1; i <= 4; ++i) {
        ASSERT_EQ(insert(handle, "k0" + std::to_string(i), i), 0);
    }
    for (int i = 1; i <= 4; ++i) {
        ASSERT_EQ(remove(handle, "k0" + std::to_string(i)), 0);
    }
    // Still open: the superblock on disk already says one level, root 192, and the two freed
    // leaves (128 first, then 64) on the free list.
    const Bytes bytes = read_file(file);
    EXPECT_EQ(concat({Bytes(bytes.begin(), bytes.begin() + 28)}),
              words({72251, 64, 1, 0, 192, 64, 256}));
    EXPECT_EQ(word_at(bytes, 64), 128);
    EXPECT_EQ(word_at(bytes, 64 + 8), -2);
    EXPECT_EQ(word_at(bytes, 128), -1);
    EXPECT_EQ(word_at(bytes, 128 + 8), -2);
    EXPECT_EQ(Bytes(bytes.begin() + 192, bytes.end()),
              concat({words({-1, -1, -1, 0, 0}), zeros(64 - 20)}));
    EXPECT_EQ(remove(handle, "k01"), 1);
    ASSERT_EQ(bt_close(handle), 0);
}

class PageLayerTest : public TemporaryDirectoryTest {};

TEST_F(PageLayerTest, FreedPageIsReusedBeforeFileGrows) {
    const std::string file = path("free.db");
    bt_handle* handle = open_tree(file, 64, BT_CACHE_IMMEDIATE, 0);
    ASSERT_NE(handle, nullptr);
    const int32_t page = bt_newpage(handle);
    ASSERT_EQ(page, 128);
    EXPECT_EQ(bt_freepage(handle, page), -1) << "nothing was written there yet";
    EXPECT_EQ(bt_errcode(handle), BT_CORRUPT);

    bt_cachebuf* buffer = bt_getpage(handle, -1);
    ASSERT_NE(buffer, nullptr);
    const Bytes empty_leaf = concat({words({-1, -1, -1, 0, 0}), zeros(64 - 20)});
    std::copy(empty_leaf.begin(), empty_leaf.end(), buffer->page);
    ASSERT_EQ(bt_takeoffset(handle, buffer, page), 0);
    ASSERT_EQ(bt_putpage(handle, buffer), 0);
    ASSERT_EQ(bt_freepage(handle, page), 0);
    Bytes bytes = read_file(file);
    EXPECT_EQ(word_at(bytes, 20), 128) << "free-list head";
    EXPECT_EQ(word_at(bytes, 128), -1) << "next free page";
    EXPECT_EQ(word_at(bytes, 128 + 8), -2) << "free mark";

    EXPECT_EQ(bt_newpage(handle), 128);
    EXPECT_EQ(bt_newpage(handle), 192);
    bytes = read_file(file);
    EXPECT_EQ(word_at(bytes, 20), -1) << "free list empty again";
    EXPECT_EQ(word_at(bytes, 24), 256) << "end of file";
    bt_close(handle);
}

TEST_F(PageLayerTest, ImpossibleOffsetsAreInvalidPointers) {
    bt_handle* handle = open_tree(path("offsets.db"), 64);
    ASSERT_NE(handle, nullptr);
    for (int32_t offset : {0, 128, 65, -64, 1 << 30}) {
        EXPECT_EQ(bt_getpage(handle, offset), nullptr) << offset;
        EXPECT_EQ(bt_errcode(handle), BT_BADPOINTER) << offset;
    }
    bt_close(handle);
}

TEST_F(PageLayerTest, FourBuffersWithoutCacheThenNoneLeft) {
    for (int mode : {BT_CACHE_NONE, BT_CACHE_IMMEDIATE}) {
        bt_handle* handle = open_tree(path("four.db"), 64, mode, 0);
        ASSERT_NE(handle, nullptr);
        bt_cachebuf* taken[4];
        for (auto& buffer : taken) {
            buffer = bt_getpage(handle, -1);
            ASSERT_NE(buffer, nullptr);
        }
        EXPECT_EQ(bt_getpage(handle, -1), nullptr);
        EXPECT_EQ(bt_errcode(handle), BT_NOBUFFERS);
        EXPECT_EQ(bt_getpage(handle, 64), nullptr) << "pages in use are never reused";
        bt_putpage(handle, taken[0]);
        bt_cachebuf* root = bt_getpage(handle, 64);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root, taken[0]);
        bt_putpage(handle, root);
        for (int i = 1; i < 4; ++i) {
            bt_putpage(handle, taken[i]);
        }
        bt_close(handle);
    }
}

TEST_F(PageLayerTest, ReleaseOrderIsLeastRecentlyUsed) {
    bt_handle* handle = open_tree(path("lru.db"), 64, BT_CACHE_IMMEDIATE, 0);
    ASSERT_NE(handle, nullptr);
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(insert(handle, "key" + std::to_string(i), i), 0);
    }
    // Four buffers: after reading pages A B C D, reading A again hits, so E replaces B.
    bt_cachebuf* seen[5];
    const int32_t pages[5] = {64, 128, 192, 256, 320};
    for (int i = 0; i < 4; ++i) {
        seen[i] = bt_getpage(handle, pages[i]);
        ASSERT_NE(seen[i], nullptr);
        bt_putpage(handle, seen[i]);
    }
    bt_cachebuf* again = bt_getpage(handle, 64);
    EXPECT_EQ(again, seen[0]);
    bt_putpage(handle, again);
    seen[4] = bt_getpage(handle, pages[4]);
    EXPECT_EQ(seen[4], seen[1]);
    bt_putpage(handle, seen[4]);
    bt_close(handle);
}

TEST_F(PageLayerTest, DeferredChangesReachFileOnlyAtSync) {
    const std::string file = path("deferred.db");
    bt_handle* handle = open_tree(file, 64, BT_CACHE_IMMEDIATE);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(insert(handle, "a", 1), 0);
    ASSERT_EQ(bt_close(handle), 0);
    const Bytes before = read_file(file);

    handle = open_tree(file, 64, BT_CACHE_DEFERRED, 0);
    ASSERT_NE(handle, nullptr);
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(insert(handle, "key" + std::to_string(i), i), 0);
    }
    ASSERT_EQ(insert(handle, "a", 2, 1), 0);
    // New pages may go out early, beyond the end the file's superblock names, but that part of
    // the file is untouched until the sync.
    Bytes now = read_file(file);
    ASSERT_GE(now.size(), before.size());
    EXPECT_EQ(Bytes(now.begin(), now.begin() + before.size()), before);
    ASSERT_EQ(bt_sync(handle), 0);
    now = read_file(file);
    EXPECT_NE(Bytes(now.begin(), now.begin() + 28), Bytes(before.begin(), before.begin() + 28));
    ASSERT_EQ(insert(handle, "a", 3, 1), 0);
    ASSERT_EQ(bt_close(handle), 0);

    handle = open_tree(file, 64);
    int32_t value = 0;
    ASSERT_EQ(find(handle, "a", &value), 0);
    EXPECT_EQ(value, 3);
    ASSERT_EQ(find(handle, "key39", &value), 0);
    EXPECT_EQ(value, 39);
    bt_close(handle);
}

} // namespace
