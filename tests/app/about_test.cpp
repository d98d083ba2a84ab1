// The about box from the program: the splash at start-up, which closes by itself and gives the
// tree pane the keyboard focus, and Help > About later in the same run.

#include "app_fixture.h"

#include "windows/about_box.h"
#include "windows/child_windows.h"
#include "windows/window_driver.h"

#include <QApplication>

namespace {

using testing_support::ClickControl;
using testing_support::WhenShown;

TEST_F(AppTest, TheSplashShowsAtStartClosesItselfAndTheTreePaneHasTheFocus) {
    splashTick = 20;
    bool countedDown = false;
    bool overTheMainWindow = false;
    WhenShown<AboutBox>(
        [&](AboutBox& box) {
            countedDown = box.countingDown();
            overTheMainWindow =
                box.parentWidget() == program->mainWindow() && program->mainWindow()->isVisible();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); }, 5000));
        },
        true);
    QElapsedTimer started;
    started.start();
    ASSERT_EQ(start({"-d", kMailDirectory}), std::nullopt);
    EXPECT_TRUE(countedDown);
    EXPECT_TRUE(overTheMainWindow);
    EXPECT_GE(started.elapsed(), 6 * splashTick) << "six ticks";
    EXPECT_TRUE(ChildWindows().empty());
    waitForJobs();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main()));
    EXPECT_EQ(QApplication::focusWidget(), main().treePane());
}

TEST_F(AppTest, HelpAboutAfterTheSplashShowsTheBoxWithoutCountdown) {
    // With the help file the application's handler answers the command; without it the main
    // window's dispatcher does.
    for (bool withHelp : {true, false}) {
        SCOPED_TRACE(withHelp);
        program.reset();
        splashTick = 20;
        WhenShown<AboutBox>([](AboutBox& box) { ClickControl(box, AboutBox::kOkId); });
        ASSERT_EQ(
            start({"-d", kMailDirectory}, withHelp ? kBinaryDirectory : dir.path().string() + "/"),
            std::nullopt);
        waitForJobs();
        bool countingDown = true;
        WhenShown<AboutBox>([&](AboutBox& box) {
            countingDown = box.countingDown();
            QTest::qWait(8 * splashTick);
            EXPECT_TRUE(box.isVisible());
            ClickControl(box, AboutBox::kOkId);
        });
        main().menuItem(10142)->trigger();
        EXPECT_FALSE(countingDown);
        EXPECT_TRUE(ChildWindows().empty());
    }
}

} // namespace
