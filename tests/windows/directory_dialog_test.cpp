/*
 * Drives the directory chooser dialog through its real widgets. Each test builds a dialog whose
 * top directory is a fresh temporary folder tree and registers a user script with WhenDialogOpens.
 * It then shows the dialog modally, so the script acts while the dialog is on screen, and reads
 * the result path after the dialog closes. The helpers find the path entry and folder tree by
 * control id and flatten the tree into text, so a whole expansion state can be compared with a
 * table. Message boxes go through the fixture's ScriptedDialogs, which is told in advance how to
 * answer and keeps a list of every message shown.
 */
#include "windows/directory_dialog.h"
#include "windows/directory_dialog_driver.h"

#include "common/temp_dir.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/help.h"
#include "settings/pages.h"
#include "settings/settings_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using platform::Container;
using platform::FindControl;
using platform::MessageResult;

namespace {

using testing_support::Click;
using testing_support::TypePath;
using testing_support::WhenDialogOpens;

// Looks the entry up by control id on each call, so it works on whichever dialog instance a script
// receives.
QLineEdit* Entry(DirectoryDialog& dialog) {
    return FindControl<QLineEdit>(&dialog, DirectoryDialog::kPathEntryId);
}

Container* Tree(DirectoryDialog& dialog) {
    return FindControl<Container>(&dialog, DirectoryDialog::kFolderTreeId);
}

// Casts the tree's cursor object back to a directory node; every object these helpers read from
// the tree is treated as a DirectoryNode.
DirectoryNode* Cursored(DirectoryDialog& dialog) {
    return static_cast<DirectoryNode*>(Tree(dialog)->cursoredObject());
}

// Lists the names of a node's direct children in the tree's order; a null node yields the top
// level, which is how the list of top directories is read.
std::vector<std::string> ChildNames(DirectoryDialog& dialog, const DirectoryNode* node) {
    std::vector<std::string> names;
    for (platform::ContainerObject* child : Tree(dialog)->childrenOf(node)) {
        names.push_back(static_cast<DirectoryNode*>(child)->name());
    }
    return names;
}

// Returns the first direct child whose name is exactly equal (case-sensitive), or null when none
// matches.
DirectoryNode* Child(DirectoryDialog& dialog, const DirectoryNode* node, const std::string& name) {
    for (platform::ContainerObject* child : Tree(dialog)->childrenOf(node)) {
        if (static_cast<DirectoryNode*>(child)->name() == name) {
            return static_cast<DirectoryNode*>(child);
        }
    }
    return nullptr;
}

// The tree as the user sees it, one line per shown node: its name, its icon ("+" open folder,
// "-" closed folder, "#" top directory), "*" for the node under the cursor; children of
// collapsed nodes are listed but marked with "(hidden)".
void Describe(DirectoryDialog& dialog, const DirectoryNode* node, int depth, bool shown,
              std::string& out) {
    Container* tree = Tree(dialog);
    for (platform::ContainerObject* object : tree->childrenOf(node)) {
        auto* child = static_cast<DirectoryNode*>(object);
        // Any icon other than the two folder icons prints as "#", which is how the top directory
        // appears in the tables.
        const char icon = child->iconId() == DirectoryDialog::kOpenFolderIcon     ? '+'
                          : child->iconId() == DirectoryDialog::kClosedFolderIcon ? '-'
                                                                                  : '#';
        // Indents two spaces per level; for example, a child of a top directory at depth 1 starts
        // with two spaces.
        out += std::string(depth * 2, ' ') + icon + child->name() +
               (tree->cursoredObject() == child ? " *" : "") + (shown ? "" : " (hidden)") + "\n";
        // A subtree is visible only when every ancestor is expanded, so the shown flag narrows on
        // each step down. Children of a collapsed node are still walked so that their presence is
        // checked too.
        Describe(dialog, child, depth + 1, shown && tree->isExpanded(child), out);
    }
}

std::string Describe(DirectoryDialog& dialog) {
    std::string out;
    // Starts from the invisible root (null) at depth zero, so the top directories are the
    // unindented lines.
    Describe(dialog, nullptr, 0, true, out);
    return out;
}

// Gives each test a fresh temporary directory with a known layout: nested and dot-named folders
// under mail, one capitalised and one lowercase top-level name, a dot-named top-level folder and
// one plain file. Tests use it to check sorting, hiding, and that files are never listed.
class DirectoryDialogTest : public ::testing::Test {
protected:
    DirectoryDialogTest() {
        for (const char* folder : {"mail/digests/2023", "mail/archive/old/deeper", "mail/.hidden",
                                   "Zeta", "alpha", ".config"}) {
            // create_directories also makes every intermediate folder, so mail, mail/digests and
            // mail/archive/old exist without being listed here.
            std::filesystem::create_directories(temp / folder);
        }
        // Only the fact that this is a regular file matters; the AFile row types it and expects a
        // refusal.
        std::ofstream(temp / "mail/notes.txt") << "not a folder\n";
    }

    // A dialog whose only top directory is the test's directory, as a home directory.
    std::unique_ptr<DirectoryDialog> makeDialog(const std::string& start) {
        // No parent window; start is the path the dialog begins at.
        auto dialog = std::make_unique<DirectoryDialog>(nullptr, start);
        // Replaces the default top directories, which the home-directory test shows to be the root
        // followed by $HOME, so the tree holds only the temporary folder.
        dialog->setTopDirectories({top});
        return dialog;
    }

    // Shows the dialog and lets `user` act on it; returns the result path.
    std::string run(DirectoryDialog& dialog, testing_support::DirectoryDialogActions user) {
        // The script is registered before showModally because that call returns only once the
        // dialog has closed. Each script here therefore ends by pressing OK or Cancel, or by
        // closing the dialog some other way.
        WhenDialogOpens(std::move(user));
        dialog.showModally();
        // Read after the dialog has closed; cancelling leaves it empty, as several tests check.
        return dialog.resultPath();
    }

    testing_support::TempDir temp;
    // Initialised after temp because members initialise in declaration order; moving this line
    // above temp would read an unconstructed object.
    std::string top = temp.path().string();
    // Lives as long as the fixture. A test queues an answer before a message is expected and
    // inspects messages() afterwards.
    platform::ScriptedDialogs dialogs;
};

} // namespace

// The test's directory stands for "~" in the tables.
std::string ExpandTilde(std::string text, const std::string& top) {
    // Replaces only the first tilde, which is enough because each table row holds at most one. For
    // example, "~/mail/" with top "/tmp/x" becomes "/tmp/x/mail/".
    if (const std::size_t tilde = text.find('~'); tilde != std::string::npos) {
        text.replace(tilde, 1, top);
    }
    return text;
}

struct WalkCase {
    const char* name;
    std::string start; // after the test's directory
    std::string tree;  // as Describe writes it
    std::string entry; // after the test's directory
};
// Lets gtest print a row by its name instead of dumping the struct's bytes.
void PrintTo(const WalkCase& c, std::ostream* out) {
    *out << c.name;
}

// Parameterises the tests on WalkCase while keeping the fixture's temporary folders and helpers.
class StartDirectoryWalk : public DirectoryDialogTest,
                           public ::testing::WithParamInterface<WalkCase> {};

// Checks the whole tree text, the entry and the selection before any key is pressed, so only the
// walk along the start path is tested.
TEST_P(StartDirectoryWalk, OpensTheTreeOnTheWayDown) {
    const WalkCase& c = GetParam();
    auto dialog = makeDialog(top + c.start);
    const std::string result = run(*dialog, [&](DirectoryDialog& shown) {
        EXPECT_EQ(Describe(shown), ExpandTilde(c.tree, top));
        EXPECT_EQ(Entry(shown)->text().toStdString(), top + c.entry);
        // At the start, the node under the cursor must also be the selected one.
        EXPECT_TRUE(Tree(shown)->isSelected(Cursored(shown)));
        Click(shown, DirectoryDialog::kOkId);
    });
    // Pressing OK without changes returns exactly the entry's text, with forward slashes and one
    // trailing separator.
    EXPECT_EQ(result, top + c.entry);
}

// In every row, the folders are sorted without regard to case (alpha, mail, Zeta) and dot-named
// folders such as .config and .hidden are left out. Only the folders on the way to the start are
// opened, plus one listed level below the last.
INSTANTIATE_TEST_SUITE_P(
    DirectoryDialog, StartDirectoryWalk,
    ::testing::Values(
        WalkCase{"TrailingSlash", "/mail/digests/",
                 "#~\n"
                 "  -alpha\n"
                 "  +mail\n"
                 "    -archive\n"
                 "    +digests *\n"
                 "      -2023 (hidden)\n"
                 "  -Zeta\n",
                 "/mail/digests/"},
        WalkCase{"Backslashes", "\\mail\\digests\\",
                 "#~\n"
                 "  -alpha\n"
                 "  +mail\n"
                 "    -archive\n"
                 "    +digests *\n"
                 "      -2023 (hidden)\n"
                 "  -Zeta\n",
                 "/mail/digests/"},
        // The last part may name a file: only what is followed by a separator is walked.
        WalkCase{"NoTrailingSeparator", "/mail/digests",
                 "#~\n"
                 "  -alpha\n"
                 "  +mail *\n"
                 "    -archive (hidden)\n"
                 "    -digests (hidden)\n"
                 "  -Zeta\n",
                 "/mail/"},
        // The walk ends at the last folder found, whose subfolders are listed once.
        WalkCase{"MissingFolder", "/mail/gone/2023/",
                 "#~\n"
                 "  -alpha\n"
                 "  +mail *\n"
                 "    -archive (hidden)\n"
                 "    -digests (hidden)\n"
                 "  -Zeta\n",
                 "/mail/"},
        WalkCase{"DoubledSeparators", "//mail//digests//",
                 "#~\n"
                 "  -alpha\n"
                 "  +mail\n"
                 "    -archive\n"
                 "    +digests *\n"
                 "      -2023 (hidden)\n"
                 "  -Zeta\n",
                 "/mail/digests/"},
        WalkCase{"TheTopDirectory", "/",
                 "#~ *\n"
                 "  -alpha (hidden)\n"
                 "  -mail (hidden)\n"
                 "  -Zeta (hidden)\n",
                 "/"}),
    [](const ::testing::TestParamInfo<WalkCase>& row) { return std::string(row.param.name); });

// With "/" as the only top directory, the start is the root itself.
TEST_F(DirectoryDialogTest, TheRootStaysTheRoot) {
    auto dialog = std::make_unique<DirectoryDialog>(nullptr, "/");
    dialog->setTopDirectories({"/"});
    const std::string result = run(*dialog, [&](DirectoryDialog& shown) {
        DirectoryNode* root = Cursored(shown);
        ASSERT_NE(root, nullptr);
        // The root's node is named "/", and its entry is a single "/" with no doubled separator.
        EXPECT_EQ(root->name(), "/");
        EXPECT_EQ(Entry(shown)->text(), QStringLiteral("/"));
        const std::vector<std::string> folders = ChildNames(shown, root);
        // Assumes the machine has /tmp. The check is that real subfolders of the root are scanned,
        // while no dot-named folder is listed.
        EXPECT_NE(std::find(folders.begin(), folders.end(), "tmp"), folders.end());
        EXPECT_TRUE(std::none_of(folders.begin(), folders.end(),
                                 [](const std::string& name) { return name[0] == '.'; }));
        Click(shown, DirectoryDialog::kOkId);
    });
    EXPECT_EQ(result, "/");
}

// Without setTopDirectories the dialog finds its own top directories, so HOME is pointed at the
// test's folder here and put back afterwards.
TEST_F(DirectoryDialogTest, TheHomeDirectoryIsTheTopOfWhatLiesInIt) {
    const char* home = std::getenv("HOME");
    // Keeps an unset HOME apart from an empty one, so the restore below brings back the same
    // state.
    const std::optional<std::string> savedHome =
        home ? std::optional<std::string>(home) : std::nullopt;
    setenv("HOME", top.c_str(), 1);
    DirectoryDialog dialog(nullptr, top + "/mail/");
    const std::string result = run(dialog, [&](DirectoryDialog& shown) {
        std::vector<std::string> tops = ChildNames(shown, nullptr);
        ASSERT_GE(tops.size(), 2u);
        // The root comes first and the home directory second among the top directories.
        EXPECT_EQ(tops[0], "/");
        EXPECT_EQ(tops[1], top);
        DirectoryNode* mail = Cursored(shown);
        ASSERT_NE(mail, nullptr);
        EXPECT_EQ(mail->path(), top + "/mail");
        // The start under the home is reached through the home's top node, not by walking down
        // from "/".
        EXPECT_EQ(mail->parent()->name(), top); // reached through the home directory
        // firstObject is the root top; it has no children because nothing was walked through it.
        EXPECT_TRUE(Tree(shown)->childrenOf(Tree(shown)->firstObject()).empty());
        Click(shown, DirectoryDialog::kCancelId);
    });
    // The restore runs after run returns, once the dialog has closed.
    if (savedHome) {
        setenv("HOME", savedHome->c_str(), 1);
    } else {
        unsetenv("HOME");
    }
    EXPECT_EQ(result, "");
}

TEST_F(DirectoryDialogTest, OpeningAFolderListsItsSubfoldersOnceAndChoosingItGivesItsPath) {
    auto dialog = makeDialog(top + "/");
    const std::string result = run(*dialog, [&](DirectoryDialog& shown) {
        Container* tree = Tree(shown);
        // The tree starts with the focus, so key clicks go straight to it.
        ASSERT_TRUE(tree->hasFocus());
        // Right on the top directory expands it; the two Downs then pass alpha to reach mail, in
        // sorted order.
        QTest::keyClick(tree, Qt::Key_Right); // opens the start directory
        QTest::keyClick(tree, Qt::Key_Down);
        QTest::keyClick(tree, Qt::Key_Down);
        DirectoryNode* mail = Cursored(shown);
        ASSERT_EQ(mail->name(), "mail");
        // Moving the cursor rewrites the entry with the node's path plus a trailing slash.
        EXPECT_EQ(Entry(shown)->text().toStdString(), top + "/mail/");

        // Return toggles the folder: the first press opens and scans it, the second closes it, and
        // the icon follows each change.
        QTest::keyClick(tree, Qt::Key_Return); // opens and scans it
        EXPECT_TRUE(tree->isExpanded(mail));
        EXPECT_EQ(mail->iconId(), DirectoryDialog::kOpenFolderIcon);
        QTest::keyClick(tree, Qt::Key_Return); // closes it
        EXPECT_FALSE(tree->isExpanded(mail));
        EXPECT_EQ(mail->iconId(), DirectoryDialog::kClosedFolderIcon);
        QTest::keyClick(tree, Qt::Key_Right); // the expander opens it again
        EXPECT_TRUE(tree->isExpanded(mail));
        EXPECT_EQ(mail->iconId(), DirectoryDialog::kOpenFolderIcon);
        // Left collapses the folder and Plus expands it again.
        QTest::keyClick(tree, Qt::Key_Left);
        QTest::keyClick(tree, Qt::Key_Plus);
        // There are still exactly two children after reopening, so a second opening does not add
        // duplicates. The dot-named folder and notes.txt stay out.
        EXPECT_EQ(ChildNames(shown, mail), (std::vector<std::string>{"archive", "digests"}));

        // Archive is collapsed, so two Downs from mail pass through archive and land on digests.
        QTest::keyClick(tree, Qt::Key_Down);
        QTest::keyClick(tree, Qt::Key_Down);
        EXPECT_EQ(Cursored(shown)->name(), "digests");
        EXPECT_EQ(Entry(shown)->text().toStdString(), top + "/mail/digests/");
        Click(shown, DirectoryDialog::kOkId);
    });
    EXPECT_EQ(result, top + "/mail/digests/");
}

TEST_F(DirectoryDialogTest, AFolderWithoutSubfoldersLosesItsExpander) {
    auto dialog = makeDialog(top + "/");
    run(*dialog, [&](DirectoryDialog& shown) {
        Container* tree = Tree(shown);
        QTest::keyClick(tree, Qt::Key_Right);
        QTest::keyClick(tree, Qt::Key_Down);
        DirectoryNode* alpha = Cursored(shown);
        ASSERT_EQ(alpha->name(), "alpha");
        // Before the folder is scanned, it shows an expander because its children are not yet
        // known.
        EXPECT_TRUE(tree->model()->hasChildren(tree->indexOf(alpha)));
        // Right scans alpha and finds no subfolders, so the node stays collapsed and loses its
        // expander.
        QTest::keyClick(tree, Qt::Key_Right);
        EXPECT_FALSE(tree->isExpanded(alpha));
        EXPECT_FALSE(tree->model()->hasChildren(tree->indexOf(alpha)));

        // A subfolder made meanwhile is found when the folder is opened again.
        std::filesystem::create_directory(temp / "alpha/beta");
        QTest::keyClick(tree, Qt::Key_Return);
        EXPECT_TRUE(tree->isExpanded(alpha));
        EXPECT_EQ(ChildNames(shown, alpha), std::vector<std::string>{"beta"});
        Click(shown, DirectoryDialog::kCancelId);
    });
}

TEST_F(DirectoryDialogTest, TheStarKeyOpensOneLevelOnly) {
    auto dialog = makeDialog(top + "/mail/");
    run(*dialog, [&](DirectoryDialog& shown) {
        Container* tree = Tree(shown);
        // With the start at mail/, the cursor is on mail. Right expands it and Down lands on its
        // first child, archive.
        QTest::keyClick(tree, Qt::Key_Right);
        QTest::keyClick(tree, Qt::Key_Down);
        DirectoryNode* archive = Cursored(shown);
        ASSERT_EQ(archive->name(), "archive");
        // The asterisk expands archive by one level: old is listed but is neither scanned nor
        // opened.
        QTest::keyClick(tree, Qt::Key_Asterisk);
        EXPECT_TRUE(tree->isExpanded(archive));
        DirectoryNode* old = Child(shown, archive, "old");
        ASSERT_NE(old, nullptr);
        EXPECT_FALSE(old->isFilled()); // not scanned until the user opens it
        EXPECT_FALSE(tree->isExpanded(old));
        Click(shown, DirectoryDialog::kCancelId);
    });
}

struct TypedCase {
    const char* name;
    std::string typed;
    std::string result; // "" when refused
};
void PrintTo(const TypedCase& c, std::ostream* out) {
    *out << c.name;
}

class TypedPath : public DirectoryDialogTest, public ::testing::WithParamInterface<TypedCase> {
protected:
    // Turns "~" in a row into the test's directory.
    std::string expand(const std::string& text) const { return ExpandTilde(text, top); }
};

TEST_P(TypedPath, IsCheckedOnOk) {
    const TypedCase& c = GetParam();
    // An empty expected result marks a row where the dialog must refuse the typed path.
    const bool refused = c.result.empty();
    if (refused) {
        // The answer is queued before the run because the error box appears while the dialog is
        // modal; this answer dismisses it.
        dialogs.answerMessage(MessageResult::Ok);
    }
    // Starts at alpha, so an accepted result for another path cannot come from the start path.
    auto dialog = makeDialog(top + "/alpha/");
    const std::string result = run(*dialog, [&](DirectoryDialog& shown) {
        TypePath(shown, expand(c.typed));
        Click(shown, DirectoryDialog::kOkId);
        if (refused) {
            // A refused OK keeps the dialog open and leaves the typed text untouched.
            EXPECT_TRUE(shown.isVisible());
            EXPECT_EQ(Entry(shown)->text().toStdString(), expand(c.typed)); // as typed
            // Cancel then closes the dialog, giving the empty result the row expects.
            Click(shown, DirectoryDialog::kCancelId);
        }
    });
    EXPECT_EQ(result, expand(c.result));
    if (refused) {
        // There must be exactly one error box, and the dialog must be its owner.
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Invalid directory specified!"));
        EXPECT_EQ(dialogs.messages()[0].title, QStringLiteral("Vivadezi"));
        EXPECT_EQ(dialogs.messages()[0].icon, platform::MessageIcon::Error);
        EXPECT_EQ(dialogs.messages()[0].owner, dialog.get());
    } else {
        EXPECT_TRUE(dialogs.messages().empty());
    }
}

// Accepted paths come back with their separators reduced to one trailing slash. A dot-named folder
// may be typed even though the tree hides it. Missing folders, files, the empty text and a lone
// backslash are refused.
INSTANTIATE_TEST_SUITE_P(
    DirectoryDialog, TypedPath,
    ::testing::Values(TypedCase{"Root", "/", "/"}, TypedCase{"RootTwice", "//", "/"},
                      TypedCase{"WithTrailingSlash", "~/mail/", "~/mail/"},
                      TypedCase{"WithoutTrailingSlash", "~/mail", "~/mail/"},
                      TypedCase{"TrailingSeparators", "~/mail//\\", "~/mail/"},
                      TypedCase{"HiddenFolder", "~/mail/.hidden", "~/mail/.hidden/"},
                      TypedCase{"MissingDirectory", "~/nothere", ""},
                      TypedCase{"AFile", "~/mail/notes.txt", ""}, TypedCase{"Empty", "", ""},
                      TypedCase{"OnlyABackslash", "\\", ""}),
    [](const ::testing::TestParamInfo<TypedCase>& row) { return std::string(row.param.name); });

// Return in the entry acts as OK, and a typed path without a trailing slash gets one added.
TEST_F(DirectoryDialogTest, EnterInTheEntryConfirmsTheTypedPath) {
    auto dialog = makeDialog(top + "/");
    const std::string result = run(*dialog, [&](DirectoryDialog& shown) {
        TypePath(shown, top + "/Zeta");
        QTest::keyClick(Entry(shown), Qt::Key_Return);
    });
    EXPECT_EQ(result, top + "/Zeta/");
}

struct CancelCase {
    const char* name;
    // Performs the cancelling action on the dialog while it is shown.
    std::function<void(DirectoryDialog&)> cancel;
};
void PrintTo(const CancelCase& c, std::ostream* out) {
    *out << c.name;
}

class Cancelling : public DirectoryDialogTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(Cancelling, ChoosesNothingAfterAFolderWasSelected) {
    auto dialog = makeDialog(top + "/mail/");
    const std::string result = run(*dialog, [&](DirectoryDialog& shown) {
        QTest::keyClick(Tree(shown), Qt::Key_Right);
        QTest::keyClick(Tree(shown), Qt::Key_Down);
        // resultPath already follows the cursor while the dialog is open, so this test checks that
        // cancelling clears a non-empty result.
        ASSERT_EQ(shown.resultPath(), top + "/mail/archive/"); // the result follows the cursor
        GetParam().cancel(shown);
        // qWaitFor keeps processing events for up to 2000 ms until the dialog is hidden.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.isVisible(); }, 2000));
    });
    EXPECT_EQ(result, "");
}

// Five ways to cancel: the button, Escape in either control, Alt+C as the "&Cancel" button's
// mnemonic, and close() as the title bar would call it.
INSTANTIATE_TEST_SUITE_P(
    DirectoryDialog, Cancelling,
    ::testing::Values(CancelCase{"CancelButton",
                                 [](DirectoryDialog& d) { Click(d, DirectoryDialog::kCancelId); }},
                      CancelCase{
                          "EscapeInTheTree",
                          [](DirectoryDialog& d) { QTest::keyClick(Tree(d), Qt::Key_Escape); }},
                      CancelCase{"EscapeInTheEntry",
                                 [](DirectoryDialog& d) {
                                     // Focus moves to the entry first, so the Escape is handled by
                                     // the entry and not by the tree.
                                     Entry(d)->setFocus();
                                     QTest::keyClick(Entry(d), Qt::Key_Escape);
                                 }},
                      CancelCase{"AltC",
                                 [](DirectoryDialog& d) {
                                     QTest::keyClick(Tree(d), Qt::Key_C, Qt::AltModifier);
                                 }},
                      CancelCase{"TitleBarClose", [](DirectoryDialog& d) { d.close(); }}),
    [](const ::testing::TestParamInfo<CancelCase>& row) { return std::string(row.param.name); });

TEST_F(DirectoryDialogTest, APathLongerThanTheEntryIsChosenWhole) {
    std::filesystem::path deep = temp.path();
    // Appends 40-character folder names until the full path is more than 20 characters longer than
    // the entry's limit.
    while (deep.string().size() <= DirectoryDialog::kPathEntryLimit + 20) {
        deep /= std::string(40, 'd');
    }
    std::filesystem::create_directories(deep);
    auto dialog = makeDialog(deep.string() + "/");
    const std::string result = run(*dialog, [&](DirectoryDialog& shown) {
        // The entry shows the path cut to exactly its maximum length.
        EXPECT_EQ(Entry(shown)->text().size(), DirectoryDialog::kPathEntryLimit);
        Click(shown, DirectoryDialog::kOkId);
    });
    // OK still returns the full path, so the result is not taken from the cut text, and no error
    // box appears.
    EXPECT_EQ(result, deep.string() + "/");
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(DirectoryDialogTest, WithoutAReadableTopDirectoryItSaysSoAndShowsNothing) {
    // This answer is for the error box, which is shown before the dialog would appear.
    dialogs.answerMessage(MessageResult::Ok);
    DirectoryDialog dialog(nullptr, top + "/");
    // One top directory does not exist and the other is a relative path; with no usable top
    // directory, the dialog reports the failure and does not stay shown.
    dialog.setTopDirectories({top + "/nothere", "relative"});
    // Called without a user script because the dialog closes by itself.
    dialog.showModally();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.resultPath(), "");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("System Error, no drives available!"));
    EXPECT_EQ(dialogs.messages()[0].icon, platform::MessageIcon::Error);
}

TEST_F(DirectoryDialogTest, HelpShowsTheDialogsPanel) {
    // Loads the help file from the build directory.
    platform::HelpWindow help(std::filesystem::path(VIVADEZI_BINARY_DIR) / "vivadezi.hlp",
                              QStringLiteral("Help"), nullptr);
    // Installs the help window application-wide for this test only; the line at the end clears it.
    platform::SetApplicationHelpWindow(&help);
    auto dialog = makeDialog(top + "/");
    run(*dialog, [&](DirectoryDialog& shown) {
        // F1 in the tree shows the dialog's own help panel.
        QTest::keyClick(Tree(shown), Qt::Key_F1);
        EXPECT_EQ(help.shownPanel(), DirectoryDialog::kHelpPanel);

        // Switches help to some other panel first, so the Help button's effect can be seen.
        help.showPanel(10336);
        Click(shown, DirectoryDialog::kHelpId);
        EXPECT_EQ(help.shownPanel(), DirectoryDialog::kHelpPanel);
        // Clicking Help leaves the focus in the tree.
        EXPECT_TRUE(Tree(shown)->hasFocus()); // the Help button does not take the focus
        Click(shown, DirectoryDialog::kCancelId);
    });
    platform::SetApplicationHelpWindow(nullptr);
}

TEST_F(DirectoryDialogTest, LaidOutAsSpecified) {
    auto dialog = makeDialog(top + "/");
    // Both fonts are set before the dialog is shown. The general font sets the dialog's font and
    // the metrics used below; the button font applies to the buttons.
    dialog->setGeneralFont(platform::MakeFont(QStringLiteral("Helv"), 10));
    dialog->setButtonFont(platform::MakeFont(QStringLiteral("Courier"), 9));
    run(*dialog, [&](DirectoryDialog& shown) {
        EXPECT_EQ(shown.windowTitle(), QStringLiteral("Directory Selection"));
        EXPECT_EQ(shown.id(), DirectoryDialog::kId);
        EXPECT_EQ(shown.font().pointSize(), 10);
        auto* ok = FindControl<QPushButton>(&shown, DirectoryDialog::kOkId);
        EXPECT_EQ(ok->text(), QStringLiteral("&OK"));
        EXPECT_EQ(ok->font().pointSize(), 9);
        EXPECT_EQ(FindControl<QPushButton>(&shown, DirectoryDialog::kCancelId)->text(),
                  QStringLiteral("&Cancel"));
        EXPECT_EQ(FindControl<QPushButton>(&shown, DirectoryDialog::kHelpId)->text(),
                  QStringLiteral("&Help"));
        // maxLength equals kPathEntryLimit, which is the limit that cut the long path in the
        // earlier test.
        EXPECT_EQ(Entry(shown)->maxLength(), DirectoryDialog::kPathEntryLimit);
        // The tree is at least 50 characters wide and 15 lines high, below the entry and
        // above the buttons.
        const QFontMetrics metrics(shown.font());
        // The average character width and the line height of the general font turn the minimum
        // size from characters and lines into pixels.
        EXPECT_GE(Tree(shown)->width(), 50 * metrics.averageCharWidth());
        EXPECT_GE(Tree(shown)->height(), 15 * metrics.height());
        EXPECT_LT(Entry(shown)->y(), Tree(shown)->y());
        // The button's position is mapped into dialog coordinates because its own y is relative to
        // its parent widget.
        EXPECT_LT(Tree(shown)->y(), ok->mapTo(&shown, QPoint(0, 0)).y());
        Click(shown, DirectoryDialog::kCancelId);
    });
}

TEST_F(DirectoryDialogTest, AUsualPathAndALongFolderNameAreShownWhole) {
    const std::string longName =
        "a rather long folder name for the archives of a mailing list, 2026";
    std::filesystem::create_directories(temp / "mail" / longName);
    const std::string start = top + "/mail/" + longName + "/";
    auto dialog = makeDialog(start);
    run(*dialog, [&](DirectoryDialog& shown) {
        const QFontMetrics metrics(Entry(shown)->font());
        // The entry holds a usual path whole.
        EXPECT_GE(Entry(shown)->width(),
                  metrics.horizontalAdvance(
                      QStringLiteral("/home/someone/mail/lists/archive-2026/digests/weekly/")));
        // The tree's column takes the long name whole; the tree scrolls sideways to it.
        platform::Container* tree = Tree(shown);
        const QString shownName = QString::fromStdString(longName);
        // The first header section must be at least as wide as the long name in the tree's font,
        // so the name is not cut off.
        EXPECT_GE(tree->header()->sectionSize(0),
                  QFontMetrics(tree->font()).horizontalAdvance(shownName));
        // The user may make the dialog larger, and the tree grows with it.
        const int treeWidth = tree->width();
        // Grows the dialog by 200 by 100 pixels; processEvents lets the layout apply the new size
        // before the tree is measured.
        shown.resize(shown.width() + 200, shown.height() + 100);
        QCoreApplication::processEvents();
        // At least 150 of the 200 extra pixels must go to the tree.
        EXPECT_GE(tree->width(), treeWidth + 150);
        Click(shown, DirectoryDialog::kCancelId);
    });
}

// The preferences notebook's Browse button runs the dialog with the settings' fonts.
TEST_F(SettingsTest, BrowseChoosesWithTheDirectoryDialog) {
    // A separate temporary folder that holds one subfolder, lists.
    testing_support::TempDir folders;
    std::filesystem::create_directories(folders / "lists");
    auto nb = makeNotebook();
    nb->fontsPage->generalFont = platform::MakeFont(QStringLiteral("Helv"), 11);
    // Makes the Browse button run the real dialog.
    nb->setDirectoryChooser(ChooseDirectoryWithDialog);
    // Stores the folder as the remembered choice, which the dialog then opens at, as the entry
    // check confirms.
    ASSERT_TRUE(RememberChosenDirectory(folders.path().string() + "/"));

    // Right then Down moves to lists, the only subfolder, and OK chooses it.
    WhenDialogOpens([&](DirectoryDialog& shown) {
        EXPECT_EQ(shown.font().pointSize(), 11);
        EXPECT_EQ(Entry(shown)->text().toStdString(), folders.path().string() + "/");
        QTest::keyClick(Tree(shown), Qt::Key_Right);
        QTest::keyClick(Tree(shown), Qt::Key_Down);
        Click(shown, DirectoryDialog::kOkId);
    });
    // Finds the Browse button by its control id.
    platform::FindControl<QPushButton>(nb.get(), 10191)->click();
    // The chosen path lands in the shortcuts page's path field.
    EXPECT_EQ(nb->shortcutsPage->path->text().toStdString(), folders.path().string() + "/lists/");

    // Escape cancels the second browse, and the field keeps the earlier choice instead of being
    // emptied.
    WhenDialogOpens([](DirectoryDialog& shown) { QTest::keyClick(Tree(shown), Qt::Key_Escape); });
    platform::FindControl<QPushButton>(nb.get(), 10191)->click();
    EXPECT_EQ(nb->shortcutsPage->path->text().toStdString(), folders.path().string() + "/lists/");
}
