// compose-bench: the GUI thread's longest step when a message window opens and when a reply is
// queued.
//
//   compose-bench [--rounds N]
//
// Writes its own mail into a scratch directory (one message with a 1 MB body, and a mailbox of
// one thread of 10,000 messages), starts the program on it as main does (offscreen, fresh
// settings and data), and reports, as the median and the worst of the rounds:
//   open 1 MB message        Enter on the large message: the command itself, and the longest
//                            turn of the event loop in the 300 ms after it (the window shown,
//                            laid out and painted)
//   open last of 10,000      the same on the last message of the long thread
//   queue with 1,000 queued  Send in a reply window while 1,000 spool files are queued: the
//                            command (checks, header block, spool file, queued count, closing)
//                            and the longest turn after it
// The goal for each is under 100 ms.

#include "app/main_window.h"
#include "app/program.h"
#include "app/tree_node.h"
#include "common/scratch_home.h"
#include "compose/launchers.h"
#include "compose/message_window.h"
#include "compose/spool.h"
#include "platform/profile.h"
#include "store/reporting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

double Milliseconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void WriteMail(const std::string& directory) {
    std::filesystem::create_directories(directory);
    {
        std::ofstream big(directory + "/big.msg", std::ios::binary);
        big << "Date: Mon, 02 Nov 2026 09:15:00 +0000\n"
               "From: Ann Berg <ann@example.org>\n"
               "Subject: A very long message\n\n";
        const std::string line =
            "All work and no play makes a long message; the window shows it all.\n";
        for (std::size_t written = 0; written < 1024 * 1024; written += line.size()) {
            big << line;
        }
    }
    std::ofstream thread(directory + "/thread.mbox", std::ios::binary);
    for (int i = 0; i < 10000; ++i) {
        const int day = 1 + i / 1440;
        const int hour = (i / 60) % 24;
        const int minute = i % 60;
        char header[256];
        std::snprintf(header, sizeof header,
                      "From bob@example.net Mon Nov %2d %02d:%02d:00 2026\n"
                      "Date: Mon, %02d Nov 2026 %02d:%02d:00 +0000\n"
                      "From: Bob Costa <bob@example.net>\n"
                      "Sender: thread-owner@example.org\n"
                      "Reply-To: thread@example.org\n"
                      "Subject: Re: The long thread\n\n",
                      day, hour, minute, day, hour, minute);
        thread << header << "Message " << i << " of the long thread.\nA second line.\n\n";
    }
}

struct Step {
    const char* name;
    std::vector<double> command;
    std::vector<double> longestTurn;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Worst(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

// Runs `step` and then the event loop for a while; returns the step's own time and the longest
// turn of the loop after it.
std::pair<double, double> Measure(const std::function<void()>& step) {
    QElapsedTimer timer;
    timer.start();
    step();
    const double command = Milliseconds(timer);
    double longest = 0;
    QElapsedTimer turn;
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < 300) {
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, Milliseconds(turn));
    }
    return {command, longest};
}

TreeNode* FindNode(platform::Container& tree, const std::function<bool(TreeNode&)>& wanted) {
    for (platform::ContainerObject* object : tree.allObjects()) {
        auto* node = static_cast<TreeNode*>(object);
        if (wanted(*node)) {
            return node;
        }
    }
    return nullptr;
}

void Select(MainWindow& window, TreeNode* node) {
    platform::Container* tree = window.treePane();
    tree->expandObject(tree->parentOf(tree->parentOf(node)));
    tree->expandObject(tree->parentOf(node));
    tree->setCursoredObject(node);
    tree->setSelected(node, true);
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char* argv[]) {
    int rounds = 5;
    if (argc >= 3 && std::string(argv[1]) == "--rounds") {
        rounds = std::max(1, std::atoi(argv[2]));
    }
    const std::string scratch = MakeScratchHome("compose-bench");
    const std::string mail = scratch + "/mail/";
    WriteMail(mail);
    {
        platform::Profile profile;
        profile.writeInteger("confirmClose", 0);
        profile.writeInteger("confirmCloseSend", 0);
        profile.writeString("serverStr", "127.0.0.1");
        profile.writeString("fromName", "Dee Reader");
        profile.writeString("fromEmail", "dee@example.org");
        profile.commit();
    }

    QApplication application(argc, argv);
    Program program;
    std::string name = "vivadezi";
    std::string directoryOption = "-d";
    std::string patternOption = "-f";
    std::string everyFile = "*.*";
    std::string directory = mail;
    char* arguments[] = {name.data(),          directoryOption.data(), directory.data(),
                         patternOption.data(), everyFile.data(),       nullptr};
    if (program.start(5, arguments, std::string(VIVADEZI_BINARY_DIR) + "/")) {
        std::fprintf(stderr, "compose-bench: start-up failed\n");
        return 1;
    }
    MainWindow& window = *program.mainWindow();
    while (window.jobRunning()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    platform::Container& tree = *window.treePane();
    TreeNode* big = FindNode(tree, [](TreeNode& node) {
        return node.isMessage() && node.subject() == "A very long message";
    });
    TreeNode* last = nullptr;
    for (platform::ContainerObject* object : tree.allObjects()) {
        auto* node = static_cast<TreeNode*>(object);
        if (node->isMessage() && node->subject() == "The long thread" &&
            (!last || node->positionInThread() > last->positionInThread())) {
            last = node;
        }
    }
    if (!big || !last) {
        std::fprintf(stderr, "compose-bench: the mail was not read\n");
        return 1;
    }

    // 1,000 queued messages of 2 KB, two recipients each.
    const std::string outbox = window.paths().outboxDirectory();
    {
        SpoolRecord record;
        record.server = "127.0.0.1";
        record.recipients = {"ann@example.org", "bob@example.net"};
        record.sender = "dee@example.org";
        record.subject = "Queued before";
        record.message = "Subject: Queued before\r\n\r\n" + std::string(2048, 'x');
        std::string error;
        for (int i = 0; i < 1000; ++i) {
            if (WriteSpoolFile(outbox, "Bench" + std::to_string(i), record, error).empty()) {
                std::fprintf(stderr, "compose-bench: %s\n", error.c_str());
                return 1;
            }
        }
    }

    Step openBig{"open 1 MB message", {}, {}};
    Step openLast{"open last of 10,000", {}, {}};
    Step queue{"queue with 1,000 queued", {}, {}};
    for (int round = 0; round < rounds; ++round) {
        for (auto [node, step] : {std::pair{big, &openBig}, std::pair{last, &openLast}}) {
            Select(window, node);
            const auto [command, turn] = Measure([&] { window.dispatchCommand(10103); });
            step->command.push_back(command);
            step->longestTurn.push_back(turn);
            DeleteMessageWindows();
            QCoreApplication::processEvents();
        }

        Select(window, last);
        window.dispatchCommand(10097); // Reply
        MessageWindow* reply = OpenMessageWindows().front();
        QCoreApplication::processEvents();
        const std::vector<std::string> before = QueuedFileNames(outbox);
        const auto [command, turn] = Measure([&] { reply->dispatchCommand(10045); });
        queue.command.push_back(command);
        queue.longestTurn.push_back(turn);
        // Back to 1,000 for the next round.
        for (const std::string& queued : QueuedFileNames(outbox)) {
            if (std::find(before.begin(), before.end(), queued) == before.end()) {
                std::filesystem::remove(outbox + queued);
            }
        }
        if (!OpenMessageWindows().empty()) {
            std::fprintf(stderr, "compose-bench: the reply was not queued\n");
            return 1;
        }
    }

    std::printf("| step (%d rounds) | command median / worst | longest turn after it median / "
                "worst |\n| --- | --- | --- |\n",
                rounds);
    for (const Step* step : {&openBig, &openLast, &queue}) {
        std::printf("| %s | %.1f / %.1f ms | %.1f / %.1f ms |\n", step->name, Median(step->command),
                    Worst(step->command), Median(step->longestTurn), Worst(step->longestTurn));
    }
    RemoveScratchHome(scratch);
    return 0;
}
