#include "store/mail_split.h"

#include "store/text.h"

#include <cstring>
#include <optional>

using store_text::findLower;
using store_text::isBlankLine;
using store_text::lowerCopy;
using store_text::startsWithLower;
using store_text::trim;
using store_text::trimLeft;
using store_text::trimRight;

namespace {

// Whether the line holds "content-type:" anywhere, in any case. Looked for at each ':' so that
// the many body lines without a colon cost one memchr.
bool HoldsContentType(std::string_view line) {
    constexpr std::string_view Name = "content-type";
    std::size_t from = 0;
    while (from < line.size()) {
        const void* found = std::memchr(line.data() + from, ':', line.size() - from);
        if (found == nullptr) {
            return false;
        }
        const std::size_t colon = static_cast<const char*>(found) - line.data();
        if (colon >= Name.size() && startsWithLower(line.substr(colon - Name.size()), Name)) {
            return true;
        }
        from = colon + 1;
    }
    return false;
}

// The value of a header line after its field name, with its continuation lines joined.
std::string JoinedValue(const MailText& lines, std::size_t index, std::size_t nameLength) {
    std::string joined = JoinFoldedLines(lines, index);
    return joined.size() > nameLength ? joined.substr(nameLength) : std::string();
}

std::string LeftTrimmed(const std::string& text) {
    return std::string(trimLeft(text));
}

std::string Trimmed(const std::string& text) {
    return std::string(trim(text));
}

// What one call of SplitMailText works with.
class MailTextSplitter {
public:
    MailTextSplitter(const std::string& filePath, YmdDate fileDate, const MailText& lines)
        : filePath_(filePath), fileDate_(fileDate), lines_(lines) {}

    void run();

private:
    void readLine(std::size_t index);
    void takeCaptures(std::size_t index, std::string_view lowered);
    void findBoundary(std::string_view lowered);
    void drivePlainDigest(std::size_t index, bool empty);
    void readMimeLine(std::size_t index, std::string_view lowered);
    bool isSeparator(std::string_view lowered) const;
    void startMessage();
    void fileMessage();
    void readAsOneMessage();

    const std::string& filePath_;
    const YmdDate fileDate_;
    const MailText& lines_;

    std::optional<std::string> boundary_; // in lower case
    bool plainDigest_ = false;
    int state_ = 0;
    bool bodyExists_ = false;
    BodyLines body_;
    MessageRecord record_;
    bool inOuterHeader_ = true;
    std::string fromCapture_;
    std::string replyToCapture_;
    std::string senderCapture_;
    std::string toCapture_;
};

void MailTextSplitter::run() {
    g_outerHeader = OuterHeader{};
    const int sequenceAtStart = g_messageSeq;
    bool started = false;
    for (std::size_t index = 0; index < lines_.size(); ++index) {
        if (!started && isBlankLine(lines_[index])) {
            continue; // empty lines before the mail text begins
        }
        started = true;
        readLine(index);
    }

    const bool splitDigest =
        g_messageSeq != 0 && bodyExists_ && (boundary_.has_value() || plainDigest_);
    if (splitDigest) {
        fileMessage();
    }
    // A text that messages were filed from is a digest, even when its last message had no
    // body; reading it again as one message would file those messages twice. A "digest" that
    // gave no message at all (a multipart message whose parts carry no message headers) is read
    // as one message rather than lost.
    if ((splitDigest || g_messageSeq > sequenceAtStart) && !g_currentThreads.empty()) {
        ++g_mailTextCount;
        MergeFileIntoListGroups(filePath_, fileDate_, 1);
        return;
    }
    readAsOneMessage();
}

void MailTextSplitter::readLine(std::size_t index) {
    const std::string_view raw = lines_[index];
    // The lowered line of the rules: right-trimmed; its case is ignored by every comparison.
    const std::string_view lowered = trimRight(raw);
    const bool empty = lowered.empty();

    if (inOuterHeader_) {
        if (empty) {
            inOuterHeader_ = false;
        } else {
            ParseHeaderLine(lines_, index, g_outerHeader);
        }
    }
    takeCaptures(index, lowered);

    if (!boundary_.has_value()) {
        if (HoldsContentType(lowered)) {
            findBoundary(lowered);
        } else {
            drivePlainDigest(index, empty);
        }
        return;
    }
    readMimeLine(index, lowered);
}

void MailTextSplitter::takeCaptures(std::size_t index, std::string_view lowered) {
    if (fromCapture_.empty()) {
        if (startsWithLower(lowered, "from ")) {
            // The address word of a mailbox "From " line.
            const std::string joined = JoinFoldedLines(lines_, index);
            std::string_view word = trimLeft(std::string_view(joined).substr(5));
            fromCapture_ = std::string(word.substr(0, word.find(' ')));
        } else if (startsWithLower(lowered, "from:")) {
            fromCapture_ = lowerCopy(trimLeft(lowered.substr(5)));
        }
    }
    if (replyToCapture_.empty() && startsWithLower(lowered, "reply-to:")) {
        replyToCapture_ = LeftTrimmed(JoinedValue(lines_, index, 9));
        g_outerHeader.replyTo = replyToCapture_;
    }
    if (senderCapture_.empty()) {
        std::size_t nameLength = 0;
        if (startsWithLower(lowered, "resent-sender:")) {
            nameLength = 14;
        } else if (startsWithLower(lowered, "sender:")) {
            nameLength = 7;
        }
        if (nameLength != 0) {
            senderCapture_ = LeftTrimmed(JoinedValue(lines_, index, nameLength));
            g_outerHeader.sender = senderCapture_;
        }
    }
    if (toCapture_.empty() && startsWithLower(lowered, "to:")) {
        toCapture_ = LeftTrimmed(JoinedValue(lines_, index, 3));
        g_outerHeader.to = toCapture_;
    }
}

// A Content-Type line is used for nothing but the boundary. The boundary text is what follows
// boundary=" without its last two characters, the closing quote and one more: separators
// (two hyphens and the text) still match through the length allowance of isSeparator, and the
// longer closing delimiter reads as a line of the last part.
void MailTextSplitter::findBoundary(std::string_view lowered) {
    if (findLower(lowered, "multipart/") == std::string_view::npos) {
        return;
    }
    constexpr std::string_view Marker = "boundary=\"";
    const std::size_t at = findLower(lowered, Marker);
    if (at == std::string_view::npos) {
        return;
    }
    std::string rest = lowerCopy(lowered.substr(at + Marker.size()));
    rest.resize(rest.size() >= 2 ? rest.size() - 2 : 0);
    boundary_ = std::move(rest);
    record_ = MessageRecord{};
    replyToCapture_.clear();
}

void MailTextSplitter::drivePlainDigest(std::size_t index, bool empty) {
    const std::string_view raw = lines_[index];
    switch (state_) {
    case 0:
        if (empty) {
            state_ = 1;
        }
        break;
    case 1:
        if (startsWithLower(raw, "date:")) {
            ParseHeaderLine(lines_, index, record_, nullptr, false);
            state_ = 2;
        } else {
            state_ = 0;
        }
        break;
    case 2:
        if (startsWithLower(raw, "from:")) {
            ParseHeaderLine(lines_, index, record_, nullptr, false);
            state_ = 3;
        } else {
            state_ = 0;
        }
        break;
    case 3:
        if (startsWithLower(raw, "subject:")) {
            ParseHeaderLine(lines_, index, record_, nullptr, false);
            state_ = 4;
        }
        break;
    default:
        plainDigest_ = true;
        if (startsWithLower(raw, "date:")) {
            // The next message's header: the body so far belongs to the message before it.
            if (bodyExists_) {
                fileMessage();
            }
            record_ = MessageRecord{};
            ParseHeaderLine(lines_, index, record_, nullptr, false);
            state_ = 2;
            g_headerEnded = 0;
            replyToCapture_.clear();
            break;
        }
        if (!bodyExists_) {
            bodyExists_ = true;
            body_.clear();
            g_headerEnded = 1;
            if (empty) {
                break; // the empty line after the header is not part of the body
            }
        }
        body_.lines.push_back(raw);
        body_.length += raw.size();
        break;
    }
}

bool MailTextSplitter::isSeparator(std::string_view lowered) const {
    return lowered.size() <= boundary_->size() + 3 && startsWithLower(lowered, "--") &&
           startsWithLower(lowered.substr(2), *boundary_);
}

void MailTextSplitter::readMimeLine(std::size_t index, std::string_view lowered) {
    const bool separator = isSeparator(lowered);
    if (separator && bodyExists_) {
        fileMessage();
    }
    if (!bodyExists_) {
        if (separator) {
            startMessage();
        }
        return; // the preamble before the first separator
    }
    if (!separator) {
        ParseHeaderLine(lines_, index, record_, &body_, false);
    }
}

void MailTextSplitter::startMessage() {
    bodyExists_ = true;
    body_.clear();
    record_ = MessageRecord{};
    g_headerEnded = 0;
    replyToCapture_.clear();
}

void MailTextSplitter::fileMessage() {
    AddMessage(std::move(record_), body_, replyToCapture_, fromCapture_, filePath_, fileDate_);
    record_ = MessageRecord{};
    bodyExists_ = false;
}

void MailTextSplitter::readAsOneMessage() {
    boundary_.reset();
    plainDigest_ = false;
    body_.clear();
    record_ = MessageRecord{};
    g_outerHeader = OuterHeader{};
    fromCapture_.clear();
    replyToCapture_.clear();
    senderCapture_.clear();
    toCapture_.clear();
    g_headerEnded = 0;

    for (std::size_t index = 0; index < lines_.size(); ++index) {
        const std::string_view raw = lines_[index];
        if (fromCapture_.empty() && startsWithLower(raw, "from:")) {
            fromCapture_ = Trimmed(JoinedValue(lines_, index, 5));
        }
        if (replyToCapture_.empty() && startsWithLower(raw, "reply-to:")) {
            replyToCapture_ = Trimmed(JoinedValue(lines_, index, 9));
        }
        if (senderCapture_.empty()) {
            if (startsWithLower(raw, "resent-sender:")) {
                senderCapture_ = LeftTrimmed(JoinedValue(lines_, index, 14));
            } else if (startsWithLower(raw, "sender:")) {
                senderCapture_ = LeftTrimmed(JoinedValue(lines_, index, 7));
            }
        }
        ParseHeaderLine(lines_, index, record_, &body_, true);
    }

    ++g_mailTextCount;
    if (record_.subject.has_value()) {
        g_outerHeader.subject = *record_.subject;
    }
    if (!replyToCapture_.empty()) {
        g_outerHeader.replyTo = replyToCapture_;
    }
    if (!senderCapture_.empty()) {
        g_outerHeader.sender = senderCapture_;
    }
    AddMessage(std::move(record_), body_, replyToCapture_, fromCapture_, filePath_, fileDate_);
    MergeFileIntoListGroups(filePath_, fileDate_, 0);
}

} // namespace

void SplitMailText(const std::string& filePath, YmdDate fileDate, const MailText& lines) {
    MailTextSplitter splitter(filePath, fileDate, lines);
    splitter.run();
}
