#include "app/program.h"

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/timing_trace.h"

#include "compose/launchers.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/frame.h"
#include "platform/help.h"
#include "platform/single_instance.h"
#include "platform/thread.h"
#include "resources/resources.h"
#include "settings/notebook.h"
#include "store/expiry.h"
#include "store/file_scan.h"
#include "store/message_db.h"
#include "store/records.h"
#include "store/sorting.h"
#include "windows/about_box.h"
#include "windows/directory_dialog.h"

#include <QApplication>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

#include <unistd.h>

platform::HelpWindow* g_helpWindow = nullptr;

// ---------------------------------------------------------------- application handlers

bool AppCommandHandler::command(platform::Frame& frame, const platform::CommandEvent& event) {
    platform::HelpWindow* help = platform::ApplicationHelpWindow();
    switch (event.id) {
    case 10336:
        if (help) {
            help->showUsingHelp();
        }
        return true;
    case resources::kKeysHelpPanel:
    case resources::kHelpIndexPanel:
    case resources::kGeneralHelpPanel:
        if (help) {
            help->showPanel(event.id);
        }
        return true;
    case 10142:
        ShowAboutBox(&frame, dynamic_cast<MainWindowInterface*>(&frame));
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- start-up

Program::Program() = default;

Program::~Program() {
    shutDown();
}

std::optional<int> Program::claimSingleInstance(const std::string& dataDirectory) {
    if (instance_) {
        return claimed_;
    }
    // A data folder that cannot be made is start()'s to report; nothing can be shared there.
    if (!EnsureDirectory(dataDirectory)) {
        return std::nullopt;
    }
    instance_ = std::make_unique<platform::SingleInstance>(QString::fromStdString(dataDirectory));
    // A test hook: the tests play a copy slow to answer without waiting half a minute for it.
    if (const char* answer = std::getenv("VIVADEZI_TEST_ANSWER_ALLOWANCE_MS")) {
        if (const int milliseconds = std::atoi(answer); milliseconds > 0) {
            instance_->setAllowances(milliseconds,
                                     platform::SingleInstance::kLeavingBoundMilliseconds);
        }
    }
    instance_->onWaiting([lock = instance_->lockPath()](bool leaving) {
        std::fprintf(stderr, "vivadezi: waiting for the copy that holds %s to %s\n",
                     lock.toLocal8Bit().constData(), leaving ? "end" : "answer");
    });
    switch (instance_->claim()) {
    case platform::SingleInstance::Claim::OnlyCopy:
        claimed_ = std::nullopt;
        break;
    case platform::SingleInstance::Claim::Raised:
        claimed_ = 0;
        break;
    case platform::SingleInstance::Claim::Unreachable:
    case platform::SingleInstance::Claim::Failed:
        claimed_ = 1;
        failure_ = instance_->problem().toLocal8Bit().toStdString();
        break;
    }
    return claimed_;
}

std::optional<int> Program::start(int argc, char* argv[], const std::string& programDirectory,
                                  const std::string& dataDirectory) {
    g_primarySortKey = 0;
    g_primaryDescending = 0;
    g_secondarySortKey = 0;
    g_secondaryDescending = 0;

    if (programDirectory.empty()) {
        failure_ = "the program directory cannot be found";
        return 1;
    }
    g_programDirectory = programDirectory;
    paths_.programDirectory = programDirectory;
    paths_.dataDirectory = dataDirectory.empty() ? DataDirectory() : dataDirectory;

    if (const std::optional<int> code = claimSingleInstance(paths_.dataDirectory)) {
        return code; // 0: the running copy raises its window
    }

    g_mailTextCount = 0;
    ClearListGroups();
    ForgetScannedFiles();
    std::string reason;
    if (!EnsureDirectory(paths_.dataDirectory, &reason)) {
        failure_ = "the data directory " + paths_.dataDirectory + " cannot be created: " + reason;
        return 1;
    }

    g_settings = new PreferencesNotebook();
    g_settings->setDirectoryChooser(ChooseDirectoryWithDialog);
    window_ = new MainWindow(paths_);
    g_mainWindow = window_;
    timing_trace::Mark("window-made");
    timing_trace::Watch(*window_);
    window_->rebuildShortcutMenu();
    if (instance_) {
        if (!instance_->listenProblem().isEmpty()) {
            window_->logStatus(1, "Later starts of the program cannot reach this copy to bring its "
                                  "window to the front: " +
                                      instance_->listenProblem().toLocal8Bit().toStdString());
        }
        instance_->onRaiseRequested([window = window_] { platform::RestoreAndRaise(window); });
        // A copy started once this one begins to leave waits for it to end, and then runs: closing
        // the database can take a while, and the window will not be raised again.
        QObject::connect(window_, &MainWindow::leaving, instance_.get(),
                         &platform::SingleInstance::stopListening);
    }
    QObject::connect(window_, &MainWindow::left, qApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    std::fprintf(stderr, "library:%svivadezi.hlp\n", paths_.programDirectory.c_str());
    try {
        help_ = std::make_unique<platform::HelpWindow>(paths_.helpFile(),
                                                       QStringLiteral("Vivadezi Help"), window_);
        g_helpWindow = help_.get();
        platform::SetApplicationHelpWindow(g_helpWindow);
        window_->commandHandlers().attach(&commands_);
    } catch (const platform::PlatformError&) {
        platform::Tell(window_, QStringLiteral("The help file is missing.  Help is not available!"),
                       platform::MessageButtons::Ok, platform::MessageIcon::Warning);
    }

    const CommandLine line = ParseCommandLine(argc, argv);

    try {
        if (!OpenMessageDatabaseAtStartup(paths_.databaseFile(), g_settings->cacheBlocks())) {
            // The warning the database queued is shown before the program ends.
            QCoreApplication::processEvents();
            failure_ = "the message database " + paths_.databaseFile() +
                       " cannot be opened: " + std::strerror(g_messageDb.lastOpenErrno());
            return 1;
        }
        window_->startReadForCommandLine(line);
        timing_trace::Mark("read-started");
        window_->show();
        timing_trace::Mark("window-shown");
        if (splashTick_ > 0) {
            // The about box, closing itself after six ticks; the read goes on meanwhile. The
            // tree pane gets the keyboard focus back when it closes.
            ShowSplash(window_, window_, splashTick_);
        }
        StartExpiry(g_settings->expirationDays());
    } catch (const std::exception& error) {
        platform::Tell(window_, QString::fromLocal8Bit(error.what()), platform::MessageButtons::Ok,
                       platform::MessageIcon::Error);
        failure_ = error.what();
        return 1;
    }
    return std::nullopt;
}

int Program::run() {
    timing_trace::Mark("loop");
    try {
        QApplication::exec();
    } catch (const std::exception& error) {
        platform::Tell(window_, QString::fromLocal8Bit(error.what()), platform::MessageButtons::Ok,
                       platform::MessageIcon::Error);
        failure_ = error.what();
        return 1;
    }
    return 0;
}

void Program::shutDown() {
    // Normally the Exit command did all of this already; a program that ends another way
    // (a failed start) still stops its threads before the database closes.
    StopWorkAndCloseDatabase(window_);
    // Message windows closed by the Exit command wait to be deleted by a loop that has ended.
    DeleteMessageWindows();
    platform::SetApplicationHelpWindow(nullptr);
    g_helpWindow = nullptr;
    // The help window's dialog is a child of the main window: it goes first.
    help_.reset();
    delete window_; // also deletes the settings object, a child of the window
    window_ = nullptr;
    delete g_settings;
    g_settings = nullptr;
    ClearListGroups();
}

// ---------------------------------------------------------------- main

namespace {

// Why the program ends, on the terminal it was started from (the error stream is a file).
void TellTerminal(int terminal, const std::string& reason) {
    if (terminal < 0) {
        return;
    }
    const std::string text = "vivadezi: " + reason + "\n";
    [[maybe_unused]] const ssize_t written = write(terminal, text.data(), text.size());
}

} // namespace

int RunVivadezi(int argc, char* argv[]) {
    const std::int64_t entered = timing_trace::Now();
    // A write beyond the file size limit fails, and the writer reports it (a print, a saved
    // file), instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);

    QApplication application(argc, argv);
    Program program;
    // A second copy hands over to the first before it writes anything: the running copy's
    // "vivadezi.err" in the same directory is left as it is.
    if (const std::optional<int> code = program.claimSingleInstance(DataDirectory())) {
        if (*code != 0) {
            TellTerminal(STDERR_FILENO, program.failure());
        }
        return *code;
    }

    // The error stream becomes "vivadezi.err" in the current directory, rewritten at every
    // start; the terminal keeps what ends the program.
    const int terminal = dup(STDERR_FILENO);
    if (!std::freopen("vivadezi.err", "w", stderr)) {
        std::clearerr(stderr);
    }
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    timing_trace::MarkAt("main", entered);

    int code = 0;
    try {
        const std::optional<int> early =
            program.start(argc, argv, FindProgramDirectory(argc > 0 ? argv[0] : nullptr));
        code = early ? *early : program.run();
    } catch (const std::exception& error) {
        code = 1;
        TellTerminal(terminal, error.what());
    }
    if (code != 0 && !program.failure().empty()) {
        TellTerminal(terminal, program.failure());
    }
    if (terminal >= 0) {
        close(terminal);
    }
    return code;
}
