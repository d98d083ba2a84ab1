// What a message window does to the main window's tree: Delete thread takes the thread of the
// message the window shows, also while a job reads or sorts the message lists, and the walks
// leave one row of the detail list selected.
//
//   (1) Messages                      Post Office: Parcel collection
//   (2) garden-bounces@...            Compost bins: Cy; Tomatoes splitting: Ann, Bob
//   (2) chess-owner@example.org       Club night moved: Dora; Endgame puzzle: Eli

#include "message_window_fixture.h"

#include "compose/outbox.h"
#include "platform/thread.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace {

const QString kClubNight = QStringLiteral("(1) Club night moved");
const QString kDora = QStringLiteral("Dora Eriksen <dora@example.org>");
const QString kGardenAfterDelete = QStringLiteral("(1) garden-bounces@lists.example.org");

class MessageWindowTreeTest : public MessageWindowTest {
public:
    // The test's own directory (the mail written for a merge goes there).
    const std::filesystem::path& scratch() const { return dir.path(); }

protected:
    // The subjects of the garden list's threads in the message lists.
    static std::vector<std::string> storedGardenSubjects() {
        std::lock_guard lock(g_listGroupsMutex);
        std::vector<std::string> subjects;
        if (const ListGroup* garden = g_listGroups.findBySender(kGardenSender)) {
            for (const ThreadGroup* thread : garden->threads) {
                subjects.push_back(thread->subject);
            }
        }
        return subjects;
    }

    // The garden list's node, whatever its label says.
    TreeNode* gardenNode() {
        for (platform::ContainerObject* object : main().treePane()->childrenOf(nullptr)) {
            auto* list = static_cast<TreeNode*>(object);
            if (list->listGroup() && list->listGroup()->sender == kGardenSender) {
                return list;
            }
        }
        return nullptr;
    }

    // Every label of the tree, made as a pane makes them when it draws the nodes.
    std::vector<QString> everyLabel() {
        std::vector<QString> texts;
        for (platform::ContainerObject* object : main().treePane()->allObjects()) {
            texts.push_back(object->text());
        }
        return texts;
    }

    // Waits until no job thread runs, without letting the GUI thread take anything in: what a
    // job posts (its new tree above all) waits in the queue.
    static void waitForJobThreadsWithoutEvents() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (platform::RunningThreadCount() > 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    static inline const std::string kGardenSender = "garden-bounces@lists.example.org";
};

// ---------------------------------------------------------------- the window's own thread

struct SelectionRow {
    const char* name;
    // What the tree has selected when the window's Delete thread is chosen (empty: nothing).
    std::vector<QString> selected;
};

class DeleteThreadTest : public MessageWindowTreeTest,
                         public ::testing::WithParamInterface<SelectionRow> {};

TEST_P(DeleteThreadTest, DeletesTheThreadOfTheMessageTheWindowShows) {
    const SelectionRow& row = GetParam();
    readMail();
    MessageWindow& view = open({kGarden, kTomatoes, kBob});
    if (row.selected.empty()) {
        main().fillTreePane(); // a refill leaves nothing selected
    } else {
        click(node(row.selected));
    }
    choose(view, 10115);
    settle();

    EXPECT_TRUE(messageWindows().empty());
    EXPECT_EQ(storedGardenSubjects(), std::vector<std::string>{"Compost bins"});
    EXPECT_EQ(labels(gardenNode()), std::vector<QString>{kCompost});
    // The list counts what it holds now.
    EXPECT_EQ(gardenNode()->text(), kGardenAfterDelete);
    EXPECT_EQ(gardenNode()->unreadCount(), 1);
    if (!row.selected.empty()) {
        std::vector<QString> stillThere = row.selected;
        if (stillThere.front() == kGarden) {
            stillThere.front() = kGardenAfterDelete;
        }
        EXPECT_NE(node(stillThere), nullptr);
    }
    EXPECT_NE(node({kChess, kClubNight, kDora}), nullptr);
    EXPECT_NE(node({kMessages, kParcel}), nullptr);
}

const SelectionRow kSelections[] = {
    {"AnotherThreadOfTheList", {kGarden, kCompost}},
    {"AMessageOfAnotherThread", {kGarden, kCompost, kCy}},
    {"TheMailingList", {kGarden}},
    {"AMessageOfAnotherList", {kChess, kClubNight, kDora}},
    {"Nothing", {}},
};

INSTANTIATE_TEST_SUITE_P(TreeSelections, DeleteThreadTest, ::testing::ValuesIn(kSelections),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(MessageWindowTreeTest, DeleteThreadOfAThreadDeletedMeanwhileDeletesNothingElse) {
    readMail();
    MessageWindow& view = open({kGarden, kTomatoes, kBob});
    click(node({kGarden, kTomatoes}));
    main().dispatchCommand(10115); // Thread > Delete thread in the main window
    click(node({kGardenAfterDelete, kCompost}));
    choose(view, 10115);
    settle();
    EXPECT_TRUE(messageWindows().empty());
    EXPECT_EQ(storedGardenSubjects(), std::vector<std::string>{"Compost bins"});
    EXPECT_EQ(labels(gardenNode()), std::vector<QString>{kCompost});
}

// ---------------------------------------------------------------- while a job runs

struct JobRow {
    const char* name;
    // Starts the job from the main window, as its command does.
    std::function<void(MessageWindowTreeTest&, MainWindow&)> start;
    // Whether the job empties the tree first (the job then waits for the GUI thread to take the
    // nodes out before it frees the records).
    bool clears;
    // The garden list's subjects after the job and the deletion.
    std::vector<std::string> gardenAfter;
};

// Test logs name each job instead of dumping its bytes.
void PrintTo(const JobRow& row, std::ostream* out) {
    *out << row.name;
}

class DeleteThreadDuringJobTest : public MessageWindowTreeTest,
                                  public ::testing::WithParamInterface<JobRow> {};

// The job is started, its thread runs to its end (having sorted or read the lists and made the
// new tree), and Delete thread is chosen in a message window before the new tree is shown. The
// thread the window shows goes, no other, and nothing is left pointing at freed records.
TEST_P(DeleteThreadDuringJobTest, TheDeletionWaitsForTheJobAndTakesTheThreadItNames) {
    const JobRow& row = GetParam();
    readMail();
    MessageWindow& view = open({kGarden, kTomatoes, kBob});
    click(node({kGarden, kCompost}));
    ASSERT_TRUE(QTest::qWaitFor([] { return platform::RunningThreadCount() == 0; }, 20000));

    if (row.clears) {
        // Held lists keep the job from going on after the panes are empty, so that it cannot
        // also post its tree before this thread stops taking in events.
        std::unique_lock lists(g_listGroupsMutex);
        row.start(*this, main());
        ASSERT_TRUE(main().jobRunning());
        ASSERT_TRUE(QTest::qWaitFor([this] { return main().treePane()->objectCount() == 0; }));
    } else {
        row.start(*this, main());
        ASSERT_TRUE(main().jobRunning());
    }
    waitForJobThreadsWithoutEvents();
    ASSERT_TRUE(main().jobRunning()) << "the new tree is not shown yet";

    choose(view, 10115);
    settle();
    waitForJobs();

    EXPECT_TRUE(messageWindows().empty());
    EXPECT_EQ(storedGardenSubjects(), row.gardenAfter);
    for (const QString& label : everyLabel()) {
        EXPECT_FALSE(label.isEmpty());
    }
    if (row.gardenAfter.empty()) {
        EXPECT_EQ(main().treePane()->objectCount(), 0);
        return;
    }
    TreeNode* garden = gardenNode();
    ASSERT_NE(garden, nullptr);
    std::vector<std::string> shown;
    for (platform::ContainerObject* thread : main().treePane()->childrenOf(garden)) {
        shown.push_back(static_cast<TreeNode*>(thread)->subject());
    }
    EXPECT_EQ(shown, row.gardenAfter);
    EXPECT_EQ(garden->text(),
              QStringLiteral("(%1) garden-bounces@lists.example.org").arg(row.gardenAfter.size()));
    EXPECT_NE(node({kChess, kClubNight, kDora}), nullptr);
}

void ChooseDirectory(MainWindow& window, const std::string& directory, int command) {
    window.setDirectoryChooser([directory](QWidget*, const std::string&) { return directory; });
    window.dispatchCommand(command);
}

const JobRow kJobs[] = {
    // Sort > Primary > Descending: Tomatoes comes first, where Compost was.
    {"SortDescending",
     [](MessageWindowTreeTest&, MainWindow& window) { window.dispatchCommand(10133); },
     false,
     {"Compost bins"}},
    // Merge directory with a mail that sorts before both threads of the list.
    {"MergeDirectory",
     [](MessageWindowTreeTest& test, MainWindow& window) {
         const std::filesystem::path more = test.scratch() / "more";
         std::filesystem::create_directories(more);
         std::ofstream(more / "aphids.msg") << "Date: Sat, 07 Nov 2026 09:00:00 +0000\n"
                                               "From: Gil Hart <gil@example.org>\n"
                                               "Sender: garden-bounces@lists.example.org\n"
                                               "Subject: Aphids on the roses\n\n"
                                               "Soapy water?\n";
         ChooseDirectory(window, more.string() + "/", 10087);
     },
     false,
     {"Aphids on the roses", "Compost bins"}},
    // Open directory reads the same mail again: the thread comes back and then goes.
    {"OpenDirectory",
     [](MessageWindowTreeTest&, MainWindow& window) {
         ChooseDirectory(window, kMailDirectory, 10085);
     },
     true,
     {"Compost bins"}},
    // Close empties the tree: there is nothing left to delete.
    {"Close",
     [](MessageWindowTreeTest&, MainWindow& window) { window.dispatchCommand(10089); },
     true,
     {}},
};

INSTANTIATE_TEST_SUITE_P(Jobs, DeleteThreadDuringJobTest, ::testing::ValuesIn(kJobs),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(MessageWindowTreeTest, AMessageMarkedReadWhileAJobRunsIsReadInTheNewTree) {
    readMail();
    const std::string bobKey = BuildMessageKey(*node({kGarden, kTomatoes, kBob})->message());
    main().dispatchCommand(10133); // a sort makes the new tree from the records
    ASSERT_TRUE(main().jobRunning());
    waitForJobThreadsWithoutEvents();
    // The outbox marks a message it answered; the mark waits for the new tree.
    EXPECT_FALSE(g_outboxOwner.load()->markMessageRead(bobKey));
    waitForJobs();
    TreeNode* bob = node({kGarden, kTomatoes, kBob});
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->unreadCount(), 0);
    EXPECT_EQ(bob->message()->unread, 0);
    EXPECT_EQ(node({kGarden, kTomatoes})->unreadCount(), 1);
    EXPECT_EQ(g_messageDb.value(bobKey).value_or(-1) & 0x10000000, 0);
}

// ---------------------------------------------------------------- leaving while a job runs

class LeaveDuringJobTest : public MessageWindowTreeTest,
                           public ::testing::WithParamInterface<JobRow> {};

// Messages are marked read while a job runs, the marks waiting for the job's new tree, and the
// user leaves before that tree is shown: the database keeps the marks all the same.
TEST_P(LeaveDuringJobTest, TheMarksWaitingForTheJobAreKept) {
    readMail();
    const std::string bobKey = BuildMessageKey(*node({kGarden, kTomatoes, kBob})->message());
    const std::string cyKey = BuildMessageKey(*node({kGarden, kCompost, kCy})->message());
    GetParam().start(*this, main());
    ASSERT_TRUE(main().jobRunning());
    // The outbox marks a message it answered, a message window the message it shows.
    EXPECT_FALSE(g_outboxOwner.load()->markMessageRead(bobKey));
    g_messageWindowOwner->markShownMessageRead(cyKey);

    main().dispatchCommand(10093); // Exit
    ASSERT_TRUE(main().isLeaving());
    ASSERT_FALSE(g_messageDb.isOpen());

    ASSERT_TRUE(g_messageDb.open(program->paths().databaseFile(), 10, false));
    for (const std::string& key : {bobKey, cyKey}) {
        SCOPED_TRACE(key);
        const std::optional<std::int32_t> stored = g_messageDb.value(key);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(*stored & 0x10000000, 0);
    }
    g_messageDb.close();
}

INSTANTIATE_TEST_SUITE_P(Jobs, LeaveDuringJobTest, ::testing::ValuesIn(kJobs),
                         [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------- walks and the detail list

struct WalkRow {
    const char* name;
    std::vector<QString> opened; // opened with Enter in the tree pane
    std::vector<int> presses;    // tool-bar buttons of the message window
    QString shown;               // the message the window shows at the end
};

class WalkSelectionTest : public MessageWindowTreeTest,
                          public ::testing::WithParamInterface<WalkRow> {};

// Whatever the window walks to is the one selected row of the detail list, with the cursor.
TEST_P(WalkSelectionTest, OneRowOfTheDetailListShowsTheCurrentMessage) {
    const WalkRow& row = GetParam();
    readMail();
    MessageWindow& view = open(row.opened);
    // The user works in the message window: the tree pane does not have the keyboard focus.
    view.activateWindow();
    view.body()->setFocus();
    QCoreApplication::processEvents();
    for (int button : row.presses) {
        press(view, button);
        SCOPED_TRACE(button);
        ASSERT_FALSE(main().treePane()->hasFocus());
        TreeNode* current = main().currentNode();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(main().detailList()->selectedObjects(),
                  std::vector<platform::ContainerObject*>{current});
        EXPECT_EQ(main().detailList()->cursoredObject(), current);
    }
    EXPECT_EQ(view.toEntry()->text(), row.shown);
}

const WalkRow kWalks[] = {
    {"NextFromAMessage", {kGarden, kTomatoes, kAnn}, {10042}, kBob},
    {"NextThenPrev", {kGarden, kTomatoes, kAnn}, {10042, 10041}, kAnn},
    // Opened from the thread node: the first Next selects the first message, the second the
    // next one.
    {"NextTwiceFromTheThread", {kGarden, kTomatoes}, {10042, 10042}, kBob},
    {"NextThreadAndNext", {kGarden, kCompost, kCy}, {10044, 10042}, kBob},
};

INSTANTIATE_TEST_SUITE_P(Walks, WalkSelectionTest, ::testing::ValuesIn(kWalks),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
