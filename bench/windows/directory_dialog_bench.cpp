// How long the directory dialog keeps the user waiting in folders with very many entries:
// opening the dialog at a start directory below a large folder, and expanding a large folder
// with the keyboard, including the tree's layout and a paint. Each figure is the median of
// five runs, in milliseconds.
//   QT_QPA_PLATFORM=offscreen build/bench/windows/directory_dialog_bench

#include "windows/directory_dialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Shape {
    const char* name;
    int files;
    int folders;
};

// root/big holds the files and folders; root/big/deep/er is the start directory of the walk.
fs::path MakeFolder(const fs::path& root, const Shape& shape) {
    const fs::path big = root / "big";
    fs::create_directories(big / "deep/er");
    for (int i = 0; i < shape.files; ++i) {
        std::ofstream(big / ("message-" + std::to_string(i) + ".msg")) << "x";
    }
    for (int i = 0; i < shape.folders; ++i) {
        fs::create_directory(big / ("folder-" + std::to_string(i)));
    }
    return big;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Shows a dialog whose only top directory is `root`, starting at `start`; `act` runs inside
// its modal loop and closes it.
void WithDialog(const fs::path& root, const std::string& start,
                const std::function<void(DirectoryDialog&)>& act, double* openedMs) {
    QElapsedTimer clock;
    clock.start();
    DirectoryDialog dialog(nullptr, start);
    dialog.setTopDirectories({root.string()});
    QTimer::singleShot(0, &dialog, [&] {
        if (openedMs) {
            *openedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        }
        act(dialog);
        dialog.close();
    });
    dialog.showModally();
}

platform::Container* Tree(DirectoryDialog& dialog) {
    return dialog.findChild<platform::Container*>();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const Shape shapes[] = {
        {"1,000 files, 10 folders", 1000, 10},
        {"100,000 files, 100 folders", 100000, 100},
        {"1,000 folders", 0, 1000},
        {"20,000 folders", 0, 20000},
    };
    std::printf("| folder | open at a start directory below it (ms) | expand it (ms) |\n");
    std::printf("| --- | ---: | ---: |\n");
    for (const Shape& shape : shapes) {
        std::string pattern = (fs::temp_directory_path() / "vivadezi-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            return 1;
        }
        const fs::path root = pattern;
        const fs::path big = MakeFolder(root, shape);
        std::vector<double> opening, expanding;
        for (int run = 0; run < 5; ++run) {
            double opened = 0;
            WithDialog(
                root, (big / "deep/er").string() + "/", [](DirectoryDialog&) {}, &opened);
            opening.push_back(opened);

            WithDialog(
                root, root.string() + "/",
                [&](DirectoryDialog& dialog) {
                    platform::Container* tree = Tree(dialog);
                    QTest::keyClick(tree, Qt::Key_Right); // the root
                    QTest::keyClick(tree, Qt::Key_Down);  // "big"
                    QElapsedTimer clock;
                    clock.start();
                    QTest::keyClick(tree, Qt::Key_Right);
                    QApplication::processEvents(); // the delayed layout
                    tree->viewport()->grab();      // and a paint
                    expanding.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
                },
                nullptr);
        }
        std::printf("| %s | %.1f | %.1f |\n", shape.name, Median(opening), Median(expanding));
        std::error_code error;
        fs::remove_all(root, error);
    }
    return 0;
}
