// The send loop as a background job: the sending flag, the owner's queued count, refusals, and
// a stop at exit that ends a send within a second and keeps its spool file.

#include "compose/send_job.h"

#include "compose/outbox.h"
#include "compose_test_support.h"
#include "smtp_peer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

namespace {

// Registers itself in g_outboxOwner for its lifetime and clears it in its destructor. Calls made
// through that pointer during a send therefore reach this object, which counts queuedCountChanged.
class CountingOwner : public OutboxOwner {
public:
    explicit CountingOwner(std::string outbox) : outbox_(std::move(outbox)) {
        g_outboxOwner = this;
    }
    ~CountingOwner() override { g_outboxOwner = nullptr; }
    std::string outboxDirectory() const override { return outbox_; }
    void queuedCountChanged() override { ++changes; }
    // Always reports false.
    bool markMessageRead(const std::string&) override { return false; }
    // Atomic because the send thread raises it while the test thread reads it.
    std::atomic<int> changes{0};

private:
    std::string outbox_;
};

class SendJobTest : public OutboxTest {
protected:
    // EndSend runs in the destructor body, before the members and the OutboxTest base are
    // destroyed.
    ~SendJobTest() override { EndSend(); }
    // An ASSERT inside this void helper returns only from the helper, so the calling test goes on.
    void queueOne() {
        ComposedMessage message;
        message.recipients = {"bob@example.net"};
        message.subject = "s";
        ASSERT_EQ(QueueMessage(message, settings, outbox(), LocalTimeNow()).status,
                  QueueStatus::Queued);
    }
    SendSettings settings = CompleteSettings();
    // Built after the OutboxTest base, so outbox() already has its directory here.
    CountingOwner owner{outbox()};
    RecordingReporter reporter;
};

TEST_F(SendJobTest, SendsTheOutboxOnItsOwnThreadAndLowersTheFlag) {
    SmtpPeer peer(directory + "/records");
    std::filesystem::create_directories(directory + "/records");
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    settings.port = std::to_string(peer.port());
    queueOne();
    std::vector<std::string> told;
    // told is written by the send thread and read only after the join below.
    SendStart start = StartSendQueuedMessages(
        outbox(), settings, [&](const SpoolOutcome& o) { told.push_back(o.name); });
    ASSERT_EQ(start.status, SendStart::Status::Started);
    // The flag is already raised when StartSendQueuedMessages returns, so the second call below
    // meets AlreadySending.
    EXPECT_TRUE(g_sendInProgress);
    // A second send while the first runs does nothing.
    EXPECT_EQ(StartSendQueuedMessages(outbox(), settings).status,
              SendStart::Status::AlreadySending);
    // The join makes the flag, the owner's count and told final before they are checked.
    start.thread->join();
    EXPECT_FALSE(g_sendInProgress);
    EXPECT_EQ(owner.changes, 1);
    EXPECT_EQ(told.size(), 1u);
    EXPECT_TRUE(start.job->result().allSent());
    EXPECT_EQ(CountQueuedFiles(outbox()), 0);
}

TEST_F(SendJobTest, IncompleteSettingsStartNothing) {
    struct Case {
        const char* name;
        std::function<void(SendSettings&)> change;
        const char* problem;
    };
    const std::vector<Case> cases = {
        {"NoIdentity", [](SendSettings& s) { s.fromEmail.clear(); },
         "You haven't specified your identity yet."},
        // A command of blanks would run nothing, succeed, and count every message as sent.
        {"AnExternalProgramOfBlanks",
         [](SendSettings& s) {
             s.smtpSelected = false;
             s.externalProgramSelected = true;
             s.externalProgram = "  \t ";
         },
         "You haven't specified an external e-mail program yet."},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Settings are reset for each row, because the previous row's change was made to the
        // shared fixture field.
        settings = CompleteSettings();
        queueOne();
        row.change(settings);
        const SendStart start = StartSendQueuedMessages(outbox(), settings);
        EXPECT_EQ(start.status, SendStart::Status::SettingsProblem);
        EXPECT_EQ(start.problem, row.problem);
        EXPECT_EQ(start.thread, nullptr);
        EXPECT_FALSE(g_sendInProgress);
        EXPECT_EQ(owner.changes, 0);
        EXPECT_EQ(CountQueuedFiles(outbox()), 1); // nothing removed
        // Empties the outbox so the next row again counts exactly one queued file.
        for (const std::string& name : QueuedFileNames(outbox())) {
            std::filesystem::remove(outbox() + name);
        }
    }
}

TEST_F(SendJobTest, ExitStopsASendWithinASecondAndKeepsItsFile) {
    struct Case {
        const char* name;
        bool smtp;
    };
    for (const Case& row : {Case{"ServerThatNeverAnswers", true}, Case{"SlowProgram", false}}) {
        SCOPED_TRACE(row.name);
        std::optional<ScriptedServer> silent;
        settings = CompleteSettings();
        if (row.smtp) {
            // This server only greets and then stays silent. The optional keeps it alive until the
            // end of this row.
            silent.emplace(std::vector{ScriptedServer::Say("220 hi\r\n")});
            settings.port = std::to_string(silent->port());
        } else {
            settings.smtpSelected = false;
            settings.externalProgramSelected = true;
            settings.externalProgram = "sleep 60";
        }
        queueOne();
        const SendStart start = StartSendQueuedMessages(outbox(), settings);
        ASSERT_EQ(start.status, SendStart::Status::Started);
        // Gives the send time to be waiting on the server or the program before the stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto exitStarted = std::chrono::steady_clock::now();
        // Must return within a second although the program would sleep 60. Afterwards the flag is
        // down, the result says stopped and the file is still queued.
        platform::StopOtherThreads();
        EXPECT_LT(std::chrono::steady_clock::now() - exitStarted, std::chrono::seconds(1));
        EXPECT_FALSE(g_sendInProgress);
        EXPECT_TRUE(start.job->result().stopped);
        EXPECT_EQ(CountQueuedFiles(outbox()), 1);
        for (const std::string& name : QueuedFileNames(outbox())) {
            std::filesystem::remove(outbox() + name);
        }
    }
}

} // namespace
