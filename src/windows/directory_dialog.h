#pragma once
// The directory selection dialog: a modal window in which the user picks a directory, either
// in a tree of folders or by typing its path.
//
// The tree's top nodes stand for the file systems the user has (the root directory, the home
// directory and mounted file systems). Each folder is scanned only when it is opened, one
// level at a time, so a large directory costs one listing, never a walk of its subtree.
// Hidden folders (names beginning with ".") are left out.
//
//   DirectoryDialog dialog(owner, "/home/me/mail/");
//   dialog.setGeneralFont(font);
//   dialog.showModally();
//   std::string chosen = dialog.resultPath(); // "/home/me/mail/digests/", or "" if cancelled

#include "platform/container.h"
#include "platform/frame.h"
#include "platform/handlers.h"

#include <QFont>

#include <string>
#include <vector>

class QLineEdit;
class QPushButton;

namespace platform {
class MultiCellCanvas;
}

class DirectoryDialog;

// One top directory or folder of the dialog's tree.
class DirectoryNode : public platform::ContainerObject {
public:
    // A top directory has no parent; its name is the directory itself ("/", "/home/me").
    DirectoryNode(DirectoryDialog& dialog, std::string name, std::string path,
                  DirectoryNode* parent);

    const std::string& name() const { return name_; }
    // The directory without a trailing "/"; the root directory's path is empty, so that a
    // child's path is always the parent's path + "/" + its name.
    const std::string& path() const { return path_; }
    DirectoryNode* parent() const { return parent_; }
    bool isTopDirectory() const { return parent_ == nullptr; }
    // Set once a scan of this folder has added at least one subfolder.
    bool isFilled() const { return filled_; }
    void markFilled() { filled_ = true; }
    // A scan found no subfolder: the tree stops offering to expand the node.
    void markScannedEmpty() { scannedEmpty_ = true; }

    // What the user asked of the node: open or close it by double-click or Enter (Switch),
    // or through the tree's expander (Open, Close).
    enum class Request { Switch, Open, Close };
    void toggle(platform::Container& tree, Request request);

    void opened(platform::Container& tree) override;
    void expanded(platform::Container& tree) override;
    void collapsed(platform::Container& tree) override;
    void cursorChanged(platform::Container& tree, bool acquired) override;
    bool mayHaveChildren() const override { return !scannedEmpty_; }

private:
    DirectoryDialog& dialog_;
    std::string name_;
    std::string path_;
    DirectoryNode* parent_;
    bool filled_ = false;
    bool scannedEmpty_ = false;
    bool busy_ = false;
};

class DirectoryDialog : public platform::Frame,
                        private platform::CommandHandler,
                        private platform::CloseHandler,
                        private platform::KeyHandler {
public:
    static constexpr int kId = 1000;
    static constexpr int kClientId = 101;
    static constexpr int kPathEntryId = 5;
    static constexpr int kFolderTreeId = 4;
    static constexpr int kButtonCanvasId = 1;
    static constexpr int kOkId = 10173;
    static constexpr int kCancelId = 10174;
    static constexpr int kHelpId = 10141;
    // Its own panel: 10010 is the digest information window's.
    static constexpr int kHelpPanel = 1000;
    static constexpr int kTopDirectoryIcon = 10391;
    static constexpr int kClosedFolderIcon = 10389;
    static constexpr int kOpenFolderIcon = 10392;
    static constexpr int kPathEntryLimit = 255;

    DirectoryDialog(QWidget* owner, std::string startDirectory);
    ~DirectoryDialog() override;

    // Fonts of the frame and of the push buttons; "Helv" 8 points until set.
    void setGeneralFont(const QFont& font) { generalFont_ = font; }
    void setButtonFont(const QFont& font) { buttonFont_ = font; }
    // The directories the tree starts from; ListDrives() unless set before showing.
    void setTopDirectories(std::vector<std::string> directories);

    // Lays the dialog out, fills the tree, opens it at the start directory, shows the dialog
    // modally and returns when it has been closed. When no top directory can be read it says
    // so and returns without showing anything.
    int showModally();

    // The chosen directory with a trailing "/" ("/" for the root), or "" when nothing was
    // chosen.
    std::string resultPath() const { return resultPath_; }

    // Scans one folder and adds its subfolders, each once, under `node`; returns the child
    // whose path is `wantedPath`, if any.
    DirectoryNode* fillFolder(const std::string& folderPath, DirectoryNode& node,
                              const std::string& wantedPath = {});
    // The node under the tree's cursor becomes the result and the text of the path entry.
    void setSelectedPath(const DirectoryNode& node);

private:
    bool command(platform::Frame& frame, const platform::CommandEvent& event) override;
    bool closeRequested(platform::Frame& frame) override;
    bool keyPressed(QWidget* source, const QKeyEvent& event) override;

    void layOut();
    // Adds the top directories and opens the tree at the start directory; false when no top
    // directory could be added.
    bool fillTree();
    DirectoryNode* topDirectoryFor(const std::string& start, std::string& rest) const;
    void walkToStartDirectory();
    void okPressed();
    void cancelPressed();

    platform::MultiCellCanvas* client_;
    std::string resultPath_;
    QLineEdit* pathEntry_;
    platform::Container* folderTree_;
    platform::MultiCellCanvas* buttonCanvas_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    QPushButton* helpButton_;
    QFont generalFont_;
    QFont buttonFont_;
    std::string startPath_;
    std::vector<std::string> topDirectories_;
    bool topDirectoriesGiven_ = false;
    // The selected node's path exactly as the file system spells it: the entry shows it as
    // text, which may be cut at the entry's limit or lose bytes that are not UTF-8.
    std::string selectedPath_;
    QString selectedText_;
};

// Runs the dialog over `owner`, starting at `startDirectory`, with the given fonts; returns
// the chosen directory with a trailing "/", or "" when nothing was chosen.
std::string RunDirectoryDialog(QWidget* owner, const std::string& startDirectory,
                               const QFont& generalFont, const QFont& buttonFont);

// The same with the settings' General and Button fonts when the settings exist ("Helv" 8
// otherwise): the directory chooser the preferences notebook's Browse button and the main
// window's Open and Merge directory commands use.
std::string ChooseDirectoryWithDialog(QWidget* owner, const std::string& startDirectory);
