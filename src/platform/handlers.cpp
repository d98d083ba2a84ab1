/*
 * Keeps one key handler chain per widget in a KeyFilter child object that watches the widget's
 * events. AttachKeyHandler creates that filter on first use, while DetachKeyHandler only looks for
 * an existing one. Each key press is offered to the chain, last attached handler first.
 */
#include "platform/handlers.h"

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

namespace platform {
namespace {

// The key handler chain of one widget, kept as a child object filtering the widget's events.
class KeyFilter : public QObject {
public:
    // Parented to the widget, so Qt deletes the filter and its chain along with the widget.
    explicit KeyFilter(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    HandlerChain<KeyHandler> chain;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Other events pass on untouched. A key press goes on to the widget only when no handler
        // returns true.
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        const auto& key = *static_cast<QKeyEvent*>(event);
        return chain.dispatch([&](KeyHandler& handler) { return handler.keyPressed(widget, key); });
    }
};

// Returns the first KeyFilter among the widget's direct children, so repeated attaches share one
// chain. With create false, a widget without a filter gives null instead of getting a new one.
KeyFilter* FilterOf(QWidget* widget, bool create) {
    KeyFilter* filter = nullptr;
    for (QObject* child : widget->children()) {
        if ((filter = dynamic_cast<KeyFilter*>(child)) != nullptr) {
            break;
        }
    }
    if (!filter && create) {
        filter = new KeyFilter(widget);
    }
    return filter;
}

} // namespace

void AttachKeyHandler(QWidget* widget, KeyHandler* handler) {
    FilterOf(widget, true)->chain.attach(handler);
}

void DetachKeyHandler(QWidget* widget, KeyHandler* handler) {
    if (KeyFilter* filter = FilterOf(widget, false)) {
        filter->chain.detach(handler);
    }
}

} // namespace platform
