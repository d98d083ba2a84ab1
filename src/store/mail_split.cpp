#include "store/mail_split.h"

#include "store/reporting.h"
#include "store/text.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>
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
// Subject lines, a "Message: N" line when it holds From or Date.
constexpr int MaxHeaderBlockLines = 100;

// What a digest's table of contents is compared with is cut short where real texts never reach,
// so that comparing stays cheap on any input: an entry longer than this fits no header block; a
// sender's name is looked for in the first characters of a From value only, and a longer name is
// never found.
constexpr std::size_t MaxTopicLength = 4096;
constexpr std::size_t MaxComparedFromLength = 256;
constexpr std::size_t MaxTopicSenderLength = 64;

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
    return lowered.size() >= 3 && lowered[0] == '-' &&
           lowered.find_first_not_of('-') == std::string_view::npos;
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

// The Subject of a forward or a reply, as mail programs write it in English and a few other
// languages ("Fwd:", "Fw:", "[Fwd: ...]", "WG:", "TR:", "RV:", "Enc:", "VS:", "VB:", "Doorst:",
// Pine's "... (fwd)"; "Re:", "AW:", "SV:"), also after the tags lists put first ("[Widgets] Fwd:",
// "Re: [Widgets] Fwd:"): a mail that forwards or answers a digest is no digest.
bool IsReplyOrForwardSubject(std::string_view subject) {
    constexpr std::string_view Marks[] = {"fwd:", "fw:", "[fwd:", "wg:",     "tr:", "rv:", "enc:",
                                          "vs:",  "vb:", "re:",   "doorst:", "aw:", "sv:"};
    const std::string_view whole = trim(subject);
    for (std::string_view rest = whole;;) {
        for (std::string_view mark : Marks) {
            if (startsWithLower(rest, mark)) {
                return true;
            }
        }
        const std::size_t tagEnd = rest.starts_with('[') ? rest.find(']') : std::string_view::npos;
        if (tagEnd == std::string_view::npos) {
            break;
        }
        rest = trimLeft(rest.substr(tagEnd + 1));
    }
    return whole.size() >= 5 && startsWithLower(whole.substr(whole.size() - 5), "(fwd)");
}

// The Subject of the mail text, once its outer header is read.
std::string_view OuterSubject() {
    return g_outerHeader.subject.has_value() ? std::string_view(*g_outerHeader.subject)
                                             : std::string_view();
}

// A line of dashes and words that introduces a forwarded or quoted mail, as mail programs write
// it: "------- Forwarded Message", "----- Forwarded message from Name <addr> -----",
// "--- Forwarded mail from addr", "----- Original Message -----".
bool IsForwardMarker(std::string_view lowered) {
    if (!lowered.starts_with("--")) {
        return false;
    }
    const std::size_t wordsStart = lowered.find_first_not_of('-');
    if (wordsStart == std::string_view::npos) {
        return false;
    }
    const std::string_view words = trimLeft(lowered.substr(wordsStart));
    return startsWithLower(words, "forwarded message") ||
           startsWithLower(words, "forwarded mail") || startsWithLower(words, "original message");
}

// The line that ends a plain digest: "End of Bakers Digest V1 #7".
bool IsDigestTrailer(std::string_view line) {
    return startsWithLower(line, "end of ") && findLower(line, "digest") != std::string_view::npos;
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

// ---------------------------------------------------------------------------------------------
// Numbered plain digests
//
// List managers number the messages of a plain digest: after the masthead and the table of
// contents ("Today's Topics:", one entry "  K. Subject (Sender)" per message, long ones wrapped),
// each message's header block starts with "Message: K" after a separator line and an empty line,
// and holds From or Date (Subject, To, Message-ID and more are optional). People quote such
// digests in their posts without a ">" prefix, whole or in part, so the same shape turns up inside
// a message's body. Which blocks are the digest's own is decided before its messages are read:
// - the first block numbered 1 starts message 1 (what comes before it is masthead and table);
// - the numbers run 1, 2, 3 without a gap;
// - when the digest has a table of contents, it has exactly as many messages as entries, and
//   block K names the sender and the subject that entry K names (the entry may leave out the
//   list's subject prefix). Of the blocks that fit number K, the last one before the digest's
//   block K + 1 is taken: a quote of block K lies in an earlier message's body;
// - a digest cut short, whose numbers do not run up to the count of its table, holds the blocks
//   that fit the entries from the first on, as far as they go;
// - when the table tells nothing, or the digest has none, the first block of each number after
//   the block before is taken.

// A header block that may start a numbered message: its "Message: K" line and the From and
// Subject values it holds, as they stand in the text (continuation lines included).
struct NumberedBlock {
    std::size_t at = 0;
    long number = 0;
    std::optional<std::string_view> from;
    std::optional<std::string_view> subject;
};

// The value of the header field on `line` after its name, with the continuation lines that follow
// it; `next` becomes the line after them. Its line ends count as blanks where it is compared.
std::string_view FieldValue(const MailText& text, const MailLine& line, std::size_t nameLength,
                            std::size_t& next) {
    const std::string_view all = text.text();
    next = line.next;
    while (next < all.size() && (all[next] == ' ' || all[next] == '\t')) {
        std::size_t after = 0;
        if (isBlankLine(text.line(next, after))) {
            break;
        }
        next = after;
    }
    const std::size_t start = line.at + nameLength;
    return all.substr(start, next - start);
}

// The header block that follows a "Message: K" line, when it holds From or Date before its first
// empty line.
std::optional<NumberedBlock> ReadNumberedBlock(const MailText& text, const MailLine& line) {
    const long number = MessageNumber(line.text);
    if (number == 0) {
        return std::nullopt;
    }
    NumberedBlock block;
    block.at = line.at;
    block.number = number;
    bool date = false;
    std::size_t at = line.next;
    for (int lines = 0; at < text.size() && lines < MaxHeaderBlockLines; ++lines) {
        const MailLine header = text.lineAt(at);
        at = header.next;
        if (isBlankLine(header.text)) {
            break;
        }
        switch (store_text::toLower(header.text[0])) { // most lines are passed over here
        case 'f':
            if (startsWithLower(header.text, "from:")) {
                block.from = FieldValue(text, header, 5, at);
            }
            break;
        case 's':
            if (startsWithLower(header.text, "subject:")) {
                block.subject = FieldValue(text, header, 8, at);
            }
            break;
        case 'd':
            date = date || startsWithLower(header.text, "date:");
            break;
        default:
            break;
        }
    }
    if (!block.from.has_value() && !date) {
        return std::nullopt;
    }
    return block;
}

// Puts into `comparable` a text as the table of contents and the header blocks are compared:
// lower case, blanks, tabs and line ends collapsed to one blank and trimmed, no quotes or
// backslashes (a sender's name is quoted in a From value and not in the table). The buffer is
// the caller's, so that comparing costs no memory of its own.
void MakeComparable(std::string_view text, std::string& comparable) {
    comparable.resize(text.size());
    char* const start = comparable.data();
    char* out = start;
    bool blank = false;
    for (char c : text) {
        if (store_text::isTrimmed(c)) {
            blank = true;
        } else if (c != '"' && c != '\\') {
            if (blank && out != start) {
                *out++ = ' ';
            }
            blank = false;
            *out++ = store_text::toLower(c);
        }
    }
    comparable.resize(static_cast<std::size_t>(out - start));
}

// The text of a table-of-contents entry, split into the subject and the sender in its last
// parentheses (no sender when it ends otherwise).
struct TopicParts {
    std::string_view whole;
    std::string_view subject;
    std::string_view sender;
};

TopicParts SplitTopic(std::string_view text) {
    TopicParts parts;
    parts.whole = trim(text);
    parts.subject = parts.whole;
    if (parts.whole.empty() || parts.whole.back() != ')') {
        return parts;
    }
    int depth = 0;
    for (std::size_t at = parts.whole.size(); at-- > 0;) {
        if (parts.whole[at] == ')') {
            ++depth;
        } else if (parts.whole[at] == '(' && --depth == 0) {
            parts.subject = trimRight(parts.whole.substr(0, at));
            parts.sender = trim(parts.whole.substr(at + 1, parts.whole.size() - at - 2));
            break;
        }
    }
    return parts;
}

// One entry of a table of contents: its text as written (after its number, up to the end of its
// last wrapped line) and in comparable form, made when it is first needed.
struct TopicEntry {
    std::string_view asWritten;
    std::optional<std::string> comparable;
};

// The number of a table-of-contents entry line ("   3. Subject"), 0 for any other line; `rest`
// becomes the text after the number.
long TopicNumber(std::string_view line, std::string_view& rest) {
    const std::string_view text = trimLeft(line);
    std::size_t digits = 0;
    while (digits < text.size() && digits < 9 && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    if (digits == 0 || digits + 1 >= text.size() || text[digits] != '.' ||
        (text[digits + 1] != ' ' && text[digits + 1] != '\t')) {
        return 0;
    }
    long number = 0;
    for (std::size_t at = 0; at < digits; ++at) {
        number = number * 10 + (text[at] - '0');
    }
    rest = text.substr(digits + 1);
    return number;
}

// The table of contents of a digest: the last run of entries numbered from 1 in the text before
// its first message, each entry with its indented continuation lines. Empty when there is none.
std::vector<TopicEntry> ReadTopics(const MailText& text, std::size_t from, std::size_t to) {
    const std::string_view all = text.text();
    std::vector<TopicEntry> topics;
    std::size_t entryStart = 0;
    std::size_t entryEnd = 0;
    bool inRun = false;
    auto endEntry = [&] {
        if (inRun) {
            topics.push_back({all.substr(entryStart, entryEnd - entryStart), std::nullopt});
        }
    };
    for (std::size_t at = from, next = 0; at < to; at = next) {
        const std::string_view line = text.line(at, next);
        std::string_view rest;
        const long number = TopicNumber(line, rest);
        if (number == 1 || (inRun && number == static_cast<long>(topics.size()) + 2)) {
            endEntry();
            if (number == 1) {
                topics.clear();
            }
            entryStart = static_cast<std::size_t>(rest.data() - all.data());
            inRun = true;
        } else if (!inRun || isBlankLine(line) || (line[0] != ' ' && line[0] != '\t')) {
            endEntry();
            inRun = false;
            continue;
        }
        entryEnd = at + line.size();
    }
    endEntry();
    return topics;
}

// Whether `part` is `whole` with at most one piece cut out of it, as a table of contents leaves
// the list's subject prefix out of a subject.
bool IsCutFrom(std::string_view whole, std::string_view part) {
    if (part.size() > whole.size()) {
        return false;
    }
    std::size_t head = 0;
    while (head < part.size() && whole[head] == part[head]) {
        ++head;
    }
    std::size_t tail = 0;
    while (head + tail < part.size() &&
           whole[whole.size() - 1 - tail] == part[part.size() - 1 - tail]) {
        ++tail;
    }
    return head + tail == part.size();
}

// Whether a block's From and Subject values name what a table-of-contents entry names, both in
// the same form. A block without Subject fits any subject the entry gives ("(no subject)" in the
// list's language); one without From has no sender in its entry, whose parentheses then belong
// to the subject.
bool Names(std::optional<std::string_view> from, std::optional<std::string_view> subject,
           const TopicParts& topic) {
    if (from.has_value() && !topic.sender.empty() &&
        (topic.sender.size() > MaxTopicSenderLength ||
         from->substr(0, MaxComparedFromLength).find(topic.sender) == std::string_view::npos)) {
        return false;
    }
    if (!subject.has_value()) {
        return true;
    }
    return IsCutFrom(*subject, topic.subject) ||
           (!from.has_value() && IsCutFrom(*subject, topic.whole));
}

// Buffers for the comparable From and Subject values of the block being compared.
struct ComparedBlock {
    std::string from;
    std::string subject;
};

// Whether a header block names what the table-of-contents entry names: as written, as list
// managers copy the sender's name and the subject, or else once case, blanks, wrapped and folded
// lines and quotes are set aside.
bool FitsTopic(const NumberedBlock& block, TopicEntry& topic, ComparedBlock& compared) {
    if (topic.asWritten.size() > MaxTopicLength) {
        return false;
    }
    std::optional<std::string_view> subject; // an empty Subject is none
    if (block.subject.has_value() && !trim(*block.subject).empty()) {
        subject = trim(*block.subject);
    }
    if (Names(block.from, subject, SplitTopic(topic.asWritten))) {
        return true;
    }
    std::optional<std::string_view> comparableFrom;
    if (block.from.has_value()) {
        MakeComparable(*block.from, compared.from);
        comparableFrom = compared.from;
    }
    if (subject.has_value()) {
        MakeComparable(*subject, compared.subject);
        subject = compared.subject;
    }
    if (!topic.comparable.has_value()) {
        MakeComparable(topic.asWritten, topic.comparable.emplace());
    }
    return Names(comparableFrom, subject, SplitTopic(*topic.comparable));
}

// The digest's own blocks by its table of contents: one per entry, each fitting its entry, the
// last fitting one of each number before the next (see above). Empty when they are not all there.
std::vector<std::size_t> BlocksByTopics(const std::vector<NumberedBlock>& blocks,
                                        std::vector<TopicEntry>& topics) {
    ComparedBlock compared;
    if (!FitsTopic(blocks.front(), topics.front(), compared)) {
        return {};
    }
    std::vector<std::size_t> starts(topics.size());
    starts.front() = blocks.front().at;
    std::size_t wanted = topics.size(); // found from the last one back
    for (std::size_t index = blocks.size(); index-- > 1 && wanted > 1;) {
        const NumberedBlock& block = blocks[index];
        if (block.number == static_cast<long>(wanted) &&
            FitsTopic(block, topics[wanted - 1], compared)) {
            starts[wanted - 1] = block.at;
            --wanted;
        }
    }
    return wanted == 1 ? starts : std::vector<std::size_t>{};
}

// The digest's own blocks by its table of contents when it is cut short: its first block, then the
// first block that fits each entry after the block before, as far as they go.
std::vector<std::size_t> BlocksFittingTopics(const std::vector<NumberedBlock>& blocks,
                                             std::vector<TopicEntry>& topics) {
    ComparedBlock compared;
    if (!FitsTopic(blocks.front(), topics.front(), compared)) {
        return {};
    }
    std::vector<std::size_t> starts{blocks.front().at};
    for (std::size_t index = 1; index < blocks.size() && starts.size() < topics.size(); ++index) {
        const NumberedBlock& block = blocks[index];
        const std::size_t wanted = starts.size() + 1;
        if (block.number == static_cast<long>(wanted) &&
            FitsTopic(block, topics[wanted - 1], compared)) {
            starts.push_back(block.at);
        }
    }
    return starts;
}

// The digest's own blocks by their numbers alone: the first block of each number after the one
// before.
std::vector<std::size_t> BlocksByNumbers(const std::vector<NumberedBlock>& blocks) {
    std::vector<std::size_t> starts;
    for (const NumberedBlock& block : blocks) {
        if (block.number == static_cast<long>(starts.size()) + 1) {
            starts.push_back(block.at);
        }
    }
    return starts;
}

// Whether the line that starts at `at` follows an empty line, and the last line before it that is
// not empty is a separator line: where the splitter looks for a "Message: N" line.
bool FollowsSeparator(std::string_view all, std::size_t at) {
    bool empty = false;
    for (std::size_t end = at; end > 0;) {
        // The line before the one at `end`, without its line end.
        const std::size_t previous = end >= 2 ? all.rfind('\n', end - 2) : std::string_view::npos;
        const std::size_t start = previous == std::string_view::npos ? 0 : previous + 1;
        const std::string_view line = all.substr(start, end - 1 - start);
        if (!isBlankLine(line)) {
            return empty && IsDashLine(trimRight(line));
        }
        empty = true;
        end = start;
    }
    return false;
}

// Adds every header block after the first one that follows a separator line and an empty line,
// as the splitter sees them. A digest writes its "Message:" lines alike: the rest of it is
// searched for that text, so that finding them costs little more than reading it.
void CollectNumberedBlocks(const MailText& text, const MailLine& first,
                           std::vector<NumberedBlock>& blocks) {
    const std::string_view all = text.text();
    const std::string_view name = first.text.substr(0, 8); // "Message:" as the digest writes it
    for (std::size_t at = first.next; at + name.size() <= all.size(); ++at) {
        const void* found = std::memchr(all.data() + at, name[0], all.size() - at);
        if (found == nullptr) {
            break;
        }
        at = static_cast<std::size_t>(static_cast<const char*>(found) - all.data());
        if (all[at - 1] != '\n' || all.substr(at, name.size()) != name ||
            !FollowsSeparator(all, at)) {
            continue;
        }
        if (std::optional<NumberedBlock> block = ReadNumberedBlock(text, text.lineAt(at))) {
            blocks.push_back(*block);
        }
    }
}

// Where the messages of a numbered digest start (line offsets, in order), given its first block
// numbered 1 and where the text before it (masthead and table of contents) starts.
std::vector<std::size_t> PlanNumberedMessages(const MailText& text, std::size_t preambleStart,
                                              const NumberedBlock& first) {
    std::vector<NumberedBlock> blocks{first};
    CollectNumberedBlocks(text, text.lineAt(first.at), blocks);
    std::vector<TopicEntry> topics = ReadTopics(text, preambleStart, first.at);
    if (topics.empty()) {
        return BlocksByNumbers(blocks);
    }
    std::vector<std::size_t> starts = BlocksByTopics(blocks, topics);
    if (!starts.empty()) {
        return starts;
    }
    std::vector<std::size_t> byNumbers = BlocksByNumbers(blocks);
    if (byNumbers.size() != topics.size()) {
        starts = BlocksFittingTopics(blocks, topics);
    }
    return starts.empty() ? byNumbers : starts;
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
// Subject, Message-ID, Content-Type ...); which of those blocks are the digest's own is planned
// when the first one is reached (see PlanNumberedMessages). Whichever form a text shows first is
// its form; the other form's headers are then text, so a digest that reads one way never
// changes. A digest of the strict form says it is one, since a person's mail that forwards or
// quotes mails inline has the same shape: its Subject names a digest, an "End of ... Digest" line
// follows its first message, or it holds more than one header block.
//
// A person's mail that forwards or quotes a digest or any other mail is her one message, under her
// own From, Date and Subject, her note with it: a reply (In-Reply-To or References in its header),
// a mail whose Subject marks a reply or a forward (see IsReplyOrForwardSubject), and a mail with
// a forward marker line (see IsForwardMarker) before its first digest message are never plain
// digests.
class MailTextSplitter {
public:
    MailTextSplitter(const std::string& filePath, YmdDate fileDate, const MailText& text)
        : filePath_(filePath), fileDate_(fileDate), text_(text) {}

    void run();

private:
    void readLine(const MailLine& line);
    bool separatesContainerParts(std::string_view lowered);
    void endOuterHeader(const MailLine& line);
    void takeCaptures(std::size_t at, std::string_view lowered);
    bool readStructureLine(std::string_view lowered, bool empty, bool outerHeaderLine);
    void drivePlainDigest(const MailLine& line, bool empty);
    bool startsPlainDigestMessage(const MailLine& line);
    bool startsHeaderBlock(const MailLine& line) const;
    bool showsStrictDigest(std::size_t firstBlock);
    void lookForForwardMarkers(std::size_t upTo);
    bool startsNumberedMessage(const MailLine& line);
    void startNumberedMessage();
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
    // Whether the strict form's digest says it is one, decided at its first header block.
    std::optional<bool> strictDigestShown_;
    std::size_t bodyStart_ = 0;     // the first line after the outer header
    std::size_t markersSeenTo_ = 0; // lookForForwardMarkers has read the lines before
    enum class PlainForm { Unknown, Strict, Numbered } plainForm_ = PlainForm::Unknown;
    // Where the numbered messages start, planned at the first "Message: 1" block.
    std::optional<std::vector<std::size_t>> numberedStarts_;
    std::size_t numberedMessages_ = 0; // numbered messages started
    bool messageOpen_ = false;         // a message is being collected
    bool bodyStarted_ = false; // a plain-digest body has begun (its first empty line dropped)
    BodyLines body_;
    MessageRecord record_;
    bool inOuterHeader_ = true;

    // Where the MIME structure of the mail puts header lines: part headers follow a separator
    // of a multipart that is not the digest, and the header of a message inside a part follows
    // a part header that names message/rfc822. The boundaries of every container seen so far
    // are looked up, not compared with each line in turn, so that a mail of many nested
    // containers reads in time of its size.
    std::unordered_set<std::string> containerBoundaries_;
    std::string boundaryCandidate_; // a line's text after "--", in lower case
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
        // A numbered digest is split for sure: it is not read as one message beside.
        if (plainForm_ != PlainForm::Numbered) {
            readOneMessageLine(line);
        }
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
            endOuterHeader(line);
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
void MailTextSplitter::endOuterHeader(const MailLine& line) {
    inOuterHeader_ = false;
    bodyStart_ = line.next;
    personalMail_ = replyMail_ || IsReplyOrForwardSubject(OuterSubject());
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

// Whether a lowered line separates the parts of a container seen so far, as IsSeparator tells:
// "--" and a boundary text with at most one character after it. Only a boundary as long as the
// rest of the line, or one character shorter, can match, so two look-ups find it.
bool MailTextSplitter::separatesContainerParts(std::string_view lowered) {
    if (lowered.size() < 3 || !lowered.starts_with("--")) {
        return false;
    }
    boundaryCandidate_.assign(lowered.substr(2));
    for (char& c : boundaryCandidate_) {
        c = store_text::toLower(c);
    }
    if (containerBoundaries_.contains(boundaryCandidate_)) {
        return true;
    }
    boundaryCandidate_.pop_back();
    return containerBoundaries_.contains(boundaryCandidate_);
}

// Follows the MIME structure while no digest boundary is known. Returns true for a Content-Type
// line of a header, which is consumed; a multipart/digest there makes the text a MIME digest.
bool MailTextSplitter::readStructureLine(std::string_view lowered, bool empty,
                                         bool outerHeaderLine) {
    const bool headerLine = outerHeaderLine || inPartHeader_ || inEmbeddedHeader_;
    if (!headerLine) {
        if (!containerBoundaries_.empty() && separatesContainerParts(lowered)) {
            inPartHeader_ = true;
            partHoldsMessage_ = false;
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
            containerBoundaries_.insert(type.boundary);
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

// A plain-digest message starts where a header block starts (after an empty line or a separator
// line) in a digest that says it is one. A Date line anywhere else is text.
bool MailTextSplitter::startsPlainDigestMessage(const MailLine& line) {
    if (plainForm_ == PlainForm::Numbered || personalMail_ || !previousBreak_ ||
        !startsHeaderBlock(line)) {
        return false;
    }
    if (plainForm_ == PlainForm::Strict) {
        return true;
    }
    lookForForwardMarkers(line.at);
    return !personalMail_ && showsStrictDigest(line.at);
}

// Looks for a forward marker line between the outer header and `upTo`: a mail that has one
// before its first digest message forwards what follows, and is no digest. Each line is looked
// at once, however often this is asked.
void MailTextSplitter::lookForForwardMarkers(std::size_t upTo) {
    markersSeenTo_ = std::max(markersSeenTo_, bodyStart_);
    while (markersSeenTo_ < upTo && !personalMail_) {
        const MailLine line = text_.lineAt(markersSeenTo_);
        markersSeenTo_ = line.next;
        personalMail_ = IsForwardMarker(trimRight(line.text));
    }
}

// A header block: a Date line followed by a From line, with a Subject line before the block's
// first empty line.
bool MailTextSplitter::startsHeaderBlock(const MailLine& line) const {
    if (!startsWithLower(line.text, "date:") || line.next >= text_.size()) {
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

// Whether a text whose first header block starts at `firstBlock` says it is a digest: its
// Subject names one, or an "End of ... Digest" line or a second header block follows. A mail
// that quotes one mail after a note, a line of dashes or a bounce notice says none of this, and
// stays one message. Looked at once per text.
bool MailTextSplitter::showsStrictDigest(std::size_t firstBlock) {
    if (!strictDigestShown_.has_value()) {
        bool shown = findLower(OuterSubject(), "digest") != std::string_view::npos;
        bool breakBefore = false; // the first block is not counted again
        for (std::size_t at = firstBlock; at < text_.size() && !shown;) {
            const MailLine line = text_.lineAt(at);
            at = line.next;
            const std::string_view lowered = trimRight(line.text);
            shown = IsDigestTrailer(lowered) || (breakBefore && startsHeaderBlock(line));
            breakBefore = lowered.empty() || IsDashLine(lowered);
        }
        strictDigestShown_ = shown;
    }
    return *strictDigestShown_;
}

// A numbered message starts at a "Message: N" line after a separator line and an empty line,
// where the plan made at the first such line numbered 1 says one of the digest's own messages
// starts. A "Message:" line anywhere else is text, so is a digest quoted in a message.
bool MailTextSplitter::startsNumberedMessage(const MailLine& line) {
    if (!numberedStarts_.has_value()) {
        if (plainForm_ == PlainForm::Strict || personalMail_ || !previousEmpty_ ||
            !lastTextWasSeparator_ || MessageNumber(line.text) != 1) {
            return false;
        }
        const std::optional<NumberedBlock> first = ReadNumberedBlock(text_, line);
        if (!first.has_value()) {
            return false;
        }
        lookForForwardMarkers(line.at);
        if (personalMail_) {
            return false;
        }
        numberedStarts_ = PlanNumberedMessages(text_, bodyStart_, *first);
    }
    // Every planned start follows a separator line and an empty line, as the first one did.
    return numberedMessages_ < numberedStarts_->size() &&
           (*numberedStarts_)[numberedMessages_] == line.at;
}

// The "Message: N" line is the first line of the message's header block.
void MailTextSplitter::startNumberedMessage() {
    plainForm_ = PlainForm::Numbered;
    plainDigest_ = true;
    ++numberedMessages_;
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
            startNumberedMessage();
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
            startNumberedMessage();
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
