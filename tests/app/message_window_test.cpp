// The message window over the test mail, driven as a user drives it: opening a message (Enter,
// a double-click), answering and forwarding it, writing to the mailing list, typing recipients,
// sending (a spool file in the outbox), walking the tree from the window, closing with and
// without unsent text, saving and appending, and the edit commands.
//
//   (1) Messages                      Post Office: Parcel collection
//   (2) garden-bounces@...            Compost bins: Cy; Tomatoes splitting: Ann, Bob
//   (2) chess-owner@example.org       Club night moved: Dora; Endgame puzzle: Eli

#include "message_window_fixture.h"

#include "common/pdf_reader.h"

#include "compose/outgoing.h"
#include "compose/quoting.h"
#include "platform/flyover.h"
#include "platform/geometry.h"
#include "platform/help.h"

#include <QApplication>
#include <QClipboard>
#include <QMenuBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>

#include <fstream>
#include <functional>

namespace {

using platform::MessageResult;

// Body text of the message under kBob. The tests compare window bodies, quotes and spool bodies
// against it, with ">" put before it wherever it is quoted.
const std::string kBobText = "Water evenly and they split less.";

// Reads the whole file byte for byte in binary mode, so line ends are compared exactly as written.
// A file that cannot be opened yields an empty string, because the failed stream gives an empty
// iterator range.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The header lines of a queued message, the Date line left out (it holds the time of queueing).
std::vector<std::string> HeaderLinesWithoutDate(const std::string& message) {
    // Collected in header order, so the caller's vector comparison checks the order of the header
    // lines too.
    std::vector<std::string> lines;
    // The header block ends at the first blank line; if there is none, find returns npos and
    // substr takes the whole message.
    for (const std::string& line : Lines(message.substr(0, message.find("\r\n\r\n")))) {
        // rfind from position 0 can only match at index 0, so this is a starts-with test. A header
        // that merely contains "Date: " further along is kept.
        if (line.rfind("Date: ", 0) != 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Opening the message must clear its unread count, switch the window to reading mode and register
// exactly one message window.
TEST_F(MessageWindowTest, EnterOpensTheMessageInAWindowOfItsOwnAndMarksItRead) {
    readMail();
    TreeNode* bob = node({kGarden, kTomatoes, kBob});
    // The message must start unread, or the zero checked further down would prove nothing about
    // opening.
    ASSERT_EQ(bob->unreadCount(), 1);
    MessageWindow& window = open({kGarden, kTomatoes, kBob});

    EXPECT_FALSE(window.isCompose());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vivadezi - Message"));
    // In reading mode the address field holds the sender and its label says so.
    EXPECT_EQ(window.addressLabel()->text(), QStringLiteral("From:"));
    EXPECT_EQ(window.toEntry()->text(), kBob);
    EXPECT_EQ(window.subjectEntry()->text(), QStringLiteral("Tomatoes splitting"));
    EXPECT_EQ(window.body()->toPlainText(), QString::fromStdString(kBobText));
    // Reading leaves out what writing needs.
    EXPECT_EQ(window.recipientList(), nullptr);
    EXPECT_EQ(platform::FindControl<QPushButton>(&window, MessageWindow::kDelButtonId), nullptr);
    EXPECT_NE(window.menuItem(10104), nullptr); // View next > article

    EXPECT_EQ(bob->unreadCount(), 0);
    // value_or(-1) makes a missing record have every bit set, so a message absent from the
    // database fails this masked check instead of passing it.
    EXPECT_EQ(g_messageDb.value(BuildMessageKey(*bob->message())).value_or(-1) & 0x10000000, 0);
    // Exactly one window is open, and it is the one just returned.
    EXPECT_EQ(messageWindows(), std::vector<MessageWindow*>{&window});
}

TEST_F(MessageWindowTest, ADoubleClickOpensAMessageAndOneFromTheFindResultsCannotWalk) {
    readMail();
    // Opening by double-click goes through the same path as Enter and yields an ordinary window
    // whose navigation is shown.
    doubleClick(node({kGarden, kCompost, kCy}));
    platform::Container* tree = main().treePane();
    ASSERT_EQ(messageWindows().size(), 1u);
    EXPECT_EQ(lastWindow().subjectEntry()->text(), QStringLiteral("Compost bins"));
    EXPECT_FALSE(lastWindow().navigationHidden());

    // The find window marks the messages it lists; opening one of them gives a window without
    // the walks and without Delete thread.
    TreeNode* bob = node({kGarden, kTomatoes, kBob});
    // The flag is set only around opened(), so the node is ordinary again afterwards; the window
    // keeps the state it was given when it opened.
    bob->setInFindResults(true);
    bob->opened(*tree);
    bob->setInFindResults(false);
    ASSERT_EQ(messageWindows().size(), 2u);
    MessageWindow& found = lastWindow();
    EXPECT_TRUE(found.navigationHidden());
    // None of the listed tool bar buttons may exist in a window opened from the find results.
    for (int id : {10041, 10042, 10043, 10044}) {
        EXPECT_EQ(found.toolBar()->buttonAction(id), nullptr) << id;
    }
    // The listed menu items, including the View next article item that an ordinary window has, are
    // missing too.
    for (int id : {10102, 10104, 10110, 10111, 10115}) {
        EXPECT_EQ(found.menuItem(id), nullptr) << id;
    }
    EXPECT_NE(found.menuItem(10097), nullptr); // Reply stays
}

// Reply goes to the sender's address alone, quotes the whole body with ">" and, once sent, leaves
// exactly one spool record with fixed header lines.
TEST_F(MessageWindowTest, AReplyQuotesTheWindowAndSendQueuesItWithTheHeaderBlock) {
    readMail();
    MessageWindow& view = open({kGarden, kTomatoes, kBob});
    press(view, 10035); // Reply
    ASSERT_EQ(messageWindows().size(), 2u);
    MessageWindow& reply = lastWindow();
    EXPECT_TRUE(reply.isCompose());
    EXPECT_EQ(reply.windowTitle(), QStringLiteral("Vivadezi - Compose"));
    EXPECT_EQ(reply.addressLabel()->text(), QStringLiteral("To:"));
    // The sender's name is left out: the answer goes to the address.
    EXPECT_EQ(recipients(reply), std::vector<QString>{QStringLiteral("bob@example.net")});
    EXPECT_EQ(reply.subjectEntry()->text(), QStringLiteral("Re: Tomatoes splitting"));
    // A plain reply quotes without the forward marker lines the Forward test expects.
    EXPECT_EQ(reply.body()->toPlainText(), QString::fromStdString(">" + kBobText));

    // The cursor goes to the end first, so the Return starts a new line after the quote instead of
    // splitting it; the spool body shows that line joined with "\r\n".
    reply.body()->moveCursor(QTextCursor::End);
    QTest::keyClick(reply.body(), Qt::Key_Return);
    type(reply.body(), QStringLiteral("Thanks, Bob."));
    // Sending closes the reply window; the reading window it came from stays open.
    press(reply, 10045); // Send
    settle();

    EXPECT_EQ(messageWindows(), std::vector<MessageWindow*>{&view});
    const std::vector<SpoolRecord> records = queued();
    ASSERT_EQ(records.size(), 1u);
    const SpoolRecord& record = records[0];
    EXPECT_EQ(record.server, "127.0.0.1");
    EXPECT_EQ(record.sender, "dee@example.org");
    EXPECT_EQ(record.recipients, std::vector<std::string>{"bob@example.net"});
    EXPECT_EQ(record.subject, "Re: Tomatoes splitting");
    // Date is dropped because it holds the time of queueing. The remaining lines must match in
    // this exact order.
    EXPECT_EQ(
        HeaderLinesWithoutDate(record.message),
        (std::vector<std::string>{"From: \"Dee Reader\" <dee@example.org>", "To: <bob@example.net>",
                                  "Priority: Normal", "MIME-Version: 1.0",
                                  "Content-Type: TEXT/PLAIN; charset=US-ASCII",
                                  "X-Mailer: Vivadezi 1.05", "Subject: Re: Tomatoes splitting"}));
    EXPECT_EQ(QueuedMessageBody(record.message), ">" + kBobText + "\r\nThanks, Bob.");
    // The status text begins with a space, so the comparison has to include it.
    EXPECT_EQ(main().queuedCountText(), QStringLiteral(" 1 messages queued"));
}

// A Reply from the main window quotes only the selected part of the message pane, and the whole
// message when nothing is selected.
TEST_F(MessageWindowTest, TheMainWindowsAnswersQuoteTheSelectedTextOfTheMessagePane) {
    readMail();
    click(node({kGarden, kTomatoes, kBob}));
    QTextCursor cursor = main().messagePane()->textCursor();
    cursor.setPosition(0);
    // Positions 0 to 12 cover "Water" (5), a space (1) and "evenly" (6), exactly the text the
    // quote below expects.
    cursor.setPosition(12, QTextCursor::KeepAnchor);
    main().messagePane()->setTextCursor(cursor);
    main().dispatchCommand(10097); // Reply
    ASSERT_EQ(messageWindows().size(), 1u);
    EXPECT_EQ(lastWindow().body()->toPlainText(), QStringLiteral(">Water evenly"));
    EXPECT_EQ(recipients(lastWindow()), std::vector<QString>{QStringLiteral("bob@example.net")});

    // Without a selection the whole message is quoted.
    main().messagePane()->moveCursor(QTextCursor::Start);
    main().dispatchCommand(10096); // Followup
    EXPECT_EQ(lastWindow().body()->toPlainText(), QString::fromStdString(">" + kBobText));
}

// From either window, Followup and Create both address the mailing list of the shown message.
// Followup also quotes the message and takes a "Re:" subject; Create starts empty.
TEST_F(MessageWindowTest, FollowupAndCreateWriteToTheMailingList) {
    readMail();
    MessageWindow& view = open({kGarden, kTomatoes, kBob});
    struct Case {
        const char* name;
        std::function<void()> give;
        QString subject;
        QString body;
    };
    // Each row gives one way of starting a message, together with the subject and body the new
    // window must have.
    const Case cases[] = {
        {"Followup in the message window", [&] { press(view, 10034); },
         QStringLiteral("Re: Tomatoes splitting"), QString::fromStdString(">" + kBobText)},
        {"Create in the message window", [&] { press(view, 10037); }, QString(), QString()},
        {"Followup in the main window", [&] { main().dispatchCommand(10028); },
         QStringLiteral("Re: Tomatoes splitting"), QString::fromStdString(">" + kBobText)},
        {"Create in the main window", [&] { main().dispatchCommand(10027); }, QString(), QString()},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Windows opened by earlier rows stay open, so each row counts against the number it found
        // rather than a fixed number.
        const std::size_t before = messageWindows().size();
        each.give();
        ASSERT_EQ(messageWindows().size(), before + 1);
        MessageWindow& written = lastWindow();
        EXPECT_TRUE(written.isCompose());
        EXPECT_EQ(recipients(written),
                  std::vector<QString>{QStringLiteral("garden@lists.example.org")});
        EXPECT_EQ(written.subjectEntry()->text(), each.subject);
        EXPECT_EQ(written.body()->toPlainText(), each.body);
    }
}

// Forward and "Reply and followup" wrap the quote in the begin and end marker lines; Forward
// leaves the recipients to the user.
TEST_F(MessageWindowTest, ForwardAndReplyAndFollowupQuoteBetweenTheMarkerLines) {
    readMail();
    MessageWindow& view = open({kGarden, kTomatoes, kBob});
    // The marker constants are used without their last two characters, and every line is ended
    // with "\n" as the editor holds it.
    const QString quoted =
        QString::fromLatin1(kForwardBeginLine.data(), kForwardBeginLine.size() - 2) + "\n>" +
        QString::fromStdString(kBobText) + "\n" +
        QString::fromLatin1(kForwardEndLine.data(), kForwardEndLine.size() - 2) + "\n";

    press(view, 10036); // Forward
    MessageWindow& forward = lastWindow();
    EXPECT_TRUE(forward.isCompose());
    EXPECT_EQ(recipients(forward), std::vector<QString>{});
    EXPECT_EQ(forward.toEntry()->text(), QString());
    EXPECT_EQ(forward.subjectEntry()->text(), QStringLiteral("Fwd: Tomatoes splitting"));
    EXPECT_EQ(forward.body()->toPlainText(), quoted);
    // The forward window keeps the forwarded message itself, checked here through its sender.
    ASSERT_TRUE(forward.shownMessage().has_value());
    EXPECT_EQ(forward.shownMessage()->from, kBob.toStdString());

    choose(view, 10098); // Reply and followup
    MessageWindow& both = lastWindow();
    // Both the sender and the list are recipients, in this order.
    EXPECT_EQ(recipients(both), (std::vector<QString>{QStringLiteral("bob@example.net"),
                                                      QStringLiteral("garden@lists.example.org")}));
    EXPECT_EQ(both.subjectEntry()->text(), QStringLiteral("Re: Tomatoes splitting"));
    EXPECT_EQ(both.body()->toPlainText(), quoted);
}

// Answers come from the message a window shows, not from whatever is selected in the main tree at
// the moment.
TEST_F(MessageWindowTest, AnswersTakeTheShownMessageWhereverTheTreeHasMovedOn) {
    readMail();
    MessageWindow& view = open({kGarden, kTomatoes, kBob});
    // The user goes on reading in the main window, another mailing list.
    click(node({kChess, QStringLiteral("(1) Club night moved"),
                QStringLiteral("Dora Eriksen <dora@example.org>")}));
    // Although a message of another list is now selected, Followup still writes to the shown
    // message's list with its subject and quote.
    press(view, 10034); // Followup
    EXPECT_EQ(lastWindow().subjectEntry()->text(), QStringLiteral("Re: Tomatoes splitting"));
    EXPECT_EQ(recipients(lastWindow()),
              std::vector<QString>{QStringLiteral("garden@lists.example.org")});
    EXPECT_EQ(lastWindow().body()->toPlainText(), QString::fromStdString(">" + kBobText));
    press(view, 10035); // Reply
    EXPECT_EQ(recipients(lastWindow()), std::vector<QString>{QStringLiteral("bob@example.net")});
}

// Next and Prev move the window and the main tree selection together and mark messages read. After
// a refill the walks do nothing until the user selects a node of the new tree.
TEST_F(MessageWindowTest, TheWalksFollowTheTreeAndARefillLeavesNothingBehind) {
    readMail();
    // The window starts at kAnn, the message before kBob in the thread, so Next has somewhere to
    // go.
    MessageWindow& view = open({kGarden, kTomatoes, kAnn});
    TreeNode* bob = node({kGarden, kTomatoes, kBob});
    ASSERT_EQ(bob->unreadCount(), 1);

    press(view, 10042); // Next
    EXPECT_EQ(view.toEntry()->text(), kBob);
    // The walk also moves the main window's selection, and the message it reaches loses its unread
    // count.
    EXPECT_EQ(main().currentNode(), bob);
    EXPECT_EQ(bob->unreadCount(), 0);
    press(view, 10042); // Next, at the end of the thread: nothing changes
    EXPECT_EQ(view.toEntry()->text(), kBob);
    press(view, 10041); // Prev
    EXPECT_EQ(view.toEntry()->text(), kAnn);

    // A refill deletes every node: the window shows its own copy, and the walks find nothing
    // selected.
    main().fillTreePane();
    EXPECT_EQ(main().currentNode(), nullptr);
    // With nothing selected, both walks and the menu command leave the shown message as it was.
    press(view, 10042);
    press(view, 10044);
    choose(view, 10105);
    EXPECT_EQ(view.toEntry()->text(), kAnn);
    EXPECT_EQ(view.body()->toPlainText(),
              QStringLiteral("My tomatoes split after the rain last week.\nIs there anything to "
                             "be done?"));
    press(view, 10035); // Reply still answers the message shown
    EXPECT_EQ(recipients(lastWindow()), std::vector<QString>{QStringLiteral("ann@example.org")});

    // From a message of the new tree the walks go on.
    click(node({kGarden, kCompost, kCy}));
    // Next Thrd moves from the compost thread to the first message of the tomatoes thread and
    // selects it in the tree.
    press(view, 10044); // Next Thrd
    EXPECT_EQ(view.toEntry()->text(), kAnn);
    EXPECT_EQ(main().currentNode(), node({kGarden, kTomatoes, kAnn}));
    // Prev Thrd with a mailing list selected does nothing.
    click(node({kGarden}));
    press(view, 10043);
    EXPECT_EQ(main().currentNode(), node({kGarden}));
    EXPECT_EQ(view.toEntry()->text(), kAnn);
}

// Delete thread removes the whole thread node from the tree and closes the window showing a
// message of it.
TEST_F(MessageWindowTest, DeleteThreadTakesTheThreadAwayAndClosesTheWindow) {
    readMail();
    MessageWindow& view = open({kGarden, kTomatoes, kBob});
    choose(view, 10115);
    // The window closes after the command returns, so pending events are processed before the
    // checks.
    settle();
    EXPECT_EQ(node({kGarden, kTomatoes}), nullptr);
    EXPECT_TRUE(messageWindows().empty());
}

// Each of the three ways of closing must close an empty window without asking, and ask before
// discarding typed text: No keeps the window and its text, Yes closes it.
TEST_F(MessageWindowTest, ClosingAsksBeforeThrowingAwayWhatWasTyped) {
    readMail();
    struct Way {
        const char* name;
        std::function<void(MessageWindow&)> close;
    };
    const Way ways[] = {
        {"Escape",
         [](MessageWindow& window) {
             // A key click reaches the window only once it is the active window, so the test waits
             // for activation first.
             window.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
             QTest::keyClick(window.body(), Qt::Key_Escape);
         }},
        {"Message > Close", [](MessageWindow& window) { choose(window, 10118); }},
        {"the title bar", [](MessageWindow& window) { window.close(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // The window from the previous row has already closed, so each row selects the message
        // again and creates a fresh window.
        click(node({kGarden, kTomatoes, kBob}));
        main().dispatchCommand(10095); // Create
        MessageWindow& window = lastWindow();

        // Nothing typed: it closes at once.
        dialogs.clear();
        way.close(window);
        settle();
        EXPECT_TRUE(messageWindows().empty());
        EXPECT_TRUE(dialogs.messages().empty());

        main().dispatchCommand(10095);
        MessageWindow& typed = lastWindow();
        type(typed.body(), QStringLiteral("Half a thought"));
        dialogs.clear();
        // The answer is given in advance and used by the next box shown, before the close attempt.
        dialogs.answerMessage(MessageResult::No);
        way.close(typed);
        settle();
        // The same window object is still the only one open.
        ASSERT_EQ(messageWindows(), std::vector<MessageWindow*>{&typed});
        EXPECT_TRUE(typed.isVisible());
        EXPECT_EQ(typed.body()->toPlainText(), QStringLiteral("Half a thought"));
        ASSERT_EQ(messageTexts(),
                  std::vector<QString>{QStringLiteral(
                      "This message has not been sent.  Do you want to discard it?")});
        // Enter keeps the text: throwing it away cannot be undone.
        EXPECT_EQ(dialogs.messages()[0].defaultButton, MessageResult::No);

        // Closing a second time with Yes queued discards the text and closes the window.
        dialogs.answerMessage(MessageResult::Yes);
        way.close(typed);
        settle();
        EXPECT_TRUE(messageWindows().empty());
    }
}

// Leaving the program asks about unsent text. No cancels the exit and keeps the window; Yes closes
// it.
TEST_F(MessageWindowTest, LeavingTheProgramAsksForEveryUnsentMessageAndStaysOnNo) {
    readMail();
    click(node({kGarden, kTomatoes, kBob}));
    main().dispatchCommand(10097); // Reply
    type(lastWindow().body(), QStringLiteral("Not yet"));
    dialogs.answerMessage(MessageResult::No);
    // exitCommand returns false when the user keeps the message, and the program does not enter
    // its leaving state.
    EXPECT_FALSE(main().exitCommand());
    EXPECT_FALSE(main().isLeaving());
    ASSERT_EQ(messageWindows().size(), 1u);

    dialogs.answerMessage(MessageResult::Yes);
    EXPECT_TRUE(main().exitCommand());
    settle();
    EXPECT_TRUE(messageWindows().empty());
    // One box was shown for each of the two exit attempts.
    EXPECT_EQ(dialogs.messages().size(), 2u);
}

// Enter in the To entry adds recipients, skips blank input and trims spaces. Del removes only the
// selected recipient, and anything left in the entry is sent as the first recipient.
TEST_F(MessageWindowTest, EnterInTheToEntryAddsARecipientAndDelTakesTheSelectedOneAway) {
    readMail();
    click(node({kMessages, kParcel, kPostOffice}));
    main().dispatchCommand(10095); // Create: the single messages have no mailing list address
    MessageWindow& window = lastWindow();
    ASSERT_EQ(recipients(window), std::vector<QString>{});

    // An empty entry adds nothing. Spaces alone add nothing either, and they are left in the entry
    // instead of being cleared.
    QTest::keyClick(window.toEntry(), Qt::Key_Return); // empty: nothing is added
    type(window.toEntry(), QStringLiteral("   "));
    QTest::keyClick(window.toEntry(), Qt::Key_Return);
    EXPECT_EQ(recipients(window), std::vector<QString>{});
    EXPECT_EQ(window.toEntry()->text(), QStringLiteral("   "));

    window.toEntry()->clear();
    // Spaces around the address are trimmed, and the keypad Enter adds it just as Return does.
    type(window.toEntry(), QStringLiteral("  eve@example.org "));
    QTest::keyClick(window.toEntry(), Qt::Key_Enter);
    type(window.toEntry(), QStringLiteral("fay@example.org"));
    QTest::keyClick(window.toEntry(), Qt::Key_Return);
    EXPECT_EQ(recipients(window), (std::vector<QString>{QStringLiteral("eve@example.org"),
                                                        QStringLiteral("fay@example.org")}));
    EXPECT_EQ(window.toEntry()->text(), QString());

    auto* del = platform::FindControl<QPushButton>(&window, MessageWindow::kDelButtonId);
    ASSERT_NE(del, nullptr);
    // Del with no selected row removes nothing, so both rows remain.
    window.recipientList()->clearSelection();
    QTest::mouseClick(del, Qt::LeftButton);
    EXPECT_EQ(window.recipientList()->count(), 2);
    window.recipientList()->setCurrentRow(0);
    QTest::mouseClick(del, Qt::LeftButton);
    EXPECT_EQ(recipients(window), std::vector<QString>{QStringLiteral("fay@example.org")});

    // An address left in the To entry is the first recipient.
    type(window.toEntry(), QStringLiteral("gus@example.org"));
    type(window.subjectEntry(), QStringLiteral("Hello"));
    press(window, 10045);
    const std::vector<SpoolRecord> records = queued();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].recipients,
              (std::vector<std::string>{"gus@example.org", "fay@example.org"}));
    // The second recipient is folded onto a continuation line that starts with a tab after the
    // CRLF.
    EXPECT_NE(records[0].message.find("To: <gus@example.org>,\r\n\t<fay@example.org>\r\n"),
              std::string::npos);
}

// A comma-separated list gives one recipient per address. A display name holding a comma, inside
// quotes, stays with its address, and only the address part is kept.
TEST_F(MessageWindowTest, AListOfAddressesTypedWithCommasGivesARecipientEach) {
    readMail();
    click(node({kMessages, kParcel, kPostOffice}));
    main().dispatchCommand(10095); // Create: no mailing list address
    MessageWindow& window = lastWindow();
    type(window.toEntry(), QStringLiteral("hal@example.org, \"Ide, Ida\" <ida@example.org>"));
    QTest::keyClick(window.toEntry(), Qt::Key_Return);
    EXPECT_EQ(recipients(window), (std::vector<QString>{QStringLiteral("hal@example.org"),
                                                        QStringLiteral("ida@example.org")}));
    EXPECT_EQ(window.toEntry()->text(), QString());

    // Left in the To entry without Enter, the list still gives one recipient each.
    type(window.toEntry(), QStringLiteral("jo@example.org,kim@example.org"));
    type(window.subjectEntry(), QStringLiteral("Hello"));
    press(window, 10045);
    settle();
    const std::vector<SpoolRecord> records = queued();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].recipients,
              (std::vector<std::string>{"jo@example.org", "kim@example.org", "hal@example.org",
                                        "ida@example.org"}));
}

// Every recipient the user types reaches the spool file, or is refused with a message that
// names it; a message goes to someone.
TEST_F(MessageWindowTest, RecipientsAreKeptOrRefusedByNameAndAMessageGoesToSomeone) {
    const QString dash =
        QStringLiteral("The address \"-X/tmp/log\" cannot be used: it begins with \"-\".");
    const QString umlaut = QStringLiteral("The address \"j\u00f6rg@example.de\" cannot be used: "
                                          "it holds U+00F6, which mail servers do not take in an "
                                          "address.");
    const QString separator =
        QStringLiteral("The address \"bob@exa\u2028mple.net\" cannot be used: it holds U+2028, "
                       "which mail servers do not take in an address.");
    const QString none = QString::fromLatin1(kNoRecipient);
    struct Case {
        const char* name;
        QString typed;           // into the To entry
        bool enter;              // then Enter
        std::string copyAddress; // "Send copy to" ("": off)
        std::vector<QString> listed;
        // Texts of the boxes shown from the typing onwards, compared as a whole list, so an extra
        // box fails the row.
        std::vector<QString> told; // every message box, in order
        bool queues;
        std::vector<std::string> queued; // the spool file's recipients
    };
    // Local names without a domain are accepted as typed. A message with no recipient is queued
    // only when a copy address is set, and then with an empty recipient list.
    const Case cases[] = {
        {"an address and a local name, Enter",
         QStringLiteral("ann@example.org, bob"),
         true,
         "",
         {QStringLiteral("ann@example.org"), QStringLiteral("bob")},
         {},
         true,
         {"ann@example.org", "bob"}},
        {"local names left in the entry",
         QStringLiteral("root, postmaster"),
         false,
         "",
         {},
         {},
         true,
         {"root", "postmaster"}},
        {"nobody", QString(), false, "", {}, {none}, false, {}},
        {"nobody but the copy address", QString(), false, "dee.copy@example.org", {}, {}, true, {}},
        {"a recipient like an option",
         QStringLiteral("-X/tmp/log"),
         false,
         "",
         {},
         {dash},
         false,
         {}},
        {"a recipient like an option, Enter",
         QStringLiteral("-X/tmp/log"),
         true,
         "",
         {},
         {dash, dash},
         false,
         {}},
        {"an address beyond ASCII, Enter",
         QStringLiteral("j\u00f6rg@example.de"),
         true,
         "",
         {},
         {umlaut, umlaut},
         false,
         {}},
        {"a line separator in the address",
         QStringLiteral("bob@exa\u2028mple.net"),
         false,
         "",
         {},
         {separator},
         false,
         {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Settings handed to readMail; the copy address is switched on only for the row that gives
        // one.
        std::map<std::string, int> integers;
        std::map<std::string, std::string> strings;
        if (!row.copyAddress.empty()) {
            integers["sendCopyButton"] = 1;
            strings["sendCopyToEF"] = row.copyAddress;
        }
        readMail(integers, strings);
        click(node({kMessages, kParcel, kPostOffice}));
        main().dispatchCommand(10095); // Create: no mailing list address
        MessageWindow& window = lastWindow();
        dialogs.clear();
        type(window.toEntry(), row.typed);
        if (row.enter) {
            QTest::keyClick(window.toEntry(), Qt::Key_Return);
        }
        EXPECT_EQ(recipients(window), row.listed);
        type(window.subjectEntry(), QStringLiteral("Hello"));
        press(window, 10045);
        settle();
        EXPECT_EQ(messageTexts(), row.told);
        if (row.queues) {
            EXPECT_TRUE(messageWindows().empty());
            const std::vector<SpoolRecord> records = queued();
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].recipients, row.queued);
            // Never an empty address in the header.
            EXPECT_EQ(records[0].message.find("To: <\r\n"), std::string::npos);
            EXPECT_EQ(records[0].message.find("<>"), std::string::npos);
        } else {
            EXPECT_EQ(messageWindows(), std::vector<MessageWindow*>{&window});
            // A refused send keeps the window and the typed text exactly as it was, so the user
            // can correct it.
            EXPECT_EQ(window.toEntry()->text(), row.typed); // kept for mending
            EXPECT_EQ(CountQueuedFiles(outbox()), 0);
        }
        // Each row tears down the windows, the program and its data and config folders, so the
        // next row starts from nothing.
        DeleteMessageWindows();
        program.reset();
        std::filesystem::remove_all(dir / "data");
        std::filesystem::remove_all(dir / "config");
    }
}

// The store keeps a sender's text without the opening quote of its name; an answer still goes
// to the one address it names.
TEST_F(MessageWindowTest, AReplyGoesToTheSendersAddressWhateverFormTheSenderHas) {
    const std::filesystem::path mail = dir / "senders";
    std::filesystem::create_directories(mail);
    const std::vector<std::pair<std::string, std::string>> senders = {
        {"\"Doe, John\" <john.doe@example.com>", "john.doe@example.com"},
        {"zoe@example.org (Zo\xC3\xAB Berg)", "zoe@example.org"},
        {"=?UTF-8?Q?Zo=C3=AB_Berg?= <zoe.berg@example.org>", "zoe.berg@example.org"},
        {"<only@example.net>", "only@example.net"},
    };
    for (std::size_t i = 0; i < senders.size(); ++i) {
        // The index appears both in the file name and in the subject, so each message can be
        // matched to its expected address later.
        std::ofstream(mail / ("m" + std::to_string(i) + ".msg"))
            << "Date: Fri, 06 Nov 2026 10:0" << i << ":00 +0100\nFrom: " << senders[i].first
            << "\nSubject: Sender " << i << "\n\nText " << i << ".\n";
    }
    // The trailing "/" is kept on the folder path passed to readMail.
    readMail({}, {}, mail.string() + "/");
    std::vector<TreeNode*> messages;
    // The tree may order the messages differently from the files, so every message node is
    // collected by walking the whole tree recursively from the root.
    std::function<void(platform::ContainerObject*)> walk = [&](platform::ContainerObject* parent) {
        for (platform::ContainerObject* child : main().treePane()->childrenOf(parent)) {
            auto* found = static_cast<TreeNode*>(child);
            if (found->isMessage()) {
                messages.push_back(found);
            }
            walk(child);
        }
    };
    walk(nullptr);
    ASSERT_EQ(messages.size(), senders.size());
    for (TreeNode* message : messages) {
        const std::string subject = message->subject();
        SCOPED_TRACE(subject);
        // The last character of "Sender i" gives back the index; this holds only for single
        // digits, and the check below guards it.
        const std::size_t index = static_cast<std::size_t>(subject.back() - '0');
        ASSERT_LT(index, senders.size());
        click(message);
        main().dispatchCommand(10097); // Reply
        MessageWindow& reply = lastWindow();
        EXPECT_EQ(recipients(reply),
                  std::vector<QString>{QString::fromStdString(senders[index].second)});
        // Each reply window is closed and settled before the next one, so lastWindow is always the
        // new reply.
        reply.close();
        settle();
    }
}

// Tab leads from the To entry to the subject and then into the body, without adding typed text as
// a recipient. Shift+Tab from the To entry goes back to the Del button and then to the list.
TEST_F(MessageWindowTest, TabGoesFromTheAddressToTheSubjectAndIntoTheText) {
    readMail();
    click(node({kMessages, kParcel, kPostOffice}));
    main().dispatchCommand(10095);
    MessageWindow& window = lastWindow();
    // Focus and key clicks work only in the active window, so the test waits until it is active.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.toEntry()->setFocus();
    QTest::keyClicks(window.toEntry(), QStringLiteral("eve@example.org"));
    QTest::keyClick(window.toEntry(), Qt::Key_Return);
    // Return adds the recipient and leaves the focus in the To entry.
    ASSERT_EQ(QApplication::focusWidget(), window.toEntry());
    // Typed after a Tab, the text goes where the message is written: the subject, then the
    // body; none of it goes to the list.
    QTest::keyClick(window.toEntry(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window.subjectEntry());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Seeds"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window.body());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Hello"));
    EXPECT_EQ(window.subjectEntry()->text(), QStringLiteral("Seeds"));
    EXPECT_EQ(window.body()->toPlainText(), QStringLiteral("Hello"));
    EXPECT_EQ(recipients(window), std::vector<QString>{QStringLiteral("eve@example.org")});

    // The recipients and their Del button are a Shift+Tab back from the address.
    auto* del = platform::FindControl<QPushButton>(&window, MessageWindow::kDelButtonId);
    window.toEntry()->setFocus();
    // Each Shift+Tab must land on the next widget in this list, Del first.
    for (QWidget* previous : std::vector<QWidget*>{del, window.recipientList()}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), previous) << previous->metaObject()->className();
    }
}

// A tall reading window puts the extra height into the body. Windows opened from it are offset
// from it step by step.
TEST_F(MessageWindowTest, ATallMessageWindowGivesTheTextTheRoomAndANewWindowStandsAside) {
    readMail();
    MessageWindow& view = open({kGarden, kTomatoes, kBob});
    view.resize(700, 1000);
    QCoreApplication::processEvents();
    // From and Subject stand together: the row of the (absent) recipient list does not grow.
    const int toBottom = view.toEntry()->mapTo(&view, QPoint(0, view.toEntry()->height())).y();
    const int subjectTop = view.subjectEntry()->mapTo(&view, QPoint(0, 0)).y();
    EXPECT_LT(subjectTop - toBottom, view.toEntry()->height());
    EXPECT_GT(view.body()->height(), 600);

    // A window opened over the one that stands at the saved place steps aside, and so does the
    // next one.
    press(view, 10035); // Reply
    MessageWindow& reply = lastWindow();
    // The reply is offset from the reading window, and the next window, Forward, is offset twice
    // as far, so none of them covers another.
    EXPECT_EQ(reply.pos() - view.pos(), QPoint(24, 24));
    press(view, 10036); // Forward
    MessageWindow& forward = lastWindow();
    EXPECT_EQ(forward.pos() - view.pos(), QPoint(48, 48));
}

// Every button of a window's tool bar is shown whole inside the window, none behind the
// overflow arrow.
void ExpectEveryToolButtonShown(MessageWindow& window) {
    platform::ToolBar* bar = window.toolBar();
    for (QAction* action : bar->actions()) {
        const int command = action->data().toInt();
        QToolButton* button = bar->button(command);
        ASSERT_NE(button, nullptr) << command;
        EXPECT_TRUE(button->isVisible()) << command;
        const QRect inWindow(button->mapTo(&window, QPoint(0, 0)), button->size());
        EXPECT_TRUE(window.rect().contains(inWindow)) << command;
    }
}

// With the widest tool bar setting, the first reading and compose windows are sized so that every
// button fits. A size saved with Save Window info is then used for the next window, even if it is
// smaller.
TEST_F(MessageWindowTest, AtFirstTheWindowsShowEveryToolButtonAndASavedSizeWins) {
    // Large icons with their texts: the widest tool bar.
    readMail({{"toolbarIconsAndText", 1}, {"smallIcons", 0}});
    MessageWindow& view = open({kGarden, kTomatoes, kBob});
    QCoreApplication::processEvents();
    ExpectEveryToolButtonShown(view);
    press(view, 10035); // Reply
    MessageWindow& reply = lastWindow();
    QCoreApplication::processEvents();
    ExpectEveryToolButtonShown(reply);

    // A size the user saved is the size of the next window, even when narrower.
    reply.resize(450, 380);
    QCoreApplication::processEvents();
    reply.dispatchCommand(10140); // Save Window info
    // The placement is read right after saving, so the comparison uses the size as stored.
    const platform::WindowPlacement saved = platform::PlacementOf(&reply);
    press(view, 10036); // Forward
    MessageWindow& forward = lastWindow();
    QCoreApplication::processEvents();
    const platform::WindowPlacement opened = platform::PlacementOf(&forward);
    EXPECT_EQ(QSize(opened.width, opened.height), QSize(saved.width, saved.height));
}

// With this tool bar location, every window's tool bar is floating, and its floating window takes
// the owner's title, including a title changed later.
TEST_F(MessageWindowTest, AFloatingToolBarCarriesTheTitleOfItsWindow) {
    readMail({{"toolbarLoc", 4}});
    MessageWindow& view = open({kGarden, kTomatoes, kBob});
    press(view, 10035); // Reply
    MessageWindow& reply = lastWindow();
    for (MessageWindow* window : {&view, &reply}) {
        QWidget* floating = window->toolBar()->floatingWindow();
        ASSERT_NE(floating, nullptr);
        EXPECT_EQ(floating->windowTitle(), window->windowTitle());
    }
    EXPECT_EQ(reply.toolBar()->floatingWindow()->windowTitle(),
              QStringLiteral("Vivadezi - Compose"));
    // A new title of the window is the tool bar's too.
    view.setWindowTitle(QStringLiteral("Vivadezi - Tomatoes"));
    EXPECT_EQ(view.toolBar()->floatingWindow()->windowTitle(),
              QStringLiteral("Vivadezi - Tomatoes"));
    // The same setting puts the main window's tool bar into the Floating location too.
    EXPECT_EQ(main().toolBar()->location(), platform::ToolBar::Floating);
    EXPECT_EQ(main().toolBar()->floatingWindow()->windowTitle(), main().windowTitle());
}

// Each entry holds at most 255 bytes of UTF-8. A character that would pass the limit is refused,
// while a shorter one that still fits is accepted.
TEST_F(MessageWindowTest, TheEntriesTakeAtMost255BytesOfUtf8) {
    readMail();
    click(node({kGarden, kTomatoes, kBob}));
    main().dispatchCommand(10095);
    MessageWindow& window = lastWindow();
    // Each U+00E9 takes 2 bytes in UTF-8, so 127 of them make 254.
    type(window.subjectEntry(), QString(127, QChar(0xE9))); // 254 bytes
    type(window.subjectEntry(), QStringLiteral("\u00e9"));  // would make 256
    // A one-byte character still fits, bringing the total to exactly 255.
    type(window.subjectEntry(), QStringLiteral("x"));
    EXPECT_EQ(window.subjectEntry()->text().toUtf8().size(), 255);
    EXPECT_TRUE(window.subjectEntry()->text().endsWith(QLatin1Char('x')));
}

// A missing identity, a missing server or an outbox that cannot be created each stop the send with
// a single warning box. The window stays open with its text, and nothing is written to the outbox.
TEST_F(MessageWindowTest, SendingStopsOnAnyRefusalAndKeepsTheWindowWithItsText) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> strings;
        // Makes the outbox folder impossible to create (a file stands in its place).
        bool blockOutbox;
        // Empty means only the start of the box text is checked, since the rest depends on the
        // failure reported.
        QString told;
    };
    const Case cases[] = {
        {"no identity",
         {{"fromName", ""}},
         false,
         QStringLiteral("You haven't specified your identity yet.")},
        {"no server",
         {{"serverStr", ""}},
         false,
         QStringLiteral("You haven't specified an SMTP server yet.")},
        {"an outbox that cannot be made", {}, true, QString()},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        readMail({}, each.strings);
        // A plain file is written where the outbox folder would be, so the folder cannot be
        // created.
        if (each.blockOutbox) {
            std::filesystem::create_directories(dir / "data" / "vivadezi");
            std::ofstream(dir / "data" / "vivadezi" / "loutbox.fld") << "in the way";
        }
        click(node({kGarden, kTomatoes, kBob}));
        main().dispatchCommand(10097);
        MessageWindow& window = lastWindow();
        // The reply's window already holds the quote, so the typed text is at the start and is
        // checked with startsWith.
        type(window.body(), QStringLiteral("Keep me"));
        dialogs.clear();
        press(window, 10045);
        settle();
        ASSERT_EQ(messageWindows(), std::vector<MessageWindow*>{&window});
        EXPECT_TRUE(window.body()->toPlainText().startsWith(QStringLiteral("Keep me")));
        ASSERT_EQ(dialogs.messages().size(), 1u);
        if (!each.told.isEmpty()) {
            EXPECT_EQ(dialogs.messages()[0].text, each.told);
        } else {
            EXPECT_TRUE(dialogs.messages()[0].text.startsWith(
                QStringLiteral("The message could not be queued")))
                << dialogs.messages()[0].text.toStdString();
        }
        EXPECT_EQ(dialogs.messages()[0].title, QStringLiteral("Vivadezi"));
        EXPECT_EQ(dialogs.messages()[0].icon, platform::MessageIcon::Warning);
        EXPECT_EQ(CountQueuedFiles(outbox()), 0);
        // Nothing half written is left in the outbox either.
        std::error_code error;
        // The error_code overloads do not throw when the path is a file or missing; the emptiness
        // check is made only when the outbox exists as a folder.
        if (std::filesystem::is_directory(outbox(), error)) {
            EXPECT_TRUE(std::filesystem::is_empty(outbox(), error));
        }
        DeleteMessageWindows();
        program.reset();
        std::filesystem::remove_all(dir / "data");
        std::filesystem::remove_all(dir / "config");
    }
}

// When the recipients are too long together, the user is asked with a Yes/No box. No keeps the
// window and queues nothing; Yes queues all three.
TEST_F(MessageWindowTest, ALongListOfRecipientsIsQueuedOnlyWhenTheUserAgrees) {
    readMail();
    click(node({kMessages, kParcel, kPostOffice}));
    main().dispatchCommand(10095); // no mailing list address
    MessageWindow& window = lastWindow();
    // 100 + 100 + 50 characters: with 3 more for each, 259 is above 256.
    for (int length : {100, 100, 50}) {
        // "@example.org" is 12 characters, so each address is exactly the length given in the
        // list.
        window.addRecipient(std::string(length - 12, 'a') + "@example.org");
    }
    dialogs.answerMessage(MessageResult::No);
    press(window, 10045);
    settle();
    EXPECT_EQ(messageWindows(), std::vector<MessageWindow*>{&window});
    EXPECT_EQ(CountQueuedFiles(outbox()), 0);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].buttons, platform::MessageButtons::YesNo);

    dialogs.answerMessage(MessageResult::Yes);
    press(window, 10045);
    settle();
    EXPECT_TRUE(messageWindows().empty());
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued()[0].recipients.size(), 3u);
}

// Save writes the message's date, sender, subject and body, and will not overwrite a file. Append
// adds "\n---\n\n" before the copy, and for a missing file it asks first and then writes the copy
// without the separator.
TEST_F(MessageWindowTest, SaveWritesTheMessageAndAppendAddsItAfterASeparator) {
    readMail();
    MessageWindow& view = open({kGarden, kTomatoes, kBob});
    TreeNode* bob = node({kGarden, kTomatoes, kBob});
    // The expected block has two spaces between the date text and the zone text, and a blank line
    // before the body.
    const std::string block = "Date: " + bob->dateText() + "  " + bob->zoneText() +
                              "\nFrom: Bob Costa <bob@example.net>\nSubject: Tomatoes "
                              "splitting\n\n" +
                              kBobText + "\n";
    const std::filesystem::path saved = dir / "saved.txt";

    // The file name is answered in advance for the next save dialog.
    dialogs.answerFile(QString::fromStdString(saved.string()));
    press(view, 10046); // Save
    EXPECT_EQ(ReadText(saved), block);

    dialogs.clear();
    dialogs.answerFile(QString::fromStdString(saved.string()));
    // The existing file is left untouched when the save is refused.
    press(view, 10046); // Save again onto the file: refused
    EXPECT_EQ(messageTexts(),
              std::vector<QString>{QStringLiteral("Sorry, the file already exists.")});
    EXPECT_EQ(ReadText(saved), block);

    dialogs.answerFile(QString::fromStdString(saved.string()));
    choose(view, 10101); // Append
    EXPECT_EQ(ReadText(saved), block + "\n---\n\n" + block);

    // Appending to a missing file asks first; Yes makes it without the separator.
    const std::filesystem::path fresh = dir / "fresh.txt";
    dialogs.clear();
    dialogs.answerFile(QString::fromStdString(fresh.string()));
    dialogs.answerMessage(MessageResult::Yes);
    choose(view, 10101);
    EXPECT_EQ(messageTexts(), std::vector<QString>{QStringLiteral(
                                  "The file doesn't exist.  Do you want to continue?")});
    EXPECT_EQ(ReadText(fresh), block);
}

// A message being written is saved as its text alone: a leading newline, the body and a closing
// newline. Saving does not count as sending, so the window still has unsent changes.
TEST_F(MessageWindowTest, AWrittenMessageIsSavedAsItsTextAlone) {
    readMail({{"wysiwigButton", 1}});
    click(node({kGarden, kTomatoes, kBob}));
    main().dispatchCommand(10095);
    MessageWindow& window = lastWindow();
    type(window.body(), QStringLiteral("Line one"));
    const std::filesystem::path saved = dir / "draft.txt";
    dialogs.answerFile(QString::fromStdString(saved.string()));
    press(window, 10046);
    EXPECT_EQ(ReadText(saved), "\nLine one\n");
    // Saving keeps it open, still unsent.
    EXPECT_TRUE(window.hasUnsentChanges());
}

// ROT 13 turns a selection or the whole text and puts the old text on the clipboard. Paste as
// Quoted puts ">" before each line, Reflow breaks lines at the set column and changes nothing on a
// second run, and Undo takes the reflow back.
TEST_F(MessageWindowTest, TheEditCommandsTurnQuoteAndReflowTheText) {
    readMail({{"countButton", 40}});
    MessageWindow& view = open({kGarden, kTomatoes, kBob});

    // ROT 13 of a selection: the old text lands on the clipboard.
    selectBody(view, 0, 5);
    // Only the first five characters are turned, so "Water" becomes "Jngre" and the rest stays as
    // it was.
    choose(view, 10124);
    EXPECT_EQ(view.body()->toPlainText(), QStringLiteral("Jngre evenly and they split less."));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Water"));
    view.body()->moveCursor(QTextCursor::Start);
    // The whole text is turned, which brings "Jngre" back to "Water" and turns everything else.
    choose(view, 10124); // the whole text
    EXPECT_EQ(view.body()->toPlainText(), QStringLiteral("Water rirayl naq gurl fcyvg yrff."));

    main().dispatchCommand(10095);
    MessageWindow& window = lastWindow();
    QApplication::clipboard()->setText(QStringLiteral("first\nsecond\n"));
    choose(window, 10052); // Paste as Quoted
    // The trailing newline of the clipboard text does not start another quoted line.
    EXPECT_EQ(window.body()->toPlainText(), QStringLiteral(">first\n>second\n"));

    window.body()->clear();
    const QString words = QStringLiteral("one two three four five six seven eight nine ten eleven");
    type(window.body(), words);
    // "one" through "eight" with their spaces make 4+4+6+5+5+4+6+6 = 40 characters. Adding "nine"
    // would pass the column, so the line breaks there and keeps its trailing space.
    choose(window, 10053); // Reflow text at column 40
    EXPECT_EQ(window.body()->toPlainText(),
              QStringLiteral("one two three four five six seven eight \nnine ten eleven"));
    choose(window, 10053); // again: nothing changes
    EXPECT_EQ(window.body()->toPlainText(),
              QStringLiteral("one two three four five six seven eight \nnine ten eleven"));
    choose(window, 10154); // Undo
    EXPECT_NE(window.body()->toPlainText(),
              QStringLiteral("one two three four five six seven eight \nnine ten eleven"));
}

// With WYSIWYG wrapping, the sent body has one line for each line the editor shows. Joining those
// lines gives back the typed text with all its spaces, so each break keeps its space at the end of
// the line.
TEST_F(MessageWindowTest, WithWysiwygWrappingTheMessageGoesOutAsItIsShown) {
    readMail({{"wysiwigButton", 1}});
    click(node({kGarden, kTomatoes, kBob}));
    main().dispatchCommand(10095);
    MessageWindow& window = lastWindow();
    // The narrow window makes the body wrap over several lines.
    window.resize(300, 400);
    QCoreApplication::processEvents();
    type(window.toEntry(), QStringLiteral("eve@example.org"));
    QString words;
    for (int i = 0; i < 30; ++i) {
        words += QStringLiteral("word%1 ").arg(i);
    }
    type(window.body(), words.trimmed());
    // The whole text is one paragraph, so the last block's layout line count is the number of
    // lines shown.
    const int shownLines = window.body()->document()->lastBlock().layout()->lineCount();
    ASSERT_GT(shownLines, 1);
    press(window, 10045);
    const std::vector<SpoolRecord> records = queued();
    ASSERT_EQ(records.size(), 1u);
    const std::vector<std::string> lines = Lines(QueuedMessageBody(records[0].message));
    EXPECT_EQ(static_cast<int>(lines.size()), shownLines);
    std::string joined;
    for (const std::string& line : lines) {
        joined += line;
    }
    EXPECT_EQ(QString::fromStdString(joined), words.trimmed());
}

// Shift+Enter breaks a line without a new paragraph: the line ends there in the message sent,
// as with Enter, whatever the wrapping setting.
TEST_F(MessageWindowTest, ALineBrokenWithShiftEnterGoesOutAsALineEnd) {
    for (const int wysiwyg : {1, 0}) {
        SCOPED_TRACE(wysiwyg ? "WYSIWYG wrapping" : "lines as typed");
        readMail({{"wysiwigButton", wysiwyg}});
        click(node({kGarden, kTomatoes, kBob}));
        main().dispatchCommand(10095);
        MessageWindow& window = lastWindow();
        type(window.toEntry(), QStringLiteral("eve@example.org"));
        type(window.body(), QStringLiteral("Dear Eve,"));
        QTest::keyClick(window.body(), Qt::Key_Return, Qt::ShiftModifier);
        type(window.body(), QStringLiteral("the seeds came."));
        QTest::keyClick(window.body(), Qt::Key_Return);
        type(window.body(), QStringLiteral("Dee"));
        press(window, 10045);
        settle();
        const std::vector<SpoolRecord> records = queued();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(QueuedMessageBody(records[0].message), "Dear Eve,\r\nthe seeds came.\r\nDee");
        program.reset();
        std::filesystem::remove_all(dir / "data");
        std::filesystem::remove_all(dir / "config");
    }
}

// Each listed help command shows the help panel with its own number. F1 shows the panel that
// belongs to the focused field of a compose window.
TEST_F(MessageWindowTest, TheHelpMenuAndF1ShowTheWindowsPanels) {
    readMail();
    platform::HelpWindow* help = platform::ApplicationHelpWindow();
    ASSERT_NE(help, nullptr);
    MessageWindow& view = open({kGarden, kTomatoes, kBob});
    for (int command : {10361, 32787, 32788, 10336}) {
        choose(view, command);
        EXPECT_EQ(help->shownPanel(), command);
    }
    press(view, 10035); // Reply
    MessageWindow& reply = lastWindow();
    struct Case {
        QWidget* focus;
        int panel;
    };
    for (const Case& each : {Case{reply.toEntry(), 10345}, Case{reply.subjectEntry(), 10347},
                             Case{reply.body(), 10348}}) {
        // The help window is hidden so the reply can become the active window. Activation is
        // asynchronous, so it is requested again until it holds.
        help->window()->hide();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            QApplication::setActiveWindow(&reply);
            return QApplication::activeWindow() == &reply;
        }));
        each.focus->setFocus();
        QTest::keyClick(each.focus, Qt::Key_F1);
        EXPECT_EQ(help->shownPanel(), each.panel);
    }
}

TEST_F(MessageWindowTest, TheToolBarFollowsTheSettingsAndPrintWaitsForAPrinter) {
    // With icons only and small icons set, the message window's tool bar shows small bitmaps. It
    // has the buttons in this order, and printing is enabled only when a printer is set up.
    readMail({{"toolbarIconsOnly", 1}, {"toolbarIconsAndText", 0}, {"smallIcons", 1}});
    MessageWindow& view = open({kGarden, kTomatoes, kBob});
    platform::ToolBar* bar = view.toolBar();
    EXPECT_EQ(platform::ControlId(bar), MessageWindow::kToolBarId);
    std::vector<int> buttons;
    // Each action carries its command id in its data, which gives the order of the buttons.
    for (QAction* action : bar->actions()) {
        buttons.push_back(action->data().toInt());
    }
    EXPECT_EQ(buttons, (std::vector<int>{10034, 10035, 10036, 10037, 10050, 10046, 10048, 10041,
                                         10042, 10043, 10044}));
    EXPECT_EQ(bar->buttonView(), platform::ToolBar::ButtonView::Bitmap);
    EXPECT_TRUE(bar->smallBitmaps());
    EXPECT_EQ(view.flyOverHelp()->isAttached(), g_settings->isFlyoverHelp());
    // No printer is set up in the tests' profile.
    EXPECT_EQ(g_settings->hasPrinter(), bar->isButtonEnabled(10048));
    EXPECT_EQ(g_settings->hasPrinter(), view.isMenuItemEnabled(10116));
}

// Printing goes to a PDF file through the printOutputFile setting. After a refill the window
// prints its own copy of the message, and a message being written prints with "Now" as its date
// and "Self" as its sender.
TEST_F(MessageWindowTest, PrintPrintsTheShownMessageOrTheOneBeingWrittenAsSelfNow) {
    const std::filesystem::path pdf = dir / "printed.pdf";
    readMail({}, {{"printOutputFile", pdf.string()}});
    MessageWindow& view = open({kGarden, kTomatoes, kBob});
    // A refill frees the tree's records: the window prints its own copy.
    main().fillTreePane();
    press(view, 10048);
    EXPECT_TRUE(messageTexts().empty());
    // InOrder requires the strings to appear in the PDF text in this order.
    EXPECT_TRUE(pdf::InOrder(pdf::Text(pdf), {"Sender: garden-bounces@lists.example.org",
                                              "From: Bob Costa <bob@example.net>",
                                              "Subject: Tomatoes splitting", kBobText, "Page 1"}));

    press(view, 10037); // Create
    MessageWindow& written = lastWindow();
    type(written.subjectEntry(), QStringLiteral("Seed swap"));
    type(written.body(), QStringLiteral("Bring your spare seeds."));
    // The same file is printed over, so the second check sees only this printout.
    press(written, 10048);
    EXPECT_TRUE(messageTexts().empty());
    EXPECT_TRUE(pdf::InOrder(pdf::Text(pdf), {"Date: Now", "From: Self", "Subject: Seed swap",
                                              "Bring your spare seeds."}));
    EXPECT_TRUE(written.isVisible()); // printing sends nothing
}

} // namespace
