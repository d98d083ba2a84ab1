#include "windows/child_windows.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <exception>

namespace {

// A window deleted while listed becomes a null entry rather than a dangling pointer.
std::vector<QPointer<QWidget>>& List() {
    static std::vector<QPointer<QWidget>> windows;
    return windows;
}

} // namespace

void RegisterChildWindow(QWidget* window) {
    if (window) {
        List().emplace_back(window);
    }
}

void UnregisterChildWindow(QWidget* window) {
    auto& list = List();
    auto it = std::find_if(list.begin(), list.end(),
                           [window](const QPointer<QWidget>& entry) { return entry == window; });
    if (it != list.end()) {
        list.erase(it);
    }
}

int CloseChildWindows() {
    // A window may take itself (or another) out of the list while it closes: walk a copy.
    const std::vector<QPointer<QWidget>> windows = List();
    for (const QPointer<QWidget>& window : windows) {
        try {
            if (window) {
                window->close();
            }
        } catch (const std::exception&) {
            // One window that fails to close must not keep the others open.
        }
    }
    List().clear();
    return 1;
}

std::vector<QWidget*> ChildWindows() {
    std::vector<QWidget*> windows;
    for (const QPointer<QWidget>& window : List()) {
        if (window) {
            windows.push_back(window.data());
        }
    }
    return windows;
}
