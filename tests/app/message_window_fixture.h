// The surroundings of the message windows' tests: the program on the test mail with a user who
// has filled in the Send and Identity pages, and the steps a user takes in a message window.
#pragma once

#include "app_fixture.h"

#include "compose/message_window.h"
#include "compose/spool.h"
#include "windows/child_windows.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QToolButton>

#include <algorithm>

inline const QString kGarden = QStringLiteral("(2) garden-bounces@lists.example.org");
inline const QString kChess = QStringLiteral("(2) chess-owner@example.org");
inline const QString kMessages = QStringLiteral("(1) Messages");
inline const QString kTomatoes = QStringLiteral("(2) Tomatoes splitting");
inline const QString kCompost = QStringLiteral("(1) Compost bins");
inline const QString kParcel = QStringLiteral("(1) Parcel collection");
inline const QString kAnn = QStringLiteral("Ann Berg <ann@example.org>");
inline const QString kBob = QStringLiteral("Bob Costa <bob@example.net>");
inline const QString kCy = QStringLiteral("Cy Dubois <cy@example.com>");
inline const QString kPostOffice = QStringLiteral("Post Office <post@example.org>");

class MessageWindowTest : public AppTest {
protected:
    // Threads by subject, messages by date; nothing asks before leaving; the user's server and
    // identity are set, and a message goes out with the lines as they were typed.
    MainWindow& readMail(std::map<std::string, int> integers = {},
                         std::map<std::string, std::string> strings = {},
                         const std::string& mailDirectory = kMailDirectory) {
        integers.insert({{"primarySubjectSort", 1},
                         {"secondaryDateSort", 1},
                         {"confirmClose", 0},
                         {"confirmCloseSend", 0},
                         {"wysiwigButton", 0}});
        strings.insert({{"serverStr", "127.0.0.1"},
                        {"fromName", "Dee Reader"},
                        {"fromEmail", "dee@example.org"}});
        writeProfile(integers, strings);
        return startAndRead({"-d", mailDirectory});
    }

    std::string outbox() { return main().paths().outboxDirectory(); }

    // The message windows in the open-window list, in the order they opened.
    std::vector<MessageWindow*> messageWindows() const {
        std::vector<MessageWindow*> windows;
        for (QWidget* window : ChildWindows()) {
            if (auto* message = qobject_cast<MessageWindow*>(window)) {
                windows.push_back(message);
            }
        }
        return windows;
    }

    // The one message window that opened last; fails when none is open.
    MessageWindow& lastWindow() {
        const std::vector<MessageWindow*> windows = messageWindows();
        if (windows.empty()) {
            ADD_FAILURE() << "no message window is open";
            throw std::runtime_error("no message window");
        }
        return *windows.back();
    }

    // Opens a message of the tree as the user does: selects it and presses Enter.
    MessageWindow& open(const std::vector<QString>& labels) {
        TreeNode* message = node(labels);
        EXPECT_NE(message, nullptr);
        click(message);
        QTest::keyClick(main().treePane(), Qt::Key_Return);
        return lastWindow();
    }

    // Clicks a tool-bar button of a window.
    static void press(platform::Frame& window, int command) {
        auto* button = platform::FindControl<QToolButton>(&window, command);
        ASSERT_NE(button, nullptr) << command;
        ASSERT_TRUE(button->isEnabled()) << command;
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // Chooses a menu item of a window.
    static void choose(platform::Frame& window, int command) {
        QAction* item = window.menuItem(command);
        ASSERT_NE(item, nullptr) << command;
        ASSERT_TRUE(item->isEnabled()) << command;
        item->trigger();
        QCoreApplication::processEvents();
    }

    // Types into a control, keys and all (a character beyond ASCII as the key that gives it).
    static void type(QWidget* control, const QString& text) {
        control->setFocus();
        for (QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(control, c.toLatin1());
            } else {
                QTest::sendKeyEvent(QTest::Click, control, Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
            }
        }
    }

    // Double-clicks a node of the tree pane, its list and thread opened so that it shows.
    void doubleClick(TreeNode* target) {
        ASSERT_NE(target, nullptr);
        platform::Container* tree = main().treePane();
        for (auto* above = tree->parentOf(target); above; above = tree->parentOf(above)) {
            tree->expandObject(above);
        }
        tree->scrollToObject(target);
        QCoreApplication::processEvents();
        const QRect row = tree->visualRect(tree->indexOf(target));
        ASSERT_TRUE(row.isValid());
        const QPoint at(row.left() + 40, row.center().y());
        QTest::mousePress(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    // Selects characters [from, to) of a window's body.
    static void selectBody(MessageWindow& window, int from, int to) {
        QTextCursor cursor = window.body()->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        window.body()->setTextCursor(cursor);
    }

    static std::vector<QString> recipients(const MessageWindow& window) {
        std::vector<QString> items;
        for (int row = 0; row < window.recipientList()->count(); ++row) {
            items.push_back(window.recipientList()->item(row)->text());
        }
        return items;
    }

    // The spool files of the outbox, read back.
    std::vector<SpoolRecord> queued() {
        std::vector<SpoolRecord> records;
        for (const std::string& name : QueuedFileNames(outbox())) {
            SpoolRecord record;
            EXPECT_TRUE(ReadSpoolFile(outbox(), name, record)) << name;
            records.push_back(record);
        }
        return records;
    }

    // Waits until deleted windows are gone.
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// The lines of a text that ends its lines in CR LF.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find("\r\n"); end != std::string::npos;
         end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}
