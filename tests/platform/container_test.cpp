/*
 * Tests Container, a tree view of ContainerObject nodes, together with ContainerCursor and
 * Container::Fill. The fixture uses one Fill to build two lists, each with a thread, where the
 * first thread holds two messages. The tree owns these nodes, so it deletes them. Each Node logs
 * the selection, opening and expansion callbacks it receives and counts its own destruction into
 * the fixture. The tests cover tree order, one object in several containers, deletion from all of
 * them, selection and focus handling, text and children made on demand, and a large bulk fill.
 */
#include "platform/container.h"

#include <QApplication>
#include <QFocusEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace platform;

namespace {

// A node that records the events the containers report about it.
class Node : public ContainerObject {
public:
    // from is the sender shown in a details column. log may be null for nodes no test watches.
    explicit Node(const char* name, std::vector<std::string>* log = nullptr, QString from = {})
        : ContainerObject(QString::fromUtf8(name)), from(std::move(from)), log_(log) {}
    // The fixture sets destroyed; counting here lets a test see how many nodes a single delete
    // took down, children included.
    ~Node() override {
        if (destroyed) {
            ++*destroyed;
        }
    }
    void selectionChanged(Container& c, bool acquired) override {
        record(c, acquired ? "selected" : "deselected");
    }
    void opened(Container& c) override { record(c, "opened"); }
    void expanded(Container& c) override { record(c, "expanded"); }
    void collapsed(Container& c) override { record(c, "collapsed"); }

    QString from;
    int* destroyed = nullptr;

private:
    // Entries read as the node's text, the event and the container's objectName; the expected
    // strings show that name as id followed by the container's id.
    void record(Container& c, const char* what) {
        if (log_) {
            log_->push_back(text().toStdString() + " " + what + " in " +
                            c.objectName().toStdString());
        }
    }
    std::vector<std::string>* log_;
};

std::vector<std::string> Texts(const std::vector<ContainerObject*>& objects) {
    std::vector<std::string> texts;
    for (ContainerObject* o : objects) {
        texts.push_back(o->text().toStdString());
    }
    return texts;
}

} // namespace

class ContainerTest : public ::testing::Test {
protected:
    // list > thread > two messages, and a second list with one thread.
    void SetUp() override {
        // With ownership on, the tree deletes its nodes when it goes, so the raw nodes made below
        // need no cleanup of their own.
        tree.setOwnsObjects(true);
        Container::Fill fill(tree);
        // The counter is wired up before anything is added, so that every deletion, including the
        // tree's own at teardown, is counted.
        for (Node* n : {list1, thread1, m1, m2, list2, thread2}) {
            n->destroyed = &destroyed;
        }
        // add with no parent puts a node at top level. Here each parent is added before its
        // children.
        fill.add(list1);
        fill.add(thread1, list1);
        fill.add(m1, thread1);
        fill.add(m2, thread1);
        fill.add(list2);
        fill.add(thread2, list2);
    }

    std::vector<std::string> log;
    int destroyed = 0;
    // Declared after log and destroyed, so it is destroyed before them, and the node destructors
    // it triggers still write to live members.
    Container tree{10014};
    // Member initialisers run before SetUp, so the nodes exist when SetUp adds them.
    Node* list1 = new Node("list1", &log);
    Node* thread1 = new Node("thread1", &log);
    Node* m1 = new Node("m1", &log, QStringLiteral("ann@example.org"));
    Node* m2 = new Node("m2", &log, QStringLiteral("bob@example.org"));
    Node* list2 = new Node("list2", &log);
    Node* thread2 = new Node("thread2", &log);
};

TEST_F(ContainerTest, TreeOrderWalksParentsBeforeTheirChildren) {
    EXPECT_EQ(Texts(tree.allObjects()),
              (std::vector<std::string>{"list1", "thread1", "m1", "m2", "list2", "thread2"}));
    EXPECT_EQ(tree.objectCount(), 6);
    EXPECT_EQ(tree.parentOf(m2), thread1);
    // Top-level objects have no parent, so parentOf returns nullptr.
    EXPECT_EQ(tree.parentOf(list1), nullptr);
    EXPECT_EQ(tree.childCount(thread1), 2);

    ContainerCursor cursor(tree);
    std::vector<ContainerObject*> walked;
    // The cursor visits objects in the same parent-first order as allObjects.
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
        walked.push_back(cursor.current());
    }
    EXPECT_EQ(walked, tree.allObjects());
    // setToLast reports whether there is a last object. From thread2, stepping back goes to list2
    // and then crosses into the previous subtree's deepest child, m2.
    ASSERT_TRUE(cursor.setToLast());
    EXPECT_EQ(cursor.current(), thread2);
    cursor.setToPrevious();
    EXPECT_EQ(cursor.current(), list2);
    cursor.setToPrevious();
    EXPECT_EQ(cursor.current(), m2);
}

TEST_F(ContainerTest, OneObjectStandsInTwoContainers) {
    Container details(10015);
    details.setView(Container::View::Details);
    // A column is a header plus a function from object to text; the cast holds because only Nodes
    // are added here.
    details.addColumn({QStringLiteral("From"),
                       [](const ContainerObject& o) { return static_cast<const Node&>(o).from; }});
    // Each message goes to the top level of details while staying under thread1 in tree.
    for (ContainerObject* message : tree.childrenOf(thread1)) {
        details.addObject(message);
    }
    EXPECT_EQ(details.objectCount(), 2);
    EXPECT_TRUE(tree.contains(m1) && details.contains(m1));
    // The From column is the only one added, so it is column 0.
    EXPECT_EQ(details.model()->data(details.indexOf(m2, 0)).toString(),
              QStringLiteral("bob@example.org"));

    // Taking a node out of the detail list leaves it in the tree; deleting the tree's nodes
    // takes them out of the detail list before they go.
    details.removeObject(m1);
    EXPECT_TRUE(tree.contains(m1));
    EXPECT_FALSE(details.contains(m1));
    // m2 is still in details, so deleting the tree's objects removes it there too, along with its
    // model row.
    tree.deleteAllObjects();
    EXPECT_EQ(destroyed, 6);
    EXPECT_EQ(details.objectCount(), 0);
    EXPECT_EQ(details.model()->rowCount(), 0);
}

TEST_F(ContainerTest, DeletingANodeTakesItOutOfEveryContainer) {
    Container details(10015);
    details.addObject(m1);
    details.addObject(m2);
    // A plain delete, made through no container, still removes the node from both containers.
    delete m1;
    EXPECT_EQ(tree.childCount(thread1), 1);
    EXPECT_EQ(details.objectCount(), 1);
    // Deleting thread1 also deletes its remaining child m2: m1, thread1 and m2 make 3.
    tree.deleteObject(thread1); // with its remaining message
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(details.objectCount(), 0);
    EXPECT_EQ(Texts(tree.allObjects()), (std::vector<std::string>{"list1", "list2", "thread2"}));
}

TEST_F(ContainerTest, SelectionExpansionAndOpeningReachTheObjects) {
    tree.setSelectionPolicy(Container::SelectionPolicy::Single);
    tree.show();
    tree.expandObject(list1);
    EXPECT_TRUE(tree.isExpanded(list1));
    tree.setSelected(thread1, true);
    tree.setSelected(list2, true); // single selection: thread1 loses it
    EXPECT_EQ(tree.firstSelected(), list2);
    tree.collapseObject(list1);
    // Callbacks fire as each state changes. A single selection reports the loss on thread1 before
    // the gain on list2.
    EXPECT_EQ(
        log, (std::vector<std::string>{"list1 expanded in id10014", "thread1 selected in id10014",
                                       "thread1 deselected in id10014", "list2 selected in id10014",
                                       "list1 collapsed in id10014"}));

    log.clear();
    // Return opens the cursored object, so the open is the last entry in the log.
    tree.setCursoredObject(list2);
    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_Return);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "list2 opened in id10014");
}

TEST_F(ContainerTest, AClickBesideTheRowsKeepsTheSingleSelection) {
    // The commands of a window stay enabled for the selected object: a click on the empty
    // part of the view, or a Ctrl-click on the row, must leave them something to act on.
    tree.setSelectionPolicy(Container::SelectionPolicy::Single);
    tree.resize(300, 400);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    tree.setSelected(list2, true);
    const QRect row = tree.visualRect(tree.indexOf(list2));
    // The tree is not expanded, so list2 is the last of two rows, and a point 100 pixels below it
    // lies in the empty part of a 400-pixel-high view.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(row.center().x(), row.bottom() + 100));
    EXPECT_EQ(tree.firstSelected(), list2);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::ControlModifier, row.center());
    EXPECT_EQ(tree.firstSelected(), list2);
    // A click on another row still moves the selection there.
    const QRect first = tree.visualRect(tree.indexOf(list1));
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    EXPECT_EQ(tree.firstSelected(), list1);
}

TEST_F(ContainerTest, OnlyTheUserGivingTheFocusPutsTheCursorOnTheFirstRow) {
    tree.setSelectionPolicy(Container::SelectionPolicy::Single);
    tree.setFocusSelects(true);
    // Activating the window (or closing a popup) leaves a view without a cursor as it was.
    for (Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason}) {
        // Sending the event directly lets the test choose the focus reason without a real window
        // change.
        QFocusEvent focusIn(QEvent::FocusIn, reason);
        QApplication::sendEvent(&tree, &focusIn);
        EXPECT_EQ(tree.cursoredObject(), nullptr) << reason;
        EXPECT_EQ(tree.firstSelected(), nullptr) << reason;
    }
    // Tabbing into it puts the cursor on the first row, which is then the selected one too.
    QFocusEvent tabIn(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&tree, &tabIn);
    EXPECT_EQ(tree.cursoredObject(), list1);
    EXPECT_EQ(tree.firstSelected(), list1);
}

TEST_F(ContainerTest, SelectedCursorVisitsOnlySelectedObjectsInTreeOrder) {
    tree.setSelectionPolicy(Container::SelectionPolicy::Multiple);
    tree.setSelected(thread2, true);
    tree.setSelected(m1, true);
    ContainerCursor cursor(tree, ContainerCursor::Filter::Selected);
    std::vector<ContainerObject*> walked;
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
        walked.push_back(cursor.current());
    }
    // Selection order was thread2 then m1, but both the cursor and selectedObjects return tree
    // order.
    EXPECT_EQ(walked, (std::vector<ContainerObject*>{m1, thread2}));
    EXPECT_EQ(tree.selectedObjects(), walked);
}

TEST_F(ContainerTest, AFillKeepsExpandedNodesOpenAndSingleAddsInsertInPlace) {
    tree.show();
    tree.expandObject(list1);
    // thread3 has no log. It is added under list1 by a second Fill after list1 was expanded.
    auto* thread3 = new Node("thread3");
    {
        Container::Fill fill(tree);
        fill.add(thread3, list1);
    }
    EXPECT_TRUE(tree.isExpanded(list1));
    auto* m0 = new Node("m0");
    // The third argument names the child to insert after. nullptr appends at the end (m0 last),
    // and m1 places m1.5 right after it.
    tree.addObject(m0, thread1, nullptr);
    auto* m15 = new Node("m1.5");
    tree.addObject(m15, thread1, m1);
    EXPECT_EQ(Texts(tree.childrenOf(thread1)),
              (std::vector<std::string>{"m1", "m1.5", "m2", "m0"}));
    // The model's row count agrees with childrenOf, so single adds reach the model too.
    EXPECT_EQ(tree.model()->rowCount(tree.indexOf(thread1)), 4);
}

TEST_F(ContainerTest, OpeningAndClosingEverythingReportsEachObjectItChanges) {
    tree.show();
    tree.expandObject(list2);
    log.clear();
    tree.expandEverything();
    // Every object with children opens, in tree order; list2 was open already and the
    // messages have nothing to open.
    EXPECT_EQ(log, (std::vector<std::string>{"list1 expanded in id10014",
                                             "thread1 expanded in id10014"}));
    for (ContainerObject* parent : {list1, thread1, list2}) {
        EXPECT_TRUE(tree.isExpanded(parent));
    }
    // thread2 has no children, so expandEverything leaves it closed.
    EXPECT_FALSE(tree.isExpanded(thread2));
    // Rows without children are never counted as open.
    EXPECT_TRUE(tree.model()->flags(tree.indexOf(m1)) & Qt::ItemNeverHasChildren);
    EXPECT_FALSE(tree.model()->flags(tree.indexOf(thread1)) & Qt::ItemNeverHasChildren);

    log.clear();
    tree.collapseEverything();
    EXPECT_EQ(
        log, (std::vector<std::string>{"list1 collapsed in id10014", "thread1 collapsed in id10014",
                                       "list2 collapsed in id10014"}));
    for (ContainerObject* parent : {list1, thread1, list2}) {
        EXPECT_FALSE(tree.isExpanded(parent));
    }

    // A row that gains a child can be opened.
    tree.addObject(new Node("reply"), m1);
    EXPECT_FALSE(tree.model()->flags(tree.indexOf(m1)) & Qt::ItemNeverHasChildren);
    tree.expandEverything();
    EXPECT_TRUE(tree.isExpanded(m1));
}

TEST_F(ContainerTest, EmptiedAndRefilledTreesKeepTheirStructure) {
    tree.show();
    tree.expandEverything();
    // A single removal frees its entries while the others stay.
    tree.removeObject(thread1);
    QApplication::processEvents();
    EXPECT_EQ(Texts(tree.allObjects()), (std::vector<std::string>{"list1", "list2", "thread2"}));
    // thread1 comes back without its old children; only m2 is put back under it, so it has one
    // row.
    tree.addObject(thread1, list1);
    tree.addObject(m2, thread1);
    EXPECT_EQ(tree.parentOf(m2), thread1);
    EXPECT_EQ(tree.model()->rowCount(tree.indexOf(thread1)), 1);

    // Emptying frees every entry; a new fill starts afresh.
    tree.removeAllObjects();
    QApplication::processEvents();
    EXPECT_EQ(tree.objectCount(), 0);
    {
        Container::Fill fill(tree);
        fill.add(list2);
        fill.add(thread2, list2);
        // m1 comes back under a new parent.
        fill.add(m1, thread2);
    }
    EXPECT_EQ(Texts(tree.allObjects()), (std::vector<std::string>{"list2", "thread2", "m1"}));
    // Index and parent agree both ways: thread2's first child row is m1, and m1's parent index is
    // thread2's.
    EXPECT_EQ(tree.model()->index(0, 0, tree.indexOf(thread2)), tree.indexOf(m1));
    EXPECT_EQ(tree.model()->parent(tree.indexOf(m1)), tree.indexOf(thread2));
    // The objects taken out and not put back belong to nobody now.
    for (ContainerObject* loose : {list1, thread1, m2}) {
        delete loose;
    }
}

// An object whose text is made only when something asks for it.
class LateLabel : public ContainerObject {
public:
    explicit LateLabel(int* made) : ContainerObject(TextOnDemand{}, 0), made_(made) {}

protected:
    // Counts each call, so the test can tell whether, and how often, the text was made.
    QString makeText() const override {
        ++*made_;
        return QStringLiteral("made");
    }

private:
    int* made_;
};

TEST(Container, ATextOnDemandIsMadeOnceWhenFirstAskedFor) {
    Container tree(1);
    tree.setOwnsObjects(true);
    int made = 0;
    auto* late = new LateLabel(&made);
    auto* renamed = new LateLabel(&made);
    tree.addObject(late);
    tree.addObject(renamed);
    // Adding objects does not ask for their text.
    EXPECT_EQ(made, 0);
    EXPECT_EQ(tree.model()->data(tree.indexOf(late)).toString(), QStringLiteral("made"));
    EXPECT_EQ(late->text(), QStringLiteral("made"));
    // Both the model and text() read the text, yet makeText ran only once, so the result is kept.
    EXPECT_EQ(made, 1);
    renamed->setText(QStringLiteral("set"));
    EXPECT_EQ(tree.model()->data(tree.indexOf(renamed)).toString(), QStringLiteral("set"));
    // setText before any request replaces the on-demand text, so makeText is never called for
    // renamed.
    EXPECT_EQ(made, 1);
}

TEST_F(ContainerTest, TextAndIconChangesReachTheView) {
    m1->setText(QStringLiteral("renamed"));
    EXPECT_EQ(tree.model()->data(tree.indexOf(m1)).toString(), QStringLiteral("renamed"));
    m1->setIconId(10080);
    // Changing the icon id gives the row a decoration.
    EXPECT_FALSE(tree.model()->data(tree.indexOf(m1), Qt::DecorationRole).isNull());
}

TEST(Container, BulkFillOfAHundredThousandNodes) {
    Container tree(1);
    tree.setOwnsObjects(true);
    {
        Container::Fill fill(tree);
        for (int list = 0; list < 100; ++list) {
            auto* listNode = new ContainerObject(QStringLiteral("list %1").arg(list));
            fill.add(listNode);
            for (int thread = 0; thread < 100; ++thread) {
                auto* threadNode = new ContainerObject(QStringLiteral("thread"));
                fill.add(threadNode, listNode);
                for (int message = 0; message < 9; ++message) {
                    fill.add(new ContainerObject(QStringLiteral("m")), threadNode);
                }
            }
        }
    }
    // 100 lists with 100 threads each and 9 messages per thread: 100 + 10000 + 90000 = 100100
    // nodes.
    EXPECT_EQ(tree.objectCount(), 100 + 100 * 100 + 100 * 100 * 9);
    // Only the 100 lists are top-level rows.
    EXPECT_EQ(tree.model()->rowCount(), 100);
    tree.show();
    tree.expandEverything();
    QApplication::processEvents();
    // The last object in tree order is a message of the last thread, so its parent is that thread,
    // which expandEverything opened.
    EXPECT_TRUE(tree.isExpanded(tree.lastObject() ? tree.parentOf(tree.lastObject()) : nullptr));
}

// A folder-like object that finds its children only when the user expands it.
class LazyNode : public ContainerObject {
public:
    explicit LazyNode(int childrenToFind)
        : ContainerObject(QStringLiteral("lazy")), childrenToFind_(childrenToFind) {}
    // Until it has searched, the node claims it may have children, so the view offers an expander;
    // after the search, only real children count.
    bool mayHaveChildren() const override { return !searched_; }
    // Expanding triggers the search, and the children found are added under this node from inside
    // the callback.
    void expanded(Container& c) override {
        searched_ = true;
        for (int i = 0; i < childrenToFind_; ++i) {
            c.addObject(new ContainerObject(QStringLiteral("found")), this);
        }
        // When nothing is found, the node closes itself again, and refreshExpanders lets the view
        // drop its expander now that mayHaveChildren returns false.
        if (childrenToFind_ == 0) {
            c.collapseObject(this);
            c.refreshExpanders();
        }
    }

private:
    int childrenToFind_;
    bool searched_ = false;
};

TEST(Container, AnObjectThatMayHaveChildrenCanBeExpandedByTheUser) {
    Container tree(1);
    tree.setOwnsObjects(true);
    auto* withChildren = new LazyNode(2);
    auto* empty = new LazyNode(0);
    tree.addObject(withChildren);
    tree.addObject(empty);
    tree.addObject(new ContainerObject(QStringLiteral("plain")));
    tree.show();
    QApplication::processEvents();
    // A lazy node with no children yet reports children, while the plain object reports none.
    EXPECT_TRUE(tree.model()->hasChildren(tree.indexOf(withChildren)));
    EXPECT_FALSE(tree.model()->hasChildren(tree.indexOf(tree.lastObject())));

    tree.setFocus();
    tree.setCursoredObject(withChildren);
    QTest::keyClick(&tree, Qt::Key_Right); // the expander's key
    EXPECT_TRUE(tree.isExpanded(withChildren));
    // Both children were added during the expansion itself.
    EXPECT_EQ(tree.childCount(withChildren), 2);

    tree.setCursoredObject(empty);
    QTest::keyClick(&tree, Qt::Key_Right);
    // After its empty search, the node is closed and reports no children.
    EXPECT_FALSE(tree.isExpanded(empty));
    EXPECT_FALSE(tree.model()->hasChildren(tree.indexOf(empty)));
}
