// The digest information window: the header values of one mailing list and the files its
// messages were read from, with their file dates. From it the user takes files out of the
// mailing list (Remove), out of it and off the disk (Remove & Delete), or by a range of file
// dates (Filter files, the file filter window).
//
// The window keeps the mailing list it was opened for. Every command first checks that the list
// still exists and does nothing once it is gone. A removal frees the records that the tree
// pane's nodes stand for, so the tree pane is refilled in the same step.
#pragma once

#include "platform/container.h"
#include "platform/frame.h"
#include "platform/handlers.h"
#include "store/list_group_info.h"

#include <QString>

#include <string>
#include <unordered_set>
#include <vector>

class MainWindowInterface;
class QLabel;
class QPushButton;

namespace platform {
class FlyOverHelp;
class MultiCellCanvas;
} // namespace platform

// One row of the file list: a file's path and its file date as text. The row shows the name the
// file was read by (through a link, the link's name), which is also the name a deletion removes;
// the file's messages are filed under its real path.
class FileListItem : public platform::ContainerObject {
public:
    FileListItem(const FileEntry& entry, QString dateText);
    const std::string& path() const { return path_; }
    const std::string& nameRead() const { return nameRead_; }
    const QString& dateText() const { return dateText_; }

private:
    std::string path_;
    std::string nameRead_;
    QString dateText_;
};

class DigestInfoWindow : public platform::Frame, private platform::CommandHandler {
    Q_OBJECT
public:
    static constexpr int kId = 10010;
    static constexpr int kClientId = 101;
    static constexpr int kFirstPairId = 1000;
    static constexpr int kFileListId = 10224;
    static constexpr int kRemoveId = 10225;
    static constexpr int kRemoveAndDeleteId = 10226;
    static constexpr int kFilterFilesId = 10227;
    static constexpr int kButtonCanvasId = 10172;
    static constexpr int kOkId = 10173;
    static constexpr int kHelpId = 10267;
    static constexpr int kHelpPanel = 10010;

    // A window for the mailing list `group`, showing `pairs` (FindCurrentListGroup's).
    DigestInfoWindow(MainWindowInterface& mainWindow, const ListGroupRef& group,
                     const std::vector<HeaderPair>& pairs);
    ~DigestInfoWindow() override;

    // Fills the file list and shows the window modally over the main window; returns when it
    // has closed.
    int showModally();

    // Fills the file list from the mailing list's files, in their order (by file date).
    void startFileListFill();

    const ListGroupRef& listGroup() const { return group_; }
    platform::Container* fileList() const { return fileList_; }
    platform::FlyOverHelp* flyOverHelp() const { return flyOver_; }

private:
    bool command(platform::Frame& frame, const platform::CommandEvent& event) override;

    void layOut(const std::vector<HeaderPair>& pairs);
    // Shows the number of files the mailing list has now.
    void showFileCount();
    void removeSelectedFiles(bool deleteFromDisk);
    // Asks before deleting; names the files it will delete (`names`, the names read) and the
    // other mailing lists that the files (`paths`) also feed. Fills `alsoIn` with those lists;
    // false when the user said No.
    bool confirmDeletion(const std::vector<std::string>& names,
                         const std::unordered_set<std::string>& paths,
                         std::vector<ListGroupRef>& alsoIn);
    void filterFiles();

    MainWindowInterface& mainWindow_;
    ListGroupRef group_;
    platform::MultiCellCanvas* client_;
    QLabel* fileCount_ = nullptr; // the value of "Number of files:"
    platform::Container* fileList_;
    QPushButton* filterButton_;
    QPushButton* removeButton_;
    QPushButton* removeAndDeleteButton_;
    platform::MultiCellCanvas* buttonCanvas_;
    QPushButton* okButton_;
    QPushButton* helpButton_;
    platform::FlyOverHelp* flyOver_;
};

// The mailing list of the tree pane's selected node, with its header pairs when `pairs` is
// given; null without a selected node. The caller holds g_listGroupsMutex while it uses the
// list.
ListGroup* FindCurrentListGroup(MainWindowInterface& mainWindow, std::vector<HeaderPair>* pairs);

// The Digest Information command: the window for the selected node's mailing list; nothing
// without a selected node.
void ShowDigestInformation(MainWindowInterface& mainWindow);

// A file date as the file list shows it: "05/03/1999"; "" for a date that is not one.
QString FileDateText(YmdDate date);
