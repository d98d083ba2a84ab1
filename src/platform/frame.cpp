#include "platform/frame.h"

#include "platform/controls.h"
#include "platform/geometry.h"
#include "platform/help.h"
#include "resources/resources.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace platform {

// ---------------------------------------------------------------- ToolBar

ToolBar::ToolBar(Frame* frame, int id) : QToolBar(frame), frame_(frame) {
    SetControlId(this, id);
    setMovable(true);
    // Floating is a location of the settings, in a window of its own (setLocation); the
    // toolkit's own floating tool bar is a window the window manager does not handle.
    setFloatable(false);
    setButtonView(ButtonView::BitmapAndText);
    frame->installEventFilter(this);
}

void ToolBar::addButton(int command, const QString& text, int smallBitmap) {
    QAction* action = addAction(text);
    action->setData(command);
    connect(action, &QAction::triggered, this,
            [this, command] { frame_->dispatchCommand(command, CommandSource::ToolBar); });
    buttons_.insert(command, Button{action, smallBitmap});
    if (QWidget* widget = widgetForAction(action)) {
        SetControlId(widget, command);
    }
    applyBitmaps();
}

void ToolBar::addButtonsFromResource(int toolBarId) {
    for (const resources::ToolBarButtonEntry& entry : resources::FindToolBar(toolBarId)) {
        addButton(entry.command, QString::fromUtf8(entry.text), entry.smallBitmap);
    }
}

void ToolBar::removeButton(int command) {
    auto it = buttons_.find(command);
    if (it == buttons_.end()) {
        return;
    }
    removeAction(it->action);
    delete it->action;
    buttons_.erase(it);
}

QAction* ToolBar::buttonAction(int command) const {
    auto it = buttons_.find(command);
    return it == buttons_.end() ? nullptr : it->action;
}

QToolButton* ToolBar::button(int command) const {
    QAction* action = buttonAction(command);
    return action ? qobject_cast<QToolButton*>(widgetForAction(action)) : nullptr;
}

void ToolBar::enableButton(int command, bool enabled) {
    if (QAction* action = buttonAction(command)) {
        action->setEnabled(enabled);
    }
}

bool ToolBar::isButtonEnabled(int command) const {
    QAction* action = buttonAction(command);
    return action && action->isEnabled();
}

void ToolBar::setButtonView(ButtonView view) {
    view_ = view;
    switch (view) {
    case ButtonView::Bitmap:
        setToolButtonStyle(Qt::ToolButtonIconOnly);
        break;
    case ButtonView::Text:
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        break;
    case ButtonView::BitmapAndText:
        setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        break;
    }
}

void ToolBar::setSmallBitmaps(bool small) {
    small_ = small;
    applyBitmaps();
}

void ToolBar::applyBitmaps() {
    const int size = small_ ? 20 : 40;
    setIconSize(QSize(size, size));
    for (auto it = buttons_.begin(); it != buttons_.end(); ++it) {
        const int bitmap = small_ ? it->smallBitmap : it.key();
        it->action->setIcon(ToolBarIcon(bitmap, size));
    }
}

void ToolBar::setLocation(int location) {
    location_ = location;
    switch (location) {
    case Floating:
        floatInWindow();
        break;
    case Bottom:
        dock(Qt::BottomToolBarArea);
        break;
    case Left:
        dock(Qt::LeftToolBarArea);
        break;
    case Right:
        dock(Qt::RightToolBarArea);
        break;
    default:
        dock(Qt::TopToolBarArea);
        break;
    }
    setVisible(location != Hidden);
}

QWidget* ToolBar::makeFloatingWindow() {
    // A tool window of the frame: framed by the window manager (so it can be moved), kept
    // above the frame and minimised with it. It never takes the keyboard focus, which stays
    // in the frame with its accelerators.
    auto* window = new QWidget(frame_, Qt::Tool | Qt::WindowDoesNotAcceptFocus |
                                           Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    // Titled as its frame (and kept so: eventFilter), so that the tool bars of several open
    // windows can be told apart.
    window->setWindowTitle(frame_->windowTitle());
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window is as large as the tool bar with every button, whatever the button view.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    return window;
}

void ToolBar::floatInWindow() {
    if (!floatingWindow_) {
        floatingWindow_ = makeFloatingWindow();
    }
    if (parentWidget() != floatingWindow_) {
        frame_->removeToolBar(this);
        setParent(floatingWindow_);
        floatingWindow_->layout()->addWidget(this);
    }
    setOrientation(Qt::Horizontal);
    setMovable(false); // the window manager moves its window
    show();
    floatingWindow_->adjustSize();
    if (frame_->isVisible()) {
        showFloatingWindow();
    }
}

void ToolBar::dock(Qt::ToolBarArea area) {
    if (floatingWindow_ && parentWidget() == floatingWindow_) {
        floatingWindow_->layout()->removeWidget(this);
        floatingWindow_->hide();
    }
    setMovable(true);
    frame_->addToolBar(area, this);
}

void ToolBar::showFloatingWindow() {
    // The window manager keeps a tool window above its frame only when it knows the frame
    // already: the tool window is shown once the frame is on the screen.
    QWindow* frameWindow = frame_->windowHandle();
    if (frameWindow && !frameWindow->isExposed()) {
        frameWindow->installEventFilter(this);
        return;
    }
    floatingWindow_->show();
}

bool ToolBar::eventFilter(QObject* watched, QEvent* event) {
    // The floating window is shown and hidden with its frame. Minimising and restoring the
    // frame (spontaneous hide and show events) are the window manager's: it does the same to
    // the frame's tool windows.
    const bool floating = floatingWindow_ && location_ == Floating;
    if (watched == frame_ && floatingWindow_ && event->type() == QEvent::WindowTitleChange) {
        floatingWindow_->setWindowTitle(frame_->windowTitle());
    } else if (watched == frame_ && !event->spontaneous()) {
        if (floating && event->type() == QEvent::Show) {
            showFloatingWindow();
        } else if (floating && event->type() == QEvent::Hide) {
            floatingWindow_->hide();
        }
    } else if (watched == frame_->windowHandle() && event->type() == QEvent::Expose &&
               frame_->windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        if (floating && frame_->isVisible()) {
            floatingWindow_->show();
        }
    }
    return QToolBar::eventFilter(watched, event);
}

QPoint ToolBar::floatingPosition() const {
    const QWidget* window = floatingWindow_ ? floatingWindow_ : this;
    const WindowPlacement placement = PlacementOf(window);
    return QPoint(placement.x, placement.y);
}

void ToolBar::setFloatingPosition(const QPoint& lowerLeft) {
    if (!floatingWindow_) {
        floatingWindow_ = makeFloatingWindow();
        floatingWindow_->adjustSize();
    }
    MoveFrameLowerLeft(floatingWindow_, lowerLeft);
}

namespace {

// Holds the user's input to one window while a frame is shown modally over it. The toolkit's
// window modality would also hold every window the owner owns (the help window, a message
// window opened from the frame); this holds only the owner itself, with its menus and its tool
// windows. Clicking the held window brings the frame back to the front.
class OwnerInputHold : public QObject {
public:
    OwnerInputHold(Frame* frame, QWidget* owner) : QObject(frame), frame_(frame), owner_(owner) {
        qApp->installEventFilter(this);
    }
    ~OwnerInputHold() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::ContextMenu:
            if (isHeld(watched)) {
                bringFrameForward();
                return true;
            }
            return false;
        case QEvent::MouseButtonRelease:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::DragEnter:
        case QEvent::Drop:
            return isHeld(watched);
        case QEvent::Close:
            // The owner's title bar: the owner stays until the frame has closed.
            if (event->spontaneous() && isHeld(watched)) {
                event->ignore();
                bringFrameForward();
                return true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    // The widget an event is for: a widget itself, or the widget a shortcut or action belongs to.
    static QWidget* WidgetOf(QObject* object) {
        if (auto* widget = qobject_cast<QWidget*>(object)) {
            return widget;
        }
        if (auto* shortcut = qobject_cast<QShortcut*>(object)) {
            return qobject_cast<QWidget*>(shortcut->parent());
        }
        if (auto* action = qobject_cast<QAction*>(object)) {
            for (QObject* user : action->associatedObjects()) {
                if (auto* widget = qobject_cast<QWidget*>(user)) {
                    return widget;
                }
            }
        }
        return nullptr;
    }

    // Whether the object belongs to the owner: it is in the owner's window, or in a menu or tool
    // window of it. Windows of their own (dialogs, frames) are free.
    bool isHeld(QObject* object) const {
        QWidget* widget = WidgetOf(object);
        if (!widget || !owner_) {
            return false;
        }
        QWidget* window = widget->window();
        while (window && window != owner_.data()) {
            const Qt::WindowType type = window->windowType();
            if (type != Qt::Popup && type != Qt::Tool) {
                return false;
            }
            QWidget* parent = window->parentWidget();
            window = parent ? parent->window() : nullptr;
        }
        return window == owner_.data();
    }

    void bringFrameForward() {
        if (frame_) {
            frame_->raise();
            frame_->activateWindow();
        }
    }

    QPointer<Frame> frame_;
    QPointer<QWidget> owner_;
};

} // namespace

// ---------------------------------------------------------------- Frame

Frame::Frame(int id, QWidget* owner) : QMainWindow(owner, Qt::Window), id_(id) {
    SetControlId(this, id);
    if (const char* title = resources::FindString(id)) {
        setWindowTitle(QString::fromUtf8(title));
    }
    if (resources::FindBitmap(id)) {
        setWindowIcon(LoadIcon(id));
    }
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, [this] { requestHelp(); });
}

Frame::~Frame() {
    if (modalLoop_) {
        modalLoop_->exit(0);
    }
}

void Frame::setOwner(QWidget* owner) {
    const bool visible = isVisible();
    setParent(owner, windowFlags() | Qt::Window);
    if (visible) {
        show();
    }
}

bool Frame::dispatchCommand(int id, CommandSource source) {
    const CommandEvent event{id, source};
    return commandHandlers_.dispatch(
        [&](CommandHandler& handler) { return handler.command(*this, event); });
}

void Frame::connectButton(QAbstractButton* button, int command) {
    const int id = command ? command : ControlId(button);
    connect(button, &QAbstractButton::clicked, this,
            [this, id] { dispatchCommand(id, CommandSource::PushButton); });
}

bool Frame::requestHelp() {
    int controlId = 0;
    for (QWidget* widget = QApplication::focusWidget(); widget && widget != this;
         widget = widget->parentWidget()) {
        if ((controlId = ControlId(widget)) != 0) {
            break;
        }
    }
    if (helpHandlers_.dispatch(
            [&](HelpHandler& handler) { return handler.helpRequested(*this, controlId); })) {
        return true;
    }
    return ShowHelpFor(id_, controlId);
}

// ---- menu bar

void Frame::setMenuBarFromResource(int menuBarId) {
    if (const resources::MenuEntry* bar = resources::FindMenuBar(menuBarId)) {
        setMenuBarFrom(*bar);
    }
}

void Frame::setMenuBarFrom(const resources::MenuEntry& bar) {
    menuActions_.clear();
    submenus_.clear();
    auto* menus = new QMenuBar(this);
    for (const resources::MenuEntry& entry : bar.items) {
        if (entry.kind == resources::MenuEntry::Kind::Submenu) {
            QMenu* menu = menus->addMenu(QString::fromStdString(entry.text));
            if (entry.id) {
                submenus_.insert(entry.id, menu);
            }
            addMenuEntries(menu, entry);
        } else if (entry.kind == resources::MenuEntry::Kind::Item) {
            QAction* action = menus->addAction(QString::fromStdString(entry.text));
            const int id = entry.id;
            connect(action, &QAction::triggered, this,
                    [this, id] { dispatchCommand(id, CommandSource::Menu); });
            menuActions_.insert(id, action);
        }
    }
    setMenuBar(menus);
}

QAction* Frame::makeMenuAction(QMenu* menu, int id, const QString& text) {
    QAction* action = menu->addAction(text);
    action->setData(id);
    connect(action, &QAction::triggered, this,
            [this, id] { dispatchCommand(id, CommandSource::Menu); });
    menuActions_.insert(id, action);
    return action;
}

void Frame::addMenuEntries(QMenu* menu, const resources::MenuEntry& entry) {
    for (const resources::MenuEntry& item : entry.items) {
        switch (item.kind) {
        case resources::MenuEntry::Kind::Separator:
            menu->addSeparator();
            break;
        case resources::MenuEntry::Kind::Item:
            makeMenuAction(menu, item.id, QString::fromStdString(item.text));
            break;
        case resources::MenuEntry::Kind::Submenu: {
            QMenu* sub = menu->addMenu(QString::fromStdString(item.text));
            if (item.id) {
                submenus_.insert(item.id, sub);
            }
            addMenuEntries(sub, item);
            break;
        }
        }
    }
}

QAction* Frame::menuItem(int id) const {
    auto it = menuActions_.find(id);
    if (it != menuActions_.end()) {
        return it.value();
    }
    QMenu* menu = submenus_.value(id);
    return menu ? menu->menuAction() : nullptr;
}

QMenu* Frame::submenu(int id) const {
    return submenus_.value(id);
}

void Frame::enableMenuItem(int id, bool enabled) {
    for (QAction* action : menuActions_.values(id)) {
        action->setEnabled(enabled);
    }
    if (QMenu* menu = submenus_.value(id)) {
        menu->menuAction()->setEnabled(enabled);
        if (enabled) {
            disabledSubmenus_.remove(id);
        } else {
            disabledSubmenus_.insert(id);
        }
    }
}

void Frame::setMenuBarEnabled(bool enabled) {
    menuBar()->setEnabled(enabled);
    if (!enabled) {
        return;
    }
    // A menu that the menu bar enables again enables its item in the menu above it as well.
    for (auto it = submenus_.cbegin(); it != submenus_.cend(); ++it) {
        it.value()->menuAction()->setEnabled(!disabledSubmenus_.contains(it.key()));
    }
}

bool Frame::isMenuItemEnabled(int id) const {
    QAction* action = menuItem(id);
    return action && action->isEnabled();
}

void Frame::checkMenuItem(int id, bool checked) {
    for (QAction* action : menuActions_.values(id)) {
        action->setCheckable(true);
        action->setChecked(checked);
    }
}

bool Frame::isMenuItemChecked(int id) const {
    QAction* action = menuItem(id);
    return action && action->isChecked();
}

void Frame::addMenuItem(int submenuId, int id, const QString& text) {
    if (QMenu* menu = submenus_.value(submenuId)) {
        makeMenuAction(menu, id, text);
    }
}

bool Frame::removeMenuItem(int id) {
    const QList<QAction*> actions = menuActions_.values(id);
    if (actions.isEmpty()) {
        return false;
    }
    menuActions_.remove(id);
    for (QAction* action : actions) {
        delete action; // a deleted action leaves every menu that shows it
    }
    return true;
}

int Frame::menuItemCount(int submenuId) const {
    QMenu* menu = submenus_.value(submenuId);
    return menu ? static_cast<int>(menu->actions().size()) : 0;
}

// ---- accelerators

void Frame::setAcceleratorsFromResource(int tableId) {
    for (const resources::AcceleratorEntry& entry : resources::FindAcceleratorTable(tableId)) {
        addAccelerator(QKeySequence(QString::fromUtf8(entry.keys)), entry.command);
    }
}

void Frame::addAccelerator(const QKeySequence& keys, int command) {
    if (keys == QKeySequence(Qt::Key_Escape)) {
        // Escape belongs first to whatever is open or being edited: an open list, completion
        // or menu closes on it, and a control that uses it keeps it. A window-wide shortcut
        // would take it from them all; the window sees only the Escape no control took.
        escapeCommand_ = command;
        return;
    }
    if (keys == QKeySequence(Qt::Key_Return) || keys == QKeySequence(Qt::Key_Enter)) {
        // The same for Enter: a focused button presses itself, an entry or list acts first.
        enterCommand_ = command;
        return;
    }
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this,
            [this, command] { dispatchCommand(command, CommandSource::Accelerator); });
}

// ---- tool bar and client

ToolBar* Frame::toolBar() {
    if (!toolBar_) {
        toolBar_ = new ToolBar(this, id_);
        addToolBar(Qt::TopToolBarArea, toolBar_);
    }
    return toolBar_;
}

void Frame::setClient(QWidget* client) {
    setCentralWidget(client);
}

void Frame::sizeToClient() {
    resize(sizeHint().expandedTo(minimumSizeHint()));
}

void Frame::keepSize() {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
}

// ---- showing

int Frame::showModally(Modality modality) {
    if (modalLoop_) {
        return 0;
    }
    const Qt::WindowModality previous = windowModality();
    const bool wasVisible = isVisible();
    if (wasVisible) {
        hide(); // modality takes effect only when the window is shown
    }
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QPointer<OwnerInputHold> hold;
    if (modality == Modality::Owner && owner) {
        setWindowModality(Qt::NonModal);
        hold = new OwnerInputHold(this, owner);
    } else {
        setWindowModality(Qt::ApplicationModal);
    }
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    modalLoop_ = &loop;
    modalResult_ = 0;
    QPointer<Frame> self(this);
    loop.exec(QEventLoop::DialogExec);
    if (!self) {
        return 0;
    }
    modalLoop_ = nullptr;
    delete hold.data();
    hide();
    setWindowModality(previous);
    return modalResult_;
}

void Frame::dismiss(int result) {
    modalResult_ = result;
    hide();
    if (modalLoop_) {
        modalLoop_->exit(result);
    }
}

void Frame::keyPressEvent(QKeyEvent* event) {
    if (escapeCommand_ && event->keyCombination() == QKeyCombination(Qt::Key_Escape)) {
        event->accept();
        dispatchCommand(escapeCommand_, CommandSource::Accelerator);
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enterCommand_ && enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        dispatchCommand(enterCommand_, CommandSource::Accelerator);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void Frame::closeEvent(QCloseEvent* event) {
    if (closeHandlers_.dispatch(
            [this](CloseHandler& handler) { return handler.closeRequested(*this); })) {
        event->ignore();
        return;
    }
    event->accept();
    if (modalLoop_) {
        modalResult_ = 0;
        modalLoop_->exit(0);
    }
}

Frame* FrameOf(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* frame = qobject_cast<Frame*>(w)) {
            return frame;
        }
    }
    return nullptr;
}

} // namespace platform
