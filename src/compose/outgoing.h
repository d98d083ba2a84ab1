// The outgoing message: the checks of the mail settings, the body as it will go out, the header
// block, and queueing a composed message as a spool file in the outbox (spool.h).
//
// The message window's Send calls QueueMessage; the send loop runs the same settings checks.
// Texts are UTF-8; composed text ends its lines in CR LF.
#pragma once

#include "compose/spool.h"
#include "settings/read_settings.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

// The program's name and version in the X-Mailer line.
inline constexpr const char* kMailerName = "Vivadezi 1.05";

// The longest address that fits an SMTP command (a path of at most 256 bytes with its "<" ">").
inline constexpr std::size_t kMaxAddressBytes = 254;

// The sum of the recipient list's lengths (3 more for each) above which the user is asked.
inline constexpr std::size_t kAddressSumToConfirm = 256;

inline constexpr const char* kNoRecipient =
    "The message has no recipient.  Type an address in the To entry.";

inline constexpr const char* kTooManyAddressesQuestion =
    "There are too many addresses.  Some of them may be lost due to limitations in Internet "
    "Mail Protocols.  Do you wish to continue?";

// The text without the blanks and tabs around it.
std::string TrimBlanks(const std::string& text);

// The port text as a port number, when it is a number from 1 to 65535 (blanks around it are
// allowed).
std::optional<int> ParsePort(const std::string& text);

// Why a message cannot be queued or sent with these settings, in the words of the message box
// that says so; "" when the settings will do. In order: the SMTP server, the SMTP port (empty,
// or not a port number), the external program, the identity (From name and address), then the
// From and Reply-To addresses, which must be usable addresses.
std::string SendSettingsProblem(const SendSettings& settings);

// Why an address cannot be put into a header or an SMTP command (a line break, another control
// character, a blank, "<" or ">", a comma or a semicolon, a character beyond ASCII, which no
// server takes without SMTPUTF8, more than kMaxAddressBytes bytes), in a sentence that names it;
// "" when it can. `what` names the address in the sentence ("The address").
std::string AddressProblem(const std::string& address, const std::string& what = "The address");

// Why an address cannot be a recipient: AddressProblem, or a "-" at its start, which a mail
// program given the address as an argument would read as an option.
std::string RecipientProblem(const std::string& address, const std::string& what = "The address");

// A composed message as the message window hands it over.
struct ComposedMessage {
    // The To entry as typed; the addresses it names are the first recipients.
    std::string toEntry;
    // The recipient list, in order.
    std::vector<std::string> recipients;
    std::string subject;
    // The body control's text with CR LF or LF line ends; with WYSIWYG wrapping, its lines as
    // the control shows them, joined by LF.
    std::string body;
    // When the message was opened from the outbox for editing: the name it was read under
    // ("BAF3600.spl"); its file is then replaced. Empty for a new message.
    std::string spoolName;
    // The user has answered Yes to kTooManyAddressesQuestion.
    bool manyAddressesConfirmed = false;
};

// The addresses of a message in order: those the To entry names (TypedAddresses: a list typed
// with commas gives one recipient each, "Ann <ann@example.org>" gives its address, a local name
// is kept), then the recipient list (empty items left out).
std::vector<std::string> AddressList(const ComposedMessage& message);

// Whether the recipient list is long enough to ask kTooManyAddressesQuestion: the sum of its
// items' lengths plus 3 each is above kAddressSumToConfirm (the To entry is not counted).
bool HasTooManyAddresses(const ComposedMessage& message);

// The body as it goes out: every LF without a CR before it gets one; with the server bug fix a
// line of a single "." between two line ends becomes " ."; with reflow at send the text is
// reflowed at the reflow column.
std::string PrepareBody(std::string body, const SendSettings& settings);

// A name or subject made safe for a header line: line breaks and other control characters but
// the tab become blanks.
std::string HeaderText(std::string text);

// The Date header's value for a local time, with its offset from UTC (tm_gmtoff):
// "Sat, 12 Dec 2026 21:32:05 +0100".
std::string DateHeaderValue(const std::tm& localTime);

// The header block, ending with the empty line: From, To (one address a line; without any, the
// empty group "undisclosed-recipients:;"), Date
// (DateHeaderValue), Reply-To (when a Reply-To address is set), Priority, MIME-Version,
// Content-Type, X-Mailer and Subject. Names are quoted with their '"' and '\' escaped; names and
// the subject pass through HeaderText.
std::string HeaderBlock(const SendSettings& settings, const std::vector<std::string>& addresses,
                        const std::string& subject, const std::tm& localTime);

// The body of a queued message: what follows the header block (the first CR LF CR LF); the
// whole text when it has none.
std::string QueuedMessageBody(const std::string& message);

enum class QueueStatus {
    Queued,            // written; spoolName holds its name
    Refused,           // a setting or the message is not fit to be queued; message says why
    NeedsConfirmation, // ask kTooManyAddressesQuestion; on Yes queue again, confirmed
    Failed,            // the spool file could not be written; message says why
    // The queued message being edited:
    BeingSent,     // is in another sender's hands now: nothing was written
    LeftTheOutbox, // was sent or deleted: nothing was written (queued again, it is a new one)
};

struct QueueResult {
    QueueStatus status = QueueStatus::Failed;
    std::string message;   // the message box text for Refused, NeedsConfirmation and Failed
    std::string spoolName; // the spool name used, without ".spl"
};

// Queues a composed message in the outbox folder: checks the settings and the addresses (every
// recipient must pass RecipientProblem; a message without one is refused with kNoRecipient
// unless the send adds a usable copy address), asks for confirmation of a long recipient list,
// prepares the body, builds the header block and writes the spool file: a new name from
// `localTime`, or for an edited message its own file, replaced (ReplaceSpoolFile) unless it is
// being sent or has left the outbox. Nothing is cut: a text beyond the spool file's limits is
// refused. On any outcome but Queued nothing is written.
QueueResult QueueMessage(const ComposedMessage& message, const SendSettings& settings,
                         const std::string& outboxDirectory, const std::tm& localTime);

// The local time now.
std::tm LocalTimeNow();
