// Open directory, Merge directory and the Shortcuts page's Browse button through the real
// directory dialog, as the user works it: typing a path, OK, Cancel and Escape.

#include "app_fixture.h"

#include "settings/pages.h"
#include "windows/directory_dialog.h"
#include "windows/directory_dialog_driver.h"

#include <QLineEdit>

namespace {

using testing_support::Click;
using testing_support::TypePath;
using testing_support::WhenDialogOpens;

const std::string kWalkDirectory = std::string(VIVADEZI_TEST_DATA) + "/app/walk/";
const QString kAlpha = QStringLiteral("(2) alpha-owner@example.org");
const QString kBeta = QStringLiteral("(2) beta-owner@example.org");
const QString kGarden = QStringLiteral("(2) garden-bounces@lists.example.org");
const QString kChess = QStringLiteral("(2) chess-owner@example.org");
const QString kMessages = QStringLiteral("(1) Messages");

// Types the path and presses OK, as a user would. A refused path leaves the dialog open, so
// callers that expect a refusal must close it themselves afterwards.
void TypeAndPressOk(DirectoryDialog& dialog, const std::string& path) {
    TypePath(dialog, path);
    Click(dialog, DirectoryDialog::kOkId);
}

class DirectoryCommandTest : public AppTest {
protected:
    // Starts the program on the mail directory and reads it, with close confirmation off.
    // map::insert never overwrites, so a confirmClose the caller passed in keeps its own value.
    MainWindow& readMail(std::map<std::string, int> integers = {},
                         std::map<std::string, std::string> strings = {}) {
        integers.insert({"confirmClose", 0});
        writeProfile(integers, strings);
        return startAndRead({"-d", kMailDirectory});
    }

    // A ProfileError from the read becomes nullopt, so a test can assert that no directory was
    // remembered at all rather than comparing against some text.
    static std::optional<std::string> lastDirectory() {
        try {
            return platform::Profile().readString("LastDirOpened");
        } catch (const platform::ProfileError&) {
            return std::nullopt;
        }
    }
};

TEST_F(DirectoryCommandTest, OpenDirectoryReplacesTheTreeAndMergeDirectoryAddsToIt) {
    MainWindow& window = readMail();
    // F2 is Open directory; the dialog starts in the current directory.
    std::string shownStart;
    // The handler runs while the dialog is open, so it records the entry's starting text before
    // typing over it.
    WhenDialogOpens([&](DirectoryDialog& dialog) {
        shownStart = platform::FindControl<QLineEdit>(&dialog, DirectoryDialog::kPathEntryId)
                         ->text()
                         .toStdString();
        TypeAndPressOk(dialog, kWalkDirectory);
    });
    QTest::keyClick(&window, Qt::Key_F2);
    // The path accepted by the dialog starts a read; waiting for it lets the tree be checked after
    // it has finished.
    waitForJobs();
    // The starting text is the fixture's working directory with a trailing slash added.
    EXPECT_EQ(shownStart, (dir / "cwd").string() + "/");
    // Opening replaces the tree: only the two lists of the walk directory remain, in this order.
    EXPECT_EQ(labels(), (std::vector<QString>{kAlpha, kBeta}));
    EXPECT_EQ(lastDirectory(), kWalkDirectory);

    // The next chooser starts where the last one ended.
    WhenDialogOpens([&](DirectoryDialog& dialog) {
        // Same capture as before; this time the entry should show the directory remembered by the
        // previous chooser.
        shownStart = platform::FindControl<QLineEdit>(&dialog, DirectoryDialog::kPathEntryId)
                         ->text()
                         .toStdString();
        TypeAndPressOk(dialog, kMailDirectory);
    });
    window.dispatchCommand(10087);
    waitForJobs();
    EXPECT_EQ(shownStart, kWalkDirectory);
    // Five labels in all: the walk directory's two plus the mail directory's lists. That is why
    // both alpha and garden are found.
    EXPECT_EQ(labels().size(), 5u);
    EXPECT_NE(node({kAlpha}), nullptr);
    EXPECT_NE(node({kGarden}), nullptr);
    EXPECT_EQ(lastDirectory(), kMailDirectory);
}

TEST_F(DirectoryCommandTest, TheRootDirectoryStaysTheRootDirectory) {
    // Filters that nothing in "/" matches: the read finds nothing there.
    MainWindow& window = readMail({{"filterCount", 1}}, {{"filter-1", "*.no-mail-here"}});
    // Guards the premise: the filter matches no file, so the tree is empty before the chooser is
    // used.
    ASSERT_EQ(labels().size(), 0u);
    // The root already ends in its one slash. Both the remembered directory and chosenFile must
    // stay exactly that single slash.
    WhenDialogOpens([](DirectoryDialog& dialog) { TypeAndPressOk(dialog, "/"); });
    window.dispatchCommand(10085);
    waitForJobs();
    EXPECT_EQ(lastDirectory(), "/");
    EXPECT_EQ(window.chosenFile, "/");
}

TEST_F(DirectoryCommandTest, AMissingDirectoryIsRefusedAndCancelOrEscapeGiveNothing) {
    MainWindow& window = readMail();
    const std::vector<QString> before = labels();
    WhenDialogOpens([this](DirectoryDialog& dialog) {
        // A path under the walk directory that does not exist. OK must not close the dialog, and
        // exactly one error box must appear.
        TypeAndPressOk(dialog, kWalkDirectory + "missing/");
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(messageTexts(),
                  std::vector<QString>{QStringLiteral("Invalid directory specified!")});
        // Cancelling after the refusal starts no job and leaves chosenFile empty.
        Click(dialog, DirectoryDialog::kCancelId);
    });
    window.dispatchCommand(10085);
    EXPECT_FALSE(window.jobRunning());
    EXPECT_EQ(window.chosenFile, "");

    WhenDialogOpens([](DirectoryDialog& dialog) {
        auto* entry = platform::FindControl<QLineEdit>(&dialog, DirectoryDialog::kPathEntryId);
        // A valid path is typed but never confirmed. Escape on the entry must drop it: the tree is
        // unchanged and nothing is remembered.
        entry->setText(QString::fromStdString(kWalkDirectory));
        QTest::keyClick(entry, Qt::Key_Escape);
    });
    window.dispatchCommand(10087);
    EXPECT_FALSE(window.jobRunning());
    EXPECT_EQ(labels(), before);
    // nullopt shows that neither the refused path nor the escaped one was written to the profile.
    EXPECT_EQ(lastDirectory(), std::nullopt);
}

TEST_F(DirectoryCommandTest, TheShortcutsBrowseButtonUsesTheDirectoryDialog) {
    readMail();
    WhenDialogOpens([](DirectoryDialog& dialog) { TypeAndPressOk(dialog, kWalkDirectory); });
    // The Browse command on the settings object goes through the same dialog. The typed path lands
    // both in browsePath and in the Shortcuts page's path field.
    g_settings->dispatchCommand(10191);
    EXPECT_EQ(g_settings->browsePath(), kWalkDirectory);
    EXPECT_EQ(g_settings->shortcutsPage->path->text().toStdString(), kWalkDirectory);
}

} // namespace
