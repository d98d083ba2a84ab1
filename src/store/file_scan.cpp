#include "store/file_scan.h"

#include "store/mail_split.h"
#include "store/message_db.h"
#include "store/reporting.h"
#include "store/text.h"
#include "support/directory.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

std::atomic<bool> g_unprocessedFiles{false};

using store_text::startsWithLower;
using store_text::trimRight;

namespace {

// Texts that exclude a file by its name, compared ignoring case.
constexpr const char* ExcludedNameParts[] = {".exe", ".com", ".dll", "readme",     "vivadezi.db",
                                             ".hlp", ".ini", "todo", "process.txt"};
constexpr const char* ExcludedEndings[] = {".exe", ".dll", ".hlp", ".com", ".sys"};
constexpr const char* DefaultPatterns[] = {"*.msg", "*.pop", "*.txt", "*.dig", "*."};

// Whether a file is mail is decided on its first lines, read in pieces of at most this many
// characters as they have always been counted: a file that is not mail costs a few kilobytes to
// refuse, whatever its size.
constexpr std::size_t MailCheckLines = 25;
constexpr std::size_t MailCheckPiece = 254;

// A mail text is checked for a stop request this often (a mailbox file may hold thousands).
constexpr int StopCheckInterval = 256;

// Files are read in blocks of this size.
constexpr std::size_t BlockSize = std::size_t(1) << 22;
// A read buffer larger than this is given back after a file.
constexpr std::size_t KeptBufferSize = std::size_t(1) << 26;

// A file of at least two pieces' size is read in pieces of about this size, several at once.
constexpr std::uint64_t DefaultPieceSize = std::uint64_t(8) << 20;
std::atomic<std::uint64_t> g_pieceSize{DefaultPieceSize};

constexpr std::uint64_t NoOffset = UINT64_MAX;

const char* const UnprocessedWarning =
    "There were some files which I was unable to fully process.  Please look in the file "
    "'process.txt' for a list of these files and forward them to the author for evaluation.";

std::string g_processListPath = "process.txt";
std::atomic<bool> g_stopRead{false};

std::string_view NameOf(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

bool IsExcludedName(std::string_view name) {
    for (const char* part : ExcludedNameParts) {
        if (store_text::findLower(name, part) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

bool IsSkippedPath(const std::string& path, std::string_view name) {
    if (path == "./" || path == "../" || path == "." || path == ".\\" || path == "..\\") {
        return true;
    }
    if (!path.empty() && (path.back() == '/' || path.back() == '\\')) {
        return true; // a directory found by a pattern
    }
    if (name.size() >= 4) {
        const std::string_view ending = name.substr(name.size() - 4);
        for (const char* excluded : ExcludedEndings) {
            if (store_text::startsWithLower(ending, excluded)) {
                return true;
            }
        }
    }
    return store_text::compareNoCase(name, "install.txt") == 0;
}

// The path as the status line shows it: "/home/me/mail/list.dig" gives "/.../list.dig".
std::string ShortPath(const std::string& path) {
    const std::size_t first = path.find_first_of("/\\");
    const std::size_t last = path.find_last_of("/\\");
    if (first == std::string::npos || last == first) {
        return path;
    }
    return path.substr(0, first + 1) + "..." + path.substr(last);
}

YmdDate LocalDateOf(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// The first line of a mail in a mailbox file is followed by a header line: ": " after a field
// name of letters and punctuation (its first character may be anything).
bool LooksLikeHeaderLine(std::string_view line) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) {
        return false;
    }
    for (std::size_t at = 1; at < colon; ++at) {
        const auto c = static_cast<unsigned char>(line[at]);
        const bool letter = store_text::isLetter(static_cast<char>(c));
        const bool digit = c >= '0' && c <= '9';
        const bool punctuation = c > ' ' && c < 0x7f && !letter && !digit;
        if (!letter && !punctuation) {
            return false;
        }
    }
    return true;
}

bool MarksMail(std::string_view line) {
    return startsWithLower(line, "from ") || startsWithLower(line, "received:") ||
           startsWithLower(line, "from:");
}

bool IsMessageField(std::string_view line) {
    return startsWithLower(line, "date:") || startsWithLower(line, "from:") ||
           startsWithLower(line, "subject:") || startsWithLower(line, "message-id:");
}

void AppendToProcessList(const std::string& path) {
    std::FILE* list = std::fopen(g_processListPath.c_str(), "a");
    if (list == nullptr) {
        return;
    }
    std::fprintf(list, "%s\n", path.c_str());
    std::fclose(list);
}

// Reads up to `length` bytes at `offset`; fewer only at the end of the file. -1 with errno on an
// error.
ssize_t ReadAt(int descriptor, char* into, std::size_t length, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t count =
            ::pread(descriptor, into + done, length - done, static_cast<off_t>(offset + done));
        if (count > 0) {
            done += static_cast<std::size_t>(count);
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            return -1;
        }
    }
    return static_cast<ssize_t>(done);
}

// Whether a file holds mail, from its first bytes: one of its first 25 lines, each counted in
// pieces of at most 254 characters, begins with "From ", "Received:" or "From:"; a file of no
// more than 25 such pieces is read all the same.
bool LooksLikeMail(int descriptor) {
    char head[MailCheckLines * MailCheckPiece + 1];
    const ssize_t got = ReadAt(descriptor, head, sizeof head, 0);
    if (got <= 0) {
        return true; // an empty file (or one that fails to read) goes on to be reported
    }
    const auto size = static_cast<std::size_t>(got);
    std::size_t at = 0;
    for (std::size_t pieces = 0; at < size; ++pieces) {
        if (pieces == MailCheckLines) {
            return false;
        }
        const std::size_t span = std::min(MailCheckPiece, size - at);
        const void* newline = std::memchr(head + at, '\n', span);
        const std::size_t length =
            newline != nullptr ? static_cast<const char*>(newline) - (head + at) + 1 : span;
        if (MarksMail(std::string_view(head + at, length))) {
            return true;
        }
        at += length;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reading

// A growable buffer of anonymous memory: it grows without copying (the pages move), and pages
// it never touched cost nothing.
class ReadBuffer {
public:
    ReadBuffer() = default;
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;
    ~ReadBuffer() { release(); }

    char* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Makes room for at least `bytes`, keeping the content.
    void reserve(std::size_t bytes) {
        if (bytes > size_) {
            resize(std::max(RoundUp(bytes), size_ + size_ / 2));
        }
    }
    // Gives back what lies beyond `bytes` when the buffer is much larger.
    void trim(std::size_t bytes) {
        if (size_ > KeptBufferSize && size_ / 4 > bytes) {
            resize(RoundUp(std::max(bytes, BlockSize) * 2));
        }
    }
    void release() {
        if (data_ != nullptr) {
            ::munmap(data_, size_);
            data_ = nullptr;
            size_ = 0;
        }
    }

private:
    static std::size_t RoundUp(std::size_t bytes) {
        const std::size_t page = 1 << 16;
        return (bytes + page - 1) / page * page;
    }

    void resize(std::size_t bytes) {
        void* moved = data_ == nullptr ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                       : ::mremap(data_, size_, bytes, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) {
            throw std::bad_alloc();
        }
        data_ = static_cast<char*>(moved);
        size_ = bytes;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// The read buffer of each thread that reads files, kept from file to file.
thread_local ReadBuffer t_readBuffer;

// Reads a stretch of a file, from `start` up to `limit` (or its end), and hands out its lines
// whole. The bytes of the lines the caller still needs (from keepFrom on) stay in the buffer;
// the caller names text by file offsets, which stay valid when the buffer moves.
class RangeReader {
public:
    struct Line {
        std::uint64_t start = 0; // where the line starts in the file
        std::size_t length = 0;  // without its line end
        std::uint64_t next = 0;  // where the line after it starts
    };

    RangeReader(int descriptor, std::uint64_t start, std::uint64_t limit, ReadBuffer& buffer)
        : descriptor_(descriptor), limit_(limit), buffer_(buffer), base_(start), position_(start),
          searched_(start), filled_(start) {}

    int readError() const { return readError_; }

    // The text between two offsets of what is kept.
    std::string_view text(std::uint64_t from, std::uint64_t to) const {
        return std::string_view(buffer_.data() + (from - base_), to - from);
    }
    std::string_view lineText(const Line& line) const {
        return text(line.start, line.start + line.length);
    }

    // The next line; false at the end of the stretch. Bytes before keepFrom may be dropped.
    bool next(Line& line, std::uint64_t keepFrom) {
        for (;;) {
            if (searched_ < filled_) {
                const char* from = buffer_.data() + (searched_ - base_);
                const void* newline = std::memchr(from, '\n', filled_ - searched_);
                if (newline != nullptr) {
                    const std::uint64_t end =
                        searched_ +
                        static_cast<std::uint64_t>(static_cast<const char*>(newline) - from);
                    line.start = position_;
                    line.length = static_cast<std::size_t>(end - position_);
                    if (line.length > 0 && buffer_.data()[end - 1 - base_] == '\r') {
                        --line.length; // CR LF and LF files read the same
                    }
                    line.next = end + 1;
                    position_ = searched_ = end + 1;
                    return true;
                }
                searched_ = filled_;
            }
            if (endOfRange_) {
                if (position_ == filled_) {
                    return false;
                }
                line.start = position_; // a last line without its newline
                line.length = static_cast<std::size_t>(filled_ - position_);
                line.next = filled_;
                position_ = searched_ = filled_;
                return true;
            }
            refill(std::min(keepFrom, position_));
        }
    }

private:
    // Drops the bytes before keepFrom and reads one more block after the rest.
    void refill(std::uint64_t keepFrom) {
        const auto kept = static_cast<std::size_t>(filled_ - keepFrom);
        if (keepFrom > base_ && kept > 0) {
            std::memmove(buffer_.data(), buffer_.data() + (keepFrom - base_), kept);
        }
        base_ = keepFrom;
        buffer_.trim(kept + BlockSize);
        buffer_.reserve(kept + BlockSize);
        // One block at a time: what is read is what the lines need, however large the buffer.
        const std::uint64_t wanted = std::min<std::uint64_t>(BlockSize, limit_ - filled_);
        if (wanted == 0) {
            endOfRange_ = true;
            return;
        }
        const ssize_t count =
            ReadAt(descriptor_, buffer_.data() + kept, static_cast<std::size_t>(wanted), filled_);
        if (count < 0) {
            readError_ = errno;
            endOfRange_ = true;
            return;
        }
        filled_ += static_cast<std::uint64_t>(count);
        if (static_cast<std::uint64_t>(count) < wanted) {
            endOfRange_ = true;
        }
    }

    int descriptor_;
    std::uint64_t limit_;
    ReadBuffer& buffer_;
    std::uint64_t base_;     // file offset of the buffer's first byte
    std::uint64_t position_; // start of the next line
    std::uint64_t searched_; // where the search for its newline goes on
    std::uint64_t filled_;   // end of the bytes read
    bool endOfRange_ = false;
    int readError_ = 0;
};

// Whether the header block of a mail text (its lines up to the first empty one) holds one of the
// fields a message is made of.
bool HoldsMessageHeader(const MailText& text) {
    for (std::size_t at = 0, next = 0; at < text.size(); at = next) {
        const std::string_view line = text.line(at, next);
        if (store_text::isBlankLine(line)) {
            break;
        }
        if (IsMessageField(line)) {
            return true;
        }
    }
    return false;
}

// What ScanFile holds while it reads one stretch of a file.
//
// A mailbox file is cut into mails at "From " lines. Such a line in a message body, followed by a
// line that looks like a header ("Note: ..."), cuts the mail too; the piece after it then has no
// message header and would be lost. So each mail is split only once the next one is known to be
// a mail of its own; a piece without a message header is joined back to the mail before it. The
// pending mail and the mail being read lie side by side in the file, so both are offsets.
class FileScan {
public:
    FileScan(const std::string& path, YmdDate fileDate, RangeReader& reader, std::uint64_t start)
        : path_(path), fileDate_(fileDate), reader_(reader), mailStart_(start) {}

    // Reads the stretch to its end; false when a stop was requested on the way.
    bool run();

private:
    bool nextLine(RangeReader::Line& line) {
        return reader_.next(line, pendingStart_.value_or(mailStart_));
    }
    void endMailText(std::uint64_t end);
    void splitPending(std::uint64_t end);

    const std::string& path_;
    const YmdDate fileDate_;
    RangeReader& reader_;
    std::optional<std::uint64_t> pendingStart_; // the last mail, not yet split
    std::uint64_t mailStart_;                   // the mail being read
    int mailTexts_ = 0;
};

void FileScan::splitPending(std::uint64_t end) {
    if (pendingStart_.has_value()) {
        SplitMailText(path_, fileDate_, MailText(reader_.text(*pendingStart_, end)));
        pendingStart_.reset();
        ++mailTexts_;
    }
}

// The mail being read ends here: it becomes the pending one, or joins it.
void FileScan::endMailText(std::uint64_t end) {
    const bool joins =
        pendingStart_.has_value() && !HoldsMessageHeader(MailText(reader_.text(mailStart_, end)));
    if (!joins) {
        splitPending(mailStart_);
        pendingStart_ = mailStart_;
    }
    mailStart_ = end;
}

bool FileScan::run() {
    bool previousEmpty = false;
    bool haveLookAhead = false;
    RangeReader::Line current;
    RangeReader::Line lookAhead;
    std::uint64_t end = mailStart_;
    for (;;) {
        if (haveLookAhead) {
            current = lookAhead;
            haveLookAhead = false;
        } else if (!nextLine(current)) {
            break;
        }
        end = current.next;
        if (previousEmpty && startsWithLower(reader_.lineText(current), "from ")) {
            // A "From " line after an empty line starts a new mail when a header line follows
            // it. At the end of the file there is nothing to look at, and no new mail.
            RangeReader::Line next;
            if (nextLine(next)) {
                haveLookAhead = true;
                lookAhead = next;
                if (LooksLikeHeaderLine(reader_.lineText(next)) && current.start > mailStart_) {
                    endMailText(current.start);
                    if (mailTexts_ % StopCheckInterval == 0 && ReadStopRequested()) {
                        return false;
                    }
                }
            }
        }
        // The look-ahead may have moved the buffer: the line is taken from its offsets again.
        previousEmpty = trimRight(reader_.lineText(current)).empty();
    }
    if (end > mailStart_) {
        endMailText(end);
    }
    splitPending(end);
    return true;
}

// Whether the scanner is sure to start a new mail at `at` in `bytes` (a stretch of the file),
// and one that joins no mail before it: a "From " line after an empty line, followed by a line
// that looks like a header, with a message field in its header block. What cannot be told from
// the stretch counts as no: a position missed only makes a piece of the file longer.
bool IsMailBoundary(std::string_view bytes, std::size_t at, bool startsFile, bool endsFile) {
    // The line before is empty (blanks, tabs and CR at most).
    std::size_t before = at - 1;
    while (before > 0 && bytes[before - 1] != '\n') {
        --before;
        if (!store_text::isTrimmed(bytes[before])) {
            return false;
        }
    }
    if (before == 0 && !startsFile) {
        return false;
    }
    const std::size_t fromEnd = bytes.find('\n', at);
    if (fromEnd == std::string_view::npos || fromEnd + 1 >= bytes.size()) {
        return false;
    }
    // The header block, the "From " line's follower first.
    bool first = true;
    for (std::size_t lineStart = fromEnd + 1; lineStart < bytes.size();) {
        const std::size_t lineEnd = bytes.find('\n', lineStart);
        if (lineEnd == std::string_view::npos && !endsFile) {
            return false;
        }
        const std::size_t stop = lineEnd == std::string_view::npos ? bytes.size() : lineEnd;
        std::string_view line = bytes.substr(lineStart, stop - lineStart);
        if (lineEnd != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (first && !LooksLikeHeaderLine(line)) {
            return false;
        }
        first = false;
        if (store_text::isBlankLine(line)) {
            return false;
        }
        if (IsMessageField(line)) {
            return true;
        }
        if (lineEnd == std::string_view::npos) {
            return false;
        }
        lineStart = lineEnd + 1;
    }
    return false;
}

// The first position in [from, to) where a new mail surely starts (see IsMailBoundary), or
// NoOffset.
std::uint64_t FindMailBoundary(int descriptor, std::uint64_t from, std::uint64_t to) {
    constexpr std::uint64_t Window = std::uint64_t(1) << 20;
    constexpr std::uint64_t Before = 4096;
    constexpr std::uint64_t After = std::uint64_t(64) << 10;
    std::vector<char> buffer;
    for (std::uint64_t start = from; start < to; start += Window) {
        const std::uint64_t windowEnd = std::min(start + Window, to);
        const std::uint64_t readFrom = start > Before ? start - Before : 0;
        buffer.resize(static_cast<std::size_t>(windowEnd + After - readFrom));
        const ssize_t got = ReadAt(descriptor, buffer.data(), buffer.size(), readFrom);
        if (got <= 0) {
            return NoOffset;
        }
        const bool endsFile = static_cast<std::size_t>(got) < buffer.size();
        const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
        std::size_t search = static_cast<std::size_t>(start - readFrom);
        search = search > 0 ? search - 1 : 0;
        for (;;) {
            const std::size_t newline = bytes.find("\nFrom ", search);
            if (newline == std::string_view::npos || readFrom + newline + 1 >= windowEnd) {
                break;
            }
            if (IsMailBoundary(bytes, newline + 1, readFrom == 0, endsFile)) {
                return readFrom + newline + 1;
            }
            search = newline + 1;
        }
        if (endsFile) {
            break;
        }
    }
    return NoOffset;
}

// ---------------------------------------------------------------------------------------------
// Files and the pieces they are read in

// The names the directory search finds for the pattern in the directory (or as the pattern says
// when the directory is empty), sorted, directories with "/" appended.
std::vector<std::string> FindDirectoryNames(std::string_view directory,
                                            const std::string& pattern) {
    std::vector<std::string> names;
    DirSearch search;
    for (std::string name = DirFindFirst(directory, pattern, search); !name.empty();
         name = DirFindNext(search)) {
        names.push_back(std::move(name));
    }
    DirFindClose(search);
    return names;
}

// A file accepted for reading.
struct AcceptedFile {
    std::string openPath;   // the name given, made absolute: the file that is opened
    std::string path;       // its real path: the name its messages are filed and keyed under
    std::size_t number = 0; // its number among the files read
    std::uint64_t size = 0; // its size when it was accepted
    bool named = false;     // the user named it (not a pattern or a directory read)
};

// The real path of a file, with the real paths of directories remembered: a pattern finds many
// names in one directory.
class PathResolver {
public:
    // Sets the real path and the size of a file given by its absolute name.
    void resolve(AcceptedFile& file) {
        const std::string& absolute = file.openPath;
        struct stat status {};
        const bool exists = ::lstat(absolute.c_str(), &status) == 0;
        const std::size_t separator = absolute.rfind('/');
        const std::string_view name = std::string_view(absolute).substr(separator + 1);
        if (exists && !S_ISLNK(status.st_mode) && name != "." && name != "..") {
            const std::optional<std::string>& directory =
                realDirectory(absolute.substr(0, separator));
            if (directory.has_value()) {
                file.path = *directory == "/" ? "/" + std::string(name)
                                              : *directory + "/" + std::string(name);
                file.size = static_cast<std::uint64_t>(status.st_size);
                return;
            }
        }
        file.path = RealPath(absolute).value_or(absolute);
        if (::stat(absolute.c_str(), &status) == 0) {
            file.size = static_cast<std::uint64_t>(status.st_size);
        }
    }

private:
    static std::optional<std::string> RealPath(const std::string& path) {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr) {
            return std::nullopt;
        }
        std::string result = resolved;
        std::free(resolved);
        return result;
    }

    const std::optional<std::string>& realDirectory(const std::string& directory) {
        auto found = directories_.find(directory);
        if (found == directories_.end()) {
            found = directories_.emplace(directory, RealPath(directory.empty() ? "/" : directory))
                        .first;
        }
        return found->second;
    }

    std::unordered_map<std::string, std::optional<std::string>> directories_;
};

// What the pieces of one file share: the open file, whether it is mail, and where its pieces
// start. The first piece starts the file; piece k (k >= 1) starts at the first sure mail
// boundary in [k, k + 1) * pieceSize, and has nothing to read when there is none.
class OpenedFile {
public:
    OpenedFile(const AcceptedFile& file, int pieces, std::uint64_t pieceSize)
        : file_(file), pieces_(pieces), pieceSize_(pieceSize),
          boundaryOnce_(new std::once_flag[pieces]),
          boundaries_(static_cast<std::size_t>(pieces), NoOffset) {}
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile() { closeFile(); }

    const AcceptedFile& file() const { return file_; }
    int pieces() const { return pieces_; }

    // Opens the file and checks that it is mail, once, whichever piece comes first. Its
    // diagnostics are kept for the first piece to write.
    void open() {
        std::call_once(openOnce_, [this] { openNow(); });
    }
    bool opened() const { return descriptor_ >= 0; }
    bool mail() const { return mail_; }
    YmdDate fileDate() const { return fileDate_; }
    int descriptor() const { return descriptor_; }
    const std::string& leadingDiagnostics() const { return leadingDiagnostics_; }
    // Why a file that should have been read could not be opened ("" when it was, or when it is
    // a directory, which is passed over).
    const std::string& openProblem() const { return openProblem_; }

    std::uint64_t start(int piece) {
        if (piece == 0) {
            return 0;
        }
        const auto index = static_cast<std::size_t>(piece);
        std::call_once(boundaryOnce_[index], [this, piece, index] {
            const std::uint64_t from = static_cast<std::uint64_t>(piece) * pieceSize_;
            boundaries_[index] =
                FindMailBoundary(descriptor_, from, std::min(from + pieceSize_, file_.size));
        });
        return boundaries_[index];
    }

    // Where the piece ends: the start of the next piece that has one, else the end of the file.
    std::uint64_t limit(int piece) {
        for (int later = piece + 1; later < pieces_; ++later) {
            const std::uint64_t at = start(later);
            if (at != NoOffset) {
                return at;
            }
        }
        return NoOffset;
    }

    // Closes the file once nothing more is read from it: after the read of a file of one
    // piece, after the lookup of the last piece of a larger one (which may read the file again).
    void closeFile() {
        std::call_once(closeOnce_, [this] {
            if (descriptor_ >= 0) {
                ::close(descriptor_);
            }
        });
    }

private:
    void openNow() {
        ErrorLineCapture capture(leadingDiagnostics_);
        struct stat status {};
        if (::stat(file_.openPath.c_str(), &status) != 0) {
            const int error = errno;
            ErrorLine("Error getting file status, file: %s   errno: %d\n", file_.path.c_str(),
                      error);
            openProblem_ = std::strerror(error);
            return;
        }
        fileDate_ = LocalDateOf(status.st_mtime);
        // Only regular files are read. A directory that a pattern matched is passed over
        // silently; a pipe or a device named as a file is refused without being opened, so
        // that reading it cannot hang.
        if (S_ISDIR(status.st_mode)) {
            ErrorLine("Error opening file, file: %s   errno: %d\n", file_.path.c_str(), EISDIR);
            return;
        }
        if (!S_ISREG(status.st_mode)) {
            ErrorLine("Error opening file, file: %s   not a regular file\n", file_.path.c_str());
            openProblem_ = "not a regular file";
            return;
        }
        const int descriptor = ::open(file_.openPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            const int error = errno;
            ErrorLine("Error opening file, file: %s   errno: %d\n", file_.path.c_str(), error);
            openProblem_ = std::strerror(error);
            return;
        }
        descriptor_ = descriptor;
        mail_ = LooksLikeMail(descriptor_);
    }

    const AcceptedFile& file_;
    const int pieces_;
    const std::uint64_t pieceSize_;
    std::once_flag openOnce_;
    std::once_flag closeOnce_;
    int descriptor_ = -1;
    bool mail_ = true;
    YmdDate fileDate_ = 0;
    std::string leadingDiagnostics_;
    std::string openProblem_;
    std::unique_ptr<std::once_flag[]> boundaryOnce_;
    std::vector<std::uint64_t> boundaries_;
};

// What reading one piece of a file gave, before it is filed.
struct ParsedPiece {
    std::vector<std::unique_ptr<StagedMailText>> mailTexts;
    std::string trailingDiagnostics;
    std::uint64_t start = NoOffset; // NoOffset: the piece had nothing to read
    int messages = 0;
    bool stopped = false;
    int worker = 0; // the worker thread that parsed it
};

// Reads and splits [start, limit) of an open file on the calling thread; its mail texts are
// staged, not filed. filedBefore: the stretch is not the file's first, and messages came before.
void ScanStretch(OpenedFile& file, std::uint64_t start, std::uint64_t limit, bool filedBefore,
                 ParsedPiece& piece) {
    std::string captured;
    ErrorLineCapture capture(captured);
    ResetStaging();
    StagingScope staging(piece.mailTexts, captured);
    g_messageSeq = 0;
    g_messagesFiledBefore = filedBefore;
    piece.start = start;
    RangeReader reader(file.descriptor(), start, limit, t_readBuffer);
    FileScan scan(file.file().path, file.fileDate(), reader, start);
    piece.stopped = !scan.run() || ReadStopRequested();
    piece.messages = g_messageSeq;
    g_messagesFiledBefore = false;
    if (reader.readError() != 0) {
        ErrorLine("Error reading file, file: %s   errno: %d\n", file.file().path.c_str(),
                  reader.readError());
    }
    if (t_readBuffer.size() > KeptBufferSize) {
        t_readBuffer.release();
    }
    piece.trailingDiagnostics.swap(captured);
    ResetStaging();
}

ParsedPiece ParsePiece(OpenedFile& file, int piece) {
    ParsedPiece parsed;
    file.open();
    if (file.opened() && file.mail()) {
        const std::uint64_t start = file.start(piece);
        if (start != NoOffset) {
            ScanStretch(file, start, file.limit(piece), piece > 0, parsed);
        }
    }
    if (file.pieces() == 1) {
        file.closeFile();
    }
    return parsed;
}

// Which messages of a file have been looked up and filed, piece after piece.
struct FileProgress {
    int lookedUp = 0;    // messages looked up (the sequence numbers given so far)
    bool reread = false; // the rest of the file was read again in one stretch
    int filed = 0;
    bool stopped = false;
};

// Looks the messages of a parsed piece up in the message database, numbering them on from the
// pieces before it. On the thread that looks up, in piece order.
void LookUpPiece(OpenedFile& file, int index, ParsedPiece& piece, FileProgress& progress) {
    if (piece.start != NoOffset && piece.start > 0) {
        if (progress.reread) {
            piece = ParsedPiece{}; // read again with the piece before
        } else if (progress.lookedUp == 0) {
            // This piece was read as if messages came before it, and none did: the rest of the
            // file is read again in one stretch, as it would have been read in one go.
            const std::uint64_t start = piece.start;
            piece = ParsedPiece{};
            ScanStretch(file, start, NoOffset, false, piece);
            progress.reread = true;
        }
    }
    if (index + 1 == file.pieces()) {
        file.closeFile();
    }
    // In key order: the keys of one file lie side by side in the database, so each page is
    // fetched once instead of once for every jump between sequence numbers 1, 10, 100 and 2.
    // The keys of a file differ only after its path: that part ("12:19990503", short enough
    // to need no memory of its own) is what is sorted.
    struct Lookup {
        std::string suffix;
        MessageRecord* message;
        StagedMailText* mailText;
    };
    std::vector<Lookup> lookups;
    for (auto& staged : piece.mailTexts) {
        for (ThreadGroup* thread : staged->threads) {
            for (MessageRecord* message : thread->messages) {
                message->sequence += progress.lookedUp;
                lookups.push_back(
                    {std::to_string(message->sequence) + ":" + std::to_string(message->date),
                     message, staged.get()});
            }
        }
    }
    progress.lookedUp += piece.messages;
    std::sort(lookups.begin(), lookups.end(),
              [](const Lookup& a, const Lookup& b) { return a.suffix < b.suffix; });
    const YmdDate today = date_today();
    std::string key = file.file().path + ":";
    const std::size_t pathLength = key.size();
    for (Lookup& lookup : lookups) {
        ErrorLineCapture capture(lookup.mailText->diagnostics);
        key.resize(pathLength);
        key += lookup.suffix;
        lookup.message->unread = g_messageDb.lookUpOrStore(key, today);
    }
    for (auto& staged : piece.mailTexts) {
        for (ThreadGroup* thread : staged->threads) {
            thread->unreadCount = 0;
            for (const MessageRecord* message : thread->messages) {
                thread->unreadCount += message->unread;
            }
        }
    }
}

// Files what a piece gave, on the reading thread, in the order of the names and pieces. Returns,
// for the file's last piece, 0 when the file was read and -1 when it was not; -1 before.
int FilePiece(OpenedFile& file, int index, ParsedPiece& piece, FileProgress& progress) {
    const AcceptedFile& accepted = file.file();
    if (index == 0) {
        ErrorLine("Scanning %s\n", accepted.path.c_str());
        LogStatusText(0, "Scanning # " + std::to_string(accepted.number) + " [" +
                             ShortPath(accepted.path) + "]");
        WriteErrorText(file.leadingDiagnostics());
    }
    for (auto& staged : piece.mailTexts) {
        FileStagedMailText(*staged, accepted.path, accepted.openPath, file.fileDate());
    }
    WriteErrorText(piece.trailingDiagnostics);
    progress.filed += piece.messages;
    progress.stopped = progress.stopped || piece.stopped;
    if (index + 1 == file.pieces() && !file.openProblem().empty()) {
        // The user named or matched this file and it was not read: the error log says so.
        LogStatusText(1, "Unable to open file: " + accepted.path + " (" + file.openProblem() + ")");
    }
    if (index + 1 == file.pieces() && file.opened() && !file.mail() && accepted.named) {
        // A file that is not mail is passed over where a pattern or a directory read found it;
        // one the user named and expects to see gets a word in the error log.
        LogStatusText(1,
                      "Not a mail file: " + accepted.path + " (no mail header in its first lines)");
    }
    if (index + 1 < file.pieces() || !file.opened() || !file.mail() || progress.stopped) {
        return -1;
    }
    if (progress.filed == 0) {
        AppendToProcessList(accepted.path);
        LogStatusText(1, "Unable to process file: " + accepted.path);
        g_unprocessedFiles.store(true);
    }
    return 0;
}

std::atomic<int> g_readThreads{0}; // 0: chosen from the processors

int ReadThreads() {
    const int chosen = g_readThreads.load();
    if (chosen > 0) {
        return chosen;
    }
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

// The files of one read. Files are read and split on worker threads, a few files ahead, and
// filed on the reading thread strictly in the order of the names, so the tree, the message
// database and the error stream come out as if each file had been read in turn. A large file is
// read in pieces that start where a new mail surely starts, several at once; its messages are
// numbered and filed as if it had been read in one go.
class FileReading {
public:
    // Accepts a name, one the user named or one a pattern found; returns whether it was
    // accepted (a skipped name counts for nothing).
    bool add(const std::string& name, bool named) {
        const std::string_view base = NameOf(name);
        if (IsExcludedName(base) || IsSkippedPath(name, base)) {
            return false;
        }
        // The file is opened by the name given; its messages are keyed by its real path, so
        // one file reached by several names keeps one read state.
        AcceptedFile accepted;
        accepted.openPath = AbsoluteMailPath(name);
        resolver_.resolve(accepted);
        if (!g_scannedFiles.insert(accepted.path).second) {
            return false;
        }
        accepted.number = g_scannedFiles.size();
        accepted.named = named;
        files_.push_back(std::move(accepted));
        return true;
    }

    // Reads every accepted file; returns what filing the last one returned (see FilePiece).
    int run() {
        const int threads = ReadThreads();
        const std::uint64_t pieceSize = g_pieceSize.load();
        opened_.reserve(files_.size());
        for (std::size_t index = 0; index < files_.size(); ++index) {
            // Also on one thread: a piece is filed before the next is read, so what waits to be
            // filed stays small.
            const std::uint64_t size = files_[index].size;
            const int pieces =
                size >= 2 * pieceSize ? static_cast<int>((size + pieceSize - 1) / pieceSize) : 1;
            opened_.push_back(std::make_unique<OpenedFile>(files_[index], pieces, pieceSize));
            for (int piece = 0; piece < pieces; ++piece) {
                units_.push_back({index, piece});
            }
        }
        progress_.resize(files_.size());
        const int workers = std::min<int>(threads, static_cast<int>(units_.size()));
        if (workers <= 1) {
            int result = -1;
            for (std::size_t index = 0; index < units_.size(); ++index) {
                if (ReadStopRequested()) {
                    forgetFrom(index);
                    return -1;
                }
                const Unit unit = units_[index];
                ParsedPiece parsed = ParsePiece(*opened_[unit.file], unit.piece);
                LookUpPiece(*opened_[unit.file], unit.piece, parsed, progress_[unit.file]);
                result = FilePiece(*opened_[unit.file], unit.piece, parsed, progress_[unit.file]);
            }
            return result;
        }
        return runOnWorkers(workers);
    }

private:
    // A piece of a file to read: files of one piece are read whole.
    struct Unit {
        std::size_t file;
        int piece;
    };

    // How far the workers may run ahead of the piece being filed, in pieces.
    struct Lead {
        std::size_t files;  // for files read whole
        std::size_t pieces; // for pieces of a large file
    };

    // Three stages: workers read and split pieces, a few ahead; one thread looks their messages
    // up in the message database, piece after piece (the database is one file and its calls
    // are taken one at a time); the reading thread merges them into the tree.
    int runOnWorkers(int workers) {
        parsed_.resize(units_.size());
        lookedUp_.assign(units_.size(), 0);
        leftovers_.resize(static_cast<std::size_t>(workers));
        // Small files run far ahead (each costs little while it waits); pieces of a large file
        // less, so that what waits to be filed stays bounded when filing falls behind.
        const Lead lead{static_cast<std::size_t>(workers) * 64,
                        static_cast<std::size_t>(workers) * 8};
        std::vector<std::thread> threads;
        for (int worker = 0; worker < workers; ++worker) {
            threads.emplace_back([this, lead, worker] { parsePieces(lead, worker); });
        }
        threads.emplace_back([this] { lookUpPieces(); });

        int result = -1;
        std::size_t index = 0;
        for (; index < units_.size(); ++index) {
            ParsedPiece* parsed = nullptr;
            {
                std::unique_lock lock(mutex_);
                lookedUpReady_.wait(lock, [&] { return lookedUp_[index] != 0 || stopping_; });
                if (stopping_ || ReadStopRequested()) {
                    break;
                }
                parsed = &*parsed_[index];
                filed_ = index; // a worker that waits for room may start the next piece
                if (waitingWorkers_ > 0) {
                    windowOpen_.notify_one();
                }
            }
            const Unit unit = units_[index];
            result = FilePiece(*opened_[unit.file], unit.piece, *parsed, progress_[unit.file]);
            // What is left of a parsed piece (its staging lists) is freed by the worker that
            // made it: memory freed on another thread than the one that took it makes the
            // allocator lock and consolidate.
            std::lock_guard lock(mutex_);
            leftovers_[static_cast<std::size_t>(parsed->worker)].push_back(std::move(*parsed));
            parsed_[index].reset();
        }
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        windowOpen_.notify_all();
        parsedReady_.notify_all();
        for (std::thread& thread : threads) {
            thread.join();
        }
        if (index < units_.size()) {
            forgetFrom(index);
            return -1;
        }
        return result;
    }

    void parsePieces(Lead lead, int worker) {
        std::vector<ParsedPiece> leftovers;
        for (;;) {
            leftovers.clear();
            std::size_t index = 0;
            {
                std::unique_lock lock(mutex_);
                leftovers.swap(leftovers_[static_cast<std::size_t>(worker)]);
                ++waitingWorkers_;
                windowOpen_.wait(lock, [&] {
                    if (stopping_ || next_ >= units_.size()) {
                        return true;
                    }
                    const bool piece = opened_[units_[next_].file]->pieces() > 1;
                    return next_ < filed_ + (piece ? lead.pieces : lead.files);
                });
                --waitingWorkers_;
                if (stopping_ || next_ >= units_.size()) {
                    return;
                }
                index = next_++;
            }
            leftovers.clear();
            const Unit unit = units_[index];
            ParsedPiece parsed = ParsePiece(*opened_[unit.file], unit.piece);
            parsed.worker = worker;
            {
                std::lock_guard lock(mutex_);
                parsed_[index] = std::move(parsed);
            }
            parsedReady_.notify_one();
        }
    }

    void lookUpPieces() {
        for (std::size_t index = 0; index < units_.size(); ++index) {
            ParsedPiece* parsed = nullptr;
            {
                std::unique_lock lock(mutex_);
                parsedReady_.wait(lock, [&] { return parsed_[index].has_value() || stopping_; });
                if (stopping_) {
                    return;
                }
                parsed = &*parsed_[index];
            }
            if (!ReadStopRequested()) {
                const Unit unit = units_[index];
                LookUpPiece(*opened_[unit.file], unit.piece, *parsed, progress_[unit.file]);
            }
            {
                std::lock_guard lock(mutex_);
                lookedUp_[index] = 1;
            }
            lookedUpReady_.notify_one();
        }
    }

    // Files that a stop left unfiled are not read: the next read reads them. A file half filed
    // stays read, so that a merge does not file its first messages twice.
    void forgetFrom(std::size_t unitIndex) {
        if (unitIndex >= units_.size()) {
            return;
        }
        const Unit unit = units_[unitIndex];
        for (std::size_t index = unit.file + (unit.piece > 0 ? 1 : 0); index < files_.size();
             ++index) {
            g_scannedFiles.erase(files_[index].path);
        }
    }

    PathResolver resolver_;
    std::vector<AcceptedFile> files_;
    std::vector<std::unique_ptr<OpenedFile>> opened_; // by file
    std::vector<FileProgress> progress_;              // by file
    std::vector<Unit> units_;
    std::vector<std::optional<ParsedPiece>> parsed_; // by unit
    std::vector<char> lookedUp_;                     // by unit: its messages are looked up
    std::vector<std::vector<ParsedPiece>>
        leftovers_; // filed pieces, by the worker that parsed them
    std::mutex mutex_;
    std::condition_variable parsedReady_;   // the lookup thread waits for the next parsed piece
    std::condition_variable lookedUpReady_; // the reading thread waits for the next piece
    std::condition_variable windowOpen_;    // workers wait while they are far enough ahead
    std::size_t next_ = 0;                  // the next piece a worker takes
    std::size_t filed_ = 0;                 // the piece being filed
    int waitingWorkers_ = 0;
    bool stopping_ = false;
};

// Adds the names a pattern finds; returns how many names it handed over.
int AddPatternNames(FileReading& reading, std::string_view directory,
                    const std::string& directoryPart, const std::string& pattern) {
    int count = 0;
    for (const std::string& name : FindDirectoryNames(directory, pattern)) {
        reading.add(directoryPart + name, false);
        ++count;
    }
    return count;
}

int AddPathPattern(FileReading& reading, const std::string& pattern) {
    const std::size_t separator = pattern.find_last_of("/\\");
    const std::string directoryPart =
        separator == std::string::npos ? std::string() : pattern.substr(0, separator + 1);
    return AddPatternNames(reading, "", directoryPart, pattern);
}

void AddPattern(FileReading& reading, const std::string& pattern) {
    if (!pattern.empty()) {
        AddPathPattern(reading, pattern);
        return;
    }
    for (const char* defaultPattern : DefaultPatterns) {
        AddPatternNames(reading, ".", std::string(), defaultPattern);
    }
}

// The frame of every read: the busy flag, the warning about files that gave no message, and the
// status line emptied at the end.
template <typename AddNames> void ReadNames(bool quiet, AddNames addNames) {
    const bool wasBusy = g_databaseBusy.exchange(true);
    g_messageDb.allowWarning();
    if (!quiet) {
        g_unprocessedFiles.store(false);
    }
    FileReading reading;
    addNames(reading);
    reading.run();
    SortFileLists();
    if (!quiet && g_unprocessedFiles.load() && !ReadStopRequested()) {
        ShowStoreWarning(UnprocessedWarning);
    }
    LogStatusText(0, "");
    if (!wasBusy) {
        ClearDatabaseBusy();
    }
}

} // namespace

std::string AbsoluteMailPath(const std::string& path) {
    if (!path.empty() && path.front() == '/') {
        return path;
    }
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::current_path(error);
    if (error) {
        return path;
    }
    std::string absolute = directory.string();
    if (absolute.empty() || absolute.back() != '/') {
        absolute += '/';
    }
    return absolute + path;
}

void SetProcessListPath(const std::string& path) {
    g_processListPath = path;
}

void RequestReadStop() {
    g_stopRead.store(true);
}

void ClearReadStop() {
    g_stopRead.store(false);
}

bool ReadStopRequested() {
    return g_stopRead.load();
}

void SetReadThreads(int threads) {
    g_readThreads.store(std::max(threads, 0));
}

void SetReadPieceSize(std::uint64_t bytes) {
    g_pieceSize.store(bytes == 0 ? DefaultPieceSize : std::max<std::uint64_t>(bytes, 64));
}

int ScanFile(const std::string& path) {
    ResetStaging();
    FileReading reading;
    if (!reading.add(path, false)) {
        return -1;
    }
    return reading.run();
}

int ScanPathPattern(const std::string& pattern) {
    FileReading reading;
    const int count = AddPathPattern(reading, pattern);
    reading.run();
    return count;
}

int ScanCwdPattern(const std::string& pattern) {
    FileReading reading;
    const int count = AddPatternNames(reading, ".", std::string(), pattern);
    reading.run();
    return count;
}

int ScanPattern(const std::string& pattern) {
    FileReading reading;
    AddPattern(reading, pattern);
    reading.run();
    return 0;
}

int ReadFileList(int argumentCount, const char* const* arguments, bool quiet) {
    ReadNames(quiet, [&](FileReading& reading) {
        if (argumentCount == 1) {
            AddPattern(reading, std::string());
        } else if (argumentCount == 0) {
            AddPattern(reading,
                       arguments != nullptr && arguments[0] != nullptr ? arguments[0] : "");
        } else {
            for (int index = 1; index < argumentCount && arguments[index] != nullptr; ++index) {
                const std::string name = arguments[index];
                if (name.find('*') != std::string::npos) {
                    AddPattern(reading, name);
                } else {
                    reading.add(name, true);
                }
            }
        }
    });
    return 0;
}

int ReadNamedFile(const std::string& path, bool quiet) {
    ReadNames(quiet, [&](FileReading& reading) { reading.add(path, true); });
    return 0;
}
