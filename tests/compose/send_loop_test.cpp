// The send loop over an outbox: what is sent and removed, what stays and why, the copies, and a
// message edited while it was being sent. SMTP goes to the real server on loopback; a stand-in
// client is used where the test must act in the middle of a send.

#include "compose/send_loop.h"

#include "compose_test_support.h"
#include "smtp_peer.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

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

TEST_F(SendLoopTest, CopiesAreMadeEveryTimeAFileIsTaken) {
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

    run();
    SpoolRecord keptRecord;
    ASSERT_TRUE(ReadSpoolFile(outbox(), kept, keptRecord));
    const std::string sentMessage = peer.record(1, ".raw");
    EXPECT_EQ(peer.record(1, ".envelope"),
              "ann@example.org\nbob@example.net\ncy@example.com\nme@example.org");
    const std::string keptCopy = directory + "/copies/" + kept.substr(0, kept.size() - 3) + "msg";
    const std::string sentCopy = directory + "/copies/" + sent.substr(0, sent.size() - 3) + "msg";
    EXPECT_EQ(ReadWholeFile(keptCopy), keptRecord.message);
    EXPECT_EQ(ReadWholeFile(sentCopy), sentMessage);
    EXPECT_EQ(ReadWholeFile(settings.appendCopyFile),
              "\r\n\r\n" + keptRecord.message + "\r\n\r\n" + sentMessage);

    // The refused message is taken, and copied, again at the next run; the spool file itself
    // never changes.
    std::filesystem::remove(keptCopy);
    run();
    EXPECT_TRUE(std::filesystem::exists(keptCopy));
    EXPECT_EQ(ReadWholeFile(settings.appendCopyFile), "\r\n\r\n" + keptRecord.message + "\r\n\r\n" +
                                                          sentMessage + "\r\n\r\n" +
                                                          keptRecord.message);
    SpoolRecord again;
    ASSERT_TRUE(ReadSpoolFile(outbox(), kept, again));
    EXPECT_EQ(again.recipients, keptRecord.recipients);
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

TEST_F(SendLoopTest, WithoutATransportTheCopiesAreMadeAndEverythingStays) {
    const std::string name = queue({"bob@example.net"}, "stays");
    settings.smtpSelected = false;
    settings.appendCopy = true;
    settings.appendCopyFile = directory + "/sent.txt";
    const SendLoopResult result = run();
    ASSERT_EQ(result.outcomes.size(), 1u);
    EXPECT_EQ(result.outcomes[0].reason, "no way of sending is selected");
    EXPECT_EQ(CountQueuedFiles(outbox()), 1);
    EXPECT_TRUE(std::filesystem::exists(settings.appendCopyFile));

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

TEST_F(SendLoopTest, AMessageEditedDuringItsSendStaysQueued) {
    const std::string name = queue({"bob@example.net"}, "first text");
    options.smtp = [&](int, const std::string&, const std::vector<std::string>&, const std::string&,
                       const std::string&, std::string_view, const SmtpOptions&, std::string*) {
        // Meanwhile the user opens the queued message, edits it and sends it again.
        ComposedMessage edited;
        edited.recipients = {"bob@example.net"};
        edited.subject = "second text";
        edited.spoolName = name;
        EXPECT_EQ(QueueMessage(edited, settings, outbox(), LocalTimeNow()).status,
                  QueueStatus::Queued);
        return kSmtpSent;
    };
    const SendLoopResult result = run();
    ASSERT_EQ(result.outcomes.size(), 1u);
    EXPECT_TRUE(result.outcomes[0].sent);
    SpoolRecord record;
    ASSERT_TRUE(ReadSpoolFile(outbox(), name, record));
    EXPECT_EQ(record.subject, "second text");
    EXPECT_EQ(reporter.texts(1), std::vector<std::string>{"The queued message " + name +
                                                          " was changed while it was sent; the "
                                                          "new text stays queued."});
}

TEST_F(SendLoopTest, AMessageDeletedDuringItsSendIsSimplyGone) {
    const std::string name = queue({"bob@example.net"}, "deleted");
    options.smtp = [&](int, const std::string&, const std::vector<std::string>&, const std::string&,
                       const std::string&, std::string_view, const SmtpOptions&, std::string*) {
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
                       const SmtpOptions& smtp, std::string*) {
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
                       const std::string&, std::string_view, const SmtpOptions&, std::string*) {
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

TEST(SavedCopies, NameAndSeparator) {
    EXPECT_EQ(SavedCopyPath("/tmp/c", "BBF3600.spl"), "/tmp/c/BBF3600.msg");
    EXPECT_EQ(SavedCopyPath("/tmp/c/", "BBF3600.spl"), "/tmp/c/BBF3600.msg");
    EXPECT_EQ(SavedCopyPath("C:\\copies\\", "A1.spl"), "C:\\copies\\A1.msg");
}

} // namespace
