#pragma once
// Help: a help window shows one panel of the help file by its id. The help file ships beside
// the program ("vivadezi.hlp" in the program directory) in this format, UTF-8:
//
//   # comment lines before the first panel
//   @panel 10021 Preferences: Send
//   The panel's text, shown as plain text, up to the next "@panel" line.
//
// The help tables of the resources map a window id to a subtable of control ids and panels,
// so a help request (F1) from a control finds its panel.

#include "platform/error.h"

#include <QString>

#include <filesystem>
#include <map>
#include <memory>

class QDialog;
class QTextBrowser;
class QWidget;

namespace platform {

struct HelpPanel {
    QString title;
    QString text;
};

// Reads a help file; throws PlatformError when it cannot be read.
std::map<int, HelpPanel> ReadHelpFile(const std::filesystem::path& path);

// A panel's text as the help window shows it (rich text). The help file breaks its lines near
// a fixed width; here the lines of a paragraph flow together to the window's width. A blank
// line ends a paragraph; a line that begins with a blank (a table of keys) keeps its own line
// and its spacing; a short line ends its line, as in a list of entries.
QString HelpPanelHtml(const QString& text);

class HelpWindow {
public:
    // Opens the help file; throws PlatformError when it is missing or unreadable.
    HelpWindow(const std::filesystem::path& file, const QString& title, QWidget* owner);
    ~HelpWindow();

    // Shows a panel; false when the file has no such panel.
    bool showPanel(int panel);
    bool showUsingHelp();
    // The panel for a control of a window through the help tables: the control's own panel,
    // else the window's panel; false when neither exists.
    bool showPanelFor(int windowId, int controlId);

    bool hasPanel(int panel) const { return panels_.count(panel) != 0; }
    // The panel shown last (0 before any).
    int shownPanel() const { return shown_; }
    QWidget* window() const;

private:
    std::map<int, HelpPanel> panels_;
    QString title_;
    std::unique_ptr<QDialog> dialog_;
    QTextBrowser* browser_ = nullptr;
    int shown_ = 0;
};

// The program's help window (none when the help file is missing); windows ask it for panels.
void SetApplicationHelpWindow(HelpWindow* window);
HelpWindow* ApplicationHelpWindow();
// Shows the panel for a control of a window in the program's help window; false without one.
bool ShowHelpFor(int windowId, int controlId);
// Shows a panel in the program's help window; false without one, or when it has no such panel.
bool ShowHelpPanel(int panel);

} // namespace platform
