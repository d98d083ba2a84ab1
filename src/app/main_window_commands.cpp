// The main window's commands: the dispatcher, the commands on the tree and the message pane,
// the keys of the two containers, help requests, the Exit command and the title bar's close.
// Walking the tree is in main_window_navigation.cpp, the choosers and saving in
// main_window_files.cpp.

#include "app/main_window.h"
#include "app/tree_node.h"
#include "compose/compose_text.h"
#include "compose/launchers.h"
#include "compose/queued_files_window.h"
#include "compose/send_job.h"
#include "compose/spool.h"

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/flyover.h"
#include "platform/help.h"
#include "platform/thread.h"
#include "settings/layouts.h"
#include "settings/profile_store.h"
#include "store/expiry.h"
#include "store/file_scan.h"
#include "store/message_db.h"
#include "store/sorting.h"
#include "support/text_transforms.h"
#include "windows/about_box.h"
#include "windows/child_windows.h"
#include "windows/digest_info_window.h"
#include "windows/error_log_window.h"
#include "windows/find_window.h"
#include "windows/mail_text.h"
#include "windows/mail_text_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTextDocumentFragment>

namespace {

// While a job changes the tree, only the commands that leave it alone are carried out.
bool AllowedWhileJobRuns(int id) {
    switch (id) {
    case 10093: // Exit
    case 10140: // Save Window info
    case 10121: // Copy
    case 10123: // Select all
    case 10142: // About
    case 10336: // Using help
    case 32786:
    case 32787:
    case 32788:
        return true;
    default:
        return false;
    }
}

platform::MessageResult Ask(QWidget* owner, const char* question) {
    return platform::Tell(owner, QString::fromLatin1(question), platform::MessageButtons::YesNo,
                          platform::MessageIcon::Question);
}

} // namespace

bool MainWindow::command(platform::Frame&, const platform::CommandEvent& event) {
    dispatchCommand(event.id);
    return false;
}

// Jobs are checked first, so a refused command never reaches the tree test. Each path returns
// false, whatever the command did, so the result does not show whether anything ran.
bool MainWindow::dispatchCommand(int id) {
    if (jobRunning_ && !AllowedWhileJobRuns(id)) {
        return false;
    }
    // Most commands act on the tree and do nothing while it is empty.
    const bool treeHasNodes = treePane_->objectCount() > 0;
    switch (id) {
    // ---- File
    case 10084:
        openOrMergeFile();
        break;
    case 10085:
    case 10087:
        // chooseDirectory gets the id because it tells the two apart itself: only 10085 passes
        // true to startReadDirectory.
        if (!refuseOpeningWhilePrinting()) {
            chooseDirectory(id);
        }
        break;
    case 10089:
        if (!refuseClosingWhilePrinting()) {
            clearTree(true);
        }
        break;
    case 10090:
        // closeAndOpen dispatches 10089 and, if that starts a job, queues 10084 for once that job
        // ends, so the file chooser opens on an empty tree.
        closeAndOpen();
        break;
    case 10091:
        if (treeHasNodes) {
            saveDigestAs();
        }
        break;
    case 10298:
        showPageSetupWindow();
        break;
    case 10299:
        runPrinterSetupWindow();
        // The enable set is applied again for the current node only when a printer now exists.
        // Without one, the items stay as they were.
        if (g_settings && g_settings->hasPrinter()) {
            reapplyEnableSet();
        }
        break;
    case 10116:
    case 10302:
    case 10303:
    case 10032:
        // Without a printer the print items and the Print button are off; a key must not
        // reach the print path either.
        if (treeHasNodes && g_settings && g_settings->hasPrinter()) {
            printCommand(id);
        }
        break;
    case 10406:
        if (g_settings) {
            // Expiry needs only the settings, so it starts even when the tree is empty.
            StartExpiry(g_settings->expirationDays());
        }
        break;
    case 10239:
        showErrorLogWindow();
        break;
    case 10232:
        showQueuedFilesWindow();
        break;
    case 10231:
        sendQueuedMessages();
        break;
    case 10092:
    case 10230:
        preferencesSequence();
        break;
    case 10093:
        exitCommand();
        break;

    // ---- Digests and Thread
    case 10025:
        if (treeHasNodes) {
            expandAllNodes();
        }
        break;
    case 10026:
        if (treeHasNodes) {
            collapseAllNodes();
        }
        break;
    case 10086:
        if (treeHasNodes) {
            showDigestInformation();
        }
        break;
    case 10335:
        if (treeHasNodes) {
            expandToThreadLevel();
        }
        break;
    case 10113:
    case 10114:
        if (treeHasNodes) {
            // The second id of each pair passes 1, the unread-only walk. For example, 10114 gives
            // previousThread(1), which passes over threads whose unreadCount is 0.
            previousThread(id == 10114 ? 1 : 0);
        }
        break;
    case 10106:
    case 10107:
        if (treeHasNodes) {
            nextThread(id == 10107 ? 1 : 0);
        }
        break;
    case 10400:
    case 10401:
        if (treeHasNodes) {
            // 10400 marks the thread read and 10401 marks it unread.
            markCurrentThread(id == 10400);
        }
        break;
    case 10115:
        if (treeHasNodes) {
            deleteThread();
        }
        break;

    // ---- Article
    case 10095:
    case 10027:
    case 10096:
    case 10028:
    case 10097:
    case 10029:
    case 10098:
    case 10099:
    case 10030:
        if (treeHasNodes) {
            composeCommand(id);
        }
        break;
    case 10100:
    case 10031:
        if (treeHasNodes) {
            // Here the tree's current node must be a message. The append form (10101) needs only
            // some current node, because saveMessageToFile checks the detail list's selection
            // itself.
            if (TreeNode* node = currentNode(); node && node->isMessage()) {
                saveMessageToFile(false);
            }
        }
        break;
    case 10101:
        if (treeHasNodes && currentNode()) {
            saveMessageToFile(true);
        }
        break;
    case 10103:
        if (treeHasNodes) {
            enterCommand();
        }
        break;
    case 10104:
    case 10105:
        if (treeHasNodes) {
            nextArticle(id == 10105 ? 1 : 0);
        }
        break;
    case 10111:
    case 10112:
        if (treeHasNodes) {
            previousArticle(id == 10112 ? 1 : 0);
        }
        break;
    case 10398:
    case 10399:
        if (treeHasNodes) {
            markSelectedDetails(id == 10398);
        }
        break;
    case 10108:
    case 10109:
        if (treeHasNodes) {
            expandOrCollapseCurrent(id == 10108);
        }
        break;

    // ---- Edit
    case 10121:
    case 10033:
        // Copy acts only on a selection, so with nothing selected the clipboard keeps what it
        // held.
        if (treeHasNodes && messagePane_->textCursor().hasSelection()) {
            messagePane_->copy();
        }
        break;
    case 10123:
        if (treeHasNodes) {
            messagePane_->setFocus();
            messagePane_->selectAll();
        }
        break;
    case 10124:
        // ROT 13 is not gated on the tree, so it also works on whatever text the pane holds when
        // the tree is empty.
        rot13Command();
        break;
    case 10125:
        if (treeHasNodes) {
            deHtmlCommand();
        }
        break;
    case 10126:
        if (treeHasNodes) {
            showFindWindow();
        }
        break;

    // ---- Sort
    case 10130:
    case 10131:
    case 10132:
        // The item unchecked is 10129 plus the primary key in force; key 2, for example, unchecks
        // 10131. The key itself is not changed here: startSort gets the chosen id.
        checkMenuItem(10129 + g_primarySortKey.load(), false);
        checkMenuItem(id, true);
        startSort(true, id);
        break;
    case 10133:
        // Flips between 0 and 1; any nonzero value becomes 0.
        g_primaryDescending = g_primaryDescending.load() ? 0 : 1;
        checkMenuItem(10133, g_primaryDescending.load() != 0);
        startSort(true, id);
        break;
    case 10135:
    case 10136:
        // The same as the primary sort, with base 10134: secondary key 1 unchecks 10135.
        checkMenuItem(10134 + g_secondarySortKey.load(), false);
        checkMenuItem(id, true);
        startSort(false, id);
        break;
    case 10138:
        g_secondaryDescending = g_secondaryDescending.load() ? 0 : 1;
        checkMenuItem(10138, g_secondaryDescending.load() != 0);
        startSort(false, id);
        break;

    // ---- Window and Help
    case 10140:
        saveWindowInfo();
        break;
    case 10142:
        // Reaches here only when the program has no help window: otherwise the application's
        // command handler shows the about box first.
        showAboutBox();
        break;
    default:
        // The shortcut range matches rebuildShortcutMenu, which gives shortcut i the id 10419 + i.
        // Shortcut 0 is 10419, and at most 1000 shortcuts can be reached.
        if (id >= 10419 && id < 10419 + 1000) {
            openShortcut(id);
        }
        // Any other id (the help commands among them) does nothing here.
        break;
    }
    return false;
}

// ---------------------------------------------------------------- tree commands

void MainWindow::enterCommand() {
    TreeNode* node = currentNode();
    // A list group does nothing. A thread opens its first message. A message opens every message
    // selected in the detail list, not only the current node.
    if (!node || node->isListGroup()) {
        return;
    }
    if (!node->isMessage()) {
        treePane_->expandObject(node);
        // After the expand, the next object in tree order is the thread's first child, if it has
        // one.
        auto* first = static_cast<TreeNode*>(treePane_->nextObject(node));
        if (first && first->isMessage()) {
            openMessage(*first, false);
        }
        return;
    }
    for (platform::ContainerObject* object : detailList_->selectedObjects()) {
        auto* message = static_cast<TreeNode*>(object);
        if (message->isMessage()) {
            openMessage(*message, false);
        }
    }
}

// Picks the enable set by node kind. With no current node, the menus keep their state.
void MainWindow::reapplyEnableSet() {
    TreeNode* node = currentNode();
    if (!node) {
        return;
    }
    if (node->isListGroup()) {
        enableForListGroup();
    } else if (node->isMessage()) {
        enableForMessage();
    } else {
        enableForThread();
    }
}

void MainWindow::composeCommand(int id) {
    findTreeObject(nullptr);
    auto* node = static_cast<TreeNode*>(treeCursor_.current());
    if (!node) {
        return;
    }
    // The list's reply address, or empty when the node has no list group or the group has no
    // replyTo.
    const std::string listReplyTo =
        node->listGroup() ? node->listGroup()->replyTo.value_or(std::string()) : std::string();
    // A new message to the list, with no quote and no subject. It works on any node kind, so it
    // comes before the message check.
    if (id == 10095 || id == 10027) {
        composeReply(std::nullopt, std::string(), listReplyTo);
        return;
    }
    if (!node->isMessage()) {
        return; // the others answer or pass on a message
    }
    // The selected text of the message pane, else all of it.
    const std::string quoted = QuoteSourceText(*messagePane_);
    // 10096/10028 reply to the list and 10097/10029 reply to the sender, both quoting. 10098
    // forwards to the sender and the list with "Re: ". The rest forward to nobody with "Fwd: ".
    switch (id) {
    case 10096:
    case 10028:
        composeReply(quoted, "Re: " + node->subject(), listReplyTo);
        break;
    case 10097:
    case 10029:
        composeReply(quoted, "Re: " + node->subject(), node->from());
        break;
    case 10098:
        composeForward(*node, quoted, node->from(), listReplyTo, "Re: ");
        break;
    default: // 10099, 10030
        composeForward(*node, quoted, std::string(), std::string(), "Fwd: ");
        break;
    }
}

void MainWindow::printCommand(int id) {
    findTreeObject(nullptr);
    auto* node = static_cast<TreeNode*>(treeCursor_.current());
    if (!node) {
        return;
    }
    // 10116 prints only a message, and on a thread node prints nothing. 10032 prints a message, or
    // else the node's thread. 10302 and 10303 always print the thread.
    if (id == 10116 || (id == 10032 && node->isMessage())) {
        if (node->isMessage()) {
            printMessage(*node);
        }
        return;
    }
    printThread(*node);
}

namespace {

QString Rot13(const QString& text) {
    // The text goes through a std::string so ApplyRot13 works on its bytes, then comes back into a
    // QString.
    std::string bytes = text.toStdString();
    ApplyRot13(bytes);
    return QString::fromStdString(bytes);
}

} // namespace

void MainWindow::rot13Command() {
    QTextCursor cursor = messagePane_->textCursor();
    // With no selection, the whole pane is turned and nothing is put on the clipboard.
    if (!cursor.hasSelection()) {
        messagePane_->setMailText(Rot13(messagePane_->mailText()));
        return;
    }
    const QString selected = messagePane_->selectedMailText();
    // The start is read before the insert, which replaces the selection. The new selection runs
    // from this start to wherever the pane's cursor stands after inserting.
    const int start = cursor.selectionStart();
    messagePane_->insertMailText(Rot13(selected));
    // The turned text stays selected, so that a second ROT 13 turns it back.
    cursor.setPosition(start);
    cursor.setPosition(messagePane_->textCursor().position(), QTextCursor::KeepAnchor);
    messagePane_->setTextCursor(cursor);
    // The clipboard gets the selected text as it was before turning.
    QApplication::clipboard()->setText(selected);
}

void MainWindow::deHtmlCommand() {
    // The whole pane is converted, whatever is selected.
    QString text = MailText(HtmlToText(messagePane_->mailText().toStdString()));
    // The conversion breaks lines with CR LF; the pane takes plain line ends.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    messagePane_->setMailText(text);
}

void MainWindow::expandOrCollapseCurrent(bool expand) {
    TreeNode* node = currentNode();
    // Leaf nodes are ignored, so Left and Right do nothing on a message.
    if (!node || !node->hasChildren()) {
        return;
    }
    if (expand) {
        treePane_->expandObject(node);
    } else {
        treePane_->collapseObject(node);
    }
}

void MainWindow::markSelectedDetails(bool read) {
    for (platform::ContainerObject* object : detailList_->selectedObjects()) {
        auto* node = static_cast<TreeNode*>(object);
        if (node->isMessage()) {
            // Marking read passes false to setMessageUnread; only selected message nodes change.
            setMessageUnread(*node, !read);
        }
    }
}

// ---------------------------------------------------------------- secondary windows

void MainWindow::showDigestInformation() {
    ShowDigestInformation(*this);
}

void MainWindow::showFindWindow() {
    ShowFindWindow(*this);
}

void MainWindow::showAboutBox() {
    ShowAboutBox(this, this);
}

// ---------------------------------------------------------------- the outbox

void MainWindow::showErrorLogWindow() {
    ShowErrorLogWindow(this, paths_.errorLogFile());
}

void MainWindow::showQueuedFilesWindow() {
    ShowQueuedFilesWindow(this, paths_.outboxDirectory());
}

void MainWindow::sendQueuedMessages() {
    if (!g_settings) {
        return;
    }
    // The loop runs as a job on the settings of now; it logs its progress and failures, and
    // shows the queued count when it is done. A send already running keeps the outbox.
    const SendStart start =
        StartSendQueuedMessages(paths_.outboxDirectory(), g_settings->sendSettings());
    // Any other status shows nothing here; the job reports for itself.
    if (start.status == SendStart::Status::SettingsProblem) {
        platform::Tell(this, QString::fromStdString(start.problem), platform::MessageButtons::Ok,
                       platform::MessageIcon::Warning);
    }
}

// ---------------------------------------------------------------- composing

void MainWindow::composeReply(const std::optional<std::string>& quoted, const std::string& subject,
                              const std::string& recipient) {
    ComposeReply(quoted, subject, recipient);
}

void MainWindow::composeForward(const TreeNode& message, const std::string& quoted,
                                const std::string& firstRecipient,
                                const std::string& secondRecipient,
                                const std::string& subjectPrefix) {
    // Only message nodes are forwarded; ComposeForward gets copyOfMessage's result.
    if (message.isMessage()) {
        ComposeForward(copyOfMessage(message), quoted, firstRecipient, secondRecipient,
                       subjectPrefix);
    }
}

// ---------------------------------------------------------------- keys and help

bool MainWindow::keyPressed(QWidget*, const QKeyEvent& event) {
    // Keypad and group-switch bits are dropped, so keypad Enter counts as Enter with no modifier.
    const Qt::KeyboardModifiers modifiers =
        event.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    int command = 0;
    // Space is matched by its text before any modifier test, so a space typed with Shift also
    // gives Next article.
    if (event.text() == QLatin1String(" ")) {
        command = 10104;
    } else if (modifiers == Qt::ControlModifier && event.key() == Qt::Key_S) {
        command = 10298;
    } else if (modifiers == Qt::ControlModifier && event.key() == Qt::Key_P) {
        command = 10299;
    } else if (modifiers == Qt::NoModifier) {
        // The accelerators that the containers would otherwise take for themselves.
        switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            command = 10103;
            break;
        case Qt::Key_Left:
            command = 10109;
            break;
        case Qt::Key_Right:
            command = 10108;
            break;
        default:
            break;
        }
    }
    // False for unmapped keys. A mapped key gives true even when the dispatcher refuses it, for
    // example Enter while a job runs.
    if (command == 0) {
        return false;
    }
    dispatchCommand(command);
    return true;
}

bool MainWindow::helpRequested(platform::Frame&, int controlId) {
    platform::HelpWindow* help = platform::ApplicationHelpWindow();
    // Only controls 10014 and 10015 have panels. Without a help window, every request returns
    // false.
    if (!help || (controlId != 10014 && controlId != 10015)) {
        return false;
    }
    return help->showPanel(controlId);
}

// ---------------------------------------------------------------- settings and layout

bool MainWindow::saveWindowInfo() {
    ProfileStore store;
    return SaveMainWindowLayout(store, MainWindowLayout{this, treePane_, detailList_, messagePane_,
                                                        paneSplit_, detailSplit_, 1});
}

void MainWindow::rebuildShortcutMenu() {
    // Each pass counts the items again and removes the last shortcut's id. With 3 items it removes
    // 10421, then 10420, then 10419. A failed removal ends the loop, so it cannot spin.
    removeMenuItem(10407);
    for (int n = menuItemCount(10088); n > 0; n = menuItemCount(10088)) {
        if (!removeMenuItem(10418 + n)) {
            break;
        }
    }
    if (!g_settings) {
        return;
    }
    const std::vector<Shortcut> shortcuts = g_settings->shortcuts();
    for (std::size_t i = 0; i < shortcuts.size(); ++i) {
        QString name = QString::fromStdString(shortcuts[i].name);
        // "&" is doubled so the name shows it literally instead of taking it as a mnemonic mark.
        name.replace(QLatin1Char('&'), QLatin1String("&&"));
        addMenuItem(10088, 10419 + static_cast<int>(i), name);
    }
}

void MainWindow::preferencesSequence() {
    if (!g_settings) {
        return;
    }
    g_settings->placeWindow();
    g_settings->setFocus();
    g_settings->showModally();
    // Checked again after the modal run, since exitCommand deletes g_settings and sets it to null.
    if (!g_settings) {
        return;
    }
    toolBar()->setLocation(g_settings->toolbarLocation());
    flyOver_->setAttached(g_settings->isFlyoverHelp());
    // Both delays get flyoverDelay times 100; a setting of 5 gives 500 for each.
    flyOver_->setDelays(g_settings->flyoverDelay() * 100, g_settings->flyoverDelay() * 100);
    flyOver_->setBackgroundColor(platform::IndexedColor(g_settings->flyoverColorIndex()));
    activateWindow();
    raise();
}

// ---------------------------------------------------------------- leaving

void StopWorkAndCloseDatabase(MainWindow* window) {
    // Reading, other threads and expiry stop first, then the window's waiting step runs if a
    // window is given. The database closes last, after the work that uses it has stopped.
    RequestReadStop();
    platform::StopOtherThreads();
    StopExpiry();
    if (window) {
        window->keepWaitingChanges();
    }
    CloseDB();
}

// The questions come in a fixed order: send, queued files, leaving, unsent messages. Any answer
// that keeps the program returns false before anything is torn down.
bool MainWindow::exitCommand() {
    const bool confirmSend = g_settings && g_settings->isConfirmCloseSend();
    // With confirmation off, a running send does not stop the exit.
    if (g_sendInProgress) {
        if (confirmSend &&
            Ask(this, "A send is in progress.  Exiting at this time will abort the send.  Do you "
                      "wish to continue?") != platform::MessageResult::Yes) {
            return false;
        }
    } else if (confirmSend && CountQueuedFiles(paths_.outboxDirectory()) > 0) {
        if (Ask(this, "There are files queued for sending.  Do you wish to send them at this "
                      "time?") == platform::MessageResult::Yes) {
            // Yes sends instead of exiting; No goes on towards leaving.
            dispatchCommand(10231);
            return false;
        }
    }
    if (g_settings && g_settings->isConfirmClose() &&
        Ask(this, "Are you sure you want to leave?") != platform::MessageResult::Yes) {
        return false;
    }
    // A message being written is not thrown away unasked: one the user keeps keeps the program.
    if (!ConfirmDiscardingUnsentMessages()) {
        return false;
    }

    // Set before close(), so the closeRequested that close() may bring returns at once instead of
    // running Exit again.
    leaving_ = true;
    emit leaving();
    if (g_settings) {
        // The profile is saved while the settings object still exists, just before it is deleted.
        g_settings->saveToProfile();
    }
    StopWorkAndCloseDatabase(this);
    delete g_settings;
    // The later g_settings checks in this file, such as the one in preferencesSequence, see no
    // settings from here on.
    g_settings = nullptr;
    CloseChildWindows();
    close();
    emit left();
    return true;
}

bool MainWindow::closeRequested(platform::Frame&) {
    if (leaving_) {
        return false;
    }
    // The title bar's close runs the Exit command; only its leaving closes the window.
    dispatchCommand(10093);
    // A declined Exit leaves leaving_ false and returns true. A completed one returns false, as
    // the early return does while leaving.
    return !leaving_;
}
