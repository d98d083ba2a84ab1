// De-Html on mail beyond ASCII, in the message pane and in a message window: character
// references become the characters they name and the rest of the text keeps its letters, and an
// answer quotes and queues the text as it is shown.

#include "message_window_fixture.h"

#include "compose/outgoing.h"

#include <fstream>

namespace {

struct DeHtmlCase {
    const char* name;
    std::string body;  // the message body as stored: UTF-8, or Latin-1 mail
    QString shown;     // the text after De-Html
    std::string quote; // the answer's text as queued (UTF-8)
};

void PrintTo(const DeHtmlCase& row, std::ostream* out) {
    *out << row.name;
}

class DeHtmlTest : public MessageWindowTest, public ::testing::WithParamInterface<DeHtmlCase> {
protected:
    // One HTML message from Ann, in a mail directory of its own; returns the labels of its node.
    std::vector<QString> readHtmlMessage() {
        const std::filesystem::path mail = dir / "mail";
        std::filesystem::create_directories(mail);
        std::ofstream(mail / "html.msg", std::ios::binary)
            << "Date: Mon, 2 Nov 2026 09:15:00 +0000\n"
            << "From: Ann Berg <ann@example.org>\n"
            << "Subject: Greetings\n\n"
            << GetParam().body << "\n";
        readMail({}, {}, mail.string() + "/");
        return {QStringLiteral("(1) Messages"), QStringLiteral("(1) Greetings"),
                QStringLiteral("Ann Berg <ann@example.org>")};
    }
};

TEST_P(DeHtmlTest, TheMessageWindowShowsAndAnswersTheText) {
    const std::vector<QString> labels = readHtmlMessage();
    MessageWindow& view = open(labels);
    choose(view, 10125); // De-Html
    EXPECT_EQ(view.body()->toPlainText(), GetParam().shown);

    press(view, 10035); // Reply
    MessageWindow& reply = lastWindow();
    press(reply, 10045); // Send
    settle();
    const std::vector<SpoolRecord> records = queued();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(QueuedMessageBody(records[0].message), GetParam().quote);
}

TEST_P(DeHtmlTest, TheMessagePaneShowsTheText) {
    const std::vector<QString> labels = readHtmlMessage();
    click(node(labels));
    main().dispatchCommand(10125);
    EXPECT_EQ(main().messagePane()->toPlainText(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DeHtmlTest,
    ::testing::Values(DeHtmlCase{"Utf8Mail", "<p>Gr\u00fc\u00dfe caf&#xE9;</p>",
                                 QStringLiteral("\nGr\u00fc\u00dfe caf\u00e9"),
                                 ">\r\n>Gr\u00fc\u00dfe caf\u00e9"},
                      DeHtmlCase{"Latin1Mail",
                                 "<p>Gr\xfc\xdf"
                                 "e caf&#xE9;</p>",
                                 QStringLiteral("\nGr\u00fc\u00dfe caf\u00e9"),
                                 ">\r\n>Gr\u00fc\u00dfe caf\u00e9"},
                      DeHtmlCase{"ReferencesBeyondLatin1",
                                 "<p>&#x20AC;5 &#8211; &#x4E2D;&#25991;</p>",
                                 QStringLiteral("\n\u20ac5 \u2013 \u4e2d\u6587"),
                                 ">\r\n>\u20ac5 \u2013 \u4e2d\u6587"}),
    [](const ::testing::TestParamInfo<DeHtmlCase>& row) { return std::string(row.param.name); });

} // namespace
