// app-bench: times the program's start-up on a directory of mail up to a filled tree pane, and
// the steps the GUI thread takes meanwhile.
//
//   app-bench DIRECTORY [--open-level digest|thread|detail]
//
// Runs with fresh data and settings directories (under the system's temporary directory) on
// Qt's offscreen platform, as the program starts: settings, main window, database, the read job
// for "-d DIRECTORY/ -f *.*", and the message loop. Reports:
//   start-up to tree   from the start of start-up until the tree pane is filled
//   longest GUI stall  the longest time the GUI thread did not turn its event loop meanwhile
//   memory             resident and peak memory once the tree is filled
//   before the loop    start-up's own steps (settings, window, database) before the loop runs
// and then, as the median and the worst of five rounds:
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
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

long StatusValueKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::atol(line.c_str() + prefix.size());
        }
    }
    return 0;
}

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
    double longestStall = 0;
    QElapsedTimer sinceTick;
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, Milliseconds(sinceTick));
        sinceTick.start();
    });

    Program program;
    std::string name = "vivadezi";
    std::string directoryOption = "-d";
    std::string patternOption = "-f";
    std::string everyFile = "*.*"; // the corpus's mailbox files end in ".mbox"
    char* arguments[] = {name.data(),          directoryOption.data(), directory.data(),
                         patternOption.data(), everyFile.data(),       nullptr};
    QElapsedTimer startUp;
    startUp.start();
    sinceTick.start();
    heartbeat.start();
    if (program.start(5, arguments, std::string(VIVADEZI_BINARY_DIR) + "/")) {
        std::fprintf(stderr, "app-bench: start-up failed\n");
        return 1;
    }
    MainWindow& window = *program.mainWindow();
    // The first stall includes building the window and opening the database, before the loop.
    const double beforeLoop = Milliseconds(startUp);
    longestStall = 0;
    sinceTick.start();
    while (window.jobRunning()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    const double toTree = Milliseconds(startUp);
    // The job's last step (showing the tree and opening it) ran after the last tick.
    longestStall = std::max(longestStall, Milliseconds(sinceTick));
    heartbeat.stop();
    const long residentKb = StatusValueKb("VmRSS");
    const long peakKb = StatusValueKb("VmHWM");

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

    std::printf("| messages | lists | tree nodes | start-up to tree | longest GUI stall | "
                "memory resident / peak | the tree's nodes | before the loop |\n");
    std::printf("| %d | %d | %d | %.0f ms | %.1f ms | %.0f / %.0f MB | %.1f MB | %.0f ms |\n",
                messages, lists, nodes, toTree, longestStall, residentKb / 1024.0, peakKb / 1024.0,
                treeMegabytes, beforeLoop);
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
