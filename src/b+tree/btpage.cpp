// The page layer of the B+tree file: reading, checking and writing pages through a small cache
// of page buffers kept in least-recently-used order, the free-page list and the superblock.
// Pages that are only read and that no buffer holds are looked at in a mapping of the file.

#include "b+tree/bthandle.h"

#include <cerrno>
#include <climits>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace btree {

int (*io_hook)(Io what) = nullptr;
bool sync_to_device = true;

namespace {

thread_local int t_last_error = BT_OK;
thread_local int t_last_errno = 0;

void unlink_buffer(bt_handle* handle, bt_cachebuf* buffer) {
    if (buffer->prev != nullptr) {
        buffer->prev->next = buffer->next;
    } else {
        handle->cache_head = buffer->next;
    }
    if (buffer->next != nullptr) {
        buffer->next->prev = buffer->prev;
    } else {
        handle->cache_tail = buffer->prev;
    }
    buffer->next = nullptr;
    buffer->prev = nullptr;
}

void link_at_head(bt_handle* handle, bt_cachebuf* buffer) {
    buffer->prev = nullptr;
    buffer->next = handle->cache_head;
    if (handle->cache_head != nullptr) {
        handle->cache_head->prev = buffer;
    } else {
        handle->cache_tail = buffer;
    }
    handle->cache_head = buffer;
}

void link_at_tail(bt_handle* handle, bt_cachebuf* buffer) {
    buffer->next = nullptr;
    buffer->prev = handle->cache_tail;
    if (handle->cache_tail != nullptr) {
        handle->cache_tail->next = buffer;
    } else {
        handle->cache_head = buffer;
    }
    handle->cache_tail = buffer;
}

void mark_clean(bt_cachebuf* buffer) {
    buffer->state = BT_BUF_CLEAN;
    buffer->dirty_from = 0;
    buffer->dirty_to = 0;
}

// Detaches a buffer from the page it holds, leaving it free.
void forget_page(bt_handle* handle, bt_cachebuf* buffer) {
    if (buffer->offset != kNoPage) {
        auto found = handle->page_table.find(buffer->offset);
        if (found != handle->page_table.end() && found->second == buffer) {
            handle->page_table.erase(found);
        }
    }
    buffer->offset = kNoPage;
    mark_clean(buffer);
}

// The bytes of a changed buffer that differ from the file: [*from, *to).
void dirty_range(const bt_handle* handle, const bt_cachebuf* buffer, int* from, int* to) {
    *from = buffer->dirty_from;
    *to = buffer->dirty_to;
    if (*from >= *to) {
        *from = 0;
        *to = handle->super.page_size;
    }
}

int write_buffer(bt_handle* handle, bt_cachebuf* buffer) {
    if (refuse_if_failed(handle) != 0) {
        return -1;
    }
    int from = 0;
    int to = 0;
    dirty_range(handle, buffer, &from, &to);
    // The mapping sees the new bytes: have them checked again before they are trusted there.
    const size_t number = static_cast<size_t>(buffer->offset / handle->super.page_size);
    if (number / 64 < handle->checked_pages.size()) {
        handle->checked_pages[number / 64] &= ~(uint64_t{1} << (number % 64));
    }
    if (write_exact(handle, buffer->page + from, to - from, int64_t{buffer->offset} + from) != 0) {
        return -1;
    }
    mark_clean(buffer);
    return 0;
}

// A changed page of the tree that the superblock on disk names: while changes wait it must not
// reach the file before the commit, or a crash would leave that tree half rewritten.
bool held_until_sync(const bt_handle* handle, const bt_cachebuf* buffer) {
    return changes_wait(handle) && buffer->state == BT_BUF_CHANGED && buffer->offset != kNoPage &&
           buffer->offset < handle->synced_end;
}

bt_cachebuf* new_buffer(bt_handle* handle) {
    auto buffer = std::make_unique<bt_cachebuf>();
    auto memory = std::make_unique<unsigned char[]>(handle->super.page_size);
    buffer->page = memory.release();
    buffer->offset = kNoPage;
    link_at_head(handle, buffer.get());
    ++handle->buffer_count;
    return buffer.release();
}

void delete_buffer(bt_handle* handle, bt_cachebuf* buffer) {
    forget_page(handle, buffer);
    unlink_buffer(handle, buffer);
    --handle->buffer_count;
    delete[] buffer->page;
    delete buffer;
}

// The least recently used buffer that may be reused, emptied of its page (written first when
// changed). Deferred mode grows the cache rather than write a page that must wait for the sync.
bt_cachebuf* take_victim(bt_handle* handle) {
    bt_cachebuf* buffer = handle->cache_head;
    int looked_at = 0;
    const int total = handle->buffer_count;
    bool held = false;
    while (buffer != nullptr && looked_at < total) {
        bt_cachebuf* next = buffer->next;
        ++looked_at;
        if (buffer->pins > 0) {
            buffer = next;
            continue;
        }
        if (held_until_sync(handle, buffer)) {
            // Out of the way, so that later searches do not walk over it again and again.
            bt_requeue(handle, buffer);
            held = true;
            buffer = next;
            continue;
        }
        if (buffer->state == BT_BUF_CHANGED && buffer->offset != kNoPage &&
            write_buffer(handle, buffer) != 0) {
            return nullptr;
        }
        forget_page(handle, buffer);
        return buffer;
    }
    if (held) {
        return new_buffer(handle);
    }
    set_error(handle, BT_NOBUFFERS);
    return nullptr;
}

bool valid_pointer_word(const bt_handle* handle, int32_t word, int32_t own_offset) {
    return word == kNoPage || (word != own_offset && valid_page_offset(handle, word));
}

} // namespace

int set_error(bt_handle* handle, int code) {
    if (handle != nullptr) {
        handle->error = code;
        handle->os_errno = 0;
        handle->error_in_journal = false;
    }
    t_last_error = code;
    t_last_errno = 0;
    return -1;
}

int set_os_error(bt_handle* handle, int os_errno) {
    if (handle != nullptr) {
        handle->error = BT_FILEERROR;
        handle->os_errno = os_errno;
        handle->error_in_journal = false;
    }
    t_last_error = BT_FILEERROR;
    t_last_errno = os_errno;
    return -1;
}

void fail_handle(bt_handle* handle) {
    if (!handle->failed) {
        handle->failed = true;
        handle->failed_error = handle->error;
        handle->failed_errno = handle->os_errno;
        handle->failed_in_journal = handle->error_in_journal;
    }
}

int set_journal_error(bt_handle* handle, int os_errno) {
    set_os_error(handle, os_errno);
    handle->error_in_journal = true;
    return -1;
}

int fail_write(bt_handle* handle, int os_errno, bool in_journal) {
    set_os_error(handle, os_errno);
    handle->error_in_journal = in_journal;
    fail_handle(handle);
    return -1;
}

namespace {

int refuse(bt_handle* handle) {
    handle->error = handle->failed_error;
    handle->os_errno = handle->failed_errno;
    handle->error_in_journal = handle->failed_in_journal;
    set_last_error(handle->failed_error, handle->failed_errno);
    return -1;
}

} // namespace

int refuse_if_failed(bt_handle* handle) {
    return handle->failed ? refuse(handle) : 0;
}

int refuse_if_torn(bt_handle* handle) {
    return handle->torn ? refuse(handle) : 0;
}

void set_last_error(int code, int os_errno) {
    t_last_error = code;
    t_last_errno = os_errno;
}

int32_t page_count(const bt_handle* handle) {
    return handle->super.end_of_file / handle->super.page_size;
}

bool valid_page_offset(const bt_handle* handle, int32_t offset) {
    const int32_t page_size = handle->super.page_size;
    return offset >= page_size && offset < handle->super.end_of_file && offset % page_size == 0;
}

// Whether a page read from the file or handed back by a caller can be used without reading or
// writing outside it. The full check also looks at every key end and child pointer, so that
// nothing later trusts a damaged value; pages built here only need the header check.
int check_page(bt_handle* handle, const unsigned char* page, int32_t offset, bool full) {
    const int64_t page_size = handle->super.page_size;
    const int32_t count = load32(page + kCountWord);
    const int32_t key_bytes = load32(page + kKeyBytesWord);
    if (count < 0 || key_bytes < 0 || 24 + int64_t{key_bytes} + 8 * int64_t{count} > page_size) {
        return set_error(handle, BT_CORRUPT);
    }
    if (!full) {
        return 0;
    }
    const PageView view{page};
    const int32_t high = view.high();
    if (!valid_pointer_word(handle, view.left(), offset) ||
        !valid_pointer_word(handle, view.right(), offset) ||
        !valid_pointer_word(handle, high, offset)) {
        return set_error(handle, BT_CORRUPT);
    }
    const int max_key = bt_maxkey(handle->super.page_size);
    int32_t previous_end = 0;
    for (int i = 0; i < count; ++i) {
        const int32_t end = view.end(i);
        if (end <= previous_end || end - previous_end > max_key) {
            return set_error(handle, BT_CORRUPT);
        }
        previous_end = end;
    }
    if (previous_end != key_bytes) {
        return set_error(handle, BT_CORRUPT);
    }
    if (high != kNoPage) {
        for (int i = 0; i < count; ++i) {
            const int32_t child = view.value(i);
            if (child == offset || !valid_page_offset(handle, child)) {
                return set_error(handle, BT_CORRUPT);
            }
        }
    }
    return 0;
}

void mark_changed(bt_cachebuf* buffer, int from, int to) {
    if (buffer->state != BT_BUF_CHANGED) {
        buffer->state = BT_BUF_CHANGED;
        buffer->dirty_from = from;
        buffer->dirty_to = to;
    } else if (buffer->dirty_from < buffer->dirty_to) {
        buffer->dirty_from = std::min(buffer->dirty_from, from);
        buffer->dirty_to = std::max(buffer->dirty_to, to);
    }
}

// Gives a rebuilt page (in a scratch buffer) the offset of the page it replaces; whatever buffer
// held that offset before becomes free once it is handed back.
void assign_offset(bt_handle* handle, bt_cachebuf* buffer, int32_t offset) {
    auto found = handle->page_table.find(offset);
    if (found != handle->page_table.end() && found->second != buffer) {
        bt_cachebuf* old = found->second;
        old->offset = kNoPage;
        mark_clean(old);
        if (old->pins == 0) {
            bt_requeue(handle, old);
        }
    }
    handle->page_table[offset] = buffer;
    buffer->offset = offset;
    buffer->state = BT_BUF_CLEAN;
    mark_changed(buffer, 0, handle->super.page_size);
}

int read_exact(bt_handle* handle, void* into, int length, int64_t offset, bool* short_read) {
    auto* bytes = static_cast<unsigned char*>(into);
    int done = 0;
    *short_read = false;
    while (done < length) {
        const ssize_t got = pread(handle->file, bytes + done, length - done, offset + done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return set_os_error(handle, errno);
        }
        if (got == 0) {
            *short_read = true;
            return done;
        }
        done += static_cast<int>(got);
    }
    return done;
}

int write_exact(bt_handle* handle, const void* from, int length, int64_t offset) {
    const auto* bytes = static_cast<const unsigned char*>(from);
    int done = 0;
    handle->commit_wrote_file = true; // even a write that fails may have changed some bytes
    if (const int refused = about_to(Io::write)) {
        return fail_write(handle, refused);
    }
    while (done < length) {
        const ssize_t wrote = pwrite(handle->file, bytes + done, length - done, offset + done);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail_write(handle, errno);
        }
        if (wrote == 0) {
            return fail_write(handle, ENOSPC);
        }
        done += static_cast<int>(wrote);
    }
    handle->unflushed_writes = true;
    handle->file_size = std::max(handle->file_size, offset + length);
    return 0;
}

int flush_file(bt_handle* handle) {
    if (!handle->unflushed_writes) {
        return 0;
    }
    if (const int refused = about_to(Io::sync)) {
        return fail_write(handle, refused);
    }
    if (sync_to_device && fdatasync(handle->file) != 0) {
        return fail_write(handle, errno);
    }
    handle->unflushed_writes = false;
    return 0;
}

int write_superblock_if_changed(bt_handle* handle) {
    return handle->superblock_changed ? bt_writesuper(handle) : 0;
}

int allocate_buffers(bt_handle* handle, int count) {
    for (int i = 0; i < count; ++i) {
        new_buffer(handle);
    }
    return 0;
}

void release_buffers(bt_handle* handle) {
    while (handle->cache_head != nullptr) {
        delete_buffer(handle, handle->cache_head);
    }
}

// After a sync in deferred mode: give back the buffers grown to hold pages until the sync.
void shrink_cache(bt_handle* handle) {
    bt_cachebuf* buffer = handle->cache_head;
    while (buffer != nullptr && handle->buffer_count > handle->base_buffers) {
        bt_cachebuf* next = buffer->next;
        if (buffer->pins == 0 && buffer->state != BT_BUF_CHANGED) {
            delete_buffer(handle, buffer);
        }
        buffer = next;
    }
}

bt_cachebuf* get_page(bt_handle* handle, int32_t offset) {
    if (offset == kNoPage) {
        bt_cachebuf* buffer = nullptr;
        for (bt_cachebuf* free = handle->cache_head; free != nullptr; free = free->next) {
            if (free->offset == kNoPage && free->pins == 0) {
                buffer = free;
                break;
            }
        }
        if (buffer == nullptr) {
            buffer = take_victim(handle);
            if (buffer == nullptr) {
                return nullptr;
            }
        }
        buffer->state = BT_BUF_SCRATCH;
        buffer->pins = 1;
        bt_requeue(handle, buffer);
        return buffer;
    }
    if (!valid_page_offset(handle, offset)) {
        set_error(handle, BT_BADPOINTER);
        return nullptr;
    }
    auto found = handle->page_table.find(offset);
    if (found != handle->page_table.end()) {
        bt_cachebuf* buffer = found->second;
        // A page freed while cached keeps its mark; no tree pointer may lead to it.
        if (load32(buffer->page + kHighWord) == kFreeMark) {
            set_error(handle, BT_CORRUPT);
            return nullptr;
        }
        ++buffer->pins;
        if (buffer != handle->cache_tail) {
            unlink_buffer(handle, buffer);
            link_at_tail(handle, buffer);
        }
        return buffer;
    }
    bt_cachebuf* buffer = take_victim(handle);
    if (buffer == nullptr) {
        return nullptr;
    }
    const int page_size = handle->super.page_size;
    bool short_read = false;
    if (read_exact(handle, buffer->page, page_size, offset, &short_read) < 0) {
        return nullptr;
    }
    if (short_read) {
        // The superblock names a page the file does not hold.
        set_error(handle, BT_CORRUPT);
        return nullptr;
    }
    if (check_page(handle, buffer->page, offset, true) != 0) {
        return nullptr;
    }
    buffer->offset = offset;
    mark_clean(buffer);
    buffer->pins = 1;
    handle->page_table[offset] = buffer;
    unlink_buffer(handle, buffer);
    link_at_tail(handle, buffer);
    return buffer;
}

// The largest file 32-bit offsets can address.
constexpr size_t kMapBytes = size_t{1} << 31;

void map_file(bt_handle* handle) {
    void* map = mmap(nullptr, kMapBytes, PROT_READ, MAP_SHARED, handle->file, 0);
    if (map != MAP_FAILED) {
        handle->map = static_cast<const unsigned char*>(map);
        handle->map_length = kMapBytes;
    }
}

void unmap_file(bt_handle* handle) {
    if (handle->map != nullptr) {
        munmap(const_cast<unsigned char*>(handle->map), handle->map_length);
        handle->map = nullptr;
    }
}

bool view_page(bt_handle* handle, int32_t offset, PageRef* view) {
    *view = PageRef{};
    if (!valid_page_offset(handle, offset)) {
        set_error(handle, BT_BADPOINTER);
        return false;
    }
    auto found = handle->page_table.find(offset);
    if (found != handle->page_table.end()) {
        bt_cachebuf* buffer = found->second;
        if (load32(buffer->page + kHighWord) == kFreeMark) {
            set_error(handle, BT_CORRUPT);
            return false;
        }
        if (buffer != handle->cache_tail) {
            unlink_buffer(handle, buffer);
            link_at_tail(handle, buffer);
        }
        view->page = buffer->page;
        return true;
    }
    const int32_t page_size = handle->super.page_size;
    if (handle->map != nullptr && int64_t{offset} + page_size <= handle->file_size) {
        const unsigned char* page = handle->map + offset;
        const size_t number = static_cast<size_t>(offset / page_size);
        if (number / 64 >= handle->checked_pages.size()) {
            handle->checked_pages.resize(number / 64 + 1 + number / 256);
        }
        uint64_t& word = handle->checked_pages[number / 64];
        const uint64_t bit = uint64_t{1} << (number % 64);
        if ((word & bit) == 0) {
            if (check_page(handle, page, offset, true) != 0) {
                return false;
            }
            word |= bit;
        } else if (load32(page + kHighWord) == kFreeMark) {
            set_error(handle, BT_CORRUPT);
            return false;
        }
        view->page = page;
        return true;
    }
    bt_cachebuf* buffer = get_page(handle, offset);
    if (buffer == nullptr) {
        return false;
    }
    view->page = buffer->page;
    view->buffer = buffer;
    return true;
}

void release_view(bt_handle* handle, PageRef* view) {
    if (view->buffer != nullptr) {
        put_page(handle, view->buffer);
    }
    *view = PageRef{};
}

int put_page(bt_handle* handle, bt_cachebuf* buffer) {
    if (buffer == nullptr || buffer->pins <= 0) {
        return set_error(handle, BT_BADARGUMENT);
    }
    --buffer->pins;
    if (buffer->offset == kNoPage) {
        if (buffer->pins == 0) {
            mark_clean(buffer);
            bt_requeue(handle, buffer);
        }
        return 0;
    }
    if (buffer->state == BT_BUF_CHANGED) {
        if (check_page(handle, buffer->page, buffer->offset, false) != 0) {
            // Never write a page that claims more than it holds.
            forget_page(handle, buffer);
            bt_requeue(handle, buffer);
            return -1;
        }
        if (!changes_wait(handle) && write_buffer(handle, buffer) != 0) {
            return -1;
        }
    } else if (buffer->state == BT_BUF_SCRATCH) {
        buffer->state = BT_BUF_CLEAN;
    }
    if (buffer != handle->cache_tail) {
        unlink_buffer(handle, buffer);
        link_at_tail(handle, buffer);
    }
    return 0;
}

int32_t new_page(bt_handle* handle) {
    Superblock& super = handle->super;
    if (super.free_head == kNoPage) {
        if (int64_t{super.end_of_file} + super.page_size > INT32_MAX) {
            set_os_error(handle, EFBIG);
            return kNoPage;
        }
        const int32_t offset = super.end_of_file;
        super.end_of_file += super.page_size;
        handle->superblock_changed = true;
        return offset;
    }
    const int32_t offset = super.free_head;
    // Only the link and the mark are read, and nothing is cached: a page that turns out not to
    // be free must not sit in the cache unchecked.
    unsigned char words[kHighWord + 4];
    auto cached = handle->page_table.find(offset);
    if (cached != handle->page_table.end()) {
        std::memcpy(words, cached->second->page, sizeof words);
    } else {
        bool short_read = false;
        if (read_exact(handle, words, sizeof words, offset, &short_read) < 0) {
            return kNoPage;
        }
        if (short_read) {
            set_error(handle, BT_CORRUPT);
            return kNoPage;
        }
    }
    const int32_t next = load32(words);
    if (load32(words + kHighWord) != kFreeMark || !valid_pointer_word(handle, next, offset)) {
        // A damaged or looping free list would hand out a page that is still in use.
        set_error(handle, BT_CORRUPT);
        return kNoPage;
    }
    super.free_head = next;
    handle->superblock_changed = true;
    return offset;
}

int free_page(bt_handle* handle, int32_t offset) {
    bt_cachebuf* buffer = get_page(handle, offset);
    if (buffer == nullptr) {
        return -1;
    }
    store32(buffer->page + kLeftWord, handle->super.free_head);
    store32(buffer->page + kHighWord, kFreeMark);
    mark_changed(buffer, 0, kHighWord + 4);
    if (put_page(handle, buffer) != 0) {
        return -1;
    }
    handle->super.free_head = offset;
    handle->superblock_changed = true;
    return 0;
}

bool changes_wait(const bt_handle* handle) {
    return handle->cache_mode == BT_CACHE_DEFERRED || handle->holding;
}

namespace {

// After a commit failed. When nothing reached the file (its journal could not be made, or its old
// pages could not be read), the file is as it was: an immediate-mode change is dropped, while a
// deferred handle keeps its changes for a later sync. When a write or sync failed, the commit is
// undone from its journal, every change not committed is dropped and the handle is failed (see
// bt_handle::failed); should undoing it fail too, the journal left on disk undoes it at the next
// open. The commit's error stays.
int commit_failed(bt_handle* handle) {
    const int error = handle->error;
    const int os_errno = handle->os_errno;
    const bool in_journal = handle->error_in_journal;
    if (handle->failed) {
        if (handle->commit_wrote_file) {
            roll_back(handle);
        } else if (handle->journal_on_disk) {
            remove_journal(handle, false); // the file is as it was: nothing to put back
        }
        drop_changes(handle);
        // The cache may hold pages as the failed commit wrote them.
        forget_cached_pages(handle);
    } else if (handle->cache_mode != BT_CACHE_DEFERRED) {
        drop_changes(handle);
    }
    handle->journal.clear();
    handle->error = error;
    handle->os_errno = os_errno;
    handle->error_in_journal = in_journal;
    set_last_error(error, os_errno);
    return -1;
}

// Keeps the bytes that the write of a buffer replaces in handle->old_bytes.
int save_old_bytes(bt_handle* handle, const bt_cachebuf* buffer, int from, int to) {
    handle->old_bytes.resize(static_cast<size_t>(to - from));
    const int64_t at = int64_t{buffer->offset} + from;
    if (handle->map != nullptr && at + (to - from) <= handle->file_size) {
        std::memcpy(handle->old_bytes.data(), handle->map + at, static_cast<size_t>(to - from));
        return 0;
    }
    bool short_read = false;
    const int got = read_exact(handle, handle->old_bytes.data(), to - from, at, &short_read);
    if (got < 0) {
        return -1;
    }
    std::memset(handle->old_bytes.data() + got, 0, static_cast<size_t>(to - from - got));
    return 0;
}

// A change of one page is one write, without a journal. A write that fails may still have
// changed part of the page (one cut short by a file-size limit or a failing disk): the bytes it
// replaced, saved before, go into a journal of that page as it was, which undoes the change now
// or, should that fail too, at the next open.
int write_one_page(bt_handle* handle, bt_cachebuf* buffer) {
    int from = 0;
    int to = 0;
    dirty_range(handle, buffer, &from, &to);
    if (save_old_bytes(handle, buffer, from, to) != 0) {
        return commit_failed(handle); // nothing written
    }
    if (write_buffer(handle, buffer) == 0) {
        return 0;
    }
    const int error = handle->error;
    const int os_errno = handle->os_errno;
    const bool in_journal = handle->error_in_journal;
    if (start_journal(handle) == 0) {
        // The buffer becomes the page as it was; it is dropped with the change.
        std::memcpy(buffer->page + from, handle->old_bytes.data(), handle->old_bytes.size());
        add_journal_page(handle, buffer->offset, buffer->page);
        seal_journal(handle);
        save_journal(handle); // where it cannot be made, the page is put back all the same
    } else {
        handle->torn = true; // nothing to put the page back from
    }
    handle->error = error;
    handle->os_errno = os_errno;
    handle->error_in_journal = in_journal;
    return commit_failed(handle);
}

// The journal of a commit, written to disk when it rewrites pages in place (without them it only
// keeps the old superblock in memory).
int journal_commit(bt_handle* handle, const std::vector<bt_cachebuf*>& in_place) {
    if (make_journal(handle, in_place) != 0) {
        return -1;
    }
    return in_place.empty() ? 0 : save_journal(handle);
}

} // namespace

// A change reaches the file whole, whether the process is killed or the power fails:
//  - Pages of the committed tree that are rewritten in place are first saved as they are, with
//    the old and new superblocks, in the journal, which is synced (and its directory entry)
//    before any of them is overwritten. An open that finds a whole journal puts the saved pages
//    and superblock back, so a change cut short anywhere after that is undone. A change that
//    needs a journal and cannot make one is not written at all.
//  - Pages beyond the committed end of file go first: nothing on disk points at them yet.
//  - The superblock follows the pages; the file is synced before the journal goes, so that a
//    removed journal always means a change wholly on the device.
// A change of one page and nothing else is a single write, which a kill cannot cut in two; it
// is not synced (unless durable), so a power cut may lose it, leaving the page as before, and a
// device that writes less than a page at a time may tear it (the page checks find most torn
// pages, and the file is then set aside). Such a change never alters the tree's shape, so losing
// any of them leaves a whole tree.
// A write or sync that fails is undone at once (commit_failed), and the handle writes nothing
// more: nothing it reported done can be undone later.
int commit_changes(bt_handle* handle, bool durable) {
    if (refuse_if_failed(handle) != 0) {
        return -1;
    }
    handle->commit_wrote_file = false;
    std::vector<bt_cachebuf*> in_place;
    int beyond = 0;
    for (bt_cachebuf* buffer = handle->cache_head; buffer != nullptr; buffer = buffer->next) {
        if (buffer->state != BT_BUF_CHANGED || buffer->offset == kNoPage) {
            continue;
        }
        if (buffer->offset < handle->synced_end) {
            in_place.push_back(buffer);
        } else {
            ++beyond;
        }
    }
    const bool one_page = beyond == 0 && !handle->superblock_changed && in_place.size() <= 1;
    if (one_page && !durable) {
        if (!in_place.empty() && write_one_page(handle, in_place.front()) != 0) {
            return -1;
        }
        handle->committed_super = handle->super;
        return 0;
    }
    const bool writes = !in_place.empty() || beyond > 0 || handle->superblock_changed;
    if (writes && journal_commit(handle, in_place) != 0) {
        return commit_failed(handle);
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (bt_cachebuf* buffer = handle->cache_head; buffer != nullptr; buffer = buffer->next) {
            if (buffer->state != BT_BUF_CHANGED || buffer->offset == kNoPage) {
                continue;
            }
            const bool is_beyond = buffer->offset >= handle->synced_end;
            if (is_beyond == (pass == 0) && write_buffer(handle, buffer) != 0) {
                return commit_failed(handle);
            }
        }
    }
    if (handle->superblock_changed) {
        // Without a journal nothing undoes the superblock: the pages it names must be on the
        // device before it.
        if ((!handle->journal_on_disk && flush_file(handle) != 0) || bt_writesuper(handle) != 0) {
            return commit_failed(handle);
        }
    }
    if (flush_file(handle) != 0 ||
        (handle->journal_on_disk && remove_journal(handle, false) != 0)) {
        return commit_failed(handle);
    }
    handle->journal.clear();
    handle->synced_end = handle->super.end_of_file;
    handle->committed_super = handle->super;
    shrink_cache(handle);
    // The change is done: with its journal gone nothing could undo it any more. Should the
    // folder's sync fail, the change stays, but a power cut might still bring the journal back:
    // the call fails, and so does the handle from now on.
    return durable ? sync_removals(handle) : 0;
}

void forget_cached_pages(bt_handle* handle) {
    for (bt_cachebuf* buffer = handle->cache_head; buffer != nullptr;) {
        bt_cachebuf* next = buffer->next;
        if (buffer->pins == 0 && buffer->offset != kNoPage) {
            forget_page(handle, buffer);
            bt_requeue(handle, buffer);
        }
        buffer = next;
    }
    // The mapping shows the file as it is now: every page is checked again before it is used.
    std::fill(handle->checked_pages.begin(), handle->checked_pages.end(), uint64_t{0});
}

void drop_changes(bt_handle* handle) {
    for (bt_cachebuf* buffer = handle->cache_head; buffer != nullptr;) {
        bt_cachebuf* next = buffer->next;
        if (buffer->state == BT_BUF_CHANGED && buffer->offset != kNoPage) {
            forget_page(handle, buffer);
            if (buffer->pins == 0) {
                bt_requeue(handle, buffer);
            }
        }
        buffer = next;
    }
    handle->super = handle->committed_super;
    handle->superblock_changed = false;
    shrink_cache(handle);
}

} // namespace btree

using namespace btree;

int bt_lasterror(void) {
    return t_last_error;
}
int bt_lasterrno(void) {
    return t_last_errno;
}

int bt_errcode(const bt_handle* handle) {
    return handle != nullptr ? handle->error : BT_BADARGUMENT;
}
int bt_oserrno(const bt_handle* handle) {
    return handle != nullptr ? handle->os_errno : 0;
}

int bt_maxkey(int page_size) {
    return (page_size - 36) / 2 - 4;
}

int bt_writesuper(bt_handle* handle) {
    if (handle == nullptr) {
        return set_error(nullptr, BT_BADARGUMENT);
    }
    if (refuse_if_failed(handle) != 0) {
        return -1;
    }
    const Superblock& super = handle->super;
    // A page taken from the end of the file but never written (an operation that failed midway)
    // must still exist, or the file would no longer fit its superblock.
    if (handle->file_size < super.end_of_file) {
        if (const int refused = about_to(Io::write)) {
            return fail_write(handle, refused);
        }
        handle->commit_wrote_file = true;
        if (ftruncate(handle->file, super.end_of_file) != 0) {
            return fail_write(handle, errno);
        }
        handle->file_size = super.end_of_file;
    }
    unsigned char bytes[kSuperblockBytes];
    const int32_t words[7] = {super.magic, super.page_size, super.levels,     super.key_type,
                              super.root,  super.free_head, super.end_of_file};
    for (int i = 0; i < 7; ++i) {
        store32(bytes + 4 * i, words[i]);
    }
    if (write_exact(handle, bytes, kSuperblockBytes, 0) != 0) {
        return -1;
    }
    handle->superblock_changed = false;
    return 0;
}

int bt_sync(bt_handle* handle) {
    if (handle == nullptr) {
        return set_error(nullptr, BT_BADARGUMENT);
    }
    try {
        return commit_changes(handle, true);
    } catch (const std::bad_alloc&) {
        return set_os_error(handle, ENOMEM);
    }
}

int bt_setsynclimit(bt_handle* handle, int pages) {
    if (handle == nullptr || pages < 1) {
        return set_error(handle, BT_BADARGUMENT);
    }
    handle->sync_limit = pages;
    return 0;
}

bt_cachebuf* bt_getpage(bt_handle* handle, int32_t offset) {
    if (handle == nullptr) {
        set_error(nullptr, BT_BADARGUMENT);
        return nullptr;
    }
    try {
        return get_page(handle, offset);
    } catch (const std::bad_alloc&) {
        set_os_error(handle, ENOMEM);
        return nullptr;
    }
}

int bt_putpage(bt_handle* handle, bt_cachebuf* buffer) {
    if (handle == nullptr) {
        return set_error(nullptr, BT_BADARGUMENT);
    }
    return put_page(handle, buffer);
}

int bt_takeoffset(bt_handle* handle, bt_cachebuf* scratch, int32_t offset) {
    if (handle == nullptr || scratch == nullptr || scratch->offset != kNoPage ||
        scratch->pins <= 0) {
        return set_error(handle, BT_BADARGUMENT);
    }
    if (!valid_page_offset(handle, offset)) {
        return set_error(handle, BT_BADPOINTER);
    }
    try {
        assign_offset(handle, scratch, offset);
    } catch (const std::bad_alloc&) {
        return set_os_error(handle, ENOMEM);
    }
    return 0;
}

void bt_requeue(bt_handle* handle, bt_cachebuf* buffer) {
    if (handle == nullptr || buffer == nullptr) {
        return;
    }
    if (buffer->offset == kNoPage) {
        if (buffer != handle->cache_head) {
            unlink_buffer(handle, buffer);
            link_at_head(handle, buffer);
        }
    } else if (buffer != handle->cache_tail) {
        unlink_buffer(handle, buffer);
        link_at_tail(handle, buffer);
    }
}

int bt_freepage(bt_handle* handle, int32_t offset) {
    if (handle == nullptr) {
        return set_error(nullptr, BT_BADARGUMENT);
    }
    try {
        if (free_page(handle, offset) != 0) {
            return -1;
        }
    } catch (const std::bad_alloc&) {
        return set_os_error(handle, ENOMEM);
    }
    return changes_wait(handle) ? 0 : write_superblock_if_changed(handle);
}

int32_t bt_newpage(bt_handle* handle) {
    if (handle == nullptr) {
        set_error(nullptr, BT_BADARGUMENT);
        return kNoPage;
    }
    int32_t offset = kNoPage;
    try {
        offset = new_page(handle);
    } catch (const std::bad_alloc&) {
        set_os_error(handle, ENOMEM);
        return kNoPage;
    }
    if (offset != kNoPage && !changes_wait(handle) && write_superblock_if_changed(handle) != 0) {
        return kNoPage;
    }
    return offset;
}

int bt_writelabel(bt_handle* handle, const void* label, int length) {
    if (handle == nullptr || length < 0 || (label == nullptr && length > 0)) {
        return set_error(handle, BT_BADARGUMENT);
    }
    if (int64_t{length} > int64_t{handle->super.page_size} - 29) {
        return set_error(handle, BT_LABELTOOBIG);
    }
    if (refuse_if_failed(handle) != 0 || write_exact(handle, label, length, kLabelOffset) != 0) {
        return -1;
    }
    handle->error = BT_OK;
    return 0;
}

int bt_readlabel(bt_handle* handle, void* buffer, int buffer_size) {
    if (handle == nullptr || buffer == nullptr) {
        return set_error(handle, BT_BADARGUMENT);
    }
    const int length = handle->super.page_size - 29;
    if (buffer_size < length) {
        return set_error(handle, BT_BUFTOOSMALL);
    }
    bool short_read = false;
    const int got = read_exact(handle, buffer, length, kLabelOffset, &short_read);
    if (got < 0) {
        return -1;
    }
    // A page 0 that ends early (a file hole the system reports short) reads as zeros.
    std::memset(static_cast<unsigned char*>(buffer) + got, 0, length - got);
    handle->error = BT_OK;
    return 0;
}
