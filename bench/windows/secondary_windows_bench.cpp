// secondary-windows-bench: how long the user waits in the find, digest information and file
// filter windows on a large tree.
//
//   secondary-windows-bench CORPUS_DIRECTORY [FILES]
//
// Starts the program as app-bench does on the corpus (every file of the directory, read in
// place), then merges FILES (4000 unless given) single messages of one more mailing list, one
// file a day, written to a scratch directory. Then, on Qt's offscreen platform, it times what
// the GUI thread does for:
//   find, no hit      a Find over every node for a text no message holds, "Entire message",
//                     ignoring case (and, for comparison, "Message text" with case, and
//                     "Entire message" for a text beyond ASCII, which is looked for in the
//                     forms the texts may be shown in)
//   digest window     opening the digest information window of the list of FILES files: the
//                     window built, its file list filled and the window shown
//   filter            Filter in the file filter window removing the first 1000 of those files
//                     ("Keep files after"), the tree pane's refill included
// Find runs five rounds (median and worst); the others once each, since they change the tree.
// Run bench/windows/run_benchmark.sh for the message store's 100k corpus.

#include "app/main_window.h"
#include "app/program.h"
#include "app/tree_node.h"
#include "common/scratch_home.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/profile.h"
#include "platform/thread.h"
#include "store/records.h"
#include "store/reporting.h"
#include "windows/digest_info_window.h"
#include "windows/file_filter_window.h"
#include "windows/find_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utime.h>
#include <vector>

namespace {

const char* const kBenchList = "bench-files@lists.example.org";

double Milliseconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void WaitForJob(MainWindow& window) {
    while (window.jobRunning() || platform::RunningThreadCount() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QCoreApplication::processEvents();
}

// One single message per file, one file a day from 1 January 2000.
void WriteDailyFiles(const std::string& directory, int count) {
    std::filesystem::create_directories(directory);
    for (int day = 0; day < count; ++day) {
        char name[32];
        std::snprintf(name, sizeof name, "day-%05d.msg", day);
        const std::string path = directory + "/" + name;
        std::ofstream(path) << "Date: Sat, 1 Jan 2000 10:00:00 +0000\n"
                            << "From: writer" << day % 50 << "@example.org\n"
                            << "Sender: " << kBenchList << "\n"
                            << "Subject: Daily note " << day % 200 << "\n\n"
                            << "The note of day " << day << ".\n";
        std::tm noon{};
        noon.tm_year = 100;
        noon.tm_mon = 0;
        noon.tm_mday = 1 + day; // mktime carries the days over into months and years
        noon.tm_hour = 12;
        noon.tm_isdst = -1;
        const std::time_t when = std::mktime(&noon);
        struct utimbuf times {
            when, when
        };
        utime(path.c_str(), &times);
    }
}

TreeNode* ListNode(MainWindow& window, const std::string& sender) {
    for (platform::ContainerObject* object : window.treePane()->childrenOf(nullptr)) {
        auto* node = static_cast<TreeNode*>(object);
        if (node->listGroup() && node->listGroup()->sender == sender) {
            return node;
        }
    }
    return nullptr;
}

struct Rounds {
    std::vector<double> times;
    void print(const char* name) const {
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        std::printf("| %s | %.1f ms | %.1f ms |\n", name, sorted[sorted.size() / 2], sorted.back());
    }
};

double TimeFind(FindMessagesWindow& find, FindCriterion::LookIn lookIn, bool caseSensitive,
                const QString& text = QStringLiteral("no message holds this text")) {
    platform::FindControl<QComboBox>(&find, FindMessagesWindow::kFirstLookInId)
        ->setCurrentIndex(static_cast<int>(lookIn));
    platform::FindControl<QLineEdit>(&find, FindMessagesWindow::kFirstTextId)->setText(text);
    platform::FindControl<QCheckBox>(&find, FindMessagesWindow::kFirstCaseId)
        ->setChecked(caseSensitive);
    QElapsedTimer timer;
    timer.start();
    find.find();
    const double elapsed = Milliseconds(timer);
    if (!find.results()->allObjects().empty()) {
        std::fprintf(stderr, "secondary-windows-bench: the text was found\n");
    }
    return elapsed;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: secondary-windows-bench CORPUS_DIRECTORY [FILES]\n");
        return 2;
    }
    std::string directory = std::filesystem::absolute(argv[1]).string();
    if (directory.back() != '/') {
        directory += '/';
    }
    const int dailyFiles = argc >= 3 ? std::atoi(argv[2]) : 4000;

    const std::string scratch = MakeScratchHome("windows-bench");
    {
        platform::Profile profile;
        profile.writeInteger("confirmClose", 0);
        profile.commit();
    }
    WriteDailyFiles(scratch + "/daily", dailyFiles);

    QApplication application(argc, argv);
    Program program;
    program.setSplashTick(0);
    std::string name = "vivadezi";
    std::string directoryOption = "-d";
    std::string patternOption = "-f";
    std::string everyFile = "*.*"; // the corpus's mailbox files end in ".mbox"
    char* arguments[] = {name.data(),          directoryOption.data(), directory.data(),
                         patternOption.data(), everyFile.data(),       nullptr};
    if (program.start(5, arguments, std::string(VIVADEZI_BINARY_DIR) + "/")) {
        std::fprintf(stderr, "secondary-windows-bench: start-up failed\n");
        return 1;
    }
    MainWindow& window = *program.mainWindow();
    WaitForJob(window);
    window.startReadPattern(scratch + "/daily/*.msg", false);
    WaitForJob(window);

    int messages = 0;
    for (ListGroup* group : g_listGroups) {
        messages += group->messageCount;
    }
    const int nodes = window.treePane()->objectCount();
    std::printf("| messages | tree nodes | files of the timed list |\n");
    std::printf("| %d | %d | %d |\n", messages, nodes, dailyFiles);

    // ---- find
    Rounds entireMessage;
    Rounds messageText;
    Rounds beyondAscii;
    {
        FindMessagesWindow find(window);
        for (int round = 0; round < 5; ++round) {
            entireMessage.times.push_back(
                TimeFind(find, FindCriterion::LookIn::EntireMessage, false));
            messageText.times.push_back(TimeFind(find, FindCriterion::LookIn::MessageText, true));
            beyondAscii.times.push_back(TimeFind(find, FindCriterion::LookIn::EntireMessage, false,
                                                 QStringLiteral("Gr\u00fc\u00dfe aus K\u00f6ln")));
        }
    }
    std::printf("| step | median | worst |\n");
    entireMessage.print("find, no hit, Entire message, ignoring case");
    messageText.print("find, no hit, Message text, with case");
    beyondAscii.print("find, no hit, Entire message, ignoring case, beyond ASCII");

    // ---- the digest information window of the list of daily files
    TreeNode* list = ListNode(window, kBenchList);
    if (!list) {
        std::fprintf(stderr, "secondary-windows-bench: the daily files make no list\n");
        return 1;
    }
    window.treePane()->setSelected(list, true);
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    std::vector<HeaderPair> pairs;
    ListGroupRef group;
    {
        std::lock_guard lock(g_listGroupsMutex);
        group = ListGroupRef::to(FindCurrentListGroup(window, &pairs));
    }
    auto digest = std::make_unique<DigestInfoWindow>(window, group, pairs);
    digest->startFileListFill();
    digest->show();
    QCoreApplication::processEvents();
    const double openDigest = Milliseconds(timer);
    const int rows = digest->fileList()->objectCount();

    // ---- the file filter: keep the files from the 1001st day on
    double filterTime = 0;
    QString report;
    {
        platform::ScriptedDialogs dialogs;
        dialogs.answerMessage(platform::MessageResult::Yes);
        // A child of the digest window, as the Filter files button makes it: gone before it.
        FileFilterWindow filter(digest.get(), window, group);
        platform::FindControl<QRadioButton>(&filter, FileFilterWindow::kKeepAfterId)
            ->setChecked(true);
        std::tm first{};
        first.tm_year = 100;
        first.tm_mday = 1 + 1000;
        first.tm_hour = 12;
        first.tm_isdst = -1;
        std::mktime(&first);
        char startText[16];
        std::strftime(startText, sizeof startText, "%m/%d/%Y", &first);
        platform::FindControl<QLineEdit>(&filter, FileFilterWindow::kStartDateId)
            ->setText(QString::fromLatin1(startText));
        timer.start();
        filter.dispatchCommand(FileFilterWindow::kFilterId);
        filterTime = Milliseconds(timer);
        report = dialogs.messages().empty() ? QString() : dialogs.messages().back().text;
    }

    std::printf("| open the digest window (%d files) | %.1f ms | |\n", rows, openDigest);
    std::printf("| filter: %s, refill included | %.1f ms | |\n", report.toStdString().c_str(),
                filterTime);

    digest.reset();
    window.dispatchCommand(10093);
    RemoveScratchHome(scratch);
    return 0;
}
