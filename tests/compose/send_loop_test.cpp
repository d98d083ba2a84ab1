// The send loop over an outbox: what is sent and removed, what stays and why, the copies, and a
// message edited while it was being sent. SMTP goes to the real server on loopback; a stand-in
// client is used where the test must act in the middle of a send.

#include "compose/send_loop.h"

#include "compose_test_support.h"
#include "smtp_peer.h"

#include "compose/outbox.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

#include <sys/file.h>

namespace {

class SendLoopTest : public OutboxTest {
protected:
    SendLoopTest() { std::filesystem::create_directories(records); }

    // Queues a message to these recipients with the loop's settings; returns its spool name.
    std::string queue(std::vector<std::string> recipients, const std::string& subject,
                      int second = 0) {
        ComposedMessage message;
        message.recipients = std::move(recipients);
        message.subject = subject;
        message.body = "Body of " + subject + "\n";
        const QueueResult result =
            QueueMessage(message, settings, outbox(), LocalTime(2026, 11, 12, 14, 3, second));
        EXPECT_EQ(result.status, QueueStatus::Queued) << result.message;
        return result.spoolName + ".spl";
    }

    SendLoopResult run() { return RunSendLoop(outbox(), settings, options); }

    std::string records = directory + "/records";
    SmtpPeer peer{records};
    SendSettings settings = [this] {
        SendSettings s = CompleteSettings();
        s.port = std::to_string(peer.port());
        return s;
    }();
    SendLoopOptions options;
    RecordingReporter reporter;
};

TEST_F(SendLoopTest, AnEmptyOutboxSendsNothingAndSaysNothing) {
    const SendLoopResult result = run();
    EXPECT_TRUE(result.outcomes.empty());
    EXPECT_TRUE(result.allSent());
    EXPECT_TRUE(reporter.texts(1).empty());
    EXPECT_TRUE(reporter.texts(2).empty());
}

TEST_F(SendLoopTest, SentFilesGoAndEveryFailureStaysQueued) {
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    const std::string good = queue({"bob@example.net"}, "good", 1);
    const std::string refused = queue({"bob@example.net", "reject@example.net"}, "refused", 2);
    // Queued for the copy address alone, which is no longer set when the outbox is sent.
    settings.sendCopy = true;
    settings.sendCopyAddress = "me@example.org";
    const std::string none = queue({}, "nobody", 3);
    settings.sendCopy = false;
    std::ofstream(outbox() + "BROKEN.spl", std::ios::binary) << std::string("\xFF\xFF\xFF\xFF", 4);

    const std::vector<std::string> names = QueuedFileNames(outbox());
    ASSERT_EQ(names.size(), 4u);
    std::vector<std::string> told;
    options.onOutcome = [&](const SpoolOutcome& outcome) { told.push_back(outcome.name); };
    const SendLoopResult result = run();
    ASSERT_EQ(result.outcomes.size(), 4u);
    EXPECT_FALSE(result.allSent());
    EXPECT_EQ(told, names); // one each, in the order the outbox lists them
    std::map<std::string, SpoolOutcome> outcomes;
    for (const SpoolOutcome& outcome : result.outcomes) {
        outcomes[outcome.name] = outcome;
    }
    EXPECT_TRUE(outcomes[good].sent);
    EXPECT_FALSE(outcomes[refused].sent);
    EXPECT_EQ(outcomes[refused].reason,
              "Internet Error code: 550 (The server replied: 550 5.1.1 Recipient refused)");
    EXPECT_EQ(outcomes[none].reason, "the message has no recipient");
    EXPECT_EQ(outcomes["BROKEN.spl"].reason.rfind("Error reading message file: damaged", 0), 0u);

    const std::vector<std::string> after = QueuedFileNames(outbox());
    EXPECT_EQ(std::set<std::string>(after.begin(), after.end()),
              (std::set<std::string>{"BROKEN.spl", refused, none}));
    EXPECT_EQ(peer.messageCount(), 1);
    EXPECT_EQ(peer.record(1, ".subject"), "good");
    EXPECT_EQ(peer.record(1, ".body"), "Body of good\n");
    // Every file that stays says why, in the order taken; the status line ends with the count.
    std::vector<std::string> why;
    for (const std::string& name : names) {
        if (name == "BROKEN.spl") {
            why.push_back("Error reading message file: " + outbox() +
                          "BROKEN.spl: damaged (a length or count out of range, or cut short)");
        } else if (name == none) {
            why.push_back("The message \"nobody\" (" + none +
                          ") has no recipient; it stays queued.");
        }
    }
    EXPECT_EQ(reporter.texts(1), why);
    EXPECT_EQ(reporter.texts(0).back(),
              "Send done: 1 of 4 messages sent, 3 still queued (see the error log)");
}

// Copies are of what went: a message that keeps failing gains none at each run.
TEST_F(SendLoopTest, CopiesAreMadeOnceTheMessageHasGone) {
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    const std::string kept = queue({"reject@example.net"}, "kept", 1);
    const std::string sent = queue({"bob@example.net", "cy@example.com"}, "sent", 2);
    std::filesystem::create_directories(directory + "/copies");
    settings.saveCopy = true;
    settings.saveCopyFolder = directory + "/copies/"; // no second separator
    settings.appendCopy = true;
    settings.appendCopyFile = directory + "/sent.txt";
    settings.sendCopy = true;
    settings.sendCopyAddress = "me@example.org";

    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        RunSendLoop(outbox(), settings, options);
        ASSERT_EQ(peer.messageCount(), 1);
        const std::string sentMessage = peer.record(1, ".raw");
        EXPECT_EQ(peer.record(1, ".envelope"),
                  "ann@example.org\nbob@example.net\ncy@example.com\nme@example.org");
        const std::string copy = directory + "/copies/" + sent.substr(0, sent.size() - 3) + "msg";
        EXPECT_EQ(ReadWholeFile(copy), sentMessage);
        EXPECT_EQ(ReadWholeFile(settings.appendCopyFile), "\r\n\r\n" + sentMessage);
        EXPECT_FALSE(std::filesystem::exists(directory + "/copies/" +
                                             kept.substr(0, kept.size() - 3) + "msg"));
        // The refused message stays as it was queued.
        SpoolRecord record;
        ASSERT_TRUE(ReadSpoolFile(outbox(), kept, record));
        EXPECT_EQ(record.recipients, std::vector<std::string>{"reject@example.net"});
    }
}

TEST_F(SendLoopTest, CopiesThatCannotBeWrittenAreLoggedAndTheMessageStillGoes) {
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    const std::string name = queue({"bob@example.net"}, "copies fail");
    settings.saveCopy = true;
    settings.saveCopyFolder = directory + "/missing";
    settings.appendCopy = true;
    settings.appendCopyFile = directory + "/not-a-file";
    std::filesystem::create_directories(settings.appendCopyFile + "/x"); // a folder in the way
    settings.sendCopy = true;
    settings.sendCopyAddress = "not an address";

    const SendLoopResult result = run();
    ASSERT_EQ(result.outcomes.size(), 1u);
    EXPECT_TRUE(result.outcomes[0].sent);
    const std::string copy = directory + "/missing/" + name.substr(0, name.size() - 3) + "msg";
    EXPECT_EQ(reporter.texts(1),
              (std::vector<std::string>{
                  "The copy address \"not an address\" cannot be used: it holds a blank.",
                  "Unable to save file in " + copy + ".  Error # 2",
                  "Unable to append file to " + settings.appendCopyFile + ".  Error # 21"}));
    EXPECT_EQ(peer.record(1, ".envelope"), "ann@example.org\nbob@example.net");
}

TEST_F(SendLoopTest, WithoutATransportEverythingStaysAndNothingIsCopied) {
    const std::string name = queue({"bob@example.net"}, "stays");
    settings.smtpSelected = false;
    settings.appendCopy = true;
    settings.appendCopyFile = directory + "/sent.txt";
    const SendLoopResult result = run();
    ASSERT_EQ(result.outcomes.size(), 1u);
    EXPECT_EQ(result.outcomes[0].reason, "no way of sending is selected");
    EXPECT_EQ(CountQueuedFiles(outbox()), 1);
    EXPECT_FALSE(std::filesystem::exists(settings.appendCopyFile));

    // Said once for the run, not once per message.
    queue({"cy@example.com"}, "stays too", 1);
    run();
    EXPECT_EQ(reporter.texts(1),
              (std::vector<std::string>{
                  2, "No way of sending is selected (SMTP or an external program, in the "
                     "preferences): the messages stay queued."}));
    EXPECT_EQ(reporter.texts(0).back(),
              "Send done: 0 of 2 messages sent, 2 still queued (see the error log)");
}

// An edit sent again while its message is on its way queues nothing: queued beside the copy in
// flight, it would go as well. Once that send is over, the edit replaces the message if it stayed
// queued, and finds it no longer in the outbox if it went.
TEST_F(SendLoopTest, AMessageEditedDuringItsSendIsNeverQueuedTwice) {
    struct Case {
        const char* name;
        int reply;
        QueueStatus editAfterwards;
    };
    for (const Case& row : {Case{"Delivered", kSmtpSent, QueueStatus::LeftTheOutbox},
                            Case{"Refused", 550, QueueStatus::Queued}}) {
        SCOPED_TRACE(row.name);
        const std::string name = queue({"bob@example.net"}, "first text");
        ComposedMessage edited;
        edited.recipients = {"bob@example.net"};
        edited.subject = "second text";
        edited.spoolName = name;
        options.smtp = [&](int, const std::string&, const std::vector<std::string>&,
                           const std::string&, const std::string&, std::string_view,
                           const SmtpOptions&, SmtpFailure*) {
            // Meanwhile the user opens the queued message, edits it and sends it again.
            EXPECT_EQ(QueueMessage(edited, settings, outbox(), LocalTimeNow()).status,
                      QueueStatus::BeingSent);
            EXPECT_EQ(CountQueuedFiles(outbox()), 0);
            return row.reply;
        };
        const SendLoopResult result = run();
        ASSERT_EQ(result.outcomes.size(), 1u);
        EXPECT_EQ(result.outcomes[0].sent, row.reply == kSmtpSent);
        EXPECT_EQ(QueueMessage(edited, settings, outbox(), LocalTimeNow()).status,
                  row.editAfterwards);
        if (row.editAfterwards == QueueStatus::Queued) {
            EXPECT_EQ(QueuedFileNames(outbox()), std::vector<std::string>{name});
            SpoolRecord record;
            ASSERT_TRUE(ReadSpoolFile(outbox(), name, record));
            EXPECT_EQ(record.subject, "second text");
        } else {
            EXPECT_EQ(CountQueuedFiles(outbox()), 0);
        }
        EXPECT_EQ(HiddenNames(outbox()), std::vector<std::string>{});
        std::filesystem::remove_all(outbox());
    }
}

TEST_F(SendLoopTest, AMessageDeletedDuringItsSendIsSimplyGone) {
    const std::string name = queue({"bob@example.net"}, "deleted");
    options.smtp = [&](int, const std::string&, const std::vector<std::string>&, const std::string&,
                       const std::string&, std::string_view, const SmtpOptions&, SmtpFailure*) {
        std::filesystem::remove(outbox() + name);
        return kSmtpSent;
    };
    const SendLoopResult result = run();
    ASSERT_EQ(result.outcomes.size(), 1u);
    EXPECT_TRUE(result.outcomes[0].sent);
    EXPECT_EQ(result.outcomes[0].reason, "");
    EXPECT_TRUE(reporter.texts(1).empty());
    EXPECT_TRUE(reporter.texts(2).empty());
}

// Names of other making. A message copied in from an old outbox as "OLD1.SPL" that a failed send
// gives back keeps that name, so that a window editing it still finds it (and does not queue it
// as a second message). A user's own hidden file ending in ".spl" is no queued message: not
// counted, not sent, not complained of.
TEST_F(SendLoopTest, AFailedSendGivesAFileBackByItsOwnNameAndHiddenFilesAreNoMessages) {
    const std::string queued = queue({"bob@example.net"}, "from an old outbox");
    std::filesystem::rename(outbox() + queued, outbox() + "OLD1.SPL");
    // A whole record: taken for a queued message, it would go.
    const std::string notes = ReadWholeFile(outbox() + "OLD1.SPL");
    std::ofstream(outbox() + ".notes.spl", std::ios::binary) << notes;
    ASSERT_EQ(CountQueuedFiles(outbox()), 1);
    std::vector<std::string> sent;
    options.smtp = [&](int, const std::string&, const std::vector<std::string>&, const std::string&,
                       const std::string& subject, std::string_view, const SmtpOptions&,
                       SmtpFailure*) {
        sent.push_back(subject);
        return 451; // try again later
    };
    const SendLoopResult result = run();
    ASSERT_EQ(result.outcomes.size(), 1u);
    EXPECT_EQ(result.outcomes[0].name, "OLD1.SPL");
    EXPECT_FALSE(result.outcomes[0].sent);
    EXPECT_EQ(sent, std::vector<std::string>{"from an old outbox"});
    EXPECT_EQ(QueuedFileNames(outbox()), std::vector<std::string>{"OLD1.SPL"});
    EXPECT_EQ(reporter.texts(1), std::vector<std::string>{});
    EXPECT_EQ(ReadWholeFile(outbox() + ".notes.spl"), notes);

    ComposedMessage edited;
    edited.recipients = {"bob@example.net"};
    edited.subject = "edited";
    edited.spoolName = "OLD1.SPL";
    EXPECT_EQ(QueueMessage(edited, settings, outbox(), LocalTimeNow()).status, QueueStatus::Queued);
    EXPECT_EQ(QueuedFileNames(outbox()), std::vector<std::string>{"OLD1.SPL"});
}

// A message goes to the server of the settings of now, even when it was queued while another
// was set: a server name mended in the preferences reaches the messages already waiting.
TEST_F(SendLoopTest, TheServerAndPortTheClientIsGiven) {
    struct Call {
        std::string host;
        int port;
    };
    std::vector<Call> calls;
    options.smtp = [&](int, const std::string& host, const std::vector<std::string>&,
                       const std::string&, const std::string&, std::string_view,
                       const SmtpOptions& smtp, SmtpFailure*) {
        calls.push_back({host, smtp.port});
        return 421;
    };
    settings.server = "queued.example.org";
    queue({"a@example.org"}, "with its own server", 1);
    // Queued while the external program was the way of sending, and no server was set.
    settings.smtpSelected = false;
    settings.server = "";
    queue({"a@example.org"}, "queued without a server", 2);
    settings.smtpSelected = true;
    settings.server = " now.example.org ";
    settings.port = "2525";
    run();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].host, "now.example.org");
    EXPECT_EQ(calls[1].host, "now.example.org");
    EXPECT_EQ(calls[0].port, 2525);
}

TEST_F(SendLoopTest, AServerMendedInThePreferencesTakesTheQueuedMessage) {
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    settings.server = "mail.invalid";
    const std::string name = queue({"bob@example.net"}, "typo in the server");
    run();
    EXPECT_EQ(CountQueuedFiles(outbox()), 1);
    const std::vector<std::string> errors = reporter.texts(2);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Could not get the IP address of mail.invalid:" +
                                  std::to_string(peer.port()) + ": ",
                              0),
              0u)
        << errors[0];

    settings.server = "127.0.0.1";
    const SendLoopResult result = run();
    ASSERT_EQ(result.outcomes.size(), 1u);
    EXPECT_TRUE(result.outcomes[0].sent) << result.outcomes[0].reason;
    EXPECT_EQ(peer.record(1, ".subject"), "typo in the server");
    EXPECT_EQ(CountQueuedFiles(outbox()), 0);
}

TEST_F(SendLoopTest, AStopKeepsTheFileBeingSentAndTheRest) {
    for (int i = 1; i <= 3; ++i) {
        queue({"a@example.org"}, "message " + std::to_string(i), i);
    }
    bool stop = false;
    options.stopRequested = [&] { return stop; };
    int calls = 0;
    options.smtp = [&](int, const std::string&, const std::vector<std::string>&, const std::string&,
                       const std::string&, std::string_view, const SmtpOptions&, SmtpFailure*) {
        if (++calls == 2) {
            stop = true; // Exit while the second message is on its way
            return kSmtpConnectionLost;
        }
        return kSmtpSent;
    };
    const SendLoopResult result = run();
    EXPECT_TRUE(result.stopped);
    ASSERT_EQ(result.outcomes.size(), 3u);
    EXPECT_TRUE(result.outcomes[0].sent);
    EXPECT_EQ(result.outcomes[1].reason, "the send was stopped");
    EXPECT_EQ(result.outcomes[2].reason, "the send was stopped");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(CountQueuedFiles(outbox()), 2);
    EXPECT_EQ(reporter.texts(0).back(), "Send stopped: 1 of 3 messages sent, 2 still queued");
}

// The seconds of a spool name have no leading zeros: string order is not queue order.
TEST_F(SendLoopTest, MessagesGoInTheOrderTheyWereQueued) {
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    struct Queued {
        const char* subject;
        std::tm time;
    };
    const std::vector<Queued> inOrder = {
        {"at 00:16:39", LocalTime(2026, 11, 12, 0, 16, 39)},
        {"also at 00:16:39", LocalTime(2026, 11, 12, 0, 16, 39)},
        {"at 00:16:40", LocalTime(2026, 11, 12, 0, 16, 40)},
        {"at 23:59:59", LocalTime(2026, 11, 12, 23, 59, 59)},
        {"the next day", LocalTime(2026, 11, 13, 0, 0, 5)},
        {"the next year", LocalTime(2027, 1, 1, 0, 0, 1)},
    };
    std::vector<std::string> names;
    for (const Queued& message : inOrder) {
        ComposedMessage composed;
        composed.recipients = {"bob@example.net"};
        composed.subject = message.subject;
        names.push_back(QueueMessage(composed, settings, outbox(), message.time).spoolName);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"]MD999", "]MD999_2", "]MD1000", "]MD86399", "]ME5",
                                               "^AA1"}));
    ASSERT_TRUE(run().allSent());
    ASSERT_EQ(peer.messageCount(), static_cast<int>(inOrder.size()));
    for (std::size_t i = 0; i < inOrder.size(); ++i) {
        EXPECT_EQ(peer.record(static_cast<int>(i) + 1, ".subject"), inOrder[i].subject);
    }
}

// A file opened for editing while the send runs stays queued: the loop asks as it reaches
// each file, not once when it starts.
TEST_F(SendLoopTest, AMessageOpenedForEditingBeforeTheLoopReachesItStaysQueued) {
    const std::string first = queue({"a@example.org"}, "first", 1);
    const std::string second = queue({"a@example.org"}, "second", 2);
    std::vector<std::string> sent;
    options.smtp = [&](int, const std::string&, const std::vector<std::string>&, const std::string&,
                       const std::string& subject, std::string_view, const SmtpOptions&,
                       SmtpFailure*) {
        BeginEditingSpoolFile(second); // the user presses Edit meanwhile
        sent.push_back(subject);
        return kSmtpSent;
    };
    const SendLoopResult result = run();
    EndEditingSpoolFile(second);
    EXPECT_EQ(sent, std::vector<std::string>{"first"});
    ASSERT_EQ(result.outcomes.size(), 2u);
    EXPECT_EQ(result.outcomes[1].reason, "the message is open for editing");
    EXPECT_EQ(QueuedFileNames(outbox()), std::vector<std::string>{second});
    EXPECT_EQ(reporter.texts(1),
              std::vector<std::string>{"The message file " + second +
                                       " is open for editing; it stays queued until it is sent "
                                       "from its window."});
    EXPECT_FALSE(IsSpoolFileBeingEdited(second));
    EXPECT_NE(first, second);
}

// A server that cannot be reached or does not greet ends the run after the first message: the
// others would each wait out the same time-out. A refusal of one message goes on to the next.
TEST_F(SendLoopTest, AServerThatIsMissingEndsTheRunARefusalDoesNot) {
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    const int closedPort = ClosedLoopbackPort();
    ASSERT_NE(closedPort, 0);

    struct Case {
        const char* name;
        std::vector<ScriptedServer::Step> script; // a scripted server, when not empty
        std::string server;
        int port; // 0: the scripted server's, -1: the real server's
        std::string firstRecipient;
        bool endsRun;
    };
    const std::vector<Case> cases = {
        {"ServerNeverGreets", {ScriptedServer::Pause(1)}, "127.0.0.1", 0, "a@example.org", true},
        {"GreetingRefusesTheSession",
         {ScriptedServer::Say("421 4.3.2 closing\r\n")},
         "127.0.0.1",
         0,
         "a@example.org",
         true},
        {"NobodyListens", {}, "127.0.0.1", closedPort, "a@example.org", true},
        {"NoSuchServer", {}, "mail.invalid", -1, "a@example.org", true},
        {"OneRecipientRefused", {}, "127.0.0.1", -1, "reject@example.org", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        RecordingReporter lines;
        std::optional<ScriptedServer> scripted;
        if (!row.script.empty()) {
            scripted.emplace(row.script);
        }
        settings.server = row.server;
        settings.port = std::to_string(row.port == 0    ? scripted->port()
                                       : row.port == -1 ? peer.port()
                                                        : row.port);
        options.timeouts.greeting = std::chrono::milliseconds(300);
        queue({row.firstRecipient}, "one", 1);
        queue({"b@example.org"}, "two", 2);
        queue({"c@example.org"}, "three", 3);
        const SendLoopResult result = run();
        ASSERT_EQ(result.outcomes.size(), 3u);
        EXPECT_FALSE(result.outcomes[0].sent);
        const std::vector<std::string> ended = lines.texts(1);
        if (row.endsRun) {
            for (std::size_t i = 1; i < 3; ++i) {
                EXPECT_FALSE(result.outcomes[i].sent);
                EXPECT_EQ(result.outcomes[i].reason.rfind("not tried: ", 0), 0u)
                    << result.outcomes[i].reason;
            }
            // The client's line for the first message, and one line for the rest.
            EXPECT_EQ(lines.texts(2).size(), 1u) << ::testing::PrintToString(lines.texts(2));
            ASSERT_EQ(ended.size(), 1u) << ::testing::PrintToString(ended);
            EXPECT_EQ(ended[0].rfind("Sending ended: ", 0), 0u) << ended[0];
            EXPECT_NE(ended[0].find(".  The 2 messages after it stay queued."), std::string::npos)
                << ended[0];
            EXPECT_EQ(CountQueuedFiles(outbox()), 3);
        } else {
            EXPECT_TRUE(result.outcomes[1].sent);
            EXPECT_TRUE(result.outcomes[2].sent);
            EXPECT_TRUE(ended.empty()) << ::testing::PrintToString(ended);
            EXPECT_EQ(CountQueuedFiles(outbox()), 1);
        }
        if (scripted) {
            EXPECT_EQ(scripted->received(), ""); // not even HELO
        }
        for (const std::string& name : QueuedFileNames(outbox())) {
            std::filesystem::remove(outbox() + name);
        }
    }
}

// Once the end of the data has gone, the server has the message: a stop then still waits, a
// little, for its reply, so that a message it took does not stay queued to go again.
TEST_F(SendLoopTest, AStopWhileTheServerConfirmsTheMessageWaitsForTheReply) {
    struct Case {
        const char* name;
        bool answers; // late, but within the wait after the stop
        std::chrono::milliseconds waitAfterStop;
        bool firstSent;
    };
    const std::vector<Case> cases = {
        {"AnswersLate", true, std::chrono::seconds(20), true},
        {"NeverAnswers", false, std::chrono::milliseconds(200), false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<ScriptedServer::Step> script = {
            ScriptedServer::Say("220 hi\r\n"),
            ScriptedServer::Await("HELO"),
            ScriptedServer::Say("250 hi\r\n"),
            ScriptedServer::Await("MAIL"),
            ScriptedServer::Say("250 ok\r\n"),
            ScriptedServer::Await("RCPT"),
            ScriptedServer::Say("250 ok\r\n"),
            ScriptedServer::Await("DATA\r\n"),
            ScriptedServer::Say("354 go\r\n"),
            ScriptedServer::Await("\r\n.\r\n"),
            ScriptedServer::Mark(), // the user presses F3 now
        };
        if (row.answers) {
            script.push_back(ScriptedServer::Pause(300));
            script.push_back(ScriptedServer::Say("250 queued\r\n"));
        }
        script.push_back(ScriptedServer::Await("QUIT\r\n"));
        ScriptedServer server(script);
        settings.port = std::to_string(server.port());
        options.timeouts.dataEndAfterStop = row.waitAfterStop;
        options.stopRequested = [&server] { return server.marked(); };
        const std::string first = queue({"a@example.org"}, "first", 1);
        const std::string second = queue({"a@example.org"}, "second", 2);

        const SendLoopResult result = run();
        EXPECT_TRUE(result.stopped);
        ASSERT_EQ(result.outcomes.size(), 2u);
        EXPECT_EQ(result.outcomes[0].sent, row.firstSent) << result.outcomes[0].reason;
        EXPECT_EQ(result.outcomes[1].reason, "the send was stopped");
        std::vector<std::string> left = {second};
        if (!row.firstSent) {
            left.insert(left.begin(), first);
        }
        EXPECT_EQ(QueuedFileNames(outbox()), left);
        EXPECT_TRUE(reporter.logged(0, "Waiting for the server to confirm the message"));
        for (const std::string& name : QueuedFileNames(outbox())) {
            std::filesystem::remove(outbox() + name);
        }
    }
}

// Temporary files of a writer or sender that was killed go at the next queue or send; those of
// a live writer (held, or just made) stay, and so does what is not ours.
TEST_F(SendLoopTest, TemporaryFilesLeftByAKilledWriterGoAtTheNextQueueOrSend) {
    struct Case {
        const char* name;
        const char* file;
        bool old;
        bool held;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"LeftByAKilledWriter", ".]MD5.tmp-a1B2c3", true, false, true},
        {"MessageFileOfAKilledSender", ".message.tmp-Zz9yx8", true, false, true},
        {"BeingWrittenNow", ".]MD6.tmp-d4e5f6", true, true, false},
        {"JustMade", ".]MD7.tmp-g7h8i9", false, false, false},
        {"NotATemporaryName", ".notes.txt", true, false, false},
        {"NotHidden", "notes.tmp-abcdef", true, false, false},
    };
    settings.smtpSelected = false; // nothing needs to go
    for (const char* trigger : {"queue", "send"}) {
        for (const Case& row : cases) {
            SCOPED_TRACE(std::string(trigger) + " " + row.name);
            std::filesystem::create_directories(outbox());
            const std::string path = outbox() + row.file;
            std::ofstream(path) << "half a message";
            if (row.old) {
                std::filesystem::last_write_time(
                    path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
            }
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            if (row.held) {
                ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
            }
            if (std::string(trigger) == "queue") {
                queue({"a@example.org"}, "queued", 1);
            } else {
                run();
            }
            close(fd);
            EXPECT_EQ(std::filesystem::exists(path), !row.removed);
            std::filesystem::remove(path);
        }
    }
}

TEST(SavedCopies, NameAndSeparator) {
    EXPECT_EQ(SavedCopyPath("/tmp/c", "BBF3600.spl"), "/tmp/c/BBF3600.msg");
    EXPECT_EQ(SavedCopyPath("/tmp/c/", "BBF3600.spl"), "/tmp/c/BBF3600.msg");
    EXPECT_EQ(SavedCopyPath("C:\\copies\\", "A1.spl"), "C:\\copies\\A1.msg");
}

} // namespace
