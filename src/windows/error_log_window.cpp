/*
 * Shows the error log as a list inside a group box, with OK and Empty log buttons. showModally
 * lays the window out, fills the list from ReadErrorLog, resets the lamp and then runs the window
 * modally over its owner. Button presses and the accelerators arrive at command, which closes the
 * window or calls emptyLog. emptyLog clears the list only after EmptyErrorLog has removed the
 * file. The window is unregistered from the child-window list both when closing is requested and
 * when it is destroyed.
 */
#include "windows/error_log_window.h"

#include "platform/canvas.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "store/reporting.h"
#include "windows/child_windows.h"
#include "windows/error_log.h"
#include "windows/mail_text.h"
#include "windows/window_support.h"

#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>

#include <cstring>

namespace {} // namespace

ErrorLogWindow::ErrorLogWindow(QWidget* owner, std::string logFile)
    : Frame(kId, owner), owner_(owner), logFile_(std::move(logFile)) {
    setWindowTitle(QStringLiteral("Error Log"));
    platform::SetBackgroundColor(this, platform::IndexedColor(platform::kPaleGray));

    client_ = new platform::MultiCellCanvas(kClientId, this);
    frameBox_ =
        platform::CreateControl<QGroupBox>(kFrameBoxId, client_, QStringLiteral("Error List"));
    list_ = platform::CreateControl<QListWidget>(kListId, client_);
    platform::SetBackgroundColor(list_, Qt::white);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    buttonCanvas_ = new platform::MultiCellCanvas(kButtonCanvasId, client_);
    okButton_ =
        platform::CreateControl<QPushButton>(kOkId, buttonCanvas_, platform::MnemonicText("~OK"));
    emptyButton_ = platform::CreateControl<QPushButton>(kEmptyLogId, buttonCanvas_,
                                                        QStringLiteral("Empty log"));
    // Enter presses the button that has the focus, or OK; Escape closes, as OK does.
    for (QPushButton* button : {okButton_, emptyButton_}) {
        button->setAutoDefault(true);
        connectButton(button);
    }
    okButton_->setDefault(true);
    addAccelerator(QKeySequence(Qt::Key_Escape), kOkId);
    addAccelerator(QKeySequence(Qt::Key_Return), kOkId);
    setClient(client_);
    closeHandlers().attach(this);
    commandHandlers().attach(this);
}

// Handlers are detached in the reverse of the order the constructor attached them. Unregistering
// here as well as in closeRequested takes the window off the list even when it is destroyed
// without a close request.
ErrorLogWindow::~ErrorLogWindow() {
    commandHandlers().detach(this);
    closeHandlers().detach(this);
    UnregisterChildWindow(this);
}

void ErrorLogWindow::layOut() {
    LayOutFramedList(this, client_, frameBox_, list_, buttonCanvas_, 60,
                     {{okButton_, 1}, {emptyButton_, 5}});
}

void ErrorLogWindow::fillList() {
    list_->clear();
    // The list is read once per showModally and is not refreshed while the window is open.
    // ReadErrorLog leaves out a last line that has no line end yet, so a line being appended now
    // first shows on a later opening.
    for (const std::string& line : ReadErrorLog(logFile_)) {
        list_->addItem(MailText(line));
    }
}

int ErrorLogWindow::showModally() {
    layOut();
    fillList();
    list_->setFocus();
    // Seeing the log answers the lamp.
    LogStatusText(-1, "");
    return ShowModallyOverOwner(*this, owner_);
}

bool ErrorLogWindow::command(platform::Frame&, const platform::CommandEvent& event) {
    switch (event.id) {
    case kOkId:
        close();
        break;
    case kEmptyLogId:
        emptyLog();
        break;
    default:
        break;
    }
    return false;
}

void ErrorLogWindow::emptyLog() {
    const int error = EmptyErrorLog(logFile_);
    if (error != 0) {
        // The log is still there: the list keeps showing it.
        platform::Tell(this,
                       QStringLiteral("The error log could not be emptied (%1).")
                           .arg(QString::fromLocal8Bit(std::strerror(error))),
                       platform::MessageButtons::Ok, platform::MessageIcon::Warning);
        return;
    }
    // This is reached only when EmptyErrorLog returned 0, which also covers a log that was already
    // missing, so the list never shows an empty view while the file is still there.
    list_->clear();
}

bool ErrorLogWindow::closeRequested(platform::Frame&) {
    UnregisterChildWindow(this);
    return false;
}

void ShowErrorLogWindow(QWidget* owner, const std::string& logFile) {
    // The window lives on this stack frame; showModally returns only once the window has closed,
    // so it is destroyed as this function returns.
    ErrorLogWindow window(owner, logFile);
    window.showModally();
}
