// The message window: one message of the tree in a window of its own (view mode), or a new
// message being written (compose mode). The mode is fixed when the window is built.
//
// View mode shows the sender, the subject and the text of a message; its commands walk the tree
// through the main window, answer or forward the message, save it, and turn its text (ROT 13,
// HTML to text). Compose mode edits the recipients, the subject and the body, and its Send
// queues the message in the outbox.
//
// Windows are made by the launchers (launchers.h), stand in the open-window list while they are
// open and delete themselves when they close. Each keeps copies of what it shows (ShownMessage),
// never a node of the tree.
#pragma once

#include "compose/message_window_owner.h"
#include "platform/frame.h"
#include "platform/handlers.h"

#include <optional>
#include <string>

class MailTextEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace platform {
class FlyOverHelp;
class MultiCellCanvas;
class SplitCanvas;
} // namespace platform

class MessageWindow : public platform::Frame,
                      private platform::CommandHandler,
                      private platform::KeyHandler,
                      private platform::CloseHandler {
    Q_OBJECT
public:
    // Frame, menu bar and accelerator ids of the two modes; the view menu without navigation.
    static constexpr int kViewId = 10006;
    static constexpr int kViewWithoutNavigationMenu = 10007;
    static constexpr int kComposeId = 10008;
    // Controls.
    static constexpr int kOuterSplitId = 1;
    static constexpr int kInnerSplitId = 2;
    static constexpr int kHeaderCanvasId = 3;
    static constexpr int kLabelId = 4;
    static constexpr int kToEntryId = 10345;
    static constexpr int kRecipientListId = 10346;
    static constexpr int kDelButtonId = 10208;
    static constexpr int kSubjectEntryId = 10347;
    static constexpr int kBodyId = 10348;
    static constexpr int kToolBarId = 10012;
    static constexpr int kFlyOverTextId = 10255;
    // The most an entry holds, in UTF-8 bytes.
    static constexpr int kEntryLimit = 255;
    // The help panel of the Keys help command.
    static constexpr int kKeysHelpPanel = 10361;

    // A window of the mode of `resourceId` (kViewId or kComposeId); in compose mode a non-empty
    // `initialRecipient` is the first item of the recipient list. The window is shown.
    MessageWindow(int resourceId, bool compose, const std::string& initialRecipient);
    ~MessageWindow() override;

    bool isCompose() const { return compose_; }

    // ---- filling (the launchers)
    // Shows a copy of `message`: the body, the subject after `subjectPrefix`, the sender in the
    // To entry; marks the message read.
    void showMessage(const ShownMessage& message, const std::string& subjectPrefix);
    // The message the window shows (view mode) or forwards (compose mode), if any.
    const std::optional<ShownMessage>& shownMessage() const { return shown_; }
    // Takes the walks (Prev, Next, Prev Thrd, Next Thrd, the two View submenus) and Delete thread
    // away: for a message opened from the find results.
    void hideNavigation();
    bool navigationHidden() const { return navigationHidden_; }
    // Texts are UTF-8 (a store's text that is not UTF-8 is taken as Latin-1).
    void setSubject(const std::string& subject);
    void setToEntry(const std::string& text);
    void addRecipient(const std::string& recipient);
    // The name of the queued message being edited again ("BAF3600.spl"): Send replaces its file.
    // While the window holds it, the send loop leaves that file queued.
    void setSpoolName(const std::string& name);
    const std::string& spoolName() const { return spoolName_; }
    // The body, from composed text (CR LF line ends): the end line of a forwarded message is
    // added when the text holds its begin line.
    void setBodyText(const std::string& text);
    // The body of a queued message opened again, as it was queued: a forward in it has its end
    // line already.
    void setQueuedBodyText(const std::string& text);

    // ---- commands
    // Runs the action of a command id. Always false: the command is never consumed.
    bool dispatchCommand(int id);
    // Send: queues the message in the outbox and closes the window; on any refusal or failure
    // the window stays open with everything in it.
    void queueMessage();
    // Save to file, or Append to file.
    void saveMessage(bool append);
    // The file dialog of saving, preset with the settings' file filters; "" when cancelled.
    std::string chooseSaveFile();
    // Save Window info: the position, size and split shares of message windows.
    bool saveWindowInfo();
    // The settings' tool-bar style: icons, text or both, small or large icons.
    void applyToolbarStyle();

    // Whether the user has changed what the window holds since it was filled (compose mode):
    // closing then asks before the message is discarded.
    bool hasUnsentChanges() const;
    // Asks whether to discard an unsent message, unless there is none; true when the window may
    // close. A Yes is remembered, so that closing does not ask again.
    bool confirmDiscard();

    QLineEdit* toEntry() const { return toEntry_; }
    QListWidget* recipientList() const { return recipientList_; }
    QLineEdit* subjectEntry() const { return subjectEntry_; }
    MailTextEdit* body() const { return body_; }
    QLabel* addressLabel() const { return addressLabel_; }
    platform::FlyOverHelp* flyOverHelp() const { return flyOver_; }

private:
    bool command(platform::Frame& frame, const platform::CommandEvent& event) override;
    bool keyPressed(QWidget* source, const QKeyEvent& event) override;
    bool closeRequested(platform::Frame& frame) override;

    void buildControls(const std::string& initialRecipient);
    void layOutHeader();
    void buildToolBar();
    // The width the tool bar needs to show every button when it stands across the window.
    int toolBarWidth();
    void setPrintingEnabled(bool enabled);
    void showBody(const std::string& text);
    void cascadeOverOpenWindows();
    void markFilled();

    // The answers: a reply, followup, reply and followup, forward or new message to the list of
    // the shown message, quoting this window's body (its selection, when it has one).
    void answer(int id);
    // A walk of the tree, then the message it found.
    void walk(int id);
    void showSelectedMessage();
    void deleteThread();
    void copySelection(bool cut);
    void paste(bool onlyText);
    void pasteQuoted();
    void reflow();
    void rot13();
    void deHtml();
    // Puts `text` in place of the whole body (ROT 13, HTML to text).
    void replaceBody(const QString& text);
    void deleteRecipient();
    // Takes the window out of the open-window list and closes it.
    void closeWindow();

    // Print: the message shown, or the one being written; refused while a print runs.
    void printMessage();
    void showPageSetupWindow();
    void runPrinterSetupWindow();
    void showAboutBox();

    bool compose_;
    platform::SplitCanvas* outerSplit_ = nullptr;
    platform::SplitCanvas* innerSplit_ = nullptr;
    platform::MultiCellCanvas* headerCanvas_ = nullptr;
    QLabel* addressLabel_ = nullptr;
    QLineEdit* toEntry_ = nullptr;
    QListWidget* recipientList_ = nullptr;
    QPushButton* delButton_ = nullptr;
    QLabel* subjectLabel_ = nullptr;
    QLineEdit* subjectEntry_ = nullptr;
    MailTextEdit* body_ = nullptr;
    platform::FlyOverHelp* flyOver_ = nullptr;
    std::optional<ShownMessage> shown_;
    std::string spoolName_;
    bool navigationHidden_ = false;
    bool recipientsChanged_ = false;
    bool discardConfirmed_ = false;
};
