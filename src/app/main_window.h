// The main window: the tree of mailing lists, threads and messages on the left, the messages
// of the current thread above the text of the current message on the right, a status row at the
// bottom, the tool bar, the menu bar and the accelerator keys.
//
// Commands from the menus, the tool bar, the status button and the keys all end in
// dispatchCommand. Reading files, clearing the tree and sorting run as background jobs (jobs.h):
// while one runs the window shows the wait pointer, its bars are disabled and the commands that
// touch the tree do nothing. Jobs never touch widgets: they post their window updates to the
// GUI thread.
//
// The window is also the message store's reporter (status line, error log, warnings), the
// settings' owner (sort keys, pane fonts, tool bar) and the outbox's owner (queued count, marking
// a message read).
#pragma once

#include "app/paths.h"
#include "compose/message_window_owner.h"
#include "compose/outbox.h"
#include "platform/container.h"
#include "platform/frame.h"
#include "platform/handlers.h"
#include "settings/notebook.h"
#include "store/reporting.h"
#include "windows/main_window_interface.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class MailTextEdit;
class QLabel;
class QToolButton;
class TreeNode;
struct TreeBuild;
struct CommandLine;

namespace platform {
class FlyOverHelp;
class MultiCellCanvas;
class SplitCanvas;
} // namespace platform

class MainWindow : public platform::Frame,
                   public SettingsOwner,
                   public MainWindowInterface,
                   public OutboxOwner,
                   public MessageWindowOwner,
                   public StoreReporter,
                   private platform::CommandHandler,
                   private platform::KeyHandler,
                   private platform::HelpHandler,
                   private platform::CloseHandler {
    Q_OBJECT
public:
    static constexpr int kFrameId = 10000;

    // Builds the window (hidden) from the settings object g_settings, which must exist, and
    // makes itself the settings' owner and the store's reporter.
    explicit MainWindow(const AppPaths& paths);
    ~MainWindow() override;

    const AppPaths& paths() const { return paths_; }

    // ---- commands
    // Runs the action of a command id. Always false: the command event is never consumed.
    bool dispatchCommand(int id);
    // The Exit command's sequence; true when the program is leaving.
    bool exitCommand();
    bool isLeaving() const { return leaving_; }
    // Saves the window's position, size, fonts and split shares (Save Window info).
    bool saveWindowInfo();
    // Rebuilds the Open Shortcut submenu from the settings' shortcuts.
    void rebuildShortcutMenu();

    // ---- walking the tree (tree order: each list, then its threads, each followed by its
    // messages). Each returns 1 when it selected a node, 0 when it found none (the selection
    // stays) or a job is changing the tree.
    // The next or previous message of the current thread (unread ones only when asked).
    int nextArticle(int unreadOnly) override;
    int previousArticle(int unreadOnly) override;
    // The first message of the next or previous thread, across mailing lists.
    int nextThread(int unreadOnly) override;
    int previousThread(int unreadOnly) override;
    // Takes the current thread out of the tree and the message lists, without asking; the
    // database keeps its messages, which come back when their file is read again.
    void deleteThread();
    // The same for the thread of the message with this database key (the one a message window
    // shows). While a job changes the tree it waits for the job's end.
    void deleteThreadOf(const std::string& messageKey) override;

    // ---- choosers and saving to files
    // Runs the file dialog (an open dialog, or a save-as dialog) in the directory chosen last;
    // true when a file was chosen, which is then in chosenFile and remembered.
    bool chooseFile(bool open);
    // Runs the directory dialog and reads the chosen directory: Open directory (10085) in place
    // of the tree, Merge directory (10087) into it.
    void chooseDirectory(int commandId);
    // Replaces the directory dialog of Open and Merge directory.
    void setDirectoryChooser(std::function<std::string(QWidget*, const std::string&)> chooser) {
        directoryChooser_ = std::move(chooser);
    }

    // Saves the mailing list of the current node as one digest file.
    void saveDigestAs();
    // Saves the message selected in the detail list to a new file, or appends it to a file.
    void saveMessageToFile(bool append);

    // ---- status row and error log (any thread)
    void logStatus(int level, const std::string& text) override;
    // A message box titled "Warning", queued to the GUI thread; the call returns at once (the
    // store warns while it holds its locks, which the GUI thread may need meanwhile).
    void showWarning(const std::string& text) override;
    void setExpiryCommandEnabled(bool enabled) override;
    void showQueuedCount() override;
    void showThreadPosition(int total, int count);
    QString statusText() const;
    QString threadPositionText() const;
    QString queuedCountText() const;
    // The bitmap id the status button shows.
    int statusLamp() const { return lamp_; }

    // ---- panes
    // Gives the tree pane the keyboard focus, so that the keys walk the tree at once. Done when
    // the window is first shown; also for whoever covered the window meanwhile (the start-up box).
    void focusTreePane() override;
    platform::Container* treePane() const override { return treePane_; }
    platform::Container* detailList() const { return detailList_; }
    MailTextEdit* messagePane() const { return messagePane_; }
    platform::ContainerCursor& treeCursor() { return treeCursor_; }
    platform::ContainerCursor& detailCursor() { return detailCursor_; }
    bool treeBusy() const { return treeBusy_; }
    void setTreeBusy(bool busy) { treeBusy_ = busy; }

    // Rebuilds both panes from the message store, waiting on the GUI thread while the nodes are
    // made on other threads (startRefill does the same as a job).
    void fillTreePane() override;
    // Rebuilds both panes as a job: the nodes are made off the GUI thread.
    void startRefill();
    // Shows a tree built beforehand (by a job, off the GUI thread).
    void showTree(TreeBuild& build);
    // Empties both panes and the message pane; the nodes are deleted.
    void emptyPanes();
    // Shows the children of a tree node in the detail list, selecting `nodeToSelect`.
    void fillDetailList(TreeNode* node, TreeNode* nodeToSelect);
    // Puts the tree cursor on `node`, or on the first selected node of the tree pane when
    // null, and the detail cursor on the first selected object of the detail list.
    void findTreeObject(TreeNode* node);
    // The first selected node of the tree pane, or null.
    TreeNode* currentNode() const;
    void setMessagePaneText(const QString& text);
    // The 1-based position of the mailing list of the selected tree node (0 without one).
    int selectedListGroupIndex();
    // Its mailing list (null without a selected node); the caller holds g_listGroupsMutex.
    ListGroup* selectedListGroup() override;
    // The message node of the tree pane with this database key, or null.
    TreeNode* findMessageNode(const std::string& messageKey) const;
    // Expands every mailing-list node.
    int expandToThreadLevel();
    // Opens or closes every node of the tree pane.
    void expandAllNodes();
    void collapseAllNodes();

    // What the nodes report.
    void nodeSelectionChanged(TreeNode& node, platform::Container& container, bool acquired);
    void nodeOpened(TreeNode& node);

    // Marks one message node read or unread: the node and its icons, the counts up the tree,
    // and through the store the record, its thread's and list's counts and the database.
    // False when the node already was in that state (nothing changes then).
    bool markMessageRead(TreeNode& node);
    bool markMessageUnread(TreeNode& node);

    // Opens a message: marks it read and shows it in a message window of its own.
    void openMessage(TreeNode& node, bool hideNavigation);
    // A copy of a message node's texts, as a message window keeps them.
    ShownMessage copyOfMessage(const TreeNode& node) const;

    // ---- enable sets
    // With nothing selected (after Delete thread): the state the window was built with.
    void enableForNoSelection();
    void enableForListGroup();
    void enableForThread();
    void enableForMessage();
    void applyToolbarStyle();

    // ---- jobs
    // Reads a directory with the configured filters (clearing the tree first when `clear`).
    void startReadDirectory(const std::string& directory, bool clear);
    // Reads one pattern (a directory and a file pattern) as it stands.
    void startReadPattern(const std::string& pattern, bool clear);
    // Reads the command line's names, or with only the program's name the saved filters in the
    // current directory.
    void startReadArguments(const std::vector<std::string>& arguments, bool clear);
    // Start-up's read for the command line.
    void startReadForCommandLine(const CommandLine& line);
    void clearTree(bool ownThread);
    void openShortcut(int commandId);
    void startSort(bool primary, int commandId);
    bool jobRunning() const { return jobRunning_; }
    // Called by a job's last step on the GUI thread: default pointer, bars enabled, then the
    // changes that waited for the job.
    void jobFinished();
    // Runs a change of the message store now, or, while a job changes the tree, when the job
    // has ended. A job works on the records that the tree's nodes point at and builds new nodes
    // from them: a thread deleted meanwhile would leave the new tree pointing at freed records,
    // and positions taken from the old tree no longer name the same records after a sort.
    // `lasting`, when given, writes what of the change outlives the program (its part in the
    // database): leaving before the job has ended runs it instead.
    void changeStoreWhenNoJob(std::function<void()> change, std::function<void()> lasting = {});
    // Leaving: the job's tree will not be shown, so the changes that wait for it write what of
    // them outlives the program now, before the database closes.
    void keepWaitingChanges();

    // ---- settings owner and secondary windows' owner
    QWidget* ownerWindow() override { return this; }
    void applySortSettings(const SortSettings& sort) override;
    void preferencesAccepted() override;
    void setPaneFont(Pane pane, const QFont& font) override;
    std::optional<QPoint> toolbarFloatingPosition() override;
    void setToolbarFloatingPosition(const QPoint& position) override;

    // ---- outbox owner
    std::string outboxDirectory() const override { return paths_.outboxDirectory(); }
    void queuedCountChanged() override;
    // Marks the message with this key read; while a job changes the tree the mark waits for
    // the job's end (and the result is false).
    bool markMessageRead(const std::string& messageKey) override;

    // ---- the message windows' owner
    std::optional<ShownMessage> selectedMessage() override;
    bool selectedNodeIsListGroup() override;
    void markShownMessageRead(const std::string& messageKey) override;
    // Sends the outbox (Send queued messages, F5).
    void sendQueuedMessages() override;
    // The about box, modal over this window.
    void showAboutBox() override;

    platform::FlyOverHelp* flyOverHelp() const { return flyOver_; }
    QToolButton* statusButton() const { return statusButton_; }

signals:
    // The Exit command has begun to close down (it no longer raises its window for a later start).
    void leaving();
    // The Exit command has closed the window: the program ends.
    void left();
    // A job has ended and given the pointer and the bars back (Close and open waits for it).
    void jobEnded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool command(platform::Frame& frame, const platform::CommandEvent& event) override;
    bool keyPressed(QWidget* source, const QKeyEvent& event) override;
    bool helpRequested(platform::Frame& frame, int controlId) override;
    bool closeRequested(platform::Frame& frame) override;

    void buildStatusRow();
    // Empties both panes (the redrawing is left off) and returns the nodes, which no pane shows
    // any more.
    std::vector<platform::ContainerObject*> takeOutAllNodes();
    // Adds the nodes of a build to the emptied panes and redraws them.
    void addTree(TreeBuild& build);
    void buildPanes();
    void buildToolBar();
    void fitDetailColumns(std::optional<int> storedSplitBar);
    void applyOpenLevel(int level);
    void startJob(std::shared_ptr<class AppJob> job);
    void beginJob();
    void setLamp(int bitmap);
    void postToWindow(std::function<void()> work);
    void flushStatusText();
    void preferencesSequence();
    // While a print is in progress: shows the refusal and returns true.
    bool refuseOpeningWhilePrinting();
    bool refuseClosingWhilePrinting();
    void openOrMergeFile();
    void closeAndOpen();
    void markCurrentThread(bool read);
    // Deletes the thread of a thread or message node from the tree pane and the message lists.
    void deleteThreadOfNode(TreeNode& node);
    // Selects a node found by a walk, opening its list and thread so that it can be seen.
    // The node the tree walks start from (null while a job runs), with the cursors placed.
    TreeNode* startWalk();
    // Selects the first message at or after a found thread or list; 1 when there is one.
    int selectFirstMessageOf(TreeNode& found);
    void selectFoundNode(TreeNode& node);
    void reapplyEnableSet();
    void rot13Command();
    void deHtmlCommand();
    void composeCommand(int id);
    void printCommand(int id);
    void enterCommand();
    void expandOrCollapseCurrent(bool expand);
    void markSelectedDetails(bool read);
    bool setMessageUnread(TreeNode& node, bool unread);

    // The secondary windows, each modal over this window: the digest information window of the
    // current node's mailing list and the find window.
    void showDigestInformation();
    void showFindWindow();

    // Printing: the set-up windows and the print jobs.
    void showPageSetupWindow();
    void runPrinterSetupWindow();
    void printMessage(TreeNode& message);
    void printThread(TreeNode& node);
    // The outbox's windows, each modal over this window: the error log and the queued files.
    void showErrorLogWindow();
    void showQueuedFilesWindow();
    // A new message (compose mode) to `recipient`, quoting `quoted` (composed text) when there
    // is one.
    void composeReply(const std::optional<std::string>& quoted, const std::string& subject,
                      const std::string& recipient);
    // A forward of `message` (or a reply to both of its addressees), quoting `quoted`.
    void composeForward(const TreeNode& message, const std::string& quoted,
                        const std::string& firstRecipient, const std::string& secondRecipient,
                        const std::string& subjectPrefix);

    AppPaths paths_;
    platform::MultiCellCanvas* clientCanvas_ = nullptr;
    platform::SplitCanvas* paneSplit_ = nullptr;
    platform::SplitCanvas* statusSplit_ = nullptr;
    QLabel* threadPositionText_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QToolButton* statusButton_ = nullptr;
    QLabel* queuedCountText_ = nullptr;
    platform::FlyOverHelp* flyOver_ = nullptr;
    platform::Container* treePane_ = nullptr;
    platform::SplitCanvas* detailSplit_ = nullptr;
    platform::Container* detailList_ = nullptr;
    MailTextEdit* messagePane_ = nullptr;
    platform::ContainerCursor treeCursor_;
    platform::ContainerCursor detailCursor_;

public:
    // What the file chooser chose last (the commands of the File menu use them).
    std::string chosenFile;
    std::string lastDrive;
    std::string lastDirectory;

private:
    // Runs the directory dialog: start directory in, chosen directory (or "") out.
    std::function<std::string(QWidget*, const std::string&)> directoryChooser_;
    bool treeBusy_ = false;
    // The node whose children the detail list shows.
    TreeNode* detailListParent_ = nullptr;
    bool jobRunning_ = false;
    // Changes of the message store asked for while a job ran, in the order they were asked.
    struct WaitingChange {
        std::function<void()> change;
        std::function<void()> lasting;
    };
    std::vector<WaitingChange> changesAfterJob_;
    bool leaving_ = false;
    bool shownOnce_ = false;
    int lamp_ = 0;
    // Status-line texts from other threads: only the latest matters, so one update is queued
    // at a time.
    std::mutex statusMutex_;
    std::string pendingStatus_;
    bool statusQueued_ = false;
};

// The one main window; null before start-up has built it.
extern MainWindow* g_mainWindow;

// The mailing list of the last selected node (1-based) and the node whose thread fills the
// detail list (null after a refill).
extern int g_currentListGroupIndex;
extern TreeNode* g_detailListNode;
extern bool g_inSelectionChange;

// Mark one message node, through the main window that shows it.
bool MarkMessageRead(TreeNode& node);
bool MarkMessageUnread(TreeNode& node);
// The index of the mailing list of the selected tree node.
int SelectedListGroupIndex();
// Gives the keyboard focus to the main window.
void FocusMainWindow();
// Stops every other thread and joins it (a read asked to stop ends after its current file and
// leaves the database whole), writes what of the changes waiting for a job outlives the program
// (through `window`, when there is one) and closes the database.
void StopWorkAndCloseDatabase(MainWindow* window);
