#include "app/jobs.h"

#include "app/main_window.h"
#include "app/tree_node.h"

#include "platform/profile.h"
#include "store/file_scan.h"
#include "store/message_db.h"
#include "store/records.h"
#include "store/reporting.h"
#include "store/sorting.h"

#include <QTimer>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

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

namespace {

// Below this many messages a tree is made quickly enough on one thread.
constexpr long kParallelBuildMessages = 20000;
constexpr unsigned kMaxBuildThreads = 4;

// The mailing lists with their nodes, and where each list's threads start when the threads of
// all lists are counted in order.
struct ListNodes {
    std::vector<ListGroup*> groups;
    std::vector<TreeNode*> nodes;
    std::vector<long> firstThread;
    long threads = 0;
};

// The nodes of a run of threads and of their messages, each thread followed by its messages.
struct ThreadRun {
    std::vector<TreeBuild::Entry> entries;
    int threadsWithoutMessages = 0;
};

// Makes the nodes of `count` threads from the `first` thread on (counted across the lists).
ThreadRun MakeThreadNodes(const ListNodes& lists, long first, long count) {
    ThreadRun run;
    if (count <= 0) {
        return run;
    }
    // The list holding the first thread (the last one starting at or before it that has any).
    std::size_t list = static_cast<std::size_t>(
        std::upper_bound(lists.firstThread.begin(), lists.firstThread.end(), first) -
        lists.firstThread.begin() - 1);
    auto thread = lists.groups[list]->threads.begin();
    int threadIndex = 0;
    for (long skip = first - lists.firstThread[list]; skip > 0; --skip) {
        ++thread;
        ++threadIndex;
    }
    for (long made = 0; made < count; ++made) {
        while (thread == lists.groups[list]->threads.end()) {
            ++list;
            thread = lists.groups[list]->threads.begin();
            threadIndex = 0;
        }
        ListGroup& group = *lists.groups[list];
        ThreadGroup& threadGroup = **thread;
        ++threadIndex;
        TreeNode* threadNode = TreeNode::makeThreadNode(group, threadGroup, threadIndex);
        run.entries.push_back({threadNode, lists.nodes[list]});
        if (threadGroup.messages.empty()) {
            ++run.threadsWithoutMessages;
        }
        int position = 0;
        for (MessageRecord* message : threadGroup.messages) {
            run.entries.push_back(
                {TreeNode::makeMessageNode(group, threadGroup, *message, threadIndex, ++position),
                 threadNode});
        }
        ++thread;
    }
    return run;
}

} // namespace

TreeBuild BuildTree(unsigned workers) {
    std::lock_guard lock(g_listGroupsMutex);
    return BuildTreeOfHeldLists(workers);
}

TreeBuild BuildTreeOfHeldLists(unsigned workers) {
    TreeBuild build;
    ListNodes lists;
    long messages = 0;
    int groupIndex = 0;
    for (ListGroup* group : g_listGroups) {
        lists.groups.push_back(group);
        lists.nodes.push_back(TreeNode::makeListGroupNode(*group, ++groupIndex));
        lists.firstThread.push_back(lists.threads);
        lists.threads += group->threads.count();
        messages += group->messageCount;
    }
    build.entries.reserve(lists.nodes.size() + static_cast<std::size_t>(lists.threads) +
                          static_cast<std::size_t>(messages));
    for (TreeNode* node : lists.nodes) {
        build.entries.push_back({node, nullptr});
    }

    // A large tree is made on a few threads at once, each taking a run of the threads: making
    // the nodes mostly waits on reading the records, which lie all over memory.
    if (workers == 0) {
        workers = messages < kParallelBuildMessages
                      ? 1u
                      : std::clamp(std::thread::hardware_concurrency(), 1u, kMaxBuildThreads);
    }
    std::vector<ThreadRun> runs(workers);
    auto makeRun = [&](unsigned worker) {
        const long first = lists.threads * worker / workers;
        const long end = lists.threads * (worker + 1) / workers;
        runs[worker] = MakeThreadNodes(lists, first, end - first);
    };
    if (workers == 1) {
        makeRun(0);
    } else {
        std::vector<std::thread> threads;
        for (unsigned worker = 0; worker < workers; ++worker) {
            threads.emplace_back(makeRun, worker);
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    for (ThreadRun& run : runs) {
        build.entries.insert(build.entries.end(), run.entries.begin(), run.entries.end());
        build.threadsWithoutMessages += run.threadsWithoutMessages;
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
        }
        // Opening the tree is a step of its own, on a later turn of the event loop: the window
        // shows the filled tree in between instead of stopping for both steps at once.
        QTimer::singleShot(0, &window, [tree, openLevel, &window] {
            platform::Container& pane = *window.treePane();
            if (tree && pane.objectCount() > 0) {
                if (openLevel == kOpenAtThreadLevel) {
                    window.expandToThreadLevel();
                } else if (openLevel == kOpenAtDetailLevel) {
                    window.expandAllNodes();
                }
            }
            window.jobFinished();
        });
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
    case Mode::Pattern:
        readPattern();
        break;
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

namespace {

// Why a directory cannot be read as a whole ("" when it can): a directory that is not there, or
// that the user may not read, would otherwise read as an empty tree with no word of the reason.
std::string DirectoryProblem(const std::string& directory) {
    const char* path = directory.empty() ? "." : directory.c_str();
    struct stat info {};
    if (stat(path, &info) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return std::strerror(ENOTDIR);
    }
    DIR* listing = opendir(path);
    if (listing == nullptr) {
        return std::strerror(errno);
    }
    closedir(listing);
    return "";
}

// Names a directory that cannot be read, and why, in the error log and a warning; false when
// it can be read.
bool ReportUnreadableDirectory(const std::string& directory) {
    const std::string problem = DirectoryProblem(directory);
    if (problem.empty()) {
        return false;
    }
    const std::string text = "The directory " + directory + " cannot be read: " + problem;
    LogStatusText(1, text);
    ShowStoreWarning(text);
    return true;
}

} // namespace

void ReadFilesJob::readPattern() {
    // "-d" with "-f": the directory part of the pattern is read as a whole.
    const std::size_t separator = text_.find_last_of("/\\");
    if (separator != std::string::npos &&
        ReportUnreadableDirectory(text_.substr(0, separator + 1))) {
        return;
    }
    const char* pattern[] = {text_.c_str(), nullptr};
    ReadFileList(0, pattern, false);
}

void ReadFilesJob::readDirectory() {
    if (ReportUnreadableDirectory(text_)) {
        return;
    }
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
    // The saved filters are the keys filter-1, filter-2, ... up to the first one missing, as
    // the settings load them, whatever filterCount says.
    constexpr int kListLimit = 100000;
    platform::Profile profile;
    std::vector<std::string> filters;
    for (int n = 1; n <= kListLimit; ++n) {
        try {
            filters.push_back(profile.readString("filter-" + std::to_string(n)));
        } catch (const platform::ProfileError&) {
            break;
        }
    }
    if (filters.empty()) {
        ReadFileList(1, nullptr, false);
        return;
    }
    g_unprocessedFiles = false;
    for (const std::string& filter : filters) {
        if (stopRequested()) {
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
