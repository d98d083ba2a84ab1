// Senders that share one outbox: each spool file is taken by one sender alone, a file left by a
// sender that was killed goes again at the next send, and a file that the outbox will not let
// go, or that is no regular file, is never sent. Against the real SMTP server on loopback.

#include "compose/send_loop.h"
#include "compose/spool_claim.h"

#include "compose_test_support.h"
#include "smtp_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>
#include <thread>

#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>

namespace {

class OutboxClaimTest : public OutboxTest {
protected:
    OutboxClaimTest() {
        std::filesystem::create_directories(records);
        settings.port = std::to_string(peer.port());
    }

    std::string queue(const std::string& subject, int second) {
        ComposedMessage message;
        message.recipients = {"bob@example.net"};
        message.subject = subject;
        message.body = "Body of " + subject + "\n";
        const QueueResult result = QueueMessage(
            message, settings, outbox(), LocalTime(2026, 11, 12, 10, second / 60, second % 60));
        EXPECT_EQ(result.status, QueueStatus::Queued) << result.message;
        return result.spoolName + kSpoolExtension;
    }

    // The subjects the server received, each as often as it came.
    std::multiset<std::string> received() const {
        std::multiset<std::string> subjects;
        for (int i = 1; i <= peer.messageCount(); ++i) {
            subjects.insert(peer.record(i, ".subject"));
        }
        return subjects;
    }

    std::string records = directory + "/records";
    SmtpPeer peer{records};
    SendSettings settings = CompleteSettings();
    SendLoopOptions options;
    RecordingReporter reporter;
};

TEST_F(OutboxClaimTest, TwoSendersOnOneOutboxDeliverEveryMessageOnce) {
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    std::multiset<std::string> queued;
    for (int i = 0; i < 40; ++i) {
        queue("message " + std::to_string(i), i);
        queued.insert("message " + std::to_string(i));
    }
    auto sender = [this] { return RunSendLoop(outbox(), settings, options); };
    std::future<SendLoopResult> first = std::async(std::launch::async, sender);
    std::future<SendLoopResult> second = std::async(std::launch::async, sender);
    const SendLoopResult one = first.get();
    const SendLoopResult other = second.get();

    EXPECT_EQ(received(), queued);
    // Each sender reports what it sent; a file the other took is not its to report.
    EXPECT_TRUE(one.allSent());
    EXPECT_TRUE(other.allSent());
    EXPECT_EQ(one.outcomes.size() + other.outcomes.size(), 40u);
    EXPECT_EQ(CountQueuedFiles(outbox()), 0);
    EXPECT_EQ(HiddenNames(outbox()), std::vector<std::string>{});
}

// A sender killed while it holds a file leaves it under its hidden name; the next listing of the
// outbox gives it its name back, and the next send sends it. A file a live sender holds is left
// alone.
TEST_F(OutboxClaimTest, AFileLeftByAKilledSenderGoesAtTheNextSend) {
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    const std::string abandoned = queue("abandoned", 1);
    const std::string held = queue("held", 2);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ClaimedSpoolFile file;
        std::string error;
        const char taken = file.take(outbox(), abandoned, error) == ClaimedSpoolFile::Take::Taken;
        (void)!write(ready[1], &taken, 1);
        pause(); // killed here, in the middle of its send
        _exit(0);
    }
    close(ready[1]);
    char taken = 0;
    ASSERT_EQ(read(ready[0], &taken, 1), 1);
    close(ready[0]);
    ASSERT_EQ(taken, 1);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(QueuedFileNames(outbox()), (std::vector<std::string>{abandoned, held}));

    ClaimedSpoolFile live;
    std::string error;
    ASSERT_EQ(live.take(outbox(), held, error), ClaimedSpoolFile::Take::Taken);
    EXPECT_EQ(QueuedFileNames(outbox()), std::vector<std::string>{abandoned});
    SendLoopResult result = RunSendLoop(outbox(), settings, options);
    ASSERT_EQ(result.outcomes.size(), 1u);
    EXPECT_TRUE(result.outcomes[0].sent);
    EXPECT_EQ(received(), std::multiset<std::string>{"abandoned"});
    EXPECT_EQ(reporter.texts(1),
              std::vector<std::string>{"The message file " + abandoned +
                                       " was being sent by a program that ended before it was "
                                       "done: it is queued again."});

    // The live sender gives up its file: it is queued again, and goes once.
    EXPECT_EQ(live.release(error), held);
    result = RunSendLoop(outbox(), settings, options);
    EXPECT_TRUE(result.allSent());
    EXPECT_EQ(received(), (std::multiset<std::string>{"abandoned", "held"}));
    EXPECT_EQ(HiddenNames(outbox()), std::vector<std::string>{});
}

// A file another program still holds (a writer syncing it after it named it, a sender giving it
// its name back) is waited for, or else left queued under its own name; never left under a claim
// name that nobody holds, where no count, list or send would find it.
TEST_F(OutboxClaimTest, AFileAnotherProgramHoldsIsWaitedForOrLeftQueued) {
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    struct Case {
        const char* name;
        bool letGoDuringTheSend; // after a moment; else only after the send
        std::chrono::milliseconds wait;
    };
    const std::vector<Case> cases = {
        {"LetGoAfterAMoment", true, kHeldFileWait},
        {"HeldLongerThanTheWait", false, std::chrono::milliseconds(200)},
    };
    int second = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string name = queue(row.name, ++second);
        const int holder = open((outbox() + name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(holder, LOCK_EX), 0);
        std::thread lettingGo;
        if (row.letGoDuringTheSend) {
            lettingGo = std::thread([holder] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                close(holder);
            });
        }
        options.heldFileWait = row.wait;
        const SendLoopResult result = RunSendLoop(outbox(), settings, options);
        row.letGoDuringTheSend ? lettingGo.join() : (void)close(holder);

        ASSERT_EQ(result.outcomes.size(), 1u);
        EXPECT_EQ(result.outcomes[0].sent, row.letGoDuringTheSend) << result.outcomes[0].reason;
        EXPECT_EQ(HiddenNames(outbox()), std::vector<std::string>{});
        if (row.letGoDuringTheSend) {
            EXPECT_EQ(received().count(row.name), 1u);
            EXPECT_EQ(CountQueuedFiles(outbox()), 0);
        } else {
            EXPECT_EQ(received().count(row.name), 0u);
            EXPECT_EQ(QueuedFileNames(outbox()), std::vector<std::string>{name});
            EXPECT_EQ(reporter.texts(1).back(),
                      "The message file " + name +
                          " is held by another program; this send leaves it in the outbox.");
            EXPECT_EQ(reporter.texts(0).back(),
                      "Send done: 0 of 1 message sent, 1 still queued (see the error log)");
        }
    }
}

// Only a name of the exact shape a claim has counts as a claim: anything else with the marker in
// its name (a user's own notes in the outbox folder) is left as it is.
TEST_F(OutboxClaimTest, OnlyTheExactShapeOfAClaimNameCountsAsAClaim) {
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    const std::string left = queue("left by a killed sender", 1);
    const std::string claim = "." + left + ".sending-4242-17-0badcafe";
    std::filesystem::create_directories(outbox());
    std::filesystem::rename(outbox() + left, outbox() + claim);
    struct Case {
        const char* name;
        std::string fileName;
    };
    const std::vector<Case> foreign = {
        {"NotesOfTheUser", ".notes.sending-list"},
        {"NotASpoolFilesName", ".notes.sending-4242-1-0badcafe"},
        {"NoTag", ".a.spl.sending-"},
        {"NoRandomPart", ".a.spl.sending-4242-1"},
        {"CapitalHexadecimal", ".a.spl.sending-4242-1-0BADCAFE"},
        {"RandomPartTooLong", ".a.spl.sending-4242-1-0badcafe0"},
        {"ProcessNotANumber", ".a.spl.sending-42x-1-0badcafe"},
        {"NoCounter", ".a.spl.sending-4242--0badcafe"},
        {"HiddenSpoolName", "..a.spl.sending-4242-1-0badcafe"},
    };
    // Each holds a queued message, as a claim would: taken for one, it would be sent.
    const std::string message = ReadWholeFile(outbox() + claim);
    for (const Case& row : foreign) {
        std::ofstream(outbox() + row.fileName, std::ios::binary) << message;
    }
    EXPECT_EQ(ClaimedFileName(claim), left);
    // A folder of that shape is no file a sender left.
    const std::string folder = ".c.spl.sending-4242-18-0badcafe";
    std::filesystem::create_directories(outbox() + folder);

    EXPECT_EQ(QueuedFileNames(outbox()), std::vector<std::string>{left});
    const SendLoopResult result = RunSendLoop(outbox(), settings, options);
    EXPECT_TRUE(result.allSent());
    EXPECT_EQ(received(), std::multiset<std::string>{"left by a killed sender"});
    for (const Case& row : foreign) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ClaimedFileName(row.fileName), "");
        EXPECT_EQ(ReadWholeFile(outbox() + row.fileName), message);
    }
    EXPECT_TRUE(std::filesystem::is_directory(outbox() + folder));
    EXPECT_EQ(CountQueuedFiles(outbox()), 0);
}

// While a message is in a sender's hands its own name is free; a message queued in the same
// second does not take it, so that neither is ever taken for the other's older version.
TEST_F(OutboxClaimTest, ANewMessageNeverTakesTheNameOfOneBeingSent) {
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    const std::string first = queue("first", 7);
    ClaimedSpoolFile sending;
    std::string error;
    ASSERT_EQ(sending.take(outbox(), first, error), ClaimedSpoolFile::Take::Taken);
    const std::string second = queue("second", 7);
    EXPECT_NE(second, first);

    // The first send fails: the message gets its own name back, and both go once.
    EXPECT_EQ(sending.release(error), first);
    EXPECT_TRUE(RunSendLoop(outbox(), settings, options).allSent());
    EXPECT_EQ(received(), (std::multiset<std::string>{"first", "second"}));
    EXPECT_EQ(reporter.texts(1), std::vector<std::string>{});
}

// Makes the spool file impossible to rename or remove: the immutable attribute where the test
// runs as root (whom permissions do not stop), else a folder without write permission. Undone
// when it goes.
class Unremovable {
public:
    Unremovable(std::string folder, std::string file)
        : folder_(std::move(folder)), file_(std::move(file)) {
        if (geteuid() != 0) {
            done_ = chmod(folder_.c_str(), 0500) == 0;
            return;
        }
        done_ = setImmutable(true);
    }
    ~Unremovable() {
        if (done_) {
            geteuid() != 0 ? (void)chmod(folder_.c_str(), 0700) : (void)setImmutable(false);
        }
    }
    bool done() const { return done_; }

private:
    bool setImmutable(bool on) {
        const int fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        set = set && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0) {
            close(fd);
        }
        return set;
    }

    std::string folder_;
    std::string file_;
    bool done_ = false;
};

// Sent, a file that cannot be removed would go again at every send: it is not sent at all.
TEST_F(OutboxClaimTest, AFileTheOutboxWillNotLetGoIsNeverSent) {
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    const std::string stuck = queue("stuck", 1);
    Unremovable unremovable(outbox(), outbox() + stuck);
    if (!unremovable.done()) {
        GTEST_SKIP() << "no way to make a file unremovable here";
    }
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        const SendLoopResult result = RunSendLoop(outbox(), settings, options);
        ASSERT_EQ(result.outcomes.size(), 1u);
        EXPECT_FALSE(result.outcomes[0].sent);
        EXPECT_EQ(peer.messageCount(), 0);
        EXPECT_EQ(QueuedFileNames(outbox()), std::vector<std::string>{stuck});
        const std::vector<std::string> errors = reporter.texts(2);
        ASSERT_EQ(errors.size(), static_cast<std::size_t>(run));
        EXPECT_EQ(errors.back().rfind("The message file " + outbox() + stuck +
                                          " is not sent: the outbox does not let it be removed (",
                                      0),
                  0u)
            << errors.back();
        EXPECT_NE(errors.back().find("), so it would be sent again at every send.  It stays "
                                     "queued."),
                  std::string::npos)
            << errors.back();
    }
}

// The reader does not follow a link out of the outbox, and the sender removes nothing of it.
TEST_F(OutboxClaimTest, ALinkOrAFolderNamedLikeASpoolFileIsNeverSent) {
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    const std::string elsewhere = directory + "/elsewhere/";
    SpoolRecord record;
    record.recipients = {"bob@example.net"};
    record.sender = "ann@example.org";
    record.subject = "from elsewhere";
    record.message = "Subject: from elsewhere\r\n\r\ntext\r\n";
    std::string error;
    ASSERT_EQ(WriteSpoolFile(elsewhere, "]MA1", record, error), "]MA1");
    std::filesystem::create_directories(outbox());
    std::filesystem::create_symlink(elsewhere + "]MA1.spl", outbox() + "]MA1.spl");
    std::filesystem::create_directories(outbox() + "]MA2.spl");

    const SendLoopResult result = RunSendLoop(outbox(), settings, options);
    EXPECT_EQ(peer.messageCount(), 0);
    ASSERT_EQ(result.outcomes.size(), 1u); // a folder is no queued message at all
    EXPECT_FALSE(result.outcomes[0].sent);
    EXPECT_TRUE(std::filesystem::is_symlink(outbox() + "]MA1.spl"));
    EXPECT_TRUE(std::filesystem::exists(elsewhere + "]MA1.spl"));
    EXPECT_EQ(reporter.texts(1),
              std::vector<std::string>{"Error reading message file: " + outbox() +
                                       "]MA1.spl: not a regular file (a symbolic link)"});
    EXPECT_FALSE(ReadSpoolFile(outbox(), "]MA1.spl", record, &error));
    EXPECT_EQ(error, "not a regular file (a symbolic link)");
}

} // namespace
