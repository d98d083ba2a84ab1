// outbox-tool: the outbox from the command line, through the functions the message window and
// the Send queued messages command use.
//
//   outbox-tool queue --outbox DIR --to ADDR[,ADDR...] --subject TEXT --body FILE
//                     [--from "NAME <ADDR>"]
//       writes one spool file exactly as the message window's Send does, and prints its name.
//   outbox-tool send --outbox DIR (--server HOST --port N | --external TEMPLATE)
//       runs the send loop once, as a background job, and prints one line per spool file: its
//       name, then "sent" or "kept: <reason>" (none for a file another sender took meanwhile).
//       Exit status 0 when every file it took was sent.
//   outbox-tool delete --outbox DIR --name FILE
//       deletes a queued message as the queued files window's Delete does, and prints what became
//       of it: "deleted", "being sent" (a sender holds it: it stays), "gone" or "failed: <why>".
//       Exit status 0, but 1 when it failed.
//
// Log lines of the error log go to standard error. Ctrl-C stops a send the way Exit does.

#include "compose/outgoing.h"
#include "compose/send_job.h"
#include "compose/spool.h"
#include "compose/spool_claim.h"
#include "store/reporting.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

namespace {

const char* const kUsage =
    "usage: outbox-tool queue --outbox DIR --to ADDR[,ADDR...] --subject TEXT --body FILE\n"
    "                         [--from \"NAME <ADDR>\"]\n"
    "       outbox-tool send --outbox DIR (--server HOST --port N | --external TEMPLATE)\n"
    "       outbox-tool delete --outbox DIR --name FILE\n";

// The error log's lines, on standard error.
class ErrorReporter : public StoreReporter {
public:
    void logStatus(int level, const std::string& text) override {
        if (level > 0) {
            std::lock_guard lock(mutex_);
            std::cerr << level << " : " << text << '\n';
        }
    }
    void showWarning(const std::string& text) override { logStatus(1, text); }
    void setExpiryCommandEnabled(bool) override {}

private:
    std::mutex mutex_;
};

// "--name value" pairs; false on anything else.
bool ParseOptions(int argc, char** argv, std::map<std::string, std::string>& options) {
    for (int i = 2; i < argc; i += 2) {
        const std::string name = argv[i];
        if (name.rfind("--", 0) != 0 || i + 1 >= argc) {
            return false;
        }
        options[name.substr(2)] = argv[i + 1];
    }
    return true;
}

std::vector<std::string> SplitAddresses(const std::string& text) {
    std::vector<std::string> addresses;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        if (comma > start) {
            addresses.push_back(text.substr(start, comma - start));
        }
        start = comma + 1;
    }
    return addresses;
}

std::string WithSlash(std::string directory) {
    if (!directory.empty() && directory.back() != '/') {
        directory.push_back('/');
    }
    return directory;
}

int Queue(std::map<std::string, std::string>& options) {
    for (const char* required : {"outbox", "to", "subject", "body"}) {
        if (!options.count(required)) {
            std::cerr << kUsage;
            return 2;
        }
    }
    std::ifstream bodyFile(options["body"], std::ios::binary);
    if (!bodyFile) {
        std::cerr << "outbox-tool: cannot read " << options["body"] << '\n';
        return 1;
    }
    SendSettings settings;
    // The message is only queued: no way of sending needs to be set up for that.
    settings.smtpSelected = false;
    settings.fromName = "outbox-tool";
    settings.fromEmail = "outbox-tool@localhost";
    if (options.count("from")) {
        const std::string& from = options["from"];
        const std::size_t open = from.rfind('<');
        if (open == std::string::npos || from.back() != '>') {
            std::cerr << "outbox-tool: --from is \"NAME <ADDR>\"\n";
            return 2;
        }
        settings.fromName = from.substr(0, open);
        while (!settings.fromName.empty() && settings.fromName.back() == ' ') {
            settings.fromName.pop_back();
        }
        settings.fromEmail = from.substr(open + 1, from.size() - open - 2);
    }
    ComposedMessage message;
    message.recipients = SplitAddresses(options["to"]);
    message.subject = options["subject"];
    message.body.assign(std::istreambuf_iterator<char>(bodyFile), std::istreambuf_iterator<char>());
    message.manyAddressesConfirmed = true;
    const QueueResult result =
        QueueMessage(message, settings, WithSlash(options["outbox"]), LocalTimeNow());
    if (result.status != QueueStatus::Queued) {
        std::cerr << "outbox-tool: " << result.message << '\n';
        return 1;
    }
    std::cout << result.spoolName << kSpoolExtension << '\n';
    return 0;
}

int Send(std::map<std::string, std::string>& options) {
    const bool smtp = options.count("server") && options.count("port");
    const bool external = options.count("external") > 0;
    if (!options.count("outbox") || smtp == external) {
        std::cerr << kUsage;
        return 2;
    }
    SendSettings settings;
    settings.fromName = "outbox-tool";
    settings.fromEmail = "outbox-tool@localhost";
    settings.smtpSelected = smtp;
    settings.server = smtp ? options["server"] : "";
    settings.port = smtp ? options["port"] : "25";
    settings.externalProgramSelected = external;
    settings.externalProgram = external ? options["external"] : "";

    // Ctrl-C and SIGTERM ask the send to stop, as Exit does: a thread of ours waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::mutex printing;
    SendStart start = StartSendQueuedMessages(
        WithSlash(options["outbox"]), settings, [&printing](const SpoolOutcome& outcome) {
            std::lock_guard lock(printing);
            std::cout << outcome.name << ' '
                      << (outcome.sent ? std::string("sent") : "kept: " + outcome.reason) << '\n';
        });
    if (start.status == SendStart::Status::SettingsProblem) {
        std::cerr << "outbox-tool: " << start.problem << '\n';
        return 2;
    }
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        const timespec tenth{0, 100'000'000};
        while (!done) {
            if (sigtimedwait(&stopSignals, nullptr, &tenth) > 0) {
                start.thread->requestStop();
            }
        }
    });
    start.thread->join();
    done = true;
    watcher.join();
    return start.job->result().allSent() ? 0 : 1;
}

int Delete(std::map<std::string, std::string>& options) {
    if (!options.count("outbox") || !options.count("name")) {
        std::cerr << kUsage;
        return 2;
    }
    std::string error;
    switch (DeleteSpoolFile(WithSlash(options["outbox"]), options["name"], error)) {
    case Deletion::Deleted:
        std::cout << "deleted\n";
        return 0;
    case Deletion::BeingSent:
        std::cout << "being sent\n";
        return 0;
    case Deletion::Gone:
        std::cout << "gone\n";
        return 0;
    case Deletion::Failed:
        break;
    }
    std::cout << "failed: " << error << '\n';
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    const std::string command = argc > 1 ? argv[1] : "";
    if ((command != "queue" && command != "send" && command != "delete") ||
        !ParseOptions(argc, argv, options)) {
        std::cerr << kUsage;
        return 2;
    }
    ErrorReporter reporter;
    SetStoreReporter(&reporter);
    const int status = command == "queue"  ? Queue(options)
                       : command == "send" ? Send(options)
                                           : Delete(options);
    SetStoreReporter(nullptr);
    return status;
}
