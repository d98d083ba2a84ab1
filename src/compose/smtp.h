// The SMTP client: delivers one queued message to one server for a list of recipients.
//
// One call is one dialogue on a new connection: the greeting, HELO, MAIL FROM, RCPT TO for each
// recipient, DATA, the message (encoded and dot-stuffed as transfer.h says), the end of the
// data, QUIT. The first reply that does not accept a step ends the call with that reply's code.
// Every step is logged through LogStatusText: progress at level 0 (the status line), failures
// at level 2 (the error log).
//
// Every wait (connecting, each reply, each block of data) has a time-out, and all of them but one
// end early when the caller asks to stop, so a send never holds the program longer than a
// moment. The one is the reply to the end of the data: by then the server has the message, and
// a message it took must not stay queued to go again, so that reply is awaited for a short
// while (dataEndAfterStop) after a stop request.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Result codes. Any other result is the code of the reply that refused a step (a reply that is
// not a number gives kSmtpNonNumericReply).
inline constexpr int kSmtpSent = 0;           // the server accepted the message
inline constexpr int kSmtpNoNetwork = 1;      // the network could not be used
inline constexpr int kSmtpUnknownHost = 2;    // the server's name or address did not resolve
inline constexpr int kSmtpNoSocket = 3;       // no socket could be made
inline constexpr int kSmtpConnectFailed = 4;  // the server could not be reached
inline constexpr int kSmtpConnectionLost = 5; // sending or receiving failed, timed out or stopped
inline constexpr int kSmtpBadAddress = 6;     // an address that cannot go into a command
inline constexpr int kSmtpNonNumericReply = 999;

// How long each wait may last: RFC 5321, section 4.5.3.2, and the same five minutes for
// connecting as for the greeting.
struct SmtpTimeouts {
    std::chrono::milliseconds connect = std::chrono::minutes(5);
    std::chrono::milliseconds greeting = std::chrono::minutes(5);
    std::chrono::milliseconds command = std::chrono::minutes(5); // HELO, MAIL, RCPT
    std::chrono::milliseconds dataStart = std::chrono::minutes(2);
    std::chrono::milliseconds dataBlock = std::chrono::minutes(3);
    std::chrono::milliseconds dataEnd = std::chrono::minutes(10);
    // The most the reply to the end of the data is awaited once a stop has been requested.
    std::chrono::milliseconds dataEndAfterStop = std::chrono::seconds(10);
};

struct SmtpOptions {
    int port = 25;
    SmtpTimeouts timeouts;
    // Asked at least every tenth of a second while the client waits; true ends the call with
    // kSmtpConnectionLost.
    std::function<bool()> stopRequested;
};

// Why a call failed.
struct SmtpFailure {
    std::string text; // a sentence for the user
    // The server could not be found or reached, or did not greet (no greeting in time, the
    // connection closed, or a greeting that refuses the session): the next message would fare
    // the same. Not set for a stop.
    bool serverUnavailable = false;
};

// Sends one message. `messageNumber` numbers the progress lines; `host` is a name or an address
// (IPv4 or IPv6); `subject` is only logged; `message` is the queued text (header block and
// body). When `failure` is given it says why the call failed.
int SendSmtpMail(int messageNumber, const std::string& host,
                 const std::vector<std::string>& recipients, const std::string& sender,
                 const std::string& subject, std::string_view message, const SmtpOptions& options,
                 SmtpFailure* failure = nullptr);

// What a result code means, for the user.
std::string SmtpResultText(int result);
