#pragma once
// Message boxes and the file, directory, font, print and page dialogs, all behind one
// interface (DialogProvider). The program calls the free functions below; they ask the
// installed provider, which is the toolkit's dialogs unless a test installed ScriptedDialogs,
// which answers from a queue without a display and records what was asked.
//
// The free functions may be called from any thread: off the GUI thread they run the dialog on
// the GUI thread and wait for the answer (a stop request of the calling job ends the wait
// with the cancelling answer).

#include "platform/print_device.h"

#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <deque>
#include <optional>
#include <vector>

namespace platform {

enum class MessageButtons { Ok, YesNo, YesNoCancel };
enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageResult { Ok, Yes, No, Cancel };

struct MessageBoxRequest {
    QWidget* owner = nullptr;
    QString text;
    QString title;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
    // The button that Enter presses; none: the first one.
    std::optional<MessageResult> defaultButton;
};

struct FileDialogRequest {
    QWidget* owner = nullptr;
    QString title;
    // The directory to start in, followed by file patterns separated by ";"
    // ("/home/me/mail/*.msg;*.txt"), or a file name.
    QString initialName;
    bool save = false; // a save-as dialog, else an open dialog
};

struct DirectoryDialogRequest {
    QWidget* owner = nullptr;
    QString title;
    QString start;
};

struct FontDialogRequest {
    QWidget* owner = nullptr;
    QString title;
    QFont initial;
};

struct PrinterDialogRequest {
    QWidget* owner = nullptr;
    PrinterSetup current;
};

class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    virtual MessageResult messageBox(const MessageBoxRequest& request) = 0;
    virtual std::optional<QString> fileDialog(const FileDialogRequest& request) = 0;
    virtual std::optional<QString> directoryDialog(const DirectoryDialogRequest& request) = 0;
    virtual std::optional<QFont> fontDialog(const FontDialogRequest& request) = 0;
    virtual std::optional<PrinterSetup> printDialog(const PrinterDialogRequest& request) = 0;
    virtual std::optional<PrinterSetup> pageDialog(const PrinterDialogRequest& request) = 0;
};

// Installs a provider (nullptr: the toolkit's own); returns the one it replaces.
DialogProvider* SetDialogProvider(DialogProvider* provider);

// What the program calls. The answer of a cancelled or refused dialog is empty (for a message
// box: Cancel, or No when there is no Cancel button, or Ok for an OK-only box). A question whose
// Yes cannot be undone names No as its default button, so that Enter does not say Yes.
MessageResult ShowMessageBox(QWidget* owner, const QString& text, const QString& title,
                             MessageButtons buttons = MessageButtons::Ok,
                             MessageIcon icon = MessageIcon::None,
                             std::optional<MessageResult> defaultButton = std::nullopt);
// A message box titled with the program's name, as the program's own boxes are.
MessageResult Tell(QWidget* owner, const QString& text, MessageButtons buttons = MessageButtons::Ok,
                   MessageIcon icon = MessageIcon::None,
                   std::optional<MessageResult> defaultButton = std::nullopt);
// The program's name (string resource kProductNameId).
QString ProductName();
std::optional<QString> ChooseFile(const FileDialogRequest& request);
std::optional<QString> ChooseDirectory(const DirectoryDialogRequest& request);
std::optional<QFont> ChooseFont(const FontDialogRequest& request);
std::optional<PrinterSetup> ChoosePrinter(const PrinterDialogRequest& request);
std::optional<PrinterSetup> ChoosePageSetup(const PrinterDialogRequest& request);

// The test hook: installs itself for its lifetime, answers every dialog from the queued
// answers of its kind, in order, and records every dialog asked. A dialog with no queued
// answer gets the cancelling answer and counts as unanswered.
class ScriptedDialogs : public DialogProvider {
public:
    enum class Kind { Message, File, Directory, Font, Print, Page };
    struct Asked {
        Kind kind;
        QString text; // message text; initial file name; start directory
        QString title;
        MessageButtons buttons = MessageButtons::Ok;
        MessageIcon icon = MessageIcon::None;
        QPointer<QWidget> owner;
        bool answered = true;
        PrinterSetup printerSetup; // the set-up a print or page dialog opened with
        std::optional<MessageResult> defaultButton;
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;

    void answerMessage(MessageResult answer) { messages_.push_back(answer); }
    void answerFile(std::optional<QString> answer) { files_.push_back(std::move(answer)); }
    void answerDirectory(std::optional<QString> answer) { dirs_.push_back(std::move(answer)); }
    void answerFont(std::optional<QFont> answer) { fonts_.push_back(std::move(answer)); }
    void answerPrint(std::optional<PrinterSetup> answer) { prints_.push_back(answer); }
    void answerPage(std::optional<PrinterSetup> answer) { pages_.push_back(answer); }

    const std::vector<Asked>& asked() const { return asked_; }
    // The message boxes asked, in order.
    std::vector<Asked> messages() const;
    int unanswered() const;
    void clear();

    MessageResult messageBox(const MessageBoxRequest& request) override;
    std::optional<QString> fileDialog(const FileDialogRequest& request) override;
    std::optional<QString> directoryDialog(const DirectoryDialogRequest& request) override;
    std::optional<QFont> fontDialog(const FontDialogRequest& request) override;
    std::optional<PrinterSetup> printDialog(const PrinterDialogRequest& request) override;
    std::optional<PrinterSetup> pageDialog(const PrinterDialogRequest& request) override;

private:
    template <class T> std::optional<T> take(std::deque<std::optional<T>>& queue, Asked asked);

    DialogProvider* previous_;
    std::deque<MessageResult> messages_;
    std::deque<std::optional<QString>> files_;
    std::deque<std::optional<QString>> dirs_;
    std::deque<std::optional<QFont>> fonts_;
    std::deque<std::optional<PrinterSetup>> prints_;
    std::deque<std::optional<PrinterSetup>> pages_;
    std::vector<Asked> asked_;
};

// The cancelling answer of a message box with these buttons.
MessageResult CancellingAnswer(MessageButtons buttons);

} // namespace platform
