// Splitting mail texts into messages, read from fixture files the way the program reads them.
#include "store/mail_split.h"

#include "store/text.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

class MailSplitTest : public StoreTest {
protected:
    // Reads one fixture copied into the temporary directory.
    std::string readFixture(const std::string& name) {
        const std::string file = copyFixture(name);
        EXPECT_EQ(ScanFile(file), 0);
        return file;
    }

    // Reads Nina's mail (her From and Date lines, then `header`, an empty line and `body`) after
    // another mail in a mailbox, where a digest is split even when it holds a single message.
    // Returns her message when the two mails were filed as two messages, or null.
    const MessageRecord* readHerMailAfterAnother(const std::string& name, const std::string& header,
                                                 const std::string& body) {
        ResetStoreState();
        const std::string file =
            writeFile(name + ".mbox", "From ann@example.org Thu Jun  6 20:00:00 2024\n"
                                      "From: ann@example.org\nSubject: Before\n\n"
                                      "The mail before.\n\n"
                                      "From nina@example.org Thu Jun  6 21:05:00 2024\n"
                                      "From: Nina <nina@example.org>\n"
                                      "Date: Thu, 6 Jun 2024 21:05:00 +0200\n" +
                                          header + "\n" + body);
        EXPECT_EQ(ScanFile(file), 0) << name;
        const std::vector<MessageRecord*> messages = AllMessages();
        EXPECT_EQ(messages.size(), 2u) << name;
        if (messages.size() != 2u) {
            return nullptr;
        }
        return *messages[0]->subject == "Before" ? messages[1] : messages[0];
    }
};

// A text as the store keeps a body: each line ends in CR LF.
std::string WithStoredLineEnds(const std::string& text) {
    std::string stored;
    for (char character : text) {
        stored += character == '\n' ? std::string("\r\n") : std::string(1, character);
    }
    return stored;
}

TEST_F(MailSplitTest, MimeDigestGivesOneMessagePerPart) {
    const std::string file = readFixture("mime-digest.dig");
    ASSERT_EQ(g_listGroups.count(), 1);
    const ListGroup& group = *g_listGroups.first();
    EXPECT_EQ(group.sender, "birders-bounces@lists.example.org");
    EXPECT_EQ(group.from, "birders-request@lists.example.org");
    EXPECT_EQ(group.replyTo, "birders@lists.example.org");
    EXPECT_EQ(group.to, "birders@lists.example.org");
    EXPECT_EQ(group.subject, "Birders Digest, Vol 3, Issue 12");
    EXPECT_EQ(group.digest, 1);
    EXPECT_EQ(group.messageCount, 2);
    EXPECT_EQ(group.unreadCount, 2);
    ASSERT_EQ(group.files.count(), 1);
    EXPECT_EQ(group.files.first()->path, file);

    ASSERT_EQ(Subjects(group), std::vector<std::string>{"First swifts"});
    const ThreadGroup& thread = *group.threads.first();
    EXPECT_EQ(thread.from, "birders-request@lists.example.org");
    EXPECT_FALSE(thread.replyTo.has_value());
    EXPECT_EQ(thread.unreadCount, 2);

    const std::vector<MessageRecord*> messages = MessagesOf(group);
    ASSERT_EQ(messages.size(), 2u);
    const MessageRecord& dora = *messages[0];
    EXPECT_EQ(dora.sequence, 1);
    EXPECT_EQ(dora.from, "Dora Example <dora@example.org>");
    EXPECT_EQ(dora.messageId, "<swifts-1@example.org>");
    EXPECT_EQ(dora.date, 19990509);
    EXPECT_EQ(dora.time, 7 * 3600 + 42 * 60 + 10);
    EXPECT_EQ(dora.zone, 100);
    EXPECT_EQ(dora.body, "Three swifts over the church this morning.\r\n\r\nThey were early this "
                         "year.\r\n\r\n");
    EXPECT_EQ(dora.filePath, file);
    // The closing delimiter and the epilogue belong to the last part.
    const MessageRecord& emil = *messages[1];
    EXPECT_EQ(emil.sequence, 2);
    EXPECT_EQ(emil.subject, "First swifts");
    EXPECT_FALSE(emil.messageId.has_value());
    EXPECT_EQ(emil.body, "Same here, two over the river.\r\n\r\n--==XyZ42==--\r\n\r\n"
                         "Epilogue: end of the digest.\r\n");
}

TEST_F(MailSplitTest, PlainDigestGivesOneMessagePerDateLine) {
    readFixture("plain-digest.dig");
    ASSERT_EQ(g_listGroups.count(), 1);
    const ListGroup& group = *g_listGroups.first();
    EXPECT_EQ(group.sender, "bakers-owner@example.com");
    EXPECT_EQ(group.from, "bakers-digest@example.com");
    EXPECT_EQ(group.to, "bakers-digest@example.com");
    EXPECT_EQ(group.replyTo, "bakers-digest@example.com");
    EXPECT_EQ(group.messageCount, 2);

    const std::vector<MessageRecord*> messages = MessagesOf(group);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]->from, "Fay Example <fay@example.com>");
    EXPECT_EQ(messages[0]->subject, "Rye starter");
    EXPECT_EQ(messages[0]->date, 19990510);
    EXPECT_EQ(messages[0]->zone, -500);
    // The first empty line is dropped; the separator before the next Date line stays.
    EXPECT_EQ(messages[0]->body, "My rye starter smells of vinegar.\r\n\r\nIs that normal?\r\n\r\n"
                                 "------------------------------\r\n\r\n");
    // A body line holding "content-type:" is text like any other.
    EXPECT_EQ(messages[1]->body,
              "Quite normal for rye.\r\nContent-Type: text/plain; a line of text that only looks "
              "like a header\r\n\r\n------------------------------\r\n\r\nEnd of Bakers Digest V1 "
              "#7\r\n");
    // The thread's sender text of a plain digest is its lower-cased From value.
    EXPECT_EQ(group.threads.first()->from, "bakers-digest@example.com");
}

TEST_F(MailSplitTest, SingleMessageWithFoldedHeaders) {
    const std::string file = readFixture("single-folded.msg");
    ASSERT_EQ(g_listGroups.count(), 1);
    const ListGroup& group = *g_listGroups.first();
    EXPECT_EQ(group.sender, "garden-club-owner@example.org");
    EXPECT_EQ(group.replyTo, "garden-club@example.org");
    EXPECT_EQ(group.subject, "Garden party plans");
    EXPECT_EQ(group.digest, 1);
    EXPECT_FALSE(group.from.has_value());

    const std::vector<MessageRecord*> messages = MessagesOf(group);
    ASSERT_EQ(messages.size(), 1u);
    const MessageRecord& message = *messages[0];
    EXPECT_EQ(message.subject, "Garden party plans");
    EXPECT_EQ(message.from, "Alice Example\" <alice@example.org>");
    EXPECT_EQ(message.messageId, "<19990503214502.A1@example.org>");
    EXPECT_EQ(message.dateText, "Mon, 3 May 1999");
    EXPECT_EQ(message.zoneText, "+0200");
    EXPECT_EQ(message.body, "Hello Bob,\r\n\r\nthe party is on Saturday.\r\nAlice\r\n");
    const ThreadGroup& thread = *group.threads.first();
    EXPECT_EQ(thread.from, "\"Alice Example\" <alice@example.org>");
    EXPECT_EQ(thread.replyTo, "garden-club@example.org");
    EXPECT_NE(diagnostics().find("file: " + file + "    sender: garden-club-owner@example.org\n"),
              std::string::npos);
}

TEST_F(MailSplitTest, MailboxSplitsOnlyAtRealMails) {
    readFixture("from-in-body.mbox");
    ListGroup* group = FindGroup("HIKERS-OWNER@lists.example.org");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(g_listGroups.count(), 1);
    EXPECT_EQ(Subjects(*group), (std::vector<std::string>{"Route for Sunday", "Boots"}));
    const std::vector<MessageRecord*> messages = MessagesOf(*group);
    ASSERT_EQ(messages.size(), 3u);
    // A "From " line followed by prose stays in the body.
    EXPECT_EQ(messages[0]->body, "We start at the station at nine.\r\n\r\nFrom the station it is "
                                 "two hours\r\nto the hut, mostly uphill.\r\n\r\nAlice\r\n"
                                 "\r\n");
    // One followed by a header-like line starts a piece without a message header, which stays
    // with the mail it came from.
    EXPECT_EQ(messages[1]->from, "Bob Example <bob@example.net>");
    EXPECT_EQ(messages[1]->body, "Sounds good. I copied this from the old guide:\r\n\r\n"
                                 "From the guide, two notes:\r\nNote: the hut closes at six.\r\n"
                                 "Bring water.\r\n\r\nBob\r\n\r\n");
    EXPECT_EQ(messages[1]->zone, -400);
    EXPECT_EQ(messages[2]->subject, "Boots");
    EXPECT_EQ(messages[2]->body, "Does anyone have boots in size 40 to lend?\r\n\r\nCarol\r\n");
    EXPECT_EQ(
        (std::vector<int>{messages[0]->sequence, messages[1]->sequence, messages[2]->sequence}),
        (std::vector<int>{1, 2, 3}));
    // Each mail of a mailbox is read as a single message.
    EXPECT_EQ(group->threads.first()->from, "Alice Example <alice@example.org>");
}

TEST_F(MailSplitTest, MultipartMessageInMailboxIsReadWhole) {
    readFixture("multipart-mail.mbox");
    ListGroup* group = FindGroup("climbers-owner@lists.example.org");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->messageCount, 2);
    const std::vector<MessageRecord*> messages = MessagesOf(*group);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1]->from, "Ivan Example <ivan@example.net>");
    EXPECT_EQ(messages[1]->sequence, 2);
    EXPECT_NE(messages[1]->body.find("And at nine on Sundays."), std::string::npos);
}

// Every fixture read from a copy with CR LF line ends gives the same records.
class CrlfTest : public MailSplitTest, public testing::WithParamInterface<const char*> {};

TEST_P(CrlfTest, ReadsLikeTheLfFile) {
    const std::string name = GetParam();
    const std::string lf = copyFixture(name, "lf/" + name);
    std::string content = readFile(fixture(name));
    std::string crlf;
    for (char c : content) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    const std::string crlfFile = writeFile("crlf/" + name, crlf);

    auto describe = [](const std::string& file) {
        std::string text;
        for (MessageRecord* message : AllMessages()) {
            if (message->filePath == file) {
                text += std::to_string(message->sequence) + "|" + message->dateText + "|" +
                        message->timeText + "|" + message->zoneText + "|" +
                        message->from.value_or("-") + "|" + message->subject.value_or("-") + "|" +
                        message->messageId.value_or("-") + "|" + message->body + "\n";
            }
        }
        return text;
    };
    ASSERT_EQ(ScanFile(lf), 0);
    ASSERT_EQ(ScanFile(crlfFile), 0);
    EXPECT_FALSE(describe(lf).empty());
    EXPECT_EQ(describe(lf), describe(crlfFile));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CrlfTest,
                         testing::Values("single-folded.msg", "from-in-body.mbox",
                                         "mime-digest.dig", "plain-digest.dig",
                                         "multipart-mail.mbox", "mailman-plain.txt"),
                         [](const auto& row) {
                             std::string name = row.param;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST_F(MailSplitTest, DigestNamingNoListIsFiledUnderMessages) {
    const std::string file = writeFile("nameless.dig", "Subject: Digest without list headers\n"
                                                       "Content-Type: multipart/digest; "
                                                       "boundary=\"B1\"\n"
                                                       "\n"
                                                       "--B1\n"
                                                       "\n"
                                                       "Date: 3 May 1999\n"
                                                       "From: one@example.org\n"
                                                       "Subject: First\n"
                                                       "\n"
                                                       "one\n"
                                                       "--B1\n"
                                                       "\n"
                                                       "Date: 4 May 1999\n"
                                                       "From: two@example.org\n"
                                                       "Subject: Second\n"
                                                       "\n"
                                                       "two\n"
                                                       "--B1--\n");
    ASSERT_EQ(ScanFile(file), 0);
    ListGroup* group = FindGroup("Messages");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->digest, 0);
    EXPECT_EQ(group->messageCount, 2);
    EXPECT_EQ(Subjects(*group), (std::vector<std::string>{"First", "Second"}));
    EXPECT_NE(diagnostics().find("unknown file: " + file + "\n"), std::string::npos);
    const auto errors = reporter.errorLog();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].level, 1);
    EXPECT_NE(errors[0].text.find(file), std::string::npos);
}

TEST_F(MailSplitTest, SingleMailWithoutListHeadersIsFiledUnderMessages) {
    const std::string file = writeFile("note.msg", "From: someone@example.org\n"
                                                   "Subject: A note\n"
                                                   "\n"
                                                   "Text\n");
    ASSERT_EQ(ScanFile(file), 0);
    ListGroup* group = FindGroup("messages");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->from, "Messages");
    EXPECT_EQ(group->digest, 0);
    EXPECT_FALSE(group->to.has_value());
    EXPECT_NE(diagnostics().find("Treating file: " + file + " as non-digest file\n"),
              std::string::npos);
    EXPECT_NE(
        diagnostics().find("Digest with 1 messages, file: " + file + "    sender: Messages\n"),
        std::string::npos);
}

TEST_F(MailSplitTest, PlainDigestEndingInAHeaderFilesItsMessagesOnce) {
    const std::string file = writeFile("cut.dig", "From: digest@example.org\n"
                                                  "Subject: Cut digest\n"
                                                  "\n"
                                                  "Date: 3 May 1999\n"
                                                  "From: one@example.org\n"
                                                  "Subject: First\n"
                                                  "\n"
                                                  "one\n"
                                                  "\n"
                                                  "Date: 4 May 1999\n"
                                                  "From: two@example.org\n"
                                                  "Subject: Second\n");
    ASSERT_EQ(ScanFile(file), 0);
    ASSERT_EQ(g_listGroups.count(), 1);
    // The last message has a header and no body: it is filed with an empty body, once.
    const std::vector<MessageRecord*> messages = AllMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]->subject, "First");
    EXPECT_EQ(messages[1]->subject, "Second");
    EXPECT_EQ(messages[1]->from, "two@example.org");
    EXPECT_EQ(messages[1]->body, "");
    EXPECT_EQ(g_listGroups.first()->messageCount, 2);
}

TEST_F(MailSplitTest, BoundaryRules) {
    struct Case {
        const char* name;
        const char* contentType;
        int messages;
    };
    // The boundary text drops the closing quote and one more character, so separators match;
    // a parameter after the closing quote makes a boundary no separator matches, and the text
    // is one message.
    const Case cases[] = {
        {"quoteAtEnd", "Content-Type: multipart/digest; boundary=\"XyZ\"", 2},
        {"semicolonAfterQuote", "Content-Type: multipart/digest; boundary=\"XyZ\";", 2},
        {"parameterAfterQuote", "Content-Type: multipart/mixed; boundary=\"XyZ\"; charset=x", 1},
        {"notMultipart", "Content-Type: text/plain; boundary=\"XyZ\"", 1},
    };
    for (const Case& c : cases) {
        ResetStoreState();
        const std::string file =
            writeFile(std::string(c.name) + ".dig",
                      std::string("From: list@example.org\nSubject: Digest\n") + c.contentType +
                          "\n\npreamble\n--XyZ\n\nFrom: a@example.org\nSubject: One\n\nfirst\n"
                          "--XyZ\n\nFrom: b@example.org\nSubject: Two\n\nsecond\n--XyZ--\n");
        ASSERT_EQ(ScanFile(file), 0) << c.name;
        EXPECT_EQ(AllMessages().size(), static_cast<std::size_t>(c.messages)) << c.name;
    }
}

// A digest inside containers nested in one another is found at any depth: each container's
// separators start its parts, whether its boundary text was kept whole (a semicolon after the
// closing quote) or without its last character (the quote ends the line), in any case; a line
// that only begins like a separator starts nothing.
TEST_F(MailSplitTest, ADigestInsideNestedContainersIsFoundAtAnyDepth) {
    const std::string file = writeFile(
        "nested.mbox", "From: list@example.org\nSubject: Nested\n"
                       "Content-Type: multipart/mixed; boundary=\"Outer-1\"\n\n"
                       "--OUTER-1\nContent-Type: multipart/mixed; boundary=\"Mid-22\";\n\n"
                       "--mid-22xx\nContent-Type: multipart/digest; boundary=\"Wrong\"\n\n"
                       "--Mid-22\nContent-Type: multipart/alternative; boundary=\"inner-333\"\n\n"
                       "--Inner-333\nContent-Type: multipart/digest; boundary=\"Dig\"\n\n"
                       "--Dig\n\nFrom: a@example.org\nSubject: One\n\nfirst\n"
                       "--Dig\n\nFrom: b@example.org\nSubject: Two\n\nsecond\n"
                       "--Dig--\n--inner-333--\n--mid-22--\n--outer-1--\n");
    ASSERT_EQ(ScanFile(file), 0);
    std::vector<std::string> subjects;
    for (const MessageRecord* message : AllMessages()) {
        subjects.push_back(message->subject.value_or("-"));
    }
    EXPECT_EQ(subjects, (std::vector<std::string>{"One", "Two"}));
}

// What was filed, message after message in tree order: list, thread subject, From and body.
std::vector<std::string> Filed() {
    std::vector<std::string> rows;
    for (const ListGroup* group : g_listGroups) {
        for (const ThreadGroup* thread : group->threads) {
            for (const MessageRecord* message : thread->messages) {
                rows.push_back(group->sender + " | " + thread->subject + " | " +
                               message->from.value_or("-") + " | " + message->body);
            }
        }
    }
    return rows;
}

struct FiledCase {
    const char* fixture;
    std::vector<std::string> filed;
};

void PrintTo(const FiledCase& row, std::ostream* out) {
    *out << row.fixture;
}

// Real mail that used to lose a message or lines: every message is filed under its list, with
// all of its text.
class FiledTest : public MailSplitTest, public testing::WithParamInterface<FiledCase> {};

TEST_P(FiledTest, FilesEveryMessageWhole) {
    readFixture(GetParam().fixture);
    EXPECT_EQ(Filed(), GetParam().filed);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FiledTest,
    testing::Values(
        // Header-only mails (a patch sent as an attachment, a notice) are messages with an
        // empty body, also the last mail of the file.
        FiledCase{"empty-body.mbox",
                  {"kernel-owner@lists.example.org | [PATCH] Fix the frobnicator | "
                   "Wes Example <wes@example.org> | ",
                   "kernel-owner@lists.example.org | [PATCH] Fix the frobnicator | "
                   "Xia Example <xia@example.net> | Applied, thanks.\r\n\r\n",
                   "kernel-owner@lists.example.org | Notice: list moves on Monday | "
                   "Yan Example <yan@example.org> | "}},
        // "Date:" lines inside a plain-digest body, also one after an empty line, are text.
        FiledCase{"date-in-body.dig",
                  {"potters-owner@example.com | Kiln log | Ida Example <ida@example.com> | "
                   "My kiln log for the weekend:\r\nDate: Saturday, cone 6, eight hours.\r\n"
                   "Date: Sunday, cone 04 bisque.\r\n\r\nDate: to be fixed, the club will tell "
                   "us.\r\n\r\nNothing else to report.\r\n\r\n------------------------------"
                   "\r\n\r\n",
                   "potters-owner@example.com | Kiln log | Jon Example <jon@example.net> | "
                   "Eight hours seems long for cone 6.\r\n\r\n------------------------------\r\n"
                   "\r\nEnd of Potters Digest V2 #3\r\n"}},
        // A MIME header quoted in a plain-digest body switches nothing: three messages.
        FiledCase{"quoted-mime-header.dig",
                  {"weavers-owner@example.com | Strange attachment | Kim Example "
                   "<kim@example.com> | My mail program put this at the top of my pattern "
                   "file:\r\n\r\nContent-Type: multipart/mixed; boundary=\"pattern-42\"\r\n"
                   "\r\nWhat does it mean?\r\n\r\n------------------------------\r\n\r\n",
                   "weavers-owner@example.com | Strange attachment | Lou Example "
                   "<lou@example.net> | It marks the parts of the mail.\r\n--pattern-42\r\n"
                   "That line would start a part.\r\n\r\n------------------------------\r\n"
                   "\r\n",
                   "weavers-owner@example.com | Warp lengths | Mo Example <mo@example.org> | "
                   "How long do you make your warps?\r\n\r\n------------------------------\r\n"
                   "\r\nEnd of Weavers Digest V4 #9\r\n"}},
        // A forwarded message in a multipart/mixed mail stays part of the mail, under its own
        // sender and thread.
        FiledCase{"forwarded.mbox",
                  {"rowers-owner@lists.example.org | Regatta times | Nora Example "
                   "<nora@example.org> | The regatta starts at ten.\r\n\r\n",
                   "rowers-owner@lists.example.org | Fwd: Boat house keys | Otto Example "
                   "<otto@example.net> | --fwd-9\r\nContent-Type: text/plain\r\n\r\nNora, see "
                   "below: the keys moved.\r\n\r\n--fwd-9\r\nContent-Type: message/rfc822\r\n"
                   "\r\nDate: Wed, 19 May 1999 18:00:00 +0000\r\nFrom: Club Office "
                   "<office@example.com>\r\nSubject: Boat house keys\r\n\r\nThe keys are now at "
                   "the front desk.\r\n\r\n--fwd-9--\r\n"}},
        // An empty or one-character boundary is no boundary: "--" lines are text.
        FiledCase{"empty-boundary.mbox",
                  {"skaters-owner@lists.example.org | Rink hours | Pia Example "
                   "<pia@example.org> | The rink opens at eight.\r\n\r\n",
                   "skaters-owner@lists.example.org | Rink hours | Quinn Example "
                   "<quinn@example.net> | Eight is early.\r\n--\r\nQuinn\r\n\r\n"
                   "-----Original Message-----\r\nFrom: Pia Example <pia@example.org>\r\n"
                   "Subject: Rink hours\r\n\r\nThe rink opens at eight.\r\n\r\n",
                   "skaters-owner@lists.example.org | Rink hours | Rosa Example "
                   "<rosa@example.org> | Not for the hockey team.\r\n--\r\nRosa\r\nFrom: the "
                   "hockey team's schedule\r\n"}},
        // A plain digest as list managers send it: each message's header block starts with
        // "Message: N" after a separator and an empty line, and is left out of the body whole
        // (To folded, Cc, Message-ID, Content-Type). "Message:" lines anywhere else, the
        // footer and the separators are text; the masthead and table of contents are nobody's.
        FiledCase{"mailman-plain.txt",
                  {"gardeners-bounces@lists.example.org | [Gardeners] Tomatoes splitting | "
                   "Ann Berg <ann@example.org> | My tomatoes split after the rain.\r\n\r\n"
                   "Message: what can I do?\r\nAnn\r\n\r\n\r\n------------------------------"
                   "\r\n\r\n",
                   "gardeners-bounces@lists.example.org | [Gardeners] Tomatoes splitting | "
                   "Bob Costa <bob@example.net> | Water them evenly. The list numbered my last "
                   "post like this:\r\n\r\nMessage: 7\r\nDate: yesterday, when it rained.\r\n"
                   "From: the top of the page.\r\n\r\n------------------------------\r\n\r\n"
                   "Message: 12 of my notes: slugs love beer.\r\n\r\n"
                   "------------------------------\r\n\r\n",
                   "gardeners-bounces@lists.example.org | [Gardeners] Tomatoes splitting | "
                   "Ann Berg <ann@example.org> | Thanks, I will try.\r\n\r\n"
                   "------------------------------\r\n\r\nSubject: Digest Footer\r\n\r\n"
                   "_______________________________________________\r\nGardeners mailing list"
                   "\r\ngardeners@lists.example.org\r\nhttps://lists.example.org/mailman/"
                   "listinfo/gardeners\r\n\r\n\r\n------------------------------\r\n\r\n"
                   "End of Gardeners Digest, Vol 12, Issue 4\r\n"
                   "****************************************\r\n",
                   "gardeners-bounces@lists.example.org | [Gardeners] Slugs on the lettuce, "
                   "again: what works for you this year? | Carla Dubois <carla@example.com> | "
                   "Beer traps did nothing.\r\n\r\nCarla\r\n\r\n"
                   "------------------------------\r\n\r\n"}},
        // A list's MIME digest (a multipart/digest part inside multipart/mixed), after an
        // ordinary mail: one message per part, the table of contents left out.
        FiledCase{"list-digest.mbox",
                  {"Messages | The digest I told you about | Sam Example <sam@example.org> | "
                   "Here it comes in the next mail.\r\n\r\n",
                   "birders-bounces@lists.example.org | Owl boxes | Uma Example "
                   "<uma@example.org> | Where do you hang your owl boxes?\r\n\r\n",
                   "birders-bounces@lists.example.org | Owl boxes | Vic Example "
                   "<vic@example.net> | High on an oak, facing east.\r\n\r\n"
                   "--===============5678==--\r\n\r\n--===============1234==--\r\n"}},
        // A numbered digest whose messages quote other digests without a ">" prefix: message 2
        // quotes a whole earlier issue (its table, "Message: 1" to "Message: 3"), message 3 a
        // "Message: 8" from another list. The table of contents names the digest's own four
        // messages; the quotes stay, whole, in the bodies that quote them.
        FiledCase{"quoted-digest.txt",
                  {"potters-bounces@lists.example.org | [Potters] Kiln shelves | Ida Berg "
                   "<ida@example.org> | My kiln shelves cracked.\r\n\r\n\r\n"
                   "------------------------------\r\n\r\n",
                   "potters-bounces@lists.example.org | [Potters] Kiln shelves | Ida Berg "
                   "<ida@example.org> | Thanks, Jon.\r\n\r\n"
                   "------------------------------\r\n\r\n"
                   "End of Potters Digest, Vol 3, Issue 7\r\n"
                   "*************************************\r\n",
                   "potters-bounces@lists.example.org | [Potters] Potters Digest, Vol 3, Issue 6 | "
                   "Jon Costa <jon@example.net> | Use kiln wash, as yesterday's issue says:\r\n\r\n"
                   "Today's Topics:\r\n\r\n"
                   "   1. Kiln wash (Lou Eriksen)\r\n"
                   "   2. Re: Kiln wash (Ida Berg)\r\n"
                   "   3. Re: Kiln wash (Lou Eriksen)\r\n\r\n\r\n"
                   "----------------------------------------------------------------------\r\n\r\n"
                   "Message: 1\r\n"
                   "Date: Mon, 3 Jun 2024 07:00:00 +0200\r\n"
                   "From: Lou Eriksen <lou@example.com>\r\n"
                   "Subject: [Potters] Kiln wash\r\n\r\n"
                   "How thick?\r\n\r\n"
                   "------------------------------\r\n\r\n"
                   "Message: 2\r\n"
                   "Date: Mon, 3 Jun 2024 08:00:00 +0200\r\n"
                   "From: Ida Berg <ida@example.org>\r\n"
                   "Subject: Re: [Potters] Kiln wash\r\n\r\n"
                   "Two coats.\r\n\r\n"
                   "------------------------------\r\n\r\n"
                   "Message: 3\r\n"
                   "Date: Mon, 3 Jun 2024 09:00:00 +0200\r\n"
                   "From: Lou Eriksen <lou@example.com>\r\n"
                   "Subject: Re: [Potters] Kiln wash\r\n\r\n"
                   "Thanks.\r\n\r\n"
                   "------------------------------\r\n\r\n"
                   "End of Potters Digest, Vol 3, Issue 6\r\n"
                   "*************************************\r\n\r\n\r\n"
                   "------------------------------\r\n\r\n",
                   "potters-bounces@lists.example.org | [Potters] Celadon at cone 6 | Kim Dubois "
                   "<kim@example.com> | Another list numbered this tip:\r\n\r\n"
                   "------------------------------\r\n\r\n"
                   "Message: 8\r\n"
                   "Date: Fri, 12 Apr 2024 10:00:00 +0000\r\n"
                   "From: Max Fischer <max@example.org>\r\n"
                   "Subject: [Glazes] Celadon\r\n\r\n"
                   "Add 2% red iron oxide.\r\n\r\n\r\n"
                   "------------------------------\r\n"
                   "\r\n"}},
        // Header blocks without Subject (the first and the fourth) start their messages all the
        // same: a block needs From or Date.
        FiledCase{"no-subject-digest.txt",
                  {"hikers-bounces@lists.example.org | (no subject) | Ann Berg <ann@example.org> | "
                   "Is the pass open yet?\r\n\r\n\r\n"
                   "------------------------------\r\n\r\n",
                   "hikers-bounces@lists.example.org | (no subject) | Carla Dubois "
                   "<carla@example.com> | The pass opened yesterday.\r\n\r\n\r\n"
                   "------------------------------\r\n\r\n"
                   "End of Hikers Digest, Vol 5, Issue 2\r\n"
                   "************************************\r\n",
                   "hikers-bounces@lists.example.org | [Hikers] Hut opening times | Bob Costa "
                   "<bob@example.net> | The hut opens on Saturday.\r\n\r\n\r\n"
                   "------------------------------\r\n\r\n",
                   "hikers-bounces@lists.example.org | [Hikers] Hut opening times | Ann Berg "
                   "<ann@example.org> | Thanks!\r\n\r\n\r\n"
                   "------------------------------\r\n"
                   "\r\n"}},
        // A person's mail that forwards a digest inline, her note first, is her one message:
        // nothing of it is split off or lost.
        FiledCase{"forwarded-digest.txt",
                  {"Messages | Fwd: Birders Digest, Vol 8, Issue 2 | Nina Quist <nina@example.org> "
                   "| Otto, the owl walk is in message 2. Shall we go?\r\n\r\n"
                   "Nina\r\n\r\n"
                   "---------- Forwarded message ---------\r\n"
                   "From: <birders-request@lists.example.org>\r\n"
                   "Date: Thu, 6 Jun 2024 at 12:00\r\n"
                   "Subject: Birders Digest, Vol 8, Issue 2\r\n"
                   "To: <birders@lists.example.org>\r\n\r\n\r\n"
                   "Send Birders mailing list submissions to\r\n"
                   "\tbirders@lists.example.org\r\n\r\n\r\n"
                   "Today's Topics:\r\n\r\n"
                   "   1. Swifts are back (Uma Sato)\r\n"
                   "   2. Owl walk on Friday (Vic Tanaka)\r\n\r\n\r\n"
                   "----------------------------------------------------------------------\r\n\r\n"
                   "Message: 1\r\n"
                   "Date: Wed, 5 Jun 2024 06:00:00 +0200\r\n"
                   "From: Uma Sato <uma@example.org>\r\n"
                   "Subject: [Birders] Swifts are back\r\n\r\n"
                   "Three over the church.\r\n\r\n\r\n"
                   "------------------------------\r\n\r\n"
                   "Message: 2\r\n"
                   "Date: Wed, 5 Jun 2024 18:00:00 +0200\r\n"
                   "From: Vic Tanaka <vic@example.net>\r\n"
                   "Subject: [Birders] Owl walk on Friday\r\n\r\n"
                   "Meet at the gate at nine.\r\n\r\n\r\n"
                   "------------------------------\r\n\r\n"
                   "End of Birders Digest, Vol 8, Issue 2\r\n"
                   "*************************************\r\n"}}),
    [](const auto& row) {
        std::string name = row.param.fixture;
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST_F(MailSplitTest, NumberedPlainDigestGivesEachMessageItsDateFromAndSubject) {
    const std::string file = readFixture("mailman-plain.txt");
    ASSERT_EQ(g_listGroups.count(), 1);
    const ListGroup& group = *g_listGroups.first();
    EXPECT_EQ(group.sender, "gardeners-bounces@lists.example.org");
    EXPECT_EQ(group.from, "gardeners-request@lists.example.org");
    EXPECT_EQ(group.subject, "Gardeners Digest, Vol 12, Issue 4");
    EXPECT_EQ(group.to, "gardeners@lists.example.org");
    EXPECT_EQ(group.replyTo, "gardeners@lists.example.org");
    EXPECT_EQ(group.digest, 1);
    EXPECT_EQ(group.messageCount, 4);
    // The thread's sender text is the digest's From value, lower-cased.
    EXPECT_EQ(group.threads.first()->from, "gardeners-request@lists.example.org");

    std::vector<std::string> filed;
    for (const MessageRecord* message : MessagesOf(group)) {
        filed.push_back(std::to_string(message->sequence) + " | " + message->dateText + " | " +
                        message->timeText + " | " + message->zoneText + " | " +
                        std::to_string(message->date) + " | " + message->from.value_or("-") +
                        " | " + message->subject.value_or("-") + " | " +
                        message->messageId.value_or("-"));
    }
    EXPECT_EQ(filed, (std::vector<std::string>{
                         "1 | Mon, 3 Jun 2024 | 08:15:00 | +0200 | 20240603 | Ann Berg "
                         "<ann@example.org> | [Gardeners] Tomatoes splitting | -",
                         "2 | Mon, 3 Jun 2024 | 09:40:12 | -0400 | 20240603 | Bob Costa "
                         "<bob@example.net> | [Gardeners] Tomatoes splitting | -",
                         "4 | Mon, 3 Jun 2024 | 19:27:45 | +0200 | 20240603 | Ann Berg "
                         "<ann@example.org> | [Gardeners] Tomatoes splitting | -",
                         "3 | Mon, 3 Jun 2024 | 11:02:33 | +0000 | 20240603 | Carla Dubois "
                         "<carla@example.com> | [Gardeners] Slugs on the lettuce, again: what "
                         "works for you this year? | -"}));
    EXPECT_NE(
        diagnostics().find("file: " + file + "    sender: gardeners-bounces@lists.example.org"),
        std::string::npos);
}

// The head of a numbered plain digest up to its first message: the digest mail's header (with
// `header` added), the masthead and the table of contents (`topics`, none when empty). The table
// of the default names another message than the texts below hold: they split by their numbers.
std::string NumberedDigestHead(const std::string& header = "",
                               const std::string& topics = "   1. Glaze (Ida)\n") {
    return "From: potters-request@lists.example.org\n"
           "Subject: Potters Digest, Vol 1, Issue 9\n"
           "To: potters@lists.example.org\n" +
           header +
           "Content-Type: text/plain; charset=\"us-ascii\"\n"
           "\n"
           "Send Potters mailing list submissions to\n"
           "\tpotters@lists.example.org\n"
           "\n" +
           (topics.empty() ? std::string() : "Today's Topics:\n\n" + topics + "\n") +
           "\n"
           "----------------------------------------------------------------------\n"
           "\n";
}

// A table of contents that names the messages Numbered() writes, one per subject, as list
// managers write it: the sender is the address when the From value has no name.
std::string Topics(const std::vector<std::string>& subjects) {
    std::string topics;
    for (std::size_t index = 0; index < subjects.size(); ++index) {
        topics += "  " + std::string(index < 9 ? " " : "") + std::to_string(index + 1) + ". " +
                  subjects[index] + " (" + subjects[index] + "@example.com)\n";
    }
    return topics;
}

// One numbered message: its header block and its body, and the separator after it.
std::string Numbered(int number, const std::string& subject, const std::string& body) {
    return "Message: " + std::to_string(number) +
           "\nDate: Mon, 17 May 1999 08:10:00 -0500\nFrom: " + subject +
           "@example.com\nTo: potters@lists.example.org\nSubject: " + subject + "\nMessage-ID: <" +
           subject +
           "@example.com>\nContent-Type: text/plain; "
           "charset=us-ascii\n\n" +
           body + "\n------------------------------\n\n";
}

const std::string DigestEnd = "End of Potters Digest, Vol 1, Issue 9\n"
                              "*************************************\n";

// Where a numbered message starts, and where a "Message:" line is text: what each text files,
// subject and From, in filing order.
TEST_F(MailSplitTest, NumberedMessagesStartOnlyAtTheirHeaderBlocks) {
    const std::string quoted = "Date: Sun, 16 May 1999 10:00:00 -0500\nFrom: old@example.com\n"
                               "Subject: Old\n\nold text\n";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> filed;
    };
    const Case cases[] = {
        // A digest of one message says what it is: it splits as the first mail text too.
        {"OneMessage",
         NumberedDigestHead() + Numbered(1, "glaze", "Which glaze?\n") + DigestEnd,
         {"glaze | glaze@example.com"}},
        {"TwoMessages",
         NumberedDigestHead() + Numbered(1, "glaze", "Which glaze?\n") +
             Numbered(2, "kiln", "Which kiln?\n") + DigestEnd,
         {"glaze | glaze@example.com", "kiln | kiln@example.com"}},
        // A header block without a Date line still starts a message.
        {"NoDateLine",
         NumberedDigestHead() + "Message: 1\nFrom: ida@example.com\nSubject: Undated\n\ntext\n" +
             DigestEnd,
         {"Undated | ida@example.com"}},
        // A reply that quotes a digest is one mail, its own text kept.
        {"ReplyQuotingADigest",
         NumberedDigestHead("In-Reply-To: <digest-9@lists.example.org>\n") +
             Numbered(1, "glaze", "Which glaze?\n") + Numbered(2, "kiln", "Which kiln?\n"),
         {"Potters Digest, Vol 1, Issue 9 | potters-request@lists.example.org"}},
        {"ReplyWithReferences",
         NumberedDigestHead("References: <digest-9@lists.example.org>\n") +
             Numbered(1, "glaze", "Which glaze?\n") + Numbered(2, "kiln", "Which kiln?\n"),
         {"Potters Digest, Vol 1, Issue 9 | potters-request@lists.example.org"}},
        // "Message: N" after an empty line that follows text, not a separator, is text; so is
        // the rest of a digest quoted from there, where its messages follow separators.
        {"NoSeparatorBefore",
         "From: ida@example.com\nSubject: Notes\n\nMy notes.\n\n" +
             Numbered(1, "glaze", "Which glaze?\n") + Numbered(2, "kiln", "Which kiln?\n"),
         {"Notes | ida@example.com"}},
        // A header block needs From or Date: one without Subject starts a message without a
        // subject; a Subject line after the block's first empty line is text.
        {"NoSubjectInTheBlock",
         NumberedDigestHead() +
             "Message: 1\nDate: Mon, 17 May 1999\nFrom: ida@example.com\n\n"
             "Subject: later\ntext\n" +
             DigestEnd,
         {"(no subject) | ida@example.com"}},
        {"FourthBlockWithoutSubject",
         NumberedDigestHead("", "") + Numbered(1, "glaze", "Which glaze?\n") +
             Numbered(2, "kiln", "Which kiln?\n") + Numbered(3, "slip", "Which slip?\n") +
             "Message: 4\nDate: Mon, 17 May 1999 09:00:00 -0500\nFrom: ida@example.com\n\n"
             "Thanks.\n\n------------------------------\n\n" +
             DigestEnd,
         {"glaze | glaze@example.com", "kiln | kiln@example.com", "slip | slip@example.com",
          "(no subject) | ida@example.com"}},
        {"NeitherFromNorDate",
         NumberedDigestHead() + "Message: 1\nSubject: A subject alone\n\ntext\n" + DigestEnd,
         {"Potters Digest, Vol 1, Issue 9 | potters-request@lists.example.org"}},
        // A digest quoted from its middle (no message 1) is text.
        {"QuotedFromTheMiddle",
         NumberedDigestHead() + Numbered(2, "kiln", "Which kiln?\n") +
             Numbered(3, "glaze", "Which glaze?\n"),
         {"Potters Digest, Vol 1, Issue 9 | potters-request@lists.example.org"}},
        // Numbers only go up: a message quoted with its number in a later body is text.
        {"NumberGoingBack",
         NumberedDigestHead() + Numbered(1, "glaze", "Which glaze?\n") +
             Numbered(2, "kiln",
                      "As the last issue said:\n\n------------------------------\n"
                      "\n" +
                          Numbered(1, "quoted", "quoted text\n")) +
             DigestEnd,
         {"glaze | glaze@example.com", "kiln | kiln@example.com"}},
        // The numbers run without a gap: a block quoted with a later number is text.
        {"NumberGap",
         NumberedDigestHead("", "") + Numbered(1, "glaze", "Which glaze?\n") +
             Numbered(2, "kiln",
                      "The old issue said:\n\n------------------------------\n\n" +
                          Numbered(5, "quoted", "quoted text\n")) +
             Numbered(3, "slip", "Which slip?\n") + DigestEnd,
         {"glaze | glaze@example.com", "kiln | kiln@example.com", "slip | slip@example.com"}},
        // A digest holds as many messages as its table of contents names: a quote of the next
        // number in the last message is text.
        {"TableGivesTheCount",
         NumberedDigestHead("", Topics({"glaze", "kiln"})) +
             Numbered(1, "glaze", "Which glaze?\n") +
             Numbered(2, "kiln",
                      "The old issue said:\n\n------------------------------\n\n" +
                          Numbered(3, "quoted", "quoted text\n")) +
             DigestEnd,
         {"glaze | glaze@example.com", "kiln | kiln@example.com"}},
        // Of the blocks that fit an entry of the table, the last one before the next message is
        // the digest's: a quote of the same sender's post lies in an earlier message.
        {"QuoteThatFitsTheTable",
         NumberedDigestHead("", Topics({"glaze", "kiln", "slip"})) +
             Numbered(1, "glaze",
                      "Last week:\n\n------------------------------\n\nMessage: 2\n"
                      "From: Kiln Quoted <kiln@example.com>\nSubject: kiln\n\nquoted text\n") +
             Numbered(2, "kiln", "Which kiln?\n") + Numbered(3, "slip", "Which slip?\n") +
             DigestEnd,
         {"glaze | glaze@example.com", "kiln | kiln@example.com", "slip | slip@example.com"}},
        // A digest cut short holds the messages its table names, as far as they go: a quote in
        // its last message is text.
        {"CutShortWithAQuote",
         NumberedDigestHead("", Topics({"glaze", "kiln", "slip", "wheel"})) +
             Numbered(1, "glaze", "Which glaze?\n") +
             Numbered(2, "kiln",
                      "The old issue said:\n\n------------------------------\n\n" +
                          Numbered(3, "quoted", "quoted text\n")),
         {"glaze | glaze@example.com", "kiln | kiln@example.com"}},
        // A table that names other messages than the blocks hold is not used: numbers decide.
        {"TableOutOfStep",
         NumberedDigestHead("", Topics({"glaze", "kiln"})) +
             Numbered(1, "glaze", "Which glaze?\n") + Numbered(2, "slip", "Which slip?\n") +
             DigestEnd,
         {"glaze | glaze@example.com", "slip | slip@example.com"}},
        // In a numbered digest a Date, From and Subject block in a body is text.
        {"StrictHeaderInANumberedDigest",
         NumberedDigestHead() + Numbered(1, "glaze", "Forwarded:\n\n" + quoted) +
             Numbered(2, "kiln", "Which kiln?\n") + DigestEnd,
         {"glaze | glaze@example.com", "kiln | kiln@example.com"}},
        // A digest of the strict form reads as it always has: numbered blocks are text there.
        {"NumberedBlockInAStrictDigest",
         "From: potters-digest@example.com\nSubject: Potters Digest V2 #3\n\n"
         "------------------------------\n\n" +
             quoted + "\n------------------------------\n\n" +
             "Date: Mon, 17 May 1999 09:30:00 -0500\nFrom: jon@example.net\nSubject: New\n\n"
             "new text\n\n------------------------------\n\n" +
             Numbered(3, "glaze", "Which glaze?\n"),
         {"Old | old@example.com", "New | jon@example.net"}},
    };
    for (const Case& c : cases) {
        ResetStoreState();
        const std::string file = writeFile(std::string(c.name) + ".txt", c.text);
        ASSERT_EQ(ScanFile(file), 0) << c.name;
        std::vector<std::string> filed;
        for (const ThreadGroup* thread : g_listGroups.first()->threads) {
            for (const MessageRecord* message : thread->messages) {
                filed.push_back(*message->subject + " | " + message->from.value_or("-"));
            }
        }
        EXPECT_EQ(filed, c.filed) << c.name;
    }
}

// A person's mail that forwards or answers a digest, quoting it without a ">" prefix, is her one
// message, whichever form the digest has.
TEST_F(MailSplitTest, APersonsMailQuotingADigestIsHerOneMessage) {
    const std::string strictDigest = "------------------------------\n\n"
                                     "Date: Sun, 16 May 1999 10:00:00 -0500\n"
                                     "From: old@example.com\nSubject: Old\n\nold text\n\n"
                                     "------------------------------\n\n"
                                     "Date: Mon, 17 May 1999 09:30:00 -0500\n"
                                     "From: jon@example.net\nSubject: New\n\nnew text\n";
    const std::string numberedDigest =
        "Today's Topics:\n\n" + Topics({"glaze", "kiln"}) +
        "\n\n----------------------------------------------------------------------\n\n" +
        Numbered(1, "glaze", "Which glaze?\n") + Numbered(2, "kiln", "Which kiln?\n");
    struct Case {
        const char* name;
        std::string header;
        std::string digest;
        std::string filed; // subject | From
    };
    const Case cases[] = {
        {"ForwardOfANumberedDigest", "Subject: Fwd: Potters Digest, Vol 1, Issue 9\n",
         numberedDigest, "Fwd: Potters Digest, Vol 1, Issue 9 | Nina <nina@example.org>"},
        {"ForwardOfAStrictDigest", "Subject: FW: Potters Digest V2 #3\n", strictDigest,
         "FW: Potters Digest V2 #3 | Nina <nina@example.org>"},
        {"OldStyleForward", "Subject: [Fwd: Potters Digest V2 #3]\n", strictDigest,
         "[Fwd: Potters Digest V2 #3] | Nina <nina@example.org>"},
        {"PineForward", "Subject: Potters Digest V2 #3 (fwd)\n", strictDigest,
         "Potters Digest V2 #3 (fwd) | Nina <nina@example.org>"},
        {"ReplyToAStrictDigest",
         "Subject: Re: Potters Digest V2 #3\nIn-Reply-To: <digest-3@example.com>\n", strictDigest,
         "Potters Digest V2 #3 | Nina <nina@example.org>"},
        // A forward or reply mark after the list's tag counts the same, and so do the reply
        // marks of other languages.
        {"ForwardAfterAListTag", "Subject: [Potters] Fwd: Potters Digest, Vol 1, Issue 9\n",
         numberedDigest, "[Potters] Fwd: Potters Digest, Vol 1, Issue 9 | Nina <nina@example.org>"},
        {"ReplyToAForwardAfterAListTag",
         "Subject: Re: [Potters] Fwd: Potters Digest, Vol 1, Issue 9\n", numberedDigest,
         "[Potters] Fwd: Potters Digest, Vol 1, Issue 9 | Nina <nina@example.org>"},
        {"ReplyAfterAListTag", "Subject: [Potters] Re: Potters Digest V2 #3\n", strictDigest,
         "[Potters] Re: Potters Digest V2 #3 | Nina <nina@example.org>"},
        {"GermanReply", "Subject: AW: Potters Digest, Vol 1, Issue 9\n", numberedDigest,
         "AW: Potters Digest, Vol 1, Issue 9 | Nina <nina@example.org>"},
        {"SwedishReplyToAForward", "Subject: SV: [Potters] VS: Potters Digest V2 #3\n",
         strictDigest, "SV: [Potters] VS: Potters Digest V2 #3 | Nina <nina@example.org>"},
    };
    for (const Case& c : cases) {
        const std::string body = "Here it is, my note comes first.\n\n" + c.digest;
        const MessageRecord* message = readHerMailAfterAnother(c.name, c.header, body);
        if (message == nullptr) {
            continue;
        }
        EXPECT_EQ(*message->subject + " | " + message->from.value_or("-"), c.filed) << c.name;
        // All of her text, the digest with it.
        EXPECT_EQ(message->body, WithStoredLineEnds(body)) << c.name;
    }
}

// A person's mail that forwards or quotes mails inline, as mail programs and people have written
// it for decades, her note first, is her one message: filed under her Subject, From and Date,
// with her note and the quoted mails whole. Most such mails have no forward mark in the Subject,
// or one that no mark rule knows; the quoted header blocks have the shape of a plain digest's.
TEST_F(MailSplitTest, AMailForwardingOrQuotingMailsInlineIsHerOneMessage) {
    const std::string quoted = "Date:    Tue, 12 Mar 1996 10:00:00 -0500\n"
                               "From:    Ida Else <ida@example.edu>\n"
                               "To:      potters@lists.example.org\n"
                               "Subject: Kiln shelves\n\n"
                               "My kiln shelves cracked.\n";
    struct Case {
        const char* name;
        std::string subject;
        std::string body;
    };
    const Case cases[] = {
        {"MhForward", "Kiln shelves",
         "Jon, this is the mail I meant.\n\n------- Forwarded Message\n\n" + quoted +
             "\n------- End of Forwarded Message\n"},
        {"MuttForward", "Kiln shelves (forwarded)",
         "Jon, this is the mail I meant.\n\n"
         "----- Forwarded message from Ida Else <ida@example.edu> -----\n\n" +
             quoted + "\n----- End forwarded message -----\n"},
        {"ForwardedMail", "[ida@example.edu: Re: Kiln shelves]",
         "Jon, this is the mail I meant.\n\n--- Forwarded mail from ida@example.edu\n\n" + quoted +
             "\n--- End of forwarded mail from ida@example.edu\n"},
        {"OriginalMessage", "Kiln shelves",
         "Jon, this is the mail I meant.\n\n----- Original Message -----\n\n" + quoted},
        // The list's owner forwards a bounced post with a line of her own and no marker.
        {"BounceWithANote", "Kiln shelves", "This bounced; here it is for the list.\n\n" + quoted},
        // A quote of an archived mail after a line of dashes.
        {"QuoteAfterADashLine", "Shelves again",
         "From the archive, 1996:\n\n--------\n" + quoted + "\nStill true.\n"},
        {"QuoteAfterADashLineAndAnEmptyLine", "Shelves again",
         "From the archive, 1996:\n\n------------------------------\n\n" + quoted},
        // Two mails forwarded in one.
        {"TwoForwardedMails", "Kiln shelves",
         "Jon, these two.\n\n------- Forwarded Message\n\n" + quoted +
             "\n------- End of Forwarded Message\n\n------- Forwarded Message\n\n"
             "Date:    Wed, 13 Mar 1996 09:00:00 -0500\nFrom:    Kim <kim@example.net>\n"
             "Subject: Re: Kiln shelves\n\nUse kiln wash.\n\n"
             "------- End of Forwarded Message\n"},
    };
    for (const Case& c : cases) {
        const MessageRecord* message =
            readHerMailAfterAnother(c.name, "Subject: " + c.subject + "\n", c.body);
        if (message == nullptr) {
            continue;
        }
        EXPECT_EQ(message->subject.value_or("-") + " | " + message->from.value_or("-") + " | " +
                      message->dateText,
                  c.subject + " | Nina <nina@example.org> | Thu, 6 Jun 2024")
            << c.name;
        EXPECT_EQ(message->body, WithStoredLineEnds(c.body)) << c.name;
    }
}

// A plain digest without numbers says it is one in any of three ways, and splits into its
// messages when it says so in one of them only: a Subject that names a digest, an "End of ...
// Digest" line, or a second header block. Its own masthead before the first block is nobody's.
TEST_F(MailSplitTest, AStrictDigestThatSaysItIsOneInOneWaySplits) {
    const std::string block = "Date: Sun, 16 May 1999 10:00:00 -0500\n"
                              "From: old@example.com\nSubject: Old\n\nold text\n\n"
                              "------------------------------\n\n";
    struct Case {
        const char* name;
        std::string mail;
        std::vector<std::string> filed; // subjects
    };
    const Case cases[] = {
        {"SubjectNamesADigest",
         "From: potters-digest@example.com\nSubject: Potters Digest V2 #3\n\n"
         "Potters      Volume 02 : Number 003\n\n------------------------------\n\n" +
             block,
         {"Old"}},
        {"TrailerEndsIt",
         "From: potters@example.com\nSubject: Potters V2 #3\n\n------------------------------\n\n" +
             block + "End of Potters Digest V2 #3\n******************************\n",
         {"Old"}},
        {"SecondHeaderBlock",
         "From: potters@example.com\nSubject: Potters V2 #3\n\n" + block +
             "Date: Mon, 17 May 1999 09:30:00 -0500\nFrom: jon@example.net\nSubject: New\n\n"
             "new text\n",
         {"New", "Old"}},
    };
    for (const Case& c : cases) {
        ResetStoreState();
        const std::string file = writeFile(std::string(c.name) + ".mbox",
                                           "From ann@example.org Thu Jun  6 20:00:00 2024\n"
                                           "From: ann@example.org\nSubject: Before\n\n"
                                           "The mail before.\n\n"
                                           "From potters@example.com Thu Jun  6 21:05:00 2024\n" +
                                               c.mail);
        ASSERT_EQ(ScanFile(file), 0) << c.name;
        std::vector<std::string> filed;
        for (const MessageRecord* message : AllMessages()) {
            if (message->subject != "Before") {
                filed.push_back(message->subject.value_or("-"));
            }
        }
        std::sort(filed.begin(), filed.end());
        EXPECT_EQ(filed, c.filed) << c.name;
    }
}

// The first mail text of a file that is a MIME digest of one part is read as one message, but
// a digest this program saved reads back as the message it holds, as digests of more do.
TEST_F(MailSplitTest, ASinglePartDigestIsOneMessageUnlessThisProgramSavedIt) {
    struct Case {
        const char* name;
        std::string header;
        std::string part;
        std::string filed; // subject | From | date text | time text | zone text | body
    };
    const std::string saved = "Sender: garden-bounces@lists.example.org\n"
                              "From: garden-request@lists.example.org\n"
                              "Subject: Garden digest\n"
                              "content-type: multipart/ boundary=\"" +
                              std::string(SavedDigestBoundary) + "\"\n\n";
    const std::string savedPart = "\n--" + std::string(SavedDigestBoundary) +
                                  "\n\nDate: Mon, 3 May 1999  21:45:02 +0200\n"
                                  "From: Ann Berg <ann@example.org>\n"
                                  "Subject: Tomatoes splitting\n\nMine split too.\n";
    const Case cases[] = {
        {"SavedDigest", saved, savedPart,
         "Tomatoes splitting | Ann Berg <ann@example.org> | Mon, 3 May 1999 | 21:45:02 | +0200 | "
         "Mine split too.\r\n"},
        // Boundaries are compared ignoring case, as every boundary is.
        {"SavedDigestInOtherCase", store_text::lowerCopy(saved), savedPart,
         "Tomatoes splitting | Ann Berg <ann@example.org> | Mon, 3 May 1999 | 21:45:02 | +0200 | "
         "Mine split too.\r\n"},
        {"ListDigest",
         "From: list@example.org\nSubject: Digest\nContent-Type: multipart/digest; "
         "boundary=\"XyZ\"\n\n",
         "--XyZ\n\nFrom: a@example.org\nSubject: Only\n\ntext\n--XyZ--\n",
         "Digest | list@example.org |  |  |  | --XyZ\r\n\r\nFrom: a@example.org\r\n"
         "Subject: Only\r\n\r\ntext\r\n--XyZ--\r\n"},
        // Another digest with a boundary of its own in the saved form is not one this program
        // saved.
        {"SavedFormOtherBoundary",
         "From: list@example.org\nSubject: Digest\ncontent-type: multipart/ boundary=\"XyZ\"\n\n",
         "\n--XyZ\n\nFrom: a@example.org\nSubject: Only\n\ntext\n",
         "Digest | list@example.org |  |  |  | --XyZ\r\n\r\nFrom: a@example.org\r\n"
         "Subject: Only\r\n\r\ntext\r\n"},
    };
    for (const Case& c : cases) {
        ResetStoreState();
        const std::string file = writeFile(std::string(c.name) + ".dig", c.header + c.part);
        ASSERT_EQ(ScanFile(file), 0) << c.name;
        const std::vector<MessageRecord*> messages = AllMessages();
        ASSERT_EQ(messages.size(), 1u) << c.name;
        const MessageRecord& message = *messages[0];
        EXPECT_EQ(*message.subject + " | " + message.from.value_or("-") + " | " + message.dateText +
                      " | " + message.timeText + " | " + message.zoneText + " | " + message.body,
                  c.filed)
            << c.name;
    }
}

} // namespace
