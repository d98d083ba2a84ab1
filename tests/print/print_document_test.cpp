// The documents made of the store's records: a thread, one message, a message being written.

#include "print/print_document.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Joins each pair's label and value with one blank, keeping the document's order, so a whole
// header can be compared as lines like "Sender: Messages".
std::vector<std::string> PairTexts(const PrintDocument& document) {
    std::vector<std::string> texts;
    for (const HeaderPair& pair : document.pairs) {
        texts.push_back(pair.label + " " + pair.value);
    }
    return texts;
}

// Every message gets the same date, time and zone, and takes the thread's subject at the moment it
// is added, so the subject must be set first. The returned pointer is what append hands back and
// is kept by the fixture.
MessageRecord* AddMessage(ThreadGroup& thread, const std::string& from, const std::string& body) {
    auto message = std::make_unique<MessageRecord>();
    message->dateText = "Mon, 02 Nov 2026";
    message->timeText = "09:15:00";
    message->zoneText = "+0000";
    message->from = from;
    message->subject = thread.subject;
    message->body = body;
    return thread.messages.append(std::move(message));
}

class PrintDocumentTest : public ::testing::Test {
protected:
    // The subject is set before the two AddMessage calls because they copy it. The garden list has
    // a reply-to and one file; the messages list has no reply-to and two files, so the two lists
    // give different sets of pairs.
    PrintDocumentTest() {
        garden.sender = "garden-bounces@lists.example.org";
        garden.replyTo = "garden@lists.example.org";
        garden.files.add(std::make_unique<FileEntry>(FileEntry{"/mail/garden.dig", 20261103}));
        tomatoes.subject = "Tomatoes splitting";
        ann = AddMessage(tomatoes, "Ann Berg <ann@example.org>", "My tomatoes split.\r\n");
        bob = AddMessage(tomatoes, "Bob Costa <bob@example.net>", "Water evenly.\r\n");
        messages.sender = "Messages";
        messages.files.add(std::make_unique<FileEntry>(FileEntry{"/mail/a.msg", 20261106}));
        messages.files.add(std::make_unique<FileEntry>(FileEntry{"/mail/b.msg", 20261107}));
    }

    ListGroup garden;
    ListGroup messages;
    ThreadGroup tomatoes;
    MessageRecord* ann;
    MessageRecord* bob;
};

// The document's name is the list's sender, not the thread's subject. The pairs run Sender,
// Reply-to, Number of files, and the count is the size of the list's files.
TEST_F(PrintDocumentTest, AThreadIsNamedAfterItsListAndHoldsEveryMessage) {
    const PrintDocument document = ThreadDocument(garden, tomatoes);
    EXPECT_EQ(document.name, "garden-bounces@lists.example.org");
    EXPECT_EQ(
        PairTexts(document),
        (std::vector<std::string>{"Sender: garden-bounces@lists.example.org",
                                  "Reply-to: garden@lists.example.org", "Number of files: 1"}));
    ASSERT_EQ(document.messages.size(), 2u);
    EXPECT_EQ(document.messages[0].from, "Ann Berg <ann@example.org>");
    EXPECT_EQ(document.messages[0].body, "My tomatoes split.\r\n");
    EXPECT_EQ(document.messages[0].dateText, "Mon, 02 Nov 2026");
    EXPECT_EQ(document.messages[0].timeText, "09:15:00");
    EXPECT_EQ(document.messages[0].zoneText, "+0000");
    EXPECT_EQ(document.messages[1].from, "Bob Costa <bob@example.net>");
    EXPECT_EQ(document.messages[1].subject, "Tomatoes splitting");
}

// Here the name is the message's sender, and the pairs are the list's. With no reply-to on the
// messages list, no Reply-to pair appears, so only two pairs remain.
TEST_F(PrintDocumentTest, AMessageHasThePairsOfTheListItIsGivenWith) {
    const PrintDocument document = MessageDocument(messages, *bob);
    EXPECT_EQ(document.name, "Bob Costa <bob@example.net>");
    EXPECT_EQ(PairTexts(document),
              (std::vector<std::string>{"Sender: Messages", "Number of files: 2"}));
    ASSERT_EQ(document.messages.size(), 1u);
    EXPECT_EQ(document.messages[0].body, "Water evenly.\r\n");

    MessageRecord anonymous; // no sender: an empty name, so no header is printed
    EXPECT_EQ(MessageDocument(garden, anonymous).name, "");
}

// A composed message takes no list at all, so it has no pairs. Its subject and body are passed
// through as given.
TEST_F(PrintDocumentTest, AMessageBeingWrittenIsFromSelfAndDatedNow) {
    const PrintDocument document = ComposedDocument("Seeds", "Any seeds left?\r\n");
    EXPECT_EQ(document.name, "Self");
    EXPECT_TRUE(document.pairs.empty());
    ASSERT_EQ(document.messages.size(), 1u);
    EXPECT_EQ(document.messages[0].dateText, "Now");
    EXPECT_EQ(document.messages[0].from, "Self");
    EXPECT_EQ(document.messages[0].subject, "Seeds");
    EXPECT_EQ(document.messages[0].body, "Any seeds left?\r\n");
}

} // namespace
