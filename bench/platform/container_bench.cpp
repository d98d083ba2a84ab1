// Filling the container with a message tree the size of a large archive: 100 mailing lists of
// 100 threads of 9 messages (100,100 nodes), in one step on the GUI thread, then the first
// paint of the collapsed tree and of a fully expanded one.
//   QT_QPA_PLATFORM=offscreen build/bench/platform/platform_bench

#include "platform/container.h"

#include <QApplication>
#include <QPixmap>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using platform::Container;
using platform::ContainerObject;

namespace {

// nodes owns every object. links pairs each object with its parent, or with null for a top-level
// list, in the order they were made, so a parent always comes before its children.
struct Tree {
    std::vector<std::unique_ptr<ContainerObject>> nodes;
    std::vector<std::pair<ContainerObject*, ContainerObject*>> links; // object, parent
};

Tree MakeTree(int lists, int threads, int messages) {
    Tree tree;
    // For 100 lists, 100 threads and 9 messages this reserves 100 × (1 + 100 × 10) = 100,100
    // slots, one per node. The vector then never reallocates, so the references list and thread,
    // held to its elements, stay valid while later nodes are added.
    tree.nodes.reserve(lists * (1 + threads * (1 + messages)));
    for (int l = 0; l < lists; ++l) {
        auto& list = tree.nodes.emplace_back(std::make_unique<ContainerObject>(
            QStringLiteral("(%1) list-%2@example.org").arg(threads).arg(l), 10396));
        tree.links.emplace_back(list.get(), nullptr);
        for (int t = 0; t < threads; ++t) {
            auto& thread = tree.nodes.emplace_back(std::make_unique<ContainerObject>(
                QStringLiteral("(%1) Subject of thread %2").arg(messages).arg(t), 10389));
            tree.links.emplace_back(thread.get(), list.get());
            for (int m = 0; m < messages; ++m) {
                auto& message = tree.nodes.emplace_back(std::make_unique<ContainerObject>(
                    QStringLiteral("sender%1@example.org").arg(m), 10394));
                tree.links.emplace_back(message.get(), thread.get());
            }
        }
    }
    return tree;
}

void Fill(Container& container, const Tree& tree) {
    // One Fill covers every add and ends when this function returns.
    Container::Fill fill(container);
    for (const auto& [object, parent] : tree.links) {
        fill.add(object, parent);
    }
}

void BM_Fill100k(benchmark::State& state) {
    const Tree tree = MakeTree(100, 100, 9);
    Container container(1);
    container.resize(400, 600);
    // The container is shown at 400 × 600, as in the paint benchmarks, so every benchmark here
    // fills the same visible widget.
    container.show();
    for (auto _ : state) {
        Fill(container, tree);
        // Emptying the container and processing the events that follow are paused, so each
        // iteration times only a fill into an empty container.
        state.PauseTiming();
        container.removeAllObjects();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    // Reports the 100,100 nodes alongside the time.
    state.counters["nodes"] = static_cast<double>(tree.links.size());
}
BENCHMARK(BM_Fill100k)->Unit(benchmark::kMillisecond);

void BM_Fill100kAndFirstPaint(benchmark::State& state) {
    const Tree tree = MakeTree(100, 100, 9);
    Container container(1);
    container.resize(400, 600);
    container.show();
    for (auto _ : state) {
        Fill(container, tree);
        benchmark::DoNotOptimize(container.grab()); // lays out and paints the visible rows
        state.PauseTiming();
        container.removeAllObjects();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Fill100kAndFirstPaint)->Unit(benchmark::kMillisecond);

void BM_Fill100kExpandAllAndPaint(benchmark::State& state) {
    const Tree tree = MakeTree(100, 100, 9);
    Container container(1);
    container.resize(400, 600);
    container.show();
    for (auto _ : state) {
        Fill(container, tree);
        // Expanding every node before the grab makes this paint the fully expanded tree.
        container.expandEverything();
        benchmark::DoNotOptimize(container.grab());
        state.PauseTiming();
        container.removeAllObjects();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Fill100kExpandAllAndPaint)->Unit(benchmark::kMillisecond);

// A detail list of 100,000 rows in details view with three columns.
void BM_DetailList100k(benchmark::State& state) {
    // One list and one thread give 100,002 nodes, 100,000 of them messages.
    const Tree tree = MakeTree(1, 1, 100000);
    Container container(1);
    container.setView(Container::View::Details);
    // The three columns are added before the container is shown and filled.
    for (const char* heading : {"Date/Time", "GMT", "From"}) {
        container.addColumn({QString::fromLatin1(heading), nullptr});
    }
    container.resize(400, 600);
    container.show();
    for (auto _ : state) {
        {
            Container::Fill fill(container);
            for (const auto& [object, parent] : tree.links) {
                fill.add(object); // every node flat, as the detail list holds them
            }
        }
        benchmark::DoNotOptimize(container.grab());
        state.PauseTiming();
        container.removeAllObjects();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DetailList100k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // QApplication is built first, since widgets need it and it takes its own options out of argc
    // and argv before benchmark::Initialize reads the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
