// Printer set-up and page set-up over answered dialogs: a cancel changes nothing and says so on
// the error stream; OK stores the choice, which the profile keeps.

#include "print/print_job.h"
#include "print/print_setup.h"

#include "platform/controls.h"
#include "settings/pages.h"
#include "settings/settings_fixture.h"

#include <gtest/gtest.h>

namespace {

using Kind = platform::ScriptedDialogs::Kind;

// Fixture adding one known printer choice to SettingsTest, whose dialogs, dir, makeNotebook and
// storedValues helpers the tests below use.
class PrintSetupTest : public SettingsTest {
protected:
    // Builds a fresh value on each call, so tests compare against it by value; it prints to a PDF
    // file in the test directory, which the second test shows is enough for hasPrinter to be true.
    platform::PrinterSetup someSetup() const {
        platform::PrinterSetup setup;
        setup.outputFile = (dir / "printed.pdf").string();
        setup.paper = "Letter";
        setup.marginLeft = 2540;
        return setup;
    }
};

TEST_F(PrintSetupTest, ACancelledDialogChangesNothingAndSaysSoOnTheErrorStream) {
    struct Case {
        const char* name;
        bool (*run)(QWidget*, PreferencesNotebook&);
        const char* line;
    };
    // Each row pairs a dialog runner with the exact error-stream line it must write when its
    // dialog is cancelled.
    const std::vector<Case> cases = {
        {"printer set-up", RunPrinterSetup, "Error from PrintDlg: 0\n"},
        {"page set-up", RunPageSetup, "Error from PageSetupDlg: 0\n"},
    };
    auto nb = makeNotebook();
    nb->setPrinterSetup(someSetup());
    // Snapshot of the profile taken after the set-up is applied, so any write made by a cancelled
    // dialog shows up as a difference.
    const auto before = storedValues();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(c.run(nullptr, *nb)); // no answer queued: the user cancels
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(nb->printerSetup(), someSetup());
        EXPECT_EQ(storedValues(), before);
    }
    // Neither run had a queued answer, so both dialogs stay counted as unanswered.
    EXPECT_EQ(dialogs.unanswered(), 2);
}

TEST_F(PrintSetupTest, ThePrinterChosenIsStoredAndKeptByTheProfile) {
    auto nb = makeNotebook();
    // Starting from an empty set-up means hasPrinter can only turn true through the dialog's
    // answer.
    nb->setPrinterSetup(platform::PrinterSetup{});
    ASSERT_FALSE(nb->hasPrinter());
    dialogs.answerPrint(someSetup());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(RunPrinterSetup(nullptr, *nb));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(nb->printerSetup(), someSetup());
    EXPECT_TRUE(nb->hasPrinter()); // a PDF file to print to is enough
    EXPECT_EQ(storedValues().at("printOutputFile"), someSetup().outputFile);

    // Dropping the notebook and building another reads the set-up back from the profile, which
    // shows it was stored and not only held in memory.
    nb.reset();
    auto again = makeNotebook();
    EXPECT_EQ(again->printerSetup(), someSetup());
}

TEST_F(PrintSetupTest, PageSetUpOpensWithTheStoredPageAndChangesOnlyThePage) {
    auto nb = makeNotebook();
    nb->setPrinterSetup(someSetup());
    platform::PrinterSetup answer;
    answer.printerName = "another printer"; // the page dialog does not choose the printer
    answer.paper = "A5";
    answer.landscape = true;
    answer.marginLeft = answer.marginTop = answer.marginRight = answer.marginBottom = 1000;
    dialogs.answerPage(answer);
    EXPECT_TRUE(RunPageSetup(nullptr, *nb));
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.asked()[0].kind, Kind::Page);
    // The page dialog was opened with the stored set-up as its starting point.
    EXPECT_EQ(dialogs.asked()[0].printerSetup, someSetup());

    // The page fields (paper, orientation and margins) come from the answer, while the printer
    // name and output file stay those of the stored set-up.
    platform::PrinterSetup expected = answer;
    expected.printerName = someSetup().printerName;
    expected.outputFile = someSetup().outputFile;
    EXPECT_EQ(nb->printerSetup(), expected);

    nb.reset();
    auto again = makeNotebook();
    EXPECT_EQ(again->printerSetup(), expected);
}

TEST_F(PrintSetupTest, AJobTakesThePrinterFontOnlyOnceOneWasChosen) {
    auto nb = makeNotebook();
    nb->setPrinterSetup(someSetup());
    nb->generalPage->printTabSize->setValue(4);
    // Before any printer font is chosen, the job uses a 10-point monospace font and takes the tab
    // size set on the general page.
    const PrintJobSettings before = PrintJobSettingsFrom(*nb);
    EXPECT_EQ(before.font.family(), QStringLiteral("monospace"));
    EXPECT_EQ(before.font.pointSizeF(), 10.0);
    EXPECT_EQ(before.tabSize, 4);
    EXPECT_TRUE(before.hasPrinter);
    EXPECT_EQ(before.setup, someSetup());

    QFont chosen = platform::MakeFont(QStringLiteral("serif"), 12);
    // A fractional size and bold check that the job keeps the chosen font's attributes, not only
    // its family.
    chosen.setPointSizeF(11.5);
    chosen.setBold(true);
    dialogs.answerFont(chosen);
    nb->dispatchCommand(10223); // "Printer Font"
    ASSERT_TRUE(nb->isPrinterFontSelected());
    const PrintJobSettings after = PrintJobSettingsFrom(*nb);
    EXPECT_EQ(after.font.family(), QStringLiteral("serif"));
    EXPECT_EQ(after.font.pointSizeF(), 11.5);
    EXPECT_TRUE(after.font.bold());
}

} // namespace
