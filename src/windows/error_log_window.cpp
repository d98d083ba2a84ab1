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
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>

#include <cstring>

namespace {

constexpr int kProductNameId = 10000;

} // namespace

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
    setClient(client_);
    closeHandlers().attach(this);
    commandHandlers().attach(this);
}

ErrorLogWindow::~ErrorLogWindow() {
    commandHandlers().detach(this);
    closeHandlers().detach(this);
    UnregisterChildWindow(this);
}

void ErrorLogWindow::layOut() {
    setFont(GeneralFont());
    for (QPushButton* button : {okButton_, emptyButton_}) {
        button->setFont(ButtonFont());
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    const QFontMetrics metrics(GeneralFont());
    client_->addToCell(frameBox_, 2, 2, 5, 5);
    client_->addToCell(list_, 3, 4, 3);
    client_->addToCell(buttonCanvas_, 3, 8, 3);
    // Room for the frame's title above the list and its edges around it.
    client_->setRowHeight(3, metrics.height(), false);
    client_->setRowHeight(4, 12 * metrics.height(), true);
    for (int column : {3, 4}) {
        client_->setDefaultColumnWidth(column, true);
    }
    client_->setColumnWidth(5, 60 * metrics.averageCharWidth(), true);
    client_->setDefaultColumnWidth(7, false);
    client_->setDefaultRowHeight(9, false);
    buttonCanvas_->addToCell(okButton_, 1, 1);
    buttonCanvas_->addToCell(emptyButton_, 5, 1);
    for (int column = 1; column <= 5; ++column) {
        buttonCanvas_->setDefaultColumnWidth(column, true);
    }
    SizeAndCentre(this, client_);
}

void ErrorLogWindow::fillList() {
    list_->clear();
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
        platform::ShowMessageBox(this,
                                 QStringLiteral("The error log could not be emptied (%1).")
                                     .arg(QString::fromLocal8Bit(std::strerror(error))),
                                 platform::ResourceString(kProductNameId),
                                 platform::MessageButtons::Ok, platform::MessageIcon::Warning);
        return;
    }
    list_->clear();
}

void ErrorLogWindow::keyPressEvent(QKeyEvent* event) {
    // An Enter that no button took (the list passes it on) presses OK.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        okButton_->click();
        return;
    }
    Frame::keyPressEvent(event);
}

bool ErrorLogWindow::closeRequested(platform::Frame&) {
    UnregisterChildWindow(this);
    return false;
}

void ShowErrorLogWindow(QWidget* owner, const std::string& logFile) {
    ErrorLogWindow window(owner, logFile);
    window.showModally();
}
