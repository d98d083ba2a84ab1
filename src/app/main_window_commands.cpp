// The main window's commands: the dispatcher, the keys of the two containers, help requests,
// the Exit command and the title bar's close.

#include "app/child_windows.h"
#include "app/main_window.h"
#include "app/outbox.h"
#include "app/tree_node.h"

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

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPlainTextEdit>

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
    return platform::ShowMessageBox(
        owner, QString::fromLatin1(question), platform::ResourceString(MainWindow::kFrameId),
        platform::MessageButtons::YesNo, platform::MessageIcon::Question);
}

} // namespace

bool MainWindow::command(platform::Frame&, const platform::CommandEvent& event) {
    dispatchCommand(event.id);
    return false;
}

bool MainWindow::dispatchCommand(int id) {
    if (jobRunning_ && !AllowedWhileJobRuns(id)) {
        return false;
    }
    const bool treeHasNodes = treePane_->objectCount() > 0;
    switch (id) {
    case 10093:
        exitCommand();
        break;
    case 10140:
        saveWindowInfo();
        break;
    case 10092:
    case 10230:
        preferencesSequence();
        break;
    case 10406:
        if (g_settings) {
            StartExpiry(g_settings->expirationDays());
        }
        break;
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
    case 10335:
        if (treeHasNodes) {
            expandToThreadLevel();
        }
        break;
    case 10103:
        if (treeHasNodes) {
            enterCommand();
        }
        break;
    case 10108:
    case 10109:
        if (treeHasNodes) {
            expandOrCollapseCurrent(id == 10108);
        }
        break;
    case 10398:
    case 10399:
        if (treeHasNodes) {
            markSelectedDetails(id == 10398);
        }
        break;
    case 10121:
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
    case 10130:
    case 10131:
    case 10132:
        checkMenuItem(10129 + g_primarySortKey.load(), false);
        checkMenuItem(id, true);
        startSort(true, id);
        break;
    case 10133:
        g_primaryDescending = g_primaryDescending.load() ? 0 : 1;
        checkMenuItem(10133, g_primaryDescending.load() != 0);
        startSort(true, id);
        break;
    case 10135:
    case 10136:
        checkMenuItem(10134 + g_secondarySortKey.load(), false);
        checkMenuItem(id, true);
        startSort(false, id);
        break;
    case 10138:
        g_secondaryDescending = g_secondaryDescending.load() ? 0 : 1;
        checkMenuItem(10138, g_secondaryDescending.load() != 0);
        startSort(false, id);
        break;
    default:
        if (id >= 10419 && id < 10419 + 1000) {
            openShortcut(id);
        }
        // The commands that open the windows of the other parts of the program are added
        // with those windows.
        break;
    }
    return false;
}

// ---------------------------------------------------------------- tree commands

void MainWindow::enterCommand() {
    TreeNode* node = currentNode();
    if (!node || node->isListGroup()) {
        return;
    }
    if (!node->isMessage()) {
        treePane_->expandObject(node);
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

void MainWindow::expandOrCollapseCurrent(bool expand) {
    TreeNode* node = currentNode();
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
            setMessageUnread(*node, !read);
        }
    }
}

// ---------------------------------------------------------------- keys and help

bool MainWindow::keyPressed(QWidget*, const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers =
        event.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    int command = 0;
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
    if (command == 0) {
        return false;
    }
    dispatchCommand(command);
    return true;
}

bool MainWindow::helpRequested(platform::Frame&, int controlId) {
    platform::HelpWindow* help = platform::ApplicationHelpWindow();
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
    if (!g_settings) {
        return;
    }
    toolBar()->setLocation(g_settings->toolbarLocation());
    flyOver_->setAttached(g_settings->isFlyoverHelp());
    flyOver_->setDelays(g_settings->flyoverDelay() * 100, g_settings->flyoverDelay() * 100);
    flyOver_->setBackgroundColor(platform::IndexedColor(g_settings->flyoverColorIndex()));
    activateWindow();
    raise();
}

// ---------------------------------------------------------------- leaving

bool MainWindow::exitCommand() {
    const bool confirmSend = g_settings && g_settings->isConfirmCloseSend();
    if (g_sendInProgress) {
        if (confirmSend &&
            Ask(this, "A send is in progress.  Exiting at this time will abort the send.  Do you "
                      "wish to continue?") != platform::MessageResult::Yes) {
            return false;
        }
    } else if (confirmSend && CountQueuedFiles(paths_.outboxDirectory()) > 0) {
        if (Ask(this, "There are files queued for sending.  Do you wish to send them at this "
                      "time?") == platform::MessageResult::Yes) {
            dispatchCommand(10231);
            return false;
        }
    }
    if (g_settings && g_settings->isConfirmClose() &&
        Ask(this, "Are you sure you want to leave?") != platform::MessageResult::Yes) {
        return false;
    }

    leaving_ = true;
    if (g_settings) {
        g_settings->saveToProfile();
    }
    // Every other thread stops and is joined before the database closes: a read asked to stop
    // ends after its current file and leaves the database whole.
    RequestReadStop();
    platform::StopOtherThreads();
    StopExpiry();
    CloseDB();
    delete g_settings;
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
    return !leaving_;
}
