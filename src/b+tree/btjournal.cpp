// The rollback journal of commits: deferred-write syncs, and every change of more than one page
// in the immediate modes. A commit that must rewrite pages of the tree the file's superblock
// names first saves their contents as they are on disk, with both superblocks, in
// "<file>-journal", and removes it once the new superblock is on disk. An open that finds a
// whole journal belonging to the file's present state puts the saved pages and superblock back,
// so that a process killed inside a commit leaves the tree of the commit before (see
// commit_changes for the order of syncs that makes this hold after a power cut too).
//
// The journal is also kept in memory while its commit runs: a commit whose write fails is undone
// from it at once, and when even that fails, the journal on disk undoes it at the next open.
//
// Removing the journal is made durable only when the caller asks for it (bt_sync, bt_close), which
// then sync the folder if any removal since the last such sync is not yet on the device: after a
// power cut a journal of a commit that had finished may come back, and it is then applied only
// while the superblock is still the one that commit wrote, which undoes that commit whole.
//
// The journal is only ever a regular file of our own: it is created new (never through a link or
// over a file someone put there) and read only when it is a regular file, never through a link,
// and without waiting on a FIFO.

#include "b+tree/bthandle.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace btree {
namespace {

constexpr char kMagic[8] = {'B', 'T', 'J', 'O', 'U', 'R', 'N', '1'};
constexpr int kPageSizeAt = 8;
constexpr int kCountAt = 12;
// The device and inode of the file the journal was written for. Written as before, but no longer
// required to match: a copied or restored folder holds the same file under another inode.
constexpr int kDeviceAt = 16;
constexpr int kOldSuperblockAt = 32;
constexpr int kNewSuperblockAt = kOldSuperblockAt + kSuperblockBytes;
constexpr int kHeaderBytes = kNewSuperblockAt + kSuperblockBytes;
constexpr int kChecksumBytes = 8;

uint64_t checksum(const unsigned char* bytes, size_t length) {
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (size_t i = 0; i < length; ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    return hash;
}

void store64(unsigned char* at, uint64_t value) {
    store32(at, static_cast<int32_t>(value & 0xffffffffu));
    store32(at + 4, static_cast<int32_t>(value >> 32));
}

uint64_t load64(const unsigned char* at) {
    return static_cast<uint32_t>(load32(at)) |
           (uint64_t{static_cast<uint32_t>(load32(at + 4))} << 32);
}

// Makes the creation or removal of the journal itself durable.
int sync_directory(bt_handle* handle) {
    const std::string directory =
        std::filesystem::path(handle->journal_path).parent_path().string();
    const int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return fail_write(handle, errno, true);
    }
    int result = about_to(Io::sync_folder);
    if (result == 0 && sync_to_device && fsync(descriptor) != 0 && errno != EINVAL) {
        result = errno;
    }
    close(descriptor);
    if (result != 0) {
        return fail_write(handle, result, true);
    }
    handle->removal_unsynced = false;
    return 0;
}

int write_all(bt_handle* handle, int descriptor, const std::vector<unsigned char>& bytes) {
    size_t done = 0;
    if (const int refused = about_to(Io::write)) {
        return fail_write(handle, refused, true);
    }
    while (done < bytes.size()) {
        const ssize_t wrote = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return fail_write(handle, wrote < 0 ? errno : ENOSPC, true);
        }
        done += static_cast<size_t>(wrote);
    }
    return 0;
}

int read_superblock_bytes(bt_handle* handle, unsigned char* into) {
    bool short_read = false;
    const int got = read_exact(handle, into, kSuperblockBytes, 0, &short_read);
    if (got < 0) {
        return -1;
    }
    std::memset(into + got, 0, kSuperblockBytes - got);
    return 0;
}

// Something at the journal's name that the library did not make: a link is neither read nor
// followed, and a FIFO, device or socket is not waited on. The open fails, naming it; nothing is
// removed, since it is not ours.
int refuse_odd_journal(bt_handle* handle, int os_errno, const char* what) {
    std::fprintf(stderr, "bt_optopen, %s at the journal's name: %s\n", what,
                 handle->journal_path.c_str());
    return set_journal_error(handle, os_errno);
}

// Reads the journal at open: 1 with its bytes, 0 when there is none, -1 when it cannot be read
// or is not a regular file.
int read_journal_file(bt_handle* handle, std::vector<unsigned char>* journal) {
    journal->clear();
    const int descriptor =
        open(handle->journal_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT) {
            return 0;
        }
        return errno == ELOOP ? refuse_odd_journal(handle, ELOOP, "a symbolic link")
                              : set_os_error(handle, errno);
    }
    struct stat status {};
    int result = fstat(descriptor, &status) == 0 ? 0 : set_os_error(handle, errno);
    if (result == 0 && S_ISDIR(status.st_mode)) {
        result = refuse_odd_journal(handle, EISDIR, "a directory");
    } else if (result == 0 && !S_ISREG(status.st_mode)) {
        result = refuse_odd_journal(handle, ENXIO, "a file that is not a regular file");
    }
    if (result == 0) {
        journal->resize(static_cast<size_t>(status.st_size));
        size_t done = 0;
        while (result == 0 && done < journal->size()) {
            const ssize_t got = pread(descriptor, journal->data() + done, journal->size() - done,
                                      static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                result = set_os_error(handle, errno);
            } else if (got == 0) {
                journal->resize(done);
            } else {
                done += static_cast<size_t>(got);
            }
        }
    }
    close(descriptor);
    return result == 0 ? 1 : -1;
}

// Whether the journal is whole and belongs to the file in its present state, wherever the file
// lives now: the page size is the file's, and the file's superblock is the one before the change
// or the one after it. Anything else is the journal of another file, or of a change that never
// began to write.
bool journal_applies(bt_handle* handle, const std::vector<unsigned char>& journal,
                     const unsigned char* current_superblock) {
    if (journal.size() < size_t{kHeaderBytes + kChecksumBytes} ||
        std::memcmp(journal.data(), kMagic, sizeof kMagic) != 0) {
        return false;
    }
    const int64_t page_size = load32(journal.data() + kPageSizeAt);
    const int64_t count = load32(journal.data() + kCountAt);
    if (page_size < kMinPageSize || page_size > kMaxPageSize || count < 0 ||
        int64_t(journal.size()) != kHeaderBytes + count * (4 + page_size) + kChecksumBytes) {
        return false;
    }
    const size_t body = journal.size() - kChecksumBytes;
    if (checksum(journal.data(), body) != load64(journal.data() + body)) {
        return false; // cut short: the commit had not started to write the file
    }
    if (load32(current_superblock + 4) != page_size) {
        return false;
    }
    if (std::memcmp(current_superblock, journal.data() + kOldSuperblockAt, kSuperblockBytes) != 0 &&
        std::memcmp(current_superblock, journal.data() + kNewSuperblockAt, kSuperblockBytes) != 0) {
        return false;
    }
    for (int64_t i = 0; i < count; ++i) {
        const int64_t offset = load32(journal.data() + kHeaderBytes + i * (4 + page_size));
        if (offset < page_size || offset % page_size != 0 || offset >= handle->file_size) {
            return false;
        }
    }
    return true;
}

// Puts the saved pages and the old superblock back and flushes them to the device.
int apply_journal(bt_handle* handle, const std::vector<unsigned char>& journal) {
    const int page_size = load32(journal.data() + kPageSizeAt);
    const int count = load32(journal.data() + kCountAt);
    const unsigned char* entry = journal.data() + kHeaderBytes;
    for (int i = 0; i < count; ++i, entry += 4 + page_size) {
        if (write_exact(handle, entry + 4, page_size, load32(entry)) != 0) {
            return -1;
        }
    }
    if (write_exact(handle, journal.data() + kOldSuperblockAt, kSuperblockBytes, 0) != 0) {
        return -1;
    }
    return flush_file(handle);
}

} // namespace

void encode_superblock(const Superblock& super, unsigned char* bytes) {
    const int32_t words[7] = {super.magic, super.page_size, super.levels,     super.key_type,
                              super.root,  super.free_head, super.end_of_file};
    for (int i = 0; i < 7; ++i) {
        store32(bytes + 4 * i, words[i]);
    }
}

int start_journal(bt_handle* handle) {
    std::vector<unsigned char>& journal = handle->journal;
    journal.assign(kHeaderBytes, 0);
    std::memcpy(journal.data(), kMagic, sizeof kMagic);
    store32(journal.data() + kPageSizeAt, handle->super.page_size);
    store64(journal.data() + kDeviceAt, handle->file_device);
    store64(journal.data() + kDeviceAt + 8, handle->file_inode);
    if (read_superblock_bytes(handle, journal.data() + kOldSuperblockAt) != 0) {
        journal.clear();
        return -1;
    }
    encode_superblock(handle->super, journal.data() + kNewSuperblockAt);
    return 0;
}

void add_journal_page(bt_handle* handle, int32_t offset, const unsigned char* old_page) {
    std::vector<unsigned char>& journal = handle->journal;
    const size_t at = journal.size();
    journal.resize(at + 4 + handle->super.page_size);
    store32(journal.data() + at, offset);
    std::memcpy(journal.data() + at + 4, old_page, handle->super.page_size);
}

void seal_journal(bt_handle* handle) {
    std::vector<unsigned char>& journal = handle->journal;
    const int32_t count =
        static_cast<int32_t>((journal.size() - kHeaderBytes) / (4 + handle->super.page_size));
    store32(journal.data() + kCountAt, count);
    const size_t body = journal.size();
    journal.resize(body + kChecksumBytes);
    store64(journal.data() + body, checksum(journal.data(), body));
}

int save_journal(bt_handle* handle) {
    if (const int refused = about_to(Io::create)) {
        return set_journal_error(handle, refused);
    }
    // Only a new file: O_EXCL never follows a link, never opens a FIFO and never truncates a file
    // someone else put there.
    const int descriptor = open(handle->journal_path.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        // Nothing is written: the commit fails and the file stays as it was. A change of more
        // than one page is never written without its journal, which alone makes it whole.
        const int reason = errno;
        std::fprintf(stderr, "btree journal cannot be made: %s: %s\n", handle->journal_path.c_str(),
                     std::strerror(reason));
        return set_journal_error(handle, reason);
    }
    handle->journal_on_disk = true;
    int result = write_all(handle, descriptor, handle->journal);
    if (result == 0) {
        if (const int refused = about_to(Io::sync)) {
            result = fail_write(handle, refused, true);
        } else if (sync_to_device && fdatasync(descriptor) != 0) {
            result = fail_write(handle, errno, true);
        }
    }
    if (close(descriptor) != 0 && result == 0) {
        result = fail_write(handle, errno, true);
    }
    if (result == 0) {
        result = sync_directory(handle);
    }
    return result;
}

namespace {

int add_journal_page_from_file(bt_handle* handle, int32_t offset) {
    std::vector<unsigned char>& journal = handle->journal;
    const int page_size = handle->super.page_size;
    const size_t at = journal.size();
    journal.resize(at + 4 + page_size);
    store32(journal.data() + at, offset);
    bool short_read = false;
    const int got = read_exact(handle, journal.data() + at + 4, page_size, offset, &short_read);
    if (got < 0) {
        journal.clear();
        return -1;
    }
    std::memset(journal.data() + at + 4 + got, 0, page_size - got);
    return 0;
}

} // namespace

int make_journal(bt_handle* handle, const std::vector<bt_cachebuf*>& in_place) {
    if (start_journal(handle) != 0) {
        return -1;
    }
    for (const bt_cachebuf* buffer : in_place) {
        if (add_journal_page_from_file(handle, buffer->offset) != 0) {
            return -1;
        }
    }
    seal_journal(handle);
    return 0;
}

int write_journal(bt_handle* handle, const std::vector<bt_cachebuf*>& in_place) {
    return make_journal(handle, in_place) != 0 ? -1 : save_journal(handle);
}

int remove_journal(bt_handle* handle, bool durable) {
    if (const int refused = about_to(Io::remove)) {
        return fail_write(handle, refused, true);
    }
    if (unlink(handle->journal_path.c_str()) != 0 && errno != ENOENT) {
        return fail_write(handle, errno, true);
    }
    handle->journal_on_disk = false;
    handle->removal_unsynced = true;
    return durable ? sync_directory(handle) : 0;
}

int sync_removals(bt_handle* handle) {
    return handle->removal_unsynced ? sync_directory(handle) : 0;
}

int roll_back(bt_handle* handle) {
    if (handle->journal.empty()) {
        return 0; // the commit had nothing to write
    }
    if (apply_journal(handle, handle->journal) != 0) {
        handle->torn = true;
        return -1;
    }
    // Put back: the journal, which would only put back the same again, may go.
    return handle->journal_on_disk ? remove_journal(handle, false) : 0;
}

int recover_journal(bt_handle* handle) {
    std::vector<unsigned char> journal;
    const int found = read_journal_file(handle, &journal);
    if (found <= 0) {
        return found;
    }
    unsigned char current[kSuperblockBytes];
    if (read_superblock_bytes(handle, current) != 0) {
        return -1;
    }
    if (!journal_applies(handle, journal, current)) {
        return remove_journal(handle, true);
    }
    if (apply_journal(handle, journal) != 0) {
        return -1;
    }
    std::fprintf(stderr, "bt_optopen, interrupted change undone: %s\n",
                 handle->journal_path.c_str());
    return remove_journal(handle, true);
}

} // namespace btree
