#include "compose/smtp.h"

#include "compose/outgoing.h"
#include "compose/transfer.h"
#include "store/reporting.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Milliseconds = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// A reply longer than this is no SMTP reply.
constexpr std::size_t kMaxReply = 64 * 1024;
constexpr std::size_t kBlockSize = 1024;
constexpr Milliseconds kPollSlice{100};

template <typename... Arguments> std::string Format(const char* format, Arguments... arguments) {
    char text[1024];
    std::snprintf(text, sizeof text, format, arguments...);
    return text;
}

std::string Printable(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.pop_back();
    }
    for (char& c : text) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return text;
}

// "host:port" ("[::1]:25" for an IPv6 address), for the lines that say which server failed.
std::string ServerText(const std::string& host, int port) {
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// " code: 111: Connection refused" for the log lines of a failed call.
std::string ErrorCode(int error) {
    return Format(" code: %d: %s", error, std::strerror(error));
}

// One connection to the server and the bytes received but not yet taken.
class Connection {
public:
    Connection(const SmtpOptions& options, std::string server, SmtpFailure* failure)
        : options_(options), server_(std::move(server)), failure_(failure) {}
    ~Connection() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects to the first address that answers. Returns kSmtpSent, kSmtpNoSocket or
    // kSmtpConnectFailed.
    int connectTo(const addrinfo* addresses);
    bool sendAll(std::string_view data, Milliseconds timeout, bool more = false);
    // Reads one whole reply (to its last line, "ddd text"). Returns its code, or -1. With a
    // grace, a stop request shortens the wait to at most the grace instead of ending it.
    int readReply(Milliseconds timeout, std::string& reply,
                  std::optional<Milliseconds> graceAfterStop = std::nullopt);

private:
    enum class Wait { Ready, TimedOut, Stopped, Failed };
    Wait waitFor(short events, Clock::time_point deadline,
                 std::optional<Milliseconds> graceAfterStop = std::nullopt);
    // The error a wait that did not end ready stands for (poll's own after Wait::Failed).
    static int WaitError(Wait wait) {
        return wait == Wait::TimedOut ? ETIMEDOUT : wait == Wait::Stopped ? ECANCELED : errno;
    }
    bool fail(const char* what, int error);
    // The code of the last line of a whole reply at the start of the buffer, and its length;
    // 0 when the buffer holds no whole reply yet.
    std::size_t wholeReply(int& code) const;

    const SmtpOptions& options_;
    std::string server_; // host:port
    SmtpFailure* failure_;
    int fd_ = -1;
    std::string received_;
    // When the grace after a stop request ends, once one has been seen.
    std::optional<Clock::time_point> stopDeadline_;
};

int Connection::connectTo(const addrinfo* addresses) {
    int lastError = 0;
    bool anySocket = false;
    for (const addrinfo* address = addresses; address; address = address->ai_next) {
        if (options_.stopRequested && options_.stopRequested()) {
            lastError = ECANCELED;
            break;
        }
        const int fd =
            socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                   address->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        anySocket = true;
        fd_ = fd;
        const int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (connect(fd_, address->ai_addr, address->ai_addrlen) == 0) {
            return kSmtpSent;
        }
        lastError = errno;
        if (lastError == EINPROGRESS) {
            const Wait wait = waitFor(POLLOUT, Clock::now() + options_.timeouts.connect);
            int error = 0;
            socklen_t length = sizeof error;
            // A reset here means the server accepted and then dropped the connection: that
            // is a lost connection, which the first read or write reports, not an unreachable
            // server.
            if (wait == Wait::Ready &&
                getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                (error == 0 || error == ECONNRESET)) {
                return kSmtpSent;
            }
            lastError = wait != Wait::Ready ? WaitError(wait) : error != 0 ? error : errno;
        }
        close(fd_);
        fd_ = -1;
        if (lastError == ECANCELED) {
            break;
        }
    }
    if (lastError == ECANCELED) {
        LogStatusText(0, "Send stopped");
        fail("", ECANCELED);
        return kSmtpConnectionLost;
    }
    if (!anySocket) {
        LogStatusText(2, " Error creating socket for " + server_ + "," + ErrorCode(lastError));
        fail("No socket could be made", lastError);
        return kSmtpNoSocket;
    }
    LogStatusText(2, " Error connecting socket to " + server_ + "," + ErrorCode(lastError));
    fail(("The server " + server_ + " could not be reached").c_str(), lastError);
    return kSmtpConnectFailed;
}

Connection::Wait Connection::waitFor(short events, Clock::time_point deadline,
                                     std::optional<Milliseconds> graceAfterStop) {
    for (;;) {
        if (!stopDeadline_ && options_.stopRequested && options_.stopRequested()) {
            if (!graceAfterStop) {
                return Wait::Stopped;
            }
            stopDeadline_ = Clock::now() + *graceAfterStop;
            LogStatusText(0, "Waiting for the server to confirm the message");
        }
        if (stopDeadline_) {
            if (!graceAfterStop) {
                return Wait::Stopped;
            }
            // Counted from the stop, not from this wait: a reply that comes a few bytes at a
            // time would otherwise get the whole grace again with every piece.
            deadline = std::min(deadline, *stopDeadline_);
        }
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return Wait::TimedOut;
        }
        pollfd entry{fd_, events, 0};
        const int ready = poll(&entry, 1, static_cast<int>(std::min(left, kPollSlice).count()));
        if (ready < 0 && errno != EINTR) {
            return Wait::Failed;
        }
        if (ready > 0) {
            return Wait::Ready;
        }
    }
}

bool Connection::fail(const char* what, int error) {
    if (failure_) {
        failure_->text = error == ECANCELED ? "The send was stopped"
                         : error == 0       ? std::string(what)
                                            : std::string(what) + ": " + std::strerror(error);
    }
    return false;
}

bool Connection::sendAll(std::string_view data, Milliseconds timeout, bool more) {
    const int flags = MSG_NOSIGNAL | (more ? MSG_MORE : 0);
    while (!data.empty()) {
        const ssize_t sent = send(fd_, data.data(), data.size(), flags);
        if (sent > 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const Wait wait = waitFor(POLLOUT, Clock::now() + timeout);
            if (wait == Wait::Ready) {
                continue;
            }
            const int error = WaitError(wait);
            LogStatusText(wait == Wait::Stopped ? 0 : 2,
                          " Send error to " + server_ + "," + ErrorCode(error));
            return fail("Sending to the server failed", error);
        }
        const int error = sent < 0 ? errno : EIO;
        LogStatusText(2, " Send error to " + server_ + "," + ErrorCode(error));
        return fail("Sending to the server failed", error);
    }
    return true;
}

std::size_t Connection::wholeReply(int& code) const {
    std::size_t lineStart = 0;
    for (;;) {
        const std::size_t end = received_.find('\n', lineStart);
        if (end == std::string::npos) {
            return 0;
        }
        const std::string_view line =
            std::string_view(received_).substr(lineStart, end - lineStart);
        // "ddd-text" goes on, "ddd text" (or a line that is no such line) is the last.
        if (line.size() < 4 || line[3] != '-') {
            code = 0;
            for (std::size_t i = 0; i < 3; ++i) {
                if (i >= line.size() || line[i] < '0' || line[i] > '9') {
                    code = kSmtpNonNumericReply;
                    break;
                }
                code = code * 10 + (line[i] - '0');
            }
            return end + 1;
        }
        lineStart = end + 1;
    }
}

int Connection::readReply(Milliseconds timeout, std::string& reply,
                          std::optional<Milliseconds> graceAfterStop) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        int code = 0;
        if (const std::size_t length = wholeReply(code)) {
            reply = received_.substr(0, length);
            received_.erase(0, length);
            return code;
        }
        if (received_.size() > kMaxReply) {
            LogStatusText(2, " Recv error from " + server_ + ", code: 0: the reply is too long");
            fail("The server's reply is too long", 0);
            return -1;
        }
        char buffer[4096];
        const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got > 0) {
            received_.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const Wait wait = waitFor(POLLIN, deadline, graceAfterStop);
            if (wait == Wait::Ready) {
                continue;
            }
            const int error = WaitError(wait);
            LogStatusText(wait == Wait::Stopped ? 0 : 2,
                          " Recv error from " + server_ + "," + ErrorCode(error));
            fail("No reply from the server", error);
            return -1;
        }
        if (got == 0) {
            LogStatusText(2, " Recv error from " + server_ +
                                 ", code: 0: the server closed the connection");
            fail("The server closed the connection", 0);
            return -1;
        }
        const int error = errno;
        LogStatusText(2, " Recv error from " + server_ + "," + ErrorCode(error));
        fail("Receiving from the server failed", error);
        return -1;
    }
}

// Whether a reply code lets the dialogue go on: any 2xx, and 354 after DATA.
bool Accepted(int code, int expected) {
    return expected == 354 ? code == 354 : code >= 200 && code <= 299;
}

class AddressInfo {
public:
    AddressInfo() = default;
    AddressInfo(const AddressInfo&) = delete;
    AddressInfo& operator=(const AddressInfo&) = delete;
    ~AddressInfo() {
        if (list) {
            freeaddrinfo(list);
        }
    }
    addrinfo* list = nullptr;
};

// A name lookup that may outlive the wait for it: it runs on a thread of its own, which frees
// what it found when nobody takes it.
struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int status = 0; // getaddrinfo's result
    AddressInfo found;
};

enum class Resolved { Found, NotFound, Stopped };

// Resolves a host name or address. An address needs no lookup; a name may take the resolver
// seconds (a network that does not answer), so the wait for it ends on a stop request. `why`
// receives the resolver's reason when nothing was found.
Resolved Resolve(const std::string& host, int port, const SmtpOptions& options,
                 AddressInfo& resolved, std::string& why) {
    if (host.empty()) {
        why = "no server name";
        return Resolved::NotFound;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &resolved.list) == 0) {
        return resolved.list ? Resolved::Found : Resolved::NotFound;
    }
    hints.ai_flags = 0;
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host, service, hints] {
        addrinfo* list = nullptr;
        const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        if (status != 0) {
            list = nullptr;
        }
        std::lock_guard lock(lookup->mutex);
        lookup->found.list = list;
        lookup->status = status;
        lookup->done = true;
        lookup->finished.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    while (!lookup->done) {
        if (options.stopRequested && options.stopRequested()) {
            return Resolved::Stopped;
        }
        lookup->finished.wait_for(lock, kPollSlice);
    }
    std::swap(resolved.list, lookup->found.list);
    if (!resolved.list) {
        why = lookup->status != 0 ? gai_strerror(lookup->status) : "no address";
        return Resolved::NotFound;
    }
    return Resolved::Found;
}

} // namespace

int SendSmtpMail(int messageNumber, const std::string& host,
                 const std::vector<std::string>& recipients, const std::string& sender,
                 const std::string& subject, std::string_view message, const SmtpOptions& options,
                 SmtpFailure* failure) {
    auto failWith = [&](int code, std::string why) {
        if (failure) {
            failure->text = std::move(why);
        }
        return code;
    };
    // The server itself is missing: each message of the run would fail the same way.
    auto serverUnavailable = [&](int code) {
        if (failure && code != kSmtpSent && !(options.stopRequested && options.stopRequested())) {
            failure->serverUnavailable = true;
        }
        return code;
    };
    // Nothing from a file may add a command: every address must fit a command line of its own.
    std::vector<const std::string*> addresses{&sender};
    for (const std::string& recipient : recipients) {
        addresses.push_back(&recipient);
    }
    for (const std::string* address : addresses) {
        if (const std::string problem = AddressProblem(*address); !problem.empty()) {
            LogStatusText(2, " " + problem);
            return failWith(kSmtpBadAddress, problem);
        }
    }

    const std::string server = ServerText(host, options.port);
    LogStatusText(0, "Lookup host: " + host);
    AddressInfo resolved;
    std::string notFound;
    switch (Resolve(host, options.port, options, resolved, notFound)) {
    case Resolved::Found:
        break;
    case Resolved::NotFound:
        LogStatusText(2, "Could not get the IP address of " + server + ": " + notFound);
        return serverUnavailable(failWith(
            kSmtpUnknownHost, "The server \"" + host + "\" was not found (" + notFound + ")"));
    case Resolved::Stopped:
        LogStatusText(0, "Send stopped");
        return failWith(kSmtpConnectionLost, "The send was stopped");
    }
    char numeric[NI_MAXHOST] = "";
    getnameinfo(resolved.list->ai_addr, resolved.list->ai_addrlen, numeric, sizeof numeric, nullptr,
                0, NI_NUMERICHOST);
    LogStatusText(0, Format("Host - %s (%s)", host.c_str(), numeric));

    Connection connection(options, server, failure);
    if (const int connected = connection.connectTo(resolved.list); connected != kSmtpSent) {
        return serverUnavailable(connected);
    }
    const SmtpTimeouts& timeouts = options.timeouts;
    std::string reply;
    // One step of the dialogue: a command (none for the greeting) and the reply it needs. A
    // refusal is logged with what was refused, the message and the server.
    auto step = [&](const char* logged, const std::string& command, std::chrono::milliseconds wait,
                    int expected, const std::string& refused,
                    std::optional<Milliseconds> graceAfterStop = std::nullopt) {
        if (logged) {
            LogStatusText(0, logged);
        }
        if (!command.empty() && !connection.sendAll(command, timeouts.command)) {
            return kSmtpConnectionLost;
        }
        const int code = connection.readReply(wait, reply, graceAfterStop);
        if (code < 0) {
            return kSmtpConnectionLost;
        }
        if (!Accepted(code, expected)) {
            LogStatusText(2, " Invalid Reply: " + Printable(reply) + " (" + refused +
                                 ", message \"" + subject + "\", server " + server + ")");
            failWith(code, "The server replied: " + Printable(reply));
            return code;
        }
        return kSmtpSent;
    };

    int result = serverUnavailable(step(nullptr, "", timeouts.greeting, 220, "greeting"));
    if (result == kSmtpSent) {
        result = step("send HELO", "HELO localhost\r\n", timeouts.command, 250, "reply to HELO");
    }
    if (result == kSmtpSent) {
        result = step("send MAIL FROM", "MAIL FROM:<" + sender + ">\r\n", timeouts.command, 250,
                      "sender " + sender);
    }
    for (std::size_t i = 0; result == kSmtpSent && i < recipients.size(); ++i) {
        result = step("send RCPT TO", "RCPT TO:<" + recipients[i] + ">\r\n", timeouts.command, 250,
                      "recipient " + recipients[i]);
    }
    if (result == kSmtpSent) {
        result = step("send DATA", "DATA\r\n", timeouts.dataStart, 354, "reply to DATA");
    }
    if (result != kSmtpSent) {
        return result;
    }

    // The message in blocks of 1024 bytes, each reported; the end of the data goes with the
    // last piece.
    const std::string data = DotStuffed(MessageForTransfer(message));
    const std::size_t blocks = (data.size() - 3) / kBlockSize; // without the final ".\r\n"
    for (std::size_t i = 0; i < blocks; ++i) {
        if (!connection.sendAll(std::string_view(data).substr(i * kBlockSize, kBlockSize),
                                timeouts.dataBlock, true)) {
            return kSmtpConnectionLost;
        }
        LogStatusText(0, Format("Msg # %d, Sending, %d%% completed", messageNumber,
                                static_cast<int>(i * 100 / blocks)));
    }
    if (!connection.sendAll(std::string_view(data).substr(blocks * kBlockSize),
                            timeouts.dataBlock)) {
        return kSmtpConnectionLost;
    }
    LogStatusText(0, Format("Msg # %d, completed.", messageNumber));
    // The server has the message now: a stop must not leave it queued to go a second time.
    result = step(nullptr, "", timeouts.dataEnd, 250, "end of the text", timeouts.dataEndAfterStop);
    if (result != kSmtpSent) {
        return result;
    }
    LogStatusText(0, "send QUIT");
    connection.sendAll("QUIT\r\n", timeouts.command);
    LogStatusText(0, Format(" Vuziru - To: %s, Subject: %s",
                            recipients.empty() ? "" : recipients.back().c_str(), subject.c_str()));
    LogStatusText(0, "Mail sent OK");
    return kSmtpSent;
}

std::string SmtpResultText(int result) {
    switch (result) {
    case kSmtpSent:
        return "sent";
    case kSmtpNoNetwork:
        return "TCP/IP is not installed.";
    case kSmtpUnknownHost:
        return "Unable to get the IP address";
    case kSmtpNoSocket:
        return "Unable to obtain socket";
    case kSmtpConnectFailed:
        return "Connect error";
    case kSmtpConnectionLost:
        return "The connection to the server failed";
    case kSmtpBadAddress:
        return "An address cannot be sent";
    default:
        return "Internet Error code: " + std::to_string(result);
    }
}
