// The main window's files: the file and directory choosers, which start in the directory chosen
// last and remember the new one, Open/Merge file, Close and open, and saving a mailing list as a
// digest file or a message to a file.

#include "app/main_window.h"
#include "app/saved_mail.h"
#include "app/tree_node.h"

#include "platform/dialogs.h"
#include "platform/print_device.h"
#include "settings/layouts.h"
#include "store/file_scan.h"
#include "store/records.h"
#include "store/reporting.h"
#include "windows/save_to_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <unistd.h>

namespace {

// The file dialog's initial name holds the directory and the filters; longer texts were cut
// short, so filters that would pass this length are left out.
constexpr std::size_t kInitialNameLimit = 259;

TreeNode* AsNode(platform::ContainerObject* object) {
    return static_cast<TreeNode*>(object);
}

} // namespace

// ---------------------------------------------------------------- choosers

bool MainWindow::chooseFile(bool open) {
    std::string initialName = StartDirectory();
    if (initialName.empty()) {
        ErrorLine("_getcwd returned NULL, errno: %d\n", errno);
    }
    ErrorLine("filterList: %s\n", initialName.c_str());
    if (initialName.empty() || initialName.back() != '/') {
        initialName += '/';
    }
    const std::vector<std::string> filters =
        g_settings ? g_settings->fileFilters() : std::vector<std::string>{};
    for (std::size_t i = 0; i < filters.size(); ++i) {
        if (filters[i].size() + initialName.size() > kInitialNameLimit) {
            break;
        }
        initialName += filters[i];
        if (i + 1 < filters.size()) {
            initialName += ';';
        }
    }
    ErrorLine("filterList: %s\n", initialName.c_str());

    platform::FileDialogRequest request;
    request.owner = this;
    request.title = open ? QStringLiteral("Open") : QStringLiteral("Save As");
    request.initialName = QString::fromStdString(initialName);
    request.save = !open;
    const std::optional<QString> chosen = platform::ChooseFile(request);
    if (!chosen) {
        return false;
    }
    chosenFile = chosen->toStdString();
    const std::size_t slash = chosenFile.find_last_of('/');
    lastDrive.clear(); // no drives here
    lastDirectory = slash == std::string::npos ? std::string() : chosenFile.substr(0, slash + 1);
    RememberChosenFile(chosenFile);
    return true;
}

void MainWindow::chooseDirectory(int commandId) {
    const std::string start = StartDirectory();
    chosenFile = directoryChooser_ ? directoryChooser_(this, start) : std::string();
    if (chosenFile.empty()) {
        return;
    }
    const std::size_t slash = chosenFile.find_last_of('/');
    if (slash == std::string::npos) {
        return;
    }
    const std::string directory = chosenFile.substr(0, slash + 1);
    RememberChosenDirectory(directory);
    startReadDirectory(directory, commandId == 10085);
}

// ---------------------------------------------------------------- opening and closing

namespace {

// While a print is in progress the lists must stay as they are.
bool RefusedWhilePrinting(QWidget* owner, const char* refusal) {
    if (!g_printing) {
        return false;
    }
    platform::Tell(owner, QString::fromLatin1(refusal), platform::MessageButtons::Ok,
                   platform::MessageIcon::Warning);
    return true;
}

} // namespace

bool MainWindow::refuseOpeningWhilePrinting() {
    return RefusedWhilePrinting(this, "You cannot open another file until the print is completed!");
}

bool MainWindow::refuseClosingWhilePrinting() {
    return RefusedWhilePrinting(this, "You cannot close until the print is completed!");
}

void MainWindow::openOrMergeFile() {
    if (refuseOpeningWhilePrinting() || !chooseFile(true)) {
        return;
    }
    // One file is read here and now, the user waiting, and merged into the lists. The name
    // chosen is that file, never a pattern ("a?b.txt" does not read "axb.txt").
    setCursor(Qt::WaitCursor);
    ReadNamedFile(chosenFile, true);
    g_currentListGroupIndex = 1;
    g_detailListNode = nullptr;
    fillTreePane();
    unsetCursor();
}

void MainWindow::closeAndOpen() {
    if (refuseOpeningWhilePrinting()) {
        return;
    }
    dispatchCommand(10089);
    if (!jobRunning_) {
        return;
    }
    // The file chooser opens once the clearing job has emptied the tree.
    connect(
        this, &MainWindow::jobEnded, this, [this] { dispatchCommand(10084); },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

// ---------------------------------------------------------------- saving

void MainWindow::saveDigestAs() {
    findTreeObject(nullptr);
    TreeNode* node = AsNode(treeCursor_.current());
    while (node && !node->isListGroup()) {
        node = AsNode(treePane_->parentOf(node));
    }
    if (!node || !node->listGroup()) {
        return;
    }
    for (;;) {
        if (!chooseFile(false)) {
            return;
        }
        if (!FileExists(chosenFile)) {
            break;
        }
        const FileAnswer answer = AskAboutFile(
            this, QStringLiteral("The file already exists.  Do you want to overwrite it?"));
        if (answer == FileAnswer::UseIt) {
            break;
        }
        if (answer == FileAnswer::GiveUp) {
            return;
        }
    }
    std::string text;
    {
        std::lock_guard lock(g_listGroupsMutex);
        text = SavedDigestText(*node->listGroup());
    }
    ReportFileWrite(this, ReplaceFileContents(chosenFile, text));
}

void MainWindow::saveMessageToFile(bool append) {
    findTreeObject(nullptr);
    TreeNode* selected = AsNode(detailCursor_.current());
    if (!selected || selected->positionInThread() == 0 || !selected->message()) {
        platform::Tell(this, QStringLiteral("You need to select a message to save."),
                       platform::MessageButtons::Ok, platform::MessageIcon::Information);
        return;
    }
    const std::optional<SaveTarget> target = ChooseSaveTarget(this, append, [this] {
        return chooseFile(false) ? std::optional<std::string>(chosenFile) : std::nullopt;
    });
    if (!target) {
        return;
    }
    std::string text;
    {
        std::lock_guard lock(g_listGroupsMutex);
        text = SavedMessageText(*selected->message());
    }
    WriteSaveTarget(this, *target, text);
}
