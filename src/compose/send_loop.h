// The send loop: empties the outbox.
//
// It takes the spool files in the order they were queued. Each is taken for sending first
// (spool_claim.h), so that another sender on the same outbox never sends it too; a file that
// cannot be taken (the outbox would not let it be removed afterwards, or it is no regular file)
// is not sent at all, a file that another program still holds (a writer finishing it) is waited
// for a few seconds and otherwise left queued, and a file that is open in a window for editing at
// the moment the loop reaches it stays queued: it goes when its window sends it. The loop reads the
// SpoolRecord and hands the message to the SMTP client or, once per recipient, to the external mail
// program; once the message has gone it makes the configured copies (save, append) and removes the
// file. The message has gone after the server accepted it, or after every call of the external
// program ended with status 0. When the external program took the message for some recipients
// and not for others, the spool file keeps only the others, so that nobody gets it twice.
// Whatever fails keeps its spool file and is logged, with the message's subject; the loop goes
// on with the next file, except when the server cannot be reached or does not greet: then the
// rest stays queued, with one line in the error log. The loop ends early when asked to stop,
// keeping the file being sent (unless the server has it already). The run ends with a line in
// the status line that says how many messages went.
//
// Before it starts, the loop gives the files of a sender that was killed their names back (as
// every listing of the outbox does) and removes temporary files that writers left.
//
// The messages go to the server of the settings the loop is given (those of now), whatever
// server was set when they were queued.
//
// The loop runs on a background thread (send_job.h) on a snapshot of the settings; it talks to
// the user only through LogStatusText.
#pragma once

#include "compose/smtp.h"
#include "compose/spool_claim.h"
#include "settings/read_settings.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What became of one spool file.
struct SpoolOutcome {
    std::string name; // the spool file's name, "....spl"
    bool sent = false;
    std::string reason; // why it was kept (or what went wrong after it was sent)
};

// The SMTP client's signature, so that a test can stand in for it.
using SmtpSender = std::function<int(
    int messageNumber, const std::string& host, const std::vector<std::string>& recipients,
    const std::string& sender, const std::string& subject, std::string_view message,
    const SmtpOptions& options, SmtpFailure* failure)>;

struct SendLoopOptions {
    SmtpTimeouts timeouts;
    // Asked often; true ends the loop (and the send in progress) soon.
    std::function<bool()> stopRequested;
    // How long a spool file that another program holds is waited for (spool_claim.h).
    std::chrono::milliseconds heldFileWait = kHeldFileWait;
    // Where the external program's message file is made: "" for the outbox folder.
    std::string temporaryDirectory;
    SmtpSender smtp = SendSmtpMail;
    // Told about each spool file when the loop is done with it (on the loop's thread).
    std::function<void(const SpoolOutcome&)> onOutcome;
};

struct SendLoopResult {
    // One per spool file found, in the order taken; none for a file another sender took.
    std::vector<SpoolOutcome> outcomes;
    bool stopped = false;
    bool allSent() const;
};

// Sends every spool file of the outbox folder (`outboxDirectory` ends with "/") with these
// settings, which are those SendSettingsProblem accepts.
SendLoopResult RunSendLoop(const std::string& outboxDirectory, const SendSettings& settings,
                           const SendLoopOptions& options);

// The path of the saved copy of a spool file: the folder, a "/" unless it ends in "/" or "\",
// and the spool file's name with "msg" in place of its last three characters.
std::string SavedCopyPath(const std::string& folder, const std::string& spoolFileName);
