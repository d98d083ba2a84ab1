// Filing messages into threads and mailing lists, and changing the tree afterwards.
#include "store/records.h"

#include "store_test_support.h"

#include <gtest/gtest.h>

#include <ctime>
#include <utime.h>

namespace {

// Adds to the shared store fixture a writer of single-mail files. The Sender header decides the
// list group, the Subject decides the thread, and the file time can be set.
class RecordsTest : public StoreTest {
protected:
    // A single mail of the list with the given sender header and subject.
    std::string writeMail(const std::string& name, const std::string& sender,
                          const std::string& subject, std::time_t modified = 0) {
        // Every mail gets the same Date and From headers, so only the sender, the subject and the
        // file time differ between the mails of a test.
        const std::string file = writeFile(name, "Date: Mon, 3 May 1999 10:00:00 +0000\n"
                                                 "From: someone@example.org\n"
                                                 "Sender: " +
                                                     sender +
                                                     "\n"
                                                     "Subject: " +
                                                     subject + "\n\nText\n");
        // A time of 0 leaves the file with the time it was written. Any other value sets both the
        // access and the modification time, so a test can give files a chosen date.
        if (modified != 0) {
            struct utimbuf times {
                modified, modified
            };
            utime(file.c_str(), &times);
        }
        return file;
    }
};

// Senders that differ only in case share one group, named by the first mail read. Subjects are
// matched exactly, so "hello" gets its own thread while "Re: Hello" joins "Hello". That gives two
// threads, three messages and three unread.
TEST_F(RecordsTest, SubjectsGroupExactlySendersIgnoringCase) {
    readFiles({writeMail("a.msg", "list@example.org", "Hello"),
               writeMail("b.msg", "LIST@Example.org", "hello"),
               writeMail("c.msg", "list@example.org", "Re: Hello")});
    ASSERT_EQ(g_listGroups.count(), 1);
    const ListGroup& group = *g_listGroups.first();
    EXPECT_EQ(group.sender, "list@example.org") << "the first mail names the group";
    EXPECT_EQ(Subjects(group), (std::vector<std::string>{"Hello", "hello"}));
    EXPECT_EQ(group.threads.first()->messages.count(), 2);
    EXPECT_EQ(group.messageCount, 3);
    EXPECT_EQ(group.unreadCount, 3);
}

TEST_F(RecordsTest, FilesAreListedOnceInDateOrder) {
    const std::time_t may3 = 925732800; // 3 May 1999, noon UTC
    // Two days of 86400 seconds before 3 May, so 1 May 1999.
    const std::time_t may1 = may3 - 2 * 86400;
    const std::string newer = writeMail("newer.msg", "list@example.org", "One", may3);
    const std::string older = writeMail("older.msg", "list@example.org", "Two", may1);
    const std::string sameDay = writeMail("same.msg", "list@example.org", "Three", may3);
    const std::string mailbox = copyFixture("from-in-body.mbox");
    readFiles({newer, older, sameDay, mailbox});
    const ListGroup* group = FindGroup("list@example.org");
    ASSERT_NE(group, nullptr);
    std::vector<std::string> files;
    for (const FileEntry* entry : group->files) {
        files.push_back(entry->path);
    }
    // newer and sameDay carry the same time, so they keep the order they were read in. older was
    // read second but goes first.
    EXPECT_EQ(files, (std::vector<std::string>{older, newer, sameDay}));
    // Three mails of one mailbox file list it once.
    const ListGroup* hikers = FindGroup("hikers-owner@lists.example.org");
    ASSERT_NE(hikers, nullptr);
    EXPECT_EQ(hikers->files.count(), 1);
}

TEST_F(RecordsTest, DeletingAThreadKeepsTheGroupAndItsCounts) {
    readFiles({writeMail("a.msg", "list@example.org", "Only")});
    // With one group holding one thread, only (1, 1) names something that exists. (1, 2) and (2,
    // 1) each return false and change nothing.
    EXPECT_FALSE(DeleteThreadGroup(1, 2));
    EXPECT_FALSE(DeleteThreadGroup(2, 1));
    EXPECT_TRUE(DeleteThreadGroup(1, 1));
    ASSERT_EQ(g_listGroups.count(), 1);
    const ListGroup& group = *g_listGroups.first();
    EXPECT_TRUE(group.threads.empty());
    // Deleting by number leaves the group's message and unread totals as they were, unlike
    // DeleteThread in the next test.
    EXPECT_EQ(group.messageCount, 1);
    EXPECT_EQ(group.unreadCount, 1);

    // A new mail of that subject makes the thread again.
    readFiles({writeMail("b.msg", "list@example.org", "Only")});
    // The reference taken above is still usable because the group itself was never removed.
    EXPECT_EQ(Subjects(group), std::vector<std::string>{"Only"});
}

TEST_F(RecordsTest, DeletingAThreadByItsRecordsTakesItsMessagesOutOfTheCounts) {
    readFiles({writeMail("a.msg", "list@example.org", "Hello"),
               writeMail("b.msg", "list@example.org", "Re: Hello"),
               writeMail("c.msg", "list@example.org", "Other"),
               writeMail("d.msg", "other@example.org", "Hello")});
    ListGroup* list = FindGroup("list@example.org");
    ListGroup* other = FindGroup("other@example.org");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(other, nullptr);
    ThreadGroup* hello = list->threads.find("Hello");
    ASSERT_NE(hello, nullptr);
    ASSERT_EQ(hello->messages.count(), 2);
    // One of the two Hello messages is marked read, so the unread total drops from 3 to 2. The
    // deletion below then takes out one read and one unread message.
    MarkStoredMessageRead(*list, *hello, *hello->messages.first());
    ASSERT_EQ(list->unreadCount, 2);

    // The thread of another list is no thread of this one.
    EXPECT_FALSE(DeleteThread(list, other->threads.first()));
    EXPECT_TRUE(DeleteThread(list, hello));
    EXPECT_EQ(Subjects(*list), std::vector<std::string>{"Other"});
    // Three messages less Hello's two leave 1. Two unread less Hello's one unread leave 1.
    EXPECT_EQ(list->messageCount, 1);
    EXPECT_EQ(list->unreadCount, 1);
    EXPECT_EQ(list->threads.find("Hello"), nullptr);
    // The other list also has a thread called Hello, but its count and thread stay as they were.
    EXPECT_EQ(other->messageCount, 1);
    EXPECT_EQ(Subjects(*other), std::vector<std::string>{"Hello"});

    // Records that are gone are not looked at: nothing happens.
    EXPECT_FALSE(DeleteThread(list, hello));
    // After ClearListGroups, a call with a group pointer kept from before and a null thread also
    // returns false.
    const ListGroup* cleared = list;
    ClearListGroups();
    EXPECT_FALSE(DeleteThread(cleared, nullptr));
}

TEST_F(RecordsTest, ClearingAndForgettingReadsEverythingAgain) {
    const std::string file = writeMail("a.msg", "list@example.org", "Hello");
    readFiles({file});
    readFiles({file});
    EXPECT_EQ(AllMessages().size(), 1u) << "a file read before is not read again";
    // Clearing empties the tree but leaves the file remembered as scanned. ForgetScannedFiles is
    // what lets the third read file it again.
    ClearListGroups();
    EXPECT_TRUE(g_listGroups.empty());
    ForgetScannedFiles();
    readFiles({file});
    EXPECT_EQ(AllMessages().size(), 1u);
    EXPECT_EQ(g_listGroups.count(), 1);
}

TEST_F(RecordsTest, MessageWithoutBodyIsFiledAndAPieceWithoutHeaderIsNot) {
    // The preamble is no message: it takes no sequence number. The mail with a header and no
    // body line is a message with an empty body.
    const std::string file = writeFile("two.mbox", "A mailbox kept by hand.\n"
                                                   "\n"
                                                   "From a@example.org Mon May  3 10:00:00 1999\n"
                                                   "From: a@example.org\n"
                                                   "Sender: list@example.org\n"
                                                   "Subject: Headers only\n"
                                                   "\n"
                                                   "From b@example.org Mon May  3 11:00:00 1999\n"
                                                   "From: b@example.org\n"
                                                   "Sender: list@example.org\n"
                                                   "Subject: With text\n"
                                                   "\n"
                                                   "Text\n");
    readFiles({file});
    const std::vector<MessageRecord*> messages = AllMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]->subject, "Headers only");
    EXPECT_EQ(messages[0]->body, "");
    EXPECT_EQ(messages[0]->sequence, 1);
    EXPECT_EQ(messages[1]->subject, "With text");
    // Body lines come back ending in CRLF although the file has only LF line ends.
    EXPECT_EQ(messages[1]->body, "Text\r\n");
    EXPECT_EQ(messages[1]->sequence, 2);
}

} // namespace
