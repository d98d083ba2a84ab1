#include "compose/spool.h"

#include "support/directory.h"
#include "support/spool_fields.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string SystemError(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now; false when close reports an error (a delayed write failure).
    bool closeNow() {
        const int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }

private:
    int fd_;
};

bool ReadFields(int fd, SpoolRecord& record) {
    std::int32_t count = 0;
    if (ReadStringField(fd, record.server, kMaxSpoolText) < 0 || ReadIntField(fd, count) != 4 ||
        count < 0 || count > kMaxSpoolRecipients) {
        return false;
    }
    record.recipients.resize(static_cast<std::size_t>(count));
    for (std::string& recipient : record.recipients) {
        if (ReadStringField(fd, recipient, kMaxSpoolRecipient) < 0) {
            return false;
        }
    }
    return ReadStringField(fd, record.sender, kMaxSpoolText) >= 0 &&
           ReadStringField(fd, record.subject, kMaxSpoolText) >= 0 &&
           ReadStringField(fd, record.message, kMaxSpoolText) >= 0;
}

bool WriteFields(int fd, const SpoolRecord& record) {
    bool written = WriteStringField(fd, record.server) >= 0 &&
                   WriteIntField(fd, static_cast<std::int32_t>(record.recipients.size())) == 4;
    for (const std::string& recipient : record.recipients) {
        written = written && WriteStringField(fd, recipient) >= 0;
    }
    return written && WriteStringField(fd, record.sender) >= 0 &&
           WriteStringField(fd, record.subject) >= 0 && WriteStringField(fd, record.message) >= 0;
}

std::string WithSlash(const std::string& directory) {
    if (!directory.empty() && directory.back() != '/') {
        return directory + "/";
    }
    return directory;
}

void SyncDirectory(const std::string& directory) {
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Gives the temporary file `from` the name `to` unless a file of that name exists. 0 when done,
// else the error number (EEXIST when the name is taken).
int RenameWithoutReplacing(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without that kind of rename: a hard link is just as exclusive.
    if (link(from.c_str(), to.c_str()) != 0) {
        return errno;
    }
    unlink(from.c_str());
    return 0;
}

} // namespace

std::string SpoolName(const std::tm& localTime) {
    std::string name;
    name.push_back(static_cast<char>(localTime.tm_year - 33));
    name.push_back(static_cast<char>('A' + localTime.tm_yday / 26));
    name.push_back(static_cast<char>('A' + localTime.tm_yday % 26));
    name.append(
        std::to_string(localTime.tm_hour * 3600 + localTime.tm_min * 60 + localTime.tm_sec));
    return name;
}

bool IsSafeSpoolName(const std::string& name) {
    return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool ReadSpoolFile(const std::string& directory, const std::string& name, SpoolRecord& record,
                   std::string* error, SpoolFileIdentity* identity) {
    auto fail = [&](std::string why) {
        if (error) {
            *error = std::move(why);
        }
        return false;
    };
    if (!IsSafeSpoolName(name)) {
        return fail("not a spool file name");
    }
    // Non-blocking, so that a pipe given a spool file's name cannot hold the reader.
    FileDescriptor file(
        open((WithSlash(directory) + name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) {
        return fail(SystemError("cannot be opened", errno));
    }
    struct stat status;
    if (fstat(file.get(), &status) != 0) {
        return fail(SystemError("cannot be read", errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return fail("not a regular file");
    }
    SpoolRecord read;
    if (!ReadFields(file.get(), read)) {
        return fail("damaged (a length or count out of range, or cut short)");
    }
    if (identity) {
        *identity = {static_cast<std::uint64_t>(status.st_dev),
                     static_cast<std::uint64_t>(status.st_ino),
                     static_cast<std::int64_t>(status.st_size)};
    }
    record = std::move(read);
    return true;
}

std::string SpoolRecordProblem(const SpoolRecord& record) {
    auto tooLong = [](const char* what, std::size_t size, std::size_t limit) {
        return std::string("The ") + what + " is too long (" + std::to_string(size) +
               " bytes; at most " + std::to_string(limit) + ").";
    };
    if (record.server.size() > kMaxSpoolText) {
        return tooLong("server name", record.server.size(), kMaxSpoolText);
    }
    if (record.recipients.size() > static_cast<std::size_t>(kMaxSpoolRecipients)) {
        return "There are too many recipients (" + std::to_string(record.recipients.size()) +
               "; at most " + std::to_string(kMaxSpoolRecipients) + ").";
    }
    for (const std::string& recipient : record.recipients) {
        if (recipient.size() > kMaxSpoolRecipient) {
            return tooLong("address", recipient.size(), kMaxSpoolRecipient);
        }
    }
    if (record.sender.size() > kMaxSpoolText) {
        return tooLong("sender's address", record.sender.size(), kMaxSpoolText);
    }
    if (record.subject.size() > kMaxSpoolText) {
        return tooLong("subject", record.subject.size(), kMaxSpoolText);
    }
    if (record.message.size() > kMaxSpoolText) {
        return tooLong("message", record.message.size(), kMaxSpoolText);
    }
    return "";
}

bool MakeDirectories(const std::string& directory, unsigned mode, std::string& error) {
    std::string path = directory;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            return true;
        }
        error = path + " is not a directory";
        return false;
    }
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 &&
        !MakeDirectories(path.substr(0, slash), 0700, error)) {
        return false;
    }
    if (mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
        error = SystemError(("cannot create " + path).c_str(), errno);
        return false;
    }
    return true;
}

std::string WriteSpoolFile(const std::string& directory, const std::string& name,
                           const SpoolRecord& record, SpoolWrite mode, std::string& error) {
    error = SpoolRecordProblem(record);
    if (!error.empty()) {
        return "";
    }
    if (!IsSafeSpoolName(name)) {
        error = "\"" + name + "\" is not a spool file name";
        return "";
    }
    const std::string folder = WithSlash(directory);
    if (!MakeDirectories(folder, 0700, error)) {
        return "";
    }
    // The folder may have been made by someone else first (the error log lives in it too):
    // queued mail is for the user's eyes only.
    struct stat status;
    if (stat(folder.c_str(), &status) == 0 && (status.st_mode & 077) != 0) {
        chmod(folder.c_str(), status.st_mode & 0700);
    }
    // The temporary name starts with a dot and does not end in ".spl": no reader takes it.
    std::string temporary = folder + "." + name + ".tmp-XXXXXX";
    FileDescriptor file(mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) {
        error = SystemError(("cannot create a file in " + folder).c_str(), errno);
        return "";
    }
    auto failWith = [&](std::string why) {
        unlink(temporary.c_str());
        error = std::move(why);
        return std::string();
    };
    errno = 0;
    if (fchmod(file.get(), 0600) != 0 || !WriteFields(file.get(), record) ||
        fsync(file.get()) != 0 || !file.closeNow()) {
        return failWith(SystemError("cannot write the spool file", errno ? errno : EIO));
    }
    std::string used = name;
    if (mode == SpoolWrite::ReplaceName) {
        if (rename(temporary.c_str(), (folder + name + kSpoolExtension).c_str()) != 0) {
            return failWith(SystemError("cannot name the spool file", errno));
        }
    } else {
        for (int suffix = 2;; ++suffix) {
            const int result = RenameWithoutReplacing(temporary, folder + used + kSpoolExtension);
            if (result == 0) {
                break;
            }
            if (result != EEXIST || suffix > 10000) {
                return failWith(SystemError("cannot name the spool file", result));
            }
            used = name + "_" + std::to_string(suffix);
        }
    }
    SyncDirectory(folder);
    return used;
}

std::vector<std::string> QueuedFileNames(const std::string& outboxDirectory) {
    std::vector<std::string> names;
    DirSearch search;
    for (std::string name = DirFindFirst(outboxDirectory, "*.spl", search); !name.empty();
         name = DirFindNext(search)) {
        if (name.back() != '/') {
            names.push_back(name);
        }
    }
    DirFindClose(search);
    return names;
}

int CountQueuedFiles(const std::string& outboxDirectory) {
    return static_cast<int>(QueuedFileNames(outboxDirectory).size());
}

SpoolFileIdentity CurrentFileIdentity(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        return {};
    }
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size)};
}
