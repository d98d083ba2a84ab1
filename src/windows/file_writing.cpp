#include "windows/file_writing.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Outcome = FileWriteResult::Outcome;

FileWriteResult Failed(Outcome outcome, int error) {
    return FileWriteResult{outcome, error};
}

// Writes every byte, going on after short writes and interruptions; 0 or the errno.
int WriteAll(int descriptor, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// The file a path names: the target of a symbolic link, else the path itself.
std::string FileNamedBy(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error)) {
        return path;
    }
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    return error ? path : target.string();
}

// A name for the temporary file beside `path` that no other file has; the file is created.
int CreateTemporaryBeside(const std::string& path, std::string& temporaryPath) {
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = path.find_last_of('/');
    const std::string directory =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = directory + "." + name + "." + std::to_string(::getpid()) + "." +
                        std::to_string(counter++) + ".tmp";
        // 0666 under the user's umask, as a file the program creates in place would get.
        const int descriptor =
            ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST) {
            return descriptor;
        }
    }
    errno = EEXIST;
    return -1;
}

} // namespace

FileWriteResult ReplaceFileContents(const std::string& givenPath, std::string_view text) {
    const std::string path = FileNamedBy(givenPath);
    std::string temporaryPath;
    const int descriptor = CreateTemporaryBeside(path, temporaryPath);
    if (descriptor < 0) {
        return Failed(Outcome::NotOpened, errno);
    }
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        // The replacement keeps the old file's permissions (and its group, where allowed).
        [[maybe_unused]] const int owned = ::fchown(descriptor, existing.st_uid, existing.st_gid);
        ::fchmod(descriptor, existing.st_mode & 07777);
    }
    int error = WriteAll(descriptor, text);
    if (error == 0 && ::fsync(descriptor) != 0) {
        error = errno;
    }
    if (::close(descriptor) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporaryPath.c_str());
        return Failed(Outcome::NotWritten, error);
    }
    // The rename itself lasts once the directory is synced; a failure here loses nothing.
    const std::size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int directoryDescriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryDescriptor >= 0) {
        ::fsync(directoryDescriptor);
        ::close(directoryDescriptor);
    }
    return {};
}

FileWriteResult AppendToFile(const std::string& path, std::string_view text) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (descriptor < 0) {
        return Failed(Outcome::NotOpened, errno);
    }
    struct stat before {};
    const bool sizeKnown = ::fstat(descriptor, &before) == 0 && S_ISREG(before.st_mode);
    int error = WriteAll(descriptor, text);
    if (error == 0 && ::fsync(descriptor) != 0 && errno != EINVAL) {
        error = errno; // EINVAL: a device or pipe that cannot be synced
    }
    if (error != 0 && sizeKnown) {
        // What was appended in part is taken back: the file stays as it was.
        [[maybe_unused]] const int cut = ::ftruncate(descriptor, before.st_size);
    }
    if (::close(descriptor) != 0 && error == 0) {
        error = errno;
    }
    return error == 0 ? FileWriteResult{} : Failed(Outcome::NotWritten, error);
}
