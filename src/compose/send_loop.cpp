#include "compose/send_loop.h"

#include "compose/external_program.h"
#include "compose/outgoing.h"
#include "compose/spool.h"
#include "store/reporting.h"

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
    // False when the loop must end (no message file could be made).
    bool sendByProgram(const SpoolRecord& record, SpoolOutcome& outcome);
    void removeSent(const std::string& name, const SpoolFileIdentity& identity,
                    SpoolOutcome& outcome);
    void finish(SpoolOutcome outcome);

    const std::string& outbox_;
    const SendSettings& settings_;
    const SendLoopOptions& options_;
    SendLoopResult result_;
    int messageNumber_ = 0;
};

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
        SpoolRecord record;
        SpoolFileIdentity identity;
        std::string error;
        if (!ReadSpoolFile(outbox_, name, record, &error, &identity)) {
            LogStatusText(1, "Error reading message file: " + outbox_ + name);
            outcome.reason = "Error reading message file: " + error;
            finish(outcome);
            continue;
        }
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
        } else if (settings_.smtpSelected) {
            sendBySmtp(record, outcome);
        } else if (settings_.externalProgramSelected) {
            if (!sendByProgram(record, outcome)) {
                ended = true;
            }
        } else {
            outcome.reason = "no way of sending is selected";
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
    return std::move(result_);
}

void SendLoop::makeCopies(const std::string& name, const SpoolRecord& record) {
    if (settings_.saveCopy && !settings_.saveCopyFolder.empty()) {
        const std::string path = SavedCopyPath(settings_.saveCopyFolder, name);
        if (const int error = WriteFile(path, O_CREAT | O_TRUNC, "", record.message)) {
            LogStatusText(1, "Unable to save file in " + path + ".  Error # " + ErrorNumber(error));
        }
    }
    if (settings_.appendCopy) {
        const std::string& path = settings_.appendCopyFile;
        if (const int error = WriteFile(path, O_CREAT | O_APPEND, "\r\n\r\n", record.message)) {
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
    const std::string& host = record.server.empty() ? settings_.server : record.server;
    std::string failure;
    const int result = options_.smtp(++messageNumber_, host, record.recipients, record.sender,
                                     record.subject, record.message, smtp, &failure);
    outcome.sent = result == kSmtpSent;
    if (!outcome.sent) {
        outcome.reason = SmtpResultText(result) + (failure.empty() ? "" : " (" + failure + ")");
    }
}

bool SendLoop::sendByProgram(const SpoolRecord& record, SpoolOutcome& outcome) {
    std::string directory = options_.temporaryDirectory;
    if (directory.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        directory = tmp && *tmp ? tmp : "/tmp";
    }
    std::string path = directory + "/pvXXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC); // mode 0600
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if (!WriteWhole(fd, record.message)) {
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
    bool allGood = true;
    for (const std::string& recipient : record.recipients) {
        if (stopRequested()) {
            allGood = false;
            break;
        }
        LogStatusText(0, "Sending file #" + std::to_string(++calls));
        std::string why;
        const int status =
            RunExternalProgram(settings_.externalProgram, {path, recipient, record.subject},
                               options_.stopRequested, &why);
        if (status != 0) {
            allGood = false;
            if (status > 0) {
                LogStatusText(2, "Error calling external program, err # " + std::to_string(status));
                outcome.reason = "the external program ended with " + std::to_string(status);
            } else {
                LogStatusText(2, "Error calling external program: " + why);
                outcome.reason = why;
            }
        }
    }
    unlink(path.c_str());
    outcome.sent = allGood;
    return true;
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
