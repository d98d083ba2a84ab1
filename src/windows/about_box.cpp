/*
 * Builds the about box's controls on a cell grid and runs the box modally. In Splash mode a QTimer
 * counts ticksLeft_ down from kSplashTicks, one step per timeout, and closes the box when the
 * count reaches zero. The OK button, Escape and a close request each stop that timer, so no tick
 * arrives after the box has gone. showModally starts the countdown only for a splash and, when a
 * main window was given, afterwards gives its tree pane the keyboard focus. ShowAboutBox and
 * ShowSplash build the box on the stack, so it lives only for the modal run.
 */
#include "windows/about_box.h"

#include "platform/canvas.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "windows/main_window_interface.h"
#include "windows/window_support.h"

#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace {

// The shown version is these three strings joined: "1.05" + "-NT, build # N-" + "55" gives
// "1.05-NT, build # N-55".
const char* const kVersion = "1.05";
const char* const kBuildSuffix = "-NT, build # N-";
const char* const kBuildNumber = "55";

QFont Helv(int points) {
    return platform::MakeFont(QStringLiteral("Helv"), points);
}

} // namespace

AboutBox::AboutBox(QWidget* owner, MainWindowInterface* mainWindow, Mode mode)
    : Frame(kId, owner), owner_(owner), mainWindow_(mainWindow), mode_(mode) {
    setWindowTitle(platform::ProductName());
    platform::SetBackgroundColor(this, platform::IndexedColor(platform::kPaleGray));
    setFont(Helv(8));

    auto* client = new platform::MultiCellCanvas(0, this); // no id: 101 names the product's text
    auto* product =
        platform::CreateControl<QLabel>(kProductNameId, client, platform::ProductName());
    QFont productFont = Helv(24);
    productFont.setBold(true);
    product->setFont(productFont);
    QPalette palette = product->palette();
    palette.setColor(QPalette::WindowText, platform::IndexedColor(9)); // dark blue
    product->setPalette(palette);

    auto* box = new QGroupBox(QStringLiteral("Program Information"), client);
    box->setFont(Helv(12));
    auto* versionLabel =
        platform::CreateControl<QLabel>(kVersionLabelId, client, QStringLiteral("Version number:"));
    auto* version = platform::CreateControl<QLabel>(kVersionId, client,
                                                    QString::fromLatin1(kVersion) +
                                                        QString::fromLatin1(kBuildSuffix) +
                                                        QString::fromLatin1(kBuildNumber));
    okButton_ = platform::CreateControl<QPushButton>(kOkId, client, platform::MnemonicText("~OK"));
    okButton_->setDefault(true);
    connectButton(okButton_);

    client->addToCell(product, 3, 2, 2, 1);
    client->addToCell(box, 2, 8, 4, 6);
    // Lowered so that the version labels placed in cells inside the group box draw over it rather
    // than beneath it.
    box->lower();
    client->addToCell(versionLabel, 3, 11);
    client->addToCell(version, 4, 11);
    client->addToCell(okButton_, 3, 26, 2, 1);
    client->setDefaultColumnWidth(6, false);
    client->setDefaultRowHeight(27, false);
    // The rows between the version and OK are a small gap, not a tenth of the box each.
    for (int row = 15; row <= 25; ++row) {
        client->setRowHeight(row, 2);
    }
    setClient(client);
    SizeAndCentre(this, client);
    keepSize(); // its few texts stand where they are; larger, it would only spread them out

    // One tick per second by default; ShowSplash overrides this through setTickInterval before
    // showModally starts the timer.
    countdown_.setInterval(1000);
    connect(&countdown_, &QTimer::timeout, this, [this] { tick(); });
    commandHandlers().attach(this);
    closeHandlers().attach(this);
    // Escape dispatches the OK button's id, so it closes the box and stops the countdown exactly
    // as OK does.
    addAccelerator(QKeySequence(Qt::Key_Escape), kOkId);
}

AboutBox::~AboutBox() {
    // Stopping the timer and detaching both handlers keeps any pending timeout or event from
    // reaching a box that is being destroyed.
    countdown_.stop();
    commandHandlers().detach(this);
    closeHandlers().detach(this);
}

int AboutBox::showModally() {
    if (mode_ == Mode::Splash) {
        // Reset on each showing, so a box shown twice as a splash counts the full six ticks again.
        ticksLeft_ = kSplashTicks;
        countdown_.start();
    }
    okButton_->setFocus();
    const int result = ShowModallyOverOwner(*this, owner_);
    // Stopped again here because the box may have closed by a route that never reached command or
    // closeRequested.
    countdown_.stop();
    if (mainWindow_) {
        mainWindow_->focusTreePane();
    }
    return result;
}

void AboutBox::tick() {
    // With six ticks of 1000 ms, the sixth timeout takes ticksLeft_ from 1 to 0 and closes the box
    // about six seconds after it appeared; "<= 0" also closes it if the count starts at zero.
    if (--ticksLeft_ <= 0) {
        countdown_.stop();
        close();
    }
}

bool AboutBox::command(platform::Frame&, const platform::CommandEvent& event) {
    if (event.id == kOkId) {
        countdown_.stop();
        close();
    }
    return false;
}

bool AboutBox::closeRequested(platform::Frame&) {
    // However the box closes, no tick may come after it.
    countdown_.stop();
    return false;
}

void ShowAboutBox(QWidget* owner, MainWindowInterface* mainWindow) {
    AboutBox box(owner, mainWindow, AboutBox::Mode::About);
    box.showModally();
}

void ShowSplash(QWidget* owner, MainWindowInterface* mainWindow, int tickMilliseconds) {
    AboutBox box(owner, mainWindow, AboutBox::Mode::Splash);
    // Must come before showModally, which starts the timer with whatever interval is set at that
    // moment.
    box.setTickInterval(tickMilliseconds);
    box.showModally();
}
