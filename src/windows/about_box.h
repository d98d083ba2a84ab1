// The about box: the product name and version, shown by the About command, and once at
// start-up as a splash that closes itself after six ticks of a second.
//
//   AboutBox box(owner, mainWindow, AboutBox::Mode::Splash);
//   box.showModally();   // returns when the box has closed
#pragma once

#include "platform/frame.h"
#include "platform/handlers.h"

#include <QTimer>

class MainWindowInterface;
class QPushButton;

class AboutBox : public platform::Frame,
                 private platform::CommandHandler,
                 private platform::CloseHandler {
    Q_OBJECT
public:
    static constexpr int kId = 10192;
    static constexpr int kProductNameId = 101;
    static constexpr int kVersionLabelId = 105;
    static constexpr int kVersionId = 106;
    static constexpr int kOkId = 10195;
    static constexpr int kSplashTicks = 6;

    enum class Mode { About, Splash };

    // `mainWindow` (may be null) gets the keyboard focus in its tree pane when the box closes.
    AboutBox(QWidget* owner, MainWindowInterface* mainWindow, Mode mode);
    ~AboutBox() override;

    // The countdown's tick; a second unless a test shortens it.
    void setTickInterval(int milliseconds) { countdown_.setInterval(milliseconds); }
    int ticksLeft() const { return ticksLeft_; }
    bool countingDown() const { return countdown_.isActive(); }

    // Shows the box modally over its owner (entered in the open-window list meanwhile) and,
    // as a splash, starts the countdown; returns when the box has closed.
    int showModally();

private:
    bool command(platform::Frame& frame, const platform::CommandEvent& event) override;
    bool closeRequested(platform::Frame& frame) override;
    void tick();

    QWidget* owner_;
    MainWindowInterface* mainWindow_;
    Mode mode_;
    QPushButton* okButton_;
    QTimer countdown_;
    int ticksLeft_ = kSplashTicks;
};

// The About command's box, over `owner`.
void ShowAboutBox(QWidget* owner, MainWindowInterface* mainWindow);
// The start-up splash over the main window; `tickMilliseconds` a second but in tests.
void ShowSplash(QWidget* owner, MainWindowInterface* mainWindow, int tickMilliseconds = 1000);
