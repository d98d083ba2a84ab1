// Threads at work on one store: the GUI thread marking messages while a read job merges files
// into the tree and the expiry walks and deletes. Meant to run under the sanitizers.
#include "store_test_support.h"

#include <gtest/gtest.h>

#include "ldt/ldt.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>

namespace {

using namespace std::chrono_literals;

// Writes large mailbox files, and after each test puts back the default expiry poll interval and
// the real clock before the store is reset.
class StressTest : public StoreTest {
protected:
    void TearDown() override {
        SetExpiryPollInterval(15000ms);
        ldt_clear_fixed_clock();
        StoreTest::TearDown();
    }

    std::string databasePath() const { return path("vivadezi.db"); }

    // A mailbox file of one list with `mails` mails over a few subjects.
    std::string writeMailbox(const std::string& name, int mails) {
        std::string text;
        for (int number = 1; number <= mails; ++number) {
            const std::string sender = "person" + std::to_string(number % 17) + "@example.org";
            text += "From " + sender +
                    " Mon May  3 10:00:00 1999\n"
                    "Date: Mon, " +
                    std::to_string(1 + number % 28) +
                    " May 1999 10:" + std::to_string(10 + number % 50) +
                    ":00 +0000\n"
                    "From: " +
                    sender +
                    "\n"
                    "Sender: " +
                    name +
                    "-owner@lists.example.org\n"
                    "Subject: Topic " +
                    std::to_string(number % 9) +
                    "\n\n"
                    "Message " +
                    std::to_string(number) + " of " + name + ".\n\n";
        }
        return writeFile(name + ".mbox", text);
    }
};

TEST_F(StressTest, MarkingWhileAReadAndAnExpiryRun) {
    // The fixed clock makes every mark store the date 19990531, which the final checks expect.
    ldt_set_fixed_clock(19990531, 0);
    // A 1 ms poll keeps expiry runs going while the read and the marks run.
    SetExpiryPollInterval(1ms);
    std::vector<std::string> files;
    for (const char* name : {"alpha", "beta", "gamma"}) {
        files.push_back(writeMailbox(name, 150));
    }
    ASSERT_TRUE(OpenMessageDatabaseAtStartup(databasePath(), 10));
    // These 2000 old entries, dated 19990101, give the expiry something to delete.
    for (int number = 0; number < 2000; ++number) {
        ASSERT_TRUE(g_messageDb.store("/old/list.dig:" + std::to_string(number) + ":0", 19990101));
    }
    ASSERT_TRUE(BeginDatabaseRead(databasePath(), 10));
    readFiles(files);
    ASSERT_TRUE(EndDatabaseRead());

    std::vector<std::tuple<ListGroup*, ThreadGroup*, MessageRecord*>> marked;
    {
        // The records are gathered under the tree's mutex. The marks below then use these pointers
        // while the reader appends to the same groups.
        std::lock_guard lock(g_listGroupsMutex);
        for (ListGroup* group : g_listGroups) {
            for (ThreadGroup* thread : group->threads) {
                for (MessageRecord* message : thread->messages) {
                    marked.emplace_back(group, thread, message);
                }
            }
        }
    }
    // Three files of 150 mails each.
    ASSERT_EQ(marked.size(), 450u);

    std::atomic<bool> reading{true};
    // Each of the 12 rounds forgets the scanned files and reads all three again, so every group
    // gains 150 more records per round.
    std::thread reader([&] {
        for (int round = 0; round < 12; ++round) {
            BeginDatabaseRead(databasePath(), 10);
            ForgetScannedFiles();
            readFiles(files);
            EndDatabaseRead();
        }
        reading = false;
    });
    std::thread expiry([&] {
        // Expiry runs are started and waited for one after another until the reader is done.
        while (reading) {
            StartExpiry(30);
            WaitForExpiry();
        }
    });
    int marks = 0;
    while (reading) {
        // Read and unread alternate by the parity of marks. The extra step at every seventh mark
        // shifts which records end up read.
        for (auto& [group, thread, message] : marked) {
            if (marks % 2 == 0) {
                MarkStoredMessageRead(*group, *thread, *message);
            } else {
                MarkStoredMessageUnread(*group, *thread, *message);
            }
            ++marks;
            if (marks % 7 == 0) {
                ++marks; // vary which messages end read
            }
        }
    }
    reader.join();
    expiry.join();

    // The counts agree with the records, and the database with every marked record.
    std::lock_guard lock(g_listGroupsMutex);
    for (ListGroup* group : g_listGroups) {
        int groupUnread = 0;
        int groupMessages = 0;
        for (ThreadGroup* thread : group->threads) {
            int threadUnread = 0;
            for (MessageRecord* message : thread->messages) {
                threadUnread += message->unread;
            }
            EXPECT_EQ(thread->unreadCount, threadUnread) << thread->subject;
            groupUnread += threadUnread;
            groupMessages += thread->messages.count();
        }
        EXPECT_EQ(group->unreadCount, groupUnread) << group->sender;
        EXPECT_EQ(group->messageCount, groupMessages) << group->sender;
        // One read before the threads started plus twelve rounds gives 13 times 150 records per
        // group.
        EXPECT_EQ(groupMessages, 13 * 150);
    }
    for (auto& [group, thread, message] : marked) {
        const auto stored = g_messageDb.value(BuildMessageKey(*message));
        ASSERT_TRUE(stored.has_value());
        // The unread flag is the UnreadBit of the stored value. The remaining bits hold the date
        // of the last mark.
        EXPECT_EQ((*stored & UnreadBit) != 0, message->unread != 0);
        EXPECT_EQ(*stored & ~UnreadBit, 19990531);
    }
    EXPECT_FALSE(g_messageDb.value("/old/list.dig:1:0").has_value()) << "the expiry ran";
    EXPECT_TRUE(reporter.warnings().empty());
}

// Asks the read to stop while it files the tenth file, as the main window does at exit.
class StoppingReporter : public RecordingReporter {
public:
    void logStatus(int level, const std::string& text) override {
        RecordingReporter::logStatus(level, text);
        // rfind from position 0 tests only for the prefix, so the stop is requested when the
        // status for the tenth file appears.
        if (text.rfind("Scanning # 10 ", 0) == 0) {
            RequestReadStop();
        }
    }
};

TEST_F(StressTest, StoppedReadLeavesTheDatabaseWhole) {
    std::vector<std::string> files;
    for (int number = 0; number < 40; ++number) {
        files.push_back(writeMailbox("list" + std::to_string(100 + number), 200));
    }
    StoppingReporter stopping;
    // The store reports to the stopping reporter for the whole read.
    SetStoreReporter(&stopping);
    ASSERT_TRUE(OpenMessageDatabaseAtStartup(databasePath(), 10));
    std::thread job([&] {
        BeginDatabaseRead(databasePath(), 10);
        readFiles(files);
        EndDatabaseRead();
    });
    job.join();
    // The stop flag is cleared so that the read at the end is not stopped too.
    ClearReadStop();

    EXPECT_FALSE(g_databaseBusy);
    ASSERT_TRUE(g_messageDb.isOpen());
    const std::vector<MessageRecord*> filed = AllMessages();
    EXPECT_EQ(filed.size(), 10u * 200u) << "the file being filed is finished, no other";
    // Closing and reopening shows that the filed records were written to the database file.
    CloseDB();
    ASSERT_TRUE(OpenMessageDatabaseAtStartup(databasePath(), 10));
    for (MessageRecord* message : filed) {
        ASSERT_TRUE(g_messageDb.value(BuildMessageKey(*message)).has_value());
    }
    EXPECT_FALSE(std::filesystem::exists(databasePath() + ".damaged"));
    EXPECT_TRUE(stopping.errorLog().empty());

    // The files the stop left unread are read by the next read, the others are not read again.
    readFiles(files);
    EXPECT_EQ(AllMessages().size(), 40u * 200u);
    // The store goes back to the fixture's reporter before the local one is destroyed.
    SetStoreReporter(&reporter);
}

} // namespace
