// The error log window: the lines of the error log, oldest first, and a button that empties
// the log. Opening it turns the main window's status lamp green again. Enter presses the focused
// button, or OK; Escape closes.
//
//   ErrorLogWindow window(mainWindow, paths.errorLogFile());
//   window.showModally(); // returns when the window has closed
#pragma once

#include "platform/frame.h"
#include "platform/handlers.h"

#include <string>

class QGroupBox;
class QListWidget;
class QPushButton;

namespace platform {
class MultiCellCanvas;
}

class ErrorLogWindow : public platform::Frame,
                       private platform::CommandHandler,
                       private platform::CloseHandler {
    Q_OBJECT
public:
    static constexpr int kId = 10244;
    static constexpr int kClientId = 101;
    static constexpr int kFrameBoxId = 1000;
    static constexpr int kListId = 10246;
    static constexpr int kButtonCanvasId = 10172;
    static constexpr int kOkId = 10173;
    static constexpr int kEmptyLogId = 10245;

    // The window over `owner` (the main window), showing the log file `logFile`.
    ErrorLogWindow(QWidget* owner, std::string logFile);
    ~ErrorLogWindow() override;

    // Fills the list, resets the status lamp, and shows the window modally over its owner (in
    // the open-window list meanwhile); returns when the window has closed.
    int showModally();

    QListWidget* list() const { return list_; }

private:
    bool command(platform::Frame& frame, const platform::CommandEvent& event) override;
    bool closeRequested(platform::Frame& frame) override;

    void layOut();
    void fillList();
    void emptyLog();

    QWidget* owner_;
    std::string logFile_;
    platform::MultiCellCanvas* client_;
    QGroupBox* frameBox_;
    QListWidget* list_;
    platform::MultiCellCanvas* buttonCanvas_;
    QPushButton* okButton_;
    QPushButton* emptyButton_;
};

// The View error log command: the window over `owner` for the log file `logFile`.
void ShowErrorLogWindow(QWidget* owner, const std::string& logFile);
