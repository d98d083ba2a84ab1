// The main window's layout: the enable sets, the tool bar's style, the shortcut submenu, the
// fly-over texts and the saved layout.

#include "app_fixture.h"

#include "platform/flyover.h"
#include "platform/geometry.h"
#include "resources/resources.h"
#include "settings/pages.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

namespace {

const QString kGarden = QStringLiteral("(2) garden-bounces@lists.example.org");
const QString kTomatoes = QStringLiteral("(2) Tomatoes splitting");
const QString kAnn = QStringLiteral("Ann Berg <ann@example.org>");

// The buttons and menu items of the enable sets, and their state for a list, a thread and a
// message; 'P' is enabled with a printer and left as it was without one.
struct EnableRow {
    int id;
    bool menu;
    char list, thread, message;
};
const EnableRow kEnableRows[] = {
    {10025, false, 'E', 'E', 'E'}, {10027, false, 'E', 'E', 'E'}, {10028, false, 'D', 'D', 'E'},
    {10032, false, 'D', 'P', 'P'}, {10033, false, 'D', 'E', 'E'}, {10302, true, 'D', 'P', 'P'},
    {10301, true, 'D', 'P', 'P'},  {10303, true, 'D', 'P', 'P'},  {10116, true, 'D', 'D', 'P'},
    {10097, true, 'D', 'D', 'E'},  {10101, true, 'D', 'D', 'E'},  {10104, true, 'D', 'E', 'E'},
    {10400, true, 'D', 'E', 'E'},  {10119, true, 'E', 'E', 'E'},  {10124, true, 'D', 'E', 'E'},
};

bool Enabled(MainWindow& window, const EnableRow& row) {
    return row.menu ? window.isMenuItemEnabled(row.id) : window.toolBar()->isButtonEnabled(row.id);
}

TEST_F(AppTest, TheEnableSetsFollowTheKindOfNodeSelected) {
    writeProfile({{"confirmClose", 0}});
    MainWindow& window = startAndRead({"-d", kMailDirectory});
    // Before the first selection the buttons from Expand on are off, the print items too
    // (there is no printer here).
    for (int id : {10025, 10026, 10027, 10028, 10029, 10030, 10031, 10032, 10033}) {
        EXPECT_FALSE(window.toolBar()->isButtonEnabled(id)) << id;
    }
    EXPECT_TRUE(window.toolBar()->isButtonEnabled(10230));
    EXPECT_TRUE(window.toolBar()->isButtonEnabled(10231));

    // No printer; a printer that is not there; a PDF file to print to.
    for (int printerCase : {0, 1, 2}) {
        platform::PrinterSetup setup;
        setup.printerName = printerCase == 1 ? "no-such-printer-here" : "";
        setup.outputFile = printerCase == 2 ? (dir / "printed.pdf").string() : "";
        const bool printer = printerCase == 2;
        g_settings->setPrinterSetup(setup);
        const std::vector<TreeNode*> nodes = {node({kGarden}), node({kGarden, kTomatoes}),
                                              node({kGarden, kTomatoes, kAnn})};
        for (std::size_t kind = 0; kind < nodes.size(); ++kind) {
            click(nodes[kind]);
            for (const EnableRow& row : kEnableRows) {
                const char rule = kind == 0 ? row.list : kind == 1 ? row.thread : row.message;
                // Without a printer 'P' keeps the state the list node left: disabled.
                const bool expected = rule == 'E' || (rule == 'P' && printer);
                EXPECT_EQ(Enabled(window, row), expected)
                    << row.id << " kind " << kind << " printer " << printer;
            }
        }
    }
}

TEST_F(AppTest, AJobLeavesTheMenusAsTheSelectionAndSettingsSay) {
    writeProfile({{"confirmClose", 0}});
    MainWindow& window = startAndRead({"-d", kMailDirectory});
    // No printer: the Print submenu and its items stay off through the read and a sort.
    for (int id : {10301, 10302, 10303, 10116}) {
        EXPECT_FALSE(window.isMenuItemEnabled(id)) << id;
    }
    window.dispatchCommand(10131);
    EXPECT_FALSE(window.menuBar()->isEnabled());
    waitForJobs();
    EXPECT_TRUE(window.menuBar()->isEnabled());
    for (int id : {10301, 10302, 10303, 10116}) {
        EXPECT_FALSE(window.isMenuItemEnabled(id)) << id;
    }
    // With a printer (a PDF file) and a message selected the submenu is on; a job leaves
    // nothing selected, so nothing to print until the next selection.
    platform::PrinterSetup setup;
    setup.outputFile = (dir / "printed.pdf").string();
    g_settings->setPrinterSetup(setup);
    click(node({kGarden, kTomatoes, kAnn}));
    EXPECT_TRUE(window.isMenuItemEnabled(10301));
    window.dispatchCommand(10133);
    waitForJobs();
    EXPECT_FALSE(window.isMenuItemEnabled(10301));
    EXPECT_FALSE(window.toolBar()->isButtonEnabled(10032));
    click(node({kGarden, kTomatoes, kAnn}));
    EXPECT_TRUE(window.isMenuItemEnabled(10301));
    EXPECT_TRUE(window.toolBar()->isButtonEnabled(10032));
}

TEST_F(AppTest, TheToolBarStyleFollowsTheSettings) {
    MainWindow& window = makeWindow();
    platform::ToolBar* bar = window.toolBar();
    EXPECT_EQ(bar->buttonView(), platform::ToolBar::ButtonView::BitmapAndText);
    EXPECT_FALSE(bar->smallBitmaps());
    EXPECT_EQ(bar->iconSize(), QSize(40, 40));

    platform::SetRadioChecked(g_settings->generalPage->iconsAndText, false);
    platform::SetRadioChecked(g_settings->generalPage->iconsOnly, true);
    g_settings->generalPage->smallIcons->setChecked(true);
    window.applyToolbarStyle();
    EXPECT_EQ(bar->buttonView(), platform::ToolBar::ButtonView::Bitmap);
    EXPECT_EQ(bar->iconSize(), QSize(20, 20));
    EXPECT_FALSE(bar->buttonAction(10033)->icon().isNull());

    platform::SetRadioChecked(g_settings->generalPage->iconsOnly, false);
    platform::SetRadioChecked(g_settings->generalPage->textOnly, true);
    window.applyToolbarStyle();
    EXPECT_EQ(bar->buttonView(), platform::ToolBar::ButtonView::Text);
    EXPECT_EQ(bar->button(10231)->toolButtonStyle(), Qt::ToolButtonTextOnly);
}

TEST_F(AppTest, AHiddenToolBarStaysHidden) {
    writeProfile({{"toolbarLoc", 5}});
    MainWindow& window = makeWindow();
    window.show();
    EXPECT_FALSE(window.toolBar()->isVisible());
    EXPECT_EQ(window.toolBar()->location(), platform::ToolBar::Hidden);
}

TEST_F(AppTest, TheShortcutSubmenuListsTheShortcutsAndReadsTheChosenOne) {
    MainWindow& window = makeWindow();
    EXPECT_NE(window.menuItem(10407), nullptr);
    window.rebuildShortcutMenu();
    EXPECT_EQ(window.menuItem(10407), nullptr);
    EXPECT_EQ(window.menuItemCount(10088), 0);

    g_settings->addShortcut(new ShortcutItem("Garden & chess", kMailDirectory), true);
    g_settings->addShortcut(
        new ShortcutItem("Junk", std::string(VIVADEZI_TEST_DATA) + "/app/junk/"), true);
    window.rebuildShortcutMenu();
    window.rebuildShortcutMenu();
    ASSERT_EQ(window.menuItemCount(10088), 2);
    EXPECT_EQ(window.menuItem(10419)->text(), QStringLiteral("Garden && chess"));
    EXPECT_EQ(window.menuItem(10420)->text(), QStringLiteral("Junk"));
    EXPECT_EQ(window.menuItem(10407), nullptr);
}

TEST_F(AppTest, AShortcutIsReadIntoAnEmptiedTree) {
    writeProfile({{"confirmClose", 0}});
    MainWindow& window = startAndRead({std::string(VIVADEZI_TEST_DATA) + "/app/junk/*.msg"});
    ASSERT_EQ(window.treePane()->childCount(nullptr), 1);
    g_settings->addShortcut(new ShortcutItem("Mail", kMailDirectory), true);
    window.rebuildShortcutMenu();
    window.menuItem(10419)->trigger();
    waitForJobs();
    EXPECT_EQ(window.treePane()->childCount(nullptr), 3);
    // The note read before and the same note read again are not both there.
    EXPECT_EQ(node({QStringLiteral("(1) Messages")})->unreadCount(), 1);
}

TEST_F(AppTest, FlyOverTextsAreTheControlsStrings) {
    MainWindow& window = makeWindow();
    EXPECT_TRUE(window.flyOverHelp()->isAttached());
    EXPECT_EQ(platform::FlyOverHelp::textFor(window.toolBar()->button(10231)),
              QStringLiteral("Send the queued files to the mail server"));
    EXPECT_EQ(platform::FlyOverHelp::textFor(window.statusButton()),
              QStringLiteral("Show the Error log"));
    // The panes have none: the frame's title is no tip.
    EXPECT_EQ(platform::FlyOverHelp::textFor(window.treePane()->viewport()), QString());
    EXPECT_EQ(platform::FlyOverHelp::textFor(window.messagePane()), QString());
}

// Every button of the tool bar is shown whole inside the window the tool bar stands in.
void ExpectEveryButtonShown(platform::ToolBar& bar) {
    QWidget* window = bar.window();
    for (const auto& button : resources::FindToolBar(MainWindow::kFrameId)) {
        QToolButton* shown = bar.button(button.command);
        ASSERT_NE(shown, nullptr) << button.command;
        EXPECT_TRUE(shown->isVisible()) << button.command;
        const QRect inWindow(shown->mapTo(window, QPoint(0, 0)), shown->size());
        EXPECT_TRUE(window->rect().contains(inWindow)) << button.command;
    }
}

TEST_F(AppTest, TheFloatingToolBarIsAToolWindowThatKeepsItsPlaceAndTheWindowsSize) {
    writeProfile({{"toolbarLoc", 4}, {"ToolbarX", 40}, {"ToolbarY", 300}, {"confirmClose", 0}});
    std::optional<platform::WindowPlacement> mainPlacement;
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        MainWindow& window = startAndRead({"-d", kMailDirectory});
        platform::ToolBar& bar = *window.toolBar();
        QWidget* floating = bar.floatingWindow();
        ASSERT_NE(floating, nullptr);
        EXPECT_EQ(bar.window(), floating);
        EXPECT_EQ(floating->windowType(), Qt::Tool);
        EXPECT_EQ(floating->parentWidget(), &window); // minimised and kept above with it
        EXPECT_TRUE(floating->isVisible());
        ExpectEveryButtonShown(bar);
        EXPECT_EQ(bar.floatingPosition(), QPoint(40, 300));
        // The main window holds no tool bar: saving its layout and starting again keeps its
        // size.
        const platform::WindowPlacement placement = platform::PlacementOf(&window);
        if (mainPlacement) {
            EXPECT_EQ(placement, *mainPlacement);
        }
        mainPlacement = placement;
        window.dispatchCommand(10140);
        window.dispatchCommand(10093);
        ASSERT_TRUE(window.isLeaving());
        program.reset();
    }
}

TEST_F(AppTest, SwitchedToFloatingWhileRunningTheToolBarShowsEveryButton) {
    writeProfile({{"confirmClose", 0}});
    MainWindow& window = startAndRead({"-d", kMailDirectory});
    platform::ToolBar& bar = *window.toolBar();
    GeneralPage& general = *g_settings->generalPage;
    const std::pair<QRadioButton*, int> choices[] = {
        {general.floating, platform::ToolBar::Floating},
        {general.left, platform::ToolBar::Left},
        {general.floating, platform::ToolBar::Floating},
        {general.top, platform::ToolBar::Top}};
    for (const auto& [radio, location] : choices) {
        SCOPED_TRACE(location);
        // Preferences: the location radio, then OK.
        QTimer::singleShot(0, g_settings, [radio = radio] {
            radio->click();
            g_settings->dispatchCommand(10173);
        });
        window.dispatchCommand(10092);
        QCoreApplication::processEvents();
        EXPECT_EQ(bar.location(), location);
        const bool floating = location == platform::ToolBar::Floating;
        EXPECT_EQ(bar.floatingWindow() && bar.floatingWindow()->isVisible(), floating);
        EXPECT_EQ(bar.window(), floating ? bar.floatingWindow() : &window);
        if (floating) {
            ExpectEveryButtonShown(bar);
        }
    }
}

TEST_F(AppTest, AfterSaveWindowInfoTheDateAndZoneColumnsStillShowTheirTexts) {
    auto dateFits = [](MainWindow& window) {
        const QFontMetrics metrics(window.detailList()->font());
        const int date = window.detailList()->header()->sectionSize(0);
        const int zone = window.detailList()->header()->sectionSize(1);
        EXPECT_GE(date, metrics.horizontalAdvance(QStringLiteral("Wed, 14 Jun 2026")) +
                            window.detailList()->iconSize().width());
        EXPECT_GE(zone, metrics.horizontalAdvance(QStringLiteral("-1000")));
    };
    struct Case {
        const char* name;
        int splitBar; // where the user left the split bar after the zone column; 0: untouched
        bool kept;    // whether the next window has it there
    };
    const Case cases[] = {
        {"the columns as they came", 0, false},
        {"a split bar that would cut the columns", 120, false},
        {"a split bar further right", 600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(platform::Profile::defaultPath());
        MainWindow& first = makeWindow();
        dateFits(first);
        if (c.splitBar) {
            first.detailList()->setSplitBar(1, c.splitBar);
        }
        first.dispatchCommand(10140);
        window.reset();
        delete g_settings;
        g_settings = new PreferencesNotebook();
        MainWindow second(paths());
        dateFits(second);
        if (c.kept) {
            EXPECT_EQ(second.detailList()->splitBarPosition(1), c.splitBar);
        }
    }
}

TEST_F(AppTest, SaveWindowInfoStoresTheLayoutThatTheNextWindowTakes) {
    MainWindow& first = makeWindow();
    first.show();
    first.resize(700, 500);
    QFont font = first.messagePane()->font();
    font.setPointSize(15);
    first.setPaneFont(SettingsOwner::Pane::Message, font);
    QApplication::processEvents();
    const platform::WindowPlacement saved = platform::PlacementOf(&first);
    first.dispatchCommand(10140);
    EXPECT_TRUE(platform::Profile().contains("DigSumWindowWidth"));

    window.reset();
    g_settings = new PreferencesNotebook();
    MainWindow second(paths());
    EXPECT_EQ(second.messagePane()->font().pointSize(), 15);
    // The stored size is the frame's, decorations included: the next window's frame is the
    // same, not larger by its decorations.
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    QApplication::processEvents();
    EXPECT_EQ(platform::PlacementOf(&second), saved);
}

} // namespace
