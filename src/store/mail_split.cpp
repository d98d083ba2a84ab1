#include "store/mail_split.h"

#include "store/reporting.h"
#include "store/text.h"

#include <cstring>
#include <optional>
#include <vector>

using store_text::findLower;
using store_text::isBlankLine;
using store_text::isLetter;
using store_text::lowerCopy;
using store_text::startsWithLower;
using store_text::trim;
using store_text::trimLeft;
using store_text::trimRight;

namespace {

// How far ahead a plain-digest message header is looked for: a Date line starts a message only
// when its header block (up to the first empty line, at most this many lines) holds From and
// Subject lines.
constexpr int MaxHeaderBlockLines = 100;

// The plain-digest state of a numbered message's header block (the states 0 to 4 follow the
// strict form: between messages, after Date, after From, in the body).
constexpr int NumberedHeaderState = 5;

// Whether the line holds "content-type:" anywhere, in any case. Looked for at each ':' so that
// lines without a colon cost one memchr.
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

// A separator line of a plain digest: hyphens only ("------------------------------").
bool IsDashLine(std::string_view lowered) {
    return lowered.size() >= 3 && lowered.find_first_not_of('-') == std::string_view::npos;
}

// The number of a "Message: N" line, the first line of a message's header block in the plain
// digests list managers write; 0 for any other line.
long MessageNumber(std::string_view line) {
    constexpr std::string_view Name = "message:";
    if (!startsWithLower(line, Name)) {
        return 0;
    }
    const std::string_view digits = trim(line.substr(Name.size()));
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return 0;
    }
    long number = 0;
    for (char digit : digits) {
        number = number * 10 + (digit - '0');
    }
    return number;
}

// A header line of a reply: a mail that quotes a digest is no digest.
bool IsReplyHeaderLine(std::string_view line) {
    return startsWithLower(line, "in-reply-to:") || startsWithLower(line, "references:");
}

// The Subject of a forward, as mail programs write it in English and a few other languages
// ("Fwd:", "Fw:", "[Fwd: ...]", "WG:", "TR:", "RV:", "Enc:", "VS:", "VB:", "Doorst:", or Pine's
// "... (fwd)"): a mail that forwards a digest is no digest.
bool IsForwardSubject(std::string_view subject) {
    constexpr std::string_view Prefixes[] = {
        "fwd:", "fw:", "[fwd:", "wg:", "tr:", "rv:", "enc:", "vs:", "vb:", "doorst:"};
    const std::string_view trimmed = trim(subject);
    for (std::string_view prefix : Prefixes) {
        if (startsWithLower(trimmed, prefix)) {
            return true;
        }
    }
    return trimmed.size() >= 5 && startsWithLower(trimmed.substr(trimmed.size() - 5), "(fwd)");
}

// Whether a Content-Type line names the boundary of the digests this program saves.
bool NamesSavedDigestBoundary(std::string_view lowered) {
    const std::string marker = "boundary=\"" + lowerCopy(SavedDigestBoundary) + "\"";
    return findLower(lowered, marker) != std::string_view::npos;
}

// The value of a header line after its field name, with its continuation lines joined.
std::string JoinedValue(const MailText& text, std::size_t at, std::size_t nameLength) {
    std::string joined = JoinFoldedLines(text, at);
    return joined.size() > nameLength ? joined.substr(nameLength) : std::string();
}

std::string LeftTrimmed(const std::string& text) {
    return std::string(trimLeft(text));
}

std::string Trimmed(const std::string& text) {
    return std::string(trim(text));
}

// What a Content-Type line in a header position says about the structure of the mail.
struct ContentType {
    enum Kind { Other, Digest, Container, Message } kind = Other;
    std::string boundary; // for Digest and Container; empty when none was found
};

// The boundary text of a Content-Type line: what follows boundary=" without its last two
// characters, the closing quote and one more. Separators (two hyphens and the text) still match
// through the length allowance of IsSeparator, and the longer closing delimiter reads as a line
// of the last part. Empty when the line names no boundary, or an empty or one-character one.
std::string BoundaryText(std::string_view lowered) {
    constexpr std::string_view Marker = "boundary=\"";
    const std::size_t at = findLower(lowered, Marker);
    if (at == std::string_view::npos) {
        return std::string();
    }
    std::string rest = lowerCopy(lowered.substr(at + Marker.size()));
    rest.resize(rest.size() >= 2 ? rest.size() - 2 : 0);
    return rest;
}

// A multipart type is a digest when its subtype is "digest", or empty as in the digests this
// program saves ("multipart/ boundary=..."); every other multipart type holds the parts of one
// message.
ContentType ReadContentType(std::string_view lowered) {
    ContentType type;
    const std::size_t multipart = findLower(lowered, "multipart/");
    if (multipart == std::string_view::npos) {
        if (findLower(lowered, "message/rfc822") != std::string_view::npos) {
            type.kind = ContentType::Message;
        }
        return type;
    }
    std::size_t subtypeEnd = multipart + 10;
    while (subtypeEnd < lowered.size() &&
           (isLetter(lowered[subtypeEnd]) || lowered[subtypeEnd] == '-' ||
            lowered[subtypeEnd] == '.')) {
        ++subtypeEnd;
    }
    const std::string_view subtype = lowered.substr(multipart + 10, subtypeEnd - multipart - 10);
    type.kind = subtype.empty() || store_text::compareNoCase(subtype, "digest") == 0
                    ? ContentType::Digest
                    : ContentType::Container;
    type.boundary = BoundaryText(lowered);
    return type;
}

// Whether a lowered line separates the parts of the multipart whose boundary text is given.
bool IsSeparator(std::string_view lowered, const std::string& boundary) {
    return lowered.size() <= boundary.size() + 3 && startsWithLower(lowered, "--") &&
           startsWithLower(lowered.substr(2), boundary);
}

// What one call of SplitMailText works with.
//
// A mail text is a MIME digest when a header names a multipart/digest with its boundary: the
// mail's own header, or, in a mail whose parts are of other multipart types (a list's digest
// sent as multipart/mixed, a digest forwarded inside a message/rfc822 part), the header of one
// of its parts or of a message inside a part. A Content-Type line anywhere else (quoted in
// someone's text) is text. A mail of another multipart type is never a plain digest either:
// a forwarded message inside it stays part of the mail.
//
// A plain digest comes in two forms. In the strict one a message's header block starts with Date
// and From lines after an empty line or a separator. List managers number the messages instead:
// after a separator line and an empty line, "Message: N", then the header block (Date, From, To,
// Subject, Message-ID, Content-Type ...). Whichever form a text shows first is its form; the
// other form's headers are then text, so a digest that reads one way never changes. A person's
// mail that quotes or forwards a digest is her one message: a reply (In-Reply-To or References in
// its header) or a forward (its Subject says so, see IsForwardSubject) is never a plain digest.
class MailTextSplitter {
public:
    MailTextSplitter(const std::string& filePath, YmdDate fileDate, const MailText& text)
        : filePath_(filePath), fileDate_(fileDate), text_(text) {}

    void run();

private:
    void readLine(const MailLine& line);
    void endOuterHeader();
    void takeCaptures(std::size_t at, std::string_view lowered);
    bool readStructureLine(std::string_view lowered, bool empty, bool outerHeaderLine);
    void drivePlainDigest(const MailLine& line, bool empty);
    bool startsPlainDigestMessage(const MailLine& line) const;
    bool startsNumberedMessage(const MailLine& line) const;
    void startNumberedMessage(const MailLine& line);
    void readNumberedHeaderLine(const MailLine& line, bool empty);
    void readMimeLine(const MailLine& line, std::string_view lowered);
    void startMessage();
    void fileMessage();
    void readOneMessageLine(const MailLine& line);
    void fileAsOneMessage();

    const std::string& filePath_;
    const YmdDate fileDate_;
    const MailText& text_;

    std::optional<std::string> boundary_; // of the digest, in lower case
    bool plainDigest_ = false;
    bool plainDigestPossible_ = true; // false in a mail of a multipart type other than digest
    bool savedDigest_ = false;        // a digest this program saved: split also for one message
    int state_ = 0;
    bool previousBreak_ = false; // the line before was empty or a separator
    bool previousEmpty_ = false;
    bool lastTextWasSeparator_ = false; // the last line that was not empty was a separator
    bool replyMail_ = false;            // the outer header has In-Reply-To or References
    bool personalMail_ = false;         // a reply or a forward: no plain digest
    enum class PlainForm { Unknown, Strict, Numbered } plainForm_ = PlainForm::Unknown;
    long messageNumber_ = 0;   // of the last numbered message
    bool messageOpen_ = false; // a message is being collected
    bool bodyStarted_ = false; // a plain-digest body has begun (its first empty line dropped)
    BodyLines body_;
    MessageRecord record_;
    bool inOuterHeader_ = true;

    // Where the MIME structure of the mail puts header lines: part headers follow a separator
    // of a multipart that is not the digest, and the header of a message inside a part follows
    // a part header that names message/rfc822.
    std::vector<std::string> containerBoundaries_;
    bool inPartHeader_ = false;
    bool partHoldsMessage_ = false;
    bool inEmbeddedHeader_ = false;

    std::string fromCapture_;
    std::string replyToCapture_;
    std::string senderCapture_;
    std::string toCapture_;

    // The text read as one message, beside the first pass so that it is gone through once; used
    // when the text turns out to be no digest. Its diagnostics wait until then.
    struct OneMessage {
        MessageRecord record;
        BodyLines body;
        std::string fromCapture;
        std::string replyToCapture;
        std::string senderCapture;
        int headerEnded = 0;
        std::string diagnostics;
    } one_;
};

void MailTextSplitter::run() {
    g_outerHeader = OuterHeader{};
    const int sequenceAtStart = g_messageSeq;
    bool started = false;
    for (std::size_t at = 0; at < text_.size();) {
        const MailLine line = text_.lineAt(at);
        at = line.next;
        if (!started && isBlankLine(line.text)) {
            continue; // empty lines before the mail text begins
        }
        started = true;
        readLine(line);
        readOneMessageLine(line);
    }

    // Messages were filed from this file before this mail text (or before this part of a large
    // file that is read in pieces): the first mail text of a file that is a digest of one
    // message is read as that one message. Not so a digest that says what it is: one this
    // program saved, or one whose messages are numbered.
    const bool filedBefore = g_messageSeq != 0 || g_messagesFiledBefore;
    const bool digestForSure = savedDigest_ || plainForm_ == PlainForm::Numbered;
    const bool splitDigest =
        (filedBefore || digestForSure) && messageOpen_ && (boundary_.has_value() || plainDigest_);
    if (splitDigest) {
        fileMessage();
    }
    // A text that messages were filed from is a digest, even when its last message was not
    // filed; reading it again as one message would file those messages twice. A "digest" that
    // gave no message at all (parts that carry no message headers) is read as one message rather
    // than lost.
    if ((splitDigest || g_messageSeq > sequenceAtStart) && !g_currentThreads.empty()) {
        ++g_mailTextCount;
        MergeFileIntoListGroups(filePath_, fileDate_, 1);
        return;
    }
    fileAsOneMessage();
}

void MailTextSplitter::readLine(const MailLine& line) {
    const std::string_view raw = line.text;
    // The lowered line of the rules: right-trimmed; its case is ignored by every comparison.
    const std::string_view lowered = trimRight(raw);
    const bool empty = lowered.empty();

    const bool outerHeaderLine = inOuterHeader_;
    if (inOuterHeader_) {
        if (empty) {
            endOuterHeader();
        } else {
            ParseHeaderLine(text_, line, g_outerHeader);
            replyMail_ = replyMail_ || IsReplyHeaderLine(lowered);
        }
    }
    takeCaptures(line.at, lowered);

    if (boundary_.has_value()) {
        readMimeLine(line, lowered);
        return;
    }
    // A Content-Type line of a header is used for nothing else.
    if (!readStructureLine(lowered, empty, outerHeaderLine) && plainDigestPossible_) {
        drivePlainDigest(line, empty);
    }
    const bool separator = IsDashLine(lowered);
    previousBreak_ = empty || separator;
    previousEmpty_ = empty;
    if (!empty) {
        lastTextWasSeparator_ = separator;
    }
}

// The outer header ends at the mail text's first empty line.
void MailTextSplitter::endOuterHeader() {
    inOuterHeader_ = false;
    personalMail_ = replyMail_ || IsForwardSubject(g_outerHeader.subject.value_or(""));
}

void MailTextSplitter::takeCaptures(std::size_t at, std::string_view lowered) {
    if (fromCapture_.empty()) {
        if (startsWithLower(lowered, "from ")) {
            // The address word of a mailbox "From " line.
            const std::string joined = JoinFoldedLines(text_, at);
            std::string_view word = trimLeft(std::string_view(joined).substr(5));
            fromCapture_ = std::string(word.substr(0, word.find(' ')));
        } else if (startsWithLower(lowered, "from:")) {
            fromCapture_ = lowerCopy(trimLeft(lowered.substr(5)));
        }
    }
    if (replyToCapture_.empty() && startsWithLower(lowered, "reply-to:")) {
        replyToCapture_ = LeftTrimmed(JoinedValue(text_, at, 9));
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
            senderCapture_ = LeftTrimmed(JoinedValue(text_, at, nameLength));
            g_outerHeader.sender = senderCapture_;
        }
    }
    if (toCapture_.empty() && startsWithLower(lowered, "to:")) {
        toCapture_ = LeftTrimmed(JoinedValue(text_, at, 3));
        g_outerHeader.to = toCapture_;
    }
}

// Follows the MIME structure while no digest boundary is known. Returns true for a Content-Type
// line of a header, which is consumed; a multipart/digest there makes the text a MIME digest.
bool MailTextSplitter::readStructureLine(std::string_view lowered, bool empty,
                                         bool outerHeaderLine) {
    const bool headerLine = outerHeaderLine || inPartHeader_ || inEmbeddedHeader_;
    if (!headerLine) {
        for (const std::string& boundary : containerBoundaries_) {
            if (IsSeparator(lowered, boundary)) {
                inPartHeader_ = true;
                partHoldsMessage_ = false;
                break;
            }
        }
        return false;
    }
    if (empty) {
        if (inPartHeader_) {
            inPartHeader_ = false;
            inEmbeddedHeader_ = partHoldsMessage_;
        } else {
            inEmbeddedHeader_ = false;
        }
        return false;
    }
    if (!HoldsContentType(lowered)) {
        return false;
    }
    const ContentType type = ReadContentType(lowered);
    switch (type.kind) {
    case ContentType::Digest:
        if (!type.boundary.empty()) {
            boundary_ = type.boundary;
            savedDigest_ = outerHeaderLine && NamesSavedDigestBoundary(lowered);
            record_ = MessageRecord{};
            replyToCapture_.clear();
        }
        break;
    case ContentType::Container:
        if (outerHeaderLine) {
            plainDigestPossible_ = false;
        }
        if (!type.boundary.empty()) {
            containerBoundaries_.push_back(type.boundary);
        }
        break;
    case ContentType::Message:
        partHoldsMessage_ = partHoldsMessage_ || inPartHeader_;
        break;
    case ContentType::Other:
        break;
    }
    return true;
}

// A plain-digest message starts where a header block starts: after an empty line or a
// separator line, a Date line followed by a From line, with a Subject line before the block's
// first empty line. A Date line anywhere else is text.
bool MailTextSplitter::startsPlainDigestMessage(const MailLine& line) const {
    if (plainForm_ == PlainForm::Numbered || personalMail_ || !previousBreak_ ||
        !startsWithLower(line.text, "date:") || line.next >= text_.size()) {
        return false;
    }
    std::size_t after = 0;
    if (!startsWithLower(text_.line(line.next, after), "from:")) {
        return false;
    }
    for (int lines = 0; after < text_.size() && lines < MaxHeaderBlockLines; ++lines) {
        const std::string_view header = text_.line(after, after);
        if (isBlankLine(header)) {
            return false;
        }
        if (startsWithLower(header, "subject:")) {
            return true;
        }
    }
    return false;
}

// A numbered message starts where a list manager starts one: "Message: N" after a separator
// line and an empty line, N 1 for the first message and above the number of the message before
// for the others, followed by a header block that holds From and Subject lines before its first
// empty line. A "Message:" line anywhere else is text, so is a digest quoted from its middle.
bool MailTextSplitter::startsNumberedMessage(const MailLine& line) const {
    if (plainForm_ == PlainForm::Strict || personalMail_ || !previousEmpty_ ||
        !lastTextWasSeparator_) {
        return false;
    }
    const long number = MessageNumber(line.text);
    if (messageNumber_ == 0 ? number != 1 : number <= messageNumber_) {
        return false;
    }
    bool from = false;
    bool subject = false;
    std::size_t at = line.next;
    for (int lines = 0; at < text_.size() && lines < MaxHeaderBlockLines; ++lines) {
        const std::string_view header = text_.line(at, at);
        if (isBlankLine(header)) {
            break;
        }
        from = from || startsWithLower(header, "from:");
        subject = subject || startsWithLower(header, "subject:");
    }
    return from && subject;
}

// The "Message: N" line is the first line of the message's header block.
void MailTextSplitter::startNumberedMessage(const MailLine& line) {
    plainForm_ = PlainForm::Numbered;
    plainDigest_ = true;
    messageNumber_ = MessageNumber(line.text);
    record_ = MessageRecord{};
    body_.clear();
    messageOpen_ = true;
    bodyStarted_ = false;
    g_headerEnded = 0;
    state_ = NumberedHeaderState;
}

// The whole header block is header: its Date, From and Subject are kept, its other fields (To,
// Cc, Message-ID, Content-Type, folded lines) left out. Its first empty line starts the body.
void MailTextSplitter::readNumberedHeaderLine(const MailLine& line, bool empty) {
    if (!empty) {
        const std::string_view raw = line.text;
        if (startsWithLower(raw, "date:") || startsWithLower(raw, "from:") ||
            startsWithLower(raw, "subject:")) {
            ParseHeaderLine(text_, line, record_, nullptr, false);
        }
        return;
    }
    state_ = 4;
    bodyStarted_ = true;
    g_headerEnded = 1;
}

void MailTextSplitter::drivePlainDigest(const MailLine& line, bool empty) {
    const std::string_view raw = line.text;
    switch (state_) {
    case 0:
        if (startsNumberedMessage(line)) {
            startNumberedMessage(line);
        } else if (startsPlainDigestMessage(line)) {
            plainForm_ = PlainForm::Strict;
            record_ = MessageRecord{};
            ParseHeaderLine(text_, line, record_, nullptr, false);
            state_ = 2;
        }
        break;
    case NumberedHeaderState:
        readNumberedHeaderLine(line, empty);
        break;
    case 2:
        if (startsWithLower(raw, "from:")) {
            ParseHeaderLine(text_, line, record_, nullptr, false);
            state_ = 3;
        } else {
            state_ = 0;
        }
        break;
    case 3: // other header lines are left out up to the Subject line
        if (startsWithLower(raw, "subject:")) {
            ParseHeaderLine(text_, line, record_, nullptr, false);
            state_ = 4;
            messageOpen_ = true;
            bodyStarted_ = false;
            body_.clear();
        }
        break;
    default:
        plainDigest_ = true;
        if (startsNumberedMessage(line)) {
            // What came before belongs to the message before it.
            fileMessage();
            startNumberedMessage(line);
            replyToCapture_.clear();
            break;
        }
        if (startsPlainDigestMessage(line)) {
            // The next message's header: what came before belongs to the message before it.
            fileMessage();
            ParseHeaderLine(text_, line, record_, nullptr, false);
            state_ = 2;
            g_headerEnded = 0;
            replyToCapture_.clear();
            break;
        }
        if (!bodyStarted_) {
            bodyStarted_ = true;
            g_headerEnded = 1;
            if (empty) {
                break; // the empty line after the header is not part of the body
            }
        }
        body_.add(raw);
        break;
    }
}

void MailTextSplitter::readMimeLine(const MailLine& line, std::string_view lowered) {
    const bool separator = IsSeparator(lowered, *boundary_);
    if (separator && messageOpen_) {
        fileMessage();
    }
    if (!messageOpen_) {
        if (separator) {
            startMessage();
        }
        return; // the preamble before the first separator
    }
    if (!separator) {
        ParseHeaderLine(text_, line, record_, &body_, false);
    }
}

void MailTextSplitter::startMessage() {
    messageOpen_ = true;
    body_.clear();
    record_ = MessageRecord{};
    g_headerEnded = 0;
    replyToCapture_.clear();
}

void MailTextSplitter::fileMessage() {
    AddMessage(std::move(record_), body_, replyToCapture_, fromCapture_, filePath_, fileDate_);
    record_ = MessageRecord{};
    body_.clear();
    messageOpen_ = false;
}

// The whole text as one message: captures of their own (taken from every line, trimmed), and
// the header read only until it has ended. Empty lines before the text begins change nothing
// here, so they are left out as in the first pass.
void MailTextSplitter::readOneMessageLine(const MailLine& line) {
    ErrorLineCapture capture(one_.diagnostics);
    const std::string_view raw = line.text;
    if (one_.fromCapture.empty() && startsWithLower(raw, "from:")) {
        one_.fromCapture = Trimmed(JoinedValue(text_, line.at, 5));
    }
    if (one_.replyToCapture.empty() && startsWithLower(raw, "reply-to:")) {
        one_.replyToCapture = Trimmed(JoinedValue(text_, line.at, 9));
    }
    if (one_.senderCapture.empty()) {
        if (startsWithLower(raw, "resent-sender:")) {
            one_.senderCapture = LeftTrimmed(JoinedValue(text_, line.at, 14));
        } else if (startsWithLower(raw, "sender:")) {
            one_.senderCapture = LeftTrimmed(JoinedValue(text_, line.at, 7));
        }
    }
    ParseHeaderLine(text_, line, one_.record, &one_.body, true, one_.headerEnded);
}

void MailTextSplitter::fileAsOneMessage() {
    WriteErrorText(one_.diagnostics);
    g_outerHeader = OuterHeader{};
    g_headerEnded = 0;
    ++g_mailTextCount;
    if (one_.record.subject.has_value()) {
        g_outerHeader.subject = *one_.record.subject;
    }
    if (!one_.replyToCapture.empty()) {
        g_outerHeader.replyTo = one_.replyToCapture;
    }
    if (!one_.senderCapture.empty()) {
        g_outerHeader.sender = one_.senderCapture;
    }
    AddMessage(std::move(one_.record), one_.body, one_.replyToCapture, one_.fromCapture, filePath_,
               fileDate_);
    MergeFileIntoListGroups(filePath_, fileDate_, 0);
}

} // namespace

void SplitMailText(const std::string& filePath, YmdDate fileDate, const MailText& text) {
    MailTextSplitter splitter(filePath, fileDate, text);
    splitter.run();
}
