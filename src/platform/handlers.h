#pragma once
// Handlers receive a window's events. Each window keeps a chain per kind of handler: the
// handler attached last sees an event first, and one that reports the event handled (returns
// true) stops it there; one that returns false lets the next handler see it.

#include <algorithm>
#include <vector>

class QKeyEvent;
class QWidget;

namespace platform {

class Frame;

// Where a command came from. Menus, tool-bar buttons and accelerator keys share command ids.
enum class CommandSource { Menu, ToolBar, Accelerator, PushButton, Program };

struct CommandEvent {
    int id = 0;
    CommandSource source = CommandSource::Program;
};

class CommandHandler {
public:
    virtual ~CommandHandler() = default;
    // Returns true when the command was handled and must go no further.
    virtual bool command(Frame& frame, const CommandEvent& event) = 0;
};

// Sees the request to close a frame (its title bar's close button, Alt+F4 or Frame::close).
class CloseHandler {
public:
    virtual ~CloseHandler() = default;
    // Returns true to keep the frame open: the request is consumed.
    virtual bool closeRequested(Frame& frame) = 0;
};

// Sees a help request (F1) in a frame; `controlId` is the id of the control with the focus
// (or of its nearest ancestor with an id), 0 when there is none.
class HelpHandler {
public:
    virtual ~HelpHandler() = default;
    virtual bool helpRequested(Frame& frame, int controlId) = 0;
};

// Sees the key presses of the widgets it is attached to (AttachKeyHandler).
class KeyHandler {
public:
    virtual ~KeyHandler() = default;
    // Returns true to consume the key.
    virtual bool keyPressed(QWidget* source, const QKeyEvent& event) = 0;
};

// An ordered chain of handlers of one kind.
template <class Handler> class HandlerChain {
public:
    void attach(Handler* handler) {
        detach(handler);
        handlers_.push_back(handler);
    }
    void detach(Handler* handler) {
        handlers_.erase(std::remove(handlers_.begin(), handlers_.end(), handler), handlers_.end());
    }
    bool contains(Handler* handler) const {
        return std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end();
    }
    // Offers the event to the handlers, last attached first, until one handles it. A handler
    // may attach or detach handlers meanwhile: the chain is walked over a copy.
    template <class Deliver> bool dispatch(Deliver&& deliver) const {
        const std::vector<Handler*> snapshot(handlers_.rbegin(), handlers_.rend());
        for (Handler* handler : snapshot) {
            if (contains(handler) && deliver(*handler)) {
                return true;
            }
        }
        return false;
    }

private:
    std::vector<Handler*> handlers_;
};

// Attaches a key handler to a widget (a container, an entry field ...); the handler must
// outlive the attachment or be detached first.
void AttachKeyHandler(QWidget* widget, KeyHandler* handler);
void DetachKeyHandler(QWidget* widget, KeyHandler* handler);

} // namespace platform
