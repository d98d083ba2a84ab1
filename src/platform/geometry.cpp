#include "platform/geometry.h"

#include <QApplication>
#include <QEvent>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>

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

std::optional<QMargins> FrameDecorations(const QRect& frame, const QRect& client) {
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    if (margins.isNull()) {
        return std::nullopt; // not framed yet
    }
    // A frame holds its client whole. Just after the window manager has taken a window into
    // its frame, and before it has given the frame its size, the toolkit measures the client
    // against a frame of 1 x 1 and gets right and bottom margins of almost minus the client's
    // size; taken for decorations, they would make the client twice as large.
    if (margins.left() < 0 || margins.top() < 0 || margins.right() < 0 || margins.bottom() < 0) {
        return std::nullopt;
    }
    return margins;
}

WindowPlacement ClampToDesktop(WindowPlacement p, int desktopWidth, int desktopHeight) {
    p.width = std::clamp(p.width, 1, std::max(1, desktopWidth));
    p.height = std::clamp(p.height, 1, std::max(1, desktopHeight));
    p.x = std::clamp(p.x, 0, desktopWidth - p.width);
    p.y = std::clamp(p.y, 0, desktopHeight - p.height);
    return p;
}

namespace {

// The decorations around a window's client area, or none while the window manager has not
// framed it.
std::optional<QMargins> DecorationsOf(const QWidget* window) {
    if (!window->isVisible()) {
        return std::nullopt;
    }
    return FrameDecorations(window->frameGeometry(), window->geometry());
}

// Gives a window's client area a size; a window of fixed size stays fixed, at the new size.
void ResizeClient(QWidget* window, QSize size) {
    if (window->minimumSize() == window->maximumSize()) {
        window->setFixedSize(size);
    } else {
        window->resize(size);
    }
}

QSize ClientSizeFor(QSize frameSize, const QMargins& margins) {
    return QSize(std::max(1, frameSize.width() - margins.left() - margins.right()),
                 std::max(1, frameSize.height() - margins.top() - margins.bottom()));
}

// The decorations a window is about to get, before it is shown: those of another window of its
// kind that is framed already, else none.
QMargins ExpectedFrameMargins(const QWidget* window) {
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other != window && other->windowType() == window->windowType()) {
            if (const std::optional<QMargins> margins = DecorationsOf(other)) {
                return *margins;
            }
        }
    }
    return QMargins();
}

// Runs `fit` with a window's decorations once the window manager has framed it: its
// decorations, and so its client size and the height of its frame, are known only then. Gives
// up a while after the window was shown (a window that is never framed has no decorations to
// allow for), so that it never undoes a size or place the user chose.
class WhenFramed : public QObject {
public:
    // What the fitting corrects; a new one replaces a waiting one of the same purpose.
    enum class Purpose { Size, Position };

    static void run(QWidget* window, Purpose purpose, std::function<void(const QMargins&)> fit) {
        for (QObject* child : window->children()) {
            auto* old = dynamic_cast<WhenFramed*>(child);
            if (old && old->purpose_ == purpose) {
                old->stop();
            }
        }
        new WhenFramed(window, purpose, std::move(fit));
    }

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
            startPatience();
            fit();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            fit();
            break;
        default:
            break;
        }
        return false;
    }

private:
    static constexpr int kPatienceMs = 2000;

    WhenFramed(QWidget* window, Purpose purpose, std::function<void(const QMargins&)> fit)
        : QObject(window), window_(window), purpose_(purpose), fit_(std::move(fit)) {
        window->installEventFilter(this);
        if (window->isVisible()) {
            startPatience();
        }
    }

    void startPatience() {
        QTimer::singleShot(kPatienceMs, this, [this] { stop(); });
    }

    void fit() {
        if (stopped_) {
            return;
        }
        const std::optional<QMargins> margins = DecorationsOf(window_);
        if (!margins) {
            return;
        }
        stop();
        fit_(*margins);
    }

    void stop() {
        if (!stopped_) {
            stopped_ = true;
            window_->removeEventFilter(this);
            deleteLater();
        }
    }

    QWidget* window_;
    Purpose purpose_;
    std::function<void(const QMargins&)> fit_;
    bool stopped_ = false;
};

// Where a frame of the given height stands, in the toolkit's terms, when its lower-left corner
// is at `lowerLeft` on the desktop.
QPoint FrameTopLeft(QPoint lowerLeft, int frameHeight) {
    const QRect desktop = AvailableDesktop();
    return QPoint(lowerLeft.x(), desktop.height() - lowerLeft.y() - frameHeight) +
           desktop.topLeft();
}

} // namespace

WindowPlacement PlacementOf(const QWidget* window) {
    const QRect desktop = AvailableDesktop();
    const QRect frame = window->frameGeometry().translated(-desktop.topLeft());
    const Rect lowerLeft = ToLowerLeft(frame, desktop.height());
    return WindowPlacement{lowerLeft.x, lowerLeft.y, frame.width(), frame.height()};
}

void ApplyPlacement(QWidget* window, WindowPlacement placement) {
    const QRect desktop = AvailableDesktop();
    placement = ClampToDesktop(placement, desktop.width(), desktop.height());
    // The placement is the frame's; the client area is smaller by the decorations. A window
    // not framed yet has none so far: its client is sized for the decorations it is expected
    // to get, and sized again once it has them.
    const QSize frameSize(placement.width, placement.height);
    const std::optional<QMargins> decorations = DecorationsOf(window);
    const QMargins margins = decorations ? *decorations : ExpectedFrameMargins(window);
    ResizeClient(window, ClientSizeFor(frameSize, margins));
    if (!decorations) {
        WhenFramed::run(window, WhenFramed::Purpose::Size,
                        [window, frameSize, assumed = margins](const QMargins& real) {
                            if (real != assumed) {
                                ResizeClient(window, ClientSizeFor(frameSize, real));
                            }
                        });
    }
    // Moving a window places its frame.
    const QRect topLeft = ToTopLeft(
        Rect{placement.x, placement.y, placement.width, placement.height}, desktop.height());
    window->move(topLeft.topLeft() + desktop.topLeft());
}

void MoveFrameLowerLeft(QWidget* window, QPoint lowerLeft) {
    // Moving a window places its frame, whose height is known once it is framed; until then it
    // is taken as the client's, and the window is moved again when the frame has its height.
    const int assumedHeight = window->frameGeometry().height();
    window->move(FrameTopLeft(lowerLeft, assumedHeight));
    if (!DecorationsOf(window)) {
        WhenFramed::run(window, WhenFramed::Purpose::Position,
                        [window, lowerLeft](const QMargins&) {
                            window->move(FrameTopLeft(lowerLeft, window->frameGeometry().height()));
                        });
    }
}

} // namespace platform
