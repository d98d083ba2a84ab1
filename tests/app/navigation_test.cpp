// Walking the tree with the article and thread commands, marking whole threads read or unread,
// and deleting threads, over two mailing lists:
//
//   (2) alpha-owner@example.org      (2) beta-owner@example.org
//       (3) Apples: Ann, Bea, Cid        (2) Beans: Eve, Fay
//       (1) Avocados: Dan                (1) Beets: Gus

#include "app_fixture.h"

#include "windows/mail_text.h"

#include <QPlainTextEdit>

namespace {

const std::string kWalkDirectory = std::string(VIVADEZI_TEST_DATA) + "/app/walk/";

// A node by short names: "alpha", "alpha/Apples", "alpha/Apples/Bea".
struct Names {
    static QString list(const std::string& name) {
        return QString::fromStdString("(2) " + name + "-owner@example.org");
    }
    static QString thread(const std::string& name) {
        // Message counts per thread as read from the walk directory. An unknown name makes at()
        // throw std::out_of_range instead of failing the lookup.
        static const std::map<std::string, int> counts = {
            {"Apples", 3}, {"Avocados", 1}, {"Beans", 2}, {"Beets", 1}};
        // Appended piece by piece: "(" + std::to_string(...) draws a false -Wrestrict warning
        // from GCC 12 at -O3.
        std::string label = "(";
        label += std::to_string(counts.at(name));
        label += ") ";
        label += name;
        return QString::fromStdString(label);
    }
    static QString message(const std::string& name) {
        std::string lower = name;
        lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
        return QString::fromStdString(name + " <" + lower + "@example.org>");
    }
};

class NavigationTest : public AppTest {
protected:
    // Sorting by subject, then by date, puts Apples before Avocados and Beans before Beets, the
    // order every walk case below expects.
    MainWindow& readWalkMail() {
        writeProfile({{"primarySubjectSort", 1}, {"secondaryDateSort", 1}, {"confirmClose", 0}});
        return startAndRead({"-d", kWalkDirectory});
    }

    // Turns a short path into tree labels, one per level: the first part names a list, the second
    // a thread, the third a message.
    TreeNode* at(const std::string& path) {
        std::vector<QString> labels;
        std::size_t start = 0;
        // The loop runs once more after the last slash, so "alpha/Apples" gives "alpha" (start
        // becomes 6), then "Apples" (start becomes 13, past the size 12, which ends the loop).
        for (int level = 0; start <= path.size(); ++level) {
            // The std::min clamps npos to the path's end, so the last part runs to the end of the
            // string.
            const std::size_t slash = std::min(path.find('/', start), path.size());
            const std::string part = path.substr(start, slash - start);
            labels.push_back(level == 0   ? Names::list(part)
                             : level == 1 ? Names::thread(part)
                                          : Names::message(part));
            start = slash + 1;
        }
        TreeNode* found = node(labels);
        // This check is non-fatal: a missing node is reported with its path, and the caller still
        // gets nullptr.
        EXPECT_NE(found, nullptr) << path;
        return found;
    }

    // The short name of the tree's current node ("none" without one).
    std::string current() {
        // Builds the short path back from the labels by climbing parentOf until it returns null,
        // so the result has the same form that at() takes.
        TreeNode* selected = main().currentNode();
        if (!selected) {
            return "none";
        }
        std::string path;
        for (TreeNode* at = selected; at;
             at = static_cast<TreeNode*>(main().treePane()->parentOf(at))) {
            const QString& label = at->text();
            const QString name = at->isListGroup() ? label.section(' ', 1).section('-', 0, 0)
                                 : at->isMessage() ? label.section(' ', 0, 0)
                                                   : label.section(' ', 1);
            // Each name is put in front of what is already there, because the climb goes from the
            // node up to its list.
            path = name.toStdString() + (path.empty() ? "" : "/" + path);
        }
        return path;
    }

    // Empty when the database holds no entry under the message's key.
    std::optional<std::int32_t> storedValue(TreeNode* message) {
        return g_messageDb.value(BuildMessageKey(*message->message()));
    }
};

enum class Walk { NextArticle, PreviousArticle, NextThread, PreviousThread };

// In each walk, the unread-only command is one above the plain one, e.g. 10104 is Next article and
// 10105 is Next unread article.
int CommandOf(Walk walk, bool unreadOnly) {
    switch (walk) {
    case Walk::NextArticle:
        return unreadOnly ? 10105 : 10104;
    case Walk::PreviousArticle:
        return unreadOnly ? 10112 : 10111;
    case Walk::NextThread:
        return unreadOnly ? 10107 : 10106;
    case Walk::PreviousThread:
        return unreadOnly ? 10114 : 10113;
    }
    // Reached only with a value outside the four walks.
    return 0;
}

struct WalkCase {
    const char* name;
    std::vector<std::string> readBefore; // messages marked read before the walk
    std::string start;
    Walk walk;
    bool unreadOnly;
    // The start node when the walk finds nothing; a walk that moves names the node it lands on.
    std::string expected; // the start node when the walk finds nothing
};

void PrintTo(const WalkCase& walkCase, std::ostream* out) {
    *out << walkCase.name;
}

class WalkTest : public NavigationTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(WalkTest, SelectsTheNodeItFinds) {
    const WalkCase& walk = GetParam();
    MainWindow& window = readWalkMail();
    for (const std::string& read : walk.readBefore) {
        // Marks are made before the start node is clicked, so the unread-only walks already see
        // them.
        ASSERT_TRUE(window.markMessageRead(*at(read))) << read;
    }
    click(at(walk.start));
    window.dispatchCommand(CommandOf(walk.walk, walk.unreadOnly));
    EXPECT_EQ(current(), walk.expected);
    TreeNode* found = at(walk.expected);
    ASSERT_NE(found, nullptr);
    // Exactly one node is selected: the one the walk found.
    EXPECT_EQ(window.treePane()->selectedObjects(), std::vector<platform::ContainerObject*>{found});
    // What the walk selected is shown: its list and thread are open, its text is in the pane.
    for (auto* above = window.treePane()->parentOf(found); above;
         above = window.treePane()->parentOf(above)) {
        // Every ancestor of the found node must be expanded, or the selection would be hidden.
        EXPECT_TRUE(window.treePane()->isExpanded(above)) << above->text().toStdString();
    }
    // Thread and list nodes have no text to show and are not in the detail list, so only messages
    // are checked here.
    if (found->isMessage()) {
        EXPECT_EQ(window.messagePane()->toPlainText(), MessagePaneText(found->bodyText()));
        EXPECT_TRUE(window.detailList()->isSelected(found));
    }
}

// Apples holds Ann, Bea and Cid, Avocados holds Dan, Beans holds Eve and Fay, and Beets holds Gus.
// Each case starts from freshly read mail with everything unread except the readBefore messages.
const WalkCase kWalks[] = {
    // Next and previous article stay inside the thread.
    {"NextArticleFromAThreadEntersIt",
     {},
     "alpha/Apples",
     Walk::NextArticle,
     false,
     "alpha/Apples/Ann"},
    {"NextArticleFromAListTakesItsFirstMessage",
     {},
     "beta",
     Walk::NextArticle,
     false,
     "beta/Beans/Eve"},
    {"NextArticle", {}, "alpha/Apples/Ann", Walk::NextArticle, false, "alpha/Apples/Bea"},
    {"NextArticleFromTheLastMessageStays",
     {},
     "alpha/Apples/Cid",
     Walk::NextArticle,
     false,
     "alpha/Apples/Cid"},
    {"NextUnreadArticleSkipsReadMessages",
     {"alpha/Apples/Bea"},
     "alpha/Apples/Ann",
     Walk::NextArticle,
     true,
     "alpha/Apples/Cid"},
    {"NextUnreadArticleNeverLeavesTheThread",
     {"alpha/Apples/Bea", "alpha/Apples/Cid"},
     "alpha/Apples/Ann",
     Walk::NextArticle,
     true,
     "alpha/Apples/Ann"},
    {"PreviousArticle", {}, "alpha/Apples/Cid", Walk::PreviousArticle, false, "alpha/Apples/Bea"},
    {"PreviousArticleFromTheFirstMessageStays",
     {},
     "alpha/Apples/Ann",
     Walk::PreviousArticle,
     false,
     "alpha/Apples/Ann"},
    {"PreviousArticleFromAThreadStays",
     {},
     "alpha/Avocados",
     Walk::PreviousArticle,
     false,
     "alpha/Avocados"},
    {"PreviousUnreadArticleSkipsReadMessages",
     {"alpha/Apples/Bea"},
     "alpha/Apples/Cid",
     Walk::PreviousArticle,
     true,
     "alpha/Apples/Ann"},
    // Next thread: lists are stops, landing on their first thread's first message.
    {"NextThreadFromAMessage",
     {},
     "alpha/Apples/Bea",
     Walk::NextThread,
     false,
     "alpha/Avocados/Dan"},
    {"NextThreadFromAList", {}, "alpha", Walk::NextThread, false, "alpha/Apples/Ann"},
    {"NextThreadCrossesIntoTheNextList",
     {},
     "alpha/Avocados/Dan",
     Walk::NextThread,
     false,
     "beta/Beans/Eve"},
    {"NextThreadFromTheLastThreadStays", {}, "beta/Beets", Walk::NextThread, false, "beta/Beets"},
    {"NextUnreadThreadSkipsReadThreads",
     {"alpha/Avocados/Dan"},
     "alpha/Apples/Ann",
     Walk::NextThread,
     true,
     "beta/Beans/Eve"},
    {"NextUnreadThreadStopsAtAListWithUnreadEvenWhenItsFirstThreadIsRead",
     {"alpha/Avocados/Dan", "beta/Beans/Eve", "beta/Beans/Fay"},
     "alpha/Apples/Ann",
     Walk::NextThread,
     true,
     "beta/Beans/Eve"},
    {"NextUnreadThreadWithNothingUnreadAfterStays",
     {"beta/Beans/Eve", "beta/Beans/Fay", "beta/Beets/Gus"},
     "alpha/Avocados/Dan",
     Walk::NextThread,
     true,
     "alpha/Avocados/Dan"},
    // Previous thread: lists are passed over.
    {"PreviousThreadFromAMessage",
     {},
     "alpha/Avocados/Dan",
     Walk::PreviousThread,
     false,
     "alpha/Apples/Ann"},
    {"PreviousThreadCrossesIntoTheListBefore",
     {},
     "beta/Beans/Fay",
     Walk::PreviousThread,
     false,
     "alpha/Avocados/Dan"},
    {"PreviousThreadFromTheFirstThreadStays",
     {},
     "alpha/Apples",
     Walk::PreviousThread,
     false,
     "alpha/Apples"},
    {"PreviousUnreadThreadSkipsReadThreads",
     {"alpha/Avocados/Dan", "beta/Beans/Eve", "beta/Beans/Fay"},
     "beta/Beets/Gus",
     Walk::PreviousThread,
     true,
     "alpha/Apples/Ann"},
};

// The test name comes from each row's name, so a failure names its case.
INSTANTIATE_TEST_SUITE_P(Walks, WalkTest, ::testing::ValuesIn(kWalks),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(NavigationTest, WalksReportWhetherTheyMovedAndDoNothingWhileAJobRuns) {
    MainWindow& window = readWalkMail();
    click(at("alpha/Apples/Bea"));
    // From Bea, the first call moves to Cid and returns 1. The second call finds no later message
    // in the thread and returns 0, leaving Cid selected.
    EXPECT_EQ(window.nextArticle(0), 1);
    EXPECT_EQ(window.nextArticle(0), 0);
    EXPECT_EQ(current(), "alpha/Apples/Cid");
    // Apples is the first thread, so there is nothing before it (0). The next thread call then
    // reaches Avocados (1).
    EXPECT_EQ(window.previousThread(0), 0);
    EXPECT_EQ(window.nextThread(0), 1);

    // A sort replaces every node; until it has, the walks leave the tree alone.
    window.dispatchCommand(10131);
    // The sort's job is still running here, so the walk calls below meet it before the new tree
    // arrives.
    ASSERT_TRUE(window.jobRunning());
    // While the job runs, both walks return 0 and leave the old nodes alone.
    EXPECT_EQ(window.nextThread(0), 0);
    EXPECT_EQ(window.previousArticle(0), 0);
    waitForJobs();
    // No cursor or detail-list node was left on the nodes the sort freed.
    EXPECT_EQ(window.treeCursor().current(), nullptr);
    EXPECT_EQ(window.detailCursor().current(), nullptr);
    EXPECT_EQ(g_detailListNode, nullptr);
    // With no node selected there is no start for the walk, so it reports that nothing moved.
    EXPECT_EQ(window.nextArticle(0), 0); // nothing selected
}

TEST_F(NavigationTest, MarkingAThreadMarksEveryMessageOfItInTheTreeTheStoreAndTheDatabase) {
    MainWindow& window = readWalkMail();
    TreeNode* alpha = at("alpha");
    TreeNode* apples = at("alpha/Apples");
    const std::vector<TreeNode*> messages = {at("alpha/Apples/Ann"), at("alpha/Apples/Bea"),
                                             at("alpha/Apples/Cid")};
    // With Bea read beforehand, the thread starts with two unread messages, so F8 has both a read
    // message and unread ones to handle.
    window.markMessageRead(*messages[1]);

    // From one message of the thread (F8 is Mark thread as read).
    click(messages[0]);
    QTest::keyClick(window.treePane(), Qt::Key_F8);
    for (TreeNode* message : messages) {
        EXPECT_EQ(message->unreadCount(), 0);
        EXPECT_EQ(message->iconId(), TreeNode::kMessageIcon);
        EXPECT_EQ(message->message()->unread, 0);
        // A read message is stored as kToday alone; marking it unread ORs in UnreadBit (see
        // below).
        EXPECT_EQ(storedValue(message), kToday);
    }
    EXPECT_EQ(apples->unreadCount(), 0);
    EXPECT_EQ(apples->iconId(), TreeNode::kOpenThreadIcon);
    EXPECT_EQ(apples->threadGroup()->unreadCount, 0);
    // The 1 left on alpha is Dan in Avocados.
    EXPECT_EQ(alpha->unreadCount(), 1);
    EXPECT_EQ(alpha->listGroup()->unreadCount, 1);
    EXPECT_EQ(alpha->iconId(), TreeNode::kListUnreadIcon);

    // From the thread node; a mailing-list node marks nothing.
    click(apples);
    window.dispatchCommand(10401);
    for (TreeNode* message : messages) {
        EXPECT_EQ(message->iconId(), TreeNode::kMessageUnreadIcon);
        EXPECT_EQ(storedValue(message), kToday | UnreadBit);
    }
    EXPECT_EQ(apples->unreadCount(), 3);
    // 4 is Apples' three messages plus Dan.
    EXPECT_EQ(alpha->unreadCount(), 4);
    click(alpha);
    window.dispatchCommand(10400);
    // Sent from the list node, 10400 leaves the count at 4.
    EXPECT_EQ(alpha->unreadCount(), 4);
}

TEST_F(NavigationTest, ASortLeavesNoSelectionAndTheButtonsSayNothingIsSelected) {
    MainWindow& window = readWalkMail();
    click(at("alpha/Apples/Ann"));
    window.findTreeObject(nullptr);
    ASSERT_TRUE(window.toolBar()->isButtonEnabled(10029));
    // Both preconditions show that something is selected beforehand, so the checks after the sort
    // prove that the sort reset them.
    ASSERT_NE(window.threadPositionText(), QStringLiteral(" 0/0 msgs (thread)"));

    window.dispatchCommand(10132); // Sort > Primary > By Subject
    waitForJobs();
    EXPECT_EQ(window.treePane()->selectedObjects(), std::vector<platform::ContainerObject*>{});
    EXPECT_EQ(window.threadPositionText(), QStringLiteral(" 0/0 msgs (thread)"));
    // These are the tool-bar buttons that need a selection; every one of them must be disabled.
    for (int id : {10025, 10026, 10027, 10028, 10029, 10030, 10031, 10032, 10033}) {
        EXPECT_FALSE(window.toolBar()->isButtonEnabled(id)) << id;
    }
}

TEST_F(NavigationTest, DeletingAThreadRenumbersTheRestAndLeavesNothingPointingAtIt) {
    MainWindow& window = readWalkMail();
    TreeNode* alpha = at("alpha");
    TreeNode* ann = at("alpha/Apples/Ann");
    window.markMessageRead(*ann);
    // Kept so the check after the deletion can show that the database still holds Ann's value
    // unchanged.
    const std::int32_t annStored = *storedValue(ann);
    ASSERT_EQ(annStored, kToday);
    const std::string annKey = BuildMessageKey(*ann->message());
    click(ann);
    // This makes the detail cursor and the status text non-empty, so the deletion has to reset
    // them.
    window.findTreeObject(nullptr);
    ASSERT_NE(window.detailCursor().current(), nullptr);
    ASSERT_NE(window.threadPositionText(), QStringLiteral(" 0/0 msgs (thread)"));
    ASSERT_TRUE(window.toolBar()->isButtonEnabled(10029));

    // Ann is selected, so this deletes Apples, the thread Ann belongs to.
    window.dispatchCommand(10115);
    // The status row and the buttons follow the selection, which is none now: as after a read.
    EXPECT_EQ(window.threadPositionText(), QStringLiteral(" 0/0 msgs (thread)"));
    for (int id : {10025, 10026, 10027, 10028, 10029, 10030, 10031, 10032, 10033}) {
        EXPECT_FALSE(window.toolBar()->isButtonEnabled(id)) << id;
    }
    // The print item is expected to be disabled, since no printer is set up here.
    EXPECT_FALSE(window.isMenuItemEnabled(10301)); // no printer here
    EXPECT_EQ(labels(alpha), std::vector<QString>{Names::thread("Avocados")});
    EXPECT_EQ(window.treePane()->selectedObjects(), std::vector<platform::ContainerObject*>{});
    EXPECT_EQ(window.detailList()->objectCount(), 0);
    EXPECT_EQ(window.treeCursor().current(), nullptr);
    EXPECT_EQ(window.detailCursor().current(), nullptr);
    EXPECT_EQ(g_detailListNode, nullptr);
    EXPECT_TRUE(window.messagePane()->toPlainText().isEmpty());
    // The list's label, icon and record count what it holds now (Dan is its one unread
    // message left); the database keeps the messages.
    EXPECT_EQ(alpha->text(), QStringLiteral("(1) alpha-owner@example.org"));
    EXPECT_EQ(alpha->unreadCount(), 1);
    EXPECT_EQ(alpha->iconId(), TreeNode::kListUnreadIcon);
    EXPECT_EQ(g_messageDb.value(annKey), annStored);
    {
        std::lock_guard lock(g_listGroupsMutex);
        // A list node's index picks its record in g_listGroups; the lock is held for the reads, as
        // the job threads also use these records.
        const ListGroup* group = g_listGroups.nth(alpha->index());
        ASSERT_EQ(group->threads.count(), 1);
        EXPECT_EQ(group->threads.first()->subject, "Avocados");
        EXPECT_EQ(group->messageCount, 1);
        EXPECT_EQ(group->unreadCount, 1);
    }

    // The later thread moved up: deleting it now (from its message) takes the right one, and
    // the other list is untouched.
    TreeNode* avocados = node({alpha->text(), Names::thread("Avocados")});
    // The list now reads "(1)", so these nodes are found with alpha->text() rather than with at(),
    // which builds "(2)".
    ASSERT_NE(avocados, nullptr);
    TreeNode* dan = node({alpha->text(), Names::thread("Avocados"), Names::message("Dan")});
    ASSERT_NE(dan, nullptr);
    // Both Avocados and Dan are now expected to have index 1.
    EXPECT_EQ(avocados->index(), 1);
    EXPECT_EQ(dan->index(), 1);
    click(dan);
    // Selecting a message of the list counts the list's messages as they are now.
    EXPECT_EQ(window.threadPositionText(), QStringLiteral(" 1/1 msgs (thread)"));
    window.dispatchCommand(10115);
    // With both threads gone, the list shows "(0)", no unread messages, and the plain list icon.
    EXPECT_TRUE(labels(alpha).empty());
    EXPECT_EQ(alpha->text(), QStringLiteral("(0) alpha-owner@example.org"));
    EXPECT_EQ(alpha->unreadCount(), 0);
    EXPECT_EQ(alpha->iconId(), TreeNode::kListIcon);
    EXPECT_EQ(labels(at("beta")),
              (std::vector<QString>{Names::thread("Beans"), Names::thread("Beets")}));
    {
        std::lock_guard lock(g_listGroupsMutex);
        EXPECT_TRUE(g_listGroups.nth(alpha->index())->threads.empty());
        EXPECT_EQ(g_listGroups.nth(at("beta")->index())->threads.count(), 2);
    }

    // A list node deletes nothing.
    click(at("beta"));
    // A list node is selected, so the command deletes nothing and beta keeps both its threads.
    window.dispatchCommand(10115);
    EXPECT_EQ(labels(at("beta")).size(), 2u);

    // Read again, the deleted messages come back with the state the database kept for them.
    window.setDirectoryChooser([](QWidget*, const std::string&) { return kWalkDirectory; });
    // 10085 opens the directory that the chooser returns. The job replaces the tree, so it must
    // finish before the nodes are looked up again.
    window.dispatchCommand(10085);
    waitForJobs();
    EXPECT_EQ(labels(at("alpha")),
              (std::vector<QString>{Names::thread("Apples"), Names::thread("Avocados")}));
    // Ann was marked read before her thread was deleted, and the database kept that state; Bea was
    // never marked, so she comes back unread.
    EXPECT_EQ(at("alpha/Apples/Ann")->unreadCount(), 0);
    EXPECT_EQ(at("alpha/Apples/Bea")->unreadCount(), 1);
}

} // namespace
