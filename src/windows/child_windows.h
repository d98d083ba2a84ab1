// The open-window list: the message, digest information, find, queued-files, error log and
// about windows that stand open, so that leaving the program closes them together. A window
// enters the list when it is shown and takes itself out when it closes.
#pragma once

#include <vector>

class QWidget;

void RegisterChildWindow(QWidget* window);
// Takes the first entry equal to the window out of the list, if there is one.
void UnregisterChildWindow(QWidget* window);
// Closes every listed window that still exists, then empties the list; returns 1.
int CloseChildWindows();
// The listed windows, in the order they were registered (for tests and the exit sequence).
std::vector<QWidget*> ChildWindows();
