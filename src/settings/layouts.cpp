/*
 * Restores and saves window layouts through ProfileStore: fonts, splitter percentages, the detail
 * list's split bar and frame placement, kept under "DigSum" for the main window and "NewMsgWin"
 * for the message window. Loading reads each group in its own try block, so one unreadable value
 * resets only its own group to defaults. Loading never writes anything back. Saving writes every
 * value and then calls save once, through SaveOrReport, which shows a failure to the user and
 * returns false. The file also caches three profile fonts until ForgetStoredFonts clears them, and
 * remembers the last chosen directory for StartDirectory.
 */
#include "settings/layouts.h"

#include "platform/canvas.h"
#include "platform/container.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/geometry.h"
#include "settings/notebook.h"
#include "settings/profile_store.h"

#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace {

// The message box gets the main window's owner window as its parent when g_settings and its main
// window exist, and no parent otherwise. Its text is the error's what().
void ReportSaveFailure(const platform::ProfileError& error) {
    QWidget* owner =
        g_settings && g_settings->mainWindow() ? g_settings->mainWindow()->ownerWindow() : nullptr;
    platform::Tell(owner, QString::fromStdString(error.what()), platform::MessageButtons::Ok,
                   platform::MessageIcon::Warning);
}

// Writes the profile; a failed write is shown to the user and the save counts as not done.
bool SaveOrReport(ProfileStore& store) {
    // Only ProfileError is caught; any other exception reaches the caller.
    try {
        store.save();
    } catch (const platform::ProfileError& error) {
        ReportSaveFailure(error);
        return false;
    }
    return true;
}

void Place(QWidget* frame, const DefaultPlacement& p) {
    platform::ApplyPlacement(frame, platform::WindowPlacement{p.x, p.y, p.width, p.height});
}

} // namespace

// Integer division comes before the multiply. For 1920 x 1080 this gives a width of 384*4 = 1536
// and a height of 108*7 = 756. The centring counts an extra tenth of each size, so x =
// (1920-1689)/2 = 115 and y = (1080-831)/2 = 124, which puts the window slightly up and left of
// centre.
DefaultPlacement DefaultMainWindowPlacement(int desktopWidth, int desktopHeight) {
    const int width = desktopWidth / 5 * 4;
    const int height = desktopHeight / 10 * 7;
    return DefaultPlacement{(desktopWidth - (width + width / 10)) / 2,
                            (desktopHeight - (height + height / 10)) / 2, width, height};
}

// A fixed 600 x 400 window centred as if it were 660 x 440; for 1920 x 1080 that gives x 630 and y
// 320. On a desktop narrower than 660, x comes out negative.
DefaultPlacement DefaultMessageWindowPlacement(int desktopWidth, int desktopHeight) {
    return DefaultPlacement{(desktopWidth - 660) / 2, (desktopHeight - 440) / 2, 600, 400};
}

// Never narrows the window. The width is capped at the desktop's, which keeps clamp's upper bound
// at zero or above. x is not re-centred; it only moves left enough for the right edge to fit. For
// example, on a 1200-wide desktop the default x of 270 with a width of 1000 becomes clamp(270, 0,
// 200) = 200.
DefaultPlacement WidenedPlacement(DefaultPlacement placement, int width, int desktopWidth) {
    width = std::min(width, desktopWidth);
    if (width <= placement.width) {
        return placement;
    }
    placement.x = std::clamp(placement.x, 0, desktopWidth - width);
    placement.width = width;
    return placement;
}

// ---------------------------------------------------------------- main window

void LoadMainWindowLayout(ProfileStore& store, const MainWindowLayout& window) {
    // All four fonts are read before any is applied, so if one ReadFont throws, none of the panes'
    // fonts change.
    try {
        QFont frameFont = window.frame->font();
        QFont treeFont = window.treePane->font();
        QFont detailFont = window.detailList->font();
        QFont messageFont = window.messagePane->font();
        ReadFont(store, "DigSum", "W", frameFont); // kept, never applied
        ReadFont(store, "DigSum", "Sum", treeFont);
        ReadFont(store, "DigSum", "Dtl", detailFont);
        ReadFont(store, "DigSum", "Msg", messageFont);
        window.treePane->setFont(treeFont);
        window.detailList->setFont(detailFont);
        window.messagePane->setFont(messageFont);
    } catch (const platform::ProfileError&) {
        // The panes keep their fonts; the rest of the layout is still read.
    }
    // Each value that cannot be read takes its own default; the others keep what is stored.
    auto share = [&](const char* name, platform::SplitCanvas* split, QWidget* child) {
        // Each splitter value is read on its own, and a failure sets only that child back to 50
        // percent.
        try {
            ReadSplitPercentage(store, "DigSum", name, split, child);
        } catch (const platform::ProfileError&) {
            split->setSplitPercentage(child, 50);
        }
    };
    // Per these calls, paneSplit holds treePane and detailSplit, and detailSplit holds detailList
    // and messagePane.
    share("SplitCnrCtl", window.paneSplit, window.treePane);
    share("SplitMsgCanvas", window.paneSplit, window.detailSplit);
    share("SplitDtlCtl", window.detailSplit, window.detailList);
    share("SplitMsgWindow", window.detailSplit, window.messagePane);
    try {
        ReadDetailSplitBar(store, "DigSum", "SplitDtlSplitOffset", window.detailList,
                           window.gmtColumn);
    } catch (const platform::ProfileError&) {
        window.detailList->setSplitBar(window.gmtColumn, 150);
    }
    try {
        ReadWindowPlacement(store, "DigSum", window.frame);
    } catch (const platform::ProfileError&) {
        Place(window.frame,
              DefaultMainWindowPlacement(platform::DesktopWidth(), platform::DesktopHeight()));
    }
}

bool SaveMainWindowLayout(ProfileStore& store, const MainWindowLayout& window) {
    // Only the final save is inside a try block, so a ProfileError thrown by one of these Write
    // calls would reach the caller unreported. The frame font "W" is written even though loading
    // never applies it.
    WriteFont(store, "DigSum", "W", window.frame->font());
    WriteFont(store, "DigSum", "Sum", window.treePane->font());
    WriteFont(store, "DigSum", "Dtl", window.detailList->font());
    WriteFont(store, "DigSum", "Msg", window.messagePane->font());
    WriteWindowPlacement(store, "DigSum", window.frame);
    WriteSplitPercentage(store, "DigSum", "SplitCnrCtl", window.paneSplit, window.treePane);
    WriteSplitPercentage(store, "DigSum", "SplitMsgCanvas", window.paneSplit, window.detailSplit);
    WriteSplitPercentage(store, "DigSum", "SplitDtlCtl", window.detailSplit, window.detailList);
    WriteSplitPercentage(store, "DigSum", "SplitMsgWindow", window.detailSplit, window.messagePane);
    WriteDetailSplitBar(store, "DigSum", "SplitDtlSplitOffset", window.detailList,
                        window.gmtColumn);
    return SaveOrReport(store);
}

// ---------------------------------------------------------------- message window

namespace {
// Compose and view windows keep separate splitter values, but both modes read and write one
// placement under "NewMsgWin".
std::string MessageSplitKey(bool compose) {
    return compose ? "SplitCtl-new" : "SplitCtl-existing";
}
} // namespace

void LoadMessageWindowLayout(ProfileStore& store, const MessageWindowLayout& window, bool compose) {
    // The body font comes from g_settings, not the profile, and is left alone when g_settings is
    // null. Save writes "nmle", but this function never reads it.
    if (g_settings) {
        window.body->setFont(compose ? g_settings->composeWindowFont()
                                     : g_settings->messageWindowFont());
    }
    const std::string key = MessageSplitKey(compose);
    try {
        ReadWindowPlacement(store, "NewMsgWin", window.frame);
    } catch (const platform::ProfileError&) {
        // The placement is the frame's: it also holds the window manager's borders.
        constexpr int kBorderAllowance = 16;
        const int desktopWidth = platform::DesktopWidth();
        const DefaultPlacement placement =
            DefaultMessageWindowPlacement(desktopWidth, platform::DesktopHeight());
        // The default is widened only when the window has a tool bar width; the target width is
        // that width plus the 16-pixel border allowance.
        Place(
            window.frame,
            window.toolBarWidth > 0
                ? WidenedPlacement(placement, window.toolBarWidth + kBorderAllowance, desktopWidth)
                : placement);
    }
    try {
        // Both values share one try block, so if the second read fails after the first succeeded,
        // both are reset: 35/65 in compose mode and 20/80 in view mode.
        ReadSplitPercentage(store, "NewMsgWin", key, window.innerSplit, window.headerCanvas);
        ReadSplitPercentage(store, "NewMsgWin", key + "-msg", window.innerSplit, window.body);
    } catch (const platform::ProfileError&) {
        window.innerSplit->setSplitPercentage(window.headerCanvas, compose ? 35 : 20);
        window.innerSplit->setSplitPercentage(window.body, compose ? 65 : 80);
    }
}

bool SaveMessageWindowLayout(ProfileStore& store, const MessageWindowLayout& window, bool compose) {
    const std::string key = MessageSplitKey(compose);
    WriteFont(store, "NewMsgWin", "nmle", window.body->font());
    WriteWindowPlacement(store, "NewMsgWin", window.frame);
    WriteSplitPercentage(store, "NewMsgWin", key, window.innerSplit, window.headerCanvas);
    WriteSplitPercentage(store, "NewMsgWin", key + "-msg", window.innerSplit, window.body);
    return SaveOrReport(store);
}

// ---------------------------------------------------------------- cached fonts

namespace {

struct CachedFont {
    const char* prefix;
    const char* name;
    // The font is set only after a read succeeds, so a failed read is tried again on the next
    // call.
    std::optional<QFont> font; // set once a read succeeded
};

CachedFont gGeneral{"General", "Font", std::nullopt};
CachedFont gButton{"Button", "Font", std::nullopt};
CachedFont gCompose{"NewMsgWin", "Mle", std::nullopt};

// Opens a fresh ProfileStore for each read that is not cached.
QFont Stored(CachedFont& cached) {
    if (cached.font) {
        return *cached.font;
    }
    QFont font = platform::MakeFont(QStringLiteral("Helv"), 8);
    try {
        ProfileStore store;
        ReadFont(store, cached.prefix, cached.name, font);
        cached.font = font;
        return font;
    } catch (const platform::ProfileError&) {
        // Returns a new default rather than `font`, ignoring whatever ReadFont may have left in
        // it. Nothing is cached, so the next call reads the profile again.
        return platform::MakeFont(QStringLiteral("Helv"), 8);
    }
}

} // namespace

QFont StoredGeneralFont() {
    return Stored(gGeneral);
}
QFont StoredButtonFont() {
    return Stored(gButton);
}
QFont StoredComposeFont() {
    return Stored(gCompose);
}

// After this, each Stored* call reads its font from the profile again.
void ForgetStoredFonts() {
    gGeneral.font.reset();
    gButton.font.reset();
    gCompose.font.reset();
}

// ---------------------------------------------------------------- last directory

std::string StartDirectory() {
    // RememberDirectory always stores an empty drive, so after it has run this returns just the
    // stored directory. A read error or an empty directory falls through to the current directory.
    try {
        ProfileStore store;
        const std::string drive = store.readString("LastDriveOpened");
        const std::string directory = store.readString("LastDirOpened");
        if (!directory.empty()) {
            return drive + directory;
        }
    } catch (const platform::ProfileError&) {
    }
    std::error_code error;
    // The error_code overload of current_path does not throw; if it fails, the function returns an
    // empty string.
    std::string current = std::filesystem::current_path(error).string();
    if (error) {
        return std::string();
    }
    // Adds a trailing slash when it is missing, so "/home/x" becomes "/home/x/" and "/" stays as
    // it is.
    if (current.empty() || current.back() != '/') {
        current += '/';
    }
    return current;
}

namespace {

// Takes the directory by value so a slash can be appended. An empty directory returns false
// without touching the profile.
bool RememberDirectory(std::string directory) {
    if (directory.empty()) {
        return false;
    }
    if (directory.back() != '/') {
        directory += '/';
    }
    try {
        ProfileStore store;
        // The drive is written as empty so that StartDirectory's drive + directory comes out as
        // the directory alone.
        store.profile().writeString("LastDriveOpened", "");
        store.profile().writeString("LastDirOpened", directory);
        store.save();
        return true;
    } catch (const platform::ProfileError& error) {
        ReportSaveFailure(error);
        return false;
    }
}

} // namespace

// Keeps the path up to and including its last slash, so "/a/b/c.txt" remembers "/a/b/". A path
// with no slash returns false.
bool RememberChosenFile(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash != std::string::npos && RememberDirectory(path.substr(0, slash + 1));
}

// Cuts at the last slash just as for files, so "/a/b/c" remembers "/a/b/" while "/a/b/c/"
// remembers "/a/b/c/".
bool RememberChosenDirectory(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash != std::string::npos && RememberDirectory(path.substr(0, slash + 1));
}
