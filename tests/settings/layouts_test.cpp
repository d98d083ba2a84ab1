/*
 * Tests the saving and loading of window layouts and fonts through the profile. MainWindowParts
 * builds a real frame whose client split holds a tree and a stacked split of a detail list over a
 * text pane, and its layout() bundles those parts for SaveMainWindowLayout and
 * LoadMainWindowLayout. Each round trip saves through one ProfileStore, then builds a second set
 * of parts and loads through a fresh store, so only what reached the profile survives.
 * QApplication::processEvents is called after placement changes so the frame's geometry has
 * settled before it is read.
 */
#include "settings/layouts.h"

#include "platform/canvas.h"
#include "platform/container.h"
#include "platform/controls.h"
#include "platform/frame.h"
#include "platform/geometry.h"
#include "settings/profile_store.h"
#include "settings_fixture.h"

#include <QApplication>
#include <QTextEdit>
#include <QTreeView>

namespace {

// A stand-in for the main window with the parts its layout covers.
struct MainWindowParts {
    // The frame is built by its member initializer before this body runs, so its address can be
    // given to the first split; it is shown so placements are read from real geometry.
    MainWindowParts() {
        paneSplit = new platform::SplitCanvas(32776, &frame);
        tree = new platform::Container(10014);
        detailSplit =
            new platform::SplitCanvas(10002, nullptr, platform::SplitCanvas::Orientation::Stacked);
        details = new platform::Container(10015);
        // The detail list gets three columns in Details view, which the split-bar checks below set
        // and read back.
        for (const char* heading : {"Date/Time", "GMT", "From"}) {
            details->addColumn({QString::fromLatin1(heading), nullptr});
        }
        details->setView(platform::Container::View::Details);
        message = new QTextEdit;
        paneSplit->addChild(tree);
        paneSplit->addChild(detailSplit);
        detailSplit->addChild(details);
        detailSplit->addChild(message);
        frame.setClient(paneSplit);
        frame.show();
    }
    MainWindowLayout layout() {
        return MainWindowLayout{&frame, tree, details, message, paneSplit, detailSplit, 1};
    }
    platform::Frame frame{10000};
    platform::SplitCanvas* paneSplit;
    platform::Container* tree;
    platform::SplitCanvas* detailSplit;
    platform::Container* details;
    QTextEdit* message;
};

} // namespace

TEST(Layouts, DefaultPlacementsFollowTheDesktopSize) {
    const DefaultPlacement main = DefaultMainWindowPlacement(1024, 768);
    EXPECT_EQ(main.width, 816);
    EXPECT_EQ(main.height, 532);
    EXPECT_EQ(main.x, 63);
    EXPECT_EQ(main.y, 91);
    const DefaultPlacement message = DefaultMessageWindowPlacement(1024, 768);
    EXPECT_EQ(message.x, 182);
    EXPECT_EQ(message.y, 164);
    EXPECT_EQ(message.width, 600);
    EXPECT_EQ(message.height, 400);
}

TEST(Layouts, AWidenedPlacementKeepsItsLeftEdgeAndStaysOnTheDesktop) {
    struct Case {
        const char* name;
        int width;
        DefaultPlacement expected;
    };
    const DefaultPlacement start{182, 164, 600, 400};
    // Worked cases on a 1024-wide desktop from x 182: 182 + 800 = 982 fits, so x stays; 182 + 1000
    // would pass 1024, so x moves to 1024 - 1000 = 24; 1500 is wider than the desktop, so the
    // width becomes 1024 and x 0; a narrower 500 leaves the placement unchanged. y and height
    // never change.
    const Case cases[] = {
        {"narrower than it is", 500, start},
        {"wider", 800, {182, 164, 800, 400}},
        {"wider than the room on the right", 1000, {24, 164, 1000, 400}},
        {"wider than the desktop", 1500, {0, 164, 1024, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DefaultPlacement widened = WidenedPlacement(start, c.width, 1024);
        EXPECT_EQ(widened.x, c.expected.x);
        EXPECT_EQ(widened.y, c.expected.y);
        EXPECT_EQ(widened.width, c.expected.width);
        EXPECT_EQ(widened.height, c.expected.height);
    }
}

TEST_F(SettingsTest, TheMainWindowLayoutRoundTripsThroughTheProfile) {
    MainWindowParts saved;
    platform::ApplyPlacement(&saved.frame, platform::WindowPlacement{30, 40, 500, 300});
    QApplication::processEvents();
    saved.paneSplit->setSplitPercentage(saved.tree, 30);
    saved.paneSplit->setSplitPercentage(saved.detailSplit, 70);
    saved.detailSplit->setSplitPercentage(saved.details, 40);
    saved.detailSplit->setSplitPercentage(saved.message, 60);
    saved.details->setSplitBar(1, 180);
    saved.tree->setFont(platform::MakeFont(QStringLiteral("Courier"), 13));
    {
        ProfileStore store;
        ASSERT_TRUE(SaveMainWindowLayout(store, saved.layout()));
    }
    // The expected placement is read back from the frame after saving rather than taken from the
    // values applied, so the comparison is with what the frame actually got.
    const platform::WindowPlacement placement = platform::PlacementOf(&saved.frame);

    MainWindowParts loaded;
    {
        ProfileStore store;
        LoadMainWindowLayout(store, loaded.layout());
    }
    QApplication::processEvents();
    EXPECT_EQ(platform::PlacementOf(&loaded.frame), placement);
    EXPECT_EQ(loaded.paneSplit->splitPercentage(loaded.tree), 30);
    EXPECT_EQ(loaded.detailSplit->splitPercentage(loaded.message), 60);
    EXPECT_EQ(loaded.details->splitBarPosition(1), 180);
    // The tree was saved with Courier, yet the family expected after loading is monospace at the
    // same 13 points.
    EXPECT_EQ(loaded.tree->font().family(), QStringLiteral("monospace"));
    EXPECT_EQ(loaded.tree->font().pointSize(), 13);
}

TEST_F(SettingsTest, AMissingOrBadLayoutKeyTakesOnlyItsOwnDefault) {
    MainWindowParts saved;
    saved.paneSplit->setSplitPercentage(saved.tree, 30);
    saved.details->setSplitBar(1, 180);
    {
        ProfileStore store;
        ASSERT_TRUE(SaveMainWindowLayout(store, saved.layout()));
        // After a valid save three keys are spoiled: one removed, one share out of range and one x
        // position off the desktop; each must fall back alone while the untouched keys load as
        // saved.
        store.profile().removeKey("DigSumSplitDtlSplitOffset");
        store.profile().writeInteger("DigSumSplitDtlCtl", 101); // no share above 100
        store.profile().writeInteger("DigSumx", 5000);          // off the desktop
        store.save();
    }
    MainWindowParts loaded;
    {
        ProfileStore store;
        LoadMainWindowLayout(store, loaded.layout());
    }
    QApplication::processEvents();
    // The removed offset gives the split bar 150 and the 101 share gives 50, while the untouched
    // tree share keeps its 30.
    EXPECT_EQ(loaded.details->splitBarPosition(1), 150);
    EXPECT_EQ(loaded.detailSplit->splitPercentage(loaded.details), 50);
    EXPECT_EQ(loaded.paneSplit->splitPercentage(loaded.tree), 30);
    // The stored position is clamped onto the desktop.
    const platform::WindowPlacement placement = platform::PlacementOf(&loaded.frame);
    // With x stored as 5000, the frame is expected to end flush with the desktop's right edge.
    EXPECT_EQ(placement.x + placement.width, platform::DesktopWidth());
}

TEST_F(SettingsTest, AMessageWindowOpensWhereTheLastOneWasSaved) {
    // The notebook is built only so its compose and message window fonts can be compared with the
    // body's font.
    auto nb = makeNotebook();
    platform::Frame frame(10008);
    auto* split = new platform::SplitCanvas(2, &frame, platform::SplitCanvas::Orientation::Stacked);
    auto* header = new QWidget;
    auto* body = new QTextEdit;
    split->addChild(header);
    split->addChild(body);
    frame.setClient(split);
    frame.show();
    const MessageWindowLayout layout{&frame, body, split, header};
    {
        ProfileStore store;
        LoadMessageWindowLayout(store, layout, true); // nothing saved: compose defaults
    }
    // With nothing saved and the compose flag true, the header gets a 35% share and the body the
    // compose window font.
    EXPECT_EQ(split->splitPercentage(header), 35);
    EXPECT_EQ(body->font(), nb->composeWindowFont());
    platform::ApplyPlacement(&frame, platform::WindowPlacement{10, 20, 400, 300});
    QApplication::processEvents();
    const platform::WindowPlacement placement = platform::PlacementOf(&frame);
    {
        ProfileStore store;
        ASSERT_TRUE(SaveMessageWindowLayout(store, layout, true));
    }
    // Moved away after saving, so the later load has to put the frame back.
    platform::ApplyPlacement(&frame, platform::WindowPlacement{200, 200, 300, 200});
    {
        ProfileStore store;
        LoadMessageWindowLayout(store, layout, false); // a view window: same place, own shares
    }
    QApplication::processEvents();
    EXPECT_EQ(platform::PlacementOf(&frame), placement);
    // Loading with the flag false takes the saved placement but its own 20% header share and the
    // message window font, not the compose values that were saved.
    EXPECT_EQ(split->splitPercentage(header), 20);
    EXPECT_EQ(body->font(), nb->messageWindowFont());
}

TEST_F(SettingsTest, StoredFontsAreReadOnceASuccessfulReadWasMade) {
    EXPECT_EQ(StoredGeneralFont().pointSize(), 8); // nothing stored: Helv 8
    {
        ProfileStore store;
        WriteFont(store, "General", "Font", platform::MakeFont(QStringLiteral("Courier"), 12));
        store.save();
    }
    // The default returned by the first call was not cached, so this call reads the newly stored
    // 12-point font, and that result is kept.
    EXPECT_EQ(StoredGeneralFont().pointSize(), 12);
    {
        ProfileStore store;
        WriteFont(store, "General", "Font", platform::MakeFont(QStringLiteral("Helv"), 9));
        store.save();
    }
    EXPECT_EQ(StoredGeneralFont().pointSize(), 12); // cached for the rest of the run
}

TEST_F(SettingsTest, FontKeysHoldTheSixAttributes) {
    ProfileStore store;
    QFont bold = platform::MakeFont(QStringLiteral("Helv"), 10);
    bold.setWeight(QFont::DemiBold); // 600: bold
    bold.setItalic(true);
    WriteFont(store, "General", "Font", bold);
    QFont medium = bold;
    medium.setWeight(QFont::Medium); // 500: not bold
    WriteFont(store, "Button", "Font", medium);
    // Each key read here starts with the section and key names passed to WriteFont, General and
    // Font giving GeneralFont followed by the attribute.
    EXPECT_EQ(store.profile().readInteger("GeneralFontFontBold"), 1);
    EXPECT_EQ(store.profile().readInteger("ButtonFontFontBold"), 0);
    EXPECT_EQ(store.profile().readInteger("GeneralFontFontItalic"), 1);
    EXPECT_EQ(store.profile().readString("GeneralFontFontFace"), "sans-serif");

    // A font missing its face keeps the attributes read before it, and the read throws.
    store.profile().removeKey("ButtonFontFontFace");
    // A nonzero non-proportional value is stored so the read can show it was applied before the
    // missing face made ReadFont throw.
    store.profile().writeInteger("ButtonFontFontNonProp", 4);
    QFont read;
    EXPECT_THROW(ReadFont(store, "Button", "Font", read), platform::ProfileError);
    EXPECT_TRUE(read.fixedPitch());
}
