#include "compose/spool_claim.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

// Gives the file at `from`, a claimed spool file, the name `name` or a free one like it.
std::string GiveNameBack(const std::string& from, const std::string& directory,
                         const std::string& name, std::string& error) {
    const std::size_t extension = std::strlen(kSpoolExtension);
    const std::string stem =
        name.size() > extension ? name.substr(0, name.size() - extension) : name;
    const std::string used = NameSpoolFileWithoutReplacing(from, directory, stem, error);
    return used.empty() ? "" : used + kSpoolExtension;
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
                                              std::string& error) {
    letGo();
    directory_ = directory;
    name_ = name;
    if (!IsSafeSpoolName(name)) {
        error = "not a spool file name";
        return Take::NotASpoolFile;
    }
    const std::string path = directory + name;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return Take::Gone;
        }
        error = SystemError("cannot be read", errno);
        return Take::NotASpoolFile;
    }
    if (!S_ISREG(status.st_mode)) {
        error =
            S_ISLNK(status.st_mode) ? "not a regular file (a symbolic link)" : "not a regular file";
        return Take::NotASpoolFile;
    }
    claimPath_ = directory + "." + name + kClaimMarker + UniqueTag();
    if (rename(path.c_str(), claimPath_.c_str()) != 0) {
        if (errno == ENOENT) {
            return Take::Gone; // another sender was first
        }
        error = SystemError("the outbox does not let it be removed", errno);
        return Take::Unremovable;
    }
    const int fd = OpenHeld(claimPath_);
    if (fd < 0) {
        const int why = errno;
        if (why == ENOENT) {
            return Take::Gone; // given its name back by a sender that started meanwhile
        }
        std::string ignored;
        GiveNameBack(claimPath_, directory, name, ignored);
        // ELOOP: a symbolic link put in its place between the look and the rename.
        error = why == ELOOP ? "not a regular file (a symbolic link)"
                             : SystemError("cannot be opened", why);
        return Take::NotASpoolFile;
    }
    // Locked at once. A sender that starts meanwhile may have found it unlocked and given it its
    // name back: then it is no longer ours. (A file system without locks still has the rename,
    // which alone keeps two senders apart.)
    if ((flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) || !SameFile(fd, claimPath_)) {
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
        // The lock is free only when its sender has gone.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, path)) {
            std::string error;
            const std::string back = GiveNameBack(path, directory, name, error);
            if (!back.empty()) {
                requeued.push_back(back);
            }
        }
        close(fd);
    }
    return requeued;
}
