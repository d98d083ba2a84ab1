#include "compose/send_loop.h"

#include "compose/external_program.h"
#include "compose/outgoing.h"
#include "compose/spool.h"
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
    void makeCopies(const std::string& name, const SpoolRecord& record);
    void sendBySmtp(const SpoolRecord& record, SpoolOutcome& outcome);
    // False when the loop must end (no message file could be made). `queuedRecipients` is the
    // number of recipients the spool file holds (the copy address may follow them).
    bool sendByProgram(const std::string& name, const SpoolFileIdentity& identity,
                       const SpoolRecord& record, std::size_t queuedRecipients,
                       SpoolOutcome& outcome);
    // After some of a message's recipients got it and others did not: the spool file keeps
    // only those still to do, if it is still the file that was read.
    void keepRecipientsToDo(const std::string& name, const SpoolFileIdentity& identity,
                            SpoolRecord record, const std::vector<std::string>& toDo);
    void removeSent(const std::string& name, const SpoolFileIdentity& identity,
                    SpoolOutcome& outcome);
    void finish(SpoolOutcome outcome);
    // The closing line of a run in the status line, which also replaces the last progress text.
    void reportRun() const;

    const std::string& outbox_;
    const SendSettings& settings_;
    const SendLoopOptions& options_;
    SendLoopResult result_;
    int messageNumber_ = 0;
    bool noWayLogged_ = false;
};

std::string Quoted(const std::string& subject) {
    return "\"" + subject + "\"";
}

SendLoopResult SendLoop::run() {
    const std::vector<std::string> names = QueuedFileNames(outbox_);
    bool ended = false;
    for (const std::string& name : names) {
        SpoolOutcome outcome{name, false, ""};
        if (ended || stopRequested()) {
            result_.stopped = result_.stopped || !ended;
            ended = true;
            outcome.reason = result_.stopped ? "the send was stopped" : "not tried";
            finish(outcome);
            continue;
        }
        if (options_.filesBeingEdited.count(name) != 0) {
            outcome.reason = "the message is open for editing";
            LogStatusText(1, "The message file " + name +
                                 " is open for editing; it stays queued until it is sent from "
                                 "its window.");
            finish(outcome);
            continue;
        }
        SpoolRecord record;
        SpoolFileIdentity identity;
        std::string error;
        if (!ReadSpoolFile(outbox_, name, record, &error, &identity)) {
            LogStatusText(1, "Error reading message file: " + outbox_ + name + ": " + error);
            outcome.reason = "Error reading message file: " + error;
            finish(outcome);
            continue;
        }
        const std::size_t queuedRecipients = record.recipients.size();
        if (settings_.sendCopy && !settings_.sendCopyAddress.empty()) {
            const std::string problem =
                AddressProblem(settings_.sendCopyAddress, "The copy address");
            if (problem.empty()) {
                record.recipients.push_back(settings_.sendCopyAddress);
            } else {
                LogStatusText(1, problem);
            }
        }
        makeCopies(name, record);
        if (record.recipients.empty() &&
            (settings_.smtpSelected || settings_.externalProgramSelected)) {
            outcome.reason = "the message has no recipient";
            LogStatusText(1, "The message " + Quoted(record.subject) + " (" + name +
                                 ") has no recipient; it stays queued.");
        } else if (settings_.smtpSelected) {
            sendBySmtp(record, outcome);
        } else if (settings_.externalProgramSelected) {
            if (!sendByProgram(name, identity, record, queuedRecipients, outcome)) {
                ended = true;
            }
        } else {
            outcome.reason = "no way of sending is selected";
            if (!noWayLogged_) {
                noWayLogged_ = true;
                LogStatusText(1, "No way of sending is selected (SMTP or an external program, "
                                 "in the preferences): the messages stay queued.");
            }
        }
        if (outcome.sent) {
            removeSent(name, identity, outcome);
        }
        if (!outcome.sent && stopRequested()) {
            result_.stopped = true;
            outcome.reason = "the send was stopped";
        }
        finish(outcome);
    }
    reportRun();
    return std::move(result_);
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
    std::string failure;
    const int result = options_.smtp(++messageNumber_, host, record.recipients, record.sender,
                                     record.subject, record.message, smtp, &failure);
    outcome.sent = result == kSmtpSent;
    if (!outcome.sent) {
        outcome.reason = SmtpResultText(result) + (failure.empty() ? "" : " (" + failure + ")");
    }
}

bool SendLoop::sendByProgram(const std::string& name, const SpoolFileIdentity& identity,
                             const SpoolRecord& record, std::size_t queuedRecipients,
                             SpoolOutcome& outcome) {
    std::string directory = options_.temporaryDirectory;
    if (directory.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        directory = tmp && *tmp ? tmp : "/tmp";
    }
    std::string path = directory + "/pvXXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC); // mode 0600
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        // The program gets what an SMTP server would: a mail program passes it on as it is.
        if (!WriteWhole(fd, MessageForTransfer(record.message))) {
            error = errno;
        }
        if (close(fd) != 0 && error == 0) {
            error = errno;
        }
    }
    if (error != 0) {
        if (fd >= 0) {
            unlink(path.c_str());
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
        const std::string about = " (to " + recipient + ", message " + Quoted(record.subject) + ")";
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
    // Every queued recipient has it (a failure for the copy address alone sends nobody the
    // message twice): the message has gone.
    outcome.sent = toDo.empty();
    if (!outcome.sent && toDo.size() < queuedRecipients) {
        SpoolRecord kept = record;
        kept.recipients.resize(queuedRecipients);
        keepRecipientsToDo(name, identity, std::move(kept), toDo);
    }
    return true;
}

void SendLoop::keepRecipientsToDo(const std::string& name, const SpoolFileIdentity& identity,
                                  SpoolRecord record, const std::vector<std::string>& toDo) {
    const std::string path = outbox_ + name;
    if (CurrentFileIdentity(path) != identity) {
        return; // edited or deleted meanwhile: the user's version stands
    }
    std::string done;
    for (const std::string& recipient : record.recipients) {
        if (std::find(toDo.begin(), toDo.end(), recipient) == toDo.end()) {
            done += (done.empty() ? "" : ", ") + recipient;
        }
    }
    record.recipients = toDo;
    std::string error;
    const std::string spoolName = name.substr(0, name.size() - std::string(kSpoolExtension).size());
    if (WriteSpoolFile(outbox_, spoolName, record, SpoolWrite::ReplaceName, error).empty()) {
        LogStatusText(2, "The message " + Quoted(record.subject) + " went to " + done +
                             ", but its spool file could not keep only the others (" + error +
                             "): the next send gives it to them again.");
        return;
    }
    LogStatusText(1, "The message " + Quoted(record.subject) + " went to " + done +
                         "; it stays queued for the others.");
}

void SendLoop::removeSent(const std::string& name, const SpoolFileIdentity& identity,
                          SpoolOutcome& outcome) {
    const std::string path = outbox_ + name;
    const SpoolFileIdentity now = CurrentFileIdentity(path);
    if (now.size < 0) {
        return; // deleted meanwhile (in the queued files window): nothing left to remove
    }
    if (now != identity) {
        LogStatusText(1, "The queued message " + name +
                             " was changed while it was sent; the new text stays queued.");
        outcome.reason = "sent; a newer version stays queued";
        return;
    }
    if (unlink(path.c_str()) != 0) {
        LogStatusText(2, "Error deleting file " + path + ": " + std::strerror(errno));
        outcome.reason = "sent, but the spool file could not be removed";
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
    std::string outbox = outboxDirectory;
    if (!outbox.empty() && outbox.back() != '/') {
        outbox.push_back('/');
    }
    return SendLoop(outbox, settings, options).run();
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
