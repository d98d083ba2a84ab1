/*
 * Turns a queued message into the text an SMTP session sends, and into a readable local copy.
 * MessageForTransfer first makes every line end CR LF and splits the header at the first blank
 * line. It then walks the header field by field, with HeaderFields keeping folded continuation
 * lines with their field. Subject and quoted From or Reply-To names go through EncodedWords when
 * needed. A body that is not plain ASCII, or has an over-long line, goes through QuotedPrintable
 * and gets its Content-Type relabelled. DotStuffed is a separate last step, and
 * MessageForLocalCopy works on the queued text directly, relabelling only a non-ASCII body.
 */
#include "compose/transfer.h"

#include "store/text.h"

#include <cctype>
#include <vector>

namespace {

// Upper-case digits, as quoted-printable and Q encoding write them; AppendEscaped indexes it with
// each half of a byte.
constexpr char kHex[] = "0123456789ABCDEF";

// The MIME lines of a body kept as UTF-8 text.
constexpr std::string_view kUtf8EightBit = "Content-Type: text/plain; charset=UTF-8\r\n"
                                           "Content-Transfer-Encoding: 8bit\r\n";

// Writes a byte as "=" and two hex digits: 0xC3 gives "=C3", since the high nibble 12 picks 'C'
// and the low nibble 3 picks '3'. Both QuotedPrintable and EncodedWords use it.
void AppendEscaped(std::string& out, unsigned char c) {
    out.push_back('=');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0x0F]);
}

// Every lone CR and lone LF becomes CR LF.
std::string WithCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 64 + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A CR followed by LF is one line end and consumes both characters. So "a\r\r\nb\n"
        // becomes "a\r\n\r\nb\r\n": the lone CR, then the CR LF pair, then the lone LF.
        if (c == '\r') {
            out.append("\r\n");
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else if (c == '\n') {
            out.append("\r\n");
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool IsPlainAscii(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // NUL counts as not plain, just as bytes from 0x80 up do, so such a body goes
        // quoted-printable with NUL as "=00"; empty text is plain.
        if (byte == 0 || byte >= 0x80) {
            return false;
        }
    }
    return true;
}

// Whether CR LF text has a line longer than SMTP carries.
bool HasLongLine(std::string_view text, std::size_t firstLineUsed = 0) {
    std::size_t lineStart = 0;
    // firstLineUsed counts characters already standing on the first line. The count resets to 0
    // for each later line, so a 999-byte line anywhere returns true while a 998-byte one does not.
    std::size_t used = firstLineUsed;
    for (;;) {
        const std::size_t end = text.find("\r\n", lineStart);
        // The last piece, with no CR LF after it, is measured up to the end of the text.
        const std::size_t length = (end == std::string_view::npos ? text.size() : end) - lineStart;
        if (length + used > kMaxSmtpLine) {
            return true;
        }
        if (end == std::string_view::npos) {
            return false;
        }
        used = 0;
        lineStart = end + 2;
    }
}

// The header fields of a header block, each with its continuation lines, without the CR LF
// that ends the field.
std::vector<std::string> HeaderFields(std::string_view block) {
    std::vector<std::string> fields;
    std::size_t lineStart = 0;
    while (lineStart < block.size()) {
        std::size_t end = block.find("\r\n", lineStart);
        if (end == std::string_view::npos) {
            end = block.size();
        }
        const std::string_view line = block.substr(lineStart, end - lineStart);
        // A line starting with a blank continues the field before it and is joined with its CR LF
        // kept, so the folding survives. A blank-led first line has nothing to join and becomes a
        // field of its own.
        if (!fields.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            fields.back().append("\r\n").append(line);
        } else {
            fields.emplace_back(line);
        }
        lineStart = end + 2;
    }
    return fields;
}

bool NeedsWords(std::string_view field) {
    // The whole field is checked, so a long or non-ASCII address part also causes a From name to
    // be encoded.
    return !IsPlainAscii(field) || HasLongLine(field);
}

// Readers decode what looks like an encoded word wherever it stands, inside quotes too: a text
// holding "=?" is sent as encoded words itself, so that it arrives as typed.
bool HoldsWordStart(std::string_view text) {
    return text.find("=?") != std::string_view::npos;
}

// The subject as encoded words when a receiver would not read it as it stands: besides what
// NeedsWords says, a "=?" (HoldsWordStart) and blanks at its start, which readers drop.
std::string EncodedSubject(const std::string& field) {
    // Only EncodedField calls this, after matching "subject: " without regard to case, so the
    // first 9 characters are that prefix. The rest, blanks included, is the text, and an encoded
    // result always spells the prefix "Subject: ".
    const std::string_view subject = std::string_view(field).substr(9);
    const bool leadingBlank = !subject.empty() && (subject[0] == ' ' || subject[0] == '\t');
    if (!NeedsWords(field) && !HoldsWordStart(subject) && !leadingBlank) {
        return field;
    }
    return "Subject: " + EncodedWords(subject);
}

// `Name: "display name" <address>` with an encoded name when the field needs it.
std::string WithEncodedName(const std::string& field, std::size_t nameStart) {
    // Only a display name in double quotes right after the prefix is handled; an unquoted name or
    // a bare address is returned unchanged.
    if (nameStart >= field.size() || field[nameStart] != '"') {
        return field;
    }
    std::string name;
    std::size_t i = nameStart + 1;
    for (; i < field.size() && field[i] != '"'; ++i) {
        // A backslash escape keeps the character after it and drops the backslash, so a\"b
        // collects a"b as the name text.
        if (field[i] == '\\' && i + 1 < field.size()) {
            ++i;
        }
        name.push_back(field[i]);
    }
    if (i >= field.size()) {
        return field; // not a quoted name after all
    }
    if (!NeedsWords(field) && !HoldsWordStart(name)) {
        return field;
    }
    // Both quotes are replaced along with the name: From: "Zoë" <z@x> becomes From:
    // =?UTF-8?Q?Zo=C3=AB?= <z@x>.
    return field.substr(0, nameStart) + EncodedWords(name) + field.substr(i + 1);
}

std::string EncodedField(const std::string& field, bool encodeBody) {
    if (store_text::startsWithLower(field, "subject: ")) {
        return EncodedSubject(field);
    }
    if (store_text::startsWithLower(field, "from: ")) {
        // 6 and 10 are the lengths of "From: " and "Reply-To: ", where the quoted name must begin.
        return WithEncodedName(field, 6);
    }
    if (store_text::startsWithLower(field, "reply-to: ")) {
        return WithEncodedName(field, 10);
    }
    if (encodeBody && store_text::startsWithLower(field, "content-type:")) {
        // Two lines in one field: the caller appends the CR LF after the second.
        return "Content-Type: text/plain; charset=UTF-8\r\n"
               "Content-Transfer-Encoding: quoted-printable";
    }
    return field;
}

} // namespace

std::string QuotedPrintable(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t lineLength = 0;
    auto append = [&](std::string_view token) {
        // A soft line break keeps every encoded line within 76 characters, its "=" included.
        if (lineLength + token.size() > 75) {
            out.append("=\r\n");
            lineLength = 0;
        }
        out.append(token);
        lineLength += token.size();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A CR LF pair is a hard line end: it is copied as is and resets the count. A lone CR or
        // LF is escaped as "=0D" or "=0A".
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out.append("\r\n");
            lineLength = 0;
            ++i;
            continue;
        }
        const bool lineEndsHere =
            i + 1 == text.size() ||
            (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n');
        const bool blank = c == ' ' || c == '\t';
        // Printable ASCII other than "=" goes as it is, and so does a space or tab, unless a line
        // end or the end of the text follows it; there it becomes "=20" or "=09". Everything else
        // is escaped, "=" included ("=3D").
        if ((c >= 33 && c <= 126 && c != '=') || (blank && !lineEndsHere)) {
            append(std::string_view(&text[i], 1));
        } else {
            std::string escaped;
            AppendEscaped(escaped, c);
            append(escaped);
        }
    }
    return out;
}

std::string EncodedWords(std::string_view text) {
    constexpr std::string_view kOpen = "=?UTF-8?Q?";
    constexpr std::string_view kClose = "?=";
    // 75 minus the 10 characters of "=?UTF-8?Q?" and the 2 of "?=" leaves 63 characters of encoded
    // text per word.
    constexpr std::size_t kRoom = 75 - kOpen.size() - kClose.size();
    std::string out;
    std::string word;
    auto closeWord = [&] {
        if (!out.empty()) {
            // Each word after the first is folded onto a new line that starts with a blank.
            out.append("\r\n ");
        }
        out.append(kOpen).append(word).append(kClose);
        word.clear();
    };
    std::size_t i = 0;
    while (i < text.size()) {
        // One whole UTF-8 character (or one stray byte) at a time.
        std::size_t end = i + 1;
        // Continuation bytes (10xxxxxx) stay with their lead byte, so a character is never split
        // between words; "é" (C3 A9) becomes "=C3=A9" and moves as a whole.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            ++end;
        }
        std::string encoded;
        for (std::size_t k = i; k < end; ++k) {
            const auto c = static_cast<unsigned char>(text[k]);
            // Letters, digits and "!*+-/" go as they are and a space becomes "_"; every other byte
            // is escaped, including "_", "=" and "?".
            if (std::isalnum(c) && c < 0x80) {
                encoded.push_back(static_cast<char>(c));
            } else if (c == '!' || c == '*' || c == '+' || c == '-' || c == '/') {
                encoded.push_back(static_cast<char>(c));
            } else if (c == ' ') {
                encoded.push_back('_');
            } else {
                AppendEscaped(encoded, c);
            }
        }
        if (word.size() + encoded.size() > kRoom) {
            closeWord();
        }
        word.append(encoded);
        i = end;
    }
    if (!word.empty() || out.empty()) {
        closeWord();
    }
    return out;
}

// For example, "Subject: Hi\n\nhé" gives "Subject: Hi\r\n", then the three MIME lines, then "\r\n"
// and "h=C3=A9".
std::string MessageForTransfer(std::string_view message) {
    const std::string text = WithCrLf(message);
    // The header ends at the first blank line. With none, the whole text is header, and neither a
    // body nor a blank line is written.
    std::size_t headerEnd = text.find("\r\n\r\n");
    if (headerEnd == std::string::npos) {
        headerEnd = text.size();
    }
    const std::string_view header = std::string_view(text).substr(0, headerEnd);
    const std::string_view body = headerEnd + 4 <= text.size()
                                      ? std::string_view(text).substr(headerEnd + 4)
                                      : std::string_view();
    // The choice rests on the body alone; header fields are encoded one field at a time.
    const bool encodeBody = !IsPlainAscii(body) || HasLongLine(body);

    std::string out;
    out.reserve(text.size() + (encodeBody ? text.size() / 4 : 0) + 128);
    bool hasContentType = false;
    for (const std::string& field : HeaderFields(header)) {
        // This tests the field as given, before EncodedField replaces it.
        hasContentType = hasContentType || store_text::startsWithLower(field, "content-type:");
        out.append(EncodedField(field, encodeBody)).append("\r\n");
    }
    // When a Content-Type is present, its replacement carries the label. Without one, MIME-Version
    // and both label lines are added after the last field.
    if (encodeBody && !hasContentType) {
        out.append("MIME-Version: 1.0\r\n"
                   "Content-Type: text/plain; charset=UTF-8\r\n"
                   "Content-Transfer-Encoding: quoted-printable\r\n");
    }
    if (headerEnd + 4 <= text.size()) {
        out.append("\r\n");
        out.append(encodeBody ? QuotedPrintable(body) : std::string(body));
    }
    return out;
}

std::string MessageForLocalCopy(std::string_view message) {
    // Line ends are not normalised here. Text with no CR LF blank line, LF-only text included, is
    // returned unchanged.
    std::size_t headerEnd = message.find("\r\n\r\n");
    if (headerEnd == std::string_view::npos) {
        return std::string(message);
    }
    const std::string_view body = message.substr(headerEnd + 4);
    // An ASCII body, empty included, keeps the message byte for byte.
    if (IsPlainAscii(body)) {
        return std::string(message);
    }
    std::string out;
    out.reserve(message.size() + 64);
    bool hasContentType = false;
    for (const std::string& field : HeaderFields(message.substr(0, headerEnd))) {
        // Each Content-Type field is replaced by the UTF-8 8bit label and each
        // Content-Transfer-Encoding field is dropped, so no older encoding label stands beside the
        // raw body.
        if (store_text::startsWithLower(field, "content-type:")) {
            hasContentType = true;
            out.append(kUtf8EightBit);
        } else if (!store_text::startsWithLower(field, "content-transfer-encoding:")) {
            out.append(field).append("\r\n");
        }
    }
    if (!hasContentType) {
        out.append(kUtf8EightBit);
    }
    out.append("\r\n").append(body);
    return out;
}

std::string DotStuffed(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 64 + 8);
    // It starts true, so a "." at the very start of the text is doubled too; after that, a line
    // starts after each LF.
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && c == '.') {
            out.push_back('.');
        }
        out.push_back(c);
        lineStart = c == '\n';
    }
    // A final CR LF of the text is reused for the terminator: "a\r\n.b" gives "a\r\n..b\r\n.\r\n",
    // and empty text gives "\r\n.\r\n".
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) {
        out.append("\r\n");
    }
    out.append(".\r\n");
    return out;
}
