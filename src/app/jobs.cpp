#include "app/jobs.h"

#include "app/main_window.h"
#include "app/tree_node.h"

#include "platform/profile.h"
#include "store/file_scan.h"
#include "store/message_db.h"
#include "store/records.h"
#include "store/reporting.h"
#include "store/sorting.h"

#include <mutex>

const char* const kUnprocessedFilesWarning =
    "There were some files which I was unable to fully process.  Please look in the error log "
    "or the file 'process.txt' for a list of these files and forward them to the author for "
    "evaluation.";

// ---------------------------------------------------------------- TreeBuild

TreeBuild::TreeBuild(TreeBuild&& other) noexcept
    : entries(std::move(other.entries)), threadsWithoutMessages(other.threadsWithoutMessages) {
    other.entries.clear();
}

TreeBuild::~TreeBuild() {
    for (const Entry& entry : entries) {
        delete entry.node;
    }
}

TreeBuild BuildTree() {
    TreeBuild build;
    std::lock_guard lock(g_listGroupsMutex);
    std::size_t nodes = 0;
    for (ListGroup* group : g_listGroups) {
        nodes += 1 + static_cast<std::size_t>(group->threads.count() + group->messageCount);
    }
    build.entries.reserve(nodes);
    int groupIndex = 0;
    for (ListGroup* group : g_listGroups) {
        TreeNode* groupNode = TreeNode::makeListGroupNode(*group, ++groupIndex);
        build.entries.push_back({groupNode, nullptr});
        int threadIndex = 0;
        for (ThreadGroup* thread : group->threads) {
            TreeNode* threadNode = TreeNode::makeThreadNode(*group, *thread, ++threadIndex);
            build.entries.push_back({threadNode, groupNode});
            if (thread->messages.empty()) {
                ++build.threadsWithoutMessages;
                continue;
            }
            int position = 0;
            for (MessageRecord* message : thread->messages) {
                build.entries.push_back(
                    {TreeNode::makeMessageNode(*group, *thread, *message, threadIndex, ++position),
                     threadNode});
            }
        }
    }
    return build;
}

int OpenLevelCode(OpenLevel level) {
    switch (level) {
    case OpenLevel::Thread:
        return kOpenAtThreadLevel;
    case OpenLevel::Detail:
        return kOpenAtDetailLevel;
    default:
        return kOpenAtDigestLevel;
    }
}

// ---------------------------------------------------------------- AppJob

AppJob::AppJob(MainWindow* window) : window_(window) {}

void AppJob::post(std::function<void(MainWindow&)> work) {
    QPointer<MainWindow> window = window_;
    platform::PostToGuiThread([window, work = std::move(work)] {
        if (window) {
            work(*window);
        }
    });
}

bool AppJob::postAndWait(std::function<void(MainWindow&)> work) {
    QPointer<MainWindow> window = window_;
    auto ran = std::make_shared<std::atomic<bool>>(false);
    const bool done = platform::RunOnGuiThreadAndWait(
        [window, work = std::move(work), ran] {
            if (window) {
                work(*window);
                *ran = true;
            }
        },
        stopToken());
    return done && *ran;
}

void AppJob::status(const std::string& text) {
    LogStatusText(0, text);
}

void AppJob::finish(std::shared_ptr<TreeBuild> tree, int openLevel) {
    post([tree, openLevel](MainWindow& window) {
        if (tree) {
            window.showTree(*tree);
            platform::Container& pane = *window.treePane();
            if (pane.objectCount() > 0) {
                if (openLevel == kOpenAtThreadLevel) {
                    window.expandToThreadLevel();
                } else if (openLevel == kOpenAtDetailLevel) {
                    window.expandAllNodes();
                }
            }
        }
        window.jobFinished();
    });
}

bool AppJob::clearTreeAndLists() {
    if (!postAndWait([](MainWindow& window) { window.emptyPanes(); })) {
        return false;
    }
    ClearListGroups();
    return true;
}

// ---------------------------------------------------------------- ReadFilesJob

ReadFilesJob::ReadFilesJob(MainWindow* window, Mode mode, std::string text,
                           std::vector<std::string> arguments, bool clear, ReadSettings settings,
                           std::string databaseFile)
    : AppJob(window), mode_(mode), text_(std::move(text)), arguments_(std::move(arguments)),
      clear_(clear), settings_(std::move(settings)), databaseFile_(std::move(databaseFile)) {}

void ReadFilesJob::run() {
    platform::AdjustCurrentThreadPriority(-5);
    if (clear_) {
        ForgetScannedFiles();
        if (!clearTreeAndLists()) {
            return;
        }
    }
    // The database takes deferred page writes for the read; the end of the bracket writes
    // them and opens it again with immediate writes, also when the read was stopped.
    BeginDatabaseRead(databaseFile_, settings_.cacheBlocks);
    switch (mode_) {
    case Mode::Directory:
        readDirectory();
        break;
    case Mode::Pattern: {
        const char* pattern[] = {text_.c_str(), nullptr};
        ReadFileList(0, pattern, false);
        break;
    }
    case Mode::Arguments:
        readArguments();
        break;
    }
    EndDatabaseRead();
    if (stopRequested()) {
        return;
    }
    status("Sorting...");
    SortThreadGroups(g_primaryDescending.load());
    SortThreadMessages(g_secondarySortKey.load(), g_secondaryDescending.load());
    status("");
    post([](MainWindow& window) { window.showThreadPosition(0, 0); });
    finish(std::make_shared<TreeBuild>(BuildTree()), OpenLevelCode(settings_.openLevel));
}

void ReadFilesJob::readDirectory() {
    if (settings_.fileFilters.empty()) {
        const std::string pattern = text_ + "*.*";
        const char* patterns[] = {pattern.c_str(), nullptr};
        ReadFileList(0, patterns, false);
        return;
    }
    g_unprocessedFiles = false;
    for (const std::string& filter : settings_.fileFilters) {
        if (stopRequested()) {
            return;
        }
        const std::string pattern = text_ + filter;
        const char* patterns[] = {pattern.c_str(), nullptr};
        ReadFileList(0, patterns, true);
    }
    if (g_unprocessedFiles && !stopRequested()) {
        ShowStoreWarning(kUnprocessedFilesWarning);
    }
}

void ReadFilesJob::readArguments() {
    if (arguments_.size() <= 1) {
        readSavedFilters();
        return;
    }
    std::vector<const char*> list;
    for (const std::string& argument : arguments_) {
        list.push_back(argument.c_str());
    }
    list.push_back(nullptr);
    ReadFileList(static_cast<int>(arguments_.size()), list.data(), false);
}

void ReadFilesJob::readSavedFilters() {
    platform::Profile profile;
    int count = 0;
    try {
        count = profile.readInteger("filterCount");
    } catch (const platform::ProfileError&) {
        count = 0;
    }
    if (count <= 0) {
        ReadFileList(1, nullptr, false);
        return;
    }
    g_unprocessedFiles = false;
    for (int n = 1; n <= count && !stopRequested(); ++n) {
        std::string filter;
        try {
            filter = profile.readString("filter-" + std::to_string(n));
        } catch (const platform::ProfileError&) {
            // The saved filters end here; what was read stays read, without the warning.
            return;
        }
        const char* patterns[] = {filter.c_str(), nullptr};
        ReadFileList(0, patterns, true);
    }
    if (g_unprocessedFiles && !stopRequested()) {
        ShowStoreWarning(kUnprocessedFilesWarning);
    }
}

// ---------------------------------------------------------------- ClearTreeJob

ClearTreeJob::ClearTreeJob(MainWindow* window, bool ownThread)
    : AppJob(window), ownThread_(ownThread) {}

void ClearTreeJob::run() {
    if (ownThread_) {
        platform::AdjustCurrentThreadPriority(-5);
    }
    if (!clearTreeAndLists()) {
        return;
    }
    if (ownThread_) {
        finish(nullptr, kOpenAtDigestLevel);
    }
}

// ---------------------------------------------------------------- SortJob

SortJob::SortJob(MainWindow* window, bool primary, int commandId, bool treeHasNodes)
    : AppJob(window), primary_(primary), commandId_(commandId), treeHasNodes_(treeHasNodes) {}

void SortJob::run() {
    platform::AdjustCurrentThreadPriority(-5);
    if (!treeHasNodes_) {
        status("");
        finish(nullptr, kOpenAtDigestLevel);
        return;
    }
    ErrorLine("sort, id: %d\n", commandId_);
    ErrorLine(primary_ ? "Doing primary sort\n" : "Doing secondary sort\n");
    switch (commandId_) {
    case 0:
    case 10133:
        SortThreadGroups(g_primaryDescending.load());
        break;
    case 10130:
        SortThreadsByDate(g_secondarySortKey.load(), g_primaryDescending.load());
        break;
    case 10131:
        SortThreadsBySender(g_secondarySortKey.load(), g_primaryDescending.load());
        break;
    case 10132:
        SortThreadsBySubject(g_secondarySortKey.load(), g_primaryDescending.load());
        break;
    case 10135:
        SortThreadMessages(SortByDate, g_secondaryDescending.load());
        break;
    case 10136:
        SortThreadMessages(SortBySender, g_secondaryDescending.load());
        break;
    case 10137:
        SortThreadMessages(SortBySubject, g_secondaryDescending.load());
        break;
    case 10138:
        SortThreadMessages(0, g_secondaryDescending.load());
        break;
    default:
        break; // another id sorts nothing; the tree is still filled again
    }
    status("");
    finish(std::make_shared<TreeBuild>(BuildTree()), kOpenAtDigestLevel);
}

// ---------------------------------------------------------------- RefillJob

void RefillJob::run() {
    platform::AdjustCurrentThreadPriority(-5);
    finish(std::make_shared<TreeBuild>(BuildTree()), kOpenAtDigestLevel);
}
