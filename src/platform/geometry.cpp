#include "platform/geometry.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace platform {

QRect ToTopLeft(const Rect& rect, int parentHeight) {
    return QRect(rect.x, parentHeight - rect.y - rect.height, rect.width, rect.height);
}

Rect ToLowerLeft(const QRect& rect, int parentHeight) {
    return Rect{rect.x(), parentHeight - rect.y() - rect.height(), rect.width(), rect.height()};
}

void PlaceChild(QWidget* child, const Rect& rect) {
    const QWidget* parent = child->parentWidget();
    const int parentHeight = parent ? parent->height() : DesktopHeight();
    child->setGeometry(ToTopLeft(rect, parentHeight));
}

namespace {

QRect AvailableDesktop() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace

int DesktopWidth() {
    return AvailableDesktop().width();
}
int DesktopHeight() {
    return AvailableDesktop().height();
}

WindowPlacement ClampToDesktop(WindowPlacement p, int desktopWidth, int desktopHeight) {
    p.width = std::clamp(p.width, 1, std::max(1, desktopWidth));
    p.height = std::clamp(p.height, 1, std::max(1, desktopHeight));
    p.x = std::clamp(p.x, 0, desktopWidth - p.width);
    p.y = std::clamp(p.y, 0, desktopHeight - p.height);
    return p;
}

WindowPlacement PlacementOf(const QWidget* window) {
    const QRect desktop = AvailableDesktop();
    const QRect frame = window->frameGeometry().translated(-desktop.topLeft());
    const Rect lowerLeft = ToLowerLeft(frame, desktop.height());
    return WindowPlacement{lowerLeft.x, lowerLeft.y, frame.width(), frame.height()};
}

void ApplyPlacement(QWidget* window, WindowPlacement placement) {
    const QRect desktop = AvailableDesktop();
    placement = ClampToDesktop(placement, desktop.width(), desktop.height());
    // The stored size is the frame's; the decorations are the difference between the frame and
    // the client geometry (none before the window is first shown).
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    const int extraWidth = frame.width() - client.width();
    const int extraHeight = frame.height() - client.height();
    window->resize(std::max(1, placement.width - extraWidth),
                   std::max(1, placement.height - extraHeight));
    const QRect topLeft = ToTopLeft(
        Rect{placement.x, placement.y, placement.width, placement.height}, desktop.height());
    window->move(topLeft.topLeft() + desktop.topLeft());
}

} // namespace platform
