/*
 * Builds the digest information window for one mailing list and carries out its file commands. The
 * constructor lays out one label/value row per header pair, then the file list and buttons beneath
 * them. showModally fills the list from the ListGroup, resolved under g_listGroupsMutex, and runs
 * the window. Remove and Filter first resolve group_ again and do nothing once the list is gone. A
 * removal takes the selected paths out of this list and out of every other list that shares them,
 * optionally unlinks the names read after a Yes, refills the main window's tree pane, then drops
 * the rows and recounts.
 */
#include "windows/digest_info_window.h"

#include "ldt/ldt.h"
#include "platform/canvas.h"
#include "platform/container.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/flyover.h"
#include "platform/help.h"
#include "platform/print_device.h"
#include "support/sender_display.h"
#include "windows/file_filter_window.h"
#include "windows/mail_text.h"
#include "windows/main_window_interface.h"
#include "windows/window_support.h"

#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

const char* const kTitle = "Digest Information";
// Matched exactly against each pair's label to find the value label that showFileCount later
// updates.
const char* const kFileCountLabel = "Number of files:";
// The deletion question names at most this many files, so that it stays on the screen.
constexpr std::size_t kMostNamedFiles = 15;

// Paths are bytes: shown as the file system's names decode, kept as they are.
QString PathText(const std::string& path) {
    // QFile::decodeName uses the local file name encoding, so the displayed text may differ from
    // the bytes kept in path_ and nameRead_.
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// A file the deletion question names: through a link, it says that only the link goes.
QString NamedForDeletion(const std::string& name) {
    QString named = PathText(name);
    std::error_code error;
    // The error_code overloads make a missing or unreadable file simply get no note instead of
    // throwing.
    if (std::filesystem::is_symlink(name, error)) {
        const std::filesystem::path target = std::filesystem::read_symlink(name, error);
        // If the link cannot be read, the name is shown without the note.
        if (!error) {
            named += QStringLiteral(" (a link to ") + PathText(target.string()) +
                     QStringLiteral(", which stays)");
        }
    }
    return named;
}

} // namespace

QString FileDateText(YmdDate date) {
    char text[13];
    // date_format writes into the 13-byte buffer with a limit of 12. Any status other than LDT_OK
    // shows the date as empty text, and spaces around the written text are trimmed.
    if (date_format(text, 12, &date, sizeof date, 2343, 0) != LDT_OK) {
        return QString();
    }
    return QString::fromLatin1(text).trimmed();
}

// ---------------------------------------------------------------- FileListItem

FileListItem::FileListItem(const FileEntry& entry, QString dateText)
    : ContainerObject(PathText(entry.nameRead())), path_(entry.path), nameRead_(entry.nameRead()),
      dateText_(std::move(dateText)) {}

// ---------------------------------------------------------------- finding the list

ListGroup* FindCurrentListGroup(MainWindowInterface& mainWindow, std::vector<HeaderPair>* pairs) {
    std::lock_guard lock(g_listGroupsMutex);
    ListGroup* group = mainWindow.selectedListGroup();
    // Pairs are copied only when there is a group and the caller asked for them; otherwise *pairs
    // is left untouched.
    if (group && pairs) {
        *pairs = ListGroupHeaderPairs(*group);
    }
    return group;
}

// ---------------------------------------------------------------- DigestInfoWindow

DigestInfoWindow::DigestInfoWindow(MainWindowInterface& mainWindow, const ListGroupRef& group,
                                   const std::vector<HeaderPair>& pairs)
    : Frame(kId, mainWindow.ownerWindow()), mainWindow_(mainWindow), group_(group) {
    setWindowTitle(QString::fromLatin1(kTitle));
    platform::SetBackgroundColor(this, platform::IndexedColor(platform::kPaleGray));

    client_ = new platform::MultiCellCanvas(kClientId, this);
    fileList_ = new platform::Container(kFileListId, client_);
    // The rows below are created with new in startFileListFill and removed through
    // deleteAllObjects and deleteObject.
    fileList_->setOwnsObjects(true);
    // Extended selection lets one Remove act on several files; removeSelectedFiles reads them back
    // through selectedObjects.
    fileList_->setSelectionPolicy(platform::Container::SelectionPolicy::Extended);
    platform::SetBackgroundColor(fileList_, Qt::white);
    const QFontMetrics metrics(GeneralFont());
    fileList_->addColumn({QStringLiteral("File Date"),
                          [](const platform::ContainerObject& object) {
                              // The cast holds because startFileListFill adds only FileListItem
                              // objects to this list.
                              return static_cast<const FileListItem&>(object).dateText();
                          },
                          12 * metrics.averageCharWidth(), false});
    // This column has no text accessor; each row's own text is the name read, which FileListItem's
    // constructor gives to ContainerObject.
    fileList_->addColumn({QStringLiteral("Path/Name"), nullptr, 0, false});
    fileList_->setView(platform::Container::View::Details);

    filterButton_ = platform::CreateControl<QPushButton>(kFilterFilesId, client_,
                                                         platform::MnemonicText("~Filter files"));
    removeButton_ =
        platform::CreateControl<QPushButton>(kRemoveId, client_, platform::MnemonicText("~Remove"));
    removeAndDeleteButton_ = platform::CreateControl<QPushButton>(
        kRemoveAndDeleteId, client_, platform::MnemonicText("Remove & ~Delete"));
    buttonCanvas_ = new platform::MultiCellCanvas(kButtonCanvasId, client_);
    okButton_ =
        platform::CreateControl<QPushButton>(kOkId, buttonCanvas_, platform::MnemonicText("~OK"));
    helpButton_ = platform::CreateControl<QPushButton>(kHelpId, buttonCanvas_,
                                                       platform::MnemonicText("~Help"));
    for (QPushButton* button :
         {filterButton_, removeButton_, removeAndDeleteButton_, okButton_, helpButton_}) {
        connectButton(button);
    }
    okButton_->setDefault(true);

    // layOut places the buttons and canvases created above, so it must run after them.
    layOut(pairs);
    setClient(client_);
    SizeAndCentre(this, client_);
    flyOver_ = MakeFlyOverHelp(this);
    commandHandlers().attach(this);
    // Escape dispatches kOkId, which command turns into close().
    addAccelerator(QKeySequence(Qt::Key_Escape), kOkId);
}

DigestInfoWindow::~DigestInfoWindow() {
    commandHandlers().detach(this);
}

void DigestInfoWindow::layOut(const std::vector<HeaderPair>& pairs) {
    const QFont general = GeneralFont();
    const QFont buttons = ButtonFont();
    setFont(general);
    for (QPushButton* button :
         {filterButton_, removeButton_, removeAndDeleteButton_, okButton_, helpButton_}) {
        button->setFont(buttons);
    }

    // Pair i (counting from 1) sits in row 2+2i. With n = 3, the pairs occupy rows 4, 6 and 8, the
    // file list starts at row 9 (2n+3) and spans 5 rows, the three side buttons sit in rows 11–13,
    // the group box spans rows 2–14, and the OK/Help canvas sits at row 17.
    const int n = static_cast<int>(pairs.size());
    int widestValue = 0;
    // Each pair takes two consecutive ids, 1000 and 1001 for the first, and the group box takes
    // the next one: 1006 for three pairs.
    int id = kFirstPairId;
    for (int i = 1; i <= n; ++i) {
        const HeaderPair& pair = pairs[static_cast<std::size_t>(i - 1)];
        auto* label =
            platform::CreateControl<QLabel>(id++, client_, QString::fromStdString(pair.label));
        auto* value =
            platform::CreateControl<QLabel>(id++, client_, MailText(SenderForDisplay(pair.value)));
        // Header values come from mail: "<b>Garden</b> list <garden@x.org>" is text, not markup.
        label->setTextFormat(Qt::PlainText);
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // If no label matches, fileCount_ stays null and showFileCount does nothing; if several
        // match, the last one wins.
        if (pair.label == kFileCountLabel) {
            fileCount_ = value;
        }
        client_->addToCell(label, 3, 2 + 2 * i);
        client_->addToCell(value, 4, 2 + 2 * i);
        // Remembered so that column 4 below is never narrower than the longest header value.
        widestValue = std::max(widestValue, value->minimumSizeHint().width());
    }
    auto* box = platform::CreateControl<QGroupBox>(id, client_);
    client_->addToCell(box, 2, 2, 4, 2 * n + 7);
    box->lower(); // beneath the controls it frames

    client_->addToCell(fileList_, 4, 2 * n + 3, 1, 5);
    // Five default rows hold only a few files: the list shows ten before it scrolls.
    fileList_->setMinimumHeight(12 * QFontMetrics(general).height());
    client_->addToCell(filterButton_, 3, 2 * n + 5);
    client_->addToCell(removeButton_, 3, 2 * n + 6);
    client_->addToCell(removeAndDeleteButton_, 3, 2 * n + 7);
    client_->addToCell(buttonCanvas_, 3, 2 * n + 11, 2, 2);

    buttonCanvas_->addToCell(okButton_, 1, 1, 2, 1);
    buttonCanvas_->addToCell(helpButton_, 4, 1);
    buttonCanvas_->setDefaultColumnWidth(1, true);
    buttonCanvas_->setDefaultColumnWidth(5, false);
    buttonCanvas_->setDefaultRowHeight(1, true);

    const QFontMetrics metrics(general);
    // At least 50 average characters wide, and wider when a header value needs more.
    client_->setColumnWidth(4, std::max(50 * metrics.averageCharWidth(), widestValue));
    client_->setDefaultColumnWidth(1, true);
    client_->setDefaultColumnWidth(7, true);
    client_->setDefaultRowHeight(1, true);
    client_->setDefaultRowHeight(2 * n + 13, true);
    // The rows beside the file list, where the three side buttons sit, get the default height.
    for (int row = 2 * n + 4; row <= 2 * n + 7; ++row) {
        client_->setDefaultRowHeight(row, true);
    }
}

int DigestInfoWindow::showModally() {
    // Filled before showing, so the rows and the count are current when the window first appears;
    // filterFiles fills the list again afterwards.
    startFileListFill();
    okButton_->setFocus();
    return ShowModallyOverOwner(*this, mainWindow_.ownerWindow());
}

void DigestInfoWindow::startFileListFill() {
    setCursor(Qt::WaitCursor);
    // Cleared first so that a refill after filtering does not list any file twice.
    fileList_->deleteAllObjects();
    {
        std::lock_guard lock(g_listGroupsMutex);
        // When the group no longer resolves, the list stays empty and the count shows 0.
        if (const ListGroup* group = ResolveListGroup(group_)) {
            platform::Container::Fill fill(*fileList_);
            for (const FileEntry* entry : group->files) {
                // Dates are formatted while the lock is held, because the FileEntry objects are
                // read only under g_listGroupsMutex.
                fill.add(new FileListItem(*entry, FileDateText(entry->fileDate)));
            }
        }
    }
    showFileCount();
    unsetCursor();
}

void DigestInfoWindow::showFileCount() {
    if (!fileCount_) {
        return;
    }
    // Stays 0 when the mailing list no longer resolves.
    int count = 0;
    {
        std::lock_guard lock(g_listGroupsMutex);
        if (const ListGroup* group = ResolveListGroup(group_)) {
            count = group->files.count();
        }
    }
    fileCount_->setText(QString::number(count));
}

bool DigestInfoWindow::command(platform::Frame&, const platform::CommandEvent& event) {
    switch (event.id) {
    case kRemoveId:
    case kRemoveAndDeleteId:
        // Both buttons share one path; the flag decides only whether the names are also unlinked
        // from the disk.
        removeSelectedFiles(event.id == kRemoveAndDeleteId);
        break;
    case kFilterFilesId:
        filterFiles();
        break;
    case kOkId:
        close();
        break;
    case kHelpId:
        platform::ShowHelpPanel(kHelpPanel);
        break;
    default:
        break;
    }
    return false;
}

bool DigestInfoWindow::confirmDeletion(const std::vector<std::string>& names,
                                       const std::unordered_set<std::string>& paths,
                                       std::vector<ListGroupRef>& alsoIn) {
    // Twenty names, for example, list the first 15 and then "and 5 more".
    QString question = QStringLiteral("Are you sure you want to delete the selected files?\n");
    for (std::size_t i = 0; i < names.size() && i < kMostNamedFiles; ++i) {
        question += QLatin1Char('\n') + NamedForDeletion(names[i]);
    }
    if (names.size() > kMostNamedFiles) {
        question += QStringLiteral("\nand %1 more").arg(names.size() - kMostNamedFiles);
    }
    QStringList others;
    {
        std::lock_guard lock(g_listGroupsMutex);
        for (const ListGroup* group : g_listGroups) {
            // Compared by pointer, so the window's own list is never counted among the others.
            if (group == group_.group) {
                continue;
            }
            // A group counts when it holds any one of the selected paths; it is both remembered in
            // alsoIn and named by its sender.
            const bool shares = std::any_of(paths.begin(), paths.end(), [group](const auto& path) {
                return group->files.contains(path);
            });
            if (shares) {
                alsoIn.push_back(ListGroupRef::to(group));
                others << MailText(group->sender);
            }
        }
    }
    if (!others.isEmpty()) {
        // Deleting a file takes its messages out of every list it feeds: say which.
        question += QStringLiteral("\n\nThey also hold messages of these mailing lists, which "
                                   "lose them too:\n") +
                    others.join(QLatin1Char('\n'));
    }
    // Yes deletes files from the disk: Enter must not say it.
    return platform::Tell(this, question, platform::MessageButtons::YesNo,
                          platform::MessageIcon::Question,
                          platform::MessageResult::No) == platform::MessageResult::Yes;
}

void DigestInfoWindow::removeSelectedFiles(bool deleteFromDisk) {
    // Refused outright while a print runs, with the wording matched to Remove or Remove & Delete.
    if (g_printing) {
        platform::Tell(
            this,
            deleteFromDisk
                ? QStringLiteral("You cannot delete a file until the print is completed!")
                : QStringLiteral("You cannot remove a file until the print is completed!"),
            platform::MessageButtons::Ok, platform::MessageIcon::Warning);
        return;
    }
    const std::vector<platform::ContainerObject*> selected = fileList_->selectedObjects();
    // The lists know a file by its real path; the disk by the name it was read by.
    std::unordered_set<std::string> paths;
    std::vector<std::string> names;
    for (platform::ContainerObject* object : selected) {
        const auto* item = static_cast<FileListItem*>(object);
        // Rows with the same real path, such as a file and a link to it, count once; only the
        // first row's name read is kept for unlinking.
        if (paths.insert(item->path()).second) {
            names.push_back(item->nameRead());
        }
    }
    {
        std::lock_guard lock(g_listGroupsMutex);
        // Checked before any question is asked, so a vanished list never leads to a confirmation
        // or a deletion.
        if (!ResolveListGroup(group_)) {
            return; // the list is gone: nothing of it to change
        }
    }
    if (paths.empty()) {
        return;
    }
    std::vector<ListGroupRef> alsoIn;
    // Only Remove & Delete asks first; a plain Remove acts on the selection at once.
    if (deleteFromDisk && !confirmDeletion(names, paths, alsoIn)) {
        return;
    }

    QStringList notDeleted;
    if (deleteFromDisk) {
        for (const std::string& name : names) {
            // The name itself goes: a link, not the file it points to; never a directory.
            if (::unlink(name.c_str()) != 0) {
                notDeleted << PathText(name) + QStringLiteral(": ") +
                                  QString::fromLocal8Bit(std::strerror(errno));
            }
        }
    }
    // The files leave the lists whether or not they could be deleted; the tree is refilled at
    // once, since its nodes stand for the records just freed.
    RemoveFilesFromListGroup(group_, paths);
    // The other lists named in the question lose the same paths, as the question told the user.
    for (const ListGroupRef& other : alsoIn) {
        RemoveFilesFromListGroup(other, paths);
    }
    mainWindow_.fillTreePane();
    for (platform::ContainerObject* object : selected) {
        // The selected pointers are still valid here, because the file list has not been refilled
        // since they were read.
        fileList_->deleteObject(object);
    }
    showFileCount();

    if (!notDeleted.isEmpty()) {
        // Sorted so that the failures read in path order rather than selection order.
        notDeleted.sort();
        platform::Tell(this,
                       QStringLiteral("These files could not be deleted:\n") +
                           notDeleted.join(QLatin1Char('\n')),
                       platform::MessageButtons::Ok, platform::MessageIcon::Warning);
    }
}

void DigestInfoWindow::filterFiles() {
    {
        std::lock_guard lock(g_listGroupsMutex);
        if (!ResolveListGroup(group_)) {
            return;
        }
    }
    // Runs modally; the file list is refreshed only after it returns.
    FileFilterWindow filter(this, mainWindow_, group_);
    filter.showModally();
    if (filter.removedWholeList()) {
        close(); // nothing is left to show
        return;
    }
    // Refilled because the filter may have taken some of the files out of the list.
    startFileListFill();
}

// ---------------------------------------------------------------- the command

void ShowDigestInformation(MainWindowInterface& mainWindow) {
    // The header pairs and the group reference are taken under the same lock, so they describe the
    // same list.
    std::vector<HeaderPair> pairs;
    ListGroupRef group;
    {
        std::lock_guard lock(g_listGroupsMutex);
        group = ListGroupRef::to(FindCurrentListGroup(mainWindow, &pairs));
    }
    // An empty reference means no node was selected, and no window opens.
    if (group.empty()) {
        return;
    }
    DigestInfoWindow window(mainWindow, group, pairs);
    window.showModally();
}
