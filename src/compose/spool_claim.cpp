#include "compose/spool_claim.h"

#include "compose/outbox.h"
#include "store/reporting.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The longest pause between two looks at a file another program holds.
constexpr std::chrono::milliseconds kLongestPause{50};

std::string SystemError(const std::string& what, int error) {
    return what + " (" + std::strerror(error) + ")";
}

// A tag no other claim has: this process, a counter and a random number (a process that
// reuses the number of a dead one gets another random part).
std::string UniqueTag() {
    static std::atomic<unsigned> counter{0};
    static const unsigned random = std::random_device{}();
    char tag[64];
    std::snprintf(tag, sizeof tag, "%ld-%u-%08x", static_cast<long>(getpid()), ++counter, random);
    return tag;
}

int OpenHeld(const std::string& path) {
    return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
}

bool IsRegularFile(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// Gives the file at `from`, a claimed spool file, the name `name` or a free one like it. The name
// keeps its extension as it was ("OLD.SPL" of an old outbox stays so): a window editing the
// message knows it by that name.
std::string GiveNameBack(const std::string& from, const std::string& directory,
                         const std::string& name, std::string& error) {
    const std::size_t stemLength =
        HasSpoolExtension(name) ? name.size() - std::strlen(kSpoolExtension) : name.size();
    const std::string extension = name.substr(stemLength);
    const std::string used = NameSpoolFileWithoutReplacing(
        from, directory, name.substr(0, stemLength), error, extension);
    return used.empty() ? "" : used + extension;
}

enum class Hold {
    Locked,     // `fd` is the file the name holds, locked
    Gone,       // no file has the name
    Busy,       // another program held it all the while
    NotRegular, // a link, a folder, a pipe...; `error` says which
};

// Opens the spool file at `path` and locks it. Another program may hold it for a moment: a writer
// that has just given it the name, a sender giving it its name back or about to take it away. It
// is waited for, up to `wait` or a stop request, and looked at again whenever the name
// moves on to another file or to none.
Hold HoldNamedFile(const std::string& path, int& fd, std::string& error,
                   std::chrono::milliseconds wait, const std::function<bool()>& stopRequested) {
    const Clock::time_point deadline = Clock::now() + wait;
    std::chrono::milliseconds pause{1};
    for (;;) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0) {
            if (errno == ENOENT) {
                return Hold::Gone;
            }
            error = SystemError("cannot be read", errno);
            return Hold::NotRegular;
        }
        if (!S_ISREG(status.st_mode)) {
            error = S_ISLNK(status.st_mode) ? "not a regular file (a symbolic link)"
                                            : "not a regular file";
            return Hold::NotRegular;
        }
        const int opened = OpenHeld(path);
        if (opened < 0) {
            if (errno == ENOENT) {
                return Hold::Gone;
            }
            // ELOOP: a symbolic link put in its place between the look and the open.
            error = errno == ELOOP ? std::string("not a regular file (a symbolic link)")
                                   : SystemError("cannot be opened", errno);
            return Hold::NotRegular;
        }
        if (!IsRegularFile(opened)) {
            close(opened);
            error = "not a regular file";
            return Hold::NotRegular;
        }
        for (;;) {
            // A file system without locks still has the renames, which alone keep senders apart.
            const bool locked = flock(opened, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
            const bool named = SameFile(opened, path);
            if (locked && named) {
                fd = opened;
                return Hold::Locked;
            }
            if (!named) {
                break; // taken, replaced or deleted meanwhile: look again
            }
            if (Clock::now() >= deadline || (stopRequested && stopRequested())) {
                close(opened);
                return Hold::Busy;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, kLongestPause);
        }
        close(opened);
        if (Clock::now() >= deadline) {
            return Hold::Busy;
        }
    }
}

} // namespace

ClaimedSpoolFile::~ClaimedSpoolFile() {
    if (held()) {
        std::string error;
        release(error);
    }
}

void ClaimedSpoolFile::letGo() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

ClaimedSpoolFile::Take ClaimedSpoolFile::take(const std::string& directory, const std::string& name,
                                              std::string& error, const SpoolTakeOptions& options) {
    letGo();
    directory_ = directory;
    name_ = name;
    if (!IsSafeSpoolName(name)) {
        error = "not a spool file name";
        return Take::NotASpoolFile;
    }
    const std::string path = directory + name;
    int fd = -1;
    switch (HoldNamedFile(path, fd, error, options.wait, options.stopRequested)) {
    case Hold::Locked:
        break;
    case Hold::Gone:
        return Take::Gone; // another sender has it, or it was deleted
    case Hold::Busy:
        error = "another program holds it";
        return Take::Busy;
    case Hold::NotRegular:
        return Take::NotASpoolFile;
    }
    // Locked first, renamed then: a claim name never stands on a file whose lock is free, which
    // a listing would take for the file of a sender that ended and give its name back.
    claimPath_ = directory + "." + name + kClaimMarker + UniqueTag();
    int renameError = 0;
    const std::function<void()> renameToClaim = [&] {
        renameError = rename(path.c_str(), claimPath_.c_str()) == 0 ? 0 : errno;
    };
    if (options.guard) {
        if (!options.guard(renameToClaim)) {
            close(fd);
            return Take::Refused;
        }
    } else {
        renameToClaim();
    }
    if (renameError == ENOENT) {
        close(fd);
        return Take::Gone; // deleted meanwhile (a deletion does not wait for the lock)
    }
    if (renameError != 0) {
        close(fd);
        error = SystemError("the outbox does not let it be removed", renameError);
        return Take::Unremovable;
    }
    if (!SameFile(fd, claimPath_)) {
        // Something that takes no lock put another file under the name between the look and the
        // rename: that file is not ours, and gets its name back.
        std::string ignored;
        GiveNameBack(claimPath_, directory, name, ignored);
        close(fd);
        return Take::Gone;
    }
    fd_ = fd;
    return Take::Taken;
}

bool ClaimedSpoolFile::read(SpoolRecord& record, std::string* error) const {
    if (lseek(fd_, 0, SEEK_SET) != 0) {
        if (error) {
            *error = SystemError("cannot be read", errno);
        }
        return false;
    }
    return ReadSpoolRecord(fd_, record, error);
}

bool ClaimedSpoolFile::rewrite(const SpoolRecord& record, std::string& error) {
    error = SpoolRecordProblem(record);
    if (!error.empty()) {
        return false;
    }
    int fd = -1;
    const std::string temporary = CreateTemporaryFile(directory_, name_, fd, error);
    if (temporary.empty()) {
        return false;
    }
    // The new file is held from the start and takes the claim's name at once: a sender killed
    // at any moment leaves one of the two, held until then.
    if (!WriteSpoolRecord(fd, record) || rename(temporary.c_str(), claimPath_.c_str()) != 0) {
        error = SystemError("cannot write the spool file", errno);
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    letGo();
    fd_ = fd;
    return true;
}

bool ClaimedSpoolFile::remove(std::string& error) {
    if (!held()) {
        return true;
    }
    // Removed while it is still locked: a sender that opened it to give it its name back finds
    // it gone once it gets the lock.
    const bool removed = unlink(claimPath_.c_str()) == 0;
    if (!removed) {
        error = SystemError("cannot remove " + claimPath_, errno);
    }
    letGo();
    return removed;
}

std::string ClaimedSpoolFile::release(std::string& error) {
    if (!held()) {
        return "";
    }
    // Named while it is still locked: a sender that finds it meanwhile waits for the lock.
    const std::string name = GiveNameBack(claimPath_, directory_, name_, error);
    letGo();
    return name;
}

std::vector<std::string> RequeueAbandonedSpoolFiles(const std::string& directory) {
    std::vector<std::string> requeued;
    for (const std::string& claimName : HiddenNames(directory)) {
        const std::string name = ClaimedFileName(claimName);
        if (name.empty()) {
            continue;
        }
        const std::string path = directory + claimName;
        const int fd = OpenHeld(path);
        if (fd < 0) {
            continue;
        }
        // The lock is free only when its sender has gone. A folder of that name is no sender's.
        if (IsRegularFile(fd) && flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, path)) {
            std::string error;
            const std::string back = GiveNameBack(path, directory, name, error);
            if (!back.empty()) {
                requeued.push_back(back);
                LogStatusText(1, "The message file " + back +
                                     " was being sent by a program that ended before it was "
                                     "done: it is queued again.");
            }
        }
        close(fd);
    }
    // Found by a listing other than the status line's own count, they are not counted there yet.
    if (!requeued.empty()) {
        if (OutboxOwner* owner = g_outboxOwner.load()) {
            owner->queuedCountChanged();
        }
    }
    return requeued;
}

Replace ReplaceSpoolFile(const std::string& outboxDirectory, const std::string& name,
                         const SpoolRecord& record, std::string& error) {
    error = SpoolRecordProblem(record);
    if (!error.empty()) {
        return Replace::Failed;
    }
    if (!IsSafeSpoolName(name)) {
        error = "\"" + name + "\" is not a spool file name";
        return Replace::Failed;
    }
    const std::string directory = WithSlash(outboxDirectory);
    const std::string path = directory + name;
    int held = -1;
    // A sender that fails gives the file its name back, so a name that is gone is looked for
    // again; a file still on the move at the third look is in a sender's hands.
    for (int look = 1; held < 0; ++look) {
        // The file of a sender that ended is queued: it gets its name back first.
        RequeueAbandonedSpoolFiles(directory);
        const Hold hold = HoldNamedFile(path, held, error, kHeldFileWait, {});
        if (hold == Hold::Busy) {
            return Replace::BeingSent;
        }
        if (hold == Hold::NotRegular) {
            return Replace::Failed;
        }
        if (hold == Hold::Gone) {
            if (IsClaimed(directory, name) || look == 3) {
                return Replace::BeingSent;
            }
            if (!IsQueued(directory, name)) {
                return Replace::Gone;
            }
        }
    }
    // Held: a sender takes the old text or the new one, never both.
    int fd = -1;
    const std::string temporary = CreateTemporaryFile(directory, name, fd, error);
    if (temporary.empty()) {
        close(held);
        return Replace::Failed;
    }
    const bool replaced =
        WriteSpoolRecord(fd, record) && rename(temporary.c_str(), path.c_str()) == 0;
    if (!replaced) {
        error = SystemError("cannot write the spool file", errno);
        unlink(temporary.c_str());
    }
    close(fd);
    close(held);
    if (replaced) {
        SyncDirectory(directory);
    }
    return replaced ? Replace::Replaced : Replace::Failed;
}

Deletion DeleteSpoolFile(const std::string& outboxDirectory, const std::string& name,
                         std::string& error) {
    if (!IsSafeSpoolName(name)) {
        error = "\"" + name + "\" is not a spool file name";
        return Deletion::Failed;
    }
    const std::string directory = WithSlash(outboxDirectory);
    const std::string path = directory + name;
    // Removed at once, lock or no lock: a sender that has locked the file but not yet taken it
    // then finds it gone and leaves it. A name that is gone may be a sender's claim, which comes
    // back under the name when its send fails: it is looked for. A file can move between two
    // looks (given back, then taken by another sender), so the answer that it is gone waits
    // for the third look.
    for (int look = 1; look <= 3; ++look) {
        if (unlink(path.c_str()) == 0) {
            SyncDirectory(directory);
            return Deletion::Deleted;
        }
        if (errno != ENOENT) {
            error = std::strerror(errno);
            return Deletion::Failed;
        }
        // The file of a sender that ended is queued, not being sent: it gets its name back and
        // goes at the next look.
        RequeueAbandonedSpoolFiles(directory);
        if (IsClaimed(directory, name)) {
            return Deletion::BeingSent;
        }
    }
    return Deletion::Gone;
}
