// The tree pane, the detail list and the message pane over a small directory of mail: labels,
// icons, counts and order; selecting; opening marks read in the tree, the store and the
// database; sorting; and a restart that shows what was read.

#include "app_fixture.h"

#include "store/sorting.h"

#include <QPlainTextEdit>
#include <QTimer>

namespace {

const QString kGarden = QStringLiteral("(2) garden-bounces@lists.example.org");
const QString kChess = QStringLiteral("(2) chess-owner@example.org");
const QString kMessages = QStringLiteral("(1) Messages");
const QString kTomatoes = QStringLiteral("(2) Tomatoes splitting");
const QString kCompost = QStringLiteral("(1) Compost bins");
const QString kAnn = QStringLiteral("Ann Berg <ann@example.org>");
const QString kBob = QStringLiteral("Bob Costa <bob@example.net>");

class TreeTest : public AppTest {
protected:
    // Threads by subject, messages by date; nothing asks before leaving.
    MainWindow& readMail() {
        writeProfile({{"primarySubjectSort", 1}, {"secondaryDateSort", 1}, {"confirmClose", 0}});
        return startAndRead({"-d", kMailDirectory});
    }

    std::optional<std::int32_t> storedValue(const TreeNode& message) {
        return g_messageDb.value(BuildMessageKey(*message.message()));
    }
};

TEST_F(TreeTest, ListsThreadsAndMessagesAreLabelledCountedAndOrdered) {
    readMail();
    EXPECT_EQ(labels(), (std::vector<QString>{kMessages, kGarden, kChess}));
    EXPECT_EQ(labels(node({kGarden})), (std::vector<QString>{kCompost, kTomatoes}));
    EXPECT_EQ(labels(node({kGarden, kTomatoes})), (std::vector<QString>{kAnn, kBob}));
    EXPECT_EQ(labels(node({kChess})), (std::vector<QString>{QStringLiteral("(1) Club night moved"),
                                                            QStringLiteral("(1) Endgame puzzle")}));

    TreeNode* garden = node({kGarden});
    TreeNode* tomatoes = node({kGarden, kTomatoes});
    TreeNode* ann = node({kGarden, kTomatoes, kAnn});
    ASSERT_TRUE(garden && tomatoes && ann);
    EXPECT_TRUE(garden->isListGroup());
    EXPECT_EQ(garden->index(), 2);
    EXPECT_EQ(garden->unreadCount(), 3);
    EXPECT_EQ(garden->iconId(), 10397);
    EXPECT_EQ(tomatoes->index(), 2);
    EXPECT_EQ(tomatoes->unreadCount(), 2);
    EXPECT_EQ(tomatoes->iconId(), 10390);
    EXPECT_EQ(tomatoes->from(), "garden-bounces@lists.example.org");
    EXPECT_EQ(ann->positionInThread(), 1);
    EXPECT_EQ(ann->index(), 2);
    EXPECT_EQ(ann->iconId(), 10395);
    EXPECT_EQ(ann->subject(), "Tomatoes splitting");
    EXPECT_EQ(ann->dateText(), "Mon, 02 Nov 2026");
    EXPECT_EQ(ann->zoneText(), "0");
    EXPECT_EQ(ann->filePath(), kMailDirectory + "garden.dig");
    EXPECT_EQ(main().threadPositionText(), QStringLiteral(" 0/0 msgs (thread)"));
    EXPECT_EQ(main().statusText(), QString());

    // Expanding a thread opens its icon; collapsing closes it again.
    main().treePane()->expandObject(garden);
    main().treePane()->expandObject(tomatoes);
    EXPECT_EQ(tomatoes->iconId(), 10393);
    main().treePane()->collapseObject(tomatoes);
    EXPECT_EQ(tomatoes->iconId(), 10390);
}

TEST_F(TreeTest, ATreeMadeOnSeveralThreadsIsTheTreeMadeOnOne) {
    readMail();
    // Each node with its depth, label, index and position, in tree order.
    auto outline = [](unsigned workers) {
        TreeBuild build = BuildTree(workers);
        platform::Container tree(1);
        {
            platform::Container::Fill fill(tree);
            for (const TreeBuild::Entry& entry : build.entries) {
                fill.add(entry.node, entry.parent);
            }
        }
        std::vector<std::string> lines;
        for (platform::ContainerObject* object : tree.allObjects()) {
            std::string line;
            for (auto* parent = tree.parentOf(object); parent; parent = tree.parentOf(parent)) {
                line += "  ";
            }
            const auto* node = static_cast<const TreeNode*>(object);
            line += node->text().toStdString() + " #" + std::to_string(node->index()) + "." +
                    std::to_string(node->positionInThread());
            lines.push_back(line);
        }
        return lines;
    };
    const std::vector<std::string> oneThread = outline(1);
    EXPECT_EQ(static_cast<int>(oneThread.size()), main().treePane()->objectCount());
    // Runs that split a list, that start at a list's first thread, and that are empty.
    for (unsigned workers : {2u, 3u, 4u, 9u}) {
        EXPECT_EQ(outline(workers), oneThread) << workers << " threads";
    }
}

TEST_F(TreeTest, ARefillOnTheGuiThreadMakesTheSameTreeAlsoUnderTheListsLock) {
    readMail();
    main().treePane()->expandEverything();
    const std::vector<QString> lists = labels();
    const std::vector<QString> garden = labels(node({kGarden}));
    main().fillTreePane();
    EXPECT_EQ(labels(), lists);
    EXPECT_EQ(labels(node({kGarden})), garden);
    // A caller may hold the lock of the lists (it is recursive) while the tree is refilled.
    {
        std::lock_guard lock(g_listGroupsMutex);
        main().fillTreePane();
    }
    EXPECT_EQ(labels(node({kGarden})), garden);
    EXPECT_EQ(main().statusText(), QString());
}

TEST_F(TreeTest, SelectingShowsTheThreadInTheDetailListAndTheMessageText) {
    MainWindow& window = readMail();
    click(node({kGarden}));
    EXPECT_EQ(window.threadPositionText(), QStringLiteral(" 0/3 msgs (thread)"));
    EXPECT_FALSE(window.toolBar()->isButtonEnabled(10033));
    EXPECT_FALSE(window.isMenuItemEnabled(10097));

    click(node({kGarden, kTomatoes}));
    EXPECT_EQ(window.detailList()->objectCount(), 2);
    EXPECT_EQ(window.threadPositionText(), QStringLiteral(" 2/3 msgs (thread)"));
    EXPECT_TRUE(window.toolBar()->isButtonEnabled(10033));
    EXPECT_FALSE(window.toolBar()->isButtonEnabled(10029));
    EXPECT_TRUE(window.messagePane()->toPlainText().isEmpty());

    TreeNode* bob = node({kGarden, kTomatoes, kBob});
    click(bob);
    EXPECT_EQ(window.messagePane()->toPlainText(),
              QStringLiteral("Water evenly and they split less."));
    EXPECT_EQ(window.threadPositionText(), QStringLiteral(" 2/3 msgs (thread)"));
    EXPECT_TRUE(window.toolBar()->isButtonEnabled(10029));
    EXPECT_TRUE(window.isMenuItemEnabled(10097));
    EXPECT_EQ(window.detailList()->selectedObjects(),
              (std::vector<platform::ContainerObject*>{bob}));
    const QModelIndex row = window.detailList()->indexOf(bob);
    EXPECT_EQ(row.siblingAtColumn(0).data().toString(), QStringLiteral("Mon, 02 Nov 2026"));
    EXPECT_EQ(row.siblingAtColumn(1).data().toString(), QStringLiteral("100"));
    EXPECT_EQ(row.siblingAtColumn(2).data().toString(), kBob);

    // A message of another thread brings its own thread into the detail list.
    TreeNode* compost = node({kGarden, kCompost, QStringLiteral("Cy Dubois <cy@example.com>")});
    click(compost);
    EXPECT_EQ(window.detailList()->childrenOf(nullptr),
              (std::vector<platform::ContainerObject*>{compost}));
    EXPECT_TRUE(window.messagePane()->toPlainText().startsWith(
        QStringLiteral("Which compost bin do people like best?\n")));
    EXPECT_EQ(g_detailListNode, compost);
    EXPECT_EQ(g_currentListGroupIndex, 2);

    // Clicking in the detail list selects the same node in the tree pane.
    click(node({kGarden, kTomatoes}));
    TreeNode* ann = node({kGarden, kTomatoes, kAnn});
    window.detailList()->setFocus();
    window.detailList()->setCursoredObject(ann);
    window.detailList()->setSelected(ann, true);
    EXPECT_EQ(window.currentNode(), ann);
    EXPECT_EQ(window.messagePane()->toPlainText(),
              QStringLiteral("My tomatoes split after the rain last week.\n"
                             "Is there anything to be done?"));
}

TEST_F(TreeTest, OpeningAMessageMarksItReadEverywhereAndARestartShowsIt) {
    MainWindow& window = readMail();
    TreeNode* ann = node({kGarden, kTomatoes, kAnn});
    ASSERT_NE(ann, nullptr);
    ASSERT_EQ(storedValue(*ann), kToday | UnreadBit);

    click(ann);
    QTest::keyClick(window.treePane(), Qt::Key_Return);
    TreeNode* tomatoes = node({kGarden, kTomatoes});
    TreeNode* garden = node({kGarden});
    EXPECT_EQ(ann->unreadCount(), 0);
    EXPECT_EQ(ann->iconId(), 10394);
    // The click opened the thread to show its message.
    EXPECT_EQ(tomatoes->unreadCount(), 1);
    EXPECT_EQ(tomatoes->iconId(), 10393);
    EXPECT_EQ(garden->unreadCount(), 2);
    EXPECT_EQ(ann->message()->unread, 0);
    EXPECT_EQ(ann->threadGroup()->unreadCount, 1);
    EXPECT_EQ(ann->listGroup()->unreadCount, 2);
    EXPECT_EQ(storedValue(*ann), kToday);

    // Opening again, or marking read again, changes nothing.
    EXPECT_FALSE(window.markMessageRead(*ann));
    EXPECT_EQ(garden->unreadCount(), 2);

    // Double-clicking the thread's last unread message in the detail list reads it too: the
    // thread turns to its read icon, matching that it is expanded.
    TreeNode* bob = node({kGarden, kTomatoes, kBob});
    emit window.detailList()->activated(window.detailList()->indexOf(bob));
    EXPECT_EQ(tomatoes->unreadCount(), 0);
    EXPECT_EQ(tomatoes->iconId(), 10392);
    EXPECT_EQ(garden->iconId(), 10397);

    // A re-sort rebuilds the tree from the store, which agrees.
    window.dispatchCommand(10130);
    waitForJobs();
    EXPECT_EQ(node({kGarden, kTomatoes})->unreadCount(), 0);
    EXPECT_EQ(node({kGarden})->unreadCount(), 1);

    // Leaving and starting again: the database remembers.
    window.dispatchCommand(10093);
    ASSERT_TRUE(window.isLeaving());
    program.reset();
    startAndRead({"-d", kMailDirectory});
    EXPECT_EQ(node({kGarden, kTomatoes})->iconId(), 10389);
    EXPECT_EQ(node({kGarden, kTomatoes, kAnn})->iconId(), 10394);
    EXPECT_EQ(node({kGarden})->unreadCount(), 1);
    EXPECT_EQ(node({kGarden, kCompost})->iconId(), 10390);
}

TEST_F(TreeTest, TheOutboxMarksAMessageReadByItsDatabaseKey) {
    MainWindow& window = readMail();
    ASSERT_EQ(g_outboxOwner.load(), &window);
    TreeNode* bob = node({kGarden, kTomatoes, kBob});
    const std::string key = BuildMessageKey(*bob->message());

    EXPECT_TRUE(g_outboxOwner.load()->markMessageRead(key));
    EXPECT_EQ(bob->unreadCount(), 0);
    EXPECT_EQ(node({kGarden, kTomatoes})->unreadCount(), 1);
    EXPECT_EQ(storedValue(*bob), kToday);
    // Read already, or a key no message of the tree has: nothing changes.
    EXPECT_FALSE(g_outboxOwner.load()->markMessageRead(key));
    EXPECT_FALSE(g_outboxOwner.load()->markMessageRead(key + "x"));
    EXPECT_EQ(node({kGarden})->unreadCount(), 2);
}

TEST_F(TreeTest, MarkingUnreadAndReadThroughTheArticleMenu) {
    MainWindow& window = readMail();
    TreeNode* ann = node({kGarden, kTomatoes, kAnn});
    click(ann);
    window.dispatchCommand(10398);
    EXPECT_EQ(ann->unreadCount(), 0);
    EXPECT_EQ(storedValue(*ann), kToday);
    window.dispatchCommand(10399);
    EXPECT_EQ(ann->unreadCount(), 1);
    EXPECT_EQ(ann->iconId(), 10395);
    EXPECT_EQ(node({kGarden, kTomatoes})->unreadCount(), 2);
    EXPECT_EQ(node({kGarden})->iconId(), 10397);
    EXPECT_EQ(storedValue(*ann), kToday | UnreadBit);
    EXPECT_EQ(ann->listGroup()->unreadCount, 3);
}

TEST_F(TreeTest, AMessageMissingFromTheDatabaseStillChangesItsNodes) {
    MainWindow& window = readMail();
    TreeNode* ann = node({kGarden, kTomatoes, kAnn});
    ASSERT_EQ(g_messageDb.remove(BuildMessageKey(*ann->message())), 0);
    EXPECT_TRUE(window.markMessageRead(*ann));
    EXPECT_EQ(ann->iconId(), 10394);
    EXPECT_EQ(node({kGarden, kTomatoes})->unreadCount(), 1);
    // The key is stored again, read, so the state the user chose is kept.
    ASSERT_TRUE(storedValue(*ann).has_value());
    EXPECT_EQ(*storedValue(*ann) & UnreadBit, 0);
}

TEST_F(TreeTest, TheKeysOfTheTreePaneExpandCollapseAndOpen) {
    MainWindow& window = readMail();
    TreeNode* garden = node({kGarden});
    TreeNode* tomatoes = node({kGarden, kTomatoes});
    click(garden);
    QTest::keyClick(window.treePane(), Qt::Key_Right);
    EXPECT_TRUE(window.treePane()->isExpanded(garden));
    QTest::keyClick(window.treePane(), Qt::Key_Left);
    EXPECT_FALSE(window.treePane()->isExpanded(garden));

    // Enter on a thread expands it and opens its first message.
    click(tomatoes);
    QTest::keyClick(window.treePane(), Qt::Key_Return);
    EXPECT_TRUE(window.treePane()->isExpanded(tomatoes));
    EXPECT_EQ(node({kGarden, kTomatoes, kAnn})->unreadCount(), 0);
    EXPECT_EQ(node({kGarden, kTomatoes, kBob})->unreadCount(), 1);

    // Space is the tree's next-message key; in the message pane it stays the pane's own.
    QTest::keyClick(window.treePane(), Qt::Key_Space);
    EXPECT_EQ(window.currentNode(), node({kGarden, kTomatoes, kAnn}));
    QTest::keyClick(window.messagePane(), Qt::Key_Space);
    EXPECT_EQ(window.currentNode(), node({kGarden, kTomatoes, kAnn}));
}

TEST_F(TreeTest, SortCommandsCheckTheirItemAndSortTheTreeAgain) {
    MainWindow& window = readMail();
    EXPECT_TRUE(window.isMenuItemChecked(10132));
    EXPECT_FALSE(window.isMenuItemChecked(10130));

    window.dispatchCommand(10130); // threads by date: Compost bins (1 Nov) first
    EXPECT_TRUE(window.jobRunning());
    EXPECT_FALSE(window.menuBar()->isEnabled());
    // While the job runs, a command that touches the tree (an accelerator still reaches the
    // window) does nothing.
    window.dispatchCommand(10131);
    EXPECT_FALSE(window.isMenuItemChecked(10131));
    waitForJobs();
    EXPECT_TRUE(window.menuBar()->isEnabled());
    EXPECT_TRUE(window.isMenuItemChecked(10130));
    EXPECT_FALSE(window.isMenuItemChecked(10132));
    EXPECT_EQ(labels(node({kGarden})), (std::vector<QString>{kCompost, kTomatoes}));

    window.dispatchCommand(10133); // descending
    waitForJobs();
    EXPECT_TRUE(window.isMenuItemChecked(10133));
    EXPECT_EQ(labels(node({kGarden})), (std::vector<QString>{kTomatoes, kCompost}));

    window.dispatchCommand(10136); // messages by sender, then descending
    waitForJobs();
    window.dispatchCommand(10138);
    waitForJobs();
    EXPECT_TRUE(window.isMenuItemChecked(10136));
    EXPECT_FALSE(window.isMenuItemChecked(10135));
    EXPECT_EQ(labels(node({kGarden, kTomatoes})), (std::vector<QString>{kBob, kAnn}));
    EXPECT_EQ(window.statusText(), QString());

    // The settings' sort keys, given back after Cancel, move the check marks: one key of
    // each menu stays checked.
    SortSettings saved;
    saved.primaryKey = kSortBySubject;
    saved.secondaryKey = kSortByDate;
    window.applySortSettings(saved);
    EXPECT_TRUE(window.isMenuItemChecked(10132));
    EXPECT_FALSE(window.isMenuItemChecked(10130));
    EXPECT_TRUE(window.isMenuItemChecked(10135));
    EXPECT_FALSE(window.isMenuItemChecked(10136));
    EXPECT_EQ(g_primarySortKey.load(), kSortBySubject);

    // A refill as a job shows the same tree.
    window.startRefill();
    EXPECT_TRUE(window.jobRunning());
    waitForJobs();
    EXPECT_EQ(labels(node({kGarden, kTomatoes})), (std::vector<QString>{kBob, kAnn}));
}

TEST_F(TreeTest, AfterTheNotebooksCancelTheSortMenuShowsTheSettingsInForce) {
    // The preferences command, answered with the notebook's Cancel button.
    auto preferencesThenCancel = [this] {
        QTimer::singleShot(0, g_settings, [] { g_settings->dispatchCommand(10174); });
        main().dispatchCommand(10092);
    };
    struct Case {
        const char* name;
        int primaryDescendingSetting;
        int secondaryDescendingSetting;
    };
    const Case cases[] = {
        {"ascending in the settings", 0, 0},
        {"descending in the settings", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program.reset();
        writeProfile({{"primarySubjectSort", 1},
                      {"secondaryDateSort", 1},
                      {"primaryDescending", c.primaryDescendingSetting},
                      {"secondaryDescending", c.secondaryDescendingSetting},
                      {"confirmClose", 0}});
        MainWindow& window = startAndRead({"-d", kMailDirectory});
        EXPECT_EQ(window.isMenuItemChecked(10133), c.primaryDescendingSetting == 1);
        // Sort > Descending turns the order round; the settings stay as they were.
        window.dispatchCommand(10133);
        waitForJobs();
        window.dispatchCommand(10138);
        waitForJobs();
        EXPECT_NE(window.isMenuItemChecked(10133), c.primaryDescendingSetting == 1);
        preferencesThenCancel();
        EXPECT_EQ(window.isMenuItemChecked(10133), c.primaryDescendingSetting == 1);
        EXPECT_EQ(g_primaryDescending.load(), c.primaryDescendingSetting);
        EXPECT_EQ(window.isMenuItemChecked(10138), c.secondaryDescendingSetting == 1);
        EXPECT_EQ(g_secondaryDescending.load(), c.secondaryDescendingSetting);
        EXPECT_TRUE(window.isMenuItemChecked(10132));
        EXPECT_TRUE(window.isMenuItemChecked(10135));
    }
}

TEST_F(TreeTest, SortingAnEmptyTreeGivesBackThePointerAndTheBars) {
    writeProfile({{"confirmClose", 0}});
    MainWindow& window = startAndRead({std::string(VIVADEZI_TEST_DATA) + "/app/none/*.msg"});
    EXPECT_EQ(window.treePane()->objectCount(), 0);
    window.dispatchCommand(10131);
    waitForJobs();
    EXPECT_EQ(window.statusText(), QString());
    EXPECT_TRUE(window.toolBar()->isEnabled());
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(TreeTest, ThePanesOpenToTheConfiguredLevel) {
    writeProfile({{"threadRB", 1}});
    MainWindow& window = startAndRead({"-d", kMailDirectory});
    EXPECT_TRUE(window.treePane()->isExpanded(node({kGarden})));
    EXPECT_FALSE(window.treePane()->isExpanded(node({kGarden, kTomatoes})));

    program.reset();
    writeProfile({{"threadRB", 0}, {"detailRB", 1}});
    startAndRead({"-d", kMailDirectory});
    EXPECT_TRUE(main().treePane()->isExpanded(node({kGarden, kTomatoes})));
}

} // namespace
