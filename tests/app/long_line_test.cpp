// A message whose body is one long line without a place to break (a broken mailer's base64, a
// hostile sender): every window shows it at once, broken by the display alone with a note that
// says so, and what is saved, quoted and queued holds the line whole.

#include "message_window_fixture.h"

#include "compose/outgoing.h"

#include <fstream>

namespace {

// A megabyte of letters and digits: laid out whole, this line kept the window for minutes.
constexpr int kLineLength = 1 << 20;

std::string LongLine() {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string line;
    line.reserve(kLineLength);
    for (int i = 0; i < kLineLength; ++i) {
        line += alphabet[static_cast<std::size_t>(i * 7 + i / 64) % alphabet.size()];
    }
    return line;
}

class LongLineTest : public MessageWindowTest {
protected:
    // Reads a folder holding a mail whose body is `line` and a mail of one short line; the
    // first, selected.
    TreeNode* readLongLine(const std::string& line) {
        const std::filesystem::path mail = dir / "long";
        std::filesystem::create_directories(mail);
        std::ofstream(mail / "long.msg", std::ios::binary)
            << "Date: Fri, 06 Nov 2026 10:00:00 +0100\n"
               "From: Broken Mailer <broken@example.org>\n"
               "Subject: One long line\n\n"
            << line << "\n";
        std::ofstream(mail / "short.msg") << "Date: Fri, 06 Nov 2026 11:00:00 +0100\n"
                                             "From: Ann Berg <ann@example.org>\n"
                                             "Subject: Short\n\nA short line.\n";
        readMail({}, {}, mail.string() + "/");
        TreeNode* message = node({kMessagesOfTwo, QStringLiteral("(1) One long line"),
                                  QStringLiteral("Broken Mailer <broken@example.org>")});
        click(message);
        return message;
    }

    static inline const QString kMessagesOfTwo = QStringLiteral("(2) Messages");

    static void expectShownBroken(const MailTextEdit& control, const QString& text) {
        EXPECT_EQ(control.mailText(), text);
        EXPECT_GT(control.document()->blockCount(), kLineLength / MailTextEdit::kLongestShownLine);
        EXPECT_TRUE(control.breaksLongLines());
        EXPECT_TRUE(control.note()->isVisibleTo(&control));
        EXPECT_TRUE(control.note()->text().contains(QStringLiteral("shown broken")));
    }
};

TEST_F(LongLineTest, EveryWindowShowsTheLineBrokenAndKeepsItWhole) {
    const std::string line = LongLine();
    ASSERT_NE(readLongLine(line), nullptr);
    {
        SCOPED_TRACE("the message pane");
        expectShownBroken(*main().messagePane(), QString::fromStdString(line));
    }

    main().dispatchCommand(10103); // Enter: the message window
    MessageWindow& view = lastWindow();
    {
        SCOPED_TRACE("the message window");
        expectShownBroken(*view.body(), QString::fromStdString(line));
    }
    const std::filesystem::path saved = dir / "saved.txt";
    dialogs.answerFile(QString::fromStdString(saved.string()));
    press(view, 10046); // Save
    const std::string savedText = ReadFile(saved);
    EXPECT_EQ(savedText.substr(savedText.find("\n\n") + 2), line + "\n");

    press(view, 10035); // Reply
    MessageWindow& reply = lastWindow();
    ASSERT_TRUE(reply.isCompose());
    {
        SCOPED_TRACE("the reply");
        expectShownBroken(*reply.body(), QString::fromStdString(">" + line));
    }
}

// A line that the outbox takes (a message is at most 64999 bytes) goes out whole, with what the
// user wrote after it.
TEST_F(LongLineTest, AReplyQuotingALongLineQueuesTheLineWhole) {
    const std::string line = LongLine().substr(0, 40000);
    ASSERT_NE(readLongLine(line), nullptr);
    main().dispatchCommand(10097); // Reply
    MessageWindow& reply = lastWindow();
    ASSERT_TRUE(reply.body()->breaksLongLines());
    reply.body()->moveCursor(QTextCursor::End);
    QTest::keyClick(reply.body(), Qt::Key_Return);
    type(reply.body(), QStringLiteral("Your mailer broke this."));
    press(reply, 10045); // Send
    settle();
    const std::vector<SpoolRecord> records = queued();
    ASSERT_EQ(records.size(), 1u);
    // Compared as a truth: a failure would print 40000 characters twice.
    EXPECT_TRUE(QueuedMessageBody(records[0].message) ==
                ">" + line + "\r\nYour mailer broke this.");
}

// The note goes with the message that needed it.
TEST_F(LongLineTest, AMessageOfShortLinesShowsNoNote) {
    ASSERT_NE(readLongLine(LongLine()), nullptr);
    ASSERT_TRUE(main().messagePane()->breaksLongLines());
    click(node({kMessagesOfTwo, QStringLiteral("(1) Short"), kAnn}));
    EXPECT_EQ(main().messagePane()->mailText(), QStringLiteral("A short line."));
    EXPECT_FALSE(main().messagePane()->breaksLongLines());
    EXPECT_FALSE(main().messagePane()->note()->isVisibleTo(main().messagePane()));
}

} // namespace
