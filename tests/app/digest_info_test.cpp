// The digest information window over the main window: the header pairs and files of the current
// node's mailing list, removing files by hand (with and without deleting them), the refusals
// while printing, and the tree refilled at once after every removal.

#include "mail_lists_fixture.h"

#include "platform/print_device.h"
#include "windows/child_windows.h"
#include "windows/digest_info_window.h"
#include "windows/file_filter_window.h"

#include <QLabel>

namespace {

using testing_support::ClickControl;
using testing_support::WhenShown;

// The senders of the fixture's two mailing lists. The garden list is fed by five files and the
// chess list by two, and shared.txt feeds both.
const std::string kGarden = MailMessage::kGardenList;
const std::string kChess = MailMessage::kChessList;

// Each test starts from the fixture's garden and chess mail read into the tree. The window shows
// the mailing list of the current node, so a list node must be selected before it opens.
class DigestInfoTest : public MailListsTest {
protected:
    MainWindow& readLists() {
        MainWindow& window = readGardenAndChess();
        click(listNode(kGarden));
        return window;
    }

    // Opens the window from the Digests menu and runs `user` in it.
    void withWindow(std::function<void(DigestInfoWindow&)> user) {
        // The handler is registered before the menu item fires because the window is modal:
        // trigger() returns only after `user` has run and the window has closed.
        WhenShown<DigestInfoWindow>(std::move(user));
        main().menuItem(10086)->trigger();
    }

    // Each row as its date text and bare file name, so expectations do not depend on the temporary
    // directory's path.
    static std::vector<QString> rows(DigestInfoWindow& window) {
        std::vector<QString> texts;
        for (platform::ContainerObject* object : window.fileList()->allObjects()) {
            auto* item = static_cast<FileListItem*>(object);
            texts.push_back(
                item->dateText() + QLatin1Char(' ') +
                QString::fromStdString(std::filesystem::path(item->path()).filename().string()));
        }
        return texts;
    }

    // Selects every row whose file name is in `names`; a name with no row is passed over without
    // failing.
    static void selectRows(DigestInfoWindow& window, const std::vector<std::string>& names) {
        window.fileList()->setFocus();
        for (platform::ContainerObject* object : window.fileList()->allObjects()) {
            auto* item = static_cast<FileListItem*>(object);
            const std::string name = std::filesystem::path(item->path()).filename().string();
            if (std::find(names.begin(), names.end(), name) != names.end()) {
                window.fileList()->setSelected(item, true);
            }
        }
    }

    // The question of Remove & Delete for files of the mail directory.
    QString DeletionQuestion(const std::vector<std::string>& names) const {
        // The fixed first line ends in a newline and each path adds another before it. For g1.txt
        // and g4.txt the text is "...selected files?\n\n<dir>/g1.txt\n<dir>/g4.txt".
        QString question = QStringLiteral("Are you sure you want to delete the selected files?\n");
        for (const std::string& name : names) {
            question +=
                QLatin1Char('\n') + QString::fromStdString((mailDirectory() / name).string());
        }
        return question;
    }

    // The texts of the pairs' labels and values, in order.
    static std::vector<QString> pairs(DigestInfoWindow& window) {
        std::vector<QString> texts;
        // Labels and values carry consecutive ids from kFirstPairId. The walk stops at the first
        // id with no label, so the result alternates label, value for as many pairs as the window
        // made.
        for (int id = DigestInfoWindow::kFirstPairId;; ++id) {
            auto* label = platform::FindControl<QLabel>(&window, id);
            if (!label) {
                return texts;
            }
            texts.push_back(label->text());
        }
    }
};

TEST_F(DigestInfoTest, ShowsThePairsPresentAndTheFilesByDate) {
    readLists();
    withWindow([&](DigestInfoWindow& window) {
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Digest Information"));
        // The garden list has a sender only; the count comes right after it.
        EXPECT_EQ(pairs(window), (std::vector<QString>{"Sender:", QString::fromStdString(kGarden),
                                                       "Number of files:", "5"}));
        EXPECT_EQ(rows(window), (std::vector<QString>{"05/01/1999 g1.txt", "05/03/1999 g2.txt",
                                                      "05/05/1999 g3.txt", "05/07/1999 shared.txt",
                                                      "05/10/1999 g4.txt"}));
        ClickControl(window, DigestInfoWindow::kOkId);
    });
    EXPECT_TRUE(ChildWindows().empty()) << "the window leaves the open-window list";

    // The chess list's mail carries a Reply-to header, so a Reply-to pair stands between Sender
    // and the count.
    click(listNode(kChess));
    withWindow([&](DigestInfoWindow& window) {
        EXPECT_EQ(pairs(window),
                  (std::vector<QString>{"Sender:", QString::fromStdString(kChess),
                                        "Reply-to:", "Chess Club <chess@lists.example.org>",
                                        "Number of files:", "2"}));
        // close() ends the modal run without the OK button, as the title bar does.
        window.close();
    });
}

TEST_F(DigestInfoTest, WithoutASelectedNodeNothingOpens) {
    MainWindow& window = readLists();
    // With no current node there is no list to show, so the Digests command must leave the window
    // unopened.
    window.treePane()->setSelected(window.currentNode(), false);
    ASSERT_EQ(window.currentNode(), nullptr);
    window.menuItem(10086)->trigger(); // would wait for the window if it opened
    EXPECT_TRUE(ChildWindows().empty());
}

TEST_F(DigestInfoTest, RemoveWithNothingSelectedChangesNothing) {
    readLists();
    TreeNode* gardenBefore = listNode(kGarden);
    withWindow([&](DigestInfoWindow& window) {
        // Both removals need a selected row; with none they ask nothing and change neither the
        // rows, the stored files nor the tree.
        ClickControl(window, DigestInfoWindow::kRemoveId);
        ClickControl(window, DigestInfoWindow::kRemoveAndDeleteId);
        EXPECT_EQ(rows(window).size(), 5u);
        window.close();
    });
    EXPECT_TRUE(dialogs.asked().empty());
    EXPECT_EQ(storedFiles(kGarden).size(), 5u);
    // The node object is still the same one, so the list's nodes were not built anew.
    EXPECT_EQ(listNode(kGarden), gardenBefore) << "the tree was not refilled";
}

TEST_F(DigestInfoTest, RemoveTakesAFileOutOfEveryThreadAndRefillsTheTreeAtOnce) {
    readLists();
    withWindow([&](DigestInfoWindow& window) {
        selectRows(window, {"g2.txt"});
        // Remove takes g2.txt out of the list's files without a question; the file itself stays on
        // disk, as checked below.
        ClickControl(window, DigestInfoWindow::kRemoveId);
        // The tree shows the change while the window is still open.
        EXPECT_EQ(labels(listNode(kGarden)),
                  (std::vector<QString>{"(1) Compost", "(1) Roses", "(1) Seeds", "(1) Tulips"}));
        EXPECT_EQ(rows(window),
                  (std::vector<QString>{"05/01/1999 g1.txt", "05/05/1999 g3.txt",
                                        "05/07/1999 shared.txt", "05/10/1999 g4.txt"}));
        EXPECT_EQ(pairs(window).back(), QStringLiteral("4")) << "the count follows";
        // Moving the window over the tree repaints the tree.
        window.move(main().mapToGlobal(main().treePane()->geometry().center()));
        // A repaint forced at once, so painting walks the refilled nodes while the window is still
        // open.
        main().treePane()->viewport()->repaint();
        QCoreApplication::processEvents();
        window.close(); // the title bar
    });
    // Every node stands for a record that still exists: selecting each one shows its thread or
    // its text (the sanitizer build checks that no freed record is read).
    main().expandAllNodes();
    for (platform::ContainerObject* object : main().treePane()->allObjects()) {
        click(static_cast<TreeNode*>(object));
    }
    EXPECT_TRUE(dialogs.asked().empty());
    // Remove only drops the file from the lists; the file is deleted only by Remove & Delete.
    EXPECT_TRUE(std::filesystem::exists(mailDirectory() / "g2.txt"));
    EXPECT_EQ(storedFiles(kGarden),
              (std::vector<std::string>{"g1.txt", "g3.txt", "shared.txt", "g4.txt"}));
    // The chess list still has shared.txt: removing a file from one list does not touch the
    // other's files.
    EXPECT_EQ(storedFiles(kChess), (std::vector<std::string>{"c1.txt", "shared.txt"}));
    // The counts follow: four messages, all unread.
    TreeNode* garden = listNode(kGarden);
    ASSERT_NE(garden, nullptr);
    EXPECT_EQ(garden->unreadCount(), 4);
    // The list node's label is read again, since its count changed with the removal.
    click(node({garden->text(), QStringLiteral("(1) Tulips")}));
    EXPECT_EQ(main().treePane()->childCount(main().currentNode()), 1);
}

TEST_F(DigestInfoTest, RemoveAndDeleteAsksFirst) {
    readLists();
    // Answers are used in order: the first Remove & Delete gets No, the second Yes.
    dialogs.answerMessage(platform::MessageResult::No);
    dialogs.answerMessage(platform::MessageResult::Yes);
    withWindow([&](DigestInfoWindow& window) {
        selectRows(window, {"g1.txt", "g4.txt"});
        ClickControl(window, DigestInfoWindow::kRemoveAndDeleteId);
        EXPECT_EQ(rows(window).size(), 5u) << "No changes nothing";
        EXPECT_TRUE(std::filesystem::exists(mailDirectory() / "g1.txt"));
        ClickControl(window, DigestInfoWindow::kRemoveAndDeleteId);
        // Yes removes both selected rows: five less two leaves three.
        EXPECT_EQ(rows(window).size(), 3u);
        ClickControl(window, DigestInfoWindow::kOkId);
    });
    // One question per click, both with the same text, since the selection did not change between
    // the clicks.
    ASSERT_EQ(dialogs.messages().size(), 2u);
    for (const auto& asked : dialogs.messages()) {
        EXPECT_EQ(asked.text, DeletionQuestion({"g1.txt", "g4.txt"}));
        EXPECT_EQ(asked.buttons, platform::MessageButtons::YesNo);
        EXPECT_EQ(asked.icon, platform::MessageIcon::Question);
        EXPECT_EQ(asked.title, QStringLiteral("Vivadezi"));
        EXPECT_EQ(asked.defaultButton, platform::MessageResult::No) << "Enter keeps the files";
    }
    EXPECT_FALSE(std::filesystem::exists(mailDirectory() / "g1.txt"));
    EXPECT_FALSE(std::filesystem::exists(mailDirectory() / "g4.txt"));
    EXPECT_TRUE(std::filesystem::exists(mailDirectory() / "g2.txt"));
    EXPECT_EQ(storedFiles(kGarden), (std::vector<std::string>{"g2.txt", "g3.txt", "shared.txt"}));
}

TEST_F(DigestInfoTest, AFileThatCannotBeDeletedIsNamedAndStillLeavesTheLists) {
    readLists();
    // A non-empty directory where the file was: removing it fails, also for root.
    const std::filesystem::path g3 = mailDirectory() / "g3.txt";
    std::filesystem::remove(g3);
    std::filesystem::create_directories(g3 / "inside");
    // Only the question is answered; the warning that follows is recorded as the second message.
    dialogs.answerMessage(platform::MessageResult::Yes);
    withWindow([&](DigestInfoWindow& window) {
        selectRows(window, {"g3.txt", "g4.txt"});
        ClickControl(window, DigestInfoWindow::kRemoveAndDeleteId);
        ClickControl(window, DigestInfoWindow::kOkId);
    });
    ASSERT_EQ(dialogs.messages().size(), 2u);
    // The report names only the file that could not be deleted, with the system's reason; g4.txt,
    // which was deleted, is not named.
    const auto report = dialogs.messages()[1];
    EXPECT_EQ(report.text, QStringLiteral("These files could not be deleted:\n") +
                               QString::fromStdString(g3.string()) +
                               QStringLiteral(": Is a directory"));
    EXPECT_EQ(report.icon, platform::MessageIcon::Warning);
    EXPECT_TRUE(std::filesystem::is_directory(g3));
    EXPECT_FALSE(std::filesystem::exists(mailDirectory() / "g4.txt"));
    // Both files leave the list's threads, although g3.txt could not be deleted.
    EXPECT_EQ(threadSubjects(kGarden), (std::vector<std::string>{"Compost", "Roses", "Tulips"}));
}

TEST_F(DigestInfoTest, DeletingAFileOfTwoListsNamesTheOtherAndTakesItFromBoth) {
    readLists();
    dialogs.answerMessage(platform::MessageResult::Yes);
    withWindow([&](DigestInfoWindow& window) {
        selectRows(window, {"shared.txt"});
        ClickControl(window, DigestInfoWindow::kRemoveAndDeleteId);
        ClickControl(window, DigestInfoWindow::kOkId);
    });
    ASSERT_EQ(dialogs.messages().size(), 1u);
    // After the question, a blank line and the other lists fed by the selected files, one per
    // line; here only the chess list.
    EXPECT_EQ(dialogs.messages()[0].text,
              DeletionQuestion({"shared.txt"}) +
                  QStringLiteral("\n\nThey also hold messages of these mailing lists, which "
                                 "lose them too:\n") +
                  QString::fromStdString(kChess));
    // With shared.txt deleted, it leaves the chess list's files too.
    EXPECT_EQ(storedFiles(kChess), std::vector<std::string>{"c1.txt"});
    // Compost is the garden thread that goes: shared.txt held all of its messages.
    EXPECT_EQ(threadSubjects(kGarden), (std::vector<std::string>{"Roses", "Seeds", "Tulips"}));
    // Openings keeps the message of c1.txt.
    EXPECT_EQ(threadSubjects(kChess), (std::vector<std::string>{"Endgames", "Openings"}));
}

// A file read through a symbolic link is listed and deleted under the name it was read by: the
// link goes, the file it points to stays.
TEST_F(DigestInfoTest, RemoveAndDeleteThroughALinkDeletesTheLinkOnly) {
    const std::filesystem::path archive = dir / "archive";
    std::filesystem::create_directories(archive);
    // x.dig is written into the mail directory, moved out, and replaced by a link under its old
    // name, so the read reaches it through the link.
    writeMail("x.dig", 19990512, {{"Bulbs", "gert@example.org"}});
    std::filesystem::rename(mailDirectory() / "x.dig", archive / "x.dig");
    std::filesystem::create_symlink(archive / "x.dig", mailDirectory() / "x.dig");
    readLists();
    dialogs.answerMessage(platform::MessageResult::Yes);
    withWindow([&](DigestInfoWindow& window) {
        const QString link = QString::fromStdString((mailDirectory() / "x.dig").string());
        bool listed = false;
        for (platform::ContainerObject* object : window.fileList()->allObjects()) {
            listed = listed || object->text() == link;
        }
        EXPECT_TRUE(listed) << "the row shows the name that was read";
        // Six files: x.dig is read as a garden digest beside the list's five.
        EXPECT_EQ(FileCountShown(window), QStringLiteral("6"));
        selectRows(window, {"x.dig"});
        ClickControl(window, DigestInfoWindow::kRemoveAndDeleteId);
        EXPECT_EQ(FileCountShown(window), QStringLiteral("5"));
        ClickControl(window, DigestInfoWindow::kOkId);
    });
    ASSERT_EQ(dialogs.messages().size(), 1u);
    // The question names the link as it was read, then in brackets the file it points to and that
    // this file stays.
    EXPECT_EQ(dialogs.messages()[0].text, DeletionQuestion({"x.dig"}) +
                                              QStringLiteral(" (a link to ") +
                                              QString::fromStdString((archive / "x.dig").string()) +
                                              QStringLiteral(", which stays)"));
    // symlink_status looks at the link itself; a plain exists() would follow the link to the
    // archived file.
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::symlink_status(mailDirectory() / "x.dig")))
        << "the link is deleted";
    EXPECT_TRUE(std::filesystem::is_regular_file(archive / "x.dig")) << "its file stays";
    // Only x.dig left the garden list's files; the five files read before stay.
    EXPECT_EQ(storedFiles(kGarden),
              (std::vector<std::string>{"g1.txt", "g2.txt", "g3.txt", "shared.txt", "g4.txt"}));
}

// Header values and list names come from mail: they are shown as the text they are, never as
// markup.
TEST_F(DigestInfoTest, HeaderValuesAndListNamesAreText) {
    // Names shaped like HTML tags: shown as markup, their tags would vanish instead of being
    // shown.
    const std::string markupList = "<i>Markup</i> list <markup@lists.example.org>";
    const std::string markupTo = "<b>Garden</b> list <garden@x.org>";
    // m1.txt has no Reply-to header, yet the window shows a Reply-to pair with the same address as
    // its From.
    std::ofstream((mailDirectory() / "m1.txt").string())
        << "From: Ann <ann@example.org>\n"
        << "To: " << markupTo << "\n"
        << "Sender: " << markupList << "\n"
        << "Subject: Markup digest\n"
        << "MIME-Version: 1.0\n"
        << "Content-Type: multipart/digest; boundary=\"b1\"\n\n"
        << "--b1\nContent-Type: message/rfc822\n\n"
        << "Date: Tue, 11 May 1999 10:00:00 +0100\n"
        << "From: Ann <ann@example.org>\n"
        << "Subject: Hello\n\nSome text.\n"
        << "--b1\nContent-Type: message/rfc822\n\n"
        << "Date: Tue, 11 May 1999 11:00:00 +0100\n"
        << "From: Bo <bo@example.org>\n"
        << "Subject: Re: Hello\n\nMore text.\n"
        << "--b1--\n";
    // m2.txt holds a garden thread and a message of the markup list, so it feeds both lists.
    writeMail("m2.txt", 19990512,
              {{"Hedges", "bo@example.org"}, {"Hello", "cy@example.org", "Text.", markupList}});
    readLists();
    click(listNode(markupList));
    withWindow([&](DigestInfoWindow& window) {
        EXPECT_EQ(pairs(window),
                  (std::vector<QString>{
                      "Sender:", QString::fromStdString(markupList),
                      "Reply-to:", "Ann <ann@example.org>", "From:", "Ann <ann@example.org>",
                      "To:", QString::fromStdString(markupTo), "Number of files:", "2"}));
        // Every label, values included, must use the plain-text format, so tags in a header value
        // are displayed as they are.
        for (int id = DigestInfoWindow::kFirstPairId;; ++id) {
            auto* label = platform::FindControl<QLabel>(&window, id);
            if (!label) {
                break;
            }
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
        window.close();
    });
    // The garden list's question names the other list that m2.txt feeds as it stands.
    click(listNode(kGarden));
    // No keeps m2.txt; only the text of the question is checked.
    dialogs.answerMessage(platform::MessageResult::No);
    withWindow([&](DigestInfoWindow& window) {
        selectRows(window, {"m2.txt"});
        ClickControl(window, DigestInfoWindow::kRemoveAndDeleteId);
        window.close();
    });
    ASSERT_EQ(dialogs.messages().size(), 1u);
    // The other-list line must end with the list name exactly as it stands in the mail, tags and
    // all.
    EXPECT_TRUE(dialogs.messages()[0].text.endsWith(QStringLiteral("lose them too:\n") +
                                                    QString::fromStdString(markupList)));
    EXPECT_TRUE(std::filesystem::exists(mailDirectory() / "m2.txt"));
}

TEST_F(DigestInfoTest, WhilePrintingBothRemovalsAreRefusedButNotTheFilter) {
    readLists();
    // While g_printing is set, both removals answer with a warning instead of acting, but Filter
    // Files still opens its window.
    g_printing = true;
    withWindow([&](DigestInfoWindow& window) {
        selectRows(window, {"g1.txt"});
        ClickControl(window, DigestInfoWindow::kRemoveId);
        ClickControl(window, DigestInfoWindow::kRemoveAndDeleteId);
        // The filter window is modal too, so its handler must be registered before the click that
        // opens it.
        WhenShown<FileFilterWindow>(
            [](FileFilterWindow& filter) { ClickControl(filter, FileFilterWindow::kCloseId); });
        ClickControl(window, DigestInfoWindow::kFilterFilesId);
        EXPECT_EQ(rows(window).size(), 5u);
        ClickControl(window, DigestInfoWindow::kOkId);
    });
    g_printing = false;
    std::vector<QString> texts;
    for (const auto& asked : dialogs.messages()) {
        EXPECT_EQ(asked.icon, platform::MessageIcon::Warning);
        texts.push_back(asked.text);
    }
    // One warning per refused command, in the order of the clicks, and no deletion question before
    // them.
    EXPECT_EQ(texts,
              (std::vector<QString>{"You cannot remove a file until the print is completed!",
                                    "You cannot delete a file until the print is completed!"}));
    EXPECT_EQ(storedFiles(kGarden).size(), 5u);
    EXPECT_TRUE(std::filesystem::exists(mailDirectory() / "g1.txt"));
}

TEST_F(DigestInfoTest, RemovingEveryFileTakesTheListOutAndLeavesTheWindowInert) {
    readLists();
    withWindow([&](DigestInfoWindow& window) {
        // All five garden files at once: the list loses its last file, and its node leaves the
        // tree while the window is still open.
        selectRows(window, {"g1.txt", "g2.txt", "g3.txt", "shared.txt", "g4.txt"});
        ClickControl(window, DigestInfoWindow::kRemoveId);
        EXPECT_EQ(listNode(kGarden), nullptr);
        EXPECT_TRUE(rows(window).empty());
        // The list is gone: the commands do nothing, the filter does not open.
        ClickControl(window, DigestInfoWindow::kFilterFilesId);
        ClickControl(window, DigestInfoWindow::kOkId);
    });
    // Only the chess list is left at the top of the tree, and its two files are untouched.
    EXPECT_EQ(labels(),
              std::vector<QString>{QStringLiteral("(2) ") + QString::fromStdString(kChess)});
    EXPECT_EQ(storedFiles(kChess), (std::vector<std::string>{"c1.txt", "shared.txt"}));
}

} // namespace
