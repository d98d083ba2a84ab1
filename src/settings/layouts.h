#pragma once
// Window layouts, cached fonts and the last directory chosen.
//
// The main window's and the message window's position, size, pane fonts and split shares are
// saved only by their Save Window info command and loaded when such a window is built. Three
// fonts that the notebook's pages use are read from the profile once per run. The choosers
// start in the directory chosen last (LastDriveOpened + LastDirOpened; the drive is always
// empty, the directory the whole path ending in "/").

#include <QFont>

#include <string>

class ProfileStore;
class QWidget;

namespace platform {
class Container;
class SplitCanvas;
} // namespace platform

// The parts of the main window that its layout covers.
struct MainWindowLayout {
    QWidget* frame = nullptr;
    QWidget* treePane = nullptr;
    platform::Container* detailList = nullptr;
    QWidget* messagePane = nullptr;
    platform::SplitCanvas* paneSplit = nullptr;   // tree pane beside detailSplit
    platform::SplitCanvas* detailSplit = nullptr; // detail list above message pane
    int gmtColumn = 1;                            // the detail list's column left of the split bar
};

// The parts of a message window that its layout covers.
struct MessageWindowLayout {
    QWidget* frame = nullptr;
    QWidget* body = nullptr;
    platform::SplitCanvas* innerSplit = nullptr; // header canvas above body
    QWidget* headerCanvas = nullptr;
    // The width the window's tool bar needs to show every button (0: none across the window).
    // The first-run size is widened to it; a saved size is kept as the user left it.
    int toolBarWidth = 0;
};

// Loading never reports a failure: a missing or out-of-range key gives the defaults. Saving
// returns false after showing the failure in a message box owned by the main window.
void LoadMainWindowLayout(ProfileStore& store, const MainWindowLayout& window);
bool SaveMainWindowLayout(ProfileStore& store, const MainWindowLayout& window);
void LoadMessageWindowLayout(ProfileStore& store, const MessageWindowLayout& window, bool compose);
bool SaveMessageWindowLayout(ProfileStore& store, const MessageWindowLayout& window, bool compose);

// The default placements when nothing is stored, for a desktop of the given size
// (lower-left x, y, width, height).
struct DefaultPlacement {
    int x, y, width, height;
};
DefaultPlacement DefaultMainWindowPlacement(int desktopWidth, int desktopHeight);
DefaultPlacement DefaultMessageWindowPlacement(int desktopWidth, int desktopHeight);
// A default placement at least `width` wide (never wider than the desktop). Its left edge
// stays where the desktop allows, so that windows of either width open at the same place (and
// one opened over another steps aside).
DefaultPlacement WidenedPlacement(DefaultPlacement placement, int width, int desktopWidth);

// Fonts read once per run ("Helv" 8 points until a read succeeds).
QFont StoredGeneralFont();
QFont StoredButtonFont();
QFont StoredComposeFont();
// Forgets the cached fonts, so that the next call reads the profile again.
void ForgetStoredFonts();

// The directory the choosers start in: the last one chosen, else the current directory, with
// a trailing "/".
std::string StartDirectory();
// Remembers the directory of a chosen file, or a chosen directory; false when it could not be
// saved.
bool RememberChosenFile(const std::string& path);
bool RememberChosenDirectory(const std::string& path);
