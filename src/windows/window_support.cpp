#include "windows/window_support.h"

#include "platform/controls.h"
#include "platform/flyover.h"
#include "platform/frame.h"
#include "platform/geometry.h"
#include "settings/notebook.h"
#include "windows/child_windows.h"

#include <QPointer>

QFont GeneralFont() {
    return g_settings ? g_settings->generalFont() : platform::MakeFont(QStringLiteral("Helv"), 8);
}

QFont ButtonFont() {
    return g_settings ? g_settings->buttonFont() : platform::MakeFont(QStringLiteral("Helv"), 8);
}

platform::FlyOverHelp* MakeFlyOverHelp(platform::Frame* frame) {
    auto* flyOver = new platform::FlyOverHelp(frame, 100, 3000);
    if (g_settings && g_settings->isFlyoverHelp()) {
        const int delay = g_settings->flyoverDelay() * 100;
        flyOver->setDelays(delay, delay);
        flyOver->setBackgroundColor(platform::IndexedColor(g_settings->flyoverColorIndex()));
        flyOver->setAttached(true);
    }
    return flyOver;
}

void SizeAndCentre(platform::Frame* frame, QWidget* client) {
    const QSize minimum = client->minimumSizeHint();
    const int width = minimum.width() + minimum.width() / 10;
    const int height = minimum.height() + minimum.height() / 10;
    frame->resize(width, height);
    platform::ApplyPlacement(
        frame, platform::WindowPlacement{(platform::DesktopWidth() - width) / 2,
                                         (platform::DesktopHeight() - height) / 2, width, height});
}

int ShowModallyOverOwner(platform::Frame& frame, QWidget* owner) {
    RegisterChildWindow(&frame);
    const QPointer<platform::Frame> shown(&frame);
    const int result = frame.showModally(platform::Frame::Modality::Owner);
    UnregisterChildWindow(shown.data());
    if (owner) {
        owner->activateWindow();
        owner->raise();
    }
    return result;
}
