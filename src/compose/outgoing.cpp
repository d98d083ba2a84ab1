/*
 * Checks and builds outgoing mail: it validates the send settings and each address, assembles the
 * header block and a CR LF body, and writes the result to the outbox as a spool record.
 * QueueMessage drives the path: settings first, then every recipient, then the copy-address
 * fallback and the many-addresses confirmation, then HeaderBlock plus PrepareBody into a
 * SpoolRecord. That record is checked and then either written as a new spool file or put in place
 * of the edited message's own file. Each check returns a sentence for the user, empty when there
 * is no problem, and the first problem found stops the queueing.
 */
#include "compose/outgoing.h"

#include "compose/spool_claim.h"

#include "compose/addresses.h"
#include "compose/quoting.h"

#include <cstdio>

namespace {

// Shown for either a missing server or a missing port in SendSettingsProblem.
constexpr const char* kNoServer = "You haven't specified an SMTP server yet.";
constexpr const char* kNoIdentity = "You haven't specified your identity yet.";
constexpr const char* kBadPort = "The SMTP port must be a number from 1 to 65535.";

// C0 controls and DEL only; bytes from 0x80 up are not controls here, so UTF-8 text passes.
bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// The character that starts at `at`, for a message: "U+00F6", or "the byte 0xE9" where the text
// is not UTF-8.
std::string CharacterName(const std::string& text, std::size_t at) {
    // The lead byte gives the sequence length and its payload bits; a continuation byte, or 0xF8
    // and above, as lead leaves length 0 and the byte is named. Example: C3 B6 gives 0x03, then
    // (0x03 << 6) | 0x36 = 0xF6, so "U+00F6".
    const auto lead = static_cast<unsigned char>(text[at]);
    int length = 0;
    char32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    }
    // A sequence cut short by the end of the text, or with any byte outside 10xxxxxx, falls back
    // to naming the lead byte: a lone 0xE9 gives "the byte 0xE9".
    bool whole = length > 0 && at + static_cast<std::size_t>(length) <= text.size();
    for (int i = 1; whole && i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
        whole = (next & 0xC0) == 0x80;
        code = (code << 6) | (next & 0x3F);
    }
    char name[24];
    if (whole) {
        std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
    } else {
        std::snprintf(name, sizeof name, "the byte 0x%02X", static_cast<unsigned>(lead));
    }
    return name;
}

// A display name as a quoted string.
std::string QuotedName(const std::string& name) {
    std::string quoted = "\"";
    // HeaderText first turns control characters into blanks, so the name cannot break the header
    // line; then each quote and backslash gets a backslash before it: Bo "B" becomes "Bo \"B\"".
    for (char c : HeaderText(name)) {
        if (c == '"' || c == '\\') {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

} // namespace

std::string TrimBlanks(const std::string& text) {
    // Only blanks and tabs are trimmed; text that is empty or all blanks gives "".
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<int> ParsePort(const std::string& text) {
    const std::string digits = TrimBlanks(text);
    // Allowing at most five digits keeps the value below 100000, so the int cannot overflow; the
    // range check then rejects 0 and 65536 to 99999. Blanks around the number are allowed, a sign
    // is not.
    if (digits.empty() || digits.size() > 5) {
        return std::nullopt;
    }
    int port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

std::string AddressProblem(const std::string& address, const std::string& what) {
    std::string flaw;
    // The first offending character decides the message, and the scan stops there. CR and LF are
    // tested before the general control test so that they get their own wording.
    for (std::size_t at = 0; at < address.size(); ++at) {
        const char c = address[at];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r' || c == '\n') {
            flaw = "a line break";
            break;
        }
        if (IsControl(byte)) {
            flaw = "a control character";
            break;
        }
        if (c == ' ') {
            flaw = "a blank";
            break;
        }
        if (c == '<' || c == '>') {
            flaw = "\"<\" or \">\"";
            break;
        }
        if (c == ',' || c == ';') {
            // Two addresses in one: each must be a recipient of its own.
            flaw = c == ',' ? "a comma" : "a semicolon";
            break;
        }
        if (byte >= 0x80) {
            // Only a server that offers SMTPUTF8 takes such an address, and the client does not
            // ask for it: every server would refuse the message at every send.
            flaw = CharacterName(address, at) + ", which mail servers do not take in an address";
            break;
        }
    }
    // The address is shown through HeaderText, so a control character in it prints as a blank.
    const std::string named = what + " \"" + HeaderText(address) + "\"";
    if (!flaw.empty()) {
        return named + " cannot be used: it holds " + flaw + ".";
    }
    // Length is judged only for an address with no flaw; an empty address passes and returns "".
    if (address.size() > kMaxAddressBytes) {
        return named + " is too long (" + std::to_string(address.size()) + " bytes; at most " +
               std::to_string(kMaxAddressBytes) + ").";
    }
    return "";
}

std::string RecipientProblem(const std::string& address, const std::string& what) {
    // Every AddressProblem check comes first, so by the leading-dash test the address holds no
    // control characters and can be quoted as it is.
    if (std::string problem = AddressProblem(address, what); !problem.empty()) {
        return problem;
    }
    if (!address.empty() && address[0] == '-') {
        // A mail program given the address as an argument would take it for an option.
        return what + " \"" + address + "\" cannot be used: it begins with \"-\".";
    }
    return "";
}

std::string SendSettingsProblem(const SendSettings& settings) {
    // The checks run in this order and the first failure is returned: server and port only when
    // SMTP is chosen, the external program only when it is chosen, and the identity always.
    if (settings.smtpSelected && settings.server.empty()) {
        return kNoServer;
    }
    if (settings.smtpSelected && settings.port.empty()) {
        return kNoServer;
    }
    if (settings.smtpSelected && !ParsePort(settings.port)) {
        return kBadPort;
    }
    if (settings.externalProgramSelected && IsBlankSetting(settings.externalProgram)) {
        return kNoExternalProgramText;
    }
    if (settings.fromName.empty() || settings.fromEmail.empty()) {
        return kNoIdentity;
    }
    // The Reply-To address is checked only when the From address passed and a Reply-To address is
    // set.
    std::string problem = AddressProblem(settings.fromEmail, "Your e-mail address");
    if (problem.empty() && !settings.replyToEmail.empty()) {
        problem = AddressProblem(settings.replyToEmail, "The Reply-To e-mail address");
    }
    return problem;
}

std::vector<std::string> AddressList(const ComposedMessage& message) {
    // The To entry may hold a list ("a@example.org, Bo <b@example.net>"): each address is a
    // recipient.
    std::vector<std::string> addresses = TypedAddresses(message.toEntry);
    // List recipients follow the To-entry addresses; empty items are skipped, and this loop
    // removes no duplicates.
    for (const std::string& recipient : message.recipients) {
        if (!recipient.empty()) {
            addresses.push_back(recipient);
        }
    }
    return addresses;
}

bool HasTooManyAddresses(const ComposedMessage& message) {
    std::size_t sum = 0;
    // Only the recipient list counts, not the To entry; each non-empty item adds its length plus
    // 3. Example: two 10-byte addresses sum to 26, which must be strictly greater than
    // kAddressSumToConfirm to ask.
    for (const std::string& recipient : message.recipients) {
        if (!recipient.empty()) {
            sum += recipient.size() + 3;
        }
    }
    return sum > kAddressSumToConfirm;
}

std::string PrepareBody(std::string body, const SendSettings& settings) {
    std::string text;
    text.reserve(body.size() + body.size() / 32);
    // A LF with no CR before it gets one, so mixed line ends all become CR LF: "a\nb\r\nc" gives
    // "a\r\nb\r\nc". The reserve leaves room for about one added CR per 32 bytes.
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) {
            text.push_back('\r');
        }
        text.push_back(body[i]);
    }
    if (settings.serverBugFix) {
        // A line holding a single dot would end the data at a server that mishandles a doubled
        // dot; a blank before it keeps the line.
        for (std::size_t at = text.find("\r\n.\r\n"); at != std::string::npos;
             at = text.find("\r\n.\r\n", at + 2)) {
            text.insert(at + 2, 1, ' ');
        }
    }
    // Reflow runs after the dot fix, on the text with CR LF line ends.
    if (settings.reflowAtSend) {
        ReflowText(text, settings.reflowColumn);
    }
    return text;
}

std::string DateHeaderValue(const std::tm& localTime) {
    // English names whatever the locale: receivers read the date by these.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // tm_gmtoff is the offset east of UTC in seconds; the sign is written apart from the absolute
    // minutes. Example: -5400 s is -90 min, written "-0130"; 3600 s gives "+0100".
    const long offsetMinutes = localTime.tm_gmtoff / 60;
    const long zone = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char date[64];
    // The modulo arithmetic keeps both name indexes in range for any tm_wday or tm_mon value.
    std::snprintf(date, sizeof date, "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[((localTime.tm_wday % 7) + 7) % 7], localTime.tm_mday,
                  kMonths[((localTime.tm_mon % 12) + 12) % 12], localTime.tm_year + 1900,
                  localTime.tm_hour, localTime.tm_min, localTime.tm_sec,
                  offsetMinutes < 0 ? '-' : '+', zone / 60, zone % 60);
    return date;
}

std::string HeaderText(std::string text) {
    for (char& c : text) {
        // Every control character except tab, CR and LF included, becomes a blank, so a header
        // value stays on one line; bytes from 0x80 up are kept.
        if (c != '\t' && IsControl(static_cast<unsigned char>(c))) {
            c = ' ';
        }
    }
    return text;
}

std::string HeaderBlock(const SendSettings& settings, const std::vector<std::string>& addresses,
                        const std::string& subject, const std::tm& localTime) {
    // The From address goes in unchanged; within QueueMessage it has already passed
    // SendSettingsProblem.
    std::string block =
        "From: " + QuotedName(settings.fromName) + " <" + settings.fromEmail + ">\r\n";
    if (addresses.empty()) {
        // Only the copy address receives it (it is not named in the header): an empty group.
        block += "To: undisclosed-recipients:;";
    }
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        // Each address after the first starts a folded line (CR LF, then a tab), and every address
        // is wrapped in angle brackets: two addresses give "To: <a>,\r\n\t<b>".
        block += (i == 0 ? "To: <" : ",\r\n\t<") + addresses[i] + ">";
    }
    block += "\r\n";
    block += "Date: " + DateHeaderValue(localTime) + "\r\n";
    if (!settings.replyToEmail.empty()) {
        block += "Reply-To: " + QuotedName(settings.replyToName) + " <" + settings.replyToEmail +
                 ">\r\n";
    }
    block += "Priority: Normal\r\n";
    block += "MIME-Version: 1.0\r\n";
    block += "Content-Type: TEXT/PLAIN; charset=US-ASCII\r\n";
    block += std::string("X-Mailer: ") + kMailerName + "\r\n";
    // The subject is the last field, and the empty line after it ends the header block, so the
    // body follows directly.
    block += "Subject: " + HeaderText(subject) + "\r\n\r\n";
    return block;
}

std::string QueuedMessageBody(const std::string& message) {
    // Everything after the first empty line, which ends the header block; a text with no empty
    // line is returned whole.
    const std::size_t end = message.find("\r\n\r\n");
    return end == std::string::npos ? message : message.substr(end + 4);
}

QueueResult QueueMessage(const ComposedMessage& message, const SendSettings& settings,
                         const std::string& outboxDirectory, const std::tm& localTime) {
    QueueResult result;
    // Stores the status and text in `result` and returns a copy; spoolName has not been set by
    // then, so every refusal carries an empty spool name.
    auto refuse = [&](QueueStatus status, std::string text) {
        result.status = status;
        result.message = std::move(text);
        return result;
    };
    if (std::string problem = SendSettingsProblem(settings); !problem.empty()) {
        return refuse(QueueStatus::Refused, problem);
    }
    // Every address must pass RecipientProblem before anything else is looked at; the first bad
    // one refuses the whole message.
    const std::vector<std::string> addresses = AddressList(message);
    for (const std::string& address : addresses) {
        if (std::string problem = RecipientProblem(address); !problem.empty()) {
            return refuse(QueueStatus::Refused, problem);
        }
    }
    if (addresses.empty()) {
        // The copy address alone may receive it, as the send adds it to every message.
        if (!settings.sendCopy || settings.sendCopyAddress.empty()) {
            return refuse(QueueStatus::Refused, kNoRecipient);
        }
        // The copy address is checked by the same rules, and its problem is appended after the
        // no-recipient text.
        if (std::string problem = RecipientProblem(settings.sendCopyAddress, "The copy address");
            !problem.empty()) {
            return refuse(QueueStatus::Refused, std::string(kNoRecipient) + "  " + problem);
        }
    }
    // The question comes back as NeedsConfirmation until the message is queued again with
    // manyAddressesConfirmed set.
    if (HasTooManyAddresses(message) && !message.manyAddressesConfirmed) {
        return refuse(QueueStatus::NeedsConfirmation, kTooManyAddressesQuestion);
    }

    SpoolRecord record;
    record.server = TrimBlanks(settings.server);
    record.recipients = addresses;
    record.sender = settings.fromEmail;
    // The record's subject and the header's Subject both go through HeaderText; the header block
    // joined to the prepared body forms the whole message.
    record.subject = HeaderText(message.subject);
    record.message = HeaderBlock(settings, addresses, message.subject, localTime) +
                     PrepareBody(message.body, settings);
    // A record refused here is never written, so no file is added to or changed in the outbox.
    if (std::string problem = SpoolRecordProblem(record); !problem.empty()) {
        return refuse(QueueStatus::Refused, problem + "  Nothing was queued.");
    }

    std::string error;
    // A new message gets a file named from the current time; an empty name back means the write
    // failed, and `error` says why.
    if (message.spoolName.empty()) {
        result.spoolName = WriteSpoolFile(outboxDirectory, SpoolName(localTime), record, error);
        if (result.spoolName.empty()) {
            return refuse(QueueStatus::Failed, "The message could not be queued: " + error + ".");
        }
        result.status = QueueStatus::Queued;
        return result;
    }
    // An edited message replaces its own file, unless that left the outbox or is being sent.
    switch (ReplaceSpoolFile(outboxDirectory, message.spoolName, record, error)) {
    case Replace::Replaced:
        break;
    case Replace::BeingSent:
        // BeingSent and LeftTheOutbox return with an empty message text.
        return refuse(QueueStatus::BeingSent, "");
    case Replace::Gone:
        return refuse(QueueStatus::LeftTheOutbox, "");
    case Replace::Failed:
        return refuse(QueueStatus::Failed, "The message could not be queued: " + error + ".");
    }
    result.spoolName = message.spoolName;
    // A replaced file's name is returned without a trailing kSpoolExtension; a name that lacks the
    // extension, or is only the extension, is returned as given.
    const std::string extension = kSpoolExtension;
    if (result.spoolName.size() > extension.size() &&
        result.spoolName.compare(result.spoolName.size() - extension.size(), extension.size(),
                                 extension) == 0) {
        result.spoolName.resize(result.spoolName.size() - extension.size());
    }
    result.status = QueueStatus::Queued;
    return result;
}

std::tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is the reentrant POSIX form; if it fails, the zero-initialised tm is returned.
    localtime_r(&now, &local);
    return local;
}
