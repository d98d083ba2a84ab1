// The background jobs of the main window: reading files, clearing the tree and sorting. Each
// runs once on a thread of its own at a lowered priority. A job works on the message store and
// the database only; everything it shows goes to the GUI thread through the platform's posting
// (the window's own queue, so nothing reaches a window that is gone). The settings it needs are
// values handed to it when it starts.
//
// Stopping: at exit every job thread is asked to stop and joined. A read that is stopped ends
// after the file it is reading, still closes the database cleanly (and opens it again with
// immediate writes), and shows nothing more.
#pragma once

#include "platform/thread.h"
#include "settings/read_settings.h"

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class MainWindow;
class TreeNode;

// The nodes of a whole tree, made from the message store off the GUI thread and added to the
// tree pane in one step: every parent before its children, and the children of a node in their
// order. Nodes not handed over are deleted with the build.
struct TreeBuild {
    struct Entry {
        TreeNode* node;
        TreeNode* parent; // null for a mailing list
    };
    std::vector<Entry> entries;
    int threadsWithoutMessages = 0;

    TreeBuild() = default;
    TreeBuild(TreeBuild&& other) noexcept;
    TreeBuild& operator=(TreeBuild&&) = delete;
    ~TreeBuild();
    void release() { entries.clear(); }
};

// Makes the nodes for every mailing list, thread and message of the store, on `workers`
// threads (0: as many as suit the machine and the size of the store).
TreeBuild BuildTree(unsigned workers = 0);
// The same for a caller that holds g_listGroupsMutex for the whole build, on this thread or on
// a thread that waits for the result.
TreeBuild BuildTreeOfHeldLists(unsigned workers = 0);

// A job of the main window: it holds the window weakly and posts to it.
class AppJob : public platform::Job {
public:
    explicit AppJob(MainWindow* window);

protected:
    // Runs `work` on the GUI thread with the window, if the window still exists; queued.
    void post(std::function<void(MainWindow&)> work);
    // The same, waiting until it has run; false when the window is gone or a stop came first.
    bool postAndWait(std::function<void(MainWindow&)> work);
    void status(const std::string& text);
    // The last step of every job: the tree (when given), then the pointer and the bars.
    void finish(std::shared_ptr<TreeBuild> tree, int openLevel);
    // Empties the tree panes (on the GUI thread, waiting for it) and then the message lists,
    // whose records the nodes point at. False when a stop came first: the lists stay.
    bool clearTreeAndLists();

    QPointer<MainWindow> window_;
};

// How far the tree pane opens after a read (the settings' open level).
inline constexpr int kOpenAtDigestLevel = 0;
inline constexpr int kOpenAtThreadLevel = 1;
inline constexpr int kOpenAtDetailLevel = 2;
int OpenLevelCode(OpenLevel level);

class ReadFilesJob : public AppJob {
public:
    enum class Mode {
        Directory, // a directory read once per configured filter ("*.*" without filters)
        Pattern,   // one pattern as it stands
        Arguments, // the command line's names, or the saved filters without names
    };
    ReadFilesJob(MainWindow* window, Mode mode, std::string text,
                 std::vector<std::string> arguments, bool clear, ReadSettings settings,
                 std::string databaseFile);
    void run() override;

private:
    void readDirectory();
    void readPattern();
    void readArguments();
    void readSavedFilters();

    Mode mode_;
    std::string text_;
    std::vector<std::string> arguments_;
    bool clear_;
    ReadSettings settings_;
    std::string databaseFile_;
};

class ClearTreeJob : public AppJob {
public:
    ClearTreeJob(MainWindow* window, bool ownThread);
    void run() override;

private:
    bool ownThread_;
};

class SortJob : public AppJob {
public:
    SortJob(MainWindow* window, bool primary, int commandId, bool treeHasNodes);
    void run() override;

private:
    bool primary_;
    int commandId_;
    bool treeHasNodes_;
};

// Fills the tree again from the message store: the nodes are made on the job's thread and the
// GUI thread only shows them, so a large tree never stops the window for long.
class RefillJob : public AppJob {
public:
    explicit RefillJob(MainWindow* window) : AppJob(window) {}
    void run() override;
};

// The warning shown after a read when some files yielded no message.
extern const char* const kUnprocessedFilesWarning;
