// The inside of a B+tree handle and the page helpers shared by the page layer (btpage.cpp) and
// the tree operations (btree.cpp). Callers use btlib.h; tests may look here.
#ifndef VIVADEZI_BTREE_BTHANDLE_H
#define VIVADEZI_BTREE_BTHANDLE_H

#include "b+tree/btlib.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace btree {

// Superblock fields in file order.
struct Superblock {
    int32_t magic = BT_MAGIC;
    int32_t page_size = 4096;
    int32_t levels = 1;
    int32_t key_type = BT_KEY_BYTES;
    int32_t root = 0;
    int32_t free_head = -1;
    int32_t end_of_file = 0;
};
constexpr int kSuperblockBytes = 28;
constexpr int kLabelOffset = 28;
constexpr int kMinPageSize = 28;
constexpr int kMaxPageSize = 1 << 24;
constexpr int32_t kNoPage = -1;
constexpr int32_t kFreeMark = -2;

// Offsets of the header words of a tree page.
constexpr int kLeftWord = 0;
constexpr int kRightWord = 4;
constexpr int kHighWord = 8;
constexpr int kCountWord = 12;
constexpr int kKeyBytesWord = 16;
constexpr int kKeysStart = 20;

inline int32_t load32(const unsigned char* at) {
    uint32_t word;
    std::memcpy(&word, at, 4);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap32(word);
    }
    return static_cast<int32_t>(word);
}

inline void store32(unsigned char* at, int32_t value) {
    auto word = static_cast<uint32_t>(value);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap32(word);
    }
    std::memcpy(at, &word, 4);
}

// Padding after b key bytes: 4 - (b mod 4), so 4 when b is a multiple of 4.
inline int padding_after(int key_bytes) {
    return 4 - (key_bytes & 3);
}

// Read-only view of a tree page whose header has been checked.
struct PageView {
    const unsigned char* page;

    int32_t left() const { return load32(page + kLeftWord); }
    int32_t right() const { return load32(page + kRightWord); }
    int32_t high() const { return load32(page + kHighWord); }
    int count() const { return load32(page + kCountWord); }
    int key_bytes() const { return load32(page + kKeyBytesWord); }
    bool is_leaf() const { return high() == kNoPage; }
    const unsigned char* keys() const { return page + kKeysStart; }
    int ends_start() const { return kKeysStart + key_bytes() + padding_after(key_bytes()); }
    int values_start() const { return ends_start() + 4 * count(); }
    int32_t end(int i) const { return i < 0 ? 0 : load32(page + ends_start() + 4 * i); }
    int32_t value(int i) const { return load32(page + values_start() + 4 * i); }
};

struct PathEntry {
    int32_t page;
    int index;
};

// One key with its value, pointing into a page or a key area, while a page is being built.
struct Entry {
    const unsigned char* key;
    int length;
    int32_t value;
};

} // namespace btree

struct bt_handle {
    int file = -1;
    int error = BT_OK;
    int os_errno = 0;
    bool superblock_changed = false;
    int cache_mode = BT_CACHE_IMMEDIATE;
    int current_index = 0;
    int32_t current_page = btree::kNoPage;
    // After a find that missed, the walk stands between current_index and the next key: a step
    // back must not skip the key at current_index.
    bool between_keys = false;
    bt_compare_fn compare = nullptr;
    btree::Superblock super;

    // Buffer list: head is the least recently used end, tail the most recently used.
    bt_cachebuf* cache_head = nullptr;
    bt_cachebuf* cache_tail = nullptr;
    std::unordered_map<int32_t, bt_cachebuf*> page_table; // file offset -> buffer holding it
    int buffer_count = 0;
    int base_buffers = 0; // cache size + 4, or 4

    // The end of file as last committed. Changed pages below it belong to the tree the
    // superblock on disk names, so while changes wait (deferred mode, or an immediate-mode
    // change or group in progress) they stay in memory until the commit; the cache grows to hold
    // them, and a deferred handle or a group commits once it has grown by sync_limit buffers.
    int32_t synced_end = 0;
    int sync_limit = 64;

    // Immediate modes: set while an insert or delete, or a group of them (bt_begin), runs. Its
    // changed pages wait in memory and reach the file as one change when it ends.
    bool holding = false;
    bool in_group = false;
    // The superblock as last committed, to which a change that fails is dropped back.
    btree::Superblock committed_super;

    int64_t file_size = 0;         // bytes the file holds, as far as this handle wrote or saw
    bool unflushed_writes = false; // written since the last fdatasync

    // The whole file mapped for reading (null when mapping failed): pages that no buffer holds
    // are read in place, without a copy. Each such page is checked once; checked_pages has a bit
    // per page number.
    const unsigned char* map = nullptr;
    size_t map_length = 0;
    std::vector<uint64_t> checked_pages;

    // Where a deferred sync saves the pages it rewrites in place, and which file it is for.
    std::string journal_path;
    uint64_t file_device = 0;
    uint64_t file_inode = 0;

    std::vector<btree::PathEntry> path;

    // Insert: the key travelling up the tree and the separator a split produces.
    std::vector<unsigned char> travel_key;
    std::vector<unsigned char> separator;
    int separator_length = 0;
    std::vector<btree::Entry> split_entries;

    // Walk: the key returned last, to catch a damaged sibling chain that would walk forever.
    std::vector<unsigned char> walk_key;
    int walk_key_length = -1;
};

namespace btree {

// A page to read but not to change, valid until the next page is fetched: a buffer's page (held
// in use when buffer is set) or the page in the file's mapping.
struct PageRef {
    const unsigned char* page = nullptr;
    bt_cachebuf* buffer = nullptr;
};

// Shared by the page layer and the operations. Functions returning int give 0 or -1 with the
// error code set in the handle; they do not catch allocation failures (the public entry points
// do).
int set_error(bt_handle* handle, int code);
int set_os_error(bt_handle* handle, int os_errno);
void set_last_error(int code, int os_errno);
int32_t page_count(const bt_handle* handle);
bool valid_page_offset(const bt_handle* handle, int32_t offset);
int check_page(bt_handle* handle, const unsigned char* page, int32_t offset, bool full);
void mark_changed(bt_cachebuf* buffer, int from, int to);
void assign_offset(bt_handle* handle, bt_cachebuf* buffer, int32_t offset);
int read_exact(bt_handle* handle, void* into, int length, int64_t offset, bool* short_read);
int write_exact(bt_handle* handle, const void* from, int length, int64_t offset);
int flush_file(bt_handle* handle);
int write_superblock_if_changed(bt_handle* handle);
int allocate_buffers(bt_handle* handle, int count);
void release_buffers(bt_handle* handle);
// A tree page (checked when read) or, for offset -1, a scratch buffer; in use until put_page.
bt_cachebuf* get_page(bt_handle* handle, int32_t offset);
int put_page(bt_handle* handle, bt_cachebuf* buffer);
bool view_page(bt_handle* handle, int32_t offset, PageRef* view);
void release_view(bt_handle* handle, PageRef* view);
void map_file(bt_handle* handle);
void unmap_file(bt_handle* handle);
int32_t new_page(bt_handle* handle); // leaves the superblock to the caller
int free_page(bt_handle* handle, int32_t offset);
// Whether changed pages wait in memory for a commit instead of being written at once.
bool changes_wait(const bt_handle* handle);
// Writes every changed page and the superblock as one change (see btpage.cpp). durable: also
// when only one page changed, journal and sync it, and make the journal's removal durable.
int commit_changes(bt_handle* handle, bool durable);
// Forgets the changes not yet committed: changed pages and the superblock go back to the state
// of the last commit.
void drop_changes(bt_handle* handle);
// Empties the cache of every page not in use, for when the file changed behind it.
void forget_cached_pages(bt_handle* handle);
void encode_superblock(const Superblock& super, unsigned char* bytes);
// 0 journal written, 1 none could be made (no permission in the directory), -1 error.
int write_journal(bt_handle* handle, const std::vector<bt_cachebuf*>& in_place);
// durable: the removal itself is synced to the directory.
int remove_journal(bt_handle* handle, bool durable);
int recover_journal(bt_handle* handle);

// For tests: when set, called before every write to a B+tree file or its journal and before a
// journal is removed, so that a test can end the process at any one of them.
extern void (*before_write_hook)();
// For tests that kill processes, which lose nothing the system has accepted: false skips every
// sync to the device.
extern bool sync_to_device;
inline void about_to_write() {
    if (before_write_hook != nullptr) {
        before_write_hook();
    }
}

} // namespace btree

#endif
