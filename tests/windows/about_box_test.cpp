// The about box in its two modes: the About command's box and the start-up splash.
#include "windows/about_box.h"

#include "windows/child_windows.h"
#include "windows/main_window_interface.h"
#include "windows/window_driver.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using testing_support::ClickControl;
using testing_support::WhenShown;

// What the box asks of the main window: only the keyboard focus in its tree pane.
struct FocusRecorder : MainWindowInterface {
    int focusRequests = 0;
    QWidget* ownerWindow() override { return nullptr; }
    ListGroup* selectedListGroup() override { return nullptr; }
    void fillTreePane() override {}
    platform::Container* treePane() const override { return nullptr; }
    void focusTreePane() override { ++focusRequests; }
};

constexpr int kTick = 20;

bool IsListed(QWidget* window) {
    const std::vector<QWidget*> listed = ChildWindows();
    return std::find(listed.begin(), listed.end(), window) != listed.end();
}

TEST(AboutBoxTest, ShowsTheProductAndTheVersion) {
    WhenShown<AboutBox>([](AboutBox& box) {
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Vivadezi"));
        EXPECT_EQ(platform::FindControl<QLabel>(&box, AboutBox::kProductNameId)->text(),
                  QStringLiteral("Vivadezi"));
        EXPECT_EQ(platform::FindControl<QLabel>(&box, AboutBox::kVersionId)->text(),
                  QStringLiteral("1.05-NT, build # N-55"));
        EXPECT_TRUE(IsListed(&box)) << "an open about box is closed with the other windows";
        ClickControl(box, AboutBox::kOkId);
    });
    FocusRecorder main;
    ShowAboutBox(nullptr, &main);
    EXPECT_TRUE(ChildWindows().empty());
    EXPECT_EQ(main.focusRequests, 1) << "the tree pane gets the keyboard focus back";
}

// The box keeps its size in both modes: a maximised one would only spread its few texts over the
// screen. The window manager offers no maximise button and no resize handle for it.
TEST(AboutBoxTest, NeitherModeCanBeMaximisedOrResized) {
    for (AboutBox::Mode mode : {AboutBox::Mode::About, AboutBox::Mode::Splash}) {
        WhenShown<AboutBox>([](AboutBox& box) {
            // What the window manager is told: no maximise button, a least and a largest size
            // that are the box's size.
            const QSize size = box.size();
            EXPECT_FALSE(box.windowFlags() & Qt::WindowMaximizeButtonHint);
            EXPECT_EQ(box.minimumSize(), size);
            EXPECT_EQ(box.maximumSize(), size);
            box.resize(size * 2);
            EXPECT_EQ(box.size(), size);
            ClickControl(box, AboutBox::kOkId);
        });
        AboutBox box(nullptr, nullptr, mode);
        box.showModally();
    }
}

TEST(AboutBoxTest, SplashClosesItselfAfterSixTicks) {
    bool openAfterFiveTicks = false;
    WhenShown<AboutBox>(
        [&](AboutBox& box) {
            EXPECT_TRUE(box.countingDown());
            ASSERT_TRUE(QTest::qWaitFor([&] { return box.ticksLeft() == 1; }, 5000));
            openAfterFiveTicks = box.isVisible();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); }, 5000));
        },
        true);
    FocusRecorder main;
    ShowSplash(nullptr, &main, kTick);
    EXPECT_TRUE(openAfterFiveTicks);
    EXPECT_EQ(main.focusRequests, 1);
    EXPECT_TRUE(ChildWindows().empty());
}

TEST(AboutBoxTest, OkEndsTheSplashAtOnceAndNoTickFollows) {
    WhenShown<AboutBox>([](AboutBox& box) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return box.ticksLeft() == 5; }, 5000));
        ClickControl(box, AboutBox::kOkId);
        EXPECT_FALSE(box.isVisible());
        EXPECT_FALSE(box.countingDown());
    });
    QElapsedTimer shown;
    shown.start();
    ShowSplash(nullptr, nullptr, kTick);
    EXPECT_LT(shown.elapsed(), 5 * kTick + 2000);
    // The box is gone; the ticks it would still have had must touch nothing.
    QTest::qWait(8 * kTick);
}

TEST(AboutBoxTest, AboutNeverCountsDownAndClosesFromTheTitleBar) {
    WhenShown<AboutBox>([](AboutBox& box) {
        box.setTickInterval(kTick);
        EXPECT_FALSE(box.countingDown());
        QTest::qWait(10 * kTick);
        EXPECT_TRUE(box.isVisible());
        EXPECT_EQ(box.ticksLeft(), AboutBox::kSplashTicks);
        box.close(); // the title bar's close
    });
    ShowAboutBox(nullptr, nullptr);
    EXPECT_TRUE(ChildWindows().empty());
}

} // namespace
