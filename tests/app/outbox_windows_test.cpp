// The outbox as the user sees it: a reply written in the program sent to a real SMTP server
// (aiosmtpd on loopback) with F5 and with "Send mail immediately"; the queued files window
// listing, editing (sending again replaces the same file) and deleting queued messages; the
// error log window showing the log, resetting the lamp and emptying the log.

#include "message_window_fixture.h"

#include "compose/compose_text.h"
#include "compose/outbox.h"
#include "compose/outgoing.h"
#include "compose/queued_files_window.h"
#include "compose/quoting.h"
#include "compose/smtp.h"
#include "compose/smtp_peer.h"
#include "compose/spool_claim.h"
#include "settings/pages.h"
#include "windows/error_log.h"
#include "windows/error_log_window.h"
#include "windows/window_driver.h"

#include <QCheckBox>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>

#include <fstream>
#include <set>

namespace {

using platform::MessageResult;
using testing_support::ClickControl;
using testing_support::WhenShown;

const std::string kBobText = "Water evenly and they split less.";

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class OutboxWindowsTest : public MessageWindowTest {
protected:
    ~OutboxWindowsTest() override {
        // A send still running ends before the program does.
        EXPECT_TRUE(QTest::qWaitFor([] { return !g_sendInProgress; }, 20000));
    }

    // Writes a new message to `to` with a subject and a text, and sends it to the outbox.
    void queueNew(const QString& to, const QString& subject, const QString& text) {
        click(node({kMessages, kParcel, kPostOffice}));
        main().dispatchCommand(10095); // Create
        MessageWindow& window = lastWindow();
        type(window.toEntry(), to);
        type(window.subjectEntry(), subject);
        type(window.body(), text);
        press(window, 10045);
        settle();
    }

    // Opens the queued message of the row for editing through the queued files window, as a
    // user does with Edit and OK, and gives the window it opened in.
    MessageWindow& editQueued(int row) {
        WhenShown<QueuedFilesWindow>([&](QueuedFilesWindow& window) {
            window.list()->setCurrentRow(row);
            ClickControl(window, QueuedFilesWindow::kEditId);
            ClickControl(window, QueuedFilesWindow::kOkId);
        });
        main().dispatchCommand(10232);
        return lastWindow();
    }

    void waitForTheSend() {
        ASSERT_TRUE(QTest::qWaitFor([] { return !g_sendInProgress; }, 20000));
        QCoreApplication::processEvents();
    }

    static std::vector<QString> rows(const QListWidget& list) {
        std::vector<QString> texts;
        for (int row = 0; row < list.count(); ++row) {
            texts.push_back(list.item(row)->text());
        }
        return texts;
    }
};

TEST_F(OutboxWindowsTest, AReplyWrittenHereReachesTheSmtpServerAndF5EmptiesTheOutbox) {
    const std::string records = (dir / "records").string();
    std::filesystem::create_directories(records);
    SmtpPeer peer(records);
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    readMail({}, {{"portStr", std::to_string(peer.port())}});

    MessageWindow& view = open({kGarden, kTomatoes, kBob});
    press(view, 10035); // Reply
    MessageWindow& reply = lastWindow();
    reply.body()->moveCursor(QTextCursor::End);
    QTest::keyClick(reply.body(), Qt::Key_Return);
    type(reply.body(), QStringLiteral(".. and mulch them."));
    press(reply, 10045); // Send: queued
    settle();
    EXPECT_EQ(main().queuedCountText(), QStringLiteral(" 1 messages queued"));
    EXPECT_EQ(peer.messageCount(), 0);

    // F5 in the message window that is still open sends the outbox.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QTest::keyClick(&view, Qt::Key_F5);
    waitForTheSend();
    EXPECT_EQ(CountQueuedFiles(outbox()), 0);
    EXPECT_EQ(main().queuedCountText(), QStringLiteral(" 0 messages queued"));
    ASSERT_EQ(peer.messageCount(), 1);
    EXPECT_EQ(peer.record(1, ".envelope"), "dee@example.org\nbob@example.net");
    EXPECT_EQ(peer.record(1, ".subject"), "Re: Tomatoes splitting");
    // The line that begins with a dot arrives as typed.
    EXPECT_EQ(peer.record(1, ".body"), ">" + kBobText + "\n.. and mulch them.\n");
}

// What a mail reader decodes ("=?...?=") or drops (blanks at the start) in a subject arrives as
// it was typed.
TEST_F(OutboxWindowsTest, ASubjectArrivesAtTheServerAsTyped) {
    const std::string records = (dir / "records").string();
    std::filesystem::create_directories(records);
    SmtpPeer peer(records);
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    readMail({}, {{"portStr", std::to_string(peer.port())}});
    const std::set<std::string> subjects = {"=?UTF-8?B?SGVsbG8=?=", "   three blanks first",
                                            "Re: a=?b", "Plain subject"};
    for (const std::string& subject : subjects) {
        queueNew(QStringLiteral("eve@example.org"), QString::fromStdString(subject),
                 QStringLiteral("Text."));
    }
    main().dispatchCommand(10231);
    waitForTheSend();
    ASSERT_EQ(peer.messageCount(), static_cast<int>(subjects.size()));
    std::set<std::string> arrived;
    for (int n = 1; n <= peer.messageCount(); ++n) {
        arrived.insert(peer.record(n, ".subject"));
    }
    EXPECT_EQ(arrived, subjects);
}

TEST_F(OutboxWindowsTest, SendMailImmediatelySendsAsSoonAsTheMessageIsQueued) {
    const std::string records = (dir / "records").string();
    std::filesystem::create_directories(records);
    SmtpPeer peer(records);
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    readMail({{"sendImmediately", 1}}, {{"portStr", std::to_string(peer.port())}});
    queueNew(QStringLiteral("eve@example.org"), QStringLiteral("Seeds"),
             QStringLiteral("Any spare seeds?"));
    EXPECT_TRUE(messageWindows().empty());
    waitForTheSend();
    ASSERT_EQ(peer.messageCount(), 1);
    EXPECT_EQ(peer.record(1, ".envelope"), "dee@example.org\neve@example.org");
    EXPECT_EQ(CountQueuedFiles(outbox()), 0);
}

TEST_F(OutboxWindowsTest, F5InTheMainWindowWithoutAServerSaysSoAndSendsNothing) {
    readMail({}, {{"serverStr", ""}});
    main().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main()));
    QTest::keyClick(&main(), Qt::Key_F5);
    EXPECT_EQ(messageTexts(),
              std::vector<QString>{QStringLiteral("You haven't specified an SMTP server yet.")});
    EXPECT_EQ(dialogs.messages().at(0).icon, platform::MessageIcon::Warning);
    EXPECT_FALSE(g_sendInProgress);
}

TEST_F(OutboxWindowsTest, EditingAQueuedMessageAndSendingItAgainReplacesItsFile) {
    readMail();
    queueNew(QStringLiteral("eve@example.org"), QStringLiteral("Seeds"),
             QStringLiteral("Any spare seeds?"));
    std::vector<std::string> names = QueuedFileNames(outbox());
    ASSERT_EQ(names.size(), 1u);
    const std::string name = names[0];
    // A damaged spool file is listed by its name and why, so that it can be deleted.
    std::ofstream(outbox() + "zz-damaged.spl") << "x";
    ASSERT_EQ(CountQueuedFiles(outbox()), 2);
    const std::vector<QString> listed = {
        QStringLiteral("Seeds"),
        QStringLiteral("Unreadable message file zz-damaged.spl (damaged (a length or count out "
                       "of range, or cut short))")};

    bool shown = false;
    WhenShown<QueuedFilesWindow>([&](QueuedFilesWindow& window) {
        shown = true;
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Queued Files"));
        // Modal over the main window only: a compose window opened from here stays usable (it
        // is typed into and sent below).
        EXPECT_TRUE(window.isShownModally());
        EXPECT_EQ(rows(*window.list()), listed);
        EXPECT_EQ(window.spoolNames(), (std::vector<std::string>{name, "zz-damaged.spl"}));
        EXPECT_NE(std::find(ChildWindows().begin(), ChildWindows().end(), &window),
                  ChildWindows().end());

        // The damaged file cannot be edited, and says so.
        window.list()->setCurrentRow(1);
        ClickControl(window, QueuedFilesWindow::kEditId);
        EXPECT_TRUE(messageWindows().empty());
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text,
                  QStringLiteral("The queued message file zz-damaged.spl cannot be read (damaged "
                                 "(a length or count out of range, or cut short)).  Delete takes "
                                 "it out of the outbox."));
        EXPECT_EQ(dialogs.messages()[0].icon, platform::MessageIcon::Warning);
        window.list()->clearSelection();

        ClickControl(window, QueuedFilesWindow::kEditId); // no row selected: nothing
        EXPECT_TRUE(messageWindows().empty());
        window.list()->setCurrentRow(0);
        ClickControl(window, QueuedFilesWindow::kEditId);
        ASSERT_EQ(messageWindows().size(), 1u);
        MessageWindow& edit = lastWindow();
        EXPECT_EQ(edit.parentWidget(), nullptr);
        EXPECT_TRUE(edit.isCompose());
        EXPECT_EQ(recipients(edit), std::vector<QString>{QStringLiteral("eve@example.org")});
        EXPECT_EQ(edit.subjectEntry()->text(), QStringLiteral("Seeds"));
        EXPECT_EQ(edit.body()->toPlainText(), QStringLiteral("Any spare seeds?"));
        // Edit once more: the window that holds the message comes forward, and no second one
        // opens whose Send would replace the first one's edits.
        edit.body()->moveCursor(QTextCursor::End);
        type(edit.body(), QStringLiteral(" Or seedlings."));
        ClickControl(window, QueuedFilesWindow::kEditId);
        ASSERT_EQ(messageWindows().size(), 1u);
        EXPECT_EQ(&lastWindow(), &edit);
        EXPECT_EQ(edit.body()->toPlainText(), QStringLiteral("Any spare seeds? Or seedlings."));
        // The main window takes no keys meanwhile: Enter on its selected message opens nothing.
        QTest::keyClick(main().treePane(), Qt::Key_Return);
        EXPECT_EQ(messageWindows().size(), 1u);

        press(edit, 10045);
        settle();
        EXPECT_TRUE(messageWindows().empty());
        // The same file, the same count; the list stays as it was made.
        EXPECT_EQ(QueuedFileNames(outbox()), (std::vector<std::string>{name, "zz-damaged.spl"}));
        EXPECT_EQ(main().queuedCountText(), QStringLiteral(" 2 messages queued"));
        EXPECT_EQ(rows(*window.list()), listed);

        // The damaged file goes with Delete.
        window.list()->setCurrentRow(1);
        dialogs.answerMessage(MessageResult::Yes);
        ClickControl(window, QueuedFilesWindow::kDeleteId);
        EXPECT_EQ(QueuedFileNames(outbox()), std::vector<std::string>{name});
        EXPECT_EQ(rows(*window.list()), std::vector<QString>{QStringLiteral("Seeds")});
        ClickControl(window, QueuedFilesWindow::kOkId);
    });
    main().dispatchCommand(10232);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(ChildWindows().empty());

    SpoolRecord record;
    ASSERT_TRUE(ReadSpoolFile(outbox(), name, record));
    EXPECT_EQ(QueuedMessageBody(record.message), "Any spare seeds? Or seedlings.");
}

// A forward (or a reply and followup) carries its end line when it is queued; opening it again
// from the outbox and sending it changes nothing, however often, and it arrives with one end
// line.
TEST_F(OutboxWindowsTest, AQueuedForwardEditedAndSentAgainKeepsItsTextUnchanged) {
    struct Case {
        const char* name;
        int command;
        int wysiwyg;
    };
    const Case cases[] = {
        {"forward", 10099, 0},
        {"reply and followup", 10098, 0},
        {"forward with WYSIWYG wrapping", 10099, 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string records = (dir / row.name).string();
        std::filesystem::create_directories(records);
        SmtpPeer peer(records);
        ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
        readMail({{"wysiwigButton", row.wysiwyg}}, {{"portStr", std::to_string(peer.port())}});
        MessageWindow& view = open({kGarden, kTomatoes, kBob});
        choose(view, row.command);
        MessageWindow& forward = lastWindow();
        type(forward.toEntry(), QStringLiteral("eve@example.org"));
        forward.body()->moveCursor(QTextCursor::End);
        type(forward.body(), QStringLiteral("See below."));
        press(forward, 10045);
        settle();
        const std::vector<std::string> names = QueuedFileNames(outbox());
        ASSERT_EQ(names.size(), 1u);
        const std::string body = QueuedMessageBody(queued().at(0).message);
        const std::string endLine(kForwardEndLine);
        ASSERT_EQ(body.find(endLine), body.rfind(endLine)) << body;

        for (int edit = 1; edit <= 2; ++edit) {
            SCOPED_TRACE(edit);
            MessageWindow& again = editQueued(0);
            EXPECT_EQ(again.body()->toPlainText(), EditorText(body));
            press(again, 10045);
            settle();
            EXPECT_EQ(QueuedFileNames(outbox()), names);
            EXPECT_EQ(QueuedMessageBody(queued().at(0).message), body);
        }

        main().dispatchCommand(10231);
        waitForTheSend();
        ASSERT_EQ(peer.messageCount(), 1);
        const std::string arrived = peer.record(1, ".body");
        const std::string endText(kForwardEndLine.substr(0, kForwardEndLine.size() - 2));
        EXPECT_EQ(arrived.find(endText), arrived.rfind(endText)) << arrived;
        EXPECT_NE(arrived.find(endText + "\nSee below."), std::string::npos) << arrived;

        DeleteMessageWindows();
        program.reset();
        std::filesystem::remove_all(dir / "data");
        std::filesystem::remove_all(dir / "config");
    }
}

// A queued message open for editing stays queued when the outbox is sent, so that the version
// being edited does not go out after the one sent; its own Send sends it once.
TEST_F(OutboxWindowsTest, AMessageOpenForEditingIsSentOnlyFromItsWindow) {
    const std::string records = (dir / "records").string();
    std::filesystem::create_directories(records);
    SmtpPeer peer(records);
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    readMail({}, {{"portStr", std::to_string(peer.port())}});
    queueNew(QStringLiteral("eve@example.org"), QStringLiteral("Seeds"), QStringLiteral("one"));
    queueNew(QStringLiteral("eve@example.org"), QStringLiteral("Bulbs"), QStringLiteral("two"));
    MessageWindow& edit = editQueued(0);
    ASSERT_EQ(messageWindows().size(), 1u);
    const std::string held = edit.spoolName();

    main().dispatchCommand(10231); // F5 while the window is open
    waitForTheSend();
    ASSERT_EQ(peer.messageCount(), 1);
    EXPECT_EQ(QueuedFileNames(outbox()), std::vector<std::string>{held});
    std::ifstream log(main().paths().errorLogFile());
    const std::string logText((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(logText.find("The message file " + held + " is open for editing"), std::string::npos)
        << logText;

    edit.body()->moveCursor(QTextCursor::End);
    type(edit.body(), QStringLiteral(" more"));
    press(edit, 10045);
    settle();
    main().dispatchCommand(10231);
    waitForTheSend();
    ASSERT_EQ(peer.messageCount(), 2);
    EXPECT_EQ(CountQueuedFiles(outbox()), 0);
    EXPECT_EQ(peer.record(1, ".subject") + " " + peer.record(2, ".subject"), "Bulbs Seeds");
    EXPECT_EQ(peer.record(2, ".body"), "one more\n");
}

// Which files are open for editing is asked as the send reaches each file: one opened while
// the send runs stays queued too. A file being sent cannot be opened for editing meanwhile.
TEST_F(OutboxWindowsTest, AMessageOpenedForEditingWhileASendRunsStaysQueued) {
    const std::string work = dir.path().string();
    // The mail program notes each subject; the first call waits until the test lets it go.
    const std::string program = "echo %s >> '" + work + "/subjects'; touch '" + work +
                                "/started'; i=0; while [ ! -e '" + work +
                                "/go' ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done";
    readMail({{"SMTPButton", 0}, {"externalProgButton", 1}}, {{"externalProg", program}});
    queueNew(QStringLiteral("eve@example.org"), QStringLiteral("First"), QStringLiteral("one"));
    queueNew(QStringLiteral("eve@example.org"), QStringLiteral("Second"), QStringLiteral("two"));
    queueNew(QStringLiteral("eve@example.org"), QStringLiteral("Third"), QStringLiteral("three"));
    const std::vector<std::string> names = QueuedFileNames(outbox());
    ASSERT_EQ(names.size(), 3u);

    WhenShown<QueuedFilesWindow>([&](QueuedFilesWindow& window) {
        EXPECT_EQ(rows(*window.list()),
                  (std::vector<QString>{QStringLiteral("First"), QStringLiteral("Second"),
                                        QStringLiteral("Third")}));
        main().dispatchCommand(10231); // F5: the program now has the first message
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return std::filesystem::exists(dir / "started"); }, 10000));

        window.list()->setCurrentRow(0);
        ClickControl(window, QueuedFilesWindow::kEditId);
        EXPECT_TRUE(messageWindows().empty());
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text,
                  QStringLiteral("The message is no longer in the outbox: it is being sent, or "
                                 "it was sent or deleted after this list was made."));

        window.list()->setCurrentRow(2);
        ClickControl(window, QueuedFilesWindow::kEditId);
        ASSERT_EQ(messageWindows().size(), 1u);
        ClickControl(window, QueuedFilesWindow::kOkId);
    });
    main().dispatchCommand(10232);
    std::ofstream(dir / "go") << "";
    waitForTheSend();
    EXPECT_EQ(ReadWholeFile(dir / "subjects"), "First\nSecond\n");
    EXPECT_EQ(QueuedFileNames(outbox()), std::vector<std::string>{names[2]});
    EXPECT_NE(errorLog().find("The message file " + names[2] + " is open for editing"),
              std::string::npos)
        << errorLog();

    // Its window sends it, once.
    MessageWindow& edit = lastWindow();
    edit.body()->moveCursor(QTextCursor::End);
    type(edit.body(), QStringLiteral(" more"));
    press(edit, 10045);
    settle();
    main().dispatchCommand(10231);
    waitForTheSend();
    EXPECT_EQ(ReadWholeFile(dir / "subjects"), "First\nSecond\nThird\n");
    EXPECT_EQ(CountQueuedFiles(outbox()), 0);
}

// A window whose queued message left the outbox while it was open (deleted, or sent by another
// copy of the program) does not put it back under its name unasked: that would send it again.
TEST_F(OutboxWindowsTest, AWindowWhoseMessageLeftTheOutboxAsksBeforeQueueingItAgain) {
    readMail();
    queueNew(QStringLiteral("eve@example.org"), QStringLiteral("Seeds"), QStringLiteral("one"));
    const std::vector<std::string> names = QueuedFileNames(outbox());
    ASSERT_EQ(names.size(), 1u);
    MessageWindow& edit = editQueued(0);
    ASSERT_EQ(messageWindows().size(), 1u);
    edit.body()->moveCursor(QTextCursor::End);
    type(edit.body(), QStringLiteral(" and two"));
    std::filesystem::remove(outbox() + names[0]); // sent meanwhile by another sender

    const QString question =
        QStringLiteral("The message you are editing is no longer in the outbox: it was sent or "
                       "deleted while this window was open.  Do you want to queue this text as a "
                       "new message?");
    dialogs.answerMessage(MessageResult::No);
    press(edit, 10045);
    settle();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, question);
    EXPECT_EQ(dialogs.messages()[0].buttons, platform::MessageButtons::YesNo);
    EXPECT_EQ(messageWindows().size(), 1u);
    EXPECT_EQ(CountQueuedFiles(outbox()), 0);

    dialogs.answerMessage(MessageResult::Yes);
    press(edit, 10045);
    settle();
    EXPECT_EQ(dialogs.messages().size(), 2u);
    EXPECT_TRUE(messageWindows().empty());
    const std::vector<SpoolRecord> records = queued();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(QueuedMessageBody(records[0].message), "one and two");
}

// A queued message open for editing that another sender (outbox-tool, another copy of the
// program) has in hand: Send says so, queues nothing and keeps the window with its text. When
// that send fails, the message is queued again and Send replaces it as any edit: the server gets
// it once, as edited. When that send delivers it, Send asks before queueing the text anew.
TEST_F(OutboxWindowsTest, AnEditOfAMessageAnotherSenderHoldsWaitsForThatSendToEnd) {
    const std::string records = (dir / "records").string();
    std::filesystem::create_directories(records);
    SmtpPeer peer(records);
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    readMail({}, {{"portStr", std::to_string(peer.port())}});
    const QString beingSent = QStringLiteral(
        "The message you are editing is being sent by another program at this moment, so nothing "
        "was queued.  This window keeps your changes: send them again when that send is over.");
    const QString leftTheOutbox =
        QStringLiteral("The message you are editing is no longer in the outbox: it was sent or "
                       "deleted while this window was open.  Do you want to queue this text as a "
                       "new message?");
    struct Case {
        const char* subject;
        bool delivered; // by the other sender
        std::vector<QString> asked;
        std::vector<std::string> bodiesArrived;
    };
    const std::vector<Case> cases = {
        {"Fails", false, {beingSent}, {"one more\n"}},
        {"Delivers", true, {beingSent, leftTheOutbox}, {"one\n", "one more\n"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.subject);
        const int arrivedBefore = peer.messageCount();
        dialogs.clear();
        queueNew(QStringLiteral("eve@example.org"), QString::fromLatin1(row.subject),
                 QStringLiteral("one"));
        MessageWindow& edit = editQueued(0);
        edit.body()->moveCursor(QTextCursor::End);
        type(edit.body(), QStringLiteral(" more"));

        ClaimedSpoolFile other;
        std::string error;
        ASSERT_EQ(other.take(outbox(), edit.spoolName(), error), ClaimedSpoolFile::Take::Taken);
        press(edit, 10045);
        settle();
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text, beingSent);
        ASSERT_EQ(messageWindows().size(), 1u);
        EXPECT_EQ(edit.body()->toPlainText(), QStringLiteral("one more"));
        EXPECT_EQ(CountQueuedFiles(outbox()), 0);

        if (row.delivered) {
            SpoolRecord record;
            ASSERT_TRUE(other.read(record, &error));
            SmtpOptions smtp;
            smtp.port = peer.port();
            ASSERT_EQ(SendSmtpMail(1, "127.0.0.1", record.recipients, record.sender, record.subject,
                                   record.message, smtp),
                      kSmtpSent);
            ASSERT_TRUE(other.remove(error)) << error;
            dialogs.answerMessage(MessageResult::Yes);
        } else {
            other.release(error);
        }
        press(edit, 10045);
        settle();
        EXPECT_TRUE(messageWindows().empty());
        main().dispatchCommand(10231);
        waitForTheSend();
        std::vector<QString> asked;
        for (const auto& message : dialogs.messages()) {
            asked.push_back(message.text);
        }
        EXPECT_EQ(asked, row.asked);
        std::vector<std::string> arrived;
        for (int i = arrivedBefore + 1; i <= peer.messageCount(); ++i) {
            EXPECT_EQ(peer.record(i, ".subject"), row.subject);
            arrived.push_back(peer.record(i, ".body"));
        }
        EXPECT_EQ(arrived, row.bodiesArrived);
        EXPECT_EQ(CountQueuedFiles(outbox()), 0);
    }
}

// A message that a killed sender (outbox-tool, another copy of the program) left under its claim
// name is queued: whenever the outbox is counted or listed (the count at start, the queued files
// window, the question at exit) it gets its name back, with a line in the error log.
TEST_F(OutboxWindowsTest, AMessageAKilledSenderLeftIsShownAsQueued) {
    const std::string folder = paths().outboxDirectory();
    auto leaveClaimed = [&folder](const std::string& stem, const std::string& subject) {
        static int counter = 0;
        SpoolRecord record;
        record.recipients = {"eve@example.org"};
        record.sender = "dee@example.org";
        record.subject = subject;
        record.message = "Subject: " + subject + "\r\n\r\ntext\r\n";
        std::string error;
        const std::string name = WriteSpoolFile(folder, stem, record, error) + kSpoolExtension;
        std::filesystem::rename(folder + name, folder + "." + name + ".sending-99999-" +
                                                   std::to_string(++counter) + "-0badcafe");
        return name;
    };
    auto requeuedLine = [](const std::string& name) {
        return "The message file " + name +
               " was being sent by a program that ended before it was done: it is queued again.";
    };
    const std::string seeds = leaveClaimed("]NI100", "Seeds");
    readMail({{"confirmCloseSend", 1}, {"confirmClose", 1}});
    EXPECT_EQ(main().queuedCountText(), QStringLiteral(" 1 messages queued"));
    EXPECT_NE(errorLog().find(requeuedLine(seeds)), std::string::npos) << errorLog();

    const std::string bulbs = leaveClaimed("]NI200", "Bulbs");
    WhenShown<QueuedFilesWindow>([&](QueuedFilesWindow& window) {
        EXPECT_EQ(rows(*window.list()),
                  (std::vector<QString>{QStringLiteral("Seeds"), QStringLiteral("Bulbs")}));
        ClickControl(window, QueuedFilesWindow::kOkId);
    });
    main().dispatchCommand(10232);
    EXPECT_NE(errorLog().find(requeuedLine(bulbs)), std::string::npos) << errorLog();
    // The status line counts it too, though only the list found it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return main().queuedCountText() == QStringLiteral(" 2 messages queued"); }, 5000))
        << main().queuedCountText().toStdString();

    std::filesystem::remove(folder + seeds);
    std::filesystem::remove(folder + bulbs);
    leaveClaimed("]NI300", "Roses");
    dialogs.clear();
    dialogs.answerMessage(MessageResult::No);
    dialogs.answerMessage(MessageResult::No);
    main().dispatchCommand(10093);
    EXPECT_EQ(messageTexts(),
              (std::vector<QString>{QStringLiteral("There are files queued for sending.  Do you "
                                                   "wish to send them at this time?"),
                                    QStringLiteral("Are you sure you want to leave?")}));
    EXPECT_FALSE(main().isLeaving());
}

// With "Send mail immediately" an edited message goes as soon as its window sends it: the window
// no longer holds it when the send reaches it.
TEST_F(OutboxWindowsTest, AnEditedMessageGoesAtOnceWithSendMailImmediately) {
    const std::string records = (dir / "records").string();
    std::filesystem::create_directories(records);
    SmtpPeer peer(records);
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    readMail({{"sendImmediately", 1}}, {{"portStr", std::to_string(peer.port())}});
    ComposedMessage message; // queued earlier, before the setting was on
    message.recipients = {"eve@example.org"};
    message.subject = "Seeds";
    message.body = "one";
    ASSERT_EQ(
        QueueMessage(message, g_settings->sendSettings(), outbox(), LocalTimeNow()).status,
        QueueStatus::Queued);
    MessageWindow& edit = editQueued(0);
    edit.body()->moveCursor(QTextCursor::End);
    type(edit.body(), QStringLiteral(" and two"));
    press(edit, 10045);
    waitForTheSend();
    ASSERT_EQ(peer.messageCount(), 1);
    EXPECT_EQ(peer.record(1, ".body"), "one and two\n");
    EXPECT_EQ(CountQueuedFiles(outbox()), 0);
}

TEST_F(OutboxWindowsTest, DeleteAsksThenRemovesTheFileOrSaysWhyItCouldNot) {
    readMail();
    queueNew(QStringLiteral("eve@example.org"), QStringLiteral("First"), QStringLiteral("one"));
    queueNew(QStringLiteral("fay@example.org"), QStringLiteral("Second"), QStringLiteral("two"));
    const std::vector<std::string> names = QueuedFileNames(outbox());
    ASSERT_EQ(names.size(), 2u);

    WhenShown<QueuedFilesWindow>([&](QueuedFilesWindow& window) {
        ASSERT_EQ(window.list()->count(), 2);
        const QString firstSubject = window.list()->item(0)->text();

        ClickControl(window, QueuedFilesWindow::kDeleteId); // no row selected: nothing
        EXPECT_TRUE(dialogs.messages().empty());

        window.list()->setCurrentRow(0);
        dialogs.answerMessage(MessageResult::No);
        ClickControl(window, QueuedFilesWindow::kDeleteId);
        EXPECT_EQ(window.list()->count(), 2);
        EXPECT_EQ(CountQueuedFiles(outbox()), 2);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text,
                  QStringLiteral("Are you sure you want to delete this unsent message"));
        EXPECT_EQ(dialogs.messages()[0].buttons, platform::MessageButtons::YesNo);
        EXPECT_EQ(dialogs.messages()[0].icon, platform::MessageIcon::Question);
        // Enter says No: the deletion cannot be undone.
        EXPECT_EQ(dialogs.messages()[0].defaultButton, MessageResult::No);

        // The file cannot be removed (a folder that is not empty stands in its place): the
        // message stays queued and so does its row.
        const std::string first = outbox() + window.spoolNames()[0];
        std::filesystem::remove(first);
        std::filesystem::create_directories(first + "/inside");
        dialogs.clear();
        dialogs.answerMessage(MessageResult::Yes);
        ClickControl(window, QueuedFilesWindow::kDeleteId);
        ASSERT_EQ(dialogs.messages().size(), 2u);
        EXPECT_TRUE(dialogs.messages()[1].text.startsWith(
            QStringLiteral("The message could not be deleted")));
        EXPECT_EQ(window.list()->count(), 2);
        EXPECT_EQ(window.list()->item(0)->text(), firstSubject);

        // The other one goes, file and row; the main window counts again (a folder is no
        // queued message).
        window.list()->setCurrentRow(1);
        dialogs.answerMessage(MessageResult::Yes);
        ClickControl(window, QueuedFilesWindow::kDeleteId);
        EXPECT_EQ(rows(*window.list()), std::vector<QString>{firstSubject});
        EXPECT_EQ(window.spoolNames().size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(outbox() + names[1]));
        EXPECT_EQ(main().queuedCountText(), QStringLiteral(" 0 messages queued"));
        window.close(); // the title bar's close
    });
    main().dispatchCommand(10232);
    EXPECT_TRUE(ChildWindows().empty());
    EXPECT_TRUE(std::filesystem::is_directory(outbox() + names[0])); // kept, not deleted
}

// Another sender on the outbox, played by a second process: it takes a spool file as every
// sender does (locks it, then renames it to a claim of its own) and holds it until it is told to
// give it back, as a send that failed does.
class OtherSender {
public:
    OtherSender(const std::string& outbox, const std::string& name) {
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"), QString::fromLatin1(kScript),
                       QString::fromStdString(outbox), QString::fromStdString(name)});
        // The line may come in pieces.
        while (!process.canReadLine() && process.waitForReadyRead(10000)) {
        }
        holds = process.readLine() == "held\n";
    }
    ~OtherSender() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    void giveBack() {
        process.write("\n");
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    QProcess process;
    bool holds = false;

private:
    static constexpr const char* kScript =
        "import fcntl, os, sys\n"
        "folder, name = sys.argv[1], sys.argv[2]\n"
        "path = os.path.join(folder, name)\n"
        "claim = os.path.join(folder, '.%s.sending-%d-1-0badcafe' % (name, os.getpid()))\n"
        "fd = os.open(path, os.O_RDONLY)\n"
        "fcntl.flock(fd, fcntl.LOCK_EX)\n"
        "os.rename(path, claim)\n"
        "print('held', flush=True)\n"
        "sys.stdin.readline()\n"
        "os.rename(claim, path)\n";
};

// A message that a sender holds is not deleted: the send gives it back to the outbox when it
// fails, and the next send would deliver the message the user deleted. The window says so at
// once and keeps the row; once the message is back, Delete removes it for good. A message that
// has truly left the outbox loses its row without a word.
TEST_F(OutboxWindowsTest, DeleteOfAMessageASenderHoldsSaysSoAndKeepsIt) {
    const std::filesystem::path work = dir.path();
    // The program's own send: its mail program notes the subject, waits until the test lets it
    // go, and fails.
    const std::string program = "echo %s >> '" + (work / "subjects").string() + "'; touch '" +
                                (work / "started").string() + "'; i=0; while [ ! -e '" +
                                (work / "go").string() +
                                "' ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done; exit 75";
    readMail({{"SMTPButton", 0}, {"externalProgButton", 1}}, {{"externalProg", program}});
    const QString beingSent =
        QStringLiteral("The message you want to delete is being sent at this moment, so it "
                       "cannot be deleted now.  If that send does not deliver it, it stays "
                       "queued: delete it when that send is over.");
    struct Case {
        const char* name;
        bool ownSend; // this program's F5; else another program's claim
    };
    for (const Case& row : {Case{"this program's send", true}, Case{"another sender", false}}) {
        SCOPED_TRACE(row.name);
        for (const char* file : {"subjects", "started", "go"}) {
            std::filesystem::remove(work / file);
        }
        queueNew(QStringLiteral("eve@example.org"), QStringLiteral("First"), QStringLiteral("1"));
        queueNew(QStringLiteral("eve@example.org"), QStringLiteral("Second"), QStringLiteral("2"));
        const std::vector<std::string> names = QueuedFileNames(outbox());
        ASSERT_EQ(names.size(), 2u);

        WhenShown<QueuedFilesWindow>([&](QueuedFilesWindow& window) {
            std::unique_ptr<OtherSender> other;
            if (row.ownSend) {
                main().dispatchCommand(10231); // F5: the send takes the first message
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return std::filesystem::exists(work / "started"); }, 10000));
            } else {
                other = std::make_unique<OtherSender>(outbox(), names[0]);
                ASSERT_TRUE(other->holds) << other->process.readAllStandardError().toStdString();
            }
            window.list()->setCurrentRow(0);
            dialogs.clear();
            dialogs.answerMessage(MessageResult::Yes);
            ClickControl(window, QueuedFilesWindow::kDeleteId);
            ASSERT_EQ(dialogs.messages().size(), 2u);
            EXPECT_EQ(dialogs.messages()[1].text, beingSent);
            EXPECT_EQ(dialogs.messages()[1].icon, platform::MessageIcon::Information);
            EXPECT_EQ(rows(*window.list()),
                      (std::vector<QString>{QStringLiteral("First"), QStringLiteral("Second")}));

            // The send fails and gives the message back: now Delete deletes it.
            if (row.ownSend) {
                std::ofstream(work / "go") << "";
                waitForTheSend();
            } else {
                other->giveBack();
            }
            EXPECT_EQ(QueuedFileNames(outbox()), names);
            dialogs.clear();
            dialogs.answerMessage(MessageResult::Yes);
            ClickControl(window, QueuedFilesWindow::kDeleteId);
            EXPECT_EQ(dialogs.messages().size(), 1u); // the question alone
            EXPECT_EQ(rows(*window.list()), std::vector<QString>{QStringLiteral("Second")});
            EXPECT_EQ(QueuedFileNames(outbox()), std::vector<std::string>{names[1]});

            // Sent meanwhile by another sender: its row goes, and nothing is said.
            std::filesystem::remove(outbox() + names[1]);
            window.list()->setCurrentRow(0);
            dialogs.clear();
            dialogs.answerMessage(MessageResult::Yes);
            ClickControl(window, QueuedFilesWindow::kDeleteId);
            EXPECT_EQ(dialogs.messages().size(), 1u);
            EXPECT_EQ(window.list()->count(), 0);
            ClickControl(window, QueuedFilesWindow::kOkId);
        });
        main().dispatchCommand(10232);
        EXPECT_EQ(HiddenNames(outbox()), std::vector<std::string>{});

        // The deleted message is never tried again (the program's own send tried both once).
        std::ofstream(work / "go") << "";
        main().dispatchCommand(10231);
        waitForTheSend();
        EXPECT_EQ(ReadWholeFile(work / "subjects"), row.ownSend ? "First\nSecond\n" : "");
        EXPECT_EQ(CountQueuedFiles(outbox()), 0);
    }
}

TEST_F(OutboxWindowsTest, AnEmptyOrMissingOutboxGivesAnEmptyList) {
    readMail();
    ASSERT_FALSE(std::filesystem::exists(outbox()));
    WhenShown<QueuedFilesWindow>([&](QueuedFilesWindow& window) {
        EXPECT_EQ(window.list()->count(), 0);
        ClickControl(window, QueuedFilesWindow::kEditId);
        ClickControl(window, QueuedFilesWindow::kDeleteId);
        EXPECT_TRUE(messageWindows().empty());
        EXPECT_TRUE(dialogs.messages().empty());
        ClickControl(window, QueuedFilesWindow::kOkId);
    });
    main().dispatchCommand(10232);
}

TEST_F(OutboxWindowsTest, TheErrorLogWindowShowsTheLogResetsTheLampAndEmptiesTheLog) {
    readMail();
    main().logStatus(1, "The first problem");
    main().logStatus(2, "An error");
    QCoreApplication::processEvents();
    ASSERT_EQ(main().statusLamp(), kLampRed);
    const std::string logFile = main().paths().errorLogFile();

    bool shown = false;
    WhenShown<ErrorLogWindow>([&](ErrorLogWindow& window) {
        shown = true;
        QCoreApplication::processEvents();
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Error Log"));
        EXPECT_TRUE(window.isShownModally());
        EXPECT_EQ(main().statusLamp(), kLampGreen);
        const std::vector<QString> lines = rows(*window.list());
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("1 : ")));
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" : The first problem")));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("2 : ")));

        ClickControl(window, ErrorLogWindow::kEmptyLogId);
        EXPECT_FALSE(std::filesystem::exists(logFile));
        EXPECT_EQ(window.list()->count(), 0);
        EXPECT_TRUE(window.isVisible());
        // Emptying an empty log is no failure.
        ClickControl(window, ErrorLogWindow::kEmptyLogId);
        EXPECT_TRUE(dialogs.messages().empty());
        ClickControl(window, ErrorLogWindow::kOkId);
    });
    // The status button opens it.
    QTest::mouseClick(main().statusButton(), Qt::LeftButton);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(ChildWindows().empty());

    // The next error makes a log of one line and turns the lamp yellow.
    main().logStatus(1, "Once more");
    QCoreApplication::processEvents();
    EXPECT_EQ(ReadErrorLog(logFile).size(), 1u);
    EXPECT_EQ(main().statusLamp(), kLampYellow);
}

TEST_F(OutboxWindowsTest, WithoutALogTheListIsEmptyAndAFailedEmptyingKeepsTheRows) {
    readMail();
    WhenShown<ErrorLogWindow>([&](ErrorLogWindow& window) {
        EXPECT_EQ(window.list()->count(), 0);
        window.close();
    });
    main().dispatchCommand(10239);
    EXPECT_EQ(main().statusLamp(), kLampGreen);

    main().logStatus(1, "Kept");
    const std::string logFile = main().paths().errorLogFile();
    WhenShown<ErrorLogWindow>([&](ErrorLogWindow& window) {
        ASSERT_EQ(window.list()->count(), 1);
        // The log cannot be removed (a folder that is not empty stands in its place).
        std::filesystem::remove(logFile);
        std::filesystem::create_directories(logFile + "/inside");
        ClickControl(window, ErrorLogWindow::kEmptyLogId);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_TRUE(dialogs.messages()[0].text.startsWith(
            QStringLiteral("The error log could not be emptied")));
        EXPECT_EQ(window.list()->count(), 1);
        ClickControl(window, ErrorLogWindow::kOkId);
    });
    main().dispatchCommand(10239);
}

// The keys of a dialog: Enter presses the button with the focus, else OK (which is drawn as
// the default); Escape closes.
TEST_F(OutboxWindowsTest, TheQueuedFilesAndErrorLogWindowsTakeEnterAndEscape) {
    readMail();
    queueNew(QStringLiteral("eve@example.org"), QStringLiteral("Seeds"), QStringLiteral("one"));
    auto focusedButton = [](QWidget& window) {
        return qobject_cast<QPushButton*>(window.focusWidget());
    };
    struct Case {
        const char* name;
        Qt::Key key;
        bool onList; // the list has the focus (else the button that opened with it)
    };
    for (const Case& row : std::vector<Case>{{"EnterOnOk", Qt::Key_Return, false},
                                             {"KeypadEnterOnOk", Qt::Key_Enter, false},
                                             {"Escape", Qt::Key_Escape, false},
                                             {"EscapeOnTheList", Qt::Key_Escape, true}}) {
        SCOPED_TRACE(row.name);
        bool closed = false;
        WhenShown<QueuedFilesWindow>([&](QueuedFilesWindow& window) {
            auto* ok = platform::FindControl<QPushButton>(&window, QueuedFilesWindow::kOkId);
            EXPECT_EQ(focusedButton(window), ok);
            EXPECT_TRUE(ok->isDefault());
            QWidget* target = ok;
            if (row.onList) {
                window.list()->setFocus();
                target = window.list();
            }
            QTest::keyClick(target, row.key);
            closed = !window.isVisible();
        });
        main().dispatchCommand(10232);
        EXPECT_TRUE(closed);
        EXPECT_TRUE(messageWindows().empty());
    }

    // Enter on a row edits it and leaves the window open; Enter on Delete deletes.
    WhenShown<QueuedFilesWindow>([&](QueuedFilesWindow& window) {
        window.list()->setFocus();
        window.list()->setCurrentRow(0);
        QTest::keyClick(window.list(), Qt::Key_Return);
        EXPECT_TRUE(window.isVisible());
        ASSERT_EQ(messageWindows().size(), 1u);
        lastWindow().close();
        settle();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        auto* remove = platform::FindControl<QPushButton>(&window, QueuedFilesWindow::kDeleteId);
        remove->setFocus();
        dialogs.answerMessage(MessageResult::Yes);
        QTest::keyClick(remove, Qt::Key_Return);
        EXPECT_EQ(window.list()->count(), 0);
        EXPECT_TRUE(window.isVisible());
        QTest::keyClick(window.list(), Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible());
    });
    main().dispatchCommand(10232);
    EXPECT_EQ(CountQueuedFiles(outbox()), 0);

    main().logStatus(1, "A line to see");
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        bool closed = false;
        WhenShown<ErrorLogWindow>([&](ErrorLogWindow& window) {
            // The list has the focus; OK is the default.
            EXPECT_EQ(window.focusWidget(), window.list());
            EXPECT_TRUE(
                platform::FindControl<QPushButton>(&window, ErrorLogWindow::kOkId)->isDefault());
            QTest::keyClick(window.list(), key);
            closed = !window.isVisible();
        });
        main().dispatchCommand(10239);
        EXPECT_TRUE(closed);
    }
    // Enter on Empty log empties the log and leaves the window open.
    WhenShown<ErrorLogWindow>([&](ErrorLogWindow& window) {
        auto* empty = platform::FindControl<QPushButton>(&window, ErrorLogWindow::kEmptyLogId);
        empty->setFocus();
        QTest::keyClick(empty, Qt::Key_Return);
        EXPECT_EQ(window.list()->count(), 0);
        EXPECT_TRUE(window.isVisible());
        QTest::keyClick(empty, Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible());
    });
    main().dispatchCommand(10239);
    EXPECT_FALSE(std::filesystem::exists(main().paths().errorLogFile()));
}

// Every message a run leaves queued is in the error log with the reason, the status line ends
// with what the run did, and a damaged file says why it is damaged.
TEST_F(OutboxWindowsTest, F5ReportsEveryMessageItLeavesQueued) {
    const std::string records = (dir / "records").string();
    std::filesystem::create_directories(records);
    SmtpPeer peer(records);
    ASSERT_NE(peer.port(), 0) << "the SMTP peer did not start (python3-aiosmtpd)";
    readMail({{"sendCopyButton", 1}},
             {{"portStr", std::to_string(peer.port())}, {"sendCopyToEF", "dee@example.org"}});
    // Queued for the copy address alone, which the user has taken away by the time of the send.
    queueNew(QString(), QStringLiteral("To nobody"), QStringLiteral("no recipient"));
    g_settings->send2Page->sendCopy->setChecked(false);
    queueNew(QStringLiteral("reject-me@example.net"), QStringLiteral("Caf\u00e9"),
             QStringLiteral("refused"));
    queueNew(QStringLiteral("eve@example.org"), QStringLiteral("Fine"), QStringLiteral("goes"));
    std::ofstream(outbox() + "zz-damaged.spl") << "x";
    ASSERT_EQ(CountQueuedFiles(outbox()), 4);

    main().dispatchCommand(10231);
    waitForTheSend();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return main().queuedCountText() == QStringLiteral(" 3 messages queued"); }, 5000));
    EXPECT_EQ(peer.messageCount(), 1);
    EXPECT_EQ(
        main().statusText(),
        QStringLiteral("Send done: 1 of 4 messages sent, 3 still queued (see the error log)"));
    EXPECT_EQ(main().statusLamp(), kLampRed);
    const std::string log = errorLog();
    for (const std::string& expected :
         {std::string(" : The message \"To nobody\" ("), std::string(") has no recipient"),
          "Invalid Reply: 550 5.1.1 Recipient refused (recipient reject-me@example.net, "
          "message \"Caf\xC3\xA9\", server 127.0.0.1:" +
              std::to_string(peer.port()) + ")",
          std::string("zz-damaged.spl: damaged (a length or count out of range, or cut "
                      "short)\n")}) {
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
    }
}

TEST(ErrorLogFile, ListsWholeLinesOnlyOneRowEachAndEmptiesWhatIsThere) {
    testing_support::TempDir dir;
    const std::string outbox = (dir / "outbox").string() + "/";
    const std::string log = outbox + "error.lst";
    EXPECT_TRUE(ReadErrorLog(log).empty());
    ASSERT_TRUE(AppendErrorLog(outbox, log, 1, "one"));
    // The outbox it made is the user's alone.
    EXPECT_EQ(std::filesystem::status(outbox).permissions(), std::filesystem::perms::owner_all);
    ASSERT_TRUE(AppendErrorLog(outbox, log, 2, std::string(400, 'x')));
    { std::ofstream(log, std::ios::app) << "3 : half a line"; }
    // The half line is being written (or was cut short): it waits for the next time. A long
    // line is one row.
    const std::vector<std::string> rows = ReadErrorLog(log);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].size(), ErrorLogLine(2, std::string(400, 'x')).size() - 1);

    EXPECT_EQ(EmptyErrorLog(log), 0);
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_EQ(EmptyErrorLog(log), 0); // nothing to empty is no failure
}

} // namespace
