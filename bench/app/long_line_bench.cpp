// long-line-bench: times showing a message whose body is one long line without blanks (a broken
// mailer's base64, a hostile sender), in process, as a user meets it:
//   select      the message selected in the tree: the message pane shows it
//   open        Enter: a message window shows it
//   reply       Reply in the main window: a compose window shows it quoted
//   send        Send in that window: the reply, far too long to queue, is refused
// Each step is timed until the window has drawn it and the event loop is idle again.
//
//   long-line-bench [MEGABYTES ...]      (default: 1 30)
//
// Each size runs with fresh data and settings directories on Qt's offscreen platform. A step
// that the toolkit cannot finish hangs the run: run it under `timeout`; each result is printed
// as soon as it is known.

#include "app/main_window.h"
#include "app/program.h"
#include "app/tree_node.h"
#include "common/scratch_home.h"
#include "compose/message_window.h"
#include "platform/container.h"
#include "platform/dialogs.h"
#include "platform/profile.h"
#include "windows/mail_text_edit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QWidget>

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

// A mail whose body is one line of `bytes` letters and digits: no place where the toolkit may
// break the line (base64's "+" and "/" would give it some).
void WriteMail(const std::filesystem::path& file, long bytes) {
    std::ofstream mail(file, std::ios::binary);
    mail << "Date: Fri, 06 Nov 2026 10:00:00 +0100\n"
            "From: Broken Mailer <broken@example.org>\n"
            "To: reader@example.org\n"
            "Subject: One long line\n\n";
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string chunk;
    for (int i = 0; i < 1 << 16; ++i) {
        chunk += alphabet[static_cast<std::size_t>(i * 7 + i / 64) % alphabet.size()];
    }
    for (long written = 0; written < bytes;) {
        const long part = std::min<long>(bytes - written, static_cast<long>(chunk.size()));
        mail.write(chunk.data(), part);
        written += part;
    }
    mail << "\n";
}

// Runs a step, then lets every window draw what it changed; milliseconds.
double Timed(const std::function<void()>& step) {
    QElapsedTimer timer;
    timer.start();
    step();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) {
            widget->repaint();
        }
    }
    QCoreApplication::processEvents();
    return Milliseconds(timer);
}

int RunSize(double megabytes) {
    const long bytes = static_cast<long>(megabytes * 1024 * 1024);
    const std::string scratch = MakeScratchHome("long-line-bench");
    {
        platform::Profile profile;
        profile.writeInteger("confirmClose", 0);
        profile.writeInteger("confirmCloseSend", 0);
        profile.writeInteger("detailRB", 1); // the tree opens down to the message
        profile.writeString("serverStr", "127.0.0.1");
        profile.writeString("fromName", "Dee Reader");
        profile.writeString("fromEmail", "dee@example.org");
        profile.commit();
    }
    const std::filesystem::path mail = std::filesystem::path(scratch) / "mail";
    std::filesystem::create_directories(mail);
    WriteMail(mail / "long.msg", bytes);

    Program program;
    program.setSplashTick(0);
    std::string name = "vivadezi";
    std::string directoryOption = "-d";
    std::string directory = mail.string() + "/";
    char* arguments[] = {name.data(), directoryOption.data(), directory.data(), nullptr};
    if (program.start(3, arguments, std::string(VIVADEZI_BINARY_DIR) + "/")) {
        std::fprintf(stderr, "long-line-bench: start-up failed\n");
        return 1;
    }
    MainWindow& window = *program.mainWindow();
    window.resize(1000, 700);
    while (window.jobRunning()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    TreeNode* message = nullptr;
    for (platform::ContainerObject* object : window.treePane()->allObjects()) {
        if (static_cast<TreeNode*>(object)->isMessage()) {
            message = static_cast<TreeNode*>(object);
        }
    }
    if (!message) {
        std::fprintf(stderr, "long-line-bench: the message was not read\n");
        return 1;
    }

    // A row as soon as its step has ended: a step that hangs leaves the rows before it.
    auto report = [megabytes](const char* step, double milliseconds) {
        std::printf("| %g MB | %s | %.0f ms |\n", megabytes, step, milliseconds);
        std::fflush(stdout);
    };
    report("select", Timed([&] {
               platform::Container& tree = *window.treePane();
               tree.setFocus();
               tree.setCursoredObject(message);
               tree.setSelected(message, true);
           }));
    report("open", Timed([&] { window.dispatchCommand(10103); }));
    report("reply", Timed([&] { window.dispatchCommand(10097); }));
    MessageWindow* reply = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* candidate = qobject_cast<MessageWindow*>(widget);
        if (candidate && candidate->isCompose()) {
            reply = candidate;
        }
    }
    if (reply) {
        platform::ScriptedDialogs dialogs; // the refusal's box is answered OK
        dialogs.answerMessage(platform::MessageResult::Ok);
        report("send", Timed([&] { reply->dispatchCommand(10045); }));
    }

    window.dispatchCommand(10093);
    RemoveScratchHome(scratch);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    std::vector<double> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::atof(argv[i]));
    }
    if (sizes.empty()) {
        sizes = {1, 30};
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    std::printf("| line | step | time |\n| --- | --- | --- |\n");
    for (double megabytes : sizes) {
        if (RunSize(megabytes) != 0) {
            return 1;
        }
    }
    return 0;
}
