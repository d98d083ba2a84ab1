// The rollback journal of commits: deferred-write syncs, and every change of more than one page
// in the immediate modes. A commit that must rewrite pages of the tree the file's superblock
// names first saves their contents as they are on disk, with both superblocks, in
// "<file>-journal", and removes it once the new superblock is on disk. An open that finds a
// whole journal belonging to its file puts the saved pages and superblock back, so that a
// process killed inside a commit leaves the tree of the commit before (see commit_changes for
// the order of syncs that makes this hold after a power cut too).
//
// Removing the journal is made durable only when the caller asks for it (bt_sync, bt_close):
// after a power cut a journal of a commit that had finished may come back, and it is then
// applied only while the superblock is still the one that commit wrote, which undoes that
// commit whole. A later commit of more than one page replaces it by name first.

#include "b+tree/bthandle.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace btree {
namespace {

constexpr char kMagic[8] = {'B', 'T', 'J', 'O', 'U', 'R', 'N', '1'};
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
        return set_os_error(handle, errno);
    }
    const int result = !sync_to_device || fsync(descriptor) == 0 || errno == EINVAL ? 0 : errno;
    close(descriptor);
    return result == 0 ? 0 : set_os_error(handle, result);
}

int write_all(bt_handle* handle, int descriptor, const std::vector<unsigned char>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        about_to_write();
        const ssize_t wrote = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return set_os_error(handle, wrote < 0 ? errno : ENOSPC);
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

int discard_journal(bt_handle* handle, bool durable) {
    about_to_write();
    if (unlink(handle->journal_path.c_str()) != 0 && errno != ENOENT) {
        return set_os_error(handle, errno);
    }
    return durable ? sync_directory(handle) : 0;
}

// Whether the journal is whole and was written for this very file in its present state.
bool journal_applies(bt_handle* handle, const std::vector<unsigned char>& journal,
                     const unsigned char* current_superblock) {
    if (journal.size() < size_t{kHeaderBytes + kChecksumBytes} ||
        std::memcmp(journal.data(), kMagic, sizeof kMagic) != 0) {
        return false;
    }
    const int64_t page_size = load32(journal.data() + 8);
    const int64_t count = load32(journal.data() + 12);
    if (page_size < kMinPageSize || page_size > kMaxPageSize || count < 0 ||
        int64_t(journal.size()) != kHeaderBytes + count * (4 + page_size) + kChecksumBytes) {
        return false;
    }
    const size_t body = journal.size() - kChecksumBytes;
    if (checksum(journal.data(), body) != load64(journal.data() + body)) {
        return false; // cut short: the sync had not started to write the file
    }
    if (load64(journal.data() + kDeviceAt) != handle->file_device ||
        load64(journal.data() + kDeviceAt + 8) != handle->file_inode) {
        return false;
    }
    // The sync got as far as its new superblock, or not; anything else is someone else's file.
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

} // namespace

void encode_superblock(const Superblock& super, unsigned char* bytes) {
    const int32_t words[7] = {super.magic, super.page_size, super.levels,     super.key_type,
                              super.root,  super.free_head, super.end_of_file};
    for (int i = 0; i < 7; ++i) {
        store32(bytes + 4 * i, words[i]);
    }
}

int write_journal(bt_handle* handle, const std::vector<bt_cachebuf*>& in_place) {
    const int page_size = handle->super.page_size;
    std::vector<unsigned char> journal(kHeaderBytes + in_place.size() * (4 + page_size) +
                                       kChecksumBytes);
    std::memcpy(journal.data(), kMagic, sizeof kMagic);
    store32(journal.data() + 8, page_size);
    store32(journal.data() + 12, static_cast<int32_t>(in_place.size()));
    store64(journal.data() + kDeviceAt, handle->file_device);
    store64(journal.data() + kDeviceAt + 8, handle->file_inode);
    if (read_superblock_bytes(handle, journal.data() + kOldSuperblockAt) != 0) {
        return -1;
    }
    encode_superblock(handle->super, journal.data() + kNewSuperblockAt);
    unsigned char* entry = journal.data() + kHeaderBytes;
    for (const bt_cachebuf* buffer : in_place) {
        store32(entry, buffer->offset);
        bool short_read = false;
        const int got = read_exact(handle, entry + 4, page_size, buffer->offset, &short_read);
        if (got < 0) {
            return -1;
        }
        std::memset(entry + 4 + got, 0, page_size - got);
        entry += 4 + page_size;
    }
    const size_t body = journal.size() - kChecksumBytes;
    store64(journal.data() + body, checksum(journal.data(), body));

    const int descriptor =
        open(handle->journal_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        // A file the user may write in a directory they may not: sync without the safety net
        // rather than never save at all.
        return errno == EACCES || errno == EPERM ? 1 : set_os_error(handle, errno);
    }
    int result = write_all(handle, descriptor, journal);
    if (result == 0 && sync_to_device && fdatasync(descriptor) != 0) {
        result = set_os_error(handle, errno);
    }
    if (close(descriptor) != 0 && result == 0) {
        result = set_os_error(handle, errno);
    }
    if (result == 0) {
        result = sync_directory(handle);
    }
    return result;
}

int remove_journal(bt_handle* handle, bool durable) {
    return discard_journal(handle, durable);
}

int recover_journal(bt_handle* handle) {
    const int descriptor = open(handle->journal_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return errno == ENOENT ? 0 : set_os_error(handle, errno);
    }
    struct stat status {};
    std::vector<unsigned char> journal;
    int result = fstat(descriptor, &status) == 0 ? 0 : set_os_error(handle, errno);
    if (result == 0) {
        journal.resize(static_cast<size_t>(status.st_size));
        size_t done = 0;
        while (result == 0 && done < journal.size()) {
            const ssize_t got = pread(descriptor, journal.data() + done, journal.size() - done,
                                      static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                result = set_os_error(handle, errno);
            } else if (got == 0) {
                journal.resize(done);
            } else {
                done += static_cast<size_t>(got);
            }
        }
    }
    close(descriptor);
    unsigned char current[kSuperblockBytes];
    if (result != 0 || read_superblock_bytes(handle, current) != 0) {
        return -1;
    }
    if (!journal_applies(handle, journal, current)) {
        return discard_journal(handle, true);
    }
    const int page_size = load32(journal.data() + 8);
    const int count = load32(journal.data() + 12);
    const unsigned char* entry = journal.data() + kHeaderBytes;
    for (int i = 0; i < count; ++i, entry += 4 + page_size) {
        if (write_exact(handle, entry + 4, page_size, load32(entry)) != 0) {
            return -1;
        }
    }
    if (write_exact(handle, journal.data() + kOldSuperblockAt, kSuperblockBytes, 0) != 0 ||
        flush_file(handle) != 0) {
        return -1;
    }
    std::fprintf(stderr, "bt_optopen, interrupted change undone: %s\n",
                 handle->journal_path.c_str());
    return discard_journal(handle, true);
}

} // namespace btree
