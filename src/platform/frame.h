#pragma once
// A frame window made from a resource id: its title, icon, menu bar, accelerator table and
// tool bar come from the resources of that id. Commands from menus, tool-bar buttons,
// accelerators and push buttons go to the frame's chain of command handlers.

#include "platform/handlers.h"

#include <QHash>
#include <QMainWindow>
#include <QPoint>
#include <QSet>
#include <QToolBar>

#include <memory>

class QAction;
class QEventLoop;
class QMenu;
class QToolButton;
class QAbstractButton;

namespace resources {
struct MenuEntry;
}

namespace platform {

class Frame;

// A tool bar of command buttons. Each button's command id is also its 40 x 40 bitmap id and
// its fly-over text id.
class ToolBar : public QToolBar {
    Q_OBJECT
public:
    ToolBar(Frame* frame, int id);

    enum class ButtonView { Bitmap, Text, BitmapAndText };
    // Where the tool bar stands: the program's location codes.
    enum Location { Top = 0, Bottom = 1, Left = 2, Right = 3, Floating = 4, Hidden = 5 };

    void addButton(int command, const QString& text, int smallBitmap);
    // Adds the buttons of a tool-bar resource, in order.
    void addButtonsFromResource(int toolBarId);
    void removeButton(int command);
    QToolButton* button(int command) const;
    QAction* buttonAction(int command) const;

    void enableButton(int command, bool enabled);
    bool isButtonEnabled(int command) const;

    void setButtonView(ButtonView view);
    ButtonView buttonView() const { return view_; }
    // Small bitmaps are the 20 x 20 ones of each button, large the 40 x 40 ones.
    void setSmallBitmaps(bool small);
    bool smallBitmaps() const { return small_; }

    // Places the tool bar along a side of the frame, hides it, or (Floating) puts it in a tool
    // window of its own: a window of the frame that the window manager frames, moves and
    // minimises with the frame, shown while the frame is.
    void setLocation(int location);
    int location() const { return location_; }
    // The floating position: the lower-left corner of the tool window's frame on the desktop.
    QPoint floatingPosition() const;
    void setFloatingPosition(const QPoint& lowerLeft);
    // The tool window the tool bar floats in (null until it first floats).
    QWidget* floatingWindow() const { return floatingWindow_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Button {
        QAction* action;
        int smallBitmap;
    };
    void applyBitmaps();

    QWidget* makeFloatingWindow();
    void dock(Qt::ToolBarArea area);
    void floatInWindow();
    void showFloatingWindow();

    Frame* frame_;
    QWidget* floatingWindow_ = nullptr;
    QHash<int, Button> buttons_;
    ButtonView view_ = ButtonView::BitmapAndText;
    bool small_ = false;
    int location_ = Top;
};

class Frame : public QMainWindow {
    Q_OBJECT
public:
    // A top-level frame with a resource id. Its owner (may be null) is the window that a modal
    // showing blocks and that the frame stays above. The title is string resource `id` when
    // there is one, the icon bitmap `id` when there is one.
    explicit Frame(int id, QWidget* owner = nullptr);
    ~Frame() override;

    int id() const { return id_; }
    void setOwner(QWidget* owner);

    // ---- handlers ----
    HandlerChain<CommandHandler>& commandHandlers() { return commandHandlers_; }
    HandlerChain<CloseHandler>& closeHandlers() { return closeHandlers_; }
    HandlerChain<HelpHandler>& helpHandlers() { return helpHandlers_; }

    // Delivers a command to the handler chain; true when a handler handled it.
    bool dispatchCommand(int id, CommandSource source = CommandSource::Program);
    // Makes a push button send its command id (the button's resource id unless given).
    void connectButton(QAbstractButton* button, int command = 0);
    // Delivers a help request for the control with the focus, as F1 does.
    bool requestHelp();

    // ---- menu bar ----
    void setMenuBarFromResource(int menuBarId);
    void setMenuBarFrom(const resources::MenuEntry& bar);
    QAction* menuItem(int id) const;
    QMenu* submenu(int id) const;
    void enableMenuItem(int id, bool enabled);
    bool isMenuItemEnabled(int id) const;
    void checkMenuItem(int id, bool checked);
    bool isMenuItemChecked(int id) const;
    // Disables or enables the whole menu bar, as while a job runs. Enabling gives every
    // submenu back the state enableMenuItem gave it (the toolkit would enable them all).
    void setMenuBarEnabled(bool enabled);
    // Adds an item at the end of submenu `submenuId`; removes an item (false when absent).
    void addMenuItem(int submenuId, int id, const QString& text);
    bool removeMenuItem(int id);
    int menuItemCount(int submenuId) const;

    // ---- accelerators ----
    void setAcceleratorsFromResource(int tableId);
    // Escape and Enter (Return or the keypad's Enter) belong first to the control that has the
    // focus: the window runs their command only for a key that no control took.
    void addAccelerator(const QKeySequence& keys, int command);

    // ---- tool bar ----
    // The frame's tool bar, made on first use at the top.
    ToolBar* toolBar();
    bool hasToolBar() const { return toolBar_ != nullptr; }

    // ---- client area ----
    void setClient(QWidget* client);
    // Sizes the frame so that its client area holds the client's minimum size.
    void sizeToClient();
    // Keeps the frame at the size it has (and any size a placement gives it later): the user can
    // neither resize nor maximise it, and the window manager leaves out its resize handle.
    void keepSize();

    // ---- showing ----
    // What a modal frame holds: every other window, or only its owner (with the owner's menus
    // and tool windows, and the owners above it while they are held too), so that the windows
    // the owner owns (help, a message window opened from the frame) stay usable.
    enum class Modality { Application, Owner };
    // Shows the frame modally, and returns when it has been dismissed or closed, with the
    // dismissal's result (0 after a close).
    int showModally(Modality modality = Modality::Application);
    bool isShownModally() const { return modalLoop_ != nullptr; }
    // Hides the frame and ends its modal showing with `result`.
    void dismiss(int result);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void addMenuEntries(QMenu* menu, const resources::MenuEntry& entry);
    QAction* makeMenuAction(QMenu* menu, int id, const QString& text);

    int id_;
    HandlerChain<CommandHandler> commandHandlers_;
    HandlerChain<CloseHandler> closeHandlers_;
    HandlerChain<HelpHandler> helpHandlers_;
    QMultiHash<int, QAction*> menuActions_;
    QHash<int, QMenu*> submenus_;
    // Submenus disabled through enableMenuItem.
    QSet<int> disabledSubmenus_;
    ToolBar* toolBar_ = nullptr;
    // The commands of the Escape and Enter accelerators, 0 for none.
    int escapeCommand_ = 0;
    int enterCommand_ = 0;
    QEventLoop* modalLoop_ = nullptr;
    int modalResult_ = 0;
};

// The frame that holds a widget, or nullptr.
Frame* FrameOf(QWidget* widget);

} // namespace platform
