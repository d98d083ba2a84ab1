// What the secondary windows share: their fonts, their fly-over help, their size and place on
// the desktop, and the way they are shown over the main window.
#pragma once

#include <QFont>

#include <utility>
#include <vector>

class QPushButton;
class QWidget;

namespace platform {
class FlyOverHelp;
class Frame;
class MultiCellCanvas;
} // namespace platform

// The settings' General and Button fonts, or "Helv" 8 points without a settings object.
QFont GeneralFont();
QFont ButtonFont();

// Fly-over help for a frame's controls, attached with the settings' delay and colour when the
// settings have it switched on (detached otherwise).
platform::FlyOverHelp* MakeFlyOverHelp(platform::Frame* frame);

// Sizes a frame to its client's minimum size plus a tenth of its width and of its height, and
// centres it on the desktop.
void SizeAndCentre(platform::Frame* frame, QWidget* client);

// Lays out a list window (the queued files and error log windows): a titled frame around a list
// `listWidthChars` average characters wide and 12 lines high, and below it a row of buttons in
// the button canvas, each in the column given with it (blank columns between them keep them
// apart). Then sizes and centres the frame.
void LayOutFramedList(platform::Frame* frame, platform::MultiCellCanvas* client, QWidget* frameBox,
                      QWidget* list, platform::MultiCellCanvas* buttonCanvas, int listWidthChars,
                      const std::vector<std::pair<QPushButton*, int>>& buttonColumns);

// Shows a frame modally over its owner, which it blocks (other windows stay usable: a message
// window opened from the frame, for one), with the frame in the open-window list while it is
// shown. Returns when the frame has closed, with the owner brought back to the foreground.
int ShowModallyOverOwner(platform::Frame& frame, QWidget* owner);
