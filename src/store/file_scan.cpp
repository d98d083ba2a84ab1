#include "store/file_scan.h"

#include "store/mail_split.h"
#include "store/message_db.h"
#include "store/reporting.h"
#include "store/text.h"
#include "support/directory.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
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

// A file whose first mail text has this many lines and no line that looks like mail is not
// mail.
constexpr std::size_t MailSniffLines = 25;

// A mail text is checked for a stop request this often (a mailbox file may hold thousands).
constexpr int StopCheckInterval = 256;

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

void AppendToProcessList(const std::string& path) {
    std::FILE* list = std::fopen(g_processListPath.c_str(), "a");
    if (list == nullptr) {
        return;
    }
    std::fprintf(list, "%s\n", path.c_str());
    std::fclose(list);
}

// A line of the file: where it starts in the buffer and its length without the line end.
struct LineSpan {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// Reads a file in large blocks and hands out its lines whole. Lines are spans into one buffer;
// when the buffer is refilled, what the caller still holds (from keepFrom on) moves to its start
// and the caller shifts its spans by the returned amount. The buffer grows when one mail text
// does not fit, so no line is ever cut.
class MailFileReader {
public:
    explicit MailFileReader(std::vector<char>& buffer) : buffer_(buffer) {}
    MailFileReader(const MailFileReader&) = delete;
    MailFileReader& operator=(const MailFileReader&) = delete;
    ~MailFileReader() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }

    bool open(const std::string& path) {
        descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        return descriptor_ >= 0;
    }

    int readError() const { return readError_; }
    const char* data() const { return buffer_.data(); }

    // The next line; false at the end of the file. `shift` is how far the bytes from keepFrom
    // on moved toward the start of the buffer (0 when nothing moved).
    bool next(LineSpan& line, std::size_t keepFrom, std::size_t& shift) {
        shift = 0;
        for (;;) {
            const char* start = buffer_.data() + position_;
            const std::size_t available = end_ - position_;
            const std::size_t searched = searched_ - position_;
            const void* newline = available > searched
                                      ? std::memchr(start + searched, '\n', available - searched)
                                      : nullptr;
            if (newline != nullptr) {
                const std::size_t lineEnd = static_cast<const char*>(newline) - buffer_.data();
                line.offset = position_;
                line.length = lineEnd - position_;
                if (line.length > 0 && buffer_[lineEnd - 1] == '\r') {
                    --line.length; // CRLF and LF files read the same
                }
                position_ = lineEnd + 1;
                searched_ = position_;
                return true;
            }
            searched_ = end_;
            if (endOfFile_) {
                if (position_ == end_) {
                    return false;
                }
                line.offset = position_; // a last line without its newline
                line.length = end_ - position_;
                position_ = end_;
                searched_ = end_;
                return true;
            }
            const std::size_t moved = refill(keepFrom);
            keepFrom -= moved;
            shift += moved;
        }
    }

private:
    static constexpr std::size_t BlockSize = std::size_t(1) << 22;

    // Moves the bytes still needed to the start and reads the next block after them.
    std::size_t refill(std::size_t keepFrom) {
        const std::size_t moved = keepFrom;
        if (moved > 0) {
            std::memmove(buffer_.data(), buffer_.data() + moved, end_ - moved);
            end_ -= moved;
            position_ -= moved;
            searched_ -= moved;
        }
        if (buffer_.size() - end_ < BlockSize) {
            buffer_.resize(std::max(buffer_.size() * 2, end_ + BlockSize));
        }
        for (;;) {
            const ssize_t count = ::read(descriptor_, buffer_.data() + end_, buffer_.size() - end_);
            if (count > 0) {
                end_ += static_cast<std::size_t>(count);
                break;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                readError_ = errno;
            }
            endOfFile_ = true;
            break;
        }
        return moved;
    }

    std::vector<char>& buffer_;
    int descriptor_ = -1;
    std::size_t position_ = 0; // start of the next line
    std::size_t searched_ = 0; // where the search for its newline goes on
    std::size_t end_ = 0;      // end of the bytes read
    bool endOfFile_ = false;
    int readError_ = 0;
};

// The read buffer of each thread that reads files, kept from file to file.
thread_local std::vector<char> g_readBuffer;
constexpr std::size_t KeptBufferSize = std::size_t(1) << 26;

// Whether the header block of a mail text (its lines up to the first empty one) holds one of the
// fields a message is made of.
bool HoldsMessageHeader(const MailText& lines) {
    for (std::string_view line : lines) {
        if (store_text::isBlankLine(line)) {
            break;
        }
        if (startsWithLower(line, "date:") || startsWithLower(line, "from:") ||
            startsWithLower(line, "subject:") || startsWithLower(line, "message-id:")) {
            return true;
        }
    }
    return false;
}

// What ScanFile holds while it reads one file.
//
// A mailbox file is cut into mails at "From " lines. Such a line in a message body, followed by a
// line that looks like a header ("Note: ..."), cuts the mail too; the piece after it then has no
// message header and would be lost. So each mail is split only once the next one is known to be
// a mail of its own; a piece without a message header is joined back to the mail before it.
class FileScan {
public:
    FileScan(const std::string& path, YmdDate fileDate, MailFileReader& reader)
        : path_(path), fileDate_(fileDate), reader_(reader) {}

    // False when the file turned out not to be mail.
    bool run();

private:
    bool nextLine(LineSpan& line);
    void endMailText();
    void splitPending();
    const MailText& linesOf(const std::vector<LineSpan>& spans);

    const std::string& path_;
    const YmdDate fileDate_;
    MailFileReader& reader_;
    std::vector<LineSpan> pending_;  // the last mail, not yet split
    std::vector<LineSpan> mailText_; // the mail being read
    MailText lines_;
    LineSpan current_;
    int mailTexts_ = 0;
};

bool FileScan::nextLine(LineSpan& line) {
    // Every line of the pending and the current mail, and the current line, must stay in the
    // buffer.
    std::size_t keepFrom = current_.offset;
    if (!pending_.empty()) {
        keepFrom = pending_.front().offset;
    } else if (!mailText_.empty()) {
        keepFrom = mailText_.front().offset;
    }
    std::size_t shift = 0;
    LineSpan fresh;
    const bool read = reader_.next(fresh, keepFrom, shift);
    if (shift != 0) {
        for (LineSpan& kept : pending_) {
            kept.offset -= shift;
        }
        for (LineSpan& kept : mailText_) {
            kept.offset -= shift;
        }
        current_.offset -= shift;
    }
    line = fresh;
    return read;
}

const MailText& FileScan::linesOf(const std::vector<LineSpan>& spans) {
    lines_.clear();
    lines_.reserve(spans.size());
    for (const LineSpan& span : spans) {
        lines_.emplace_back(reader_.data() + span.offset, span.length);
    }
    return lines_;
}

void FileScan::splitPending() {
    if (!pending_.empty()) {
        SplitMailText(path_, fileDate_, linesOf(pending_));
        pending_.clear();
        ++mailTexts_;
    }
}

// The mail being read is complete: it becomes the pending one, or joins it.
void FileScan::endMailText() {
    if (!pending_.empty() && !HoldsMessageHeader(linesOf(mailText_))) {
        pending_.insert(pending_.end(), mailText_.begin(), mailText_.end());
    } else {
        splitPending();
        pending_.swap(mailText_);
    }
    mailText_.clear();
}

bool FileScan::run() {
    bool mail = false;
    bool previousEmpty = false;
    bool haveLookAhead = false;
    LineSpan lookAhead;
    for (;;) {
        if (haveLookAhead) {
            current_ = lookAhead;
            haveLookAhead = false;
        } else if (!nextLine(current_)) {
            break;
        }
        const std::string_view line(reader_.data() + current_.offset, current_.length);
        if (mailText_.size() < MailSniffLines) {
            mail = mail || MarksMail(line);
        } else if (!mail) {
            return false;
        }
        if (previousEmpty && startsWithLower(line, "from ")) {
            // A "From " line after an empty line starts a new mail when a header line follows
            // it. At the end of the file there is nothing to look at, and no new mail.
            LineSpan next;
            if (nextLine(next)) {
                haveLookAhead = true;
                lookAhead = next;
                const std::string_view nextText(reader_.data() + next.offset, next.length);
                if (LooksLikeHeaderLine(nextText) && !mailText_.empty()) {
                    endMailText();
                    if (mailTexts_ % StopCheckInterval == 0 && ReadStopRequested()) {
                        return true;
                    }
                }
            }
        }
        // The look-ahead may have moved the buffer: the line is taken from its span again.
        previousEmpty =
            trimRight(std::string_view(reader_.data() + current_.offset, current_.length)).empty();
        mailText_.push_back(current_);
    }
    if (!mailText_.empty()) {
        endMailText();
    }
    splitPending();
    return true;
}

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

// A file accepted for reading: its absolute path and its number among the files read.
struct AcceptedFile {
    std::string path;
    std::size_t number = 0;
};

// What reading one file gave, before it is filed.
struct ParsedFile {
    std::string leadingDiagnostics;
    std::vector<std::unique_ptr<StagedMailText>> mailTexts;
    std::string trailingDiagnostics;
    YmdDate fileDate = 0;
    bool opened = false;
    bool mail = true;
    bool stopped = false;
    int messages = 0;
    int worker = 0; // the worker thread that parsed it
};

// The checks that come before a file is read, in the order of the names: exclusions, names that
// are no files, and files read before. An accepted file counts as read from here on.
std::optional<AcceptedFile> AcceptFile(const std::string& givenPath) {
    const std::string_view name = NameOf(givenPath);
    if (IsExcludedName(name) || IsSkippedPath(givenPath, name)) {
        return std::nullopt;
    }
    // Message keys name the file: the same file must give the same path however it was named.
    AcceptedFile accepted{AbsoluteMailPath(givenPath), 0};
    if (!g_scannedFiles.insert(accepted.path).second) {
        return std::nullopt;
    }
    accepted.number = g_scannedFiles.size();
    return accepted;
}

// Reads and splits a file on the calling thread; its mail texts are staged, not filed.
ParsedFile ParseFile(const AcceptedFile& file) {
    ParsedFile parsed;
    std::string captured;
    ErrorLineCapture capture(captured);
    ResetStaging();
    StagingScope staging(parsed.mailTexts, captured);

    struct stat status {};
    if (::stat(file.path.c_str(), &status) != 0) {
        ErrorLine("Error getting file status, file: %s   errno: %d\n", file.path.c_str(), errno);
        parsed.leadingDiagnostics.swap(captured);
        return parsed;
    }
    parsed.fileDate = LocalDateOf(status.st_mtime);
    MailFileReader reader(g_readBuffer);
    // Only regular files are read: a directory or a device named as a file is refused.
    if (!S_ISREG(status.st_mode) || !reader.open(file.path)) {
        const int error = S_ISREG(status.st_mode) ? errno : EISDIR;
        ErrorLine("Error opening file, file: %s   errno: %d\n", file.path.c_str(), error);
        parsed.leadingDiagnostics.swap(captured);
        return parsed;
    }
    parsed.opened = true;
    g_messageSeq = 0;
    FileScan scan(file.path, parsed.fileDate, reader);
    parsed.mail = scan.run();
    parsed.stopped = ReadStopRequested();
    parsed.messages = g_messageSeq;
    if (reader.readError() != 0) {
        ErrorLine("Error reading file, file: %s   errno: %d\n", file.path.c_str(),
                  reader.readError());
    }
    if (g_readBuffer.size() > KeptBufferSize) {
        std::vector<char>().swap(g_readBuffer);
    }
    parsed.trailingDiagnostics.swap(captured);
    ResetStaging();
    return parsed;
}

// Looks the messages of a parsed file up in the message database, in file order.
void LookUpParsedFile(ParsedFile& parsed) {
    // In key order: the keys of one file lie side by side in the database, so each page is
    // fetched once instead of once for every jump between sequence numbers 1, 10, 100 and 2.
    struct Lookup {
        std::string key;
        MessageRecord* message;
        StagedMailText* mailText;
    };
    std::vector<Lookup> lookups;
    for (auto& staged : parsed.mailTexts) {
        for (ThreadGroup* thread : staged->threads) {
            for (MessageRecord* message : thread->messages) {
                lookups.push_back({BuildMessageKey(*message), message, staged.get()});
            }
        }
    }
    std::sort(lookups.begin(), lookups.end(),
              [](const Lookup& a, const Lookup& b) { return a.key < b.key; });
    const YmdDate today = date_today();
    for (Lookup& lookup : lookups) {
        ErrorLineCapture capture(lookup.mailText->diagnostics);
        lookup.message->unread = g_messageDb.lookUpOrStore(lookup.key, today);
    }
    for (auto& staged : parsed.mailTexts) {
        for (ThreadGroup* thread : staged->threads) {
            thread->unreadCount = 0;
            for (const MessageRecord* message : thread->messages) {
                thread->unreadCount += message->unread;
            }
        }
    }
}

// Files what a file gave, on the reading thread, in the order of the names.
int FileParsedFile(const AcceptedFile& file, ParsedFile& parsed) {
    ErrorLine("Scanning %s\n", file.path.c_str());
    LogStatusText(0,
                  "Scanning # " + std::to_string(file.number) + " [" + ShortPath(file.path) + "]");
    WriteErrorText(parsed.leadingDiagnostics);
    if (!parsed.opened) {
        return -1;
    }
    for (auto& staged : parsed.mailTexts) {
        FileStagedMailText(*staged, file.path, parsed.fileDate);
    }
    WriteErrorText(parsed.trailingDiagnostics);
    if (!parsed.mail || parsed.stopped) {
        return -1;
    }
    if (parsed.messages == 0) {
        AppendToProcessList(file.path);
        LogStatusText(1, "Unable to process file: " + file.path);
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
// database and the error stream come out as if each file had been read in turn.
class FileReading {
public:
    // Accepts a name; returns whether it was accepted (a skipped name counts for nothing).
    bool add(const std::string& name) {
        std::optional<AcceptedFile> accepted = AcceptFile(name);
        if (!accepted) {
            return false;
        }
        files_.push_back(std::move(*accepted));
        return true;
    }

    void run() {
        const int workers = std::min<int>(ReadThreads(), static_cast<int>(files_.size()));
        if (workers <= 1) {
            for (std::size_t index = 0; index < files_.size(); ++index) {
                if (ReadStopRequested()) {
                    forgetFrom(index);
                    return;
                }
                ParsedFile parsed = ParseFile(files_[index]);
                LookUpParsedFile(parsed);
                FileParsedFile(files_[index], parsed);
            }
            return;
        }
        runOnWorkers(workers);
    }

private:
    // Three stages: workers read and split files, a few files ahead; one thread looks their
    // messages up in the message database, file after file (the database is one file and its
    // calls are taken one at a time); the reading thread merges them into the tree.
    void runOnWorkers(int workers) {
        parsed_.resize(files_.size());
        lookedUp_.assign(files_.size(), 0);
        leftovers_.resize(static_cast<std::size_t>(workers));
        const std::size_t ahead = static_cast<std::size_t>(workers) * 64;
        std::vector<std::thread> threads;
        for (int worker = 0; worker < workers; ++worker) {
            threads.emplace_back([this, ahead, worker] { parseFiles(ahead, worker); });
        }
        threads.emplace_back([this] { lookUpFiles(); });

        std::size_t index = 0;
        for (; index < files_.size(); ++index) {
            ParsedFile* parsed = nullptr;
            {
                std::unique_lock lock(mutex_);
                lookedUpReady_.wait(lock, [&] { return lookedUp_[index] != 0 || stopping_; });
                if (stopping_ || ReadStopRequested()) {
                    break;
                }
                parsed = &*parsed_[index];
                filed_ = index; // a worker that waits for room may start the next file
                if (waitingWorkers_ > 0) {
                    windowOpen_.notify_one();
                }
            }
            FileParsedFile(files_[index], *parsed);
            // What is left of a parsed file (its staging lists) is freed by the worker that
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
        forgetFrom(index);
    }

    void parseFiles(std::size_t ahead, int worker) {
        std::vector<ParsedFile> leftovers;
        for (;;) {
            leftovers.clear();
            std::size_t index = 0;
            {
                std::unique_lock lock(mutex_);
                leftovers.swap(leftovers_[static_cast<std::size_t>(worker)]);
                ++waitingWorkers_;
                windowOpen_.wait(lock, [&] {
                    return stopping_ || next_ >= files_.size() || next_ < filed_ + ahead;
                });
                --waitingWorkers_;
                if (stopping_ || next_ >= files_.size()) {
                    return;
                }
                index = next_++;
            }
            leftovers.clear();
            ParsedFile parsed = ParseFile(files_[index]);
            parsed.worker = worker;
            {
                std::lock_guard lock(mutex_);
                parsed_[index] = std::move(parsed);
            }
            parsedReady_.notify_one();
        }
    }

    void lookUpFiles() {
        for (std::size_t index = 0; index < files_.size(); ++index) {
            ParsedFile* parsed = nullptr;
            {
                std::unique_lock lock(mutex_);
                parsedReady_.wait(lock, [&] { return parsed_[index].has_value() || stopping_; });
                if (stopping_) {
                    return;
                }
                parsed = &*parsed_[index];
            }
            if (!ReadStopRequested()) {
                LookUpParsedFile(*parsed);
            }
            {
                std::lock_guard lock(mutex_);
                lookedUp_[index] = 1;
            }
            lookedUpReady_.notify_one();
        }
    }

    // Files that a stop left unfiled are not read: the next read reads them.
    void forgetFrom(std::size_t index) {
        for (; index < files_.size(); ++index) {
            g_scannedFiles.erase(files_[index].path);
        }
    }

    std::vector<AcceptedFile> files_;
    std::vector<std::optional<ParsedFile>> parsed_;
    std::vector<char> lookedUp_;                     // by file: its messages are looked up
    std::vector<std::vector<ParsedFile>> leftovers_; // filed files, by the worker that parsed them
    std::mutex mutex_;
    std::condition_variable parsedReady_;   // the lookup thread waits for the next parsed file
    std::condition_variable lookedUpReady_; // the reading thread waits for the next file
    std::condition_variable windowOpen_;    // workers wait while they are far enough ahead
    std::size_t next_ = 0;                  // the next file a worker takes
    std::size_t filed_ = 0;                 // the file being filed
    int waitingWorkers_ = 0;
    bool stopping_ = false;
};

// Adds the names a pattern finds; returns how many names it handed over.
int AddPatternNames(FileReading& reading, std::string_view directory,
                    const std::string& directoryPart, const std::string& pattern) {
    int count = 0;
    for (const std::string& name : FindDirectoryNames(directory, pattern)) {
        reading.add(directoryPart + name);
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

} // namespace

std::string AbsoluteMailPath(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        return path;
    }
    return absolute.lexically_normal().string();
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

int ScanFile(const std::string& path) {
    ResetStaging();
    std::optional<AcceptedFile> accepted = AcceptFile(path);
    if (!accepted) {
        return -1;
    }
    ParsedFile parsed = ParseFile(*accepted);
    LookUpParsedFile(parsed);
    return FileParsedFile(*accepted, parsed);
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
    const bool wasBusy = g_databaseBusy.exchange(true);
    g_messageDb.allowWarning();
    if (!quiet) {
        g_unprocessedFiles.store(false);
    }
    FileReading reading;
    if (argumentCount == 1) {
        AddPattern(reading, std::string());
    } else if (argumentCount == 0) {
        AddPattern(reading, arguments != nullptr && arguments[0] != nullptr ? arguments[0] : "");
    } else {
        for (int index = 1; index < argumentCount && arguments[index] != nullptr; ++index) {
            const std::string name = arguments[index];
            if (name.find('*') != std::string::npos) {
                AddPattern(reading, name);
            } else {
                reading.add(name);
            }
        }
    }
    reading.run();
    SortFileLists();
    if (!quiet && g_unprocessedFiles.load() && !ReadStopRequested()) {
        ShowStoreWarning(UnprocessedWarning);
    }
    LogStatusText(0, "");
    if (!wasBusy) {
        ClearDatabaseBusy();
    }
    return 0;
}
