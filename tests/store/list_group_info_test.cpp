// The header values of a mailing list, and taking whole files out of it.
#include "store/list_group_info.h"

#include "store_test_support.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// ---------------------------------------------------------------- header pairs

struct PairsCase {
    const char* name;
    std::optional<std::string> replyTo;
    std::optional<std::string> from;
    std::string sender;
    std::optional<std::string> to;
    int files;
    std::vector<std::pair<std::string, std::string>> expected;
};

// Gives gtest a readable name for a failing row; without this overload it would print the row as
// raw bytes.
void PrintTo(const PairsCase& row, std::ostream* out) {
    *out << row.name;
}

class HeaderPairsTest : public ::testing::TestWithParam<PairsCase> {};

// The rows show the pattern: a label is left out when its value is absent or an empty string, the
// rest come as Sender, Reply-to, From, To, and "Number of files:" is always last, even at 0.
TEST_P(HeaderPairsTest, OnlyValuesPresentThenTheFileCount) {
    const PairsCase& row = GetParam();
    ListGroup group;
    group.replyTo = row.replyTo;
    group.from = row.from;
    group.sender = row.sender;
    group.to = row.to;
    for (int i = 0; i < row.files; ++i) {
        auto entry = std::make_unique<FileEntry>();
        // The paths only need to differ; the expected pairs depend only on how many entries are
        // added.
        entry->path = "/mail/" + std::to_string(i) + ".dig";
        group.files.add(std::move(entry));
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const HeaderPair& pair : ListGroupHeaderPairs(group)) {
        pairs.emplace_back(pair.label, pair.value);
    }
    EXPECT_EQ(pairs, row.expected);
}

// The name lambda turns each row's name into its test name, so row names must stay unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, HeaderPairsTest,
    ::testing::Values(PairsCase{"AllFourInOrder",
                                "list@example.org",
                                "digest@example.org",
                                "owner@example.org",
                                "members@example.org",
                                12,
                                {{"Sender:", "owner@example.org"},
                                 {"Reply-to:", "list@example.org"},
                                 {"From:", "digest@example.org"},
                                 {"To:", "members@example.org"},
                                 {"Number of files:", "12"}}},
                      PairsCase{"NoneButTheCount",
                                std::nullopt,
                                std::nullopt,
                                "",
                                std::nullopt,
                                0,
                                {{"Number of files:", "0"}}},
                      PairsCase{"EmptyTextsCountAsAbsent",
                                "",
                                std::nullopt,
                                "Messages",
                                "",
                                1,
                                {{"Sender:", "Messages"}, {"Number of files:", "1"}}}),
    [](const ::testing::TestParamInfo<PairsCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------- removing files

// Three files of one list, one of which also feeds a second list:
//   a.mbox       list: Alpha, Beta, Beta
//   b.msg        list: Alpha
//   shared.mbox  list: Delta; other: Epsilon
class RemoveFilesTest : public StoreTest {
protected:
    // Builds one mbox mail whose Sender value decides the list it is filed under, which list() and
    // other() look up later. The from argument lets two mails with the same subject differ, as the
    // third mail of a.mbox does.
    static std::string Mail(const std::string& sender, const std::string& subject,
                            const std::string& from = "someone@example.org") {
        return "From " + from +
               " Mon May  3 10:00:00 1999\n"
               "Date: Mon, 3 May 1999 10:00:00 +0000\n"
               "From: " +
               from + "\nSender: " + sender + "\nSubject: " + subject + "\n\nText of " + subject +
               "\n\n";
    }

    void SetUp() override {
        StoreTest::SetUp();
        // a.mbox gives list three messages in threads Alpha and Beta, b.msg one more Alpha, and
        // shared.mbox one Delta for list plus one Epsilon for other. That makes 3 + 1 + 1 = 5 for
        // list, checked below.
        a = writeFile("a.mbox", Mail("list@example.org", "Alpha") +
                                    Mail("list@example.org", "Beta") +
                                    Mail("list@example.org", "Beta", "second@example.org"));
        b = writeFile("b.msg", Mail("list@example.org", "Alpha", "b@example.org"));
        shared = writeFile("shared.mbox", Mail("list@example.org", "Delta") +
                                              Mail("other@example.org", "Epsilon"));
        readFiles({a, b, shared});
        ASSERT_NE(list(), nullptr);
        ASSERT_NE(other(), nullptr);
        ASSERT_EQ(list()->messageCount, 5);
    }

    // These look the group up on every call instead of keeping a pointer, because a removal can
    // delete the group; after that they return null.
    static ListGroup* list() { return FindGroup("list@example.org"); }
    static ListGroup* other() { return FindGroup("other@example.org"); }

    // Subject and unread count of every thread, and the files, of a group.
    static std::map<std::string, int> ThreadUnreadCounts(const ListGroup& group) {
        // A std::map keys the result by subject, so the comparison does not depend on thread
        // order.
        std::map<std::string, int> counts;
        for (const ThreadGroup* thread : group.threads) {
            counts[thread->subject] = thread->unreadCount;
        }
        return counts;
    }
    static std::vector<std::string> Files(const ListGroup& group) {
        std::vector<std::string> files;
        // Only the file name is kept, since the full paths lie in a temporary directory that
        // differs from run to run.
        for (const FileEntry* entry : group.files) {
            files.push_back(std::filesystem::path(entry->path).filename().string());
        }
        return files;
    }

    // Marks the message of b.msg read, as opening it does.
    static void MarkMessageOfBRead() {
        for (ThreadGroup* thread : list()->threads) {
            for (MessageRecord* message : thread->messages) {
                // Only b.msg's Alpha message is marked read, so list's unread count drops from 5
                // to 4, as the PathNotListed row expects.
                if (message->filePath.ends_with("/b.msg")) {
                    ASSERT_TRUE(MarkStoredMessageRead(*list(), *thread, *message));
                }
            }
        }
    }

    // These are the full paths returned by writeFile, which the removal tests compare against the
    // stored paths.
    std::string a, b, shared;
};

struct RemovalCase {
    const char* name;
    std::vector<std::string> removed; // file names in the temporary directory
    // The number of files the call actually took out of the group; paths it does not list are not
    // counted.
    int filesRemoved;
    // When true, the fields below are not checked, so a row that removes the group leaves them
    // empty.
    bool groupRemoved;
    // What stays of the list (when it stays): thread -> unread count, counts, files.
    std::map<std::string, int> threads;
    int messageCount;
    int unreadCount;
    std::vector<std::string> files;
};

void PrintTo(const RemovalCase& row, std::ostream* out) {
    *out << row.name;
}

class RemoveFilesTableTest : public RemoveFilesTest,
                             public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(RemoveFilesTableTest, MessagesThreadsFilesAndCounts) {
    const RemovalCase& row = GetParam();
    // Read state marked since the read is kept through the new count.
    MarkMessageOfBRead();
    // Each name is turned into its full path in the temporary directory, because removal compares
    // whole paths.
    std::unordered_set<std::string> paths;
    for (const std::string& name : row.removed) {
        paths.insert(path(name));
    }
    const FileRemoval removal = RemoveFilesFromListGroup(ListGroupRef::to(list()), paths);

    EXPECT_TRUE(removal.groupFound);
    EXPECT_EQ(removal.filesRemoved, row.filesRemoved);
    EXPECT_EQ(removal.groupRemoved, row.groupRemoved);
    // When the list goes, only the other list remains, hence a count of 1.
    if (row.groupRemoved) {
        EXPECT_EQ(list(), nullptr);
        EXPECT_EQ(g_listGroups.count(), 1);
    } else {
        ASSERT_NE(list(), nullptr);
        EXPECT_EQ(ThreadUnreadCounts(*list()), row.threads);
        EXPECT_EQ(list()->messageCount, row.messageCount);
        EXPECT_EQ(list()->unreadCount, row.unreadCount);
        EXPECT_EQ(Files(*list()), row.files);
    }
    // The second list keeps the file it shares, and its messages.
    ASSERT_NE(other(), nullptr);
    // The other list keeps shared.mbox and its Epsilon message in every row, including the row
    // that removes shared.mbox from list.
    EXPECT_EQ(Files(*other()), std::vector<std::string>{"shared.mbox"});
    EXPECT_EQ(other()->messageCount, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RemoveFilesTableTest,
    ::testing::Values(RemovalCase{"FileSpreadOverSeveralThreads",
                                  {"a.mbox"},
                                  1,
                                  false,
                                  {{"Alpha", 0}, {"Delta", 1}},
                                  2,
                                  1,
                                  {"b.msg", "shared.mbox"}},
                      RemovalCase{"ThreadKeepsMessagesOfOtherFiles",
                                  {"b.msg"},
                                  1,
                                  false,
                                  {{"Alpha", 1}, {"Beta", 2}, {"Delta", 1}},
                                  4,
                                  4,
                                  {"a.mbox", "shared.mbox"}},
                      RemovalCase{"PathSharedWithAnotherList",
                                  {"shared.mbox"},
                                  1,
                                  false,
                                  {{"Alpha", 1}, {"Beta", 2}},
                                  4,
                                  3,
                                  {"a.mbox", "b.msg"}},
                      RemovalCase{"SeveralFilesAtOnce",
                                  {"a.mbox", "b.msg"},
                                  2,
                                  false,
                                  {{"Delta", 1}},
                                  1,
                                  1,
                                  {"shared.mbox"}},
                      RemovalCase{"PathNotListed",
                                  {"c.msg"},
                                  0,
                                  false,
                                  {{"Alpha", 1}, {"Beta", 2}, {"Delta", 1}},
                                  5,
                                  4,
                                  {"a.mbox", "b.msg", "shared.mbox"}},
                      RemovalCase{
                          "LastFilesOfTheGroup", {"a.mbox", "b.msg", "shared.mbox"}, 3, true}),
    [](const ::testing::TestParamInfo<RemovalCase>& row) { return std::string(row.param.name); });

// RemoveFileFromListGroup gives 0 until the call that leaves the group with no files, which gives
// 1. The emptied group stays listed, so unlisting it is left to the caller.
TEST_F(RemoveFilesTest, OneFileAtATimeLeavesTheEmptiedGroupToTheCaller) {
    ListGroup& group = *list();
    EXPECT_EQ(RemoveFileFromListGroup(group, a), 0);
    // Removing the same path again matches no entry and changes nothing.
    EXPECT_EQ(RemoveFileFromListGroup(group, a), 0) << "a second removal finds nothing";
    EXPECT_EQ(RemoveFileFromListGroup(group, b), 0);
    EXPECT_EQ(RemoveFileFromListGroup(group, shared), 1);
    EXPECT_EQ(list(), &group) << "the group stays listed";
    EXPECT_TRUE(group.threads.empty());
    EXPECT_TRUE(group.files.empty());
    EXPECT_EQ(group.messageCount, 0);
    EXPECT_EQ(group.unreadCount, 0);
}

TEST_F(RemoveFilesTest, PathsAreComparedExactly) {
    // Neither a path in another case nor one with a trailing slash matches, so no message is
    // removed.
    EXPECT_EQ(RemoveFilesFromListGroup(ListGroupRef::to(list()), {path("A.MBOX"), path("b.msg/")})
                  .filesRemoved,
              0);
    EXPECT_EQ(list()->messageCount, 5);
}

TEST_F(RemoveFilesTest, AGroupThatIsGoneIsLeftAlone) {
    // Removed by an earlier removal.
    const ListGroupRef removedRef = ListGroupRef::to(other());
    // The other list holds only shared.mbox, so removing that file removes the whole group.
    EXPECT_TRUE(RemoveFilesFromListGroup(removedRef, {shared}).groupRemoved);
    EXPECT_EQ(ResolveListGroup(removedRef), nullptr);
    // Using a reference to a group that is already gone reports groupFound as false and touches no
    // other group.
    const FileRemoval again = RemoveFilesFromListGroup(removedRef, {shared});
    EXPECT_FALSE(again.groupFound);
    EXPECT_EQ(list()->messageCount, 5) << "the other list's share of the file stays";

    // The tree cleared and read again: a new group may stand at the old address, and is not
    // the one the reference names.
    const ListGroupRef clearedRef = ListGroupRef::to(list());
    // After the groups are cleared and the files read again, a new group may sit at the same
    // address. The old reference must still not resolve to it, as the next checks show.
    ClearListGroups();
    ForgetScannedFiles();
    readFiles({a, b, shared});
    ASSERT_NE(list(), nullptr);
    EXPECT_EQ(ResolveListGroup(clearedRef), nullptr);
    EXPECT_FALSE(RemoveFilesFromListGroup(clearedRef, {a, b, shared}).groupFound);
    EXPECT_EQ(list()->messageCount, 5);
    // A default-constructed reference resolves to no group.
    EXPECT_EQ(ResolveListGroup(ListGroupRef{}), nullptr);
}

} // namespace
