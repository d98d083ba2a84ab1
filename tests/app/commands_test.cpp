// The dispatcher: every command of the menus, the tool bar and the keys runs on an empty tree and
// on a selected message without asking what it should not; ROT 13 and De-HTML on the message
// pane; Printer Setup applying the enable set again.

#include "app_fixture.h"

#include "compose/queued_files_window.h"
#include "resources/resources.h"
#include "store/expiry.h"
#include "windows/about_box.h"
#include "windows/digest_info_window.h"
#include "windows/error_log_window.h"
#include "windows/find_window.h"
#include "windows/window_driver.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <set>

namespace {

using Kind = platform::ScriptedDialogs::Kind;

const QString kGarden = QStringLiteral("(2) garden-bounces@lists.example.org");
const QString kTomatoes = QStringLiteral("(2) Tomatoes splitting");
const QString kBob = QStringLiteral("Bob Costa <bob@example.net>");

void CollectMenuIds(const resources::MenuEntry& entry, std::set<int>& ids) {
    if (entry.kind == resources::MenuEntry::Kind::Item) {
        ids.insert(entry.id);
    }
    for (const resources::MenuEntry& item : entry.items) {
        CollectMenuIds(item, ids);
    }
}

// Every command id of the main window's menus, tool bar and accelerators.
std::set<int> AllCommandIds() {
    std::set<int> ids;
    CollectMenuIds(*resources::FindMenuBar(MainWindow::kFrameId), ids);
    for (const auto& button : resources::FindToolBar(MainWindow::kFrameId)) {
        ids.insert(button.command);
    }
    for (const auto& key : resources::FindAcceleratorTable(MainWindow::kFrameId)) {
        ids.insert(key.command);
    }
    ids.insert({10103, 10104, 10108, 10109, 10298, 10299}); // keys of the key handler
    // Exit leaves and Preferences waits for the user: their own tests cover them.
    for (int modal : {10093, 10092, 10230}) {
        ids.erase(modal);
    }
    return ids;
}

// The commands that ask for a file, those that print, and those that change the tree (run
// last).
const std::set<int> kAskForAFile = {10084, 10091, 10100, 10031, 10101};
const std::set<int> kPrint = {10116, 10302, 10303, 10032};
const std::vector<int> kChangeTheTree = {10115, 10089, 10090};

// What the commands that work on an empty tree ask: page and printer set-up their dialogs
// (answered by a cancel here), Open/Merge file and Close and open a file; Send queued messages
// says that no server is set up.
std::vector<Kind> SetUpOrFileAsked(int id) {
    switch (id) {
    case 10231:
        return {Kind::Message};
    case 10298:
        return {Kind::Page};
    case 10299:
        return {Kind::Print};
    case 10084:
    case 10090:
        return {Kind::File};
    default:
        return {};
    }
}

std::vector<Kind> KindsAsked(const platform::ScriptedDialogs& dialogs) {
    std::vector<Kind> kinds;
    for (const auto& asked : dialogs.asked()) {
        kinds.push_back(asked.kind);
    }
    return kinds;
}

// The commands that open a secondary window (on a tree with a selected node; About on any):
// the window is closed as soon as it shows, as a user would.
void CloseTheWindowItOpens(int id, bool treeHasNodes) {
    using testing_support::WhenShown;
    auto close = [](platform::Frame& window) { window.close(); };
    if (id == 10142) {
        WhenShown<AboutBox>(close);
    } else if (id == 10239) {
        WhenShown<ErrorLogWindow>(close);
    } else if (id == 10232) {
        WhenShown<QueuedFilesWindow>(close);
    } else if (id == 10086 && treeHasNodes) {
        WhenShown<DigestInfoWindow>(close);
    } else if (id == 10126 && treeHasNodes) {
        WhenShown<FindMessagesWindow>(close);
    }
}

class CommandsTest : public AppTest {
protected:
    MainWindow& readMail() {
        writeProfile({{"primarySubjectSort", 1}, {"secondaryDateSort", 1}, {"confirmClose", 0}});
        return startAndRead({"-d", kMailDirectory});
    }

    void selectText(int from, int to) {
        QTextCursor cursor = main().messagePane()->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        main().messagePane()->setTextCursor(cursor);
    }
};

TEST_F(CommandsTest, OnAnEmptyTreeOnlyTheCommandsThatNeedNoNodeDoAnything) {
    MainWindow& window = makeWindow();
    window.setDirectoryChooser([](QWidget*, const std::string&) { return std::string(); });
    for (int id : AllCommandIds()) {
        SCOPED_TRACE(id);
        dialogs.clear();
        CloseTheWindowItOpens(id, false);
        window.dispatchCommand(id);
        waitForJobs();
        QCoreApplication::processEvents();
        EXPECT_EQ(KindsAsked(dialogs), SetUpOrFileAsked(id));
        EXPECT_EQ(window.treePane()->objectCount(), 0);
    }
    // ROT 13 needs no tree.
    window.messagePane()->setPlainText(QStringLiteral("Hello, World!"));
    window.dispatchCommand(10124);
    EXPECT_EQ(window.messagePane()->toPlainText(), QStringLiteral("Uryyb, Jbeyq!"));
    StopExpiry(); // Expire database started it, without a database to walk
}

TEST_F(CommandsTest, OnAMessageEveryCommandRunsAndAsksOnlyWhatItShould) {
    MainWindow& window = readMail();
    window.setDirectoryChooser([](QWidget*, const std::string&) { return std::string(); });
    std::vector<int> ids;
    for (int id : AllCommandIds()) {
        if (std::find(kChangeTheTree.begin(), kChangeTheTree.end(), id) == kChangeTheTree.end()) {
            ids.push_back(id);
        }
    }
    ids.insert(ids.end(), kChangeTheTree.begin(), kChangeTheTree.end());
    for (int id : ids) {
        SCOPED_TRACE(id);
        if (TreeNode* bob = node({kGarden, kTomatoes, kBob}); bob && window.currentNode() != bob) {
            click(bob); // a sort or a delete took the selection away
        }
        dialogs.clear();
        CloseTheWindowItOpens(id, window.treePane()->objectCount() > 0);
        window.dispatchCommand(id);
        waitForJobs();
        QCoreApplication::processEvents();
        const std::vector<Kind> asked = KindsAsked(dialogs);
        if (kAskForAFile.count(id) || id == 10090) {
            EXPECT_EQ(asked, std::vector<Kind>{Kind::File});
        } else if (kPrint.count(id)) {
            // There is no printer here: the print commands are off, and a command that reaches
            // the window anyway does nothing.
            EXPECT_TRUE(asked.empty());
        } else {
            EXPECT_EQ(asked, SetUpOrFileAsked(id));
        }
    }
    EXPECT_EQ(window.treePane()->objectCount(), 0); // Close and Close and open ran last
}

TEST_F(CommandsTest, Rot13TurnsTheSelectionAndPutsItsOldTextOnTheClipboard) {
    MainWindow& window = readMail();
    click(node({kGarden, kTomatoes, kBob}));
    ASSERT_EQ(window.messagePane()->toPlainText(),
              QStringLiteral("Water evenly and they split less."));
    selectText(0, 5);
    window.dispatchCommand(10124);
    EXPECT_EQ(window.messagePane()->toPlainText(),
              QStringLiteral("Jngre evenly and they split less."));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Water"));
    // The turned text stays selected: a second ROT 13 turns it back.
    window.dispatchCommand(10124);
    EXPECT_EQ(window.messagePane()->toPlainText(),
              QStringLiteral("Water evenly and they split less."));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Jngre"));

    // Without a selection the whole text turns.
    selectText(3, 3);
    window.dispatchCommand(10124);
    EXPECT_EQ(window.messagePane()->toPlainText(),
              QStringLiteral("Jngre rirayl naq gurl fcyvg yrff."));
}

TEST_F(CommandsTest, DeHtmlTurnsThePaneIntoPlainText) {
    MainWindow& window = readMail();
    click(node({kGarden, kTomatoes, kBob}));
    window.messagePane()->setPlainText(
        QStringLiteral("<p>Tomatoes &amp; rain</p><br>&lt;soon&gt;"));
    window.dispatchCommand(10125);
    EXPECT_EQ(window.messagePane()->toPlainText(), QStringLiteral("\nTomatoes & rain\n<soon>"));
}

TEST_F(CommandsTest, PrinterSetupAppliesTheEnableSetAgainWhenThereIsAPrinter) {
    MainWindow& window = readMail();
    click(node({kGarden, kTomatoes}));
    window.enableMenuItem(10302, false);
    window.dispatchCommand(10299); // cancelled, and no printer: left as it is
    EXPECT_FALSE(window.isMenuItemEnabled(10302));

    platform::PrinterSetup setup;
    setup.outputFile = (dir / "printed.pdf").string();
    dialogs.answerPrint(setup);
    window.dispatchCommand(10299);
    EXPECT_EQ(g_settings->printerSetup(), setup);
    EXPECT_TRUE(window.isMenuItemEnabled(10302));
    EXPECT_FALSE(window.isMenuItemEnabled(10116)) << "a thread is no message to print";
}

} // namespace
