/*
 * Shows each frame control's resource string as a tool tip after a delay, by filtering every
 * application event while attached. An Enter on a frame widget that has a text records the widget
 * and pointer position and starts the single-shot timer, whose timeout shows the tip. A Leave of
 * that widget, a button press or a Hide stops the timer and hides the tip. An Enter while a tip is
 * shown, or within 500 ms of hiding one, waits the reshow delay instead of the initial one.
 */
#include "platform/flyover.h"

#include "platform/controls.h"
#include "platform/frame.h"

#include <QApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QHelpEvent>
#include <QPalette>
#include <QToolTip>
#include <QWidget>

namespace platform {

FlyOverHelp::FlyOverHelp(QWidget* frame, int initialDelayMs, int reshowDelayMs)
    : QObject(frame), frame_(frame), initialDelay_(initialDelayMs), reshowDelay_(reshowDelayMs),
      color_(IndexedColor(6)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { show(); });
}

FlyOverHelp::~FlyOverHelp() {
    // Detaching removes the application-wide event filter and hides any tip still shown.
    setAttached(false);
}

void FlyOverHelp::setAttached(bool attached) {
    // Repeating the current state returns early, so the filter is installed at most once.
    if (attached == attached_) {
        return;
    }
    attached_ = attached;
    if (attached) {
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
        hide();
    }
}

void FlyOverHelp::setDelays(int initialDelayMs, int reshowDelayMs) {
    initialDelay_ = std::max(0, initialDelayMs);
    reshowDelay_ = std::max(0, reshowDelayMs);
}

void FlyOverHelp::setBackgroundColor(const QColor& color) {
    color_ = color;
    QPalette palette = QToolTip::palette();
    palette.setColor(QPalette::ToolTipBase, color);
    // Text is white on backgrounds with lightness below 100 and black otherwise, so the tip stays
    // readable.
    palette.setColor(QPalette::ToolTipText, color.lightness() < 100 ? Qt::white : Qt::black);
    QToolTip::setPalette(palette);
}

QString FlyOverHelp::textFor(const QWidget* control) {
    // A control without a text inside a panel whose id has a string gets the panel's text; the
    // walk stops at the first window.
    for (const QWidget* widget = control; widget; widget = widget->parentWidget()) {
        if (widget->isWindow()) {
            break; // a frame's own string is its title, not a tip
        }
        const int id = ControlId(widget);
        if (id != 0) {
            const QString text = ResourceString(id);
            if (!text.isEmpty()) {
                return text;
            }
        }
    }
    return QString();
}

bool FlyOverHelp::inFrame(const QWidget* widget) const {
    const QWidget* window = widget->window();
    if (window == frame_.data()) {
        return true;
    }
    // The frame's floating tool bar stands in a tool window of its own.
    return window->parentWidget() == frame_.data() &&
           window->findChild<ToolBar*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
}

bool FlyOverHelp::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    // Events for widgets outside the frame, or after the frame is destroyed, pass through
    // untouched.
    if (!frame_ || !inFrame(widget)) {
        return false;
    }
    switch (event->type()) {
    case QEvent::ToolTip:
        return true; // the program's own tips replace the toolkit's
    case QEvent::Enter: {
        const QString text = textFor(widget);
        if (text.isEmpty()) {
            return false;
        }
        // Entering another control replaces the pending one and restarts the timer.
        pending_ = widget;
        const auto* enter = static_cast<QEnterEvent*>(event);
        pendingPosition_ = enter->globalPosition().toPoint();
        const bool following =
            !shown_.isEmpty() || (sinceHidden_.isValid() && sinceHidden_.elapsed() < 500);
        timer_.start(following ? reshowDelay_ : initialDelay_);
        break;
    }
    case QEvent::Leave:
        // A Leave of any other widget is ignored, so only the widget that scheduled the tip
        // cancels it.
        if (widget == pending_) {
            timer_.stop();
            pending_ = nullptr;
            hide();
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::Hide:
        timer_.stop();
        hide();
        break;
    default:
        break;
    }
    return false;
}

void FlyOverHelp::show() {
    // The timer can fire after the widget is gone or the help is detached; then nothing is shown.
    if (!pending_ || !attached_) {
        return;
    }
    shown_ = textFor(pending_);
    QToolTip::showText(pendingPosition_, shown_, pending_);
}

void FlyOverHelp::hide() {
    // Only hiding a shown tip restarts sinceHidden_, so repeated hides do not extend the reshow
    // window.
    if (!shown_.isEmpty()) {
        shown_.clear();
        QToolTip::hideText();
        sinceHidden_.start();
    }
}

} // namespace platform
