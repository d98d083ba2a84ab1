// The SMTP client against a real server on loopback (aiosmtpd) and against a scripted server
// for the replies a real one does not give.

#include "compose/smtp.h"

#include "compose_test_support.h"
#include "smtp_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>

namespace {

using Server = ScriptedServer;

const std::string kMessage = "From: \"Ann\" <ann@example.org>\r\n"
                             "To: <bob@example.net>\r\n"
                             "Content-Type: TEXT/PLAIN; charset=US-ASCII\r\n"
                             "Subject: Hi\r\n\r\nHello, Bob.\r\n";

SmtpOptions OptionsFor(int port) {
    SmtpOptions options;
    options.port = port;
    // Waits long enough for a loaded machine, and far shorter than the real ones.
    options.timeouts.greeting = options.timeouts.command = options.timeouts.dataStart =
        options.timeouts.dataBlock = options.timeouts.dataEnd = std::chrono::seconds(10);
    return options;
}

// ---------------------------------------------------------------- a real server

class RealServerTest : public TemporaryDirectoryTest {
protected:
    // The members are built before this body runs, so the peer is already up; it writes records
    // only once a test sends, and by then the directory exists.
    RealServerTest() { std::filesystem::create_directories(records); }
    int send(const std::vector<std::string>& recipients, const std::string& message,
             SmtpFailure* failure = nullptr) {
        return SendSmtpMail(1, "127.0.0.1", recipients, "ann@example.org", "subject", message,
                            OptionsFor(peer.port()), failure);
    }

    // This must be declared before `peer`, because members are initialized in declaration order
    // and `peer` is built from it.
    std::string records = directory + "/records";
    // Its port is 0 when it did not start, so each test asserts on the port first.
    SmtpPeer peer{records};
    // Tests read channel 0 for progress and success lines and channel 2 for error lines.
    RecordingReporter reporter;
};

// Lines that start with "." must be dot-stuffed on the way out and unstuffed by the server. A lone
// "." line sent as typed would end DATA early, and the server would then read the rest as
// commands.
TEST_F(RealServerTest, LeadingDotsArriveAsTyped) {
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    const std::string body = ".foo\r\n.\r\n...\r\nlast line\r\n";
    ASSERT_EQ(send({"bob@example.net", "cy@example.com"}, kMessage + body), kSmtpSent);
    ASSERT_EQ(peer.messageCount(), 1);
    EXPECT_EQ(peer.record(1, ".raw"), kMessage + body);
    // The envelope record holds the sender and then one line per recipient, in the order given.
    EXPECT_EQ(peer.record(1, ".envelope"), "ann@example.org\nbob@example.net\ncy@example.com");
    // The client does not wait for the answer to QUIT; the server logs it a moment later.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The test polls for up to 5 seconds until all six verbs are logged, instead of sleeping a
    // fixed time.
    while (peer.commands().size() < 6 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The client sends HELO rather than EHLO, and one RCPT for each recipient.
    EXPECT_EQ(peer.commands(),
              (std::vector<std::string>{"HELO", "MAIL", "RCPT", "RCPT", "DATA", "QUIT"}));
    EXPECT_EQ(reporter.texts(2), std::vector<std::string>{});
    EXPECT_TRUE(reporter.logged(0, "Mail sent OK"));
    EXPECT_TRUE(reporter.logged(0, " Vuziru - To: cy@example.com, Subject: subject"));
}

// A 2000-byte line breaks SMTP's 1000-octet line limit, and the UTF-8 body and subject are not
// 7-bit. The client must therefore encode both, and the server's decoded records must match the
// input byte for byte.
TEST_F(RealServerTest, LongLinesAndUtf8DecodeBackExactly) {
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    const std::string line(2000, 'x');
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F"
                             "e aus K\xC3\xB6ln \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC";
    const std::string subject = "\xC3\x9C"
                                "ber " +
                                utf8;
    // The body also holds a lone "." line and a line after it, so dot handling is checked under
    // encoding too.
    const std::string message = "From: \"J\xC3\xB6rg\" <j@example.de>\r\n"
                                "To: <bob@example.net>\r\n"
                                "MIME-Version: 1.0\r\n"
                                "Content-Type: TEXT/PLAIN; charset=US-ASCII\r\n"
                                "Subject: " +
                                subject + "\r\n\r\n" + line + "\r\n" + utf8 + "\r\n.\r\nend\r\n";
    SmtpFailure failure;
    ASSERT_EQ(send({"bob@example.net"}, message, &failure), kSmtpSent) << failure.text;
    ASSERT_EQ(peer.messageCount(), 1);
    // The peer stores the decoded body with "\n" line ends, so each "\r\n" of the input is
    // expected here as "\n".
    EXPECT_EQ(peer.record(1, ".body"), line + "\n" + utf8 + "\n.\nend\n");
    EXPECT_EQ(peer.record(1, ".subject"), subject);
    // What travelled was 7-bit text in short lines.
    const std::string raw = peer.record(1, ".raw");
    // Every byte on the wire must be below 0x80, headers included, so the UTF-8 subject must have
    // been encoded as well.
    for (char c : raw) {
        ASSERT_LT(static_cast<unsigned char>(c), 0x80u);
    }
    EXPECT_NE(raw.find("Content-Transfer-Encoding: quoted-printable\r\n"), std::string::npos);
}

// The second of three recipients is refused. The call returns that reply code, 550, and the third
// recipient is never offered.
TEST_F(RealServerTest, ARefusedRecipientEndsTheCallBeforeData) {
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    SmtpFailure failure;
    EXPECT_EQ(
        send({"bob@example.net", "reject-me@example.net", "cy@example.com"}, kMessage, &failure),
        550);
    // The failure text quotes the server's reply line as it came.
    EXPECT_EQ(failure.text, "The server replied: 550 5.1.1 Recipient refused");
    // Only two RCPT commands were logged and no DATA, so no message is stored (next line).
    EXPECT_EQ(peer.commands(), (std::vector<std::string>{"HELO", "MAIL", "RCPT", "RCPT"}));
    EXPECT_EQ(peer.messageCount(), 0);
    // The line names the refused address, the message and the server.
    EXPECT_EQ(reporter.texts(2),
              std::vector<std::string>{
                  " Invalid Reply: 550 5.1.1 Recipient refused (recipient reject-me@example.net, "
                  "message \"subject\", server 127.0.0.1:" +
                  std::to_string(peer.port()) + ")"});
}

// The message is built to exactly 2500 bytes, so it spans two whole 1024-byte blocks and a rest.
TEST_F(RealServerTest, ProgressIsReportedPerBlockOf1024Bytes) {
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    // 2500 bytes of plain text: two whole blocks, then the rest.
    std::string message = "Subject: s\r\n\r\n";
    // The 14 header bytes plus 30 lines of 78 "p" and CRLF make 2414. Then 78 more "p" make 2494,
    // and a last line of 4 "p" and CRLF ends at exactly 2500, so resize changes nothing for this
    // header.
    while (message.size() < 2498) {
        message += std::string(std::min<std::size_t>(78, 2498 - message.size()), 'p') + "\r\n";
    }
    message.resize(2500);
    ASSERT_EQ(send({"bob@example.net"}, message), kSmtpSent);
    std::vector<std::string> progress;
    // Only lines that begin with "Msg # " are kept; channel 0 also carries other lines such as
    // "Mail sent OK".
    for (const std::string& text : reporter.texts(0)) {
        if (text.rfind("Msg # ", 0) == 0) {
            progress.push_back(text);
        }
    }
    // Two progress lines, one per whole block, are followed by one completion line.
    EXPECT_EQ(progress,
              (std::vector<std::string>{"Msg # 1, Sending, 0% completed",
                                        "Msg # 1, Sending, 50% completed", "Msg # 1, completed."}));
    // A short message reports only its end.
    ASSERT_EQ(send({"bob@example.net"}, kMessage), kSmtpSent);
    // kMessage is far under 1024 bytes, so no progress line follows the success line.
    EXPECT_EQ(reporter.texts(0).back(), "Mail sent OK");
}

// ---------------------------------------------------------------- a scripted server

// The usual dialogue after the greeting, with the replies given.
std::vector<Server::Step> Dialogue(const std::string& hello, const std::string& mail,
                                   const std::string& recipient, const std::string& data,
                                   const std::string& end) {
    // Each Await matches only text after the previous match, so each one needs a new command.
    // "\r\n.\r\n" waits for the end of the message. An empty reply string makes its Say send
    // nothing.
    return {Server::Await("HELO localhost\r\n"),
            Server::Say(hello),
            Server::Await("MAIL FROM:<ann@example.org>\r\n"),
            Server::Say(mail),
            Server::Await("RCPT TO:<bob@example.net>\r\n"),
            Server::Say(recipient),
            Server::Await("DATA\r\n"),
            Server::Say(data),
            Server::Await("\r\n.\r\n"),
            Server::Say(end)};
}

// `first` is taken by value, so the caller's vectors stay unchanged and the joined copy is
// returned.
std::vector<Server::Step> Join(std::vector<Server::Step> first, std::vector<Server::Step> then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// The greeting is not part of kUsual; each case puts its own greeting before it.
const auto kUsual =
    Dialogue("250 hello\r\n", "250 ok\r\n", "250 ok\r\n", "354 go on\r\n", "250 queued\r\n");

// A sentEnd of "?" skips the check on what was sent (see the loop below).
struct ScriptCase {
    const char* name;
    std::vector<Server::Step> script;
    int result;
    // What the client sent must end with this ("" for nothing at all).
    std::string sentEnd;
};

TEST(ScriptedServerTest, RepliesARealServerWouldNotGive) {
    std::signal(SIGPIPE, SIG_DFL); // a write to a dropped connection must not end the test
    // About 1 MiB of body keeps the client writing DATA when the server drops 20 ms after "354".
    // Only DroppedDuringData uses it.
    const std::string big = kMessage + std::string(1 << 20, 'b');
    // Replies split over lines or reads must be put together again. A 251 counts as success. Any
    // other unexpected code, even 250 to DATA, is returned as the result. sentEnd shows where the
    // client stopped: after a 421 greeting or a non-numeric greeting it sends nothing at all, not
    // even QUIT.
    const std::vector<ScriptCase> cases = {
        {"GreetingOnSeveralLines",
         Join({Server::Say("220-first line\r\n220-second\r\n220 ready\r\n")}, kUsual), kSmtpSent,
         "QUIT\r\n"},
        {"RepliesSplitAcrossReads",
         {Server::Say("22"),         Server::Pause(50),         Server::Say("0 ready\r"),
          Server::Pause(50),         Server::Say("\n"),         Server::Await("HELO"),
          Server::Say("250-a"),      Server::Pause(50),         Server::Say("\r\n250 b\r\n"),
          Server::Await("MAIL"),     Server::Say("250 ok\r\n"), Server::Await("RCPT"),
          Server::Say("2"),          Server::Pause(50),         Server::Say("50 ok\r\n"),
          Server::Await("DATA\r\n"), Server::Say("354 go\r\n"), Server::Await("\r\n.\r\n"),
          Server::Say("250 "),       Server::Pause(50),         Server::Say("done\r\n")},
         kSmtpSent,
         "QUIT\r\n"},
        {"ServiceNotAvailable", {Server::Say("421 closing\r\n")}, 421, ""},
        {"NotANumber", {Server::Say("hello there\r\n")}, kSmtpNonNumericReply, ""},
        {"RecipientWillBeForwarded",
         Join({Server::Say("220 hi\r\n")},
              Dialogue("250 hello\r\n", "250 ok\r\n", "251 forwarded\r\n", "354 go\r\n",
                       "250 queued\r\n")),
         kSmtpSent, "QUIT\r\n"},
        {"SenderRefused",
         {Server::Say("220 hi\r\n"), Server::Await("HELO"), Server::Say("250 hello\r\n"),
          Server::Await("MAIL"), Server::Say("553 no such sender\r\n")},
         553,
         "MAIL FROM:<ann@example.org>\r\n"},
        {"DataNotAccepted",
         Join({Server::Say("220 hi\r\n")}, Dialogue("250 hello\r\n", "250 ok\r\n", "250 ok\r\n",
                                                    "250 not what DATA wants\r\n", "")),
         250, "DATA\r\n"},
        {"MessageRefusedAtTheEnd",
         Join({Server::Say("220 hi\r\n")},
              Dialogue("250 hello\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n", "554 spam\r\n")),
         554, "\r\n.\r\n"},
        {"DroppedDuringData",
         {Server::Say("220 hi\r\n"), Server::Await("HELO"), Server::Say("250 hello\r\n"),
          Server::Await("MAIL"), Server::Say("250 ok\r\n"), Server::Await("RCPT"),
          Server::Say("250 ok\r\n"), Server::Await("DATA\r\n"), Server::Say("354 go\r\n"),
          Server::Pause(20), Server::Drop()},
         kSmtpConnectionLost,
         "?"},
        {"DroppedAfterGreeting",
         {Server::Say("220 hi\r\n"), Server::Drop()},
         kSmtpConnectionLost,
         "?"},
        {"Silence", {Server::Say("220 hi\r\n")}, kSmtpConnectionLost, "HELO localhost\r\n"},
    };
    // Each row gets a fresh reporter and server, so the error-channel check at the end sees only
    // that row.
    for (const ScriptCase& row : cases) {
        SCOPED_TRACE(row.name);
        RecordingReporter reporter;
        Server server(row.script);
        SmtpOptions options = OptionsFor(server.port());
        // Silence sends only the greeting, so the HELO reply never comes. The command wait is cut
        // to 300 ms so the row ends quickly, well before the server's own 10-second wait.
        if (std::string(row.name) == "Silence") {
            options.timeouts.command = std::chrono::milliseconds(300);
        }
        const std::string& message = std::string(row.name) == "DroppedDuringData" ? big : kMessage;
        SmtpFailure failure;
        EXPECT_EQ(SendSmtpMail(1, "127.0.0.1", {"bob@example.net"}, "ann@example.org", "s", message,
                               options, &failure),
                  row.result);
        EXPECT_EQ(failure.text.empty(), row.result == kSmtpSent) << failure.text;
        // This joins the server thread, so it returns once the client has closed the connection or
        // 10 seconds have passed.
        const std::string sent = server.received();
        if (row.sentEnd.empty()) {
            EXPECT_EQ(sent, "");
        } else if (row.sentEnd != "?") {
            // This is an ends-with check; on failure it prints the last 80 bytes sent.
            EXPECT_TRUE(sent.size() >= row.sentEnd.size() &&
                        sent.compare(sent.size() - row.sentEnd.size(), row.sentEnd.size(),
                                     row.sentEnd) == 0)
                << sent.substr(sent.size() > 80 ? sent.size() - 80 : 0);
        }
        // Error lines are logged exactly when the send fails.
        EXPECT_EQ(reporter.texts(2).empty(), row.result == kSmtpSent);
    }
}

// After its greeting the server says nothing. With a 5-minute command wait, only stopRequested can
// end the wait for the HELO reply. It turns true after 200 ms, and the call must return within 1
// second.
TEST(ScriptedServerTest, AStopRequestEndsAWaitAtOnce) {
    Server server({Server::Say("220 hi\r\n")}); // and then nothing
    SmtpOptions options = OptionsFor(server.port());
    options.timeouts.command = std::chrono::minutes(5);
    const auto start = std::chrono::steady_clock::now();
    options.stopRequested = [start] {
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(200);
    };
    SmtpFailure failure;
    EXPECT_EQ(SendSmtpMail(1, "127.0.0.1", {"bob@example.net"}, "ann@example.org", "s", kMessage,
                           options, &failure),
              kSmtpConnectionLost);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // A stop is reported as a lost connection with its own failure text.
    EXPECT_EQ(failure.text, "The send was stopped");
}

// The wait for the server's confirmation after a stop counts from the stop: a reply that comes a
// byte at a time, as a slow or hostile server may give it, does not get the whole wait again
// with every byte.
TEST(ScriptedServerTest, AStopDuringAReplyThatTricklesInWaitsOnlyTheWaitAfterTheStop) {
    std::signal(SIGPIPE, SIG_DFL);
    // The end-of-data reply is left empty here; it is sent byte by byte in the loop below.
    std::vector<Server::Step> script =
        Join({Server::Say("220 hi\r\n")},
             Dialogue("250 hello\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n", ""));
    script.push_back(Server::Mark()); // the user presses F3 once the message is out
    // Each of the 12 bytes of "250 queued\r\n" follows a 150 ms pause, 1800 ms in all. That is far
    // more than the 500 ms wait after a stop, though every single byte comes well within it.
    for (const char c : std::string("250 queued\r\n")) {
        script.push_back(Server::Pause(150));
        script.push_back(Server::Say(std::string(1, c)));
    }
    Server server(script);
    SmtpOptions options = OptionsFor(server.port());
    options.timeouts.dataEndAfterStop = std::chrono::milliseconds(500);
    // The stop turns true only after the server has received "\r\n.\r\n", that is, while the
    // client waits for the final reply.
    options.stopRequested = [&server] { return server.marked(); };
    SmtpFailure failure;
    EXPECT_EQ(SendSmtpMail(1, "127.0.0.1", {"bob@example.net"}, "ann@example.org", "s", kMessage,
                           options, &failure),
              kSmtpConnectionLost);
    // The client gives up with "No reply from the server…" instead of waiting for the whole
    // trickle.
    EXPECT_EQ(failure.text.rfind("No reply from the server", 0), 0u) << failure.text;
    // After giving up the client sends no QUIT.
    EXPECT_EQ(server.received().find("QUIT"), std::string::npos);
}

TEST(SmtpFailures, BeforeAnythingIsSent) {
    RecordingReporter reporter;
    // The test needs a loopback port that nobody listens on; 0 means none was found.
    const int closedPort = ClosedLoopbackPort();
    ASSERT_NE(closedPort, 0);
    struct Case {
        const char* name;
        std::string host;
        int port;
        std::vector<std::string> recipients;
        int result;
        std::string logged; // how a line of the error log begins
    };
    // Code 111 is ECONNREFUSED on Linux; the log line carries both the number and its text.
    const std::string refused =
        "127.0.0.1:" + std::to_string(closedPort) + ", code: 111: Connection refused";
    // The ".invalid" top-level domain is reserved and never resolves. An empty host fails at the
    // same lookup. The bad-address row points at the closed port, so getting kSmtpBadAddress
    // rather than kSmtpConnectFailed shows the address is checked before any connection. Its log
    // shows the CR LF turned into spaces.
    const std::vector<Case> cases = {
        {"UnknownHost",
         "no-such-host.invalid",
         25,
         {"a@b"},
         kSmtpUnknownHost,
         "Could not get the IP address of no-such-host.invalid:25: "},
        {"NoHost", "", 25, {"a@b"}, kSmtpUnknownHost, "Could not get the IP address of :25: "},
        {"NobodyListens",
         "127.0.0.1",
         closedPort,
         {"a@b"},
         kSmtpConnectFailed,
         " Error connecting socket to " + refused},
        // A name is looked up, and each of its addresses tried.
        {"NobodyListensAtAName",
         "localhost",
         closedPort,
         {"a@b"},
         kSmtpConnectFailed,
         " Error connecting socket to localhost:" + std::to_string(closedPort) +
             ", code: 111: Connection refused"},
        {"AddressWouldAddACommand",
         "127.0.0.1",
         closedPort,
         {"a@b>\r\nRSET"},
         kSmtpBadAddress,
         " The address \"a@b>  RSET\" cannot be used: it holds \"<\" or \">\"."},
    };
    // The reporter is shared by all rows, so its error lines pile up. The check only asks that
    // some line begins with the row's expected text.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SendSmtpMail(1, row.host, row.recipients, "ann@example.org", "s", kMessage,
                               OptionsFor(row.port)),
                  row.result);
        const std::vector<std::string> lines = reporter.texts(2);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.rfind(row.logged, 0) == 0;
        })) << ::testing::PrintToString(lines);
    }
    // Codes of the client's own map to fixed texts, while a server reply code is shown as a
    // number.
    EXPECT_EQ(SmtpResultText(kSmtpUnknownHost), "Unable to get the IP address");
    EXPECT_EQ(SmtpResultText(550), "Internet Error code: 550");
}

} // namespace
