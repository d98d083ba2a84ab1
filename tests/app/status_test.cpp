// The status row and the error log: levels, the lamp, the lines of "error.lst" with a fixed
// clock, the thread position and the queued count.

#include "app_fixture.h"

#include "windows/error_log.h"

#include <QThread>

#include <fstream>
#include <thread>

namespace {

class StatusTest : public AppTest {
protected:
    // Resets the shared highest level to 0 so a level reached in an earlier test does not carry
    // over into this test's lamp colour.
    StatusTest() { g_highestLogLevel = 0; }
    // The outbox folder under the test directory; "error.lst" is written inside it, as the tests
    // below rely on.
    std::filesystem::path outbox() const { return dir / "data" / "vivadezi" / "loutbox.fld"; }
};

TEST_F(StatusTest, ErrorsAreAppendedWithLevelAndTimeAndLightTheLamp) {
    MainWindow& window = makeWindow();
    EXPECT_EQ(window.statusLamp(), kLampGreen);
    // The outbox must not exist yet, so the check after the first error shows that logging created
    // it.
    ASSERT_FALSE(std::filesystem::exists(outbox()));

    window.logStatus(1, "Unable to process file: /tmp/a.txt");
    EXPECT_TRUE(std::filesystem::is_directory(outbox()));
    // Level 1 turns the lamp yellow and level 2 turns it red. The lamp keeps the highest level
    // seen since the last reset, so a later level 1 leaves it red.
    EXPECT_EQ(window.statusLamp(), kLampYellow);
    EXPECT_EQ(window.statusText(), QStringLiteral("ERROR:  Check error log"));
    window.logStatus(2, "Corrupted message database, recreated!");
    EXPECT_EQ(window.statusLamp(), kLampRed);
    window.logStatus(1, "Unable to process file: /tmp/b.txt");
    EXPECT_EQ(window.statusLamp(), kLampRed);
    // Each line reads "level : date    time : text". All three lines share one time because the
    // clock is fixed.
    EXPECT_EQ(errorLog(), "1 : 11/12/26    14:03:07 : Unable to process file: /tmp/a.txt\n"
                          "2 : 11/12/26    14:03:07 : Corrupted message database, recreated!\n"
                          "1 : 11/12/26    14:03:07 : Unable to process file: /tmp/b.txt\n");

    // A reset turns the lamp green; the next problem turns it yellow again.
    window.logStatus(-1, "");
    EXPECT_EQ(window.statusLamp(), kLampGreen);
    window.logStatus(1, "again");
    EXPECT_EQ(window.statusLamp(), kLampYellow);
}

TEST_F(StatusTest, SeeingTheLogTakesItsReminderOffTheStatusLine) {
    MainWindow& window = makeWindow();
    window.logStatus(2, "An error");
    EXPECT_EQ(window.statusText(), QStringLiteral("ERROR:  Check error log"));
    // Level -1 with empty text is the reset: it clears the "ERROR:" reminder and turns the lamp
    // green.
    window.logStatus(-1, ""); // the error log window opens
    EXPECT_EQ(window.statusText(), QString());
    EXPECT_EQ(window.statusLamp(), kLampGreen);

    // Progress shown since is no reminder: it stays.
    window.logStatus(1, "A problem");
    // Level 0 replaces the reminder with progress text, so the reset that follows has no reminder
    // to clear and leaves this text in place.
    window.logStatus(0, "Send done: 1 of 1 message sent");
    window.logStatus(-1, "");
    EXPECT_EQ(window.statusText(), QStringLiteral("Send done: 1 of 1 message sent"));
}

TEST_F(StatusTest, LevelZeroOnlyShowsItsText) {
    MainWindow& window = makeWindow();
    window.logStatus(0, "Scanning # 3 [/tmp/x.dig]");
    EXPECT_EQ(window.statusText(), QStringLiteral("Scanning # 3 [/tmp/x.dig]"));
    EXPECT_EQ(window.statusLamp(), kLampGreen);
    // Level 0 writes no log line and does not even create the outbox folder.
    EXPECT_FALSE(std::filesystem::exists(outbox()));
}

TEST_F(StatusTest, OtherThreadsReportThroughTheGuiThread) {
    MainWindow& window = makeWindow();
    std::thread job([&window] {
        for (int i = 1; i <= 200; ++i) {
            window.logStatus(0, "Scanning # " + std::to_string(i));
        }
        window.logStatus(2, "from a job");
        LogStatusText(0, "done");
    });
    job.join();
    // Nothing reached the widgets from the job's thread; the queued updates show the last text.
    EXPECT_EQ(window.statusText(), QString());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window.statusText() == QStringLiteral("done"); }, 5000));
    EXPECT_EQ(window.statusLamp(), kLampRed);
    // Only the level 2 line is logged; the 201 level 0 reports leave no line.
    EXPECT_EQ(errorLog(), "2 : 11/12/26    14:03:07 : from a job\n");
}

TEST_F(StatusTest, AnErrorLogThatCannotBeWrittenLosesTheLineButNotTheLamp) {
    // A directory named "error.lst" makes the log file impossible to write, yet the lamp and the
    // text still change.
    std::filesystem::create_directories(outbox() / "error.lst"); // a directory in the way
    MainWindow& window = makeWindow();
    window.logStatus(2, "lost");
    EXPECT_EQ(window.statusLamp(), kLampRed);
    EXPECT_EQ(window.statusText(), QStringLiteral("ERROR:  Check error log"));
}

TEST_F(StatusTest, ThreadPositionAndQueuedCountTexts) {
    MainWindow& window = makeWindow();
    EXPECT_EQ(window.queuedCountText(), QStringLiteral(" 0 messages queued"));
    // The arguments are total then position, so (120, 5) shows " 5/120 msgs (thread)".
    window.showThreadPosition(120, 5);
    EXPECT_EQ(window.threadPositionText(), QStringLiteral(" 5/120 msgs (thread)"));

    std::filesystem::create_directories(outbox());
    // Only a.spl and b.SPL count, which gives 2. The ".spl" match ignores case and skips
    // "error.lst" and "c.spl.bak".
    for (const char* name : {"a.spl", "b.SPL", "error.lst", "c.spl.bak"}) {
        std::ofstream(outbox() / name) << "x";
    }
    window.showQueuedCount();
    EXPECT_EQ(window.queuedCountText(), QStringLiteral(" 2 messages queued"));

    // The outbox tells the window from a job's thread; the count follows on the GUI thread.
    std::ofstream(outbox() / "d.spl") << "x";
    // The change is signalled from another thread; the window counts again on the GUI thread and
    // finds 3 files.
    std::thread job([] { g_outboxOwner.load()->queuedCountChanged(); });
    job.join();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.queuedCountText() == QStringLiteral(" 3 messages queued"); }, 5000));
    // The outbox directory is reported with a trailing slash.
    EXPECT_EQ(g_outboxOwner.load()->outboxDirectory(), outbox().string() + "/");
}

TEST_F(StatusTest, TheStatusRowShowsItsTextsAndTheLampBesideThem) {
    MainWindow& window = makeWindow();
    window.resize(900, 600);
    // The window has to be shown for the layout to give real geometry.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.logStatus(0, "Filling tree pane...");
    const QRect lamp = window.statusButton()->geometry();
    const QRect tree = window.treePane()->geometry();
    EXPECT_GT(lamp.width(), 0);
    // The lamp stands right of the texts, below the panes, and nothing overlaps it.
    for (int id : {10236, 10237, 10238}) {
        QWidget* text = platform::FindControlWidget(&window, id);
        ASSERT_NE(text, nullptr) << id;
        const QRect area(text->mapTo(&window, QPoint(0, 0)), text->size());
        EXPECT_FALSE(area.intersects(
            QRect(window.statusButton()->mapTo(&window, QPoint(0, 0)), lamp.size())))
            << id;
        EXPECT_GT(area.width(), 50) << id;
    }
    // The lamp's top must be at or below the tree pane's bottom edge, with 1 px of tolerance.
    EXPECT_GT(window.statusButton()->mapTo(&window, QPoint(0, 0)).y(),
              window.treePane()->mapTo(&window, QPoint(0, tree.height())).y() - 1);
}

} // namespace
