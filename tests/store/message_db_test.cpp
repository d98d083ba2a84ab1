// The message database: read state kept across reads and reopens, keys, and damaged files.
#include "store/message_db.h"

#include "store_test_support.h"

#include "common/permissions_apply.h"

#include <gtest/gtest.h>

#include "b+tree/btlib.h"
#include "ldt/ldt.h"

#include <csignal>
#include <cstdint>
#include <fcntl.h>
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

// A data folder where the library cannot make its journal (the user may write the database but
// not the folder): a change that would split a page is refused with the reason and leaves the
// file whole. The error log says so once per open of the file, however many changes fail; a
// read's changes, which its end cannot write, once more.
TEST_F(MessageDbTest, AFolderThatRefusesTheJournalIsLoggedOncePerOpen) {
    const std::string folder = path("data");
    std::filesystem::create_directory(folder);
    const std::string database = folder + "/vivadezi.db";
    ASSERT_TRUE(OpenDB(database, 10, false));
    ASSERT_TRUE(g_messageDb.store("/kept:1:19990503", 19990503));
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
    struct Unlock {
        std::string folder;
        ~Unlock() { chmod(folder.c_str(), 0700); }
    } unlock{folder};
    PermissionsApply permissionsApply;
    ASSERT_LT(open((folder + "/probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600), 0)
        << "the folder must refuse new files";

    auto key = [](int number) {
        return "/home/me/mail/lists/some-list.dig:" + std::to_string(number) + ":19990503";
    };
    for (int number = 1; number <= 600; ++number) {
        EXPECT_EQ(g_messageDb.lookUpOrStore(key(number), 19990601), 1);
    }
    const std::string line = "Message database not updated: btree file error: " + database +
                             "-journal: " + std::strerror(EACCES) + " (errno " +
                             std::to_string(EACCES) + ")";
    auto errorTexts = [this] {
        std::vector<std::string> texts;
        for (const RecordingReporter::Line& error : reporter.errorLog()) {
            EXPECT_EQ(error.level, 2);
            texts.push_back(error.text);
        }
        return texts;
    };
    EXPECT_EQ(errorTexts(), std::vector<std::string>{line});
    EXPECT_EQ(g_messageDb.value(key(1)), 19990601 | UnreadBit) << "stored before the split";

    ASSERT_TRUE(BeginDatabaseRead(database, 10));
    for (int number = 1000; number < 1050; ++number) {
        g_messageDb.lookUpOrStore(key(number), 19990601);
    }
    ASSERT_TRUE(EndDatabaseRead());
    EXPECT_EQ(errorTexts(), (std::vector<std::string>{line, line}));
    EXPECT_EQ(g_messageDb.value(key(1000)), std::nullopt) << "the read's changes were lost";
    EXPECT_EQ(g_messageDb.value("/kept:1:19990503"), 19990503);
    EXPECT_FALSE(std::filesystem::exists(database + ".damaged"));
}

// A mailbox of numbered mails from one list.
std::string NumberedMailbox(int mails) {
    std::string box;
    for (int number = 1; number <= mails; ++number) {
        box += "From a@example.org Mon May  3 10:00:00 1999\nDate: Mon, 3 May 1999 10:00:00 "
               "+0000\nFrom: a@example.org\nSender: list@example.org\nSubject: Mail " +
               std::to_string(number) + "\n\nText\n\n";
    }
    return box;
}

int32_t WordAt(const std::string& bytes, std::size_t offset) {
    uint32_t word = 0;
    for (int i = 3; i >= 0; --i) {
        word = (word << 8) |
               static_cast<unsigned char>(bytes.at(offset + static_cast<std::size_t>(i)));
    }
    return static_cast<int32_t>(word);
}

void PutWord(std::string& bytes, std::size_t offset, int32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(offset + static_cast<std::size_t>(i)) =
            static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
    }
}

// The leaves of a database file in key order (the file format of the B+tree library).
std::vector<int32_t> Leaves(const std::string& file) {
    int32_t page = WordAt(file, 16); // the root
    while (WordAt(file, static_cast<std::size_t>(page) + 8) != -1) {
        const auto at = static_cast<std::size_t>(page);
        const int32_t count = WordAt(file, at + 12);
        const int32_t keyBytes = WordAt(file, at + 16);
        const std::size_t values = at + 20 + static_cast<std::size_t>(keyBytes + 4 - keyBytes % 4) +
                                   4 * static_cast<std::size_t>(count);
        page = count > 0 ? WordAt(file, values) : WordAt(file, at + 8);
    }
    std::vector<int32_t> leaves;
    for (; page != -1; page = WordAt(file, static_cast<std::size_t>(page) + 4)) {
        leaves.push_back(page);
    }
    return leaves;
}

MessageRecord* MessageNumbered(int number) {
    for (MessageRecord* message : AllMessages()) {
        if (message->subject == "Mail " + std::to_string(number)) {
            return message;
        }
    }
    return nullptr;
}

// A page damaged deep in the tree is found by the lookups of a read: the file is set aside, a new
// one takes its place and the read goes on, storing what it looks up from there on. What was
// looked up before keeps its state for the session and is stored again when marked.
TEST_F(MessageDbTest, DamageFoundByLookupsSetsTheFileAsideAndTheReadGoesOn) {
    ldt_set_fixed_clock(19990601, 0);
    const std::string file = writeFile("list.mbox", NumberedMailbox(1000));
    ASSERT_TRUE(OpenMessageDatabaseAtStartup(databasePath(), 10));
    readAsTheJobDoes(file);
    ASSERT_EQ(AllMessages().size(), 1000u);
    for (int number : {1, 500, 950}) {
        ASSERT_TRUE(
            g_messageDb.setUnreadBit(BuildMessageKey(*MessageNumbered(number)), false, 19990601));
    }
    CloseDB();

    // The last leaf holds the greatest keys, those of the sequence numbers that begin with 9.
    std::string bytes = readFile(databasePath());
    const std::vector<int32_t> leaves = Leaves(bytes);
    ASSERT_GE(leaves.size(), 3u);
    PutWord(bytes, static_cast<std::size_t>(leaves.back()) + 12, 0x7fffffff); // its key count
    writeFile("vivadezi.db", bytes);

    ASSERT_TRUE(OpenMessageDatabaseAtStartup(databasePath(), 10)) << "found only by a lookup";
    EXPECT_TRUE(reporter.errorLog().empty());
    clearTree();
    ldt_set_fixed_clock(19990602, 0);
    readAsTheJobDoes(file);

    ASSERT_EQ(AllMessages().size(), 1000u) << "the read goes on";
    EXPECT_EQ(MessageNumbered(1)->unread, 0) << "looked up before the damage";
    EXPECT_EQ(MessageNumbered(500)->unread, 0);
    EXPECT_EQ(MessageNumbered(950)->unread, 1) << "its page was lost";
    EXPECT_EQ(readFile(databasePath() + ".damaged"), bytes) << "kept as it was";
    EXPECT_EQ(reporter.warnings(), std::vector<std::string>{"btree page is corrupt"});
    const auto errors = reporter.errorLog();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].level, 2);
    EXPECT_EQ(errors[0].text, "Corrupted message database, recreated!");
    EXPECT_EQ(errors[1].level, 2);
    EXPECT_EQ(errors[1].text, "Damaged message database kept as " + databasePath() + ".damaged");
    // The new file holds what was looked up after the damage was found.
    EXPECT_EQ(g_messageDb.value(BuildMessageKey(*MessageNumbered(950))), 19990602 | UnreadBit);
    EXPECT_FALSE(g_messageDb.value(BuildMessageKey(*MessageNumbered(1))).has_value());

    // Marking stores a key the new file does not hold.
    ListGroup* group = FindGroup("list@example.org");
    ASSERT_NE(group, nullptr);
    ThreadGroup* thread = group->threads.find("Mail 1");
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(MarkStoredMessageUnread(*group, *thread, *MessageNumbered(1)));
    EXPECT_TRUE(MarkStoredMessageRead(*group, *thread, *MessageNumbered(1)));
    EXPECT_EQ(g_messageDb.value(BuildMessageKey(*MessageNumbered(1))), 19990602);

    // The next start finds nothing wrong and keeps what was stored.
    CloseDB();
    clearTree();
    ASSERT_TRUE(OpenMessageDatabaseAtStartup(databasePath(), 10));
    readAsTheJobDoes(file);
    EXPECT_EQ(MessageNumbered(1)->unread, 0);
    EXPECT_EQ(MessageNumbered(950)->unread, 1);
    EXPECT_EQ(reporter.warnings().size(), 1u);
    EXPECT_EQ(reporter.errorLog().size(), 2u);
}

// The key type in the file is not trusted: the database holds byte-string keys, and a file that
// says otherwise (one flipped byte) is damaged, at start-up as when a read opens it again.
TEST_F(MessageDbTest, AFileOfAnotherKeyTypeIsSetAside) {
    const std::string file = copyFixture("from-in-body.mbox");
    ASSERT_TRUE(OpenMessageDatabaseAtStartup(databasePath(), 10));
    readAsTheJobDoes(file);
    ASSERT_EQ(AllMessages().size(), 3u);
    CloseDB();
    auto flipKeyType = [this] {
        std::string bytes = readFile(databasePath());
        PutWord(bytes, 12, BT_KEY_INT);
        writeFile("vivadezi.db", bytes);
        return bytes;
    };

    const std::string first = flipKeyType();
    ASSERT_TRUE(OpenMessageDatabaseAtStartup(databasePath(), 10));
    EXPECT_EQ(readFile(databasePath() + ".damaged"), first);
    clearTree();
    readAsTheJobDoes(file);
    EXPECT_EQ(AllMessages().size(), 3u);
    EXPECT_TRUE(g_messageDb.value(BuildMessageKey(*AllMessages()[0])).has_value());

    // Damaged while the program runs: the read's own open sets it aside.
    CloseDB();
    const std::string second = flipKeyType();
    clearTree();
    readAsTheJobDoes(file);
    EXPECT_EQ(readFile(databasePath() + ".damaged.2"), second);
    EXPECT_EQ(AllMessages().size(), 3u);
    EXPECT_TRUE(g_messageDb.isOpen());
    EXPECT_TRUE(g_messageDb.value(BuildMessageKey(*AllMessages()[0])).has_value());
    std::vector<std::string> logged;
    for (const auto& line : reporter.errorLog()) {
        logged.push_back(line.text);
    }
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "Corrupted message database, recreated!",
                          "Damaged message database kept as " + databasePath() + ".damaged",
                          "Corrupted message database, recreated!",
                          "Damaged message database kept as " + databasePath() + ".damaged.2"}));
}

// Marking a message read or unread that cannot be stored is shown to the user, once until a
// state is stored again; the error stream names every message.
TEST_F(MessageDbTest, AMarkThatCannotBeStoredIsShownOnce) {
    const std::string file = copyFixture("from-in-body.mbox");
    readFiles({file}); // no database yet
    ASSERT_EQ(AllMessages().size(), 3u);
    // A file of pages too small for these keys: every one is refused.
    bt_handle* tiny = bt_optopen(databasePath().c_str(), BT_OPT_PAGESIZE, 128, BT_OPT_OPENFLAGS,
                                 O_CREAT, BT_OPT_END);
    ASSERT_NE(tiny, nullptr);
    ASSERT_EQ(bt_close(tiny), 0);
    ASSERT_TRUE(OpenMessageDatabaseAtStartup(databasePath(), 10));

    ListGroup* group = FindGroup("hikers-owner@lists.example.org");
    ASSERT_NE(group, nullptr);
    const std::vector<MessageRecord*> messages = MessagesOf(*group);
    for (MessageRecord* message : messages) {
        ThreadGroup* thread = group->threads.find(*message->subject);
        EXPECT_TRUE(MarkStoredMessageRead(*group, *thread, *message)) << "the tree changes";
    }
    ASSERT_EQ(reporter.warnings().size(), 1u);
    EXPECT_EQ(reporter.warnings()[0],
              "The read state could not be stored in the message database: btree key too big");
    for (MessageRecord* message : messages) {
        EXPECT_NE(diagnostics().find("Error updating key: " + BuildMessageKey(*message)),
                  std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(databasePath() + ".damaged")) << "no damage";
}

TEST_F(MessageDbTest, ClosedDatabaseFilesMessagesUnread) {
    const std::string file = copyFixture("single-folded.msg");
    readFiles({file});
    ASSERT_EQ(AllMessages().size(), 1u);
    EXPECT_EQ(AllMessages()[0]->unread, 1);
    EXPECT_TRUE(reporter.warnings().empty());
}

} // namespace
