// app-bench: times the steps of filling, emptying, opening and closing the tree pane, in
// process, on a directory of mail. Start-up as a user sees it (the real program, its start-up
// box, the longest GUI stall) is timed by startup_bench.py from the program's own trace.
//
//   app-bench DIRECTORY [--open-level digest|thread|detail]
//
// Runs with fresh data and settings directories (under the system's temporary directory) on
// Qt's offscreen platform. It starts the program's start-up without the start-up box, reads
// "-d DIRECTORY/ -f *.*" and waits for the filled tree; then it reports the size of the tree
// and, as the median and the worst of five rounds:
//   build tree         the job's part of filling the tree (making the nodes from the store)
//   show tree          the GUI thread's part of filling the tree (a tree built by a job)
//   refill             building and showing the tree while the GUI thread waits, the old tree
//                      taken out first (fillTreePane, as the commands that run on the GUI thread
//                      call it)
//   empty panes        the GUI thread's part of emptying the whole tree opened (the clearing
//                      job's; the nodes are deleted on a thread)
//   expand all         opening every node (the Expand command, the "full detail" open level)
//   collapse all       closing every node (the Collapse command)
// Run bench/app/run_benchmark.sh for the corpora of the message store's generator.

#include "app/jobs.h"
#include "app/main_window.h"
#include "app/program.h"
#include "common/scratch_home.h"
#include "platform/container.h"
#include "platform/profile.h"
#include "platform/thread.h"
#include "store/records.h"
#include "store/reporting.h"

#include <QApplication>
#include <QElapsedTimer>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

double Milliseconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: app-bench DIRECTORY [--open-level digest|thread|detail]\n");
        return 2;
    }
    std::string directory = std::filesystem::absolute(argv[1]).string();
    if (directory.back() != '/') {
        directory += '/';
    }
    std::string openLevel = "digest";
    if (argc >= 4 && std::string(argv[2]) == "--open-level") {
        openLevel = argv[3];
    }

    // Fresh surroundings: nothing read before, no settings.
    const std::string scratch = MakeScratchHome("app-bench");
    {
        platform::Profile profile;
        profile.writeInteger("confirmClose", 0);
        profile.writeInteger("digestRB", openLevel == "digest");
        profile.writeInteger("threadRB", openLevel == "thread");
        profile.writeInteger("detailRB", openLevel == "detail");
        profile.commit();
    }

    QApplication application(argc, argv);
    Program program;
    program.setSplashTick(0); // the start-up box is startup_bench.py's to time
    std::string name = "vivadezi";
    std::string directoryOption = "-d";
    std::string patternOption = "-f";
    std::string everyFile = "*.*"; // the corpus's mailbox files end in ".mbox"
    char* arguments[] = {name.data(),          directoryOption.data(), directory.data(),
                         patternOption.data(), everyFile.data(),       nullptr};
    if (program.start(5, arguments, std::string(VIVADEZI_BINARY_DIR) + "/")) {
        std::fprintf(stderr, "app-bench: start-up failed\n");
        return 1;
    }
    MainWindow& window = *program.mainWindow();
    while (window.jobRunning()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }

    int messages = 0;
    int lists = 0;
    for (ListGroup* group : g_listGroups) {
        ++lists;
        messages += group->messageCount;
    }
    const int nodes = window.treePane()->objectCount();

    // The steps one by one on the filled tree, in rounds: a shared machine disturbs single
    // timings, so each step is reported as the median and the worst of its rounds. Every round
    // starts from the collapsed tree that a refill leaves.
    QElapsedTimer timer;
    auto measure = [&timer](const std::function<void()>& step) {
        timer.start();
        step();
        QCoreApplication::processEvents(); // what the step left for the next turn
        return Milliseconds(timer);
    };
    auto waitForThreads = [] {
        while (platform::RunningThreadCount() > 0) { // the nodes are deleted on a thread
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    };
    struct Step {
        const char* name;
        std::vector<double> times;
    };
    Step expandAll{"expand all (GUI)", {}};
    Step collapseAll{"collapse all (GUI)", {}};
    Step emptyPanes{"empty expanded panes (GUI)", {}};
    Step buildTree{"build tree (job)", {}};
    Step showTree{"show tree (GUI)", {}};
    Step refill{"refill (GUI)", {}};
    double treeMegabytes = 0;
    window.collapseAllNodes();
    QCoreApplication::processEvents();
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        expandAll.times.push_back(measure([&] { window.expandAllNodes(); }));
        collapseAll.times.push_back(measure([&] { window.collapseAllNodes(); }));
        window.expandAllNodes();
        QCoreApplication::processEvents();
        emptyPanes.times.push_back(measure([&] { window.emptyPanes(); }));
        waitForThreads();
        const std::size_t heapWithoutTree = mallinfo2().uordblks;
        std::unique_ptr<TreeBuild> build;
        buildTree.times.push_back(
            measure([&] { build = std::make_unique<TreeBuild>(BuildTree()); }));
        showTree.times.push_back(measure([&] { window.showTree(*build); }));
        treeMegabytes =
            static_cast<double>(mallinfo2().uordblks - heapWithoutTree) / (1024.0 * 1024.0);
        refill.times.push_back(measure([&] { window.fillTreePane(); }));
        waitForThreads();
    }

    std::printf("| messages | lists | tree nodes | the tree's nodes |\n");
    std::printf("| %d | %d | %d | %.1f MB |\n", messages, lists, nodes, treeMegabytes);
    std::printf("| step (%d rounds) | median | worst |\n", kRounds);
    for (Step* step : {&buildTree, &showTree, &refill, &emptyPanes, &expandAll, &collapseAll}) {
        std::vector<double> sorted = step->times;
        std::sort(sorted.begin(), sorted.end());
        std::printf("| %s | %.1f ms | %.1f ms |\n", step->name, sorted[sorted.size() / 2],
                    sorted.back());
    }

    window.dispatchCommand(10093);
    RemoveScratchHome(scratch);
    return 0;
}
