/*
 * Runs a modal folder picker: a path entry above a tree whose roots are the given top directories
 * or, failing that, ListDrives' result. Folders are scanned lazily: DirectoryNode::toggle asks the
 * dialog's fillFolder to list a node's subfolders the first time it opens, and a node that gained
 * subfolders is never scanned again. On showing, the tree is walked from the deepest top directory
 * containing the start path down towards it, and the last folder reached is selected. Moving the
 * cursor copies a node's path into the entry. OK checks the entry's text is an existing directory
 * and stores it with a trailing '/'; Cancel or closing leaves the result empty.
 */
#include "windows/directory_dialog.h"

#include "platform/canvas.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/geometry.h"
#include "platform/help.h"
#include "settings/notebook.h"
#include "support/directory.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

namespace {

using platform::Container;

const char* const kTitle = "Directory Selection";
const char* const kInvalidDirectory = "Invalid directory specified!";
const char* const kNoDrives = "System Error, no drives available!";

// Both kinds of separator are accepted, so a typed backslash trims or ends a path just as a slash
// does.
bool IsSeparator(char character) {
    return character == '/' || character == '\\';
}

// "/home/u//" becomes "/home/u", and "/" becomes "", which is how the root is held throughout.
std::string WithoutTrailingSeparators(std::string path) {
    while (!path.empty() && IsSeparator(path.back())) {
        path.pop_back();
    }
    return path;
}

// A top directory takes the place of a drive whose root can be searched.
bool CanBeListed(const std::string& directory) {
    // Opening the directory stream is the whole test; it is closed again at once.
    DIR* stream = opendir(directory.c_str());
    if (stream == nullptr) {
        return false;
    }
    closedir(stream);
    return true;
}

// The start directory as an absolute path with "/" separators; "" stays "".
std::string NormalisedStart(std::string start) {
    // With the current directory /home/u, "mail\in" becomes "/home/u/mail/in"; if the current
    // directory cannot be read, the start becomes "" and no walk happens.
    std::replace(start.begin(), start.end(), '\\', '/');
    if (!start.empty() && start.front() != '/') {
        std::error_code error;
        const std::filesystem::path current = std::filesystem::current_path(error);
        start = error ? std::string() : (current / start).string();
    }
    return start;
}

// A typed directory as a path without trailing separators ("/" for the root); a relative path
// counts from the current directory. "" when nothing usable was typed.
std::string TypedDirectory(const std::string& typed) {
    // "///" is taken as the root, while a string of only backslashes is rejected as "".
    const bool onlySeparators =
        !typed.empty() && std::all_of(typed.begin(), typed.end(), IsSeparator);
    if (onlySeparators) {
        return typed.front() == '/' ? "/" : "";
    }
    std::string directory = WithoutTrailingSeparators(typed);
    if (!directory.empty() && directory.front() != '/') {
        std::error_code error;
        const std::filesystem::path current = std::filesystem::current_path(error);
        if (error) {
            return {};
        }
        // lexically_normal resolves dot components. From /home, typing "../.." gives "/", which
        // the trailing-separator trim turns into "", and that is returned as "/".
        directory = WithoutTrailingSeparators((current / directory).lexically_normal().string());
        return directory.empty() ? std::string(1, '/') : directory;
    }
    // An absolute path is kept as typed, apart from its trailing separators.
    return directory;
}

bool IsExistingDirectory(const std::string& path) {
    std::error_code error;
    // The error_code form makes an unreadable or missing path report false instead of throwing.
    return !path.empty() && std::filesystem::is_directory(path, error);
}

} // namespace

// ---------------------------------------------------------------- DirectoryNode

DirectoryNode::DirectoryNode(DirectoryDialog& dialog, std::string name, std::string path,
                             DirectoryNode* parent)
    : ContainerObject(QString::fromStdString(name), parent ? DirectoryDialog::kClosedFolderIcon
                                                           : DirectoryDialog::kTopDirectoryIcon),
      dialog_(dialog), name_(std::move(name)), path_(std::move(path)), parent_(parent) {}

// Expanding or collapsing the tree calls back into expanded or collapsed, which re-enter here;
// busy_ turns those nested calls into no-ops.
void DirectoryNode::toggle(Container& tree, Request request) {
    if (busy_) {
        return; // expanding or collapsing below reports back here
    }
    busy_ = true;
    bool open = true;
    switch (request) {
    case Request::Switch:
        // A node shown as expanded but never filled counts as closed, so Switch opens it and scans
        // it.
        open = !(tree.isExpanded(this) && filled_);
        break;
    case Request::Open:
        open = true;
        break;
    case Request::Close:
        open = false;
        break;
    }
    // fillFolder marks the node filled only when it finds a subfolder. An empty folder therefore
    // stays unfilled, is collapsed below, and is scanned again on each opening.
    if (open && !filled_) {
        dialog_.fillFolder(path_, *this);
    }
    // Top directories keep their own icon; other folders show the open icon only while expanded.
    if (!isTopDirectory()) {
        setIconId(DirectoryDialog::kClosedFolderIcon);
    }
    if (open && filled_) {
        tree.expandObject(this);
        if (!isTopDirectory()) {
            setIconId(DirectoryDialog::kOpenFolderIcon);
        }
    } else {
        tree.collapseObject(this);
    }
    busy_ = false;
}

void DirectoryNode::opened(Container& tree) {
    toggle(tree, Request::Switch);
}

void DirectoryNode::expanded(Container& tree) {
    toggle(tree, Request::Open);
}

void DirectoryNode::collapsed(Container& tree) {
    toggle(tree, Request::Close);
}

void DirectoryNode::cursorChanged(Container&, bool acquired) {
    // Only gaining the cursor updates the entry; losing it leaves the entry as it was.
    if (acquired) {
        dialog_.setSelectedPath(*this);
    }
}

// ---------------------------------------------------------------- DirectoryDialog

DirectoryDialog::DirectoryDialog(QWidget* owner, std::string startDirectory)
    : Frame(kId, owner), generalFont_(platform::MakeFont(QStringLiteral("Helv"), 8)),
      buttonFont_(generalFont_), startPath_(std::move(startDirectory)) {
    setWindowTitle(QString::fromLatin1(kTitle));
    platform::SetBackgroundColor(this, platform::IndexedColor(platform::kPaleGray));

    client_ = new platform::MultiCellCanvas(kClientId, this);
    pathEntry_ = platform::CreateControl<QLineEdit>(kPathEntryId, client_);
    pathEntry_->setMaxLength(kPathEntryLimit);
    platform::SetBackgroundColor(pathEntry_, Qt::white);

    folderTree_ = new Container(kFolderTreeId, client_);
    folderTree_->setView(Container::View::Tree);
    folderTree_->setSelectionPolicy(Container::SelectionPolicy::Single);
    folderTree_->setOwnsObjects(true);
    platform::SetBackgroundColor(folderTree_, Qt::white);
    // A long folder name is shown whole, the tree scrolling sideways to it, not cut short.
    folderTree_->header()->setStretchLastSection(false);
    folderTree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // "*" would expand every folder below the cursor, scanning the whole file system.
    platform::AttachKeyHandler(folderTree_, this);

    buttonCanvas_ = new platform::MultiCellCanvas(kButtonCanvasId, client_);
    okButton_ =
        platform::CreateControl<QPushButton>(kOkId, buttonCanvas_, platform::MnemonicText("~OK"));
    cancelButton_ = platform::CreateControl<QPushButton>(kCancelId, buttonCanvas_,
                                                         platform::MnemonicText("~Cancel"));
    helpButton_ = platform::CreateControl<QPushButton>(kHelpId, buttonCanvas_,
                                                       platform::MnemonicText("~Help"));
    // Help takes no focus, so Tab moves only through the entry, the tree, OK and Cancel, in the
    // order set below.
    helpButton_->setFocusPolicy(Qt::NoFocus);
    for (QPushButton* button : {okButton_, cancelButton_, helpButton_}) {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connectButton(button);
    }
    setClient(client_);
    setTabOrder(pathEntry_, folderTree_);
    setTabOrder(folderTree_, okButton_);
    setTabOrder(okButton_, cancelButton_);

    commandHandlers().attach(this);
    closeHandlers().attach(this);
    addAccelerator(QKeySequence(Qt::Key_Escape), kCancelId);
    // Enter in the entry confirms the typed path, as the OK button does.
    connect(pathEntry_, &QLineEdit::returnPressed, this,
            [this] { dispatchCommand(kOkId, platform::CommandSource::PushButton); });
}

DirectoryDialog::~DirectoryDialog() {
    platform::DetachKeyHandler(folderTree_, this);
    commandHandlers().detach(this);
    closeHandlers().detach(this);
}

void DirectoryDialog::setTopDirectories(std::vector<std::string> directories) {
    // A given list replaces ListDrives even when it is empty, in which case fillTree reports that
    // no drives are available.
    topDirectories_ = std::move(directories);
    topDirectoriesGiven_ = true;
}

int DirectoryDialog::showModally() {
    layOut();
    // When no top directory could be added, the error has already been shown and the dialog
    // returns 0 without appearing.
    if (!fillTree()) {
        return 0;
    }
    folderTree_->setFocus();
    // The view knows its height only once shown; centred, the start directory shows the
    // folders above it too.
    QTimer::singleShot(0, this, [this] {
        if (platform::ContainerObject* current = folderTree_->cursoredObject()) {
            folderTree_->scrollTo(folderTree_->indexOf(current),
                                  QAbstractItemView::PositionAtCenter);
        }
    });
    return Frame::showModally();
}

void DirectoryDialog::layOut() {
    setFont(generalFont_);
    for (QPushButton* button : {okButton_, cancelButton_, helpButton_}) {
        button->setFont(buttonFont_);
    }

    const QFontMetrics metrics(generalFont_);
    client_->addToCell(pathEntry_, 2, 2);
    client_->addToCell(folderTree_, 2, 4);
    client_->addToCell(buttonCanvas_, 2, 6);
    // Wide enough for a usual path in the entry and a few levels of folders in the tree, and
    // growing with the window, which the user may resize.
    client_->setColumnWidth(2, 80 * metrics.averageCharWidth(), true);
    client_->setRowHeight(4, 20 * metrics.height(), true);
    // A margin of one default cell right of and below the controls, as left of and above them.
    client_->setDefaultColumnWidth(3, false);
    client_->setDefaultRowHeight(7, false);

    buttonCanvas_->addToCell(okButton_, 1, 1);
    buttonCanvas_->addToCell(cancelButton_, 3, 1);
    buttonCanvas_->addToCell(helpButton_, 5, 1);
    for (int column : {1, 3, 5}) {
        buttonCanvas_->setDefaultColumnWidth(column, true);
    }
    for (int column : {2, 4}) {
        buttonCanvas_->setDefaultColumnWidth(column, false);
    }

    // A tenth larger than the canvas needs, centred on the desktop.
    const QSize minimum = client_->minimumSizeHint();
    // A minimum of 400×300, for example, gives 440×330, placed so that it is centred on the
    // desktop.
    const int width = minimum.width() + minimum.width() / 10;
    const int height = minimum.height() + minimum.height() / 10;
    resize(width, height);
    platform::ApplyPlacement(
        this, platform::WindowPlacement{(platform::DesktopWidth() - width) / 2,
                                        (platform::DesktopHeight() - height) / 2, width, height});
}

bool DirectoryDialog::fillTree() {
    const std::vector<std::string> tops = topDirectoriesGiven_ ? topDirectories_ : ListDrives();
    std::set<std::string> added;
    for (const std::string& top : tops) {
        // "/home/" and "/home" both reduce to "/home", so the set below keeps only one of them.
        std::string path = WithoutTrailingSeparators(top); // the root's path is ""
        const std::string name = path.empty() ? "/" : path;
        // name is never empty here, so front() is valid. Relative entries, duplicates and
        // directories that cannot be opened are skipped.
        if (name.front() != '/' || added.count(path) || !CanBeListed(name)) {
            continue;
        }
        added.insert(path);
        folderTree_->addObject(new DirectoryNode(*this, name, path, nullptr));
    }
    if (added.empty()) {
        platform::Tell(this, QString::fromLatin1(kNoDrives), platform::MessageButtons::Ok,
                       platform::MessageIcon::Error);
        return false;
    }
    walkToStartDirectory();
    return true;
}

// The top directory holding the start directory, the deepest one when several do (the home
// directory rather than the root); `rest` gets what follows it, without the separator.
DirectoryNode* DirectoryDialog::topDirectoryFor(const std::string& start, std::string& rest) const {
    DirectoryNode* best = nullptr;
    for (platform::ContainerObject* object : folderTree_->childrenOf(nullptr)) {
        auto* top = static_cast<DirectoryNode*>(object);
        const std::string& base = top->path();
        // The '/' after the base keeps "/homework" from counting as inside "/home". For the root,
        // whose base is "", any absolute start counts as inside.
        const bool inside = start.compare(0, base.size(), base) == 0 &&
                            start.size() > base.size() && start[base.size()] == '/';
        // With tops "" and "/home/u" and the start "/home/u/mail/in", "/home/u" wins as the longer
        // base, and rest becomes "mail/in".
        if ((inside || (!base.empty() && start == base)) &&
            (!best || base.size() > best->path().size())) {
            best = top;
        }
    }
    if (best) {
        // The min keeps substr in range when the start equals the base exactly; rest is then "".
        rest = start.substr(std::min(start.size(), best->path().size() + 1));
    }
    return best;
}

void DirectoryDialog::walkToStartDirectory() {
    std::string rest;
    DirectoryNode* current = topDirectoryFor(NormalisedStart(startPath_), rest);
    // No top directory holds the start path, or the start is "": the tree is shown with nothing
    // selected.
    if (!current) {
        return;
    }
    // Only components followed by a separator are walked: a last part may name a file.
    std::string walkText = current->path();
    // With rest "mail/in" only "mail" is walked, while "mail/in/" walks both components.
    for (std::size_t separator = rest.find('/'); separator != std::string::npos;
         separator = rest.find('/')) {
        const std::string component = rest.substr(0, separator);
        rest.erase(0, separator + 1);
        // Components left empty by "//" and "." are skipped. ".." is looked up like any other
        // name, but fillFolder never lists names beginning with '.', so the walk stops there.
        if (component.empty() || component == ".") {
            continue;
        }
        const std::string wanted = walkText + "/" + component;
        // No matching subfolder ends the walk at the deepest folder found so far.
        DirectoryNode* match = fillFolder(walkText, *current, wanted);
        if (!match) {
            break;
        }
        walkText = wanted;
        current = match;
    }
    // The final folder is filled too, so its subfolders are ready; then every ancestor is expanded
    // to bring it into view.
    fillFolder(current->path(), *current);
    for (DirectoryNode* above = current->parent(); above; above = above->parent()) {
        folderTree_->expandObject(above);
    }
    folderTree_->setSelected(current, true);
    folderTree_->setCursoredObject(current);
    folderTree_->scrollToObject(current);
    setSelectedPath(*current);
}

DirectoryNode* DirectoryDialog::fillFolder(const std::string& folderPath, DirectoryNode& node,
                                           const std::string& wantedPath) {
    std::string directory = folderPath;
    // The root "" becomes "/", and "/home/u" becomes "/home/u/", so directory + name forms a
    // child's full path.
    if (directory.empty() || directory.back() != '/') {
        directory += '/';
    }
    DirectoryNode* match = nullptr;
    if (node.isFilled()) {
        // Listed once: a second scan would add every subfolder again.
        for (platform::ContainerObject* object : folderTree_->childrenOf(&node)) {
            auto* child = static_cast<DirectoryNode*>(object);
            // "/home/u/" + "mail" matches the walker's "/home/u" + "/" + "mail"; for the root, "/"
            // + "mail" matches "" + "/" + "mail".
            if (!wantedPath.empty() && directory + child->name() == wantedPath) {
                child->setIconId(kOpenFolderIcon);
                match = child;
            }
        }
        return match;
    }

    DirSearch search;
    for (std::string name = DirFindFirst(directory, "*.*", search); !name.empty();
         name = DirFindNext(search)) {
        if (name.back() != '/' || name.front() == '.') {
            continue; // a file, or a hidden folder (also "." and "..")
        }
        // Listed folder names end in '/', which is dropped before the name is shown and joined to
        // the path.
        name.pop_back();
        // A child of the root gets "" + "/" + name, such as "/mail".
        auto* child = new DirectoryNode(*this, name, node.path() + "/" + name, &node);
        folderTree_->addObject(child, &node);
        node.markFilled();
        if (!wantedPath.empty() && directory + name == wantedPath) {
            child->setIconId(kOpenFolderIcon);
            match = child;
        }
    }
    DirFindClose(search);
    // No subfolder was added, so the node stays unfilled; the tree's expanders are refreshed to
    // match.
    if (!node.isFilled()) {
        node.markScannedEmpty();
        folderTree_->refreshExpanders();
    }
    return match;
}

void DirectoryDialog::setSelectedPath(const DirectoryNode& node) {
    // The root's "" becomes "/". resultPath_ follows the selection, but Cancel and closing clear
    // it, and OK overwrites it.
    selectedPath_ = node.path() + "/";
    resultPath_ = selectedPath_;
    pathEntry_->setText(QString::fromStdString(selectedPath_));
    // Records the text the entry actually shows, which may be cut at kPathEntryLimit or decoded
    // lossily; okPressed compares against this text.
    selectedText_ = pathEntry_->text();
}

bool DirectoryDialog::command(platform::Frame&, const platform::CommandEvent& event) {
    switch (event.id) {
    case kOkId:
        okPressed();
        break;
    case kCancelId:
        cancelPressed();
        break;
    case kHelpId:
        platform::ShowHelpPanel(kHelpPanel);
        break;
    default:
        break;
    }
    return false; // the toolkit's own handling sees every command too
}

bool DirectoryDialog::closeRequested(platform::Frame&) {
    resultPath_.clear(); // closing from the title bar chooses nothing, as Cancel does
    return false;
}

bool DirectoryDialog::keyPressed(QWidget*, const QKeyEvent& event) {
    // Returns false for every key except '*', which opens only the cursored folder, one level
    // deep.
    if (event.key() != Qt::Key_Asterisk) {
        return false;
    }
    if (auto* node = static_cast<DirectoryNode*>(folderTree_->cursoredObject())) {
        node->toggle(*folderTree_, DirectoryNode::Request::Open);
    }
    return true;
}

void DirectoryDialog::okPressed() {
    const QString typed = pathEntry_->text();
    // The entry may show the selected folder's path cut short or with bytes it cannot show.
    const std::string text =
        !selectedPath_.empty() && typed == selectedText_ ? selectedPath_ : typed.toStdString();
    const std::string directory = TypedDirectory(text);
    if (!IsExistingDirectory(directory)) {
        platform::Tell(this, QString::fromLatin1(kInvalidDirectory), platform::MessageButtons::Ok,
                       platform::MessageIcon::Error);
        return;
    }
    // "/home/u/mail" is stored as "/home/u/mail/"; the root stays "/".
    resultPath_ = directory == "/" ? directory : directory + "/";
    // Dismissing with 1 marks acceptance, while cancelPressed dismisses with 0.
    dismiss(1);
}

void DirectoryDialog::cancelPressed() {
    resultPath_.clear();
    dismiss(0);
}

// ---------------------------------------------------------------- entry points

std::string RunDirectoryDialog(QWidget* owner, const std::string& startDirectory,
                               const QFont& generalFont, const QFont& buttonFont) {
    auto dialog = std::make_unique<DirectoryDialog>(owner, startDirectory);
    dialog->setGeneralFont(generalFont);
    dialog->setButtonFont(buttonFont);
    dialog->showModally();
    // The result is read before the unique_ptr destroys the dialog at the end of this function.
    return dialog->resultPath();
}

std::string ChooseDirectoryWithDialog(QWidget* owner, const std::string& startDirectory) {
    if (g_settings) {
        return RunDirectoryDialog(owner, startDirectory, g_settings->generalFont(),
                                  g_settings->buttonFont());
    }
    // Without settings, both the general and the button fonts fall back to Helv 8.
    const QFont helv = platform::MakeFont(QStringLiteral("Helv"), 8);
    return RunDirectoryDialog(owner, startDirectory, helv, helv);
}
