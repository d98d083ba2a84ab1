// Senders whose From line quotes the display name or brackets the address: the store keeps the
// value without its opening quote or bracket, the windows show it with its pairs whole (the
// tree, the detail list, the message window and the digest information window), and the message
// keys stay as they were, so what was read stays read.

#include "mail_lists_fixture.h"

#include "compose/message_window.h"
#include "windows/child_windows.h"
#include "windows/digest_info_window.h"

#include <QLabel>
#include <QLineEdit>

#include <fstream>

namespace {

using testing_support::WhenShown;

struct SenderRow {
    const char* name;
    std::string fromLine; // the value of the From line as sent
    std::string stored;   // as the store keeps it
    std::string shown;    // as the windows show it (UTF-8)
};

const SenderRow kSenders[] = {
    {"QuotedNameWithComma", "\"Doe, John\" <john@example.com>", "Doe, John\" <john@example.com>",
     "\"Doe, John\" <john@example.com>"},
    {"Utf8QuotedName", "\"M\xC3\xBCller, J\xC3\xB6rg\" <joerg@example.de>",
     "M\xC3\xBCller, J\xC3\xB6rg\" <joerg@example.de>",
     "\"M\xC3\xBCller, J\xC3\xB6rg\" <joerg@example.de>"},
    {"EmptyQuotedName", "\"\" <empty@example.org>", "\" <empty@example.org>",
     "\"\" <empty@example.org>"},
    {"AddressInBrackets", "<plain@example.net>", "plain@example.net>", "<plain@example.net>"},
    {"NameAndAddress", "Ann Berg <ann@example.org>", "Ann Berg <ann@example.org>",
     "Ann Berg <ann@example.org>"},
};

const std::string kListSender = "garden-bounces@lists.example.org";
const std::string kListFrom = "\"Garden list\" <garden-request@lists.example.org>";

QString Shown(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

class QuotedSendersTest : public MailListsTest {
protected:
    // One MIME digest of the list, from a quoted list name, with one message (and thread) per
    // sender of the table.
    MainWindow& readDigest() {
        std::ofstream out(mailDirectory() / "garden.dig", std::ios::binary);
        out << "From garden-request@lists.example.org  Tue Nov  3 06:00:00 2026\n"
               "Date: Tue, 03 Nov 2026 06:00:00 +0000\n"
               "From: "
            << kListFrom
            << "\n"
               "Subject: Garden Digest, Vol 4, Issue 9\n"
               "Sender: "
            << kListSender
            << "\n"
               "MIME-Version: 1.0\n"
               "Content-Type: multipart/digest; boundary=\"----b\"\n\n"
               "Today's Topics\n";
        int day = 1;
        for (const SenderRow& row : kSenders) {
            out << "\n------b\nContent-Type: message/rfc822\n\n"
                << "Date: Mon, 0" << day++ << " Nov 2026 09:15:00 +0000\n"
                << "From: " << row.fromLine << "\n"
                << "Subject: " << row.name << "\n\n"
                << "A message from " << row.name << ".\n";
        }
        out << "\n------b--\n";
        out.close();
        return readMailDirectory();
    }

    TreeNode* listNode() { return MailListsTest::listNode(kListSender); }

    TreeNode* threadNode(const SenderRow& row) {
        for (platform::ContainerObject* object : main().treePane()->childrenOf(listNode())) {
            auto* thread = static_cast<TreeNode*>(object);
            if (thread->subject() == row.name) {
                return thread;
            }
        }
        return nullptr;
    }

    TreeNode* messageNode(const SenderRow& row) {
        TreeNode* thread = threadNode(row);
        if (!thread) {
            return nullptr;
        }
        const std::vector<platform::ContainerObject*> messages =
            main().treePane()->childrenOf(thread);
        return messages.size() == 1 ? static_cast<TreeNode*>(messages.front()) : nullptr;
    }

    // The From column of the detail list's first row.
    QString detailFrom() {
        QAbstractItemModel* model = main().detailList()->model();
        return model->data(model->index(0, 2)).toString();
    }
};

TEST_F(QuotedSendersTest, TheTreeAndTheDetailListShowTheSenderWithItsPairsWhole) {
    readDigest();
    ASSERT_NE(listNode(), nullptr);
    for (const SenderRow& row : kSenders) {
        SCOPED_TRACE(row.name);
        TreeNode* message = messageNode(row);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), Shown(row.shown));
        // Only what is shown changes: the record keeps the stored form.
        EXPECT_EQ(message->from(), row.stored);
        click(threadNode(row));
        EXPECT_EQ(detailFrom(), Shown(row.shown));
    }
}

TEST_F(QuotedSendersTest, TheMessageWindowShowsTheSenderWithItsPairsWhole) {
    readDigest();
    for (const SenderRow& row : kSenders) {
        SCOPED_TRACE(row.name);
        click(messageNode(row));
        main().dispatchCommand(10103); // Enter: the selected message in a window of its own
        const std::vector<MessageWindow*> windows = OpenMessageWindows();
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows.front()->toEntry()->text(), Shown(row.shown));
        // What the window answers and saves keeps the stored form.
        EXPECT_EQ(windows.front()->shownMessage()->from, row.stored);
        DeleteMessageWindows();
    }
}

TEST_F(QuotedSendersTest, TheDigestInformationWindowShowsTheListsFromWithItsQuotes) {
    readDigest();
    click(listNode());
    bool shown = false;
    WhenShown<DigestInfoWindow>([&](DigestInfoWindow& window) {
        std::vector<QString> texts;
        for (int id = DigestInfoWindow::kFirstPairId;; ++id) {
            auto* label = platform::FindControl<QLabel>(&window, id);
            if (!label) {
                break;
            }
            texts.push_back(label->text());
        }
        auto from = std::find(texts.begin(), texts.end(), QStringLiteral("From:"));
        ASSERT_NE(from, texts.end());
        ASSERT_NE(from + 1, texts.end());
        EXPECT_EQ(*(from + 1), Shown(kListFrom));
        shown = true;
        window.close();
    });
    main().menuItem(10086)->trigger();
    EXPECT_TRUE(shown);
}

TEST_F(QuotedSendersTest, TheMessageKeysStaySoWhatWasReadStaysRead) {
    MainWindow& window = readDigest();
    const SenderRow& doe = kSenders[0];
    const std::string key = BuildMessageKey(*messageNode(doe)->message());
    click(messageNode(doe));
    window.dispatchCommand(10103);
    ASSERT_EQ(messageNode(doe)->unreadCount(), 0);
    DeleteMessageWindows();

    // Read again: the same key, still read.
    window.setDirectoryChooser(
        [this](QWidget*, const std::string&) { return mailDirectory().string() + "/"; });
    window.dispatchCommand(10085);
    waitForJobs();
    ASSERT_NE(messageNode(doe), nullptr);
    EXPECT_EQ(BuildMessageKey(*messageNode(doe)->message()), key);
    EXPECT_EQ(messageNode(doe)->unreadCount(), 0);
    EXPECT_EQ(messageNode(kSenders[1])->unreadCount(), 1);
}

} // namespace
