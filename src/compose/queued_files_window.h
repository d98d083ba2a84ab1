// The queued files window: the messages waiting in the outbox, one row per spool file, by
// subject; a file that cannot be read is listed by its name and the reason, so that it can be
// deleted. Delete removes a queued message (one that a sender holds stays, and the window says
// so: a send that fails gives it back to the outbox); Edit (or a double-click, or Enter on a row)
// opens it in a compose window, whose Send replaces the same spool file. Enter elsewhere presses
// the focused button, or OK; Escape closes.
//
// The list is filled once, when the window opens: files queued or sent meanwhile do not appear
// or disappear. The window is modal over the main window only, so a compose window opened by
// Edit stays usable.
//
//   QueuedFilesWindow window(mainWindow, outboxDirectory);
//   window.showModally(); // returns when the window has closed
#pragma once

#include "platform/frame.h"
#include "platform/handlers.h"

#include <string>
#include <vector>

class QGroupBox;
class QListWidget;
class QPushButton;

namespace platform {
class FlyOverHelp;
class MultiCellCanvas;
} // namespace platform

class QueuedFilesWindow : public platform::Frame,
                          private platform::CommandHandler,
                          private platform::CloseHandler {
    Q_OBJECT
public:
    static constexpr int kId = 10240;
    static constexpr int kClientId = 101;
    static constexpr int kFrameBoxId = 1000;
    static constexpr int kListId = 10243;
    static constexpr int kButtonCanvasId = 10172;
    static constexpr int kOkId = 10173;
    static constexpr int kEditId = 10242;
    static constexpr int kDeleteId = 10241;
    static constexpr int kHelpId = 10268;
    static constexpr int kFlyOverTextId = 10354;
    static constexpr int kHelpPanel = 10240;

    // The window over `owner` (the main window), listing the outbox folder `outboxDirectory`
    // (ending with "/").
    QueuedFilesWindow(QWidget* owner, std::string outboxDirectory);
    ~QueuedFilesWindow() override;

    // Fills the list and shows the window modally over its owner (in the open-window list
    // meanwhile); returns when the window has closed.
    int showModally();

    QListWidget* list() const { return list_; }
    // The spool file names of the rows, in row order.
    const std::vector<std::string>& spoolNames() const { return spoolNames_; }

    // How the row of a spool file that cannot be read begins; the name and the reason follow.
    static constexpr const char* kUnreadableRowPrefix = "Unreadable message file ";

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool command(platform::Frame& frame, const platform::CommandEvent& event) override;
    bool closeRequested(platform::Frame& frame) override;

    void layOut();
    void fillList();
    void deleteSelected();
    void editSelected();

    QWidget* owner_;
    std::string outboxDirectory_;
    platform::MultiCellCanvas* client_;
    QGroupBox* frameBox_;
    QListWidget* list_;
    platform::MultiCellCanvas* buttonCanvas_;
    QPushButton* okButton_;
    QPushButton* editButton_;
    QPushButton* deleteButton_;
    QPushButton* helpButton_;
    platform::FlyOverHelp* flyOver_;
    std::vector<std::string> spoolNames_;
    // Parallel to the rows: why the file cannot be read, "" for a message.
    std::vector<std::string> damage_;
};

// The View queued messages command: the window over `owner` for the outbox folder.
void ShowQueuedFilesWindow(QWidget* owner, const std::string& outboxDirectory);
