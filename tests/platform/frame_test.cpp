/*
 * Tests the Frame window and the helpers around it. Menu items, tool bar buttons, accelerators and
 * connected push buttons all reach the handlers as a CommandEvent carrying an id and a source.
 * Handlers are called from the last attached to the first until one returns true, and close and
 * key handlers follow the same rule. Other tests check that an open popup or a focused control
 * takes Escape or Enter before a window accelerator, and that menus and the tool bar can be
 * edited. They also check that modal showing returns the dismissal code, and cover control ids,
 * mnemonic text, font mapping and spin button limits.
 */
#include "platform/frame.h"

#include "platform/controls.h"
#include "resources/resources.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Records the commands it sees; handles those listed.
class RecordingHandler : public CommandHandler {
public:
    // The log is held by reference, so handlers given the same vector write one record of the call
    // order across the chain; handled lists the ids for which command returns true.
    RecordingHandler(std::string name, std::vector<std::string>& log, std::vector<int> handled = {})
        : name_(std::move(name)), log_(log), handled_(std::move(handled)) {}
    bool command(Frame&, const CommandEvent& event) override {
        // Each entry reads "name:id", for example "app:10084".
        log_.push_back(name_ + ":" + std::to_string(event.id));
        // sources is public so a test can compare, after dispatch, where each event came from.
        sources.push_back(event.source);
        // Returning false for an id that is not listed passes the event on to the next handler.
        return std::find(handled_.begin(), handled_.end(), event.id) != handled_.end();
    }
    std::vector<CommandSource> sources;

private:
    std::string name_;
    std::vector<std::string>& log_;
    std::vector<int> handled_;
};

// File holds 10084, a separator, the Open Shortcut submenu 10088 with its single placeholder
// 10407, and Exit 10093 with F3 after a tab; Help holds 10336 and 10142.
resources::MenuEntry TestMenuBar() {
    using resources::MenuItem;
    using resources::Submenu;
    return Submenu(
        1, "",
        {Submenu(2, "&File",
                 {MenuItem(10084, "Open/Merge &file"), resources::MenuSeparator(),
                  Submenu(10088, "Open &Shortcut", {MenuItem(10407, "None")}),
                  MenuItem(10093, "E&xit\tF3")}),
         Submenu(3, "&Help", {MenuItem(10336, "&Using help"), MenuItem(10142, "&About")})});
}

} // namespace

TEST(HandlerChain, LastAttachedSeesFirstAndAHandledEventStops) {
    Frame frame(10000);
    std::vector<std::string> log;
    // The main window's own handler acts on every command and reports it unhandled; the
    // application handler, attached after it, consumes Using help and About.
    RecordingHandler mainWindow("main", log);
    RecordingHandler application("app", log, {10336, 10142});
    frame.commandHandlers().attach(&mainWindow);
    frame.commandHandlers().attach(&application);

    // 10084 is listed by neither handler, so both see it, app first, and dispatch reports false;
    // 10336 and 10142 stop at app and main never sees them.
    EXPECT_FALSE(frame.dispatchCommand(10084));
    EXPECT_TRUE(frame.dispatchCommand(10336));
    EXPECT_TRUE(frame.dispatchCommand(10142));
    EXPECT_EQ(log, (std::vector<std::string>{"app:10084", "main:10084", "app:10336", "app:10142"}));

    log.clear();
    // With app detached, main is the only handler left, and it reports 10336 unhandled.
    frame.commandHandlers().detach(&application);
    EXPECT_FALSE(frame.dispatchCommand(10336));
    EXPECT_EQ(log, (std::vector<std::string>{"main:10336"}));
}

TEST(HandlerChain, AHandlerMayDetachItselfWhileHandling) {
    Frame frame(1);
    std::vector<std::string> log;
    RecordingHandler first("first", log);
    struct SelfRemoving : CommandHandler {
        bool command(Frame& f, const CommandEvent&) override {
            // The chain must survive a detach made during dispatch: removing, attached last, runs
            // first, and first still receives 5; for 6 only first is left.
            f.commandHandlers().detach(this);
            return false;
        }
    } removing;
    frame.commandHandlers().attach(&first);
    frame.commandHandlers().attach(&removing);
    frame.dispatchCommand(5);
    frame.dispatchCommand(6);
    EXPECT_EQ(log, (std::vector<std::string>{"first:5", "first:6"}));
}

TEST(CommandRouting, MenusToolBarButtonsAcceleratorsAndPushButtonsShareCommandIds) {
    Frame frame(10000);
    std::vector<std::string> log;
    RecordingHandler handler("h", log);
    frame.commandHandlers().attach(&handler);
    frame.setMenuBarFrom(TestMenuBar());
    frame.toolBar()->addButtonsFromResource(10000);
    // F3 is bound to 10093, the same id as the Exit menu item, so menu and key reach the handler
    // identically.
    frame.addAccelerator(QKeySequence(Qt::Key_F3), 10093);
    auto* edit = new QLineEdit(&frame);
    frame.setClient(edit);
    // CreateControl gives the button id 10173, and connectButton turns its click into a command
    // with that id.
    auto* ok = CreateControl<QPushButton>(10173, &frame, QStringLiteral("OK"));
    frame.connectButton(ok);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

    frame.menuItem(10084)->trigger();
    frame.toolBar()->button(10231)->click();
    edit->setFocus();
    // The key goes to the focused edit, and the log shows that it still reaches the frame's F3
    // accelerator.
    QTest::keyClick(edit, Qt::Key_F3);
    ok->click();

    // The four paths are triggered in this order, and each arrives once, with its own source
    // recorded in the same position.
    EXPECT_EQ(log, (std::vector<std::string>{"h:10084", "h:10231", "h:10093", "h:10173"}));
    EXPECT_EQ(handler.sources,
              (std::vector<CommandSource>{CommandSource::Menu, CommandSource::ToolBar,
                                          CommandSource::Accelerator, CommandSource::PushButton}));
}

// Where the keyboard goes: the open popup's focus (or the popup), else the focus widget.
QWidget* KeyboardTarget() {
    // While a popup is open it takes the keyboard, so a key has to go to the popup's focus child,
    // or to the popup itself when it has none.
    if (QWidget* popup = QApplication::activePopupWidget()) {
        return popup->focusWidget() ? popup->focusWidget() : popup;
    }
    return QApplication::focusWidget();
}

// Escape as a window's accelerator (close, cancel) comes last: an open list, completion or menu
// closes on it and the window stays; only the next Escape runs the command.
TEST(CommandRouting, EscapeClosesAnOpenPopupBeforeItReachesTheWindow) {
    struct Row {
        const char* name;
        std::function<void(QComboBox&, QLineEdit&, QMenu&)> open;
    };
    // Each row opens a different popup: the combo box's list, the completer's list after typing a,
    // which matches "ab" and "ac", or a context menu.
    const Row rows[] = {
        {"DropDownList", [](QComboBox& list, QLineEdit&, QMenu&) { list.showPopup(); }},
        {"Completion",
         [](QComboBox&, QLineEdit& edit, QMenu&) {
             edit.setFocus();
             QTest::keyClick(&edit, Qt::Key_A);
         }},
        {"ContextMenu", [](QComboBox&, QLineEdit& edit, QMenu& menu) { menu.popup(edit.pos()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Frame frame(1);
        std::vector<std::string> log;
        RecordingHandler handler("h", log);
        frame.commandHandlers().attach(&handler);
        // Escape is bound at window level to 10118.
        frame.addAccelerator(QKeySequence(Qt::Key_Escape), 10118);
        auto* client = new QWidget;
        auto* layout = new QVBoxLayout(client);
        auto* list = new QComboBox;
        list->addItems({QStringLiteral("From:"), QStringLiteral("Subject:")});
        auto* edit = new QLineEdit;
        edit->setCompleter(
            new QCompleter(QStringList{QStringLiteral("ab"), QStringLiteral("ac")}, edit));
        layout->addWidget(list);
        layout->addWidget(edit);
        frame.setClient(client);
        QMenu menu(&frame);
        menu.addAction(QStringLiteral("Copy"));
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        frame.activateWindow();
        list->setFocus();

        row.open(*list, *edit, menu);
        // The popup is taken before Escape, so its visibility can still be checked after it
        // closes.
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr);
        QTest::keyClick(KeyboardTarget(), Qt::Key_Escape);
        EXPECT_FALSE(popup->isVisible());
        EXPECT_TRUE(log.empty()) << "the window saw the popup's Escape";

        // With the popup gone, the second Escape goes to the focus widget and falls through to the
        // window's accelerator.
        QTest::keyClick(KeyboardTarget(), Qt::Key_Escape);
        EXPECT_EQ(log, std::vector<std::string>{"h:10118"});
    }
}

// Enter as a window's accelerator (OK) also comes last: a focused button presses itself, and
// only an Enter that no control took runs the command, from the main or the keypad key.
TEST(CommandRouting, EnterRunsTheWindowsCommandOnlyWhenNoControlTookIt) {
    Frame frame(1);
    std::vector<std::string> log;
    RecordingHandler handler("h", log);
    frame.commandHandlers().attach(&handler);
    // The keypad Enter sent below is expected to run this same Return accelerator.
    frame.addAccelerator(QKeySequence(Qt::Key_Return), 10173);
    auto* client = new QWidget;
    auto* layout = new QVBoxLayout(client);
    auto* edit = new QLineEdit;
    auto* other = CreateControl<QPushButton>(10175, client, QStringLiteral("Help"));
    // autoDefault makes the focused button press itself on Return, so the first Return runs only
    // the button's 10175 and never the window's 10173.
    other->setAutoDefault(true);
    frame.connectButton(other);
    layout->addWidget(edit);
    layout->addWidget(other);
    frame.setClient(client);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

    other->setFocus();
    QTest::keyClick(other, Qt::Key_Return);
    EXPECT_EQ(log, std::vector<std::string>{"h:10175"});
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    // A keypad Enter with KeypadModifier runs the window command just as the main Return key does,
    // which is why 10173 appears twice.
    QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(log, (std::vector<std::string>{"h:10175", "h:10173", "h:10173"}));
}

TEST(CommandRouting, MenuItemsCanBeEnabledCheckedAddedAndRemoved) {
    Frame frame(1);
    frame.setMenuBarFrom(TestMenuBar());
    frame.enableMenuItem(10084, false);
    EXPECT_FALSE(frame.isMenuItemEnabled(10084));
    frame.checkMenuItem(10093, true);
    EXPECT_TRUE(frame.isMenuItemChecked(10093));

    // The shortcut submenu is rebuilt: "None" goes, named items come.
    EXPECT_TRUE(frame.removeMenuItem(10407));
    // A second removal of the same id returns false because the item is already gone.
    EXPECT_FALSE(frame.removeMenuItem(10407));
    // Items are added to the submenu with id 10088 in call order; a count of two shows the
    // placeholder is gone, and index 1 holds the second item added.
    frame.addMenuItem(10088, 10419, QStringLiteral("mail"));
    frame.addMenuItem(10088, 10420, QStringLiteral("lists"));
    EXPECT_EQ(frame.menuItemCount(10088), 2);
    EXPECT_EQ(frame.submenu(10088)->actions().at(1)->text(), QStringLiteral("lists"));
}

TEST(ToolBar, StyleBitmapsAndLocation) {
    Frame frame(10000);
    ToolBar* bar = frame.toolBar();
    bar->addButtonsFromResource(10000);
    ASSERT_NE(bar->button(10025), nullptr);
    // ControlId reads back the id the tool button was created with.
    EXPECT_EQ(ControlId(bar->button(10025)), 10025);

    // Small bitmaps give 20 by 20 icons, and large ones give 40 by 40.
    bar->setSmallBitmaps(true);
    EXPECT_EQ(bar->iconSize(), QSize(20, 20));
    bar->setSmallBitmaps(false);
    EXPECT_EQ(bar->iconSize(), QSize(40, 40));
    bar->setButtonView(ToolBar::ButtonView::Text);
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextOnly);

    frame.show();
    // setLocation chooses the frame's tool bar area; Hidden hides the bar, and a later location
    // shows it again.
    bar->setLocation(ToolBar::Left);
    EXPECT_EQ(frame.toolBarArea(bar), Qt::LeftToolBarArea);
    bar->setLocation(ToolBar::Hidden);
    EXPECT_FALSE(bar->isVisible());
    bar->setLocation(ToolBar::Bottom);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(frame.toolBarArea(bar), Qt::BottomToolBarArea);

    bar->enableButton(10028, false);
    // Disabling one button leaves its neighbour, 10029, enabled.
    EXPECT_FALSE(bar->isButtonEnabled(10028));
    EXPECT_TRUE(bar->isButtonEnabled(10029));
}

TEST(CloseHandler, AConsumingHandlerKeepsTheFrameOpen) {
    Frame frame(1);
    struct AskFirst : CloseHandler {
        bool keepOpen = true;
        int asked = 0;
        // Returning true consumes the close, so Frame::close returns false and the frame stays
        // visible.
        bool closeRequested(Frame&) override {
            ++asked;
            return keepOpen;
        }
    } handler;
    frame.closeHandlers().attach(&handler);
    frame.show();
    EXPECT_FALSE(frame.close());
    EXPECT_TRUE(frame.isVisible());
    handler.keepOpen = false;
    EXPECT_TRUE(frame.close());
    EXPECT_FALSE(frame.isVisible());
    // The handler is asked on each close attempt, the refused one and the accepted one.
    EXPECT_EQ(handler.asked, 2);
}

TEST(KeyHandler, AttachedLastSeesTheKeyFirstAndMayConsumeIt) {
    QLineEdit edit;
    std::vector<std::string> log;
    struct Keys : KeyHandler {
        Keys(std::string n, std::vector<std::string>& l, bool c)
            : name(std::move(n)), log(l), consume(c) {}
        bool keyPressed(QWidget*, const QKeyEvent& event) override {
            log.push_back(name + ":" + event.text().toStdString());
            // Only a handler built with consume set stops the event, and only for Space.
            return consume && event.key() == Qt::Key_Space;
        }
        std::string name;
        std::vector<std::string>& log;
        bool consume;
    } first("first", log, false), second("second", log, true);
    AttachKeyHandler(&edit, &first);
    AttachKeyHandler(&edit, &second);
    QTest::keyClick(&edit, Qt::Key_A);
    QTest::keyClick(&edit, Qt::Key_Space);
    // second, attached last, sees a first and passes it on to first; second consumes Space, so
    // first never sees it and the edit does not insert it.
    EXPECT_EQ(log, (std::vector<std::string>{"second:a", "first:a", "second: "}));
    EXPECT_EQ(edit.text(), QStringLiteral("a")); // the space was consumed
    // Both handlers are detached before they go out of scope, since they were declared after the
    // edit and are destroyed ahead of it.
    DetachKeyHandler(&edit, &second);
    DetachKeyHandler(&edit, &first);
}

TEST(Modal, ShowModallyBlocksOtherWindowsAndReturnsTheDismissalResult) {
    Frame owner(1);
    owner.show();
    Frame dialog(2, &owner);
    bool blockedWhileShown = false;
    // The timer belongs to the dialog and fires inside showModally's loop, where it checks that
    // the dialog is the active modal widget and then dismisses it with 7.
    QTimer::singleShot(0, &dialog, [&] {
        blockedWhileShown = QApplication::activeModalWidget() == &dialog;
        dialog.dismiss(7);
    });
    EXPECT_EQ(dialog.showModally(), 7);
    EXPECT_TRUE(blockedWhileShown);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Closing the frame ends the modal showing with 0; it can be shown again afterwards.
    QTimer::singleShot(0, &dialog, [&] { dialog.close(); });
    EXPECT_EQ(dialog.showModally(), 0);
    QTimer::singleShot(0, &dialog, [&] { dialog.dismiss(3); });
    EXPECT_EQ(dialog.showModally(), 3);
}

// Shown modally to its owner, a frame holds the owner's input (its controls, its accelerators,
// its tool windows, its title bar's close) and leaves the windows the owner owns usable.
TEST(Modal, ModalToTheOwnerHoldsOnlyTheOwner) {
    Frame owner(1);
    auto* ownerButton = new QPushButton(QStringLiteral("owner"), &owner);
    owner.setCentralWidget(ownerButton);
    std::vector<std::string> log;
    RecordingHandler commands("owner", log);
    owner.commandHandlers().attach(&commands);
    owner.addAccelerator(QKeySequence(Qt::Key_F3), 10093);
    // The tool window belongs to the owner's input and is expected to be blocked, while
    // helpWindow, a Frame owned by the owner, is expected to stay usable.
    auto* tool = new QWidget(&owner, Qt::Tool);
    auto* toolButton = new QPushButton(QStringLiteral("tool"), tool);
    Frame helpWindow(3, &owner);
    auto* helpButton = new QPushButton(QStringLiteral("help"), &helpWindow);
    helpWindow.setCentralWidget(helpButton);
    owner.show();
    tool->show();
    helpWindow.show();

    int ownerClicks = 0;
    int toolClicks = 0;
    int helpClicks = 0;
    QObject::connect(ownerButton, &QPushButton::clicked, [&] { ++ownerClicks; });
    QObject::connect(toolButton, &QPushButton::clicked, [&] { ++toolClicks; });
    QObject::connect(helpButton, &QPushButton::clicked, [&] { ++helpClicks; });

    Frame dialog(2, &owner);
    bool ownerStayed = false;
    QTimer::singleShot(0, &dialog, [&] {
        // Owner modality does not make the dialog modal to the whole application, so no active
        // modal widget is reported.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no other window is held";
        QTest::mouseClick(ownerButton, Qt::LeftButton);
        QTest::mouseClick(toolButton, Qt::LeftButton);
        QTest::mouseClick(helpButton, Qt::LeftButton);
        // The user brings the owner to the front (through the window manager) and presses its
        // accelerator, or closes it from its title bar.
        owner.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&owner));
        QTest::keyClick(ownerButton, Qt::Key_F3);
        QCloseEvent close;
        // Marked spontaneous, the close reaches the owner as a close from the title bar would.
        QSpontaneKeyEvent::setSpontaneous(&close);
        qApp->notify(&owner, &close); // as the window system delivers it
        // A close event that is not accepted means the owner refused to close while the dialog
        // held it.
        ownerStayed = !close.isAccepted();
        dialog.dismiss(5);
    });
    EXPECT_EQ(dialog.showModally(Frame::Modality::Owner), 5);
    EXPECT_EQ(ownerClicks, 0);
    EXPECT_EQ(toolClicks, 0);
    EXPECT_EQ(helpClicks, 1);
    EXPECT_TRUE(log.empty()) << "the owner's accelerator waits";
    EXPECT_TRUE(ownerStayed);

    // Once the frame has closed, the owner takes input again.
    QTest::mouseClick(ownerButton, Qt::LeftButton);
    // Once showModally has returned, the owner's button responds again.
    EXPECT_EQ(ownerClicks, 1);
    // commands was declared after the owner and is destroyed first, so it is detached before then.
    owner.commandHandlers().detach(&commands);
}

TEST(Controls, IdsFindControlsAndMnemonicsConvert) {
    QWidget root;
    auto* edit = CreateControl<QLineEdit>(10162, &root);
    EXPECT_EQ(FindControl<QLineEdit>(&root, 10162), edit);
    // FindControl needs both the id and the type to match: the same id looked up as a QPushButton
    // gives null.
    EXPECT_EQ(FindControl<QPushButton>(&root, 10162), nullptr);
    EXPECT_EQ(FindControl<QLineEdit>(&root, 99), nullptr);
    EXPECT_EQ(MnemonicText("~Ok"), QStringLiteral("&Ok"));
    // ~ becomes the mnemonic &, and a literal & is doubled so it shows as text: "Remove & ~Delete"
    // becomes "Remove && &Delete".
    EXPECT_EQ(MnemonicText("Remove & ~Delete"), QStringLiteral("Remove && &Delete"));
}

TEST(Controls, FontFacesOfTheSettingsMapToFontconfigFamilies) {
    // Helv and System map to sans-serif and Courier to monospace; other names such as DejaVu Serif
    // pass through unchanged, and the point size is kept.
    EXPECT_EQ(MakeFont("Helv", 8).family(), QStringLiteral("sans-serif"));
    EXPECT_EQ(MakeFont("System", 10).family(), QStringLiteral("sans-serif"));
    EXPECT_EQ(MakeFont("Courier", 9).family(), QStringLiteral("monospace"));
    EXPECT_EQ(MakeFont("Helv", 8).pointSize(), 8);
    EXPECT_EQ(MakeFont("DejaVu Serif", 12).family(), QStringLiteral("DejaVu Serif"));
}

TEST(Controls, NumericSpinButtonKeepsItsRangeAndDigits) {
    // The arguments are the minimum 40, the maximum 255 and at most 3 digits.
    NumericSpinButton spin(40, 255, 3);
    // Values outside the range are clamped: 300 becomes 255, and 10 becomes 40.
    spin.setValue(300);
    EXPECT_EQ(spin.value(), 255);
    spin.setValue(10);
    EXPECT_EQ(spin.value(), 40);
    spin.selectAll();
    // Typing four digits over the selected text still leaves at most three characters.
    QTest::keyClicks(&spin, "1234");
    EXPECT_LE(spin.text().size(), 3);
}
