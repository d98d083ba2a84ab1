#include "platform/geometry.h"

#include "platform/frame.h"

#include <QApplication>
#include <QRect>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

using namespace platform;

TEST(Geometry, LowerLeftAndTopLeftAreInverse) {
    struct Case {
        const char* name;
        Rect lowerLeft;
        int parentHeight;
        QRect topLeft;
    };
    const Case cases[] = {
        {"at the bottom", {0, 0, 100, 20}, 200, QRect(0, 180, 100, 20)},
        {"at the top", {10, 180, 100, 20}, 200, QRect(10, 0, 100, 20)},
        {"filling the parent", {0, 0, 50, 200}, 200, QRect(0, 0, 50, 200)},
        {"outside below", {5, -10, 10, 10}, 100, QRect(5, 100, 10, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToTopLeft(c.lowerLeft, c.parentHeight), c.topLeft);
        EXPECT_EQ(ToLowerLeft(c.topLeft, c.parentHeight), c.lowerLeft);
    }
}

TEST(Geometry, PlaceChildCountsFromTheParentsLowerLeftCorner) {
    QWidget parent;
    parent.resize(300, 200);
    QWidget child(&parent);
    PlaceChild(&child, Rect{20, 30, 40, 50});
    EXPECT_EQ(child.geometry(), QRect(20, 200 - 30 - 50, 40, 50));
}

TEST(Geometry, ClampingPutsAPlacementWhollyOnTheDesktop) {
    struct Case {
        const char* name;
        WindowPlacement stored;
        WindowPlacement clamped;
    };
    const Case cases[] = {
        {"inside stays", {63, 91, 816, 532}, {63, 91, 816, 532}},
        {"negative position", {-50, -20, 300, 200}, {0, 0, 300, 200}},
        {"off the top right", {900, 700, 300, 200}, {724, 568, 300, 200}},
        {"larger than the desktop", {10, 10, 5000, 4000}, {0, 0, 1024, 768}},
        {"zero size", {10, 10, 0, 0}, {10, 10, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClampToDesktop(c.stored, 1024, 768), c.clamped);
    }
}

// What a window manager's frame adds around a client area. The frame is known only once it holds
// the client whole: just after a window manager (openbox) has taken a window into its frame the
// toolkit measures the client against a frame of 1 x 1, and taking that for decorations made a
// 438 x 134 window 877 x 280.
TEST(Geometry, FrameDecorationsAreKnownOnlyOnceTheFrameHoldsTheClient) {
    struct Case {
        const char* name;
        QRect frame;
        QRect client;
        std::optional<QMargins> decorations;
    };
    const Case cases[] = {
        {"NotFramedYet", QRect(420, 439, 438, 134), QRect(420, 439, 438, 134), std::nullopt},
        {"TitleBarBordersAndHandle", QRect(419, 419, 440, 159), QRect(420, 439, 438, 134),
         QMargins(1, 20, 1, 5)},
        {"TitleBarOnly", QRect(0, 0, 438, 154), QRect(0, 20, 438, 134), QMargins(0, 20, 0, 0)},
        {"FrameNotSizedYet", QRect(0, 0, 1, 1), QRect(0, 0, 438, 134), std::nullopt},
        {"FrameNarrowerThanTheClient", QRect(0, 0, 400, 159), QRect(1, 20, 438, 134), std::nullopt},
        {"ClientAboveTheFrame", QRect(10, 10, 440, 159), QRect(11, 5, 438, 134), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FrameDecorations(c.frame, c.client), c.decorations);
    }
}

TEST(Geometry, WindowPlacementRoundTripsThroughTheLowerLeftConversion) {
    Frame frame(1);
    frame.show();
    const WindowPlacement wanted{40, 60, 320, 240};
    ApplyPlacement(&frame, wanted);
    QApplication::processEvents();
    EXPECT_EQ(PlacementOf(&frame), wanted);

    // A placement off the desktop comes back clamped onto it.
    ApplyPlacement(&frame, WindowPlacement{DesktopWidth() + 100, -300, 320, 240});
    QApplication::processEvents();
    const WindowPlacement clamped = PlacementOf(&frame);
    EXPECT_EQ(clamped.x, DesktopWidth() - 320);
    EXPECT_EQ(clamped.y, 0);
}

// Saving a window's placement and giving it to the next window keeps the frame as it was: the
// decorations (the offscreen platform draws a border of its own) are not added to the size on
// every round.
TEST(Geometry, ASavedPlacementGivesTheNextWindowTheSameFrame) {
    auto showAndSettle = [](QWidget& window) {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
    };
    const WindowPlacement wanted{40, 60, 420, 300};
    auto first = std::make_unique<Frame>(1);
    ApplyPlacement(first.get(), wanted);
    showAndSettle(*first);
    ASSERT_NE(first->frameGeometry().size(), first->geometry().size()) << "no decorations";
    const WindowPlacement saved = PlacementOf(first.get());
    EXPECT_EQ(saved, wanted);

    // Placed while the first is open (its decorations tell the next one's), then with no other
    // window to learn from.
    for (const char* round : {"first still open", "first closed", "again"}) {
        SCOPED_TRACE(round);
        if (std::string(round) != "first still open") {
            first.reset();
        }
        Frame next(1);
        ApplyPlacement(&next, saved);
        showAndSettle(next);
        EXPECT_EQ(PlacementOf(&next), saved);
    }
}
