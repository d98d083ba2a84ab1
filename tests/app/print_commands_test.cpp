// The print commands of the main window with a PDF file as the printer: the current message,
// the current thread, the refusals, and the print items enabled by the set-up.

#include "app_fixture.h"

#include "common/pdf_reader.h"

#include <QApplication>
#include <QPlainTextEdit>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

const QString kGarden = QStringLiteral("(2) garden-bounces@lists.example.org");
const QString kTomatoes = QStringLiteral("(2) Tomatoes splitting");
const QString kAnn = QStringLiteral("Ann Berg <ann@example.org>");
const QString kBob = QStringLiteral("Bob Costa <bob@example.net>");

class PrintCommandsTest : public AppTest {
protected:
    std::filesystem::path pdf() const { return dir / "printed.pdf"; }

    MainWindow& readMail() {
        writeProfile({{"primarySubjectSort", 1}, {"secondaryDateSort", 1}, {"confirmClose", 0}},
                     {{"printOutputFile", pdf().string()}});
        return startAndRead({"-d", kMailDirectory});
    }
};

TEST_F(PrintCommandsTest, WithAnOutputFileThePrintItemsAreOnForThreadsAndMessages) {
    MainWindow& window = readMail();
    click(node({kGarden, kTomatoes, kBob}));
    for (int id : {10301, 10302, 10303, 10116}) {
        EXPECT_TRUE(window.isMenuItemEnabled(id)) << id;
    }
    EXPECT_TRUE(window.toolBar()->isButtonEnabled(10032));
}

TEST_F(PrintCommandsTest, PrintCurrentMessagePrintsItWithItsListsPairs) {
    MainWindow& window = readMail();
    click(node({kGarden, kTomatoes, kBob}));
    window.dispatchCommand(10116);
    EXPECT_TRUE(messageTexts().empty());
    EXPECT_FALSE(g_printing);
    EXPECT_TRUE(window.toolBar()->isButtonEnabled(10032));
    const std::string text = pdf::Text(pdf());
    EXPECT_TRUE(pdf::InOrder(
        text, {"Bob Costa <bob@example.net>", // the name, centred at the top
               "Sender: garden-bounces@lists.example.org", "Reply-to: garden@lists.example.org",
               "Number of files: 1", "Date: Mon, 02 Nov 2026, 11:40:00 +0100",
               "From: Bob Costa <bob@example.net>", "Subject: Tomatoes splitting",
               "Water evenly and they split less.", "Page 1"}));
    EXPECT_EQ(text.find("My tomatoes split"), std::string::npos);
}

TEST_F(PrintCommandsTest, PrintCurrentThreadPrintsEveryMessageOfTheThread) {
    struct Case {
        const char* name;
        std::vector<QString> selected;
        int command;
    };
    const std::vector<Case> cases = {
        {"File > Print > Print current thread", {kGarden, kTomatoes}, 10302},
        {"Thread > Print current thread", {kGarden, kTomatoes}, 10303},
        {"from a message of the thread", {kGarden, kTomatoes, kAnn}, 10302},
        {"the Print button on a thread", {kGarden, kTomatoes}, 10032},
    };
    MainWindow& window = readMail();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(pdf());
        click(node(c.selected));
        window.dispatchCommand(c.command);
        EXPECT_TRUE(messageTexts().empty());
        EXPECT_TRUE(
            pdf::InOrder(pdf::Text(pdf()),
                         {"garden-bounces@lists.example.org", "Number of files: 1",
                          "From: Ann Berg <ann@example.org>", "My tomatoes split after the rain",
                          "Is there anything to be done?", "From: Bob Costa <bob@example.net>",
                          "Water evenly and they split less.", "Page 1"}));
    }
    EXPECT_FALSE(g_printing);
}

TEST_F(PrintCommandsTest, AMailingListIsRefusedAndNothingIsPrinted) {
    MainWindow& window = readMail();
    click(node({kGarden}));
    for (int command : {10302, 10032}) {
        SCOPED_TRACE(command);
        dialogs.clear();
        const bool buttonEnabled = window.toolBar()->isButtonEnabled(10032);
        window.dispatchCommand(command);
        ASSERT_EQ(messageTexts(),
                  std::vector<QString>{QStringLiteral("You cannot print an entire digest!")});
        EXPECT_EQ(dialogs.messages()[0].icon, platform::MessageIcon::Error);
        EXPECT_EQ(dialogs.messages()[0].title, QStringLiteral("Vivadezi"));
        EXPECT_FALSE(g_printing);
        EXPECT_EQ(window.toolBar()->isButtonEnabled(10032), buttonEnabled);
    }
    EXPECT_FALSE(std::filesystem::exists(pdf()));
}

// Print current message is on only while a message is selected; given on anything else it
// prints nothing and leaves the last printout as it was.
TEST_F(PrintCommandsTest, PrintCurrentMessageIsOnOnlyForAMessage) {
    MainWindow& window = readMail();
    EXPECT_FALSE(window.isMenuItemEnabled(10116)) << "nothing selected";
    EXPECT_FALSE(window.isMenuItemEnabled(10302)) << "nothing selected";
    std::ofstream(pdf()) << "the last printout";
    struct Row {
        const char* name;
        std::vector<QString> path;
        bool enabled;
    };
    const Row rows[] = {
        {"MailingList", {kGarden}, false},
        {"Thread", {kGarden, kTomatoes}, false},
        {"Message", {kGarden, kTomatoes, kBob}, true},
        {"ThreadAgain", {kGarden, kTomatoes}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        click(node(row.path));
        EXPECT_EQ(window.isMenuItemEnabled(10116), row.enabled);
        if (!row.enabled) {
            window.dispatchCommand(10116);
            EXPECT_TRUE(messageTexts().empty());
            EXPECT_FALSE(g_printing);
            std::ifstream file(pdf());
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "the last printout");
        }
    }
}

// The Print button and the print items follow one state: a printer, and a thread or message
// selected to print. A mailing list is refused as a whole; with nothing selected (after a read or
// a deleted thread) there is nothing to print.
class PrintEnablingTest : public PrintCommandsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PrintEnablingTest, TheButtonAndTheItemsNeedAPrinterAndSomethingToPrint) {
    const bool printer = GetParam();
    writeProfile({{"primarySubjectSort", 1}, {"secondaryDateSort", 1}, {"confirmClose", 0}},
                 {{"psdSetupPrinter", ""}, // no system printer, whatever the machine has
                  {"printOutputFile", printer ? pdf().string() : std::string()}});
    MainWindow& window = startAndRead({"-d", kMailDirectory});
    window.setDirectoryChooser([](QWidget*, const std::string&) { return kMailDirectory; });
    ASSERT_EQ(g_settings->hasPrinter(), printer);
    // The thread-level items (the File > Print submenu, its and the Thread menu's Print current
    // thread) with the button; Print current message alone.
    auto expectPrinting = [&](const char* step, bool something, bool message) {
        SCOPED_TRACE(step);
        EXPECT_EQ(window.toolBar()->isButtonEnabled(10032), printer && something);
        for (int id : {10301, 10302, 10303}) {
            EXPECT_EQ(window.isMenuItemEnabled(id), printer && something) << id;
        }
        EXPECT_EQ(window.isMenuItemEnabled(10116), printer && message);
    };

    expectPrinting("NothingSelectedAfterTheRead", false, false);
    click(node({kGarden}));
    expectPrinting("MailingList", false, false);
    click(node({kGarden, kTomatoes}));
    expectPrinting("Thread", true, false);
    click(node({kGarden, kTomatoes, kBob}));
    expectPrinting("Message", true, true);
    window.dispatchCommand(10087); // Merge directory: a new tree, nothing selected
    waitForJobs();
    expectPrinting("NothingSelectedAfterAMerge", false, false);
    click(node({kGarden, kTomatoes, kAnn}));
    expectPrinting("MessageAgain", true, true);
    window.dispatchCommand(10115);
    expectPrinting("NothingSelectedAfterDeleteThread", false, false);
}

INSTANTIATE_TEST_SUITE_P(Printer, PrintEnablingTest, ::testing::Bool(),
                         [](const auto& row) { return row.param ? "PdfFile" : "None"; });

TEST_F(PrintCommandsTest, APrintWhileOneRunsIsRefused) {
    MainWindow& window = readMail();
    click(node({kGarden, kTomatoes, kBob}));
    g_printing = true;
    for (int command : {10116, 10302}) {
        SCOPED_TRACE(command);
        dialogs.clear();
        window.dispatchCommand(command);
        EXPECT_EQ(messageTexts(),
                  std::vector<QString>{QStringLiteral(
                      "A file is already being printed.  Please wait until the printing is done "
                      "before printing another file")});
        EXPECT_TRUE(g_printing);
    }
    g_printing = false;
    EXPECT_FALSE(std::filesystem::exists(pdf()));
    // Once the other job is over, printing works again.
    dialogs.clear();
    window.dispatchCommand(10116);
    EXPECT_TRUE(messageTexts().empty());
    EXPECT_TRUE(std::filesystem::exists(pdf()));
}

TEST_F(PrintCommandsTest, AfterTheSetUpDialogsTheKeysStillWorkInThePane) {
    MainWindow& window = readMail();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(QApplication::focusWidget(), window.treePane());
    platform::PrinterSetup landscape = g_settings->printerSetup();
    landscape.landscape = true;
    dialogs.answerPage(landscape);
    // Ctrl+S twice (page set-up, chosen then cancelled), then Ctrl+P (cancelled).
    for (int key : {Qt::Key_S, Qt::Key_S, Qt::Key_P}) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key),
                        Qt::ControlModifier);
        EXPECT_EQ(QApplication::focusWidget(), window.treePane());
    }
    using Kind = platform::ScriptedDialogs::Kind;
    ASSERT_EQ(dialogs.asked().size(), 3u);
    EXPECT_EQ(dialogs.asked()[0].kind, Kind::Page);
    EXPECT_EQ(dialogs.asked()[1].kind, Kind::Page);
    EXPECT_TRUE(dialogs.asked()[1].printerSetup.landscape); // opens with what was chosen
    EXPECT_EQ(dialogs.asked()[2].kind, Kind::Print);
    EXPECT_TRUE(g_settings->printerSetup().landscape);
    EXPECT_EQ(g_settings->printerSetup().outputFile, pdf().string());
}

} // namespace
