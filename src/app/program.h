// The program's start-up and the handlers that belong to the whole application.
//
// Start-up, in this order: the error stream goes to "vivadezi.err" (main does that), the sort
// keys are cleared, the program directory is found, a second copy hands over to the first and
// ends, the settings object and the main window are made, the help file is opened, the command
// line is read, the message database is opened, the read for the command line starts, the
// window is shown, the start-up splash shows for six seconds, the database expiry starts and the
// message loop runs.
#pragma once

#include "app/paths.h"
#include "platform/handlers.h"

#include <memory>
#include <optional>
#include <string>

class MainWindow;
class PreferencesNotebook;

namespace platform {
class HelpWindow;
class SingleInstance;
} // namespace platform

// The program's help window; null when the help file is missing.
extern platform::HelpWindow* g_helpWindow;

// The application's commands: Using help, About and the Help menu's panels. Attached to the
// main window after its own handler, it sees these commands first and consumes them.
class AppCommandHandler : public platform::CommandHandler {
public:
    bool command(platform::Frame& frame, const platform::CommandEvent& event) override;
};

class Program {
public:
    Program();
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Settles whether this copy may run on the data folder `dataDirectory` (made when
    // missing): none when it is the only copy there; 0 when another copy runs there and has
    // raised its window; 1 when another copy holds the folder and cannot be reached, or the
    // folder cannot be locked (failure() says which). A copy that is leaving is waited for.
    // Settled once, before the program writes anything else: start() asks too, for its own
    // data folder.
    std::optional<int> claimSingleInstance(const std::string& dataDirectory);

    // Everything up to the message loop. Returns the exit code when the program must end
    // before it (0: another copy runs; 1: start-up failed, with the reason in failure()), else
    // none.
    // `dataDirectory` empty: $XDG_DATA_HOME/vivadezi/.
    std::optional<int> start(int argc, char* argv[], const std::string& programDirectory,
                             const std::string& dataDirectory = std::string());
    // Runs the message loop until the Exit command has closed the main window; returns 0, or
    // 1 when an error ended it (the reason is then in failure()).
    int run();

    // The start-up splash's tick in milliseconds (a second unless a test shortens it); 0 leaves
    // the splash out. Set before start().
    void setSplashTick(int milliseconds) { splashTick_ = milliseconds; }

    MainWindow* mainWindow() const { return window_; }
    const AppPaths& paths() const { return paths_; }
    // Why start() or run() ended the program, for the terminal ("" when they did not).
    const std::string& failure() const { return failure_; }

private:
    void shutDown();

    AppPaths paths_;
    std::unique_ptr<platform::SingleInstance> instance_;
    std::optional<int> claimed_;
    std::unique_ptr<platform::HelpWindow> help_;
    AppCommandHandler commands_;
    MainWindow* window_ = nullptr;
    std::string failure_;
    int splashTick_ = 1000;
};

// What main does: the error stream, the toolkit, start-up and the loop.
int RunVivadezi(int argc, char* argv[]);
