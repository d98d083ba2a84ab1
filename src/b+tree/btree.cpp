// The B+tree operations: open, find, insert, delete, walk and close, on top of the page layer.
// Keys live in the leaves; inner pages hold copies of keys as separators. A full page is split
// in two; pages are never merged, only removed when their last key goes.

#include "b+tree/bthandle.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace btree {
namespace {

// ---- Keys ----

int compare_bytes(const unsigned char* a, int a_length, const unsigned char* b, int b_length) {
    // Compares the shared prefix first, and only when that matches does length decide, so a key
    // sorts before any longer key it begins. Example: "ab" against "abc" has common 2, memcmp
    // gives 0, and the result is (2 > 3) - (2 < 3) = -1.
    const int common = a_length < b_length ? a_length : b_length;
    const int order = std::memcmp(a, b, common);
    if (order != 0) {
        return order;
    }
    // Subtracting the two bool results yields exactly -1, 0 or 1, the same range the numeric cases
    // return.
    return (a_length > b_length) - (a_length < b_length);
}

// The first four bytes of a numeric key; a shorter key counts as padded with zeros.
uint32_t numeric_bits(const unsigned char* key, int length) {
    // At most four bytes are copied and any bytes past the fourth are ignored, so two numeric keys
    // that agree in their first four bytes compare equal. Example: the 2-byte key {0x01, 0x02} is
    // read as {0x01, 0x02, 0, 0}.
    unsigned char word[4] = {0, 0, 0, 0};
    std::memcpy(word, key, length < 4 ? length : 4);
    return static_cast<uint32_t>(load32(word));
}

// The built-in types from BT_KEY_BYTES through BT_KEY_FLOAT are always comparable here. A custom
// type needs a compare callback; without one, every search in this file fails with BT_CANTSEARCH.
bool searchable(const bt_handle* handle) {
    const int type = handle->super.key_type;
    return (type >= BT_KEY_BYTES && type <= BT_KEY_FLOAT) ||
           (type == BT_KEY_CUSTOM && handle->compare != nullptr);
}

// Only for a searchable handle.
int compare_keys(const bt_handle* handle, const unsigned char* a, int a_length,
                 const unsigned char* b, int b_length) {
    switch (handle->super.key_type) {
    case BT_KEY_BYTES:
        return compare_bytes(a, a_length, b, b_length);
    case BT_KEY_INT:
    // Both integer types read the same 32 bits as a signed value, so the bits 0xFFFFFFFF read as
    // -1 and sort before a key whose bits are 0.
    case BT_KEY_INT2: {
        const auto x = static_cast<int32_t>(numeric_bits(a, a_length));
        const auto y = static_cast<int32_t>(numeric_bits(b, b_length));
        return (x > y) - (x < y);
    }
    // The bits are moved into floats with memcpy rather than by a pointer cast. Because both > and
    // < are false for a NaN, a NaN key compares equal to every key.
    case BT_KEY_FLOAT: {
        float x;
        float y;
        const uint32_t x_bits = numeric_bits(a, a_length);
        const uint32_t y_bits = numeric_bits(b, b_length);
        std::memcpy(&x, &x_bits, 4);
        std::memcpy(&y, &y_bits, 4);
        return (x > y) - (x < y);
    }
    // Only BT_KEY_CUSTOM reaches this point, and searchable() has already required its callback to
    // be set.
    default:
        return handle->compare(a, a_length, b, b_length);
    }
}

// Binary search of one page: 0 when the key is there (position = its index), 1 when it is not
// (position = where it would go, so the value there, or the high pointer past the last key, is
// the child to follow), -1 when the page cannot be searched.
template <class Compare>
int search_keys(const PageView& view, const unsigned char* key, int length, Compare compare,
                int* position) {
    // Keys are stored back to back with no separators. The ends array holds each key's end offset,
    // so key i runs from ends[i-1] (from 0 when i is 0) up to ends[i]. Example: ends {3, 5, 9}
    // make key 1 bytes 3 to 5, 2 bytes long.
    const unsigned char* keys = view.keys();
    const unsigned char* ends = view.page + view.ends_start();
    int low = 0;
    int high = view.count() - 1;
    int place = 0;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int32_t start = middle == 0 ? 0 : load32(ends + 4 * (middle - 1));
        const int32_t end = load32(ends + 4 * middle);
        const int order = compare(key, length, keys + start, end - start);
        if (order < 0) {
            high = middle - 1;
            // place ends as the index of the first key greater than the search key. Example: keys
            // {b, d, f} searched for "e": middle 1 ("d") is smaller, so low and place become 2;
            // middle 2 ("f") is larger, so high becomes 1. The result is 1 with position 2. An
            // empty page returns 1 with position 0.
            place = middle;
        } else if (order > 0) {
            low = middle + 1;
            place = middle + 1;
        } else {
            *position = middle;
            return 0;
        }
    }
    *position = place;
    return 1;
}

int search_page(const bt_handle* handle, const PageView& view, const unsigned char* key, int length,
                int* position) {
    // The check comes before the page is read, so an uncomparable key type never reaches
    // compare_keys.
    if (!searchable(handle)) {
        return -1;
    }
    // Byte keys get a lambda that captures nothing and skips the key-type switch in each
    // comparison. Every other type goes through compare_keys.
    if (handle->super.key_type == BT_KEY_BYTES) {
        return search_keys(
            view, key, length,
            [](const unsigned char* a, int a_length, const unsigned char* b, int b_length) {
                return compare_bytes(a, a_length, b, b_length);
            },
            position);
    }
    return search_keys(
        view, key, length,
        [handle](const unsigned char* a, int a_length, const unsigned char* b, int b_length) {
            return compare_keys(handle, a, a_length, b, b_length);
        },
        position);
}

// The length bound is tested before the null check, so a null key passed with length 0 reports
// BT_ZEROKEY rather than BT_BADARGUMENT. The largest key allowed is bt_maxkey of the page size.
int check_key_length(bt_handle* handle, const void* key, int length) {
    if (length > bt_maxkey(handle->super.page_size)) {
        return set_error(handle, BT_KEYTOOBIG);
    }
    if (length < 1) {
        return set_error(handle, BT_ZEROKEY);
    }
    if (key == nullptr) {
        return set_error(handle, BT_BADARGUMENT);
    }
    return 0;
}

// ---- Building pages ----

void write_header(unsigned char* page, int32_t left, int32_t right, int32_t high, int count,
                  int key_bytes) {
    store32(page + kLeftWord, left);
    store32(page + kRightWord, right);
    store32(page + kHighWord, high);
    store32(page + kCountWord, count);
    store32(page + kKeyBytesWord, key_bytes);
}

// Room a page needs: the header, the key bytes, the padding after them, and 8 bytes for each key
// (a 4-byte end offset and a 4-byte value). The padding depends only on key_bytes modulo 4, which
// the & 3 selects.
int64_t bytes_needed(int64_t key_bytes, int64_t count) {
    return kKeysStart + key_bytes + padding_after(static_cast<int>(key_bytes & 3)) + 8 * count;
}

// Padding and the unused tail are zeroed, so that a page's bytes depend only on its contents.
void finish_page(unsigned char* page, int page_size, int key_bytes, int count) {
    // Both the padding and everything past the values array are cleared.
    std::memset(page + kKeysStart + key_bytes, 0, padding_after(key_bytes));
    const int used = kKeysStart + key_bytes + padding_after(key_bytes) + 8 * count;
    std::memset(page + used, 0, page_size - used);
}

void build_page(unsigned char* page, int page_size, int32_t left, int32_t right, int32_t high,
                const Entry* entries, int count) {
    // Keys are copied first, because the position of the ends array depends on their total size.
    // The caller must already know that the entries fit; split_page checks this with bytes_needed
    // before it builds.
    int key_bytes = 0;
    for (int i = 0; i < count; ++i) {
        std::memcpy(page + kKeysStart + key_bytes, entries[i].key, entries[i].length);
        key_bytes += entries[i].length;
    }
    write_header(page, left, right, high, count, key_bytes);
    unsigned char* ends = page + kKeysStart + key_bytes + padding_after(key_bytes);
    unsigned char* values = ends + 4 * count;
    // end accumulates the key lengths. Example: lengths {3, 2} give ends {3, 5}.
    int32_t end = 0;
    for (int i = 0; i < count; ++i) {
        end += entries[i].length;
        store32(ends + 4 * i, end);
        store32(values + 4 * i, entries[i].value);
    }
    finish_page(page, page_size, key_bytes, count);
}

// The page of source with (key, value) added at position.
void build_insert(unsigned char* page, int page_size, const PageView& source, int position,
                  const unsigned char* key, int length, int32_t value) {
    const int count = source.count();
    const int key_bytes = source.key_bytes();
    // before is the byte offset at which the key now at position starts. The new key goes there,
    // and every later key shifts right by length.
    const int32_t before = source.end(position - 1);
    write_header(page, source.left(), source.right(), source.high(), count + 1, key_bytes + length);
    unsigned char* keys = page + kKeysStart;
    std::memcpy(keys, source.keys(), before);
    std::memcpy(keys + before, key, length);
    std::memcpy(keys + before + length, source.keys() + before, key_bytes - before);

    const int new_bytes = key_bytes + length;
    unsigned char* ends = keys + new_bytes + padding_after(new_bytes);
    unsigned char* values = ends + 4 * (count + 1);
    const unsigned char* old_ends = source.page + source.ends_start();
    const unsigned char* old_values = source.page + source.values_start();
    std::memcpy(ends, old_ends, 4 * position);
    // The new key ends at before + length, and each later end grows by length. Example: ends {3,
    // 5} with a 4-byte key inserted at position 1 give before 3 and new ends {3, 7, 9}.
    store32(ends + 4 * position, before + length);
    for (int i = position; i < count; ++i) {
        store32(ends + 4 * (i + 1), load32(old_ends + 4 * i) + length);
    }
    std::memcpy(values, old_values, 4 * position);
    store32(values + 4 * position, value);
    // Values after position move up one slot, so each key keeps its own value or child.
    std::memcpy(values + 4 * (position + 1), old_values + 4 * position, 4 * (count - position));
    finish_page(page, page_size, new_bytes, count + 1);
}

// The page of source without the entry at position. In an inner page the position may be the
// key count (the high child goes): then the last key goes and its child becomes the high child.
void build_delete(unsigned char* page, int page_size, const PageView& source, int position) {
    const int count = source.count();
    int32_t high = source.high();
    // Example: an inner page with keys {k0, k1}, children {c0, c1} and high pointer h, deleting
    // position 2, removes k1 and makes c1 the new high child. The old high h is dropped.
    if (!source.is_leaf() && position == count) {
        position = count - 1;
        high = source.value(position);
    }
    const int key_bytes = source.key_bytes();
    const int32_t start = source.end(position - 1);
    // length is the size of the removed key. Every end after it shrinks by this amount.
    const int32_t length = source.end(position) - start;
    write_header(page, source.left(), source.right(), high, count - 1, key_bytes - length);
    unsigned char* keys = page + kKeysStart;
    std::memcpy(keys, source.keys(), start);
    std::memcpy(keys + start, source.keys() + start + length, key_bytes - start - length);

    const int new_bytes = key_bytes - length;
    unsigned char* ends = keys + new_bytes + padding_after(new_bytes);
    unsigned char* values = ends + 4 * (count - 1);
    const unsigned char* old_ends = source.page + source.ends_start();
    const unsigned char* old_values = source.page + source.values_start();
    std::memcpy(ends, old_ends, 4 * position);
    // Example: ends {3, 7, 9} with position 1 removed (start 3, length 4) give ends {3, 5}.
    for (int i = position + 1; i < count; ++i) {
        store32(ends + 4 * (i - 1), load32(old_ends + 4 * i) - length);
    }
    std::memcpy(values, old_values, 4 * position);
    std::memcpy(values + 4 * position, old_values + 4 * (position + 1), 4 * (count - position - 1));
    finish_page(page, page_size, new_bytes, count - 1);
}

// Splits the keys of source plus (key, value) at position into a left page (which will live at
// new_offset, before the old page) and a right page (which stays at the old page's offset).
// The left page closes after the first key that takes its bytes + 8 x index + 24 past half a
// page. In a leaf that key stays left and a copy becomes the separator; in an inner page it
// moves up as the separator and its child becomes the left page's high pointer. The separator
// is left in handle->separator.
int split_page(bt_handle* handle, const PageView& source, int32_t old_offset, int position,
               const unsigned char* key, int length, int32_t value, int32_t new_offset,
               unsigned char* left_page, unsigned char* right_page) {
    // count includes the new entry. The entries point into the source page and into the new key,
    // so neither may change until both build_page calls are done. The Entry vector lives on the
    // handle and is reused from one split to the next.
    const int page_size = handle->super.page_size;
    const int count = source.count() + 1;
    std::vector<Entry>& entries = handle->split_entries;
    entries.resize(count);
    // i walks the merged list and from walks the source page. The new entry takes slot position,
    // and the source entries fill the other slots in order.
    for (int i = 0, from = 0; i < count; ++i) {
        if (i == position) {
            entries[i] = Entry{key, length, value};
            continue;
        }
        const int32_t start = source.end(from - 1);
        entries[i] = Entry{source.keys() + start, source.end(from) - start, source.value(from)};
        ++from;
    }
    const int threshold = page_size / 2;
    int close = -1;
    int64_t left_bytes = 0;
    for (int i = 0; i < count; ++i) {
        left_bytes += entries[i].length;
        // Example: a 4096-byte page (threshold 2048) of 100-byte keys. After index i, left_bytes
        // is 100(i+1), and 100(i+1) + 8i + 24 > 2048 first holds at i = 18. A leaf then keeps 19
        // entries on the left. If no index passes the threshold, close stays -1 and the split is
        // refused as corrupt below.
        if (left_bytes + 8 * int64_t{i} + 24 > threshold) {
            close = i;
            break;
        }
    }
    const bool leaf = source.is_leaf();
    // In an inner page the entry at close belongs to neither half: its key goes up and its child
    // becomes the left page's high pointer. Its length is therefore counted in neither size below.
    const int left_count = leaf ? close + 1 : close;
    const int right_count = count - close - 1;
    int64_t left_size = 0;
    int64_t right_size = 0;
    for (int i = 0; i < count; ++i) {
        if (i < left_count) {
            left_size += entries[i].length;
        } else if (i > close) {
            right_size += entries[i].length;
        }
    }
    if (close < 0 || bytes_needed(left_size, left_count) > page_size ||
        bytes_needed(right_size, right_count) > page_size) {
        return set_error(handle, BT_CORRUPT);
    }
    // separator was sized in set_up to the largest key allowed, so any key that passed
    // check_key_length fits.
    std::memcpy(handle->separator.data(), entries[close].key, entries[close].length);
    handle->separator_length = entries[close].length;

    const int32_t left_high = leaf ? kNoPage : entries[close].value;
    // The links become old left <-> new left page <-> old offset (the right half) <-> old right.
    // Keys up to the separator stay on the left, and an equal key searched in the parent lands on
    // the separator's entry, which points to the left page.
    build_page(left_page, page_size, source.left(), old_offset, left_high, entries.data(),
               left_count);
    build_page(right_page, page_size, new_offset, source.right(), source.high(),
               entries.data() + close + 1, right_count);
    return 0;
}

// ---- Walking down ----

bool depth_fits(bt_handle* handle, const unsigned char* page, int depth) {
    const bool leaf = PageView{page}.is_leaf();
    // A page is a leaf exactly when it sits at depth levels - 1. A pointer that reaches a page at
    // the wrong level is reported as BT_CORRUPT, and this also limits any descent to levels pages.
    if (leaf != (depth == handle->super.levels - 1)) {
        set_error(handle, BT_CORRUPT);
        return false;
    }
    return true;
}

// Reads the page at offset at the given depth of the tree: leaves are exactly at the last level.
bt_cachebuf* get_tree_page(bt_handle* handle, int32_t offset, int depth) {
    bt_cachebuf* buffer = get_page(handle, offset);
    if (buffer != nullptr && !depth_fits(handle, buffer->page, depth)) {
        // The buffer is given back before the failure is reported, so a rejected page is never
        // left in use.
        put_page(handle, buffer);
        return nullptr;
    }
    return buffer;
}

// The same for a page only read.
bool view_tree_page(bt_handle* handle, int32_t offset, int depth, PageRef* view) {
    if (!view_page(handle, offset, view)) {
        return false;
    }
    if (!depth_fits(handle, view->page, depth)) {
        release_view(handle, view);
        return false;
    }
    return true;
}

// Descends from the root to the leaf where key belongs, recording in the path the page and child
// index taken at each level. The leaf comes back in a buffer in use when it is to be changed.
bool seek(bt_handle* handle, const unsigned char* key, int length, bool to_change, PageRef* leaf) {
    const int levels = handle->super.levels;
    // path gets one entry per level. Each inner level records the page offset and the child index
    // taken there, and insert_key and delete_key later climb back along them. The leaf's index
    // slot is filled with 0.
    handle->path.resize(levels);
    int32_t offset = handle->super.root;
    for (int depth = 0; depth < levels - 1; ++depth) {
        PageRef view;
        if (!view_tree_page(handle, offset, depth, &view)) {
            return false;
        }
        const PageView page{view.page};
        int position = 0;
        if (search_page(handle, page, key, length, &position) < 0) {
            release_view(handle, &view);
            set_error(handle, BT_CANTSEARCH);
            return false;
        }
        handle->path[depth] = PathEntry{offset, position};
        // Example: keys {b, d}, children {c0, c1}, high pointer h. Key "e" gets position 2 and
        // follows h. Key "c" gets position 1 and follows c1. Key "d" is found at position 1 and
        // also follows c1.
        offset = position < page.count() ? page.value(position) : page.high();
        release_view(handle, &view);
    }
    handle->path[levels - 1] = PathEntry{offset, 0};
    // A lookup reads the leaf only. A change takes it as a buffer that the caller must return with
    // put_page on every path.
    if (!to_change) {
        return view_tree_page(handle, offset, levels - 1, leaf);
    }
    leaf->buffer = get_tree_page(handle, offset, levels - 1);
    leaf->page = leaf->buffer != nullptr ? leaf->buffer->page : nullptr;
    return leaf->buffer != nullptr;
}

void forget_walk_key(bt_handle* handle) {
    // -1 means the walk has no previous key, so the next traverse step skips its ordering check.
    handle->walk_key_length = -1;
}

// ---- Operations ----

int find_key(bt_handle* handle, const unsigned char* key, int length, int32_t* value) {
    PageRef leaf;
    if (!seek(handle, key, length, false, &leaf)) {
        return -1;
    }
    const PageView view{leaf.page};
    int position = 0;
    const int found = search_page(handle, view, key, length, &position);
    if (found < 0) {
        release_view(handle, &leaf);
        return set_error(handle, BT_CANTSEARCH);
    }
    // The cursor is set from the lookup, so a later traverse continues from this key or from the
    // gap where it would sit.
    handle->current_page = handle->path.back().page;
    forget_walk_key(handle);
    if (found == 0) {
        handle->current_index = position;
        if (value != nullptr) {
            *value = view.value(position);
        }
    } else {
        // On a miss the cursor marks the key just before the gap, and between_keys records that it
        // is a gap. Example: leaf {a, c, e} and key "d" give position 2 and current_index 1. A
        // next step then returns "e" and a previous step returns "c".
        handle->current_index = position - 1;
    }
    handle->between_keys = found != 0;
    release_view(handle, &leaf);
    handle->error = BT_OK;
    return found;
}

int replace_value(bt_handle* handle, bt_cachebuf* leaf, int position, int32_t value) {
    // Only the 4-byte value changes, so only those bytes are marked as changed and the keys and
    // ends stay as they are.
    const int at = PageView{leaf->page}.values_start() + 4 * position;
    store32(leaf->page + at, value);
    mark_changed(leaf, at, at + 4);
    return put_page(handle, leaf);
}

// Replaces a page by a copy with one more entry.
int insert_in_page(bt_handle* handle, bt_cachebuf* page, int position, int length, int32_t value) {
    // get_page with kNoPage gives a blank buffer. The new page is built there and then given the
    // old page's offset with assign_offset. The key comes from travel_key because at inner levels
    // that holds the separator swapped in by insert_key.
    bt_cachebuf* scratch = get_page(handle, kNoPage);
    if (scratch == nullptr) {
        put_page(handle, page);
        return -1;
    }
    build_insert(scratch->page, handle->super.page_size, PageView{page->page}, position,
                 handle->travel_key.data(), length, value);
    assign_offset(handle, scratch, page->offset);
    const int written = put_page(handle, scratch);
    const int released = put_page(handle, page);
    // Both buffers are always returned, so neither stays in use after a failure.
    return written != 0 || released != 0 ? -1 : 0;
}

// Splits page around the travelling key. On success the separator is in handle->separator and
// *new_offset holds the new left page.
int split(bt_handle* handle, bt_cachebuf* page, int position, int length, int32_t value,
          int32_t* new_offset) {
    const PageView view{page->page};
    const int32_t old_offset = page->offset;
    // old_left is read before any page is rebuilt, because the old left neighbour must be told
    // about the new page that now sits between them.
    const int32_t old_left = view.left();
    *new_offset = new_page(handle);
    bt_cachebuf* left = *new_offset == kNoPage ? nullptr : get_page(handle, kNoPage);
    bt_cachebuf* right = left == nullptr ? nullptr : get_page(handle, kNoPage);
    // A failure at any step returns whichever blank buffers were taken, together with the page
    // being split.
    if (right == nullptr ||
        split_page(handle, view, old_offset, position, handle->travel_key.data(), length, value,
                   *new_offset, left->page, right->page) != 0) {
        if (left != nullptr) {
            put_page(handle, left);
        }
        if (right != nullptr) {
            put_page(handle, right);
        }
        put_page(handle, page);
        return -1;
    }
    // The right half keeps the old offset, so the parent's existing pointer still reaches it, and
    // the old right neighbour's left link stays correct. Only the new left half needs a new entry
    // in the parent.
    assign_offset(handle, left, *new_offset);
    assign_offset(handle, right, old_offset);
    // The new page first: until the pages around it are written nothing points at it.
    int failed = put_page(handle, left);
    if (old_left != kNoPage) {
        bt_cachebuf* sibling = get_page(handle, old_left);
        if (sibling == nullptr) {
            failed = -1;
        } else {
            store32(sibling->page + kRightWord, *new_offset);
            mark_changed(sibling, kRightWord, kRightWord + 4);
            // Failures are ORed together so that every buffer is still returned and any single
            // failure turns the result into -1.
            failed |= put_page(handle, sibling);
        }
    }
    failed |= put_page(handle, right);
    failed |= put_page(handle, page);
    return failed != 0 ? -1 : 0;
}

// The new root holds one key, the separator. Its value is the new left child and its high pointer
// is old_root, which now holds the right half. levels grows by one, and superblock_changed marks
// the superblock for writing.
int grow_root(bt_handle* handle, int32_t old_root, int32_t left_child) {
    const int32_t root_offset = new_page(handle);
    if (root_offset == kNoPage) {
        return -1;
    }
    bt_cachebuf* root = get_page(handle, kNoPage);
    if (root == nullptr) {
        return -1;
    }
    const Entry separator{handle->separator.data(), handle->separator_length, left_child};
    build_page(root->page, handle->super.page_size, kNoPage, kNoPage, old_root, &separator, 1);
    assign_offset(handle, root, root_offset);
    if (put_page(handle, root) != 0) {
        return -1;
    }
    handle->super.root = root_offset;
    handle->super.levels += 1;
    handle->superblock_changed = true;
    return 0;
}

int insert_key(bt_handle* handle, const unsigned char* key, int length, int32_t value,
               bool replace) {
    PageRef leaf;
    if (!seek(handle, key, length, true, &leaf)) {
        return -1;
    }
    bt_cachebuf* page = leaf.buffer;
    int position = 0;
    const int found = search_page(handle, PageView{page->page}, key, length, &position);
    if (found < 0) {
        put_page(handle, page);
        return set_error(handle, BT_CANTSEARCH);
    }
    // With replace false, an existing key is rejected and the leaf is returned unchanged.
    if (found == 0 && !replace) {
        put_page(handle, page);
        return set_error(handle, BT_DUPKEY);
    }
    // changing is set before the first page is altered. finish_change and drop_half_change read it
    // to tell a failure that touched nothing from one that left pages half changed.
    handle->changing = true;
    if (found == 0) {
        return replace_value(handle, page, position, value);
    }
    std::memcpy(handle->travel_key.data(), key, length);
    const int64_t page_size = handle->super.page_size;
    for (int level = handle->super.levels - 1;; --level) {
        const PageView view{page->page};
        // Room test before inserting: current key bytes, the new key, 8 per existing key and 32
        // more must stay below the page size. Example: a 4096-byte page with 3000 key bytes, 100
        // keys and a 50-byte key needs 3882, which fits in place.
        if (view.key_bytes() + int64_t{length} + 8 * int64_t{view.count()} + 32 < page_size) {
            return insert_in_page(handle, page, position, length, value);
        }
        const int32_t old_offset = page->offset;
        int32_t new_offset = kNoPage;
        // split returns page itself on every path, so nothing is returned here after a failure.
        if (split(handle, page, position, length, value, &new_offset) != 0) {
            return -1;
        }
        if (level == 0) {
            return grow_root(handle, old_offset, new_offset);
        }
        // The separator, pointing at the new left page, goes into the parent where the descent
        // passed.
        std::swap(handle->travel_key, handle->separator);
        // The swap moves the separator into travel_key for the next round without copying. The old
        // travel key left in separator is overwritten by the next split_page.
        length = handle->separator_length;
        value = new_offset;
        page = get_tree_page(handle, handle->path[level - 1].page, level - 1);
        if (page == nullptr) {
            return -1;
        }
        // The separator goes in at the index the descent took. The entry that was there moves up
        // one slot and still points at the old offset, now the right half, while the separator's
        // value points at the new left page.
        position = handle->path[level - 1].index;
    }
}

// Joins the two neighbours of a page being removed: the left one's right link becomes right, and
// the right one's left link becomes left. An end marked kNoPage is skipped.
int unlink_siblings(bt_handle* handle, int32_t left, int32_t right) {
    if (left != kNoPage) {
        bt_cachebuf* sibling = get_page(handle, left);
        if (sibling == nullptr) {
            return -1;
        }
        store32(sibling->page + kRightWord, right);
        mark_changed(sibling, kRightWord, kRightWord + 4);
        if (put_page(handle, sibling) != 0) {
            return -1;
        }
    }
    if (right != kNoPage) {
        bt_cachebuf* sibling = get_page(handle, right);
        if (sibling == nullptr) {
            return -1;
        }
        store32(sibling->page + kLeftWord, left);
        mark_changed(sibling, kLeftWord, kLeftWord + 4);
        if (put_page(handle, sibling) != 0) {
            return -1;
        }
    }
    return 0;
}

int delete_key(bt_handle* handle, const unsigned char* key, int length) {
    PageRef leaf;
    if (!seek(handle, key, length, true, &leaf)) {
        return -1;
    }
    bt_cachebuf* page = leaf.buffer;
    int position = 0;
    const int found = search_page(handle, PageView{page->page}, key, length, &position);
    // An absent key returns 1 with BT_OK, and changing stays false because no page was touched.
    if (found != 0) {
        put_page(handle, page);
        if (found < 0) {
            return set_error(handle, BT_CANTSEARCH);
        }
        handle->error = BT_OK;
        return 1;
    }
    handle->changing = true;
    const int page_size = handle->super.page_size;
    for (int level = handle->super.levels - 1;; --level) {
        const PageView view{page->page};
        const int count = view.count();
        const bool is_root = level == 0;
        // count here is before the removal. The root can only reach zero entries while climbing,
        // when it had only a high pointer and that child was just removed. It is rewritten as an
        // empty page, and levels drops back to 1.
        if (is_root && count == 0) {
            // The root's last child went: the tree is empty again.
            write_header(page->page, kNoPage, kNoPage, kNoPage, 0, 0);
            finish_page(page->page, page_size, 0, 0);
            mark_changed(page, 0, page_size);
            handle->super.levels = 1;
            handle->superblock_changed = true;
            return put_page(handle, page);
        }
        // The page stays when something is left after the removal: several entries, the root, or
        // an inner page with one key, which keeps one child either way. Example: an inner page
        // {k0} with child c0 and high pointer h, losing position 0, keeps h. A single-key leaf, or
        // an inner page with only a high pointer, is removed instead.
        if (count > 1 || is_root || (count == 1 && !view.is_leaf())) {
            bt_cachebuf* scratch = get_page(handle, kNoPage);
            if (scratch == nullptr) {
                put_page(handle, page);
                return -1;
            }
            build_delete(scratch->page, page_size, view, position);
            assign_offset(handle, scratch, page->offset);
            const int written = put_page(handle, scratch);
            const int released = put_page(handle, page);
            return written != 0 || released != 0 ? -1 : 0;
        }
        // A leaf losing its only key, or an inner page that lost its only child: the page goes
        // and its parent loses the entry that pointed at it.
        const int32_t offset = page->offset;
        // The offset and both links are read before the buffer is returned, because the unlink and
        // free steps need them afterwards.
        const int32_t left = view.left();
        const int32_t right = view.right();
        put_page(handle, page);
        if (unlink_siblings(handle, left, right) != 0 || free_page(handle, offset) != 0) {
            return -1;
        }
        page = get_tree_page(handle, handle->path[level - 1].page, level - 1);
        if (page == nullptr) {
            return -1;
        }
        // The parent's entry at this index pointed to the removed page, so the next round removes
        // it. An index equal to the key count means the high pointer, which build_delete handles.
        position = handle->path[level - 1].index;
    }
}

int goto_end(bt_handle* handle, int where) {
    // Goes down the first child (value 0, or the high pointer when there are no keys) for a start,
    // and down the high pointer for an end. The depth check in view_tree_page bounds the loop.
    int32_t offset = handle->super.root;
    for (int depth = 0;; ++depth) {
        PageRef view;
        if (!view_tree_page(handle, offset, depth, &view)) {
            return -1;
        }
        const PageView page{view.page};
        if (page.is_leaf()) {
            handle->current_page = offset;
            // The cursor sits just outside the leaf: at -1 so that a next step yields key 0, or at
            // count so that a previous step yields the last key.
            handle->current_index = where == BT_END ? page.count() : -1;
            handle->between_keys = false;
            release_view(handle, &view);
            break;
        }
        offset = where == BT_END || page.count() == 0 ? page.high() : page.value(0);
        release_view(handle, &view);
    }
    forget_walk_key(handle);
    handle->error = BT_OK;
    return 0;
}

// One step of a walk. Besides the page checks it guards against a damaged sibling chain: each
// step must land beyond the key returned last, each page reached must point back at the page it
// was reached from, and a run of empty pages cannot be longer than the file.
int traverse(bt_handle* handle, int direction, void* key_buffer, int buffer_size, int* key_length,
             int32_t* value) {
    const bool forward = direction == BT_NEXT;
    // There is no cursor after open and after each insert or delete (run_change clears it). The
    // walk then starts from whichever end the direction begins at.
    if (handle->current_page == kNoPage && goto_end(handle, forward ? BT_START : BT_END) != 0) {
        return -1;
    }
    const int leaf_depth = handle->super.levels - 1;
    int32_t page = handle->current_page;
    PageRef leaf;
    if (!view_tree_page(handle, page, leaf_depth, &leaf)) {
        return -1;
    }
    int index = handle->current_index + (forward ? 1 : -1);
    // When a find missed, current_index already names the key before the gap, so a backward step
    // returns that key itself.
    if (!forward && handle->between_keys) {
        index = handle->current_index;
    }
    int32_t hops = 0;
    // The loop moves along sibling leaves while the index is outside the page, so empty leaves are
    // passed over.
    while (index < 0 || index >= PageView{leaf.page}.count()) {
        const PageView view{leaf.page};
        const int32_t next = forward ? view.right() : view.left();
        // At the end of the chain the cursor is parked past the last key in this direction, the
        // outputs are zeroed, and the return value is the direction code itself, telling the
        // caller the walk is over.
        if (next == kNoPage) {
            handle->current_page = page;
            handle->current_index = forward ? view.count() : -1;
            handle->between_keys = false;
            release_view(handle, &leaf);
            if (key_length != nullptr) {
                *key_length = 0;
            }
            if (value != nullptr) {
                *value = 0;
            }
            forget_walk_key(handle);
            handle->error = BT_OK;
            return direction;
        }
        release_view(handle, &leaf);
        // Each hop counts toward the number of pages in the file, so a chain that loops back on
        // itself ends with BT_CORRUPT instead of running forever.
        if (++hops > page_count(handle)) {
            return set_error(handle, BT_CORRUPT);
        }
        if (!view_tree_page(handle, next, leaf_depth, &leaf)) {
            return -1;
        }
        const PageView reached{leaf.page};
        if ((forward ? reached.left() : reached.right()) != page) {
            release_view(handle, &leaf);
            return set_error(handle, BT_CORRUPT);
        }
        page = next;
        // An empty page gives index -1 going backward, and 0 that is not below a count of 0 going
        // forward, so the loop moves on.
        index = forward ? 0 : reached.count() - 1;
    }
    const PageView view{leaf.page};
    const int32_t start = view.end(index - 1);
    const int length = view.end(index) - start;
    const unsigned char* key = view.keys() + start;
    if (handle->walk_key_length >= 0) {
        if (!searchable(handle)) {
            release_view(handle, &leaf);
            return set_error(handle, BT_CANTSEARCH);
        }
        const int order =
            compare_keys(handle, key, length, handle->walk_key.data(), handle->walk_key_length);
        // Forward steps must return a strictly greater key and backward steps a strictly smaller
        // one than the key returned last. An equal key counts as a broken chain.
        if (forward ? order <= 0 : order >= 0) {
            release_view(handle, &leaf);
            return set_error(handle, BT_CORRUPT);
        }
    }
    // The cursor and walk key are not updated on this failure, so the same step can be repeated
    // with a larger buffer.
    if (length > buffer_size) {
        release_view(handle, &leaf);
        return set_error(handle, BT_BUFTOOSMALL);
    }
    std::memcpy(key_buffer, key, length);
    // walk_key was sized in set_up to the largest key allowed.
    std::memcpy(handle->walk_key.data(), key, length);
    handle->walk_key_length = length;
    if (key_length != nullptr) {
        *key_length = length;
    }
    if (value != nullptr) {
        *value = view.value(index);
    }
    handle->current_page = page;
    handle->current_index = index;
    handle->between_keys = false;
    release_view(handle, &leaf);
    handle->error = BT_OK;
    return 0;
}

// Deferred mode and groups: when the cache has grown too far with pages waiting for the commit,
// commit now, between operations, where the tree is whole.
int sync_if_grown(bt_handle* handle) {
    const bool deferred = handle->cache_mode == BT_CACHE_DEFERRED;
    // Example: a 4096-byte page gives sync_limit 1024. With cache size 1, base_buffers is 5, so a
    // commit runs once buffer_count passes 1029.
    if ((!deferred && !handle->in_group) ||
        handle->buffer_count <= handle->base_buffers + handle->sync_limit) {
        return 0;
    }
    return commit_changes(handle, deferred);
}

// Deferred mode: an insert or delete that failed after it began to change pages (a split cut
// short by a damaged sibling, a failed write of an evicted page) has left half a change in
// memory, which no later sync may write. Every change since the last sync goes, and the handle
// is failed, so that the sync or close that would have written them says they were lost.
void drop_half_change(bt_handle* handle) {
    // The changes are dropped first, then the cached pages are forgotten, and only then is the
    // handle marked failed.
    drop_changes(handle);
    forget_cached_pages(handle);
    fail_handle(handle);
}

// Immediate modes: an insert or delete, or the group it belongs to, reaches the file whole or
// not at all. One that fails is dropped, with the rest of its group.
int finish_change(bt_handle* handle, int result) {
    if (handle->cache_mode == BT_CACHE_DEFERRED) {
        // In deferred mode a failure before any page changed leaves the cache as it was, and
        // success leaves the changes waiting for a later sync.
        if (result < 0 && (handle->changing || handle->failed)) {
            drop_half_change(handle);
        }
        return result;
    }
    // Inside a group a successful change stays held until bt_commit.
    if (result >= 0 && handle->in_group) {
        return result;
    }
    // A single change, or a failure inside a group, ends the holding and the group. A failure
    // drops every change held since the group began.
    handle->holding = false;
    handle->in_group = false;
    if (result < 0) {
        drop_changes(handle);
        return result;
    }
    // A commit that fails turns even a successful change into -1.
    return commit_changes(handle, false) != 0 ? -1 : result;
}

// ---- Opening ----

struct OpenOptions {
    const char* path = nullptr;
    int page_size = 4096;
    int cache_size = 1;
    int cache_mode = BT_CACHE_IMMEDIATE;
    int open_flags = 0;
    int permission = 0600;
    int magic = BT_MAGIC;
    int key_type = BT_KEY_BYTES;
    bt_compare_fn compare = nullptr;
    const void* label = nullptr;
    // -1 means no label is written at open. Any other length makes set_up write the label.
    int label_length = -1;
    int required_key_type = -1; // none
};

constexpr int kMaxCacheSize = 1 << 20;

// Reads tagged arguments until BT_OPT_END, and each tag consumes its own arguments. An unknown tag
// stops the read with BT_BADARGUMENT because the arguments after it cannot be read. A page size
// below the minimum is raised to it, and a negative cache size becomes 0.
int read_options(OpenOptions* options, va_list arguments) {
    for (;;) {
        const int tag = va_arg(arguments, int);
        switch (tag) {
        case BT_OPT_END:
            return 0;
        case BT_OPT_PATH:
            options->path = va_arg(arguments, const char*);
            break;
        case BT_OPT_PAGESIZE:
            options->page_size = va_arg(arguments, int);
            if (options->page_size < kMinPageSize) {
                options->page_size = kMinPageSize;
            }
            if (options->page_size > kMaxPageSize) {
                return set_error(nullptr, BT_BADARGUMENT);
            }
            break;
        case BT_OPT_CACHESIZE:
            options->cache_size = va_arg(arguments, int);
            if (options->cache_size < 0) {
                options->cache_size = 0;
            }
            if (options->cache_size > kMaxCacheSize) {
                return set_error(nullptr, BT_BADARGUMENT);
            }
            break;
        case BT_OPT_CACHEMODE:
            options->cache_mode = va_arg(arguments, int);
            if (options->cache_mode < BT_CACHE_NONE || options->cache_mode > BT_CACHE_DEFERRED) {
                return set_error(nullptr, BT_BADARGUMENT);
            }
            break;
        case BT_OPT_OPENFLAGS:
            options->open_flags = va_arg(arguments, int);
            break;
        case BT_OPT_PERMISSION:
            options->permission = va_arg(arguments, int);
            break;
        case BT_OPT_MAGIC:
            options->magic = va_arg(arguments, int);
            break;
        case BT_OPT_KEYTYPE:
            options->key_type = va_arg(arguments, int);
            if (options->key_type < BT_KEY_BYTES || options->key_type > BT_KEY_CUSTOM) {
                return set_error(nullptr, BT_BADARGUMENT);
            }
            // Only a custom key type takes an extra argument, the compare callback.
            if (options->key_type == BT_KEY_CUSTOM) {
                options->compare = va_arg(arguments, bt_compare_fn);
            }
            break;
        case BT_OPT_REQUIREKEYTYPE:
            options->required_key_type = va_arg(arguments, int);
            // A custom type cannot be required, since the file does not record which callback its
            // keys were stored with.
            if (options->required_key_type < BT_KEY_BYTES ||
                options->required_key_type >= BT_KEY_CUSTOM) {
                return set_error(nullptr, BT_BADARGUMENT);
            }
            break;
        case BT_OPT_LABEL:
            options->label = va_arg(arguments, const void*);
            options->label_length = va_arg(arguments, int);
            // A label of length 0 may be null. A positive length needs a pointer.
            if (options->label_length < 0 ||
                (options->label == nullptr && options->label_length > 0)) {
                return set_error(nullptr, BT_BADARGUMENT);
            }
            break;
        default:
            return set_error(nullptr, BT_BADARGUMENT);
        }
    }
}

int create_file(bt_handle* handle, const OpenOptions& options) {
    const int page_size = options.page_size;
    // The fields follow the order load_file reads them in: magic, page size, levels 1, key type,
    // root at offset page_size, no free list, and end of file at 2 x page_size. Page 0 holds the
    // superblock and page 1 the empty root leaf.
    handle->super = Superblock{options.magic, page_size,    1, options.key_type, page_size,
                               kNoPage,       2 * page_size};
    std::vector<unsigned char> root(page_size, 0);
    write_header(root.data(), kNoPage, kNoPage, kNoPage, 0, 0);
    // The empty root before the superblock that names it.
    if (write_exact(handle, root.data(), page_size, page_size) != 0) {
        return -1;
    }
    return bt_writesuper(handle);
}

// Whether a superblock read from the file describes a tree this file can hold.
bool superblock_fits(const Superblock& super, int64_t file_size) {
    const int64_t page_size = super.page_size;
    if (page_size < kMinPageSize || page_size > kMaxPageSize) {
        return false;
    }
    const int64_t end = super.end_of_file;
    // Example: with 4096-byte pages and a 12288-byte file, the end must be 8192 or 12288.
    if (end < 2 * page_size || end % page_size != 0 || end > file_size) {
        return false;
    }
    auto valid = [&](int64_t offset) {
        return offset >= page_size && offset < end && offset % page_size == 0;
    };
    if (!valid(super.root) || (super.free_head != kNoPage && !valid(super.free_head))) {
        return false;
    }
    // Each level needs at least one page besides page 0. Example: an end of 12288 with 4096-byte
    // pages allows at most 2 levels.
    if (super.levels < 1 || super.levels > end / page_size - 1) {
        return false;
    }
    return super.key_type >= BT_KEY_BYTES && super.key_type <= BT_KEY_CUSTOM;
}

int load_file(bt_handle* handle, const OpenOptions& options) {
    // Pages are written at their offsets: append mode would put them all at the end.
    const int flags = (options.open_flags & ~(O_ACCMODE | O_APPEND)) | O_RDWR | O_CLOEXEC;
    handle->file = open(options.path, flags, static_cast<mode_t>(options.permission));
    if (handle->file < 0) {
        return set_os_error(handle, errno);
    }
    struct stat status {};
    if (fstat(handle->file, &status) != 0) {
        return set_os_error(handle, errno);
    }
    // The device and inode identify the opened file itself, apart from the path used to open it.
    handle->file_size = status.st_size;
    handle->file_device = status.st_dev;
    handle->file_inode = status.st_ino;
    std::error_code ignored;
    // The journal is named after the absolute path plus "-journal". Recovery runs before the
    // superblock is read, so what gets read is the recovered file.
    handle->journal_path = std::filesystem::absolute(options.path, ignored).string() + "-journal";
    if (recover_journal(handle) != 0) {
        return -1;
    }
    unsigned char bytes[kSuperblockBytes];
    bool short_read = false;
    const int got = read_exact(handle, bytes, kSuperblockBytes, 0, &short_read);
    if (got < 0) {
        return -1;
    }
    // A file with no bytes at all is set up as a new empty tree.
    if (got == 0) {
        std::fprintf(stderr, "No data read from file: %s\n", options.path);
        return create_file(handle, options);
    }
    // A superblock that is only partly present is treated as corrupt instead of being rewritten.
    if (got < kSuperblockBytes) {
        return set_error(handle, BT_CORRUPT);
    }
    Superblock& super = handle->super;
    int32_t* words[7] = {&super.magic, &super.page_size, &super.levels,     &super.key_type,
                         &super.root,  &super.free_head, &super.end_of_file};
    for (int i = 0; i < 7; ++i) {
        *words[i] = load32(bytes + 4 * i);
    }
    if (super.magic != options.magic || !superblock_fits(super, handle->file_size)) {
        return set_error(handle, BT_CORRUPT);
    }
    // Keys compared by another type than they were stored by would be found nowhere.
    if (options.required_key_type >= 0 && super.key_type != options.required_key_type) {
        return set_error(handle, BT_CORRUPT);
    }
    return 0;
}

int set_up(bt_handle* handle, const OpenOptions& options) {
    if (load_file(handle, options) != 0) {
        return -1;
    }
    if (options.label_length >= 0 &&
        bt_writelabel(handle, options.label, options.label_length) != 0) {
        return -1;
    }
    const int page_size = handle->super.page_size;
    handle->compare = options.compare;
    handle->cache_mode = options.cache_mode;
    // Four buffers are always there even with no cache, and a cache adds its size on top of them.
    handle->base_buffers = options.cache_mode == BT_CACHE_NONE ? 4 : options.cache_size + 4;
    allocate_buffers(handle, handle->base_buffers);
    map_file(handle);
    handle->synced_end = handle->super.end_of_file;
    handle->committed_super = handle->super;
    // Pages held for the next sync in deferred mode: about 4 MiB of them.
    handle->sync_limit = std::max(64, std::min(4096, (4 << 20) / page_size));
    handle->path.reserve(handle->super.levels + 2);
    // All three key areas hold the largest key allowed, with at least one byte, so no key copied
    // into them needs its own check.
    const size_t key_area = static_cast<size_t>(std::max(1, bt_maxkey(page_size)));
    handle->travel_key.resize(key_area);
    handle->separator.resize(key_area);
    handle->walk_key.resize(key_area);
    handle->current_page = kNoPage;
    handle->error = BT_OK;
    return 0;
}

void discard(bt_handle* handle) {
    // The file is unmapped before it is closed. A file of -1 means it is already closed.
    unmap_file(handle);
    if (handle->file >= 0) {
        close(handle->file);
    }
    release_buffers(handle);
    delete handle;
}

// strerror_r returns an int in one common variant and a char pointer in another. Overload
// resolution picks the matching function, so the call compiles with either. A nonzero int result
// gives "unknown error".
[[maybe_unused]] const char* system_message(int result, const char* buffer) {
    return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* system_message(const char* result, const char*) {
    return result;
}

} // namespace
} // namespace btree

using namespace btree;

bt_handle* bt_optopen(const char* path, ...) {
    std::fprintf(stderr, "bt_optopen, filename: [%s]\n", path != nullptr ? path : "");
    OpenOptions options;
    options.path = path;
    va_list arguments;
    va_start(arguments, path);
    int failed = read_options(&options, arguments);
    va_end(arguments);

    bt_handle* handle = nullptr;
    // The path comes from the first argument, though BT_OPT_PATH may override it. If neither
    // provides one, the open fails.
    if (failed == 0 && options.path == nullptr) {
        failed = set_error(nullptr, BT_BADARGUMENT);
    }
    if (failed == 0) {
        try {
            handle = new bt_handle;
            failed = set_up(handle, options);
        } catch (const std::bad_alloc&) {
            // If new itself throws, handle is still null and the error is recorded without a
            // handle.
            failed = set_os_error(handle, ENOMEM);
        }
    }
    if (failed != 0) {
        std::fprintf(stderr, "bt_optopen, bombout\n");
        if (handle != nullptr) {
            // The error is copied out before discard deletes the handle, and set_last_error keeps
            // it for the caller once the handle is gone.
            const int code = handle->error;
            const int os_errno = handle->os_errno;
            discard(handle);
            set_last_error(code, os_errno);
        }
        return nullptr;
    }
    set_last_error(BT_OK, 0);
    return handle;
}

int bt_close(bt_handle* handle) {
    if (handle == nullptr) {
        return set_error(nullptr, BT_BADARGUMENT);
    }
    // bt_sync runs first, and its error is kept unless a failed handle or the close itself gives a
    // stronger reason.
    int result = bt_sync(handle);
    int code = handle->error;
    int os_errno = handle->os_errno;
    if (handle->failed) {
        // What was written before the failure goes to the device all the same; the close still
        // says that not everything reached the file.
        flush_file(handle);
        sync_removals(handle);
        result = -1;
        code = handle->failed_error;
        os_errno = handle->failed_errno;
    }
    // A close that fails only changes the result when everything before it succeeded.
    if (close(handle->file) != 0 && result == 0) {
        result = -1;
        code = BT_FILEERROR;
        os_errno = errno;
    }
    // The file is marked closed so that discard does not close it a second time.
    handle->file = -1;
    discard(handle);
    set_last_error(result == 0 ? BT_OK : code, result == 0 ? 0 : os_errno);
    return result;
}

int bt_find(bt_handle* handle, const void* key, int key_length, int32_t* value) {
    if (handle == nullptr) {
        return set_error(nullptr, BT_BADARGUMENT);
    }
    // Lookups use refuse_if_torn, while changes use refuse_if_failed, a separate test.
    if (refuse_if_torn(handle) != 0 || check_key_length(handle, key, key_length) != 0) {
        return -1;
    }
    try {
        return find_key(handle, static_cast<const unsigned char*>(key), key_length, value);
    } catch (const std::bad_alloc&) {
        return set_os_error(handle, ENOMEM);
    }
}

namespace {

// An insert and a delete share their checks, the sync of a grown deferred cache and the
// bookkeeping after the change; `change` does the work on the checked key.
template <typename Change>
int run_change(bt_handle* handle, const void* key, int key_length, Change change) {
    if (handle == nullptr) {
        return set_error(nullptr, BT_BADARGUMENT);
    }
    // The cursor is cleared before any check, so even a rejected insert or delete ends a walk in
    // progress.
    handle->current_page = kNoPage;
    if (refuse_if_failed(handle) != 0 || check_key_length(handle, key, key_length) != 0) {
        return -1;
    }
    handle->changing = false;
    int result = -1;
    try {
        if (sync_if_grown(handle) == 0) {
            // In immediate modes holding keeps the pages of this change in the cache until
            // finish_change commits or drops them.
            handle->holding = handle->cache_mode != BT_CACHE_DEFERRED;
            result = change(static_cast<const unsigned char*>(key));
        }
    } catch (const std::bad_alloc&) {
        result = set_os_error(handle, ENOMEM);
    }
    // delete_key returns 1 for an absent key, which keeps whatever error it set. Only 0 resets the
    // error here.
    if (result == 0) {
        handle->error = BT_OK;
    }
    return finish_change(handle, result);
}

} // namespace

int bt_insert(bt_handle* handle, const void* key, int key_length, int32_t value, int replace) {
    // A nonzero replace overwrites the value of an existing key instead of reporting BT_DUPKEY.
    return run_change(handle, key, key_length, [&](const unsigned char* checked_key) {
        return insert_key(handle, checked_key, key_length, value, replace != 0);
    });
}

int bt_delete(bt_handle* handle, const void* key, int key_length) {
    return run_change(handle, key, key_length, [&](const unsigned char* checked_key) {
        return delete_key(handle, checked_key, key_length);
    });
}

int bt_begin(bt_handle* handle) {
    if (handle == nullptr) {
        return set_error(nullptr, BT_BADARGUMENT);
    }
    if (refuse_if_failed(handle) != 0) {
        return -1;
    }
    if (handle->cache_mode == BT_CACHE_DEFERRED) {
        return 0; // its changes wait for bt_sync anyway
    }
    // Groups do not nest: a second bt_begin before bt_commit is rejected.
    if (handle->in_group) {
        return set_error(handle, BT_BADARGUMENT);
    }
    handle->in_group = true;
    handle->holding = true;
    return 0;
}

int bt_commit(bt_handle* handle) {
    if (handle == nullptr) {
        return set_error(nullptr, BT_BADARGUMENT);
    }
    if (handle->cache_mode == BT_CACHE_DEFERRED) {
        return bt_sync(handle);
    }
    if (!handle->in_group) {
        return set_error(handle, BT_BADARGUMENT);
    }
    // The group is closed before the commit, so a failed commit leaves no group open.
    handle->in_group = false;
    handle->holding = false;
    try {
        if (commit_changes(handle, false) != 0) {
            return -1;
        }
    } catch (const std::bad_alloc&) {
        set_os_error(handle, ENOMEM);
        // When the commit runs out of memory, the held changes of the group are dropped.
        drop_changes(handle);
        return -1;
    }
    handle->error = BT_OK;
    return 0;
}

int bt_goto(bt_handle* handle, int where) {
    if (handle == nullptr) {
        return set_error(nullptr, BT_BADARGUMENT);
    }
    if (refuse_if_torn(handle) != 0) {
        return -1;
    }
    try {
        // Any value other than BT_END moves to the start.
        return goto_end(handle, where == BT_END ? BT_END : BT_START);
    } catch (const std::bad_alloc&) {
        return set_os_error(handle, ENOMEM);
    }
}

int bt_traverse(bt_handle* handle, int direction, void* key_buffer, int buffer_size,
                int* key_length, int32_t* value) {
    if (handle == nullptr) {
        return set_error(nullptr, BT_BADARGUMENT);
    }
    if ((direction != BT_NEXT && direction != BT_PREVIOUS) ||
        (key_buffer == nullptr && buffer_size > 0)) {
        return set_error(handle, BT_BADARGUMENT);
    }
    if (refuse_if_torn(handle) != 0) {
        return -1;
    }
    try {
        return traverse(handle, direction, key_buffer, buffer_size < 0 ? 0 : buffer_size,
                        key_length, value);
    } catch (const std::bad_alloc&) {
        return set_os_error(handle, ENOMEM);
    }
}

const char* bt_codetext(int code) {
    static const char* const texts[] = {
        "no btree error",           "btree key too big",      "zero sized btree key",
        "duplicate btree key",      "invalid btree pointer",  "insufficient btree buffers",
        "btree label too big",      "btree buffer too small", "btree page is corrupt",
        "cannot search btree page", "invalid btree argument", "btree file error"};
    // The texts are indexed by error code, so their order must match the codes, and any code
    // outside the table gets a generic text.
    if (code < 0 || code >= static_cast<int>(sizeof texts / sizeof texts[0])) {
        return "unknown btree error";
    }
    return texts[code];
}

const char* bt_errtext(bt_handle* handle, const char* prefix) {
    // The text is thread_local and is overwritten by the next call on the same thread. It is
    // printed to stderr only when a handle is given.
    thread_local char text[PATH_MAX + 512];
    char reason[PATH_MAX + 256];
    if (handle == nullptr) {
        std::snprintf(reason, sizeof reason, "cannot open");
    } else if (handle->error == BT_FILEERROR) {
        char message[96] = "";
        const char* described =
            system_message(strerror_r(handle->os_errno, message, sizeof message), message);
        // A failure of the journal names it: the user must see which file or folder refused.
        const std::string where =
            handle->error_in_journal ? handle->journal_path + ": " : std::string();
        std::snprintf(reason, sizeof reason, "%s: %s%s (errno %d)", bt_codetext(handle->error),
                      where.c_str(), described, handle->os_errno);
    } else {
        std::snprintf(reason, sizeof reason, "%s", bt_codetext(handle->error));
    }
    if (prefix != nullptr && prefix[0] != '\0') {
        std::snprintf(text, sizeof text, "%s: %s\n", prefix, reason);
    } else {
        std::snprintf(text, sizeof text, "%s\n", reason);
    }
    if (handle != nullptr) {
        std::fputs(text, stderr);
    }
    return text;
}
