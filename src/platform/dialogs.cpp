#include "platform/dialogs.h"

#include "platform/thread.h"
#include "resources/resources.h"
#include "support/directory.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSortFilterProxyModel>

#include <string>
#include <vector>

namespace platform {

MessageResult CancellingAnswer(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::Ok:
        return MessageResult::Ok;
    case MessageButtons::YesNo:
        return MessageResult::No;
    case MessageButtons::YesNoCancel:
        return MessageResult::Cancel;
    }
    return MessageResult::Cancel;
}

namespace {

// ---------------------------------------------------------------- the file dialog's filter

// Lists in a file dialog the files that the program reads with its file patterns, which keep
// their Windows meaning ("*." is a name without a dot, letters match without regard to case).
// The toolkit's wildcards know no such pattern, so the dialog's model is given wider wildcards
// and this proxy keeps the names that match a pattern as the program matches it.
class FilePatternFilter : public QSortFilterProxyModel {
public:
    static void install(QFileDialog& dialog, const QStringList& patterns) {
        QStringList wider;
        for (const QString& pattern : patterns) {
            wider << WiderWildcard(pattern);
        }
        const QString mailFiles =
            QStringLiteral("Mail files: %1 (%2)").arg(patterns.join(' '), wider.join(' '));
        // The combo box shows the program's patterns; the part in brackets is for the model.
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setNameFilters({mailFiles, QStringLiteral("All files (*)")});
        auto* filter = new FilePatternFilter(patterns, &dialog);
        dialog.setProxyModel(filter);
        QObject::connect(&dialog, &QFileDialog::filterSelected, filter,
                         [filter, mailFiles](const QString& selected) {
                             filter->setActive(selected == mailFiles);
                         });
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!active_ || !files) {
            return true;
        }
        const QModelIndex index = files->index(row, 0, parent);
        if (files->isDir(index)) {
            return true; // folders are there to be walked
        }
        const std::string name = files->fileName(index).toStdString();
        for (const std::string& pattern : patterns_) {
            if (MatchesFilePattern(name, pattern)) {
                return true;
            }
        }
        return false;
    }

private:
    FilePatternFilter(const QStringList& patterns, QObject* parent)
        : QSortFilterProxyModel(parent) {
        for (const QString& pattern : patterns) {
            patterns_.push_back(pattern.toStdString());
        }
    }

    void setActive(bool active) {
        active_ = active;
        invalidateFilter();
    }

    // A toolkit wildcard that matches at least the names the pattern matches: a pattern
    // ending in "." or ".*" also matches names without that ending.
    static QString WiderWildcard(QString pattern) {
        if (pattern.endsWith(QLatin1String(".*"))) {
            pattern.chop(2);
            return pattern + QLatin1Char('*');
        }
        if (pattern.endsWith(QLatin1Char('.'))) {
            pattern.chop(1);
            return pattern + QLatin1Char('*');
        }
        return pattern;
    }

    std::vector<std::string> patterns_;
    bool active_ = true;
};

// ---------------------------------------------------------------- the toolkit's dialogs

// The toolkit's page set-up dialog writes "Cannot be used on non-native printers" whenever it is
// given a PDF printer (the only kind on a machine without a print server), although here it sets
// up a PDF page as well as a printer's. While one exists, that line alone is dropped; every other
// message goes on to where it went.
class QuietNonNativePrinterWarning {
public:
    QuietNonNativePrinterWarning() { s_previous = qInstallMessageHandler(&Filter); }
    ~QuietNonNativePrinterWarning() { qInstallMessageHandler(s_previous); }
    QuietNonNativePrinterWarning(const QuietNonNativePrinterWarning&) = delete;
    QuietNonNativePrinterWarning& operator=(const QuietNonNativePrinterWarning&) = delete;

private:
    static void Filter(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg &&
            text == QLatin1String("QPageSetupDialog: Cannot be used on non-native printers")) {
            return;
        }
        if (s_previous) {
            s_previous(type, context, text);
        }
    }

    // The handler the messages go on to (the toolkit's own when none was installed). There is
    // one page set-up dialog at a time, on the GUI thread.
    static inline QtMessageHandler s_previous = nullptr;
};

// The toolkit's print dialog opens the output file it is given to see whether it can be
// written, before it accepts: a named pipe keeps it waiting for a reader, and the program with
// it, for ever. Its OK therefore first refuses what cannot be printed into (see
// OutputFileRefusal), then lets the dialog check the rest as it does (a file that exists is
// replaced only when the user says so).
class PrinterSetupDialog : public QPrintDialog {
public:
    PrinterSetupDialog(QPrinter* printer, QWidget* owner) : QPrintDialog(printer, owner) {
        auto* buttons = findChild<QDialogButtonBox*>();
        if (!buttons) {
            return;
        }
        disconnect(buttons, &QDialogButtonBox::accepted, this, nullptr);
        connect(buttons, &QDialogButtonBox::accepted, this, [this] {
            if (refusedOutputFile()) {
                return;
            }
            // The dialog's own checks, which end in accept(); without them, accept() alone.
            if (!QMetaObject::invokeMethod(this, "_q_checkFields")) {
                accept();
            }
        });
    }

private:
    // Tells why the output file cannot be printed into, if it cannot.
    bool refusedOutputFile() {
        // The dialog's own field for the output file, enabled when printing to a file.
        const auto* file = findChild<QLineEdit*>(QStringLiteral("filename"));
        if (!file || !file->isEnabled()) {
            return false;
        }
        int error = 0;
        const QString refusal = OutputFileRefusal(file->text(), error);
        if (refusal.isEmpty()) {
            return false;
        }
        Tell(this,
             QStringLiteral("%1: %2\nPlease choose a different file name.")
                 .arg(file->text(), refusal),
             MessageButtons::Ok, MessageIcon::Warning);
        return true;
    }
};

QMessageBox::StandardButton StandardButtonOf(MessageResult button) {
    switch (button) {
    case MessageResult::Ok:
        return QMessageBox::Ok;
    case MessageResult::Yes:
        return QMessageBox::Yes;
    case MessageResult::No:
        return QMessageBox::No;
    case MessageResult::Cancel:
        return QMessageBox::Cancel;
    }
    return QMessageBox::NoButton;
}

class ToolkitDialogs : public DialogProvider {
public:
    MessageResult messageBox(const MessageBoxRequest& request) override {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        switch (request.icon) {
        case MessageIcon::Information:
            icon = QMessageBox::Information;
            break;
        case MessageIcon::Warning:
            icon = QMessageBox::Warning;
            break;
        case MessageIcon::Error:
            icon = QMessageBox::Critical;
            break;
        case MessageIcon::Question:
            icon = QMessageBox::Question;
            break;
        case MessageIcon::None:
            break;
        }
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        if (request.buttons == MessageButtons::YesNo) {
            buttons = QMessageBox::Yes | QMessageBox::No;
        } else if (request.buttons == MessageButtons::YesNoCancel) {
            buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        }
        QMessageBox box(icon, request.title, request.text, buttons, request.owner);
        // Boxes name files, senders and subjects: texts from mail are never markup.
        box.setTextFormat(Qt::PlainText);
        if (request.defaultButton) {
            box.setDefaultButton(StandardButtonOf(*request.defaultButton));
        }
        switch (box.exec()) {
        case QMessageBox::Yes:
            return MessageResult::Yes;
        case QMessageBox::No:
            return MessageResult::No;
        case QMessageBox::Ok:
            return MessageResult::Ok;
        default:
            return CancellingAnswer(request.buttons);
        }
    }

    std::optional<QString> fileDialog(const FileDialogRequest& request) override {
        // "directory/pattern;pattern" gives the start directory and the name filter.
        QString directory;
        QString patterns = request.initialName;
        const int slash = static_cast<int>(patterns.lastIndexOf(QLatin1Char('/')));
        if (slash >= 0) {
            directory = patterns.left(slash + 1);
            patterns = patterns.mid(slash + 1);
        }
        const bool filtered = patterns.contains(QLatin1Char('*')) ||
                              patterns.contains(QLatin1Char('?')) ||
                              patterns.contains(QLatin1Char(';'));
        // The toolkit's own dialog: a native one would take no filter of the program's.
        QFileDialog dialog(request.owner, request.title,
                           filtered ? directory : request.initialName);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (request.save) {
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
        }
        if (filtered) {
            FilePatternFilter::install(dialog,
                                       patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts));
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return dialog.selectedFiles().constFirst();
    }

    std::optional<QString> directoryDialog(const DirectoryDialogRequest& request) override {
        QString chosen =
            QFileDialog::getExistingDirectory(request.owner, request.title, request.start);
        if (chosen.isEmpty()) {
            return std::nullopt;
        }
        if (!chosen.endsWith(QLatin1Char('/'))) {
            chosen += QLatin1Char('/');
        }
        return chosen;
    }

    std::optional<QFont> fontDialog(const FontDialogRequest& request) override {
        bool ok = false;
        const QFont font = QFontDialog::getFont(&ok, request.initial, request.owner, request.title);
        return ok ? std::optional<QFont>(font) : std::nullopt;
    }

    std::optional<PrinterSetup> printDialog(const PrinterDialogRequest& request) override {
        QPrinter printer;
        Load(printer, request.current);
        PrinterSetupDialog dialog(&printer, request.owner);
        // The dialog chooses the printer for later prints; it prints nothing itself.
        dialog.setWindowTitle(QStringLiteral("Printer Setup"));
        dialog.setOptions(QAbstractPrintDialog::PrintToFile |
                          QAbstractPrintDialog::PrintShowPageSize);
        if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
            if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) {
                ok->setText(QStringLiteral("OK"));
            }
        }
        if (dialog.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        return Store(printer);
    }

    std::optional<PrinterSetup> pageDialog(const PrinterDialogRequest& request) override {
        QPrinter printer;
        Load(printer, request.current);
        const QuietNonNativePrinterWarning quiet;
        QPageSetupDialog dialog(&printer, request.owner);
        if (dialog.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        return Store(printer);
    }

private:
    static void Load(QPrinter& printer, const PrinterSetup& setup) {
        if (!setup.outputFile.empty()) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(setup.outputFile));
        } else if (!setup.printerName.empty()) {
            printer.setPrinterName(QString::fromStdString(setup.printerName));
        }
        QPageSize size(QPageSize::A4);
        for (int id = 0; id <= QPageSize::LastPageSize; ++id) {
            const auto pageId = static_cast<QPageSize::PageSizeId>(id);
            if (QPageSize::key(pageId) == QString::fromStdString(setup.paper)) {
                size = QPageSize(pageId);
            }
        }
        printer.setPageLayout(
            QPageLayout(size, setup.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                        QMarginsF(setup.marginLeft / 100.0, setup.marginTop / 100.0,
                                  setup.marginRight / 100.0, setup.marginBottom / 100.0),
                        QPageLayout::Millimeter));
    }

    static PrinterSetup Store(const QPrinter& printer) {
        PrinterSetup setup;
        setup.printerName = printer.printerName().toStdString();
        // Printing to a file is the dialog's PDF output.
        if (printer.outputFormat() == QPrinter::PdfFormat) {
            setup.outputFile = printer.outputFileName().toStdString();
        }
        const QPageLayout layout = printer.pageLayout();
        setup.paper = QPageSize::key(layout.pageSize().id()).toStdString();
        setup.landscape = layout.orientation() == QPageLayout::Landscape;
        const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
        setup.marginLeft = qRound(margins.left() * 100);
        setup.marginTop = qRound(margins.top() * 100);
        setup.marginRight = qRound(margins.right() * 100);
        setup.marginBottom = qRound(margins.bottom() * 100);
        return setup;
    }
};

ToolkitDialogs& Toolkit() {
    static ToolkitDialogs dialogs;
    return dialogs;
}

DialogProvider* gProvider = nullptr;

DialogProvider& Provider() {
    return gProvider ? *gProvider : Toolkit();
}

// Runs a dialog on the GUI thread, from whichever thread asks.
template <class Result, class Request>
Result Ask(Result (DialogProvider::*dialog)(const Request&), const Request& request,
           Result cancelled) {
    if (IsGuiThread()) {
        return (Provider().*dialog)(request);
    }
    const std::optional<Result> answer =
        CallOnGuiThread<Result>([dialog, request] { return (Provider().*dialog)(request); });
    return answer ? *answer : cancelled;
}

} // namespace

DialogProvider* SetDialogProvider(DialogProvider* provider) {
    DialogProvider* previous = gProvider;
    gProvider = provider;
    return previous;
}

MessageResult ShowMessageBox(QWidget* owner, const QString& text, const QString& title,
                             MessageButtons buttons, MessageIcon icon,
                             std::optional<MessageResult> defaultButton) {
    const MessageBoxRequest request{owner, text, title, buttons, icon, defaultButton};
    return Ask(&DialogProvider::messageBox, request, CancellingAnswer(buttons));
}

MessageResult Tell(QWidget* owner, const QString& text, MessageButtons buttons, MessageIcon icon,
                   std::optional<MessageResult> defaultButton) {
    return ShowMessageBox(owner, text, ProductName(), buttons, icon, defaultButton);
}

QString ProductName() {
    return QString::fromStdString(resources::StringText(resources::kProductNameId));
}

std::optional<QString> ChooseFile(const FileDialogRequest& request) {
    return Ask(&DialogProvider::fileDialog, request, std::optional<QString>());
}

std::optional<QString> ChooseDirectory(const DirectoryDialogRequest& request) {
    return Ask(&DialogProvider::directoryDialog, request, std::optional<QString>());
}

std::optional<QFont> ChooseFont(const FontDialogRequest& request) {
    return Ask(&DialogProvider::fontDialog, request, std::optional<QFont>());
}

std::optional<PrinterSetup> ChoosePrinter(const PrinterDialogRequest& request) {
    return Ask(&DialogProvider::printDialog, request, std::optional<PrinterSetup>());
}

std::optional<PrinterSetup> ChoosePageSetup(const PrinterDialogRequest& request) {
    return Ask(&DialogProvider::pageDialog, request, std::optional<PrinterSetup>());
}

// ---------------------------------------------------------------- ScriptedDialogs

ScriptedDialogs::ScriptedDialogs() : previous_(SetDialogProvider(this)) {}

ScriptedDialogs::~ScriptedDialogs() {
    SetDialogProvider(previous_);
}

std::vector<ScriptedDialogs::Asked> ScriptedDialogs::messages() const {
    std::vector<Asked> result;
    for (const Asked& asked : asked_) {
        if (asked.kind == Kind::Message) {
            result.push_back(asked);
        }
    }
    return result;
}

int ScriptedDialogs::unanswered() const {
    return static_cast<int>(
        std::count_if(asked_.begin(), asked_.end(), [](const Asked& a) { return !a.answered; }));
}

void ScriptedDialogs::clear() {
    asked_.clear();
    messages_.clear();
    files_.clear();
    dirs_.clear();
    fonts_.clear();
    prints_.clear();
    pages_.clear();
}

template <class T>
std::optional<T> ScriptedDialogs::take(std::deque<std::optional<T>>& queue, Asked asked) {
    asked.answered = !queue.empty();
    asked_.push_back(asked);
    if (queue.empty()) {
        return std::nullopt;
    }
    std::optional<T> answer;
    answer.swap(queue.front());
    queue.pop_front();
    return answer;
}

MessageResult ScriptedDialogs::messageBox(const MessageBoxRequest& request) {
    Asked asked{Kind::Message, request.text,  request.title,     request.buttons,
                request.icon,  request.owner, !messages_.empty()};
    asked.defaultButton = request.defaultButton;
    asked_.push_back(asked);
    if (messages_.empty()) {
        return CancellingAnswer(request.buttons);
    }
    const MessageResult answer = messages_.front();
    messages_.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::fileDialog(const FileDialogRequest& request) {
    return take(files_, Asked{Kind::File, request.initialName, request.title, MessageButtons::Ok,
                              MessageIcon::None, request.owner});
}

std::optional<QString> ScriptedDialogs::directoryDialog(const DirectoryDialogRequest& request) {
    return take(dirs_, Asked{Kind::Directory, request.start, request.title, MessageButtons::Ok,
                             MessageIcon::None, request.owner});
}

std::optional<QFont> ScriptedDialogs::fontDialog(const FontDialogRequest& request) {
    return take(fonts_, Asked{Kind::Font, request.initial.family(), request.title,
                              MessageButtons::Ok, MessageIcon::None, request.owner});
}

std::optional<PrinterSetup> ScriptedDialogs::printDialog(const PrinterDialogRequest& request) {
    return take(prints_, Asked{Kind::Print,
                               QString::fromStdString(request.current.printerName),
                               {},
                               MessageButtons::Ok,
                               MessageIcon::None,
                               request.owner,
                               true,
                               request.current});
}

std::optional<PrinterSetup> ScriptedDialogs::pageDialog(const PrinterDialogRequest& request) {
    return take(pages_, Asked{Kind::Page,
                              QString::fromStdString(request.current.paper),
                              {},
                              MessageButtons::Ok,
                              MessageIcon::None,
                              request.owner,
                              true,
                              request.current});
}

} // namespace platform
