#include "compose/queued_files_window.h"

#include "compose/launchers.h"
#include "compose/message_window_owner.h"
#include "compose/outbox.h"
#include "compose/spool.h"
#include "compose/spool_claim.h"

#include "platform/canvas.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/flyover.h"
#include "platform/help.h"
#include "windows/child_windows.h"
#include "windows/mail_text.h"
#include "windows/window_support.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

constexpr const char* kBeingSentText =
    "The message you want to delete is being sent at this moment, so it cannot be deleted now.  "
    "If that send does not deliver it, it stays queued: delete it when that send is over.";

} // namespace

QueuedFilesWindow::QueuedFilesWindow(QWidget* owner, std::string outboxDirectory)
    : Frame(kId, owner), owner_(owner), outboxDirectory_(std::move(outboxDirectory)) {
    setWindowTitle(QStringLiteral("Queued Files"));
    platform::SetBackgroundColor(this, platform::IndexedColor(platform::kPaleGray));

    client_ = new platform::MultiCellCanvas(kClientId, this);
    frameBox_ =
        platform::CreateControl<QGroupBox>(kFrameBoxId, client_, QStringLiteral("Queued Files"));
    list_ = platform::CreateControl<QListWidget>(kListId, client_);
    platform::SetBackgroundColor(list_, Qt::white);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    buttonCanvas_ = new platform::MultiCellCanvas(kButtonCanvasId, client_);
    okButton_ =
        platform::CreateControl<QPushButton>(kOkId, buttonCanvas_, platform::MnemonicText("~OK"));
    editButton_ = platform::CreateControl<QPushButton>(kEditId, buttonCanvas_,
                                                       platform::MnemonicText("~Edit"));
    deleteButton_ = platform::CreateControl<QPushButton>(kDeleteId, buttonCanvas_,
                                                         platform::MnemonicText("~Delete"));
    helpButton_ = platform::CreateControl<QPushButton>(kHelpId, buttonCanvas_,
                                                       platform::MnemonicText("~Help"));
    // Enter presses the button that has the focus, or OK; Escape closes, as OK does.
    for (QPushButton* button : {okButton_, editButton_, deleteButton_, helpButton_}) {
        button->setAutoDefault(true);
        connectButton(button);
    }
    okButton_->setDefault(true);
    addAccelerator(QKeySequence(Qt::Key_Escape), kOkId);
    addAccelerator(QKeySequence(Qt::Key_Return), kOkId);
    // A double-click or Enter on a row edits it.
    connect(list_, &QListWidget::itemActivated, this,
            [this] { dispatchCommand(kEditId, platform::CommandSource::Program); });
    setClient(client_);

    flyOver_ = MakeFlyOverHelp(this);
    flyOver_->setObjectName(QStringLiteral("id%1").arg(kFlyOverTextId));
    closeHandlers().attach(this);
    commandHandlers().attach(this);
}

QueuedFilesWindow::~QueuedFilesWindow() {
    commandHandlers().detach(this);
    closeHandlers().detach(this);
    UnregisterChildWindow(this);
}

void QueuedFilesWindow::layOut() {
    LayOutFramedList(this, client_, frameBox_, list_, buttonCanvas_, 45,
                     {{okButton_, 1}, {editButton_, 3}, {deleteButton_, 5}, {helpButton_, 7}});
}

void QueuedFilesWindow::fillList() {
    list_->clear();
    spoolNames_.clear();
    damage_.clear();
    for (const std::string& name : QueuedFileNames(outboxDirectory_)) {
        SpoolRecord record;
        std::string error;
        // A file that cannot be read is listed by its name and why, so that it can be deleted:
        // the send loop would otherwise meet it at every run.
        if (ReadSpoolFile(outboxDirectory_, name, record, &error)) {
            list_->addItem(MailText(record.subject));
            damage_.emplace_back();
        } else {
            list_->addItem(MailText(kUnreadableRowPrefix + name + " (" + error + ")"));
            damage_.push_back(error);
        }
        spoolNames_.push_back(name);
    }
}

int QueuedFilesWindow::showModally() {
    layOut();
    fillList();
    okButton_->setFocus();
    return ShowModallyOverOwner(*this, owner_);
}

bool QueuedFilesWindow::command(platform::Frame&, const platform::CommandEvent& event) {
    switch (event.id) {
    case kOkId:
        close();
        break;
    case kEditId:
        editSelected();
        break;
    case kDeleteId:
        deleteSelected();
        break;
    case kHelpId:
        platform::ShowHelpPanel(kHelpPanel);
        break;
    default:
        break;
    }
    return false;
}

void QueuedFilesWindow::deleteSelected() {
    const int row = list_->currentRow();
    if (row < 0 || !list_->item(row)->isSelected() || row >= static_cast<int>(spoolNames_.size())) {
        return;
    }
    // Yes deletes the message for good: Enter must not say it.
    if (platform::Tell(this, QStringLiteral("Are you sure you want to delete this unsent message"),
                       platform::MessageButtons::YesNo, platform::MessageIcon::Question,
                       platform::MessageResult::No) != platform::MessageResult::Yes) {
        return;
    }
    std::string error;
    switch (DeleteSpoolFile(outboxDirectory_, spoolNames_[row], error)) {
    case Deletion::Deleted:
    case Deletion::Gone: // sent meanwhile: no longer queued either
        break;
    case Deletion::BeingSent:
        // Its row stays: a send that fails gives the message back to the outbox.
        platform::Tell(this, QString::fromUtf8(kBeingSentText), platform::MessageButtons::Ok,
                       platform::MessageIcon::Information);
        return;
    case Deletion::Failed:
        platform::Tell(
            this,
            MailText("The message could not be deleted (" + error + ").  It is still queued."),
            platform::MessageButtons::Ok, platform::MessageIcon::Warning);
        return;
    }
    spoolNames_.erase(spoolNames_.begin() + row);
    damage_.erase(damage_.begin() + row);
    delete list_->takeItem(row);
    if (MessageWindowOwner* owner = g_messageWindowOwner) {
        owner->showQueuedCount();
    }
}

void QueuedFilesWindow::editSelected() {
    const int row = list_->currentRow();
    if (row < 0 || !list_->item(row)->isSelected() || row >= static_cast<int>(spoolNames_.size())) {
        return;
    }
    const std::string name = spoolNames_[row];
    // Marked as being edited before it is read: a send that has not taken it yet leaves it
    // queued now, and one that has taken it has taken it out of the outbox, so the read fails.
    BeginEditingSpoolFile(name);
    SpoolRecord record;
    std::string error;
    if (ReadSpoolFile(outboxDirectory_, name, record, &error)) {
        EditQueuedMessage(record.recipients, record.subject, record.message, name);
    } else if (!damage_[row].empty()) {
        platform::Tell(this,
                       MailText("The queued message file " + name + " cannot be read (" + error +
                                ").  Delete takes it out of the outbox."),
                       platform::MessageButtons::Ok, platform::MessageIcon::Warning);
    } else {
        platform::Tell(this,
                       QStringLiteral("The message is no longer in the outbox: it is being "
                                      "sent, or it was sent or deleted after this list was made."),
                       platform::MessageButtons::Ok, platform::MessageIcon::Information);
    }
    // The window opened holds its own mark.
    EndEditingSpoolFile(name);
}

void QueuedFilesWindow::keyPressEvent(QKeyEvent* event) {
    // An Enter on the list has edited its row already (a list passes Enter on after acting on
    // it): it must not also press OK.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        focusWidget() == list_) {
        event->accept();
        return;
    }
    Frame::keyPressEvent(event);
}

bool QueuedFilesWindow::closeRequested(platform::Frame&) {
    UnregisterChildWindow(this);
    return false;
}

void ShowQueuedFilesWindow(QWidget* owner, const std::string& outboxDirectory) {
    QueuedFilesWindow window(owner, outboxDirectory);
    window.showModally();
}
