/*
 * Checks help support from file to screen. A help file is parsed into panels keyed by number, a
 * help window picks a panel for a window and control pair, and a panel's text is laid out as
 * flowing paragraphs. Fly-over help shows a control's text when the pointer enters it. Each test
 * builds its own widgets or writes its file into a temporary folder, except the one that reads the
 * help file built beside the binaries.
 */
#include "platform/flyover.h"
#include "platform/help.h"

#include "common/temp_dir.h"
#include "platform/controls.h"
#include "platform/frame.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <fstream>

using namespace platform;
using testing_support::TempDir;

TEST(HelpFile, PanelsAreReadByIdAndShownThroughTheHelpTables) {
    TempDir dir;
    const auto path = dir / "vivadezi.hlp";
    // The file covers the parser's edges: a # line is skipped, a header without a number and the
    // line under it are dropped, and a panel's text runs to the next header, keeping the inner
    // blank line but losing the final newline. Two panels remain.
    std::ofstream(path) << "# comment\n@panel 10021 Send\nFirst line.\n\nSecond.\n"
                           "@panel 10199 Shortcuts list\nThe list.\n@panel bad\nignored\n";
    const auto panels = ReadHelpFile(path);
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels.at(10021).title, QStringLiteral("Send"));
    EXPECT_EQ(panels.at(10021).text, QStringLiteral("First line.\n\nSecond."));

    HelpWindow help(path, QStringLiteral("Vivadezi Help"), nullptr);
    // Control 10199 has a panel of its own, so that panel is shown. A control with none falls back
    // to the panel of window 10009, which is 10021 here.
    EXPECT_TRUE(help.showPanelFor(10009, 10199)); // the Shortcuts container
    EXPECT_EQ(help.shownPanel(), 10199);
    EXPECT_TRUE(help.showPanelFor(10009, 12345)); // any other control: the window's panel
    EXPECT_EQ(help.shownPanel(), 10021);
    // An id absent from the file gives false instead of throwing; only a missing file throws, and
    // it does so in the constructor.
    EXPECT_FALSE(help.showPanel(4242));
    EXPECT_THROW(HelpWindow(dir / "missing.hlp", QString(), nullptr), PlatformError);
}

TEST(HelpFile, TheShippedHelpFileHasThePanelsTheTablesName) {
    // VIVADEZI_BINARY_DIR comes from the build, so this reads the help file that ships, not a test
    // copy. Every id in the list must have a panel.
    const auto panels = ReadHelpFile(std::filesystem::path(VIVADEZI_BINARY_DIR) / "vivadezi.hlp");
    for (int panel :
         {10336, 32786, 10021, 10307, 10175, 10182, 10188, 10199, 10020, 10306, 10375}) {
        EXPECT_TRUE(panels.count(panel)) << panel;
    }
}

TEST(FlyOverHelp, TheTextIsTheStringOfTheControlsIdAndShowsAfterTheDelay) {
    Frame frame(10009);
    auto* server = CreateControl<QLineEdit>(10162, &frame);
    // A widget without an id takes the text of its nearest parent that has one.
    auto* unnamed = new QLineEdit(server); // no id: its parent's text
    frame.setClient(server);
    EXPECT_EQ(FlyOverHelp::textFor(server),
              QStringLiteral("The server where you connect to via the SMTP protocol"));
    EXPECT_EQ(FlyOverHelp::textFor(unnamed), FlyOverHelp::textFor(server));

    FlyOverHelp help(&frame, 100, 3000);
    // With both delays at zero, the tip should appear well within the two-second wait below.
    help.setDelays(0, 0);
    help.setBackgroundColor(IndexedColor(6));
    help.setAttached(true);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(server, &enter);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !help.shownText().isEmpty(); }, 2000));
    EXPECT_EQ(help.shownText(), FlyOverHelp::textFor(server));
    EXPECT_EQ(help.backgroundColor(), QColor(255, 255, 0));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(server, &leave);
    // Leaving hides the tip at once, without an event-loop turn. Once detached, entering shows
    // nothing, even after 50 ms.
    EXPECT_TRUE(help.shownText().isEmpty());
    help.setAttached(false);
    QApplication::sendEvent(server, &enter);
    QTest::qWait(50);
    EXPECT_TRUE(help.shownText().isEmpty());
}

TEST(HelpFile, ParagraphsFlowToTheWindowsWidth) {
    struct Row {
        const char* name;
        QString text;
        QString shown; // the document's plain text, a line break as "\n"
        int blocks;    // its paragraphs and table lines
    };
    const QString longLine = QStringLiteral(
        "The first line of a paragraph, broken by the author near the file's usual width,");
    // Lines join only when a line is long like longLine. Short lines keep their breaks, and an
    // indented table becomes one block per line, three here.
    const Row rows[] = {
        {"a paragraph's lines flow together", longLine + "\nand its second line.",
         longLine + " and its second line.", 1},
        {"a blank line separates paragraphs", longLine + "\nend.\n\nNext.",
         longLine + " end.\nNext.", 2},
        {"a short line ends its line", "Keys: the keys.\nFonts: the fonts.",
         "Keys: the keys.\nFonts: the fonts.", 1},
        {"an indented table keeps its lines and spacing",
         "In the tree:\n  Enter     open\n  F8        mark read",
         "In the tree:\n  Enter     open\n  F8        mark read", 3},
        {"markup characters are text", "a <b> & c", "a <b> & c", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTextDocument document;
        // Each row goes through a real QTextDocument, so the check is on the text and block count
        // a reader sees, not on the HTML string.
        document.setHtml(HelpPanelHtml(row.text));
        EXPECT_EQ(document.toPlainText().toStdString(), row.shown.toStdString());
        EXPECT_EQ(document.blockCount(), row.blocks);
    }

    // Shown in the window, a paragraph takes more lines in a narrower window.
    TempDir dir;
    const auto path = dir / "vivadezi.hlp";
    std::ofstream(path) << "@panel 10021 Send\n"
                        << longLine.toStdString() << "\n"
                        << longLine.toStdString() << "\n"
                        << longLine.toStdString() << "\n";
    HelpWindow help(path, QStringLiteral("Vivadezi Help"), nullptr);
    ASSERT_TRUE(help.showPanel(10021));
    auto* browser = help.window()->findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    // Sets the width on the document itself and counts the lines of the first paragraph. Three
    // joined long lines need more lines at 250 than at 1200, and just one at 2400.
    auto linesAtWidth = [browser](int width) {
        browser->document()->setTextWidth(width);
        return browser->document()->firstBlock().layout()->lineCount();
    };
    EXPECT_GT(linesAtWidth(250), linesAtWidth(1200));
    EXPECT_EQ(linesAtWidth(2400), 1);
}
