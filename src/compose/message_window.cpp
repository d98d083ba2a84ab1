/*
 * Shows one message or edits one outgoing message in a frame whose mode is fixed at construction:
 * the constructor builds the header, body, menus and tool bar, restores the saved layout, steps
 * the window clear of other message windows and shows it. Commands reach dispatchCommand by id,
 * and each handler checks the mode itself. View-mode handlers (answer, walk, deleteThread) work on
 * `shown_` through `g_messageWindowOwner`; compose-mode handlers edit the body, and queueMessage
 * hands the entries to QueueMessage. The modified flags, `recipientsChanged_` and
 * `discardConfirmed_` feed hasUnsentChanges, which every close passes through confirmDiscard.
 * `spoolName_` holds a queued message's spool file as being edited from setSpoolName until the
 * window lets go of it.
 */
#include "compose/message_window.h"

#include "compose/addresses.h"
#include "compose/compose_text.h"
#include "compose/launchers.h"
#include "compose/outbox.h"
#include "compose/outgoing.h"
#include "compose/quoting.h"
#include "compose/spool.h"

#include "platform/canvas.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/flyover.h"
#include "platform/help.h"
#include "print/print_document.h"
#include "print/print_job.h"
#include "print/print_setup.h"
#include "resources/resources.h"
#include "settings/layouts.h"
#include "settings/notebook.h"
#include "settings/profile_store.h"
#include "support/sender_display.h"
#include "support/text_transforms.h"
#include "windows/child_windows.h"
#include "windows/mail_text.h"
#include "windows/mail_text_edit.h"
#include "windows/save_to_file.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QValidator>

#include <algorithm>

namespace {

// Asked when QueueMessage reports LeftTheOutbox; Yes drops the spool name and the loop in
// queueMessage queues the text again as a new message.
constexpr const char* kLeftTheOutboxQuestion =
    "The message you are editing is no longer in the outbox: it was sent or deleted while this "
    "window was open.  Do you want to queue this text as a new message?";

// Shown for QueueStatus::BeingSent; the window stays open with its spool name, so a later Send
// tries the same spool file again.
constexpr const char* kBeingSentText =
    "The message you are editing is being sent by another program at this moment, so nothing "
    "was queued.  This window keeps your changes: send them again when that send is over.";

// Padding added to the label column and the size of the spacer rows and column around the header
// cells.
constexpr int kFourUnits = 4;
constexpr int kOneUnit = 1;

// Asked by confirmDiscard, with No as the default answer.
const char* const kDiscardQuestion = "This message has not been sent.  Do you want to discard it?";

// Without settings (g_settings null) every header control and the tool bar get this fixed font
// instead of the configured one.
QFont ButtonFont() {
    return g_settings ? g_settings->buttonFont() : platform::MakeFont(QStringLiteral("Helv"), 8);
}

// An entry that takes at most so many UTF-8 bytes: a typed or pasted text that would pass the
// limit is refused whole.
class Utf8LimitValidator : public QValidator {
public:
    // `limit` is counted in UTF-8 bytes, not in characters.
    Utf8LimitValidator(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}
    // The cursor position is not used; Invalid makes the entry refuse the whole edit and keep its
    // previous text.
    State validate(QString& input, int&) const override {
        return Utf8Length(input) <= limit_ ? Acceptable : Invalid;
    }

private:
    int limit_;
};

// setMaxLength counts UTF-16 units and the validator UTF-8 bytes, both against kEntryLimit: for
// ASCII text the two agree, for other text the byte limit is reached first.
QLineEdit* MakeEntry(int id, QWidget* parent) {
    auto* entry = platform::CreateControl<QLineEdit>(id, parent);
    platform::SetBackgroundColor(entry, Qt::white);
    entry->setMaxLength(MessageWindow::kEntryLimit);
    entry->setValidator(new Utf8LimitValidator(MessageWindow::kEntryLimit, entry));
    return entry;
}

// The tool-bar buttons that walk the tree.
constexpr int kNavigationButtons[] = {10041, 10042, 10043, 10044};

} // namespace

// ---------------------------------------------------------------- construction

MessageWindow::MessageWindow(int resourceId, bool compose, const std::string& initialRecipient)
    : Frame(resourceId), compose_(compose) {
    // The controls must exist before layOutHeader, the key handler and the layout load use them,
    // and the tool bar before toolBarWidth is read for the layout.
    closeHandlers().attach(this);
    buildControls(initialRecipient);
    setMenuBarFromResource(compose ? kComposeId : kViewId);
    setAcceleratorsFromResource(compose ? kComposeId : kViewId);
    buildToolBar();

    // When fly-over help is on, the settings replace the delays: a flyoverDelay of 5 gives 500 for
    // both.
    flyOver_ = new platform::FlyOverHelp(this, 100, 3000);
    flyOver_->setObjectName(QStringLiteral("id%1").arg(kFlyOverTextId));
    if (g_settings && g_settings->isFlyoverHelp()) {
        const int delay = g_settings->flyoverDelay() * 100;
        flyOver_->setDelays(delay, delay);
        flyOver_->setBackgroundColor(platform::IndexedColor(g_settings->flyoverColorIndex()));
        flyOver_->setAttached(true);
    }

    setWindowTitle(platform::ProductName() +
                   (compose ? QStringLiteral(" - Compose") : QStringLiteral(" - Message")));
    layOutHeader();
    applyToolbarStyle();
    commandHandlers().attach(this);
    if (compose) {
        // Only compose mode gets the key handler: keyPressed adds to `recipientList_`, which view
        // mode never creates.
        platform::AttachKeyHandler(toEntry_, this);
    }
    // Printing starts disabled when there are no settings or no printer; dispatchCommand checks
    // the printer again before printing.
    setPrintingEnabled(g_settings && g_settings->hasPrinter());

    ProfileStore store;
    // The tool-bar width is passed so the saved size can allow for a bar across the top or bottom
    // (toolBarWidth gives 0 for a side bar).
    LoadMessageWindowLayout(
        store, MessageWindowLayout{this, body_, innerSplit_, headerCanvas_, toolBarWidth()},
        compose);
    // Placed before show() so the window first appears at its final, stepped place.
    cascadeOverOpenWindows();
    show();
    // A message to read takes the keys for scrolling; a message to write starts at its address.
    if (compose) {
        toEntry_->setFocus();
    } else {
        body_->setFocus();
    }
}

// Runs after closeRequested when WA_DeleteOnClose is set, and also when DeleteMessageWindows
// deletes the window without closing it.
MessageWindow::~MessageWindow() {
    if (compose_) {
        platform::DetachKeyHandler(toEntry_, this);
    }
    commandHandlers().detach(this);
    closeHandlers().detach(this);
    UnregisterChildWindow(this);
    // Ends editing of the spool file, so a queued message is let go of however the window goes.
    setSpoolName(std::string());
}

// The new name is begun before the old one is ended; an empty name only ends the old one.
void MessageWindow::setSpoolName(const std::string& name) {
    // An empty name means no queued message: nothing is begun.
    if (!name.empty()) {
        BeginEditingSpoolFile(name);
    }
    if (!spoolName_.empty()) {
        EndEditingSpoolFile(spoolName_);
    }
    spoolName_ = name;
}

// `recipientList_` and `delButton_` stay null in view mode; every later use checks for them or
// runs only in compose mode.
void MessageWindow::buildControls(const std::string& initialRecipient) {
    outerSplit_ = new platform::SplitCanvas(kOuterSplitId, this);
    innerSplit_ = new platform::SplitCanvas(kInnerSplitId, outerSplit_,
                                            platform::SplitCanvas::Orientation::Stacked);
    outerSplit_->addChild(innerSplit_);
    headerCanvas_ = new platform::MultiCellCanvas(kHeaderCanvasId, innerSplit_);
    platform::SetBackgroundColor(headerCanvas_, platform::IndexedColor(platform::kPaleGray));

    // In view mode the same entry shows the sender, hence "From:".
    addressLabel_ = platform::CreateControl<QLabel>(
        kLabelId, headerCanvas_, compose_ ? QStringLiteral("To:") : QStringLiteral("From:"));
    toEntry_ = MakeEntry(kToEntryId, headerCanvas_);
    subjectLabel_ =
        platform::CreateControl<QLabel>(kLabelId, headerCanvas_, QStringLiteral("Subject:"));
    subjectEntry_ = MakeEntry(kSubjectEntryId, headerCanvas_);
    addressLabel_->setBuddy(toEntry_);
    subjectLabel_->setBuddy(subjectEntry_);
    if (compose_) {
        recipientList_ = platform::CreateControl<QListWidget>(kRecipientListId, headerCanvas_);
        recipientList_->setSelectionMode(QAbstractItemView::SingleSelection);
        platform::SetBackgroundColor(recipientList_, Qt::white);
        delButton_ = platform::CreateControl<QPushButton>(kDelButtonId, headerCanvas_,
                                                          QStringLiteral("Del"));
        delButton_->setAutoDefault(false);
        connectButton(delButton_);
        // An empty `initialRecipient` adds nothing; a view window never gets one.
        if (!initialRecipient.empty()) {
            recipientList_->addItem(MailText(initialRecipient));
        }
    } else {
        // A message that is read is not edited: its texts can be selected and copied.
        toEntry_->setReadOnly(true);
        subjectEntry_->setReadOnly(true);
    }

    // The stacked split holds the header above the body, in the order of the addChild calls below.
    body_ = platform::CreateControl<MailTextEdit>(kBodyId, innerSplit_);
    body_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    platform::SetBackgroundColor(body_, Qt::white);
    if (!compose_) {
        body_->setReadOnly(true);
        // Read-only alone would still allow selecting; the flags keep mouse and keyboard selection
        // and nothing else.
        body_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    innerSplit_->addChild(headerCanvas_);
    innerSplit_->addChild(body_);
    setClient(outerSplit_);

    // Tab goes the way a message is written: the address, the subject, then the text. The
    // recipients and their Del button stand before the address (Shift+Tab from it), so that
    // what is typed after a Tab never goes to the list, whose type-ahead would swallow it.
    if (compose_) {
        // Only compose mode has the list and button; without them the order is just address,
        // subject, body.
        setTabOrder(recipientList_, delButton_);
        setTabOrder(delButton_, toEntry_);
    }
    setTabOrder(toEntry_, subjectEntry_);
    setTabOrder(subjectEntry_, body_);
}

// Every header control gets the button font, and the label column is sized from "Subject:", the
// longer of the two labels.
void MessageWindow::layOutHeader() {
    const QFont font = ButtonFont();
    for (QWidget* control : std::initializer_list<QWidget*>{
             addressLabel_, toEntry_, subjectLabel_, subjectEntry_, recipientList_, delButton_}) {
        // Null controls (the list and Del button in view mode) are skipped.
        if (control) {
            control->setFont(font);
        }
    }
    const QFontMetrics metrics(font);
    // Four is added to the measured width so the label does not touch its entry.
    const int labelWidth = metrics.horizontalAdvance(subjectLabel_->text()) + kFourUnits;

    // Cells are given as column then row: labels sit in column 2, whose width is set below, and
    // entries in column 3.
    headerCanvas_->addToCell(addressLabel_, 2, 2);
    headerCanvas_->addToCell(toEntry_, 3, 2);
    headerCanvas_->addToCell(subjectLabel_, 2, 5);
    headerCanvas_->addToCell(subjectEntry_, 3, 5, 3);
    if (compose_) {
        headerCanvas_->addToCell(delButton_, 5, 2);
        headerCanvas_->addToCell(recipientList_, 3, 3, 3);
    }
    headerCanvas_->setDefaultColumnWidth(1, false);
    headerCanvas_->setColumnWidth(2, labelWidth);
    // Column 3, holding the entries, takes the spare width; the other default columns keep their
    // natural size.
    headerCanvas_->setDefaultColumnWidth(3, true);
    headerCanvas_->setDefaultColumnWidth(4, false);
    headerCanvas_->setDefaultColumnWidth(5, false);
    headerCanvas_->setColumnWidth(6, kFourUnits);
    headerCanvas_->setRowHeight(1, kFourUnits);
    headerCanvas_->setDefaultRowHeight(2, false);
    // The recipient list's row takes what the header has to spare in compose mode. A message
    // read has no list: its header keeps the height it needs, and the text gets the rest.
    headerCanvas_->setRowHeight(3, compose_ ? 2 * metrics.height() : kOneUnit, compose_);
    headerCanvas_->setRowHeight(4, kFourUnits);
    headerCanvas_->setDefaultRowHeight(5, false);
    headerCanvas_->setRowHeight(6, kFourUnits);
    if (!compose_) {
        // Capping the header at its hint keeps the split from giving it room taken from the text.
        headerCanvas_->setMaximumHeight(headerCanvas_->sizeHint().height());
    }
}

// Tries at most 50 places; after the last try the window moves to the last place computed, even if
// it is still taken.
void MessageWindow::cascadeOverOpenWindows() {
    // A window opened where another already stands (every window starts at the saved place)
    // steps down and to the right, so that a reply does not hide the message it answers.
    constexpr int kStep = 24;
    const QRect desktop = screen() ? screen()->availableGeometry() : QRect();
    QPoint place = pos();
    for (int tries = 0; tries < 50; ++tries) {
        bool taken = false;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* other = qobject_cast<MessageWindow*>(widget);
            if (other && other != this && other->isVisible() &&
                (other->pos() - place).manhattanLength() < kStep / 2) {
                taken = true;
                break;
            }
        }
        if (!taken) {
            break;
        }
        place += QPoint(kStep, kStep);
        // When the window's middle would pass the desktop's right or bottom edge, it restarts near
        // the top-left: on try 5 that is one step right and one step down from the corner.
        if (!desktop.isEmpty() && (place.x() + width() / 2 > desktop.right() ||
                                   place.y() + height() / 2 > desktop.bottom())) {
            place = desktop.topLeft() + QPoint(kStep * (tries % 4), kStep);
        }
    }
    move(place);
}

void MessageWindow::buildToolBar() {
    platform::ToolBar* bar = toolBar();
    platform::SetControlId(bar, kToolBarId);
    bar->setFont(ButtonFont());
    bar->addButtonsFromResource(compose_ ? kComposeId : kViewId);
    bar->setLocation(g_settings ? g_settings->toolbarLocation() : platform::ToolBar::Top);
}

// Only a bar across the top or bottom widens the window; a bar at a side gives 0.
int MessageWindow::toolBarWidth() {
    platform::ToolBar* bar = toolBar();
    const int location = bar->location();
    const bool across = location == platform::ToolBar::Top || location == platform::ToolBar::Bottom;
    return across ? bar->sizeHint().width() : 0;
}

void MessageWindow::applyToolbarStyle() {
    platform::ToolBar* bar = toolBar();
    // Without settings the bar shows pictures and text, at their default size.
    if (!g_settings) {
        bar->setButtonView(platform::ToolBar::ButtonView::BitmapAndText);
        return;
    }
    // Tested in this order: the last setting that holds wins.
    platform::ToolBar::ButtonView view = platform::ToolBar::ButtonView::BitmapAndText;
    // If several of these settings hold at once, icons-and-text beats text-only, which beats
    // icons-only.
    if (g_settings->isToolbarIconsOnly()) {
        view = platform::ToolBar::ButtonView::Bitmap;
    }
    if (g_settings->isToolbarTextOnly()) {
        view = platform::ToolBar::ButtonView::Text;
    }
    if (g_settings->isToolbarIconsAndText()) {
        view = platform::ToolBar::ButtonView::BitmapAndText;
    }
    bar->setSmallBitmaps(g_settings->isSmallIcons());
    bar->setButtonView(view);
}

// 10048 is the tool-bar print button, 10116 and 10151 the Print menu items of view and compose
// mode, the same ids dispatchCommand sends to printMessage.
void MessageWindow::setPrintingEnabled(bool enabled) {
    toolBar()->enableButton(10048, enabled);
    enableMenuItem(compose_ ? 10151 : 10116, enabled);
}

// ---------------------------------------------------------------- filling

void MessageWindow::showMessage(const ShownMessage& message, const std::string& subjectPrefix) {
    // Replaces whatever the window showed before, so walking to another message also changes what
    // answer and deleteThread act on.
    shown_ = message;
    // The owner is told only for a message still unread; the copy is marked read so this window
    // does not ask again.
    if (shown_->unread) {
        if (MessageWindowOwner* owner = g_messageWindowOwner) {
            owner->markShownMessageRead(shown_->messageKey);
        }
        shown_->unread = false;
    }
    // MessagePaneText prepares the stored body and ComposedText turns it into composed text for
    // setBodyText, which may add a forward's end line.
    setBodyText(ComposedText(MessagePaneText(message.body)));
    setSubject(subjectPrefix + message.subject);
    setToEntry(SenderForDisplay(message.from));
    // Last, so that filling the window does not count as a change the user would be asked to
    // discard.
    markFilled();
}

// Repeated calls and compose windows do nothing.
void MessageWindow::hideNavigation() {
    if (compose_ || navigationHidden_) {
        return;
    }
    navigationHidden_ = true;
    for (int id : kNavigationButtons) {
        toolBar()->removeButton(id);
    }
    // The new menu bar has its own items, so the printing state is applied to it again.
    setMenuBarFromResource(kViewWithoutNavigationMenu);
    setPrintingEnabled(g_settings && g_settings->hasPrinter());
}

void MessageWindow::setSubject(const std::string& subject) {
    // Cursor at 0 so a long subject shows its beginning.
    subjectEntry_->setText(MailText(subject));
    subjectEntry_->setCursorPosition(0);
}

void MessageWindow::setToEntry(const std::string& text) {
    toEntry_->setText(MailText(text));
    toEntry_->setCursorPosition(0);
}

// Does nothing in view mode and does not set `recipientsChanged_`: recipients added by code are no
// user change.
void MessageWindow::addRecipient(const std::string& recipient) {
    if (recipientList_) {
        recipientList_->addItem(MailText(recipient));
    }
}

// The end line is added by WithForwardEndLine; text without the begin line gets no line end added
// here.
void MessageWindow::setBodyText(const std::string& text) {
    std::string shown = text;
    // The end line of a forwarded message stands on a line of its own, also after a text whose
    // last line has no line end.
    if (shown.find(kForwardBeginLine) != std::string::npos && !shown.empty() &&
        shown.back() != '\n' && shown.back() != '\r') {
        shown += "\r\n";
    }
    showBody(WithForwardEndLine(shown));
}

// A queued body already holds its end line: WithForwardEndLine is skipped so each edit does not
// add one more.
void MessageWindow::setQueuedBodyText(const std::string& text) {
    showBody(text);
}

// EditorText turns composed text into what the editor holds.
void MessageWindow::showBody(const std::string& text) {
    body_->setMailText(EditorText(text));
}

// Sets the baseline against which hasUnsentChanges compares.
void MessageWindow::markFilled() {
    body_->document()->setModified(false);
    toEntry_->setModified(false);
    subjectEntry_->setModified(false);
    recipientsChanged_ = false;
}

// ---------------------------------------------------------------- commands

bool MessageWindow::command(platform::Frame&, const platform::CommandEvent& event) {
    // The result of dispatchCommand is ignored and false is returned for every command.
    dispatchCommand(event.id);
    return false;
}

// Several ids lead to one action (a tool-bar button and menu items of both modes); handlers such
// as answer, walk and paste check the mode themselves, and an unknown id does nothing.
bool MessageWindow::dispatchCommand(int id) {
    switch (id) {
    case 10034:
    case 10096:
    case 10035:
    case 10097:
    case 10098:
    case 10036:
    case 10099:
    case 10037:
    case 10095:
        answer(id);
        break;
    case 10041:
    case 10111:
    case 10112:
    case 10042:
    case 10104:
    case 10105:
    case 10043:
    case 10113:
    case 10114:
    case 10044:
    case 10106:
    case 10107:
        walk(id);
        break;
    case 10045:
    case 10148:
        queueMessage();
        break;
    case 10046:
    case 10100:
    case 10149:
        saveMessage(false);
        break;
    case 10101:
        saveMessage(true);
        break;
    case 10048:
    case 10116:
    case 10151:
        // Checked here too, so a command still reaching the window without a printer prints
        // nothing.
        if (g_settings && g_settings->hasPrinter()) {
            printMessage();
        }
        break;
    case 10298:
        showPageSetupWindow();
        break;
    case 10299:
        runPrinterSetupWindow();
        // Printer setup can only enable printing here; it never disables it.
        if (g_settings && g_settings->hasPrinter()) {
            setPrintingEnabled(true);
        }
        break;
    case 10038:
    case 10050:
    case 10121:
    case 10156:
        copySelection(false);
        break;
    case 10049:
    case 10155:
        copySelection(true);
        break;
    case 10051:
        // 10051 pastes only when the clipboard holds text; 10157 pastes whatever body_->paste()
        // accepts.
        paste(true);
        break;
    case 10157:
        paste(false);
        break;
    case 10052:
        pasteQuoted();
        break;
    case 10053:
        reflow();
        break;
    case 10154:
        // Undo only in compose mode, and only when the document has a step to undo.
        if (compose_ && body_->document()->isUndoAvailable()) {
            body_->undo();
        }
        break;
    case 10123:
    case 10159:
        body_->setFocus();
        body_->selectAll();
        break;
    case 10124:
        rot13();
        break;
    case 10125:
        deHtml();
        break;
    case 10115:
        deleteThread();
        break;
    case 10118:
    case 10152:
        closeWindow();
        break;
    case 10140:
        saveWindowInfo();
        break;
    case 10142:
        showAboutBox();
        break;
    case 10208:
        deleteRecipient();
        break;
    case 10231:
        // F5: the main window's Send queued messages.
        if (MessageWindowOwner* owner = g_messageWindowOwner) {
            owner->sendQueuedMessages();
        }
        break;
    case kKeysHelpPanel:
        platform::ShowHelpPanel(kKeysHelpPanel);
        break;
    case 10336:
        if (platform::HelpWindow* help = platform::ApplicationHelpWindow()) {
            help->showUsingHelp();
        }
        break;
    case resources::kHelpIndexPanel:
    case resources::kGeneralHelpPanel:
        platform::ShowHelpPanel(id);
        break;
    default:
        break;
    }
    return false;
}

// View mode with a shown message only; compose windows and empty view windows ignore answer
// commands.
void MessageWindow::answer(int id) {
    if (compose_ || !shown_) {
        return;
    }
    // The subject, the sender and the mailing list are those of the message this window shows,
    // whatever the tree shows meanwhile; the quote is this window's text.
    const ShownMessage message = *shown_;
    switch (id) {
    case 10034:
    case 10096:
        // Reply to the mailing list: the recipient is the list's reply-to text, and the quote is
        // this window's selection or whole text.
        ComposeReply(QuoteSourceText(*body_), "Re: " + message.subject, message.listReplyTo);
        break;
    case 10035:
    case 10097:
        // Reply to the sender only.
        ComposeReply(QuoteSourceText(*body_), "Re: " + message.subject, message.from);
        break;
    case 10098:
        // Reply and followup: a forward-style body with "Re: ", addressed to both the sender and
        // the list's reply-to text.
        ComposeForward(message, QuoteSourceText(*body_), message.from, message.listReplyTo, "Re: ");
        break;
    case 10036:
    case 10099:
        // Forward: no recipients, the subject gets "Fwd: ".
        ComposeForward(message, QuoteSourceText(*body_), std::string(), std::string(), "Fwd: ");
        break;
    default: // 10037, 10095
        // A new message to the list: no quote, so ComposeReply leaves the subject and body empty.
        ComposeReply(std::nullopt, std::string(), message.listReplyTo);
        break;
    }
}

// The owner moves its tree selection; only when it reports a find (non-zero) does this window show
// the newly selected message.
void MessageWindow::walk(int id) {
    MessageWindowOwner* owner = g_messageWindowOwner;
    if (compose_ || navigationHidden_ || !owner) {
        return;
    }
    int found = 0;
    switch (id) {
    case 10041:
    case 10111:
    case 10112:
        // The variant ids (10112, 10105, 10114, 10107) pass 1 to the owner, the others 0.
        found = owner->previousArticle(id == 10112 ? 1 : 0);
        break;
    case 10042:
    case 10104:
    case 10105:
        found = owner->nextArticle(id == 10105 ? 1 : 0);
        break;
    case 10043:
    case 10113:
        // Only these two ids stop when a list group is selected; 10114 goes on to the owner.
        if (owner->selectedNodeIsListGroup()) {
            return;
        }
        found = owner->previousThread(0);
        break;
    case 10114:
        found = owner->previousThread(1);
        break;
    case 10044:
    case 10106:
        found = owner->nextThread(0);
        break;
    default: // 10107
        found = owner->nextThread(1);
        break;
    }
    if (found) {
        showSelectedMessage();
    }
}

// Nothing changes when the owner has no selected message.
void MessageWindow::showSelectedMessage() {
    if (MessageWindowOwner* owner = g_messageWindowOwner) {
        if (std::optional<ShownMessage> message = owner->selectedMessage()) {
            showMessage(*message, std::string());
        }
    }
}

void MessageWindow::deleteThread() {
    MessageWindowOwner* owner = g_messageWindowOwner;
    if (compose_ || navigationHidden_ || !owner || !shown_) {
        return;
    }
    // The thread of the message this window shows, as its answers take it: the tree may have
    // another node selected by now.
    owner->deleteThreadOf(shown_->messageKey);
    closeWindow();
}

// Without a selection nothing goes to the clipboard; in view mode a cut only copies.
void MessageWindow::copySelection(bool cut) {
    if (!body_->textCursor().hasSelection()) {
        return;
    }
    if (cut && compose_) {
        body_->cut();
    } else {
        body_->copy();
    }
}

void MessageWindow::paste(bool onlyText) {
    if (!compose_) {
        return;
    }
    // The clipboard may hold no data; only the text-only paste checks it.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (onlyText && !(data && data->hasText())) {
        return;
    }
    body_->paste();
}

// The clipboard text is made composed text, quoted as a reply and converted back for the editor
// before it is inserted.
void MessageWindow::pasteQuoted() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!compose_ || !data || !data->hasText()) {
        return;
    }
    body_->insertMailText(EditorText(ReplyQuote(ComposedText(data->text()))));
}

void MessageWindow::reflow() {
    if (!compose_) {
        return;
    }
    // Without settings lines are broken at column 72.
    const int column = g_settings ? g_settings->reflowColumn() : 72;
    const QTextCursor cursor = body_->textCursor();
    const bool selection = cursor.hasSelection();
    const std::string original =
        ComposedText(selection ? body_->selectedMailText() : body_->mailText());
    std::string text = original;
    ReflowText(text, column);
    if (text == original) {
        return; // nothing to break: no step for Undo either
    }
    // A selection is cut (so it also goes to the clipboard) and the broken text goes in its place;
    // without one the whole body is selected and replaced.
    if (selection) {
        body_->cut();
    } else {
        body_->selectAll();
    }
    body_->insertMailText(EditorText(text));
}

// Runs in either mode; without a selection the whole body is transformed through replaceBody.
void MessageWindow::rot13() {
    QTextCursor cursor = body_->textCursor();
    if (!cursor.hasSelection()) {
        // The text goes through std::string as UTF-8 and back for ApplyRot13.
        std::string text = body_->mailText().toStdString();
        ApplyRot13(text);
        replaceBody(QString::fromStdString(text));
        return;
    }
    const QString selected = body_->selectedMailText();
    std::string text = selected.toStdString();
    ApplyRot13(text);
    const int start = cursor.selectionStart();
    // The selection as it was goes to the clipboard, as a cut would put it there.
    QApplication::clipboard()->setText(selected);
    body_->insertMailText(QString::fromStdString(text));
    // The new text is selected again, from its start to the cursor after the insert, so a second
    // ROT13 turns it back.
    cursor.setPosition(start);
    cursor.setPosition(body_->textCursor().position(), QTextCursor::KeepAnchor);
    body_->setTextCursor(cursor);
}

// The whole body goes through HtmlToText as composed text and replaces the body as one Undo step.
void MessageWindow::deHtml() {
    replaceBody(EditorText(HtmlToText(ComposedText(body_->mailText()))));
}

void MessageWindow::replaceBody(const QString& text) {
    // One step for Undo; the cursor stays where it was, as far as the new text reaches.
    const int position = body_->textCursor().position();
    QTextCursor all = body_->textCursor();
    all.select(QTextCursor::Document);
    body_->setTextCursor(all);
    body_->insertMailText(text);
    QTextCursor cursor = body_->textCursor();
    // The cursor goes back to its old position or the new end, whichever is smaller: at 500 with a
    // new text of 300 characters, it stands at 300.
    cursor.setPosition(std::min(position, cursor.position()));
    body_->setTextCursor(cursor);
    body_->ensureCursorVisible();
}

// View windows have no list; with no selected row nothing changes.
void MessageWindow::deleteRecipient() {
    if (!recipientList_) {
        return;
    }
    const QList<QListWidgetItem*> selected = recipientList_->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    // takeItem leaves the item to the caller, so it is deleted here.
    delete recipientList_->takeItem(recipientList_->row(selected.first()));
    recipientsChanged_ = true;
}

// ---------------------------------------------------------------- the To entry

bool MessageWindow::keyPressed(QWidget* source, const QKeyEvent& event) {
    // Only Return or Enter in the To entry is handled; returning false lets any other key, or an
    // empty address, go on as usual.
    if (source != toEntry_ || (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter)) {
        return false;
    }
    // A list typed with commas gives a recipient each; "Ann <ann@example.org>" its address; a
    // local name ("root") is a recipient too.
    const std::vector<std::string> addresses =
        TypedAddresses(toEntry_->text().trimmed().toStdString());
    if (addresses.empty()) {
        return false;
    }
    // One that cannot be sent to is named at once, and the entry stays for mending.
    for (const std::string& address : addresses) {
        // The first problem found is shown and nothing is added, not even the addresses that were
        // fine.
        if (const std::string problem = RecipientProblem(address); !problem.empty()) {
            platform::Tell(this, QString::fromStdString(problem), platform::MessageButtons::Ok,
                           platform::MessageIcon::Warning);
            return true;
        }
    }
    for (const std::string& address : addresses) {
        recipientList_->addItem(QString::fromStdString(address));
    }
    toEntry_->clear();
    // Adding typed recipients is a user change that a later close must ask about.
    recipientsChanged_ = true;
    return true;
}

// ---------------------------------------------------------------- queueing

void MessageWindow::queueMessage() {
    // Needs compose mode, an owner and settings; otherwise Send does nothing.
    MessageWindowOwner* owner = g_messageWindowOwner;
    if (!compose_ || !owner || !g_settings) {
        return;
    }
    const SendSettings settings = g_settings->sendSettings();
    ComposedMessage message;
    // The To entry's text goes too, so an address typed without Enter is not lost.
    message.toEntry = toEntry_->text().toStdString();
    for (int row = 0; row < recipientList_->count(); ++row) {
        message.recipients.push_back(recipientList_->item(row)->text().toStdString());
    }
    message.subject = subjectEntry_->text().toStdString();
    // With WYSIWYG wrapping the message goes out as it is shown, each wrapped line a line. Wrapping
    // only adds line ends, so a text already too long to queue is refused without the layout of
    // every line, which takes seconds for a body of megabytes.
    const QString text = body_->mailText();
    const bool wrapAsShown =
        settings.wysiwygWrap && static_cast<std::size_t>(Utf8Length(text)) <= kMaxSpoolText;
    message.body = wrapAsShown ? DisplayedLines(*body_) : ComposedText(text);
    message.spoolName = spoolName_;

    // Runs once, or again after a question is answered Yes; every outcome other than Queued and
    // the answered questions returns with the window open.
    for (;;) {
        const QueueResult result =
            QueueMessage(message, settings, owner->outboxDirectory(), LocalTimeNow());
        switch (result.status) {
        case QueueStatus::Queued:
            break;
        case QueueStatus::NeedsConfirmation:
            if (platform::Tell(this, QString::fromStdString(result.message),
                               platform::MessageButtons::YesNo,
                               platform::MessageIcon::Question) != platform::MessageResult::Yes) {
                return;
            }
            // The many-addresses question is asked once; the retry carries the user's Yes.
            message.manyAddressesConfirmed = true;
            continue;
        case QueueStatus::Refused:
            platform::Tell(this, QString::fromStdString(result.message),
                           platform::MessageButtons::Ok, platform::MessageIcon::Warning);
            return;
        case QueueStatus::Failed:
            platform::Tell(this, QString::fromStdString(result.message),
                           platform::MessageButtons::Ok, platform::MessageIcon::Warning);
            return;
        case QueueStatus::BeingSent:
            // Queued beside the copy in flight, the message would go twice.
            platform::Tell(this, QString::fromUtf8(kBeingSentText), platform::MessageButtons::Ok,
                           platform::MessageIcon::Information);
            return;
        case QueueStatus::LeftTheOutbox:
            // Sent or deleted by another sender: put back under its name unasked, it would go
            // once more.
            if (platform::Tell(this, QString::fromUtf8(kLeftTheOutboxQuestion),
                               platform::MessageButtons::YesNo,
                               platform::MessageIcon::Question) != platform::MessageResult::Yes) {
                return;
            }
            // The window no longer holds the old spool file, and the message is queued without a
            // name, as new.
            setSpoolName(std::string());
            message.spoolName.clear();
            continue;
        }
        // Reached only after Queued, and leaves the loop.
        break;
    }
    // Queued: nothing is lost by closing now. Done with before the send starts (the window is
    // deleted only later), so that the send does not take the message for one still being
    // edited.
    discardConfirmed_ = true;
    setSpoolName(std::string());
    owner->showQueuedCount();
    closeWindow();
    if (settings.sendImmediately) {
        owner->sendQueuedMessages();
    }
}

// ---------------------------------------------------------------- saving

std::string MessageWindow::chooseSaveFile() {
    // The filter strings from the settings are joined with ';' and passed as the initial name;
    // without settings it is empty.
    QString filters;
    if (g_settings) {
        for (const std::string& filter : g_settings->fileFilters()) {
            if (!filters.isEmpty()) {
                filters += QLatin1Char(';');
            }
            filters += QString::fromStdString(filter);
        }
    }
    platform::FileDialogRequest request;
    request.owner = this;
    request.title = QStringLiteral("Save As");
    request.initialName = filters;
    request.save = true;
    const std::optional<QString> chosen = platform::ChooseFile(request);
    // An empty path means the dialog was cancelled.
    return chosen ? chosen->toStdString() : std::string();
}

void MessageWindow::saveMessage(bool append) {
    // The callback turns an empty path from chooseSaveFile into nullopt, so a cancelled dialog
    // gives no target.
    const std::optional<SaveTarget> target = ChooseSaveTarget(this, append, [this] {
        const std::string path = chooseSaveFile();
        return path.empty() ? std::nullopt : std::optional<std::string>(path);
    });
    if (!target) {
        return;
    }
    std::string text;
    // Only a window that shows a message writes the Date, From and Subject lines; a compose window
    // writes a blank line and its body.
    if (shown_) {
        // All three lines, whatever the message holds.
        text += "Date: " + MailText(shown_->dateText).toStdString() + "  " +
                MailText(shown_->zoneText).toStdString() + "\n";
        text += "From: " + MailText(shown_->from).toStdString() + "\n";
        text += "Subject: " + MailText(shown_->subject).toStdString() + "\n";
    }
    text += "\n" + body_->mailText().toStdString() + "\n";
    WriteSaveTarget(this, *target, text);
}

bool MessageWindow::saveWindowInfo() {
    ProfileStore store;
    // Saved without the tool-bar width used when loading; the result is ignored when reached
    // through dispatchCommand.
    return SaveMessageWindowLayout(
        store, MessageWindowLayout{this, body_, innerSplit_, headerCanvas_}, compose_);
}

// ---------------------------------------------------------------- closing

bool MessageWindow::hasUnsentChanges() const {
    // View windows never have unsent changes, nor does a compose window once its discard was
    // confirmed or its message queued.
    return compose_ && !discardConfirmed_ &&
           (body_->document()->isModified() || toEntry_->isModified() ||
            subjectEntry_->isModified() || recipientsChanged_);
}

// Yes sets `discardConfirmed_`, so later calls for the same window, such as the close after
// ConfirmDiscardingUnsentMessages, do not ask again.
bool MessageWindow::confirmDiscard() {
    if (!hasUnsentChanges()) {
        return true;
    }
    // Yes throws the text away for good: Enter must not say it.
    if (platform::Tell(this, QString::fromLatin1(kDiscardQuestion), platform::MessageButtons::YesNo,
                       platform::MessageIcon::Question,
                       platform::MessageResult::No) != platform::MessageResult::Yes) {
        return false;
    }
    discardConfirmed_ = true;
    return true;
}

void MessageWindow::closeWindow() {
    close();
}

// Returning true keeps the window open; false lets it close, and WA_DeleteOnClose then deletes it.
bool MessageWindow::closeRequested(platform::Frame&) {
    // Every way of closing comes here: the title bar, Escape and Close, Send, Delete thread and
    // leaving the program.
    if (!confirmDiscard()) {
        return true;
    }
    // Taken off the list as soon as the close is allowed; the destructor unregisters it once more.
    UnregisterChildWindow(this);
    return false;
}

// ---------------------------------------------------------------- printing and the about box

void MessageWindow::printMessage() {
    // Nothing is printed while RefusedWhilePrinting reports another print in progress.
    if (RefusedWhilePrinting(this)) {
        return;
    }
    if (compose_) {
        // A message being written prints as sent by "Self", dated "Now".
        PrintDocumentJob(
            this, toolBar(),
            ComposedDocument(subjectEntry_->text().toStdString(), ComposedText(body_->mailText())));
    } else if (shown_) {
        // A view window prints the stored printed form of its message; one that never showed a
        // message prints nothing.
        PrintDocumentJob(this, toolBar(), shown_->printed);
    }
}

void MessageWindow::showPageSetupWindow() {
    if (g_settings) {
        RunPageSetup(this, *g_settings);
    }
}

void MessageWindow::runPrinterSetupWindow() {
    if (g_settings) {
        RunPrinterSetup(this, *g_settings);
    }
}

// Without an owner no about box appears.
void MessageWindow::showAboutBox() {
    if (MessageWindowOwner* owner = g_messageWindowOwner) {
        owner->showAboutBox();
    }
}
