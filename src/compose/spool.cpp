#include "compose/spool.h"

#include "compose/spool_claim.h"

#include "support/directory.h"
#include "support/spool_fields.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

// Opens a file of the outbox for reading: never through a symbolic link, never waiting on a
// pipe or a device.
int OpenForReading(const std::string& path) {
    return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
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

std::string WithSlash(const std::string& directory) {
    if (!directory.empty() && directory.back() != '/') {
        return directory + "/";
    }
    return directory;
}

bool IsSafeSpoolName(const std::string& name) {
    return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool ReadSpoolRecord(int fd, SpoolRecord& record, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) {
            *error = std::move(why);
        }
        return false;
    };
    struct stat status;
    if (fstat(fd, &status) != 0) {
        return fail(SystemError("cannot be read", errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return fail("not a regular file");
    }
    SpoolRecord read;
    if (!ReadFields(fd, read)) {
        return fail("damaged (a length or count out of range, or cut short)");
    }
    record = std::move(read);
    return true;
}

bool ReadSpoolFile(const std::string& directory, const std::string& name, SpoolRecord& record,
                   std::string* error) {
    if (!IsSafeSpoolName(name)) {
        if (error) {
            *error = "not a spool file name";
        }
        return false;
    }
    // Non-blocking, so that a pipe given a spool file's name cannot hold the reader; a symbolic
    // link is not followed out of the outbox.
    FileDescriptor file(OpenForReading(WithSlash(directory) + name));
    if (file.get() < 0) {
        if (error) {
            *error = errno == ELOOP ? std::string("not a regular file (a symbolic link)")
                                    : SystemError("cannot be opened", errno);
        }
        return false;
    }
    return ReadSpoolRecord(file.get(), record, error);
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

std::string CreateTemporaryFile(const std::string& folder, const std::string& stem, int& fd,
                                std::string& error) {
    // The name starts with a dot and does not end in ".spl": no reader takes it.
    std::string path = WithSlash(folder) + "." + stem + kTemporaryMarker + "XXXXXX";
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        error = SystemError(("cannot create a file in " + folder).c_str(), errno);
        return "";
    }
    // Held while it is written: RemoveStaleTemporaryFiles leaves a held file alone.
    flock(fd, LOCK_EX | LOCK_NB);
    fchmod(fd, 0600);
    return path;
}

bool WriteSpoolRecord(int fd, const SpoolRecord& record) {
    errno = 0;
    if (WriteFields(fd, record) && fsync(fd) == 0) {
        return true;
    }
    if (errno == 0) {
        errno = EIO;
    }
    return false;
}

std::string NameSpoolFileWithoutReplacing(const std::string& from, const std::string& folder,
                                          const std::string& name, std::string& error,
                                          const std::string& extension) {
    const std::string directory = WithSlash(folder);
    const std::string fromName = from.substr(from.rfind('/') + 1);
    std::string current = from;
    for (int attempt = 1; attempt <= 10000; ++attempt) {
        const std::string used = attempt == 1 ? name : name + "_" + std::to_string(attempt);
        const std::string fileName = used + extension;
        const int result = RenameWithoutReplacing(current, directory + fileName);
        if (result == EEXIST) {
            continue;
        }
        if (result != 0) {
            error = SystemError("cannot name the spool file", result);
            return "";
        }
        current = directory + fileName;
        // The name is free, but a sender may have the message of that name in hand. Then the file
        // moves on; it is held meanwhile, so no sender takes it under this name.
        if (!IsClaimed(directory, fileName, fromName)) {
            return used;
        }
    }
    error = SystemError("cannot name the spool file", EEXIST);
    return "";
}

std::string WriteSpoolFile(const std::string& directory, const std::string& name,
                           const SpoolRecord& record, std::string& error) {
    error = SpoolRecordProblem(record);
    if (!error.empty()) {
        return "";
    }
    if (!IsSafeSpoolName(name)) {
        error = "\"" + name + "\" is not a spool file name";
        return "";
    }
    const std::string folder = WithSlash(directory);
    // Only a folder made here gets the mode: an outbox the user set up (a folder shared with a
    // group, a symbolic link to one) keeps the mode it has.
    if (!MakeDirectories(folder, 0700, error)) {
        return "";
    }
    RemoveStaleTemporaryFiles(folder);
    int fd = -1;
    const std::string temporary = CreateTemporaryFile(folder, name, fd, error);
    if (temporary.empty()) {
        return "";
    }
    std::string used;
    {
        // Open, and so held, until it has its name: a sender that finds it meanwhile waits.
        FileDescriptor file(fd);
        if (!WriteSpoolRecord(file.get(), record)) {
            error = SystemError("cannot write the spool file", errno);
            unlink(temporary.c_str());
            return "";
        }
        used = NameSpoolFileWithoutReplacing(temporary, folder, name, error);
        if (used.empty()) {
            unlink(temporary.c_str());
            return "";
        }
    }
    SyncDirectory(folder);
    return used;
}

void SyncDirectory(const std::string& directory) {
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

bool IsTemporaryFileName(const std::string& name) {
    const std::size_t marker = std::strlen(kTemporaryMarker);
    return name.size() > 1 + marker + 6 && name.front() == '.' &&
           name.compare(name.size() - 6 - marker, marker, kTemporaryMarker) == 0;
}

int RemoveStaleTemporaryFiles(const std::string& directory) {
    const std::string folder = WithSlash(directory);
    int removed = 0;
    for (const std::string& name : HiddenNames(folder)) {
        if (!IsTemporaryFileName(name)) {
            continue;
        }
        const std::string path = folder + name;
        FileDescriptor file(OpenForReading(path));
        struct stat status;
        // Held: a writer is at work. Young: its writer may not have locked it yet.
        if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
            std::time(nullptr) - status.st_mtime < kStaleAfterSeconds ||
            flock(file.get(), LOCK_EX | LOCK_NB) != 0 || !SameFile(file.get(), path)) {
            continue;
        }
        if (unlink(path.c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}

bool HasSpoolExtension(const std::string& name) {
    const std::size_t length = std::strlen(kSpoolExtension);
    if (name.size() <= length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const char c = name[name.size() - length + i];
        if (std::tolower(static_cast<unsigned char>(c)) != kSpoolExtension[i]) {
            return false;
        }
    }
    return true;
}

namespace {

bool OnlyOf(std::string_view text, const char* characters) {
    return !text.empty() && text.find_first_not_of(characters) == std::string_view::npos;
}

} // namespace

std::string ClaimedFileName(const std::string& name) {
    const std::size_t marker = name.rfind(kClaimMarker);
    if (marker == std::string::npos || marker < 2 || name.front() != '.') {
        return "";
    }
    const std::string fileName = name.substr(1, marker - 1);
    if (!IsSafeSpoolName(fileName) || !HasSpoolExtension(fileName)) {
        return "";
    }
    // The tag: process number, counter and random part, "4242-1-0badcafe".
    const std::string_view tag = std::string_view(name).substr(marker + std::strlen(kClaimMarker));
    const std::size_t first = tag.find('-');
    const std::size_t second = first == std::string_view::npos ? first : tag.find('-', first + 1);
    if (second == std::string_view::npos) {
        return "";
    }
    const std::string_view random = tag.substr(second + 1);
    if (!OnlyOf(tag.substr(0, first), "0123456789") ||
        !OnlyOf(tag.substr(first + 1, second - first - 1), "0123456789") || random.size() != 8 ||
        !OnlyOf(random, "0123456789abcdef")) {
        return "";
    }
    return fileName;
}

bool IsClaimed(const std::string& folder, const std::string& name, const std::string& except) {
    for (const std::string& hidden : HiddenNames(WithSlash(folder))) {
        if (hidden != except && ClaimedFileName(hidden) == name) {
            return true;
        }
    }
    return false;
}

bool SameFile(int fd, const std::string& path) {
    struct stat open;
    struct stat named;
    return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

std::vector<std::string> HiddenNames(const std::string& directory) {
    std::vector<std::string> names;
    DIR* folder = opendir(directory.c_str());
    if (!folder) {
        return names;
    }
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.size() > 2 && name.front() == '.') {
            names.push_back(name);
        }
    }
    closedir(folder);
    return names;
}

namespace {

// Where a spool name stands in the queue: the time it was queued (the year character, the day
// of the year, the seconds since midnight) and the number a name taken in the same second got
// ("_2"). None for a name this program did not make.
struct QueuePosition {
    unsigned year;
    unsigned day;
    unsigned long seconds;
    unsigned long sameSecond;
    auto operator<=>(const QueuePosition&) const = default;
};

std::optional<unsigned long> Number(std::string_view digits) {
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::stoul(std::string(digits));
}

std::optional<QueuePosition> PositionInQueue(std::string_view name) {
    const std::size_t extension = std::strlen(kSpoolExtension);
    if (name.size() < 4 + extension) {
        return std::nullopt;
    }
    name.remove_suffix(extension);
    const char high = name[1];
    const char low = name[2];
    if (high < 'A' || high > 'O' || low < 'A' || low > 'Z') {
        return std::nullopt;
    }
    std::string_view rest = name.substr(3);
    std::optional<unsigned long> sameSecond = 0;
    if (const std::size_t underscore = rest.find('_'); underscore != std::string_view::npos) {
        sameSecond = Number(rest.substr(underscore + 1));
        rest = rest.substr(0, underscore);
    }
    const std::optional<unsigned long> seconds = Number(rest);
    if (!seconds || !sameSecond) {
        return std::nullopt;
    }
    return QueuePosition{static_cast<unsigned char>(name[0]),
                         static_cast<unsigned>((high - 'A') * 26 + (low - 'A')), *seconds,
                         *sameSecond};
}

} // namespace

std::vector<std::string> QueuedFileNames(const std::string& outboxDirectory) {
    RequeueAbandonedSpoolFiles(WithSlash(outboxDirectory));
    std::vector<std::string> names;
    DirSearch search;
    for (std::string name = DirFindFirst(outboxDirectory, "*.spl", search); !name.empty();
         name = DirFindNext(search)) {
        // A hidden file is the user's own (".notes.spl"), or one of this program's that is
        // no queued message (a claim, a temporary file).
        if (name.back() != '/' && name.front() != '.') {
            names.push_back(name);
        }
    }
    DirFindClose(search);
    // The seconds of a spool name have no leading zeros: "]AB999" was queued before "]AB1000"
    // though it sorts after it. Names of other making follow, in the listing's order.
    std::vector<std::pair<std::optional<QueuePosition>, std::string>> ordered;
    ordered.reserve(names.size());
    for (std::string& name : names) {
        ordered.emplace_back(PositionInQueue(name), std::move(name));
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        if (a.first.has_value() != b.first.has_value()) {
            return a.first.has_value();
        }
        return a.first.has_value() && *a.first < *b.first;
    });
    names.clear();
    for (auto& [position, name] : ordered) {
        names.push_back(std::move(name));
    }
    return names;
}

int CountQueuedFiles(const std::string& outboxDirectory) {
    return static_cast<int>(QueuedFileNames(outboxDirectory).size());
}

bool IsQueued(const std::string& directory, const std::string& name) {
    struct stat status;
    return lstat((WithSlash(directory) + name).c_str(), &status) == 0;
}
