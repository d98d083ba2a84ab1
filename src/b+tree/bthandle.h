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

    // Where a commit saves the pages it rewrites in place, and which file it is for (recorded
    // in the journal, not required of it).
    std::string journal_path;
    uint64_t file_device = 0;
    uint64_t file_inode = 0;
    // The journal of the commit in progress as it is, or would be, on disk: a commit whose write
    // fails is undone from it.
    std::vector<unsigned char> journal;
    bool journal_on_disk = false;
    // A journal was removed since the folder was last synced: bt_sync and bt_close sync it.
    bool removal_unsynced = false;
    // The commit in progress has begun to write the file: only then has a failure anything to
    // put back.
    bool commit_wrote_file = false;
    // A change of one page: the bytes its write replaces, to put back should the write fail.
    std::vector<unsigned char> old_bytes;

    // After a write or sync of the file or its journal failed (failed_error and failed_errno
    // say how), nothing may be written any more: a later write could be undone at the next open
    // by the journal of the failed change, or leave half a change beside it. Every change, sync
    // and page write is refused with that error until the file is closed and opened again.
    bool failed = false;
    int failed_error = BT_OK;
    int failed_errno = 0;
    bool failed_in_journal = false;
    // The failed change could not be undone in the file (its journal undoes it at the next
    // open): until then the file is not a whole tree, and finds and walks are refused too.
    bool torn = false;
    // Deferred mode: the running insert or delete has begun to change pages, so that a failure
    // from here on leaves half a change in memory.
    bool changing = false;
    // The last file error concerned the journal, whose path bt_errtext then names.
    bool error_in_journal = false;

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
// Puts the handle in the failed state with its present error (the first failure's stays).
void fail_handle(bt_handle* handle);
// A file error of the journal, whose path bt_errtext then names. -1.
int set_journal_error(bt_handle* handle, int os_errno);
// A write or sync that failed: sets the error and puts the handle in the failed state.
int fail_write(bt_handle* handle, int os_errno, bool in_journal = false);
// -1 with the error of the failure when the handle has failed (for reads: when its file could
// not be put back), else 0.
int refuse_if_failed(bt_handle* handle);
int refuse_if_torn(bt_handle* handle);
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
// when only one page changed, journal and sync it, and make every journal removal durable. A
// commit that fails leaves the file as before it (see commit_failed).
int commit_changes(bt_handle* handle, bool durable);
// Forgets the changes not yet committed: changed pages and the superblock go back to the state
// of the last commit.
void drop_changes(bt_handle* handle);
// Empties the cache of every page not in use, for when the file changed behind it.
void forget_cached_pages(bt_handle* handle);
void encode_superblock(const Superblock& super, unsigned char* bytes);

// The journal (btjournal.cpp). It is built in handle->journal: start_journal (the superblocks,
// the old one read from the file), the old pages (add_journal_page), then seal_journal (count
// and checksum).
int start_journal(bt_handle* handle);
void add_journal_page(bt_handle* handle, int32_t offset, const unsigned char* old_page);
void seal_journal(bt_handle* handle);
// Writes handle->journal to "<file>-journal" and syncs it and its folder. -1 also when it
// cannot be created (handle->journal_on_disk stays false: nothing was written).
int save_journal(bt_handle* handle);
// The journal of the pages as they are in the file, sealed; write_journal also saves it.
int make_journal(bt_handle* handle, const std::vector<bt_cachebuf*>& in_place);
int write_journal(bt_handle* handle, const std::vector<bt_cachebuf*>& in_place);
// durable: the removal itself is synced to the folder.
int remove_journal(bt_handle* handle, bool durable);
// Syncs the folder when a removal is not yet on the device.
int sync_removals(bt_handle* handle);
// Puts back what handle->journal saved and removes the journal; when that fails the handle is
// torn and the journal on disk stays for the next open.
int roll_back(bt_handle* handle);
// At open: applies a whole journal that belongs to the file, and removes any journal.
int recover_journal(bt_handle* handle);

// For tests: what the library is about to do to the file, its journal or their folder.
enum class Io { write, create, sync, sync_folder, remove };
// When set, called before each of them (a write to the file or the journal, the journal's
// creation, a sync of either, a sync of the folder, the journal's removal): 0 lets it go on, an
// errno makes it fail with that errno without being done, as the system's refusal would. A test
// can count them, end the process at one of them or make one fail.
extern int (*io_hook)(Io what);
// For tests that kill processes, which lose nothing the system has accepted: false skips every
// sync to the device.
extern bool sync_to_device;
inline int about_to(Io what) {
    return io_hook != nullptr ? io_hook(what) : 0;
}

} // namespace btree

#endif
