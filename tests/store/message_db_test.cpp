// The message database: read state kept across reads and reopens, keys, and damaged files.
#include "store/message_db.h"

#include "store_test_support.h"

#include <gtest/gtest.h>

#include "ldt/ldt.h"

#include <csignal>
#include <sys/resource.h>

namespace {

class MessageDbTest : public StoreTest {
protected:
    void TearDown() override {
        ldt_clear_fixed_clock();
        StoreTest::TearDown();
    }

    std::string databasePath() const { return path("vivadezi.db"); }

    // One read as the read job does it: a deferred-write reopen around the read.
    void readAsTheJobDoes(const std::string& file) {
        ASSERT_TRUE(BeginDatabaseRead(databasePath(), 10));
        readFiles({file});
        ASSERT_TRUE(EndDatabaseRead());
    }

    // Clears the tree as the Open command does before it reads again.
    static void clearTree() {
        ClearListGroups();
        ForgetScannedFiles();
    }
};

TEST_F(MessageDbTest, ReadStateIsKeptAcrossReadsAndReopens) {
    const std::string file = copyFixture("from-in-body.mbox");
    ldt_set_fixed_clock(19990601, 0);
    ASSERT_TRUE(OpenMessageDatabaseAtStartup(databasePath(), 10));
    readAsTheJobDoes(file);

    ListGroup* group = FindGroup("hikers-owner@lists.example.org");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->unreadCount, 3);
    std::vector<MessageRecord*> messages = MessagesOf(*group);
    ASSERT_EQ(messages.size(), 3u);
    for (MessageRecord* message : messages) {
        EXPECT_EQ(message->unread, 1);
        EXPECT_EQ(g_messageDb.value(BuildMessageKey(*message)), 19990601 | UnreadBit);
    }

    // Mark Bob's reply read: record, thread, group and database follow.
    ThreadGroup* thread = group->threads.first();
    MessageRecord* bob = messages[1];
    EXPECT_TRUE(MarkStoredMessageRead(*group, *thread, *bob));
    EXPECT_FALSE(MarkStoredMessageRead(*group, *thread, *bob)) << "already read";
    EXPECT_EQ(bob->unread, 0);
    EXPECT_EQ(thread->unreadCount, 1);
    EXPECT_EQ(group->unreadCount, 2);
    EXPECT_EQ(g_messageDb.value(BuildMessageKey(*bob)), 19990601);

    // A later day, a restart and a new read: Bob's stays read, and no first-seen date moves.
    CloseDB();
    clearTree();
    ldt_set_fixed_clock(19990610, 0);
    ASSERT_TRUE(OpenMessageDatabaseAtStartup(databasePath(), 10));
    readAsTheJobDoes(file);
    group = FindGroup("hikers-owner@lists.example.org");
    ASSERT_NE(group, nullptr);
    messages = MessagesOf(*group);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0]->unread, 1);
    EXPECT_EQ(messages[1]->unread, 0);
    EXPECT_EQ(messages[2]->unread, 1);
    EXPECT_EQ(group->unreadCount, 2);
    EXPECT_EQ(g_messageDb.value(BuildMessageKey(*messages[0])), 19990601 | UnreadBit);

    // Marking it unread again sets only the bit.
    EXPECT_TRUE(MarkStoredMessageUnread(*group, *group->threads.first(), *messages[1]));
    EXPECT_EQ(g_messageDb.value(BuildMessageKey(*messages[1])), 19990601 | UnreadBit);
    EXPECT_EQ(group->unreadCount, 3);
}

TEST_F(MessageDbTest, KeysNameFileSequenceAndDate) {
    EXPECT_EQ(BuildMessageKey("/home/me/list.dig", 3, 19990503), "/home/me/list.dig:3:19990503");
    const std::string file = writeFile("nodate.msg", "From: a@example.org\nSubject: x\n\nText\n");
    ASSERT_TRUE(OpenDB(databasePath(), 10, false));
    readFiles({file});
    ASSERT_EQ(AllMessages().size(), 1u);
    EXPECT_EQ(BuildMessageKey(*AllMessages()[0]), file + ":1:0");
    EXPECT_TRUE(g_messageDb.value(file + ":1:0").has_value());
}

TEST_F(MessageDbTest, MissingFileIsCreated) {
    ASSERT_TRUE(OpenDB(databasePath(), 10, false));
    EXPECT_TRUE(std::filesystem::exists(databasePath()));
    EXPECT_EQ(diagnostics().rfind("OpenDB, fname: [" + databasePath() + "]\n" +
                                      "Error getting file status, file: " + databasePath() +
                                      "   errno: 2\n",
                                  0),
              0u);
    EXPECT_TRUE(reporter.warnings().empty());
}

TEST_F(MessageDbTest, DamagedFileIsSetAsideNeverDeleted) {
    const std::string garbage(40000, 'x');
    writeFile("vivadezi.db", garbage);
    ASSERT_TRUE(OpenMessageDatabaseAtStartup(databasePath(), 10));
    EXPECT_TRUE(g_messageDb.isOpen());
    EXPECT_EQ(readFile(databasePath() + ".damaged"), garbage);
    EXPECT_EQ(reporter.warnings(), std::vector<std::string>{"Error opening message database!"});
    const auto errors = reporter.errorLog();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].level, 2);
    EXPECT_EQ(errors[0].text, "Corrupted message database, recreated!");
    EXPECT_EQ(errors[1].level, 2);
    EXPECT_EQ(errors[1].text, "Damaged message database kept as " + databasePath() + ".damaged");
    EXPECT_NE(diagnostics().find("Error opening database file\n"), std::string::npos);

    // A second damaged file does not replace the first one set aside.
    CloseDB();
    writeFile("vivadezi.db", "y");
    ASSERT_TRUE(OpenMessageDatabaseAtStartup(databasePath(), 10));
    EXPECT_EQ(readFile(databasePath() + ".damaged"), garbage);
    EXPECT_EQ(readFile(databasePath() + ".damaged.2"), "y");
}

TEST_F(MessageDbTest, SystemErrorLeavesEverythingAlone) {
    const std::string unreachable = path("no-such-directory/vivadezi.db");
    EXPECT_FALSE(OpenMessageDatabaseAtStartup(unreachable, 10));
    EXPECT_FALSE(g_messageDb.isOpen());
    EXPECT_FALSE(std::filesystem::exists(path("no-such-directory")));
    EXPECT_TRUE(reporter.errorLog().empty());
    EXPECT_NE(diagnostics().find("Cannot open the message database " + unreachable),
              std::string::npos);
}

TEST_F(MessageDbTest, FailedLookupKeepsTheDatabase) {
    ASSERT_TRUE(OpenDB(databasePath(), 10, false));
    ASSERT_TRUE(g_messageDb.store("/kept:1:19990503", 19990503));
    // Keys longer than the library takes: the lookups fail, the messages count as unread.
    const std::string longKey(9000, 'k');
    EXPECT_EQ(g_messageDb.lookUpOrStore(longKey, 19990601), 1);
    EXPECT_EQ(g_messageDb.lookUpOrStore(longKey + "2", 19990601), 1);
    EXPECT_EQ(reporter.warnings().size(), 1u) << "one warning per read";
    EXPECT_NE(diagnostics().find("Error finding key: " + longKey + "\n"), std::string::npos);
    EXPECT_TRUE(g_messageDb.isOpen());
    EXPECT_EQ(g_messageDb.value("/kept:1:19990503"), 19990503);
    EXPECT_FALSE(std::filesystem::exists(databasePath() + ".damaged"));
}

TEST_F(MessageDbTest, FullDiskKeepsTheDatabase) {
    ASSERT_TRUE(OpenDB(databasePath(), 10, false));
    ASSERT_TRUE(g_messageDb.store("/kept:1:19990503", 19990503));
    // The file may not grow: the first page split fails as on a full disk.
    struct rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit limit = previous;
    limit.rlim_cur = std::filesystem::file_size(databasePath());
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    int failedAt = -1;
    for (int number = 1; number <= 2000 && failedAt < 0; ++number) {
        const std::string key =
            "/home/me/mail/lists/some-list.dig:" + std::to_string(number) + ":19990503";
        EXPECT_EQ(g_messageDb.lookUpOrStore(key, 19990601), 1);
        if (diagnostics().find("Error inserting into binary tree") != std::string::npos) {
            failedAt = number;
        }
    }
    g_messageDb.lookUpOrStore("/home/me/mail/lists/other.dig:1:0", 19990601);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_GT(failedAt, 0);
    EXPECT_EQ(reporter.warnings().size(), 1u);
    EXPECT_NE(diagnostics().find("Error inserting into binary tree: -1: 11   "), std::string::npos);
    const auto errors = reporter.errorLog();
    ASSERT_EQ(errors.size(), 1u) << "once per read";
    EXPECT_EQ(errors[0].level, 2);
    EXPECT_EQ(errors[0].text.rfind("Message database not updated: ", 0), 0u);
    EXPECT_TRUE(g_messageDb.isOpen());
    EXPECT_FALSE(std::filesystem::exists(databasePath() + ".damaged"));
    EXPECT_EQ(g_messageDb.value("/kept:1:19990503"), 19990503);
}

TEST_F(MessageDbTest, ClosedDatabaseFilesMessagesUnread) {
    const std::string file = copyFixture("single-folded.msg");
    readFiles({file});
    ASSERT_EQ(AllMessages().size(), 1u);
    EXPECT_EQ(AllMessages()[0]->unread, 1);
    EXPECT_TRUE(reporter.warnings().empty());
}

} // namespace
