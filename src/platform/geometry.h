#pragma once
// Positions and sizes counted from the lower-left corner of the parent (or of the screen for a
// top-level window), y growing upwards, converted to and from the toolkit's top-left origin.

#include <QMargins>

#include <optional>

class QWidget;
class QRect;
class QPoint;

namespace platform {

// A rectangle whose (x, y) is its lower-left corner, measured from the lower-left corner of
// its parent.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

// Converts between a lower-left rectangle and the toolkit's top-left rectangle within a parent
// of the given height. The conversion is its own inverse.
QRect ToTopLeft(const Rect& rect, int parentHeight);
Rect ToLowerLeft(const QRect& rect, int parentHeight);

// Places a child widget at a lower-left rectangle within its parent.
void PlaceChild(QWidget* child, const Rect& rect);

// The available desktop (the primary screen without panels), in lower-left terms: origin 0,0.
int DesktopWidth();
int DesktopHeight();

// A top-level window's placement: its frame's lower-left corner on the desktop and its size.
struct WindowPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowPlacement&) const = default;
};

// Clamps a placement onto a desktop of the given size: the size is cut to the desktop and the
// window moved so that it lies wholly on it.
WindowPlacement ClampToDesktop(WindowPlacement placement, int desktopWidth, int desktopHeight);

// The decorations a window manager put around a client area, from the rectangles of the frame
// and of the client; none while the frame does not hold the client yet (the window is not
// framed, or its frame has not been given its size).
std::optional<QMargins> FrameDecorations(const QRect& frame, const QRect& client);

// Reads and applies the placement of a top-level window; applying clamps onto the available
// desktop first.
WindowPlacement PlacementOf(const QWidget* window);
void ApplyPlacement(QWidget* window, WindowPlacement placement);

// Moves a top-level window so that its frame's lower-left corner stands at `lowerLeft` on the
// available desktop (lower-left terms, as PlacementOf gives it).
void MoveFrameLowerLeft(QWidget* window, QPoint lowerLeft);

} // namespace platform
