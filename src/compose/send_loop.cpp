#include "compose/send_loop.h"

#include "compose/external_program.h"
#include "compose/outbox.h"
#include "compose/outgoing.h"
#include "compose/spool_claim.h"
#include "compose/transfer.h"
#include "store/reporting.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string ErrorNumber(int error) {
    return std::to_string(error);
}

bool WriteWhole(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Writes `text` to a file opened with `flags`; 0, or the error number.
int WriteFile(const std::string& path, int flags, std::string_view first, std::string_view text) {
    const int fd = open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    if (!WriteWhole(fd, std::string(first) + std::string(text))) {
        error = errno;
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

class SendLoop {
public:
    SendLoop(const std::string& outbox, const SendSettings& settings,
             const SendLoopOptions& options)
        : outbox_(outbox), settings_(settings), options_(options) {}

    SendLoopResult run();

private:
    bool stopRequested() const { return options_.stopRequested && options_.stopRequested(); }
    // Removes the temporary files that writers left.
    void tidy();
    // Takes the file `name` for sending; false, with the outcome told, when it is not taken.
    bool take(const std::string& name, ClaimedSpoolFile& file, SpoolOutcome& outcome);
    void send(ClaimedSpoolFile& file, SpoolOutcome& outcome);
    void makeCopies(const std::string& name, const SpoolRecord& record);
    void sendBySmtp(const SpoolRecord& record, SpoolOutcome& outcome);
    // False when the loop must end (no message file could be made). `queuedRecipients` is the
    // number of recipients the spool file holds (the copy address may follow them).
    bool sendByProgram(ClaimedSpoolFile& file, const SpoolRecord& record,
                       std::size_t queuedRecipients, SpoolOutcome& outcome);
    // After some of a message's recipients got it and others did not: the spool file keeps
    // only those still to do.
    void keepRecipientsToDo(ClaimedSpoolFile& file, SpoolRecord record,
                            const std::vector<std::string>& toDo);
    void removeSent(ClaimedSpoolFile& file, const SpoolRecord& record, SpoolOutcome& outcome);
    void release(ClaimedSpoolFile& file);
    void finish(SpoolOutcome outcome);
    // The closing line of a run in the status line, which also replaces the last progress text.
    void reportRun() const;

    const std::string& outbox_;
    const SendSettings& settings_;
    const SendLoopOptions& options_;
    SendLoopResult result_;
    int messageNumber_ = 0;
    bool noWayLogged_ = false;
    bool noProgramLogged_ = false;
    // Why the rest of the queue is not tried ("" while the run goes on).
    std::string ended_;
};

std::string Quoted(const std::string& subject) {
    return "\"" + subject + "\"";
}

SendLoopResult SendLoop::run() {
    tidy();
    const std::vector<std::string> names = QueuedFileNames(outbox_);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SpoolOutcome outcome{names[i], false, ""};
        if (ended_.empty() && (result_.stopped || stopRequested())) {
            result_.stopped = true;
        }
        if (result_.stopped || !ended_.empty()) {
            outcome.reason = result_.stopped ? "the send was stopped" : ended_;
            finish(outcome);
            continue;
        }
        ClaimedSpoolFile file;
        if (!take(names[i], file, outcome)) {
            continue;
        }
        send(file, outcome);
        if (!outcome.sent && stopRequested()) {
            result_.stopped = true;
            outcome.reason = "the send was stopped";
        }
        finish(outcome);
        if (!ended_.empty() && i + 1 < names.size()) {
            const std::size_t rest = names.size() - i - 1;
            LogStatusText(
                1, "Sending ended: " + ended_ + ".  The " +
                       (rest == 1 ? std::string("message") : std::to_string(rest) + " messages") +
                       " after it stay queued.");
            ended_ = "not tried: " + ended_;
        }
    }
    reportRun();
    return std::move(result_);
}

void SendLoop::tidy() {
    // The files of a sender that ended get their names back as the outbox is listed.
    RemoveStaleTemporaryFiles(outbox_);
}

bool SendLoop::take(const std::string& name, ClaimedSpoolFile& file, SpoolOutcome& outcome) {
    using Take = ClaimedSpoolFile::Take;
    std::string error;
    // Asked as the loop reaches the file, not when the send started: a message opened for
    // editing meanwhile stays too.
    SpoolTakeOptions taking;
    taking.guard = [&name](const std::function<void()>& rename) {
        return TakeUnlessBeingEdited(name, rename);
    };
    taking.wait = options_.heldFileWait;
    taking.stopRequested = options_.stopRequested;
    const Take taken = file.take(outbox_, name, error, taking);
    switch (taken) {
    case Take::Taken:
        return true;
    case Take::Gone:
        return false; // another sender has it, or it was deleted: it is not ours to report
    case Take::Refused:
        outcome.reason = "the message is open for editing";
        LogStatusText(1, "The message file " + name +
                             " is open for editing; it stays queued until it is sent from "
                             "its window.");
        break;
    case Take::Busy:
        if (stopRequested()) {
            result_.stopped = true;
            outcome.reason = "the send was stopped";
            break;
        }
        outcome.reason = "another program held it";
        LogStatusText(1, "The message file " + name +
                             " is held by another program; this send leaves it in the outbox.");
        break;
    case Take::NotASpoolFile:
        LogStatusText(1, "Error reading message file: " + outbox_ + name + ": " + error);
        outcome.reason = "Error reading message file: " + error;
        break;
    case Take::Unremovable:
        // Sent, it would stay queued and go again at every send.
        LogStatusText(2, "The message file " + outbox_ + name + " is not sent: " + error +
                             ", so it would be sent again at every send.  It stays queued.");
        outcome.reason = "not sent: " + error;
        break;
    }
    finish(outcome);
    return false;
}

void SendLoop::send(ClaimedSpoolFile& file, SpoolOutcome& outcome) {
    const std::string& name = file.name();
    SpoolRecord record;
    std::string error;
    if (!file.read(record, &error)) {
        LogStatusText(1, "Error reading message file: " + outbox_ + name + ": " + error);
        outcome.reason = "Error reading message file: " + error;
        release(file);
        return;
    }
    const std::size_t queuedRecipients = record.recipients.size();
    if (settings_.sendCopy && !settings_.sendCopyAddress.empty()) {
        const std::string problem = AddressProblem(settings_.sendCopyAddress, "The copy address");
        if (problem.empty()) {
            record.recipients.push_back(settings_.sendCopyAddress);
        } else {
            LogStatusText(1, problem);
        }
    }
    if (record.recipients.empty() &&
        (settings_.smtpSelected || settings_.externalProgramSelected)) {
        outcome.reason = "the message has no recipient";
        LogStatusText(1, "The message " + Quoted(record.subject) + " (" + name +
                             ") has no recipient; it stays queued.");
    } else if (settings_.smtpSelected) {
        sendBySmtp(record, outcome);
    } else if (settings_.externalProgramSelected) {
        if (!sendByProgram(file, record, queuedRecipients, outcome)) {
            ended_ = "no message file could be made for the external program";
        }
    } else {
        outcome.reason = "no way of sending is selected";
        if (!noWayLogged_) {
            noWayLogged_ = true;
            LogStatusText(1, "No way of sending is selected (SMTP or an external program, in the "
                             "preferences): the messages stay queued.");
        }
    }
    if (outcome.sent) {
        // Copies of what went, once: a message that keeps failing gains none.
        makeCopies(name, record);
        removeSent(file, record, outcome);
    } else {
        release(file);
    }
}

void SendLoop::reportRun() const {
    const std::size_t total = result_.outcomes.size();
    if (total == 0) {
        return;
    }
    std::size_t sent = 0;
    for (const SpoolOutcome& outcome : result_.outcomes) {
        sent += outcome.sent ? 1 : 0;
    }
    std::string text = (result_.stopped ? "Send stopped: " : "Send done: ") + std::to_string(sent) +
                       " of " + std::to_string(total) + (total == 1 ? " message" : " messages") +
                       " sent";
    if (sent < total) {
        // Each message kept has its line in the error log, but for a stop.
        text += ", " + std::to_string(total - sent) + " still queued" +
                (result_.stopped ? "" : " (see the error log)");
    }
    LogStatusText(0, text);
}

void SendLoop::makeCopies(const std::string& name, const SpoolRecord& record) {
    if (settings_.saveCopy && !settings_.saveCopyFolder.empty()) {
        const std::string path = SavedCopyPath(settings_.saveCopyFolder, name);
        if (const int error =
                WriteFile(path, O_CREAT | O_TRUNC, "", MessageForLocalCopy(record.message))) {
            LogStatusText(1, "Unable to save file in " + path + ".  Error # " + ErrorNumber(error));
        }
    }
    if (settings_.appendCopy) {
        const std::string& path = settings_.appendCopyFile;
        if (const int error = WriteFile(path, O_CREAT | O_APPEND, "\r\n\r\n",
                                        MessageForLocalCopy(record.message))) {
            LogStatusText(1,
                          "Unable to append file to " + path + ".  Error # " + ErrorNumber(error));
        }
    }
}

void SendLoop::sendBySmtp(const SpoolRecord& record, SpoolOutcome& outcome) {
    SmtpOptions smtp;
    smtp.port = ParsePort(settings_.port).value_or(25);
    smtp.timeouts = options_.timeouts;
    smtp.stopRequested = options_.stopRequested;
    // The server of the settings now, not the one stored when the message was queued: a server
    // name mended in the preferences must reach the messages already waiting.
    const std::string host = TrimBlanks(settings_.server);
    SmtpFailure failure;
    const int result = options_.smtp(++messageNumber_, host, record.recipients, record.sender,
                                     record.subject, record.message, smtp, &failure);
    outcome.sent = result == kSmtpSent;
    if (!outcome.sent) {
        outcome.reason =
            SmtpResultText(result) + (failure.text.empty() ? "" : " (" + failure.text + ")");
    }
    // A server that cannot be reached or does not greet would cost every message of the run
    // its own time-out; a refusal of one message says nothing of the next.
    if (!outcome.sent && failure.serverUnavailable) {
        ended_ = failure.text.empty() ? SmtpResultText(result) : failure.text;
    }
}

bool SendLoop::sendByProgram(ClaimedSpoolFile& file, const SpoolRecord& record,
                             std::size_t queuedRecipients, SpoolOutcome& outcome) {
    if (IsBlankSetting(settings_.externalProgram)) {
        // A command of blanks runs nothing and succeeds: nothing would go and all would count.
        outcome.reason = kNoExternalProgramText;
        if (!noProgramLogged_) {
            noProgramLogged_ = true;
            LogStatusText(1, std::string(kNoExternalProgramText) + "  The messages stay queued.");
        }
        return true;
    }
    // The message file lives in the outbox, beside the spool file it comes from: held while
    // the program runs, and removed by the next send or queue if this sender is killed.
    const std::string directory =
        options_.temporaryDirectory.empty() ? outbox_ : options_.temporaryDirectory;
    std::string notMade; // the log names the error by its number
    int fd = -1;
    const std::string path = CreateTemporaryFile(directory, "message", fd, notMade);
    int error = fd < 0 ? errno : 0;
    // The program gets what an SMTP server would: a mail program passes it on as it is.
    if (fd >= 0 && !WriteWhole(fd, MessageForTransfer(record.message))) {
        error = errno;
    }
    if (error != 0) {
        if (fd >= 0) {
            unlink(path.c_str());
            close(fd);
        }
        LogStatusText(1, "Unable to create temp file.  Error # " + ErrorNumber(error));
        outcome.reason = "Unable to create temp file: " + std::string(std::strerror(error));
        return false;
    }
    int calls = 0;
    std::vector<std::string> toDo; // the queued recipients that did not get the message
    for (std::size_t i = 0; i < record.recipients.size(); ++i) {
        const std::string& recipient = record.recipients[i];
        if (stopRequested()) {
            toDo.insert(toDo.end(), record.recipients.begin() + static_cast<std::ptrdiff_t>(i),
                        record.recipients.begin() +
                            static_cast<std::ptrdiff_t>(std::max(i, queuedRecipients)));
            outcome.reason = "the send was stopped";
            break;
        }
        const std::string about = " (to " + recipient + ", message " + Quoted(record.subject) + ")";
        if (!recipient.empty() && recipient.front() == '-') {
            // A mail program would take it for an option ("-X/path"): it is never its argument.
            if (i < queuedRecipients) {
                toDo.push_back(recipient);
            }
            LogStatusText(2, "The address \"" + recipient +
                                 "\" begins with \"-\" and is not given to the external "
                                 "program, which would take it for an option" +
                                 about + ".  The message stays queued for it.");
            outcome.reason = "an address begins with \"-\"";
            continue;
        }
        LogStatusText(0, "Sending file #" + std::to_string(++calls));
        std::string why;
        const int status =
            RunExternalProgram(settings_.externalProgram, {path, recipient, record.subject},
                               options_.stopRequested, &why);
        if (status == 0) {
            continue;
        }
        if (i < queuedRecipients) {
            toDo.push_back(recipient);
        }
        if (status > 0) {
            LogStatusText(2, "Error calling external program, err # " + std::to_string(status) +
                                 about);
            outcome.reason = "the external program ended with " + std::to_string(status);
        } else {
            LogStatusText(2, "Error calling external program: " + why + about);
            outcome.reason = why;
        }
    }
    unlink(path.c_str());
    close(fd);
    // Every queued recipient has it (a failure for the copy address alone sends nobody the
    // message twice): the message has gone.
    outcome.sent = toDo.empty();
    if (!outcome.sent && toDo.size() < queuedRecipients) {
        SpoolRecord kept = record;
        kept.recipients.resize(queuedRecipients);
        keepRecipientsToDo(file, std::move(kept), toDo);
    }
    return true;
}

void SendLoop::keepRecipientsToDo(ClaimedSpoolFile& file, SpoolRecord record,
                                  const std::vector<std::string>& toDo) {
    std::string done;
    for (const std::string& recipient : record.recipients) {
        if (std::find(toDo.begin(), toDo.end(), recipient) == toDo.end()) {
            done += (done.empty() ? "" : ", ") + recipient;
        }
    }
    record.recipients = toDo;
    std::string error;
    if (!file.rewrite(record, error)) {
        LogStatusText(2, "The message " + Quoted(record.subject) + " went to " + done +
                             ", but its spool file could not keep only the others (" + error +
                             "): the next send gives it to them again.");
        return;
    }
    LogStatusText(1, "The message " + Quoted(record.subject) + " went to " + done +
                         "; it stays queued for the others.");
}

void SendLoop::removeSent(ClaimedSpoolFile& file, const SpoolRecord& record,
                          SpoolOutcome& outcome) {
    std::string error;
    if (!file.remove(error)) {
        LogStatusText(2, "The message " + Quoted(record.subject) +
                             " was sent, but its spool file " + error +
                             ": remove it from the outbox folder, or it goes again at "
                             "the next send.");
        outcome.reason = "sent, but the spool file could not be removed";
    }
}

void SendLoop::release(ClaimedSpoolFile& file) {
    std::string error;
    const std::string name = file.release(error);
    if (name.empty()) {
        LogStatusText(2, "The message file " + file.name() + " could not be given its name back (" +
                             error + "); the next send does it.");
    } else if (name != file.name()) {
        LogStatusText(1, "The message file " + file.name() + " stays queued as " + name +
                             ": a message of its name was queued while it was being sent.");
    }
}

void SendLoop::finish(SpoolOutcome outcome) {
    if (options_.onOutcome) {
        options_.onOutcome(outcome);
    }
    result_.outcomes.push_back(std::move(outcome));
}

} // namespace

bool SendLoopResult::allSent() const {
    for (const SpoolOutcome& outcome : outcomes) {
        if (!outcome.sent) {
            return false;
        }
    }
    return true;
}

SendLoopResult RunSendLoop(const std::string& outboxDirectory, const SendSettings& settings,
                           const SendLoopOptions& options) {
    return SendLoop(WithSlash(outboxDirectory), settings, options).run();
}

std::string SavedCopyPath(const std::string& folder, const std::string& spoolFileName) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') {
        path.push_back('/');
    }
    std::string name = spoolFileName;
    name.replace(name.size() >= 3 ? name.size() - 3 : 0, 3, "msg");
    return path + name;
}
