// The find window over the main window's tree: what it lists (the tree's own nodes, with their
// found marks), the limit of 150 hits, opening a result, and the marks cleared on every way out.

#include "mail_lists_fixture.h"

#include "windows/child_windows.h"
#include "windows/find_window.h"

#include <QCheckBox>
#include <QComboBox>

#include <set>

namespace {

using testing_support::ClickControl;
using testing_support::TypeInto;
using testing_support::WhenShown;
using LookIn = FindCriterion::LookIn;

const std::string kGarden = MailMessage::kGardenList;

// Adds helpers that fill in the find window's fields and read back two things: the window's result
// list and the found marks on the tree. Both come back as TreeNode pointers, so tests can compare
// them with each other and with the tree's own nodes.
class FindWindowTest : public MailListsTest {
protected:
    // Opens the window from the Edit menu and runs `user` in it.
    void withWindow(std::function<void(FindMessagesWindow&)> user, bool mayStayOpen = false) {
        // The handler is set up with WhenShown before the menu item is triggered, and that trigger
        // is what shows the window.
        WhenShown<FindMessagesWindow>(std::move(user), mayStayOpen);
        main().menuItem(10126)->trigger();
    }

    // The combo box is picked by index, so find() relies on the LookIn and Connective enum values
    // having the same order as the items in each list.
    static void choose(FindMessagesWindow& window, int listId, int item) {
        auto* list = platform::FindControl<QComboBox>(&window, listId);
        list->setFocus();
        list->setCurrentIndex(item);
    }

    // The first criterion (and a second one when `connective` is not None), then Find.
    static void find(FindMessagesWindow& window, LookIn lookIn, const QString& text,
                     bool caseSensitive = false, Connective connective = Connective::None,
                     LookIn secondLookIn = LookIn::MessageText, const QString& secondText = {}) {
        // Each call sets every field, including the second criterion when the connective is None.
        // That keeps settings from an earlier Find in the same window from carrying over: a case
        // box checked before is unchecked again when caseSensitive is false.
        choose(window, FindMessagesWindow::kFirstLookInId, static_cast<int>(lookIn));
        TypeInto(window, FindMessagesWindow::kFirstTextId, text);
        platform::FindControl<QCheckBox>(&window, FindMessagesWindow::kFirstCaseId)
            ->setChecked(caseSensitive);
        choose(window, FindMessagesWindow::kConnectiveId, static_cast<int>(connective));
        choose(window, FindMessagesWindow::kSecondLookInId, static_cast<int>(secondLookIn));
        TypeInto(window, FindMessagesWindow::kSecondTextId, secondText);
        ClickControl(window, FindMessagesWindow::kFindId);
    }

    // The result list holds the tree's own TreeNode objects, so these pointers compare equal to
    // those from threadAndMessages. An object that is not a TreeNode comes back as null and fails
    // those comparisons.
    static std::vector<TreeNode*> results(FindMessagesWindow& window) {
        std::vector<TreeNode*> nodes;
        for (platform::ContainerObject* object : window.results()->allObjects()) {
            nodes.push_back(dynamic_cast<TreeNode*>(object));
        }
        return nodes;
    }

    // Every node of the tree that carries the found mark.
    std::vector<TreeNode*> marked() {
        // Follows the order of the tree pane's allObjects, so a result can be compared whole with
        // threadAndMessages or with the window's results.
        std::vector<TreeNode*> nodes;
        for (platform::ContainerObject* object : main().treePane()->allObjects()) {
            auto* node = static_cast<TreeNode*>(object);
            if (node->inFindResults()) {
                nodes.push_back(node);
            }
        }
        return nodes;
    }

    // The thread node of a garden subject and its message nodes, in tree order.
    std::vector<TreeNode*> threadAndMessages(const std::string& subject) {
        // Only direct children of the garden list node are threads. A matching thread adds itself
        // and then its messages, so Roses gives three nodes: the thread, Ada's message from g1.txt
        // and Carla's from g2.txt.
        std::vector<TreeNode*> nodes;
        for (platform::ContainerObject* object : main().treePane()->childrenOf(listNode(kGarden))) {
            auto* thread = static_cast<TreeNode*>(object);
            if (thread->subject() == subject) {
                nodes.push_back(thread);
                for (platform::ContainerObject* message : main().treePane()->childrenOf(thread)) {
                    nodes.push_back(static_cast<TreeNode*>(message));
                }
            }
        }
        return nodes;
    }
};

TEST_F(FindWindowTest, SubjectFindsTheThreadAndItsMessagesAsTheTreesOwnNodes) {
    readGardenAndChess();
    const std::vector<TreeNode*> roses = threadAndMessages("Roses");
    ASSERT_EQ(roses.size(), 3u);
    withWindow([&](FindMessagesWindow& window) {
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Find"));
        EXPECT_TRUE(window.results()->allObjects().empty());
        // Case is ignored by default, so "rOSES" matches the subject Roses.
        find(window, LookIn::Subject, "rOSES");
        EXPECT_EQ(results(window), roses);
        EXPECT_EQ(marked(), roses);
        ClickControl(window, FindMessagesWindow::kCloseId);
    });
    // The close button has cleared every mark, and no dialog was raised.
    EXPECT_TRUE(marked().empty());
    EXPECT_TRUE(dialogs.asked().empty());
}

TEST_F(FindWindowTest, CaseAndConnectivesAsTheUserSetsThem) {
    readGardenAndChess();
    const std::vector<TreeNode*> tulips = threadAndMessages("Tulips"); // thread, Ben, Dmitri
    ASSERT_EQ(tulips.size(), 3u);
    withWindow([&](FindMessagesWindow& window) {
        // With the case box checked, "tulips" does not match "Tulips".
        find(window, LookIn::Subject, "tulips", true);
        EXPECT_TRUE(results(window).empty()) << "case counts";
        // Unless drops Ben's message, whose From contains "ben". The thread node stays because its
        // From is the list's sender, which is why the expected result is tulips[0] and tulips[2].
        find(window, LookIn::Subject, "Tulips", true, Connective::Unless, LookIn::From, "BEN");
        EXPECT_EQ(results(window), (std::vector<TreeNode*>{tulips[0], tulips[2]}));
        // The thread's From text is its list's sender; the join of From and subject is one text.
        find(window, LookIn::EntireMessage, "example.orgTulips");
        EXPECT_EQ(results(window), tulips);
        // Dmitri's From, the subject and the default body "Some text." run together without
        // separators, so only Dmitri's message holds this text.
        find(window, LookIn::EntireMessage, "dmitri@example.orgTulipsSome text");
        EXPECT_EQ(results(window), std::vector<TreeNode*>{tulips[2]});
        EXPECT_EQ(marked(), std::vector<TreeNode*>{tulips[2]}) << "a new Find clears the marks";
        window.close();
    });
    EXPECT_TRUE(marked().empty());
}

// The 160 Bulk messages go to the default garden list. Together with the garden and chess mail
// that is far more than 150 nodes, so the search stops at the 151st hit and reports it.
TEST_F(FindWindowTest, TheHitAfterTheHundredAndFiftiethEndsTheSearch) {
    std::vector<MailMessage> many;
    for (int i = 0; i < 160; ++i) {
        many.push_back({"Bulk", "sender" + std::to_string(i) + "@example.org"});
    }
    writeMail("bulk.txt", 19990601, many);
    readGardenAndChess();
    withWindow([&](FindMessagesWindow& window) {
        // An empty text occurs in every text: every node matches.
        find(window, LookIn::MessageText, "", true);
        const std::vector<TreeNode*> found = results(window);
        // The 151st hit is kept in the list, and then the search ends.
        ASSERT_EQ(found.size(), 151u);
        const std::vector<platform::ContainerObject*> tree = main().treePane()->allObjects();
        // Compares the 151 results with the first 151 objects of the tree; the tree has more
        // objects than that, so the range is long enough.
        EXPECT_TRUE(std::equal(found.begin(), found.end(), tree.begin())) << "in tree order";
        window.close();
    });
    // Exactly one message box: the limit is reported once, not once for each further hit.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const auto box = dialogs.messages()[0];
    EXPECT_EQ(box.text, QStringLiteral("More than 150 messages have been found.  Refine your "
                                       "search if you need to."));
    EXPECT_EQ(box.title, QStringLiteral("Find Error"));
    EXPECT_EQ(box.icon, platform::MessageIcon::Information);
    EXPECT_TRUE(marked().empty());
}

// A mailing list matches only an empty text, having no texts to search; its row then shows the
// list's name, not a blank line.
TEST_F(FindWindowTest, AMailingListFoundIsListedUnderItsName) {
    readGardenAndChess();
    withWindow([&](FindMessagesWindow& window) {
        find(window, LookIn::EntireMessage, "", true);
        std::set<QString> listRows;
        for (TreeNode* node : results(window)) {
            // Column 0 of the result row is the text under test; for a list row it must be the
            // list's name.
            const QString subject = window.results()->indexOf(node, 0).data().toString();
            // List rows go into a set, so their order is not checked.
            if (node->isListGroup()) {
                listRows.insert(subject);
            } else {
                EXPECT_EQ(subject, QString::fromStdString(node->subject()));
            }
        }
        // Only the garden and chess lists exist here, since no other mail was written.
        EXPECT_EQ(listRows, (std::set<QString>{QString::fromStdString(kGarden),
                                               QString::fromStdString(MailMessage::kChessList)}));
        window.close();
    });
}

TEST_F(FindWindowTest, OpeningAResultOpensTheNodeOfTheTree) {
    readGardenAndChess();
    // at(1) is the first message under the Seeds thread, Ada's from g3.txt.
    TreeNode* seeds = threadAndMessages("Seeds").at(1);
    ASSERT_EQ(seeds->unreadCount(), 1);
    withWindow([&](FindMessagesWindow& window) {
        // Ada also wrote Roses, which the subject criterion excludes. The thread's From is the
        // list's sender, so only the message node matches both criteria.
        find(window, LookIn::From, "ada@example.org", false, Connective::And, LookIn::Subject,
             "Seeds");
        ASSERT_EQ(results(window), std::vector<TreeNode*>{seeds});
        platform::Container* list = window.results();
        list->setFocus();
        list->setCursoredObject(seeds);
        // Return on the cursored row opens that node of the tree, as opening it in the main window
        // would.
        QTest::keyClick(list, Qt::Key_Return);
        window.close();
    });
    EXPECT_EQ(seeds->unreadCount(), 0) << "opened, so read";
    // The garden list has six messages (two Roses, two Tulips, Seeds, Compost); with Seeds read,
    // five are left unread.
    EXPECT_EQ(listNode(kGarden)->unreadCount(), 5);
}

TEST_F(FindWindowTest, EscapeInAnOpenListClosesOnlyTheList) {
    readGardenAndChess();
    const std::vector<TreeNode*> roses = threadAndMessages("Roses");
    withWindow([&](FindMessagesWindow& window) {
        find(window, LookIn::Subject, "Roses");
        ASSERT_EQ(results(window), roses);
        auto* lookIn =
            platform::FindControl<QComboBox>(&window, FindMessagesWindow::kFirstLookInId);
        lookIn->setFocus();
        lookIn->showPopup();
        QWidget* list = QApplication::activePopupWidget();
        ASSERT_NE(list, nullptr);
        // The Escape goes to the popup's focus widget when it has one, otherwise to the popup
        // itself.
        QTest::keyClick(list->focusWidget() ? list->focusWidget() : list, Qt::Key_Escape);
        EXPECT_FALSE(list->isVisible());
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(results(window), roses);
        EXPECT_EQ(marked(), roses);
        // With the popup gone, this Escape reaches the window and closes it.
        QTest::keyClick(lookIn, Qt::Key_Escape); // now the window's
        EXPECT_FALSE(window.isVisible());
    });
    EXPECT_TRUE(marked().empty());
}

// A text beyond ASCII matches the mail as the panes show it: a UTF-8 message as UTF-8, one that
// is not UTF-8 as Latin-1; the Latin-1 form of the typed text is no byte pattern inside UTF-8
// characters.
TEST_F(FindWindowTest, ATextBeyondAsciiMatchesTheMailAsItIsShown) {
    writeMail("cjk.txt", 19990601, {{"Tea", "wang@example.org", "\u4e2d\u6587\u7684\u90ae\u4ef6"}});
    writeMail("utf8.txt", 19990602, {{"Coffee", "zoe@example.org", "Un caf\u00e9 noir"}});
    writeMail("latin1.txt", 19990603,
              {{"Cream", "jose@example.org", "Une cr\xe8me br\xfbl\xe9, merci"}});
    // Only these three files are read, not the garden and chess mail.
    readMailDirectory();
    // Each row gives the typed text and the subjects it must find; an empty set means no message
    // matches.
    const struct {
        const char* name;
        QString typed;
        std::set<std::string> subjects; // of the messages found
    } rows[] = {
        {"LatinFormOfAUmlautIsNoCjkByte", QStringLiteral("\u00e4"), {}},
        {"LatinFormOfATildeIsNoUtf8Lead", QStringLiteral("\u00c3"), {}},
        {"EAcuteInBothEncodings", QStringLiteral("\u00e9"), {"Coffee", "Cream"}},
        {"LatinText", QStringLiteral("cr\u00e8me br\u00fbl\u00e9"), {"Cream"}},
        {"CjkText", QStringLiteral("\u6587\u7684"), {"Tea"}},
    };
    withWindow([&](FindMessagesWindow& window) {
        // All rows use the same window; find() resets every field on each pass.
        for (const auto& row : rows) {
            find(window, LookIn::MessageText, row.typed);
            std::set<std::string> subjects;
            for (TreeNode* node : results(window)) {
                // The typed text is never empty, so neither a list, which matches only an empty
                // text, nor a thread node is expected here.
                EXPECT_TRUE(node->isMessage()) << row.name;
                subjects.insert(node->subject());
            }
            EXPECT_EQ(subjects, row.subjects) << row.name;
        }
        window.close();
    });
}

// One way of closing the window. The name is also used for the test's name and for printing the
// row.
struct WayOut {
    const char* name;
    std::function<void(FindMessagesWindow&)> close;
};

// Lets gtest print a row by its name rather than as raw bytes.
void PrintTo(const WayOut& row, std::ostream* out) {
    *out << row.name;
}

class FindWayOutTest : public FindWindowTest, public ::testing::WithParamInterface<WayOut> {};

TEST_P(FindWayOutTest, ClearsTheFoundMarks) {
    readGardenAndChess();
    withWindow([&](FindMessagesWindow& window) {
        find(window, LookIn::Subject, "o"); // Compost, Roses, Openings ...
        ASSERT_FALSE(marked().empty());
        // Each row closes the window in its own way; every one must clear the marks afterwards.
        GetParam().close(window);
        EXPECT_FALSE(window.isVisible());
    });
    EXPECT_TRUE(marked().empty());
    // The window has also left the open-window list.
    EXPECT_TRUE(ChildWindows().empty());
}

// The name generator turns each row's name into the test's suffix, so names must be distinct
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Rows, FindWayOutTest,
    ::testing::Values(WayOut{"CloseButton",
                             [](FindMessagesWindow& window) {
                                 ClickControl(window, FindMessagesWindow::kCloseId);
                             }},
                      WayOut{"Escape",
                             [](FindMessagesWindow& window) {
                                 // Escape goes to the result list, which has the focus in normal
                                 // use, not to the window itself.
                                 QTest::keyClick(window.results(), Qt::Key_Escape);
                             }},
                      WayOut{"TitleBar", [](FindMessagesWindow& window) { window.close(); }},
                      WayOut{"ExitClosingTheOpenWindows",
                             [](FindMessagesWindow&) { CloseChildWindows(); }}),
    [](const ::testing::TestParamInfo<WayOut>& row) { return std::string(row.param.name); });

} // namespace
