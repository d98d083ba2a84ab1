/*
 * Loads the help file into panels keyed by id, turns a panel's text into rich text, and shows it
 * in a dialog owned by a HelpWindow. showPanelFor maps a window id and a control id through the
 * resource help tables to a panel. A process-wide pointer lets any window reach the program's help
 * window through ShowHelpFor and ShowHelpPanel.
 */
#include "platform/help.h"

#include "platform/geometry.h"
#include "resources/resources.h"

#include <QDialog>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QTextBrowser>
#include <QTextStream>
#include <QVBoxLayout>

#include <algorithm>

namespace platform {

std::map<int, HelpPanel> ReadHelpFile(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        throw PlatformError("The help file " + path.string() + " cannot be read.");
    }
    std::map<int, HelpPanel> panels;
    HelpPanel* current = nullptr;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // "@panel " is seven characters, so mid(7) starts at the id. For "@panel 10021
        // Preferences: Send" the id is 10021 and the title is "Preferences: Send"; "@panel 42"
        // gives id 42 and an empty title.
        if (line.startsWith(QLatin1String("@panel "))) {
            const QString rest = line.mid(7).trimmed();
            const int space = static_cast<int>(rest.indexOf(QLatin1Char(' ')));
            bool ok = false;
            const int id = rest.left(space < 0 ? rest.size() : space).toInt(&ok);
            // A header whose id is not a number drops the lines up to the next valid header, just
            // as lines before the first panel are dropped.
            if (!ok) {
                current = nullptr;
                continue;
            }
            // A repeated id reuses the map entry, so the later panel replaces the earlier title
            // and text.
            current = &panels[id];
            current->title = space < 0 ? QString() : rest.mid(space + 1).trimmed();
            current->text.clear();
        } else if (current) {
            current->text += line + QLatin1Char('\n');
        }
    }
    // Trimming removes the blank lines around each panel's text.
    for (auto& [id, panel] : panels) {
        panel.text = panel.text.trimmed();
    }
    return panels;
}

QString HelpPanelHtml(const QString& text) {
    // The file's lines run to about 95 characters; one that stops well before that ends there.
    constexpr int kShortLine = 60;
    QString html;
    QString paragraph;
    QString table;
    bool lineEnded = false;
    auto endParagraph = [&] {
        if (!paragraph.isEmpty()) {
            html += QStringLiteral("<p>") + paragraph + QStringLiteral("</p>");
            paragraph.clear();
        }
    };
    auto endTable = [&] {
        if (!table.isEmpty()) {
            // Lines too long for a narrow window wrap rather than scroll sideways.
            html += QStringLiteral("<pre style=\"white-space: pre-wrap\">") + table +
                    QStringLiteral("</pre>");
            table.clear();
        }
    };
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // A blank line closes both open blocks. A line starting with whitespace joins the
        // preformatted table untrimmed, and any other line joins the paragraph.
        if (line.trimmed().isEmpty()) {
            endParagraph();
            endTable();
        } else if (line.front().isSpace()) {
            endParagraph();
            if (!table.isEmpty()) {
                table += QLatin1Char('\n');
            }
            table += line.toHtmlEscaped();
        } else {
            endTable();
            if (!paragraph.isEmpty()) {
                // The joint depends on the previous paragraph line. After a line under 60
                // characters, such as "Ctrl+R  Reply" (13), a <br> is inserted; after a
                // full-length line, a space lets the two lines flow together.
                paragraph += lineEnded ? QStringLiteral("<br>") : QStringLiteral(" ");
            }
            paragraph += line.trimmed().toHtmlEscaped();
            lineEnded = line.size() < kShortLine;
        }
    }
    // Flushes whichever block is still open at the end of the text.
    endParagraph();
    endTable();
    return html;
}

HelpWindow::HelpWindow(const std::filesystem::path& file, const QString& title, QWidget* owner)
    : panels_(ReadHelpFile(file)), title_(title) {
    dialog_ = std::make_unique<QDialog>(owner);
    dialog_->setWindowTitle(title);
    // Wide enough for the help file's lines, tables of keys included, in a fixed-width font.
    const int lineWidth = QFontMetrics(QFontDatabase::systemFont(QFontDatabase::FixedFont))
                              .horizontalAdvance(QString(96, QLatin1Char('x')));
    // The width is 96 fixed-width characters plus 60, capped at four fifths of the desktop but
    // never below 520. With 768 pixels of text on a 1920-wide desktop it is 828; on a 600-wide
    // desktop the cap is max(520, 480) = 520.
    dialog_->resize(std::min(lineWidth + 60, std::max(520, DesktopWidth() * 4 / 5)), 440);
    browser_ = new QTextBrowser(dialog_.get());
    auto* layout = new QVBoxLayout(dialog_.get());
    layout->addWidget(browser_);
}

HelpWindow::~HelpWindow() = default;

bool HelpWindow::showPanel(int panel) {
    auto it = panels_.find(panel);
    if (it == panels_.end()) {
        return false;
    }
    // An unknown id has already returned above with nothing changed, so shownPanel keeps the last
    // panel that was shown.
    shown_ = panel;
    dialog_->setWindowTitle(
        it->second.title.isEmpty() ? title_ : title_ + QStringLiteral(" - ") + it->second.title);
    browser_->setHtml(HelpPanelHtml(it->second.text));
    dialog_->show();
    dialog_->raise();
    return true;
}

bool HelpWindow::showUsingHelp() {
    return showPanel(resources::kUsingHelpPanel);
}

bool HelpWindow::showPanelFor(int windowId, int controlId) {
    for (const resources::HelpTableEntry& window :
         resources::FindHelpTable(resources::kMainHelpTable)) {
        if (window.window != windowId) {
            continue;
        }
        for (const resources::HelpSubtableEntry& control :
             resources::FindHelpSubtable(window.subtable)) {
            // A control entry whose panel is missing from the file is skipped, so the search goes
            // on through further entries and then to the window's panel.
            if (control.control == controlId && showPanel(control.panel)) {
                return true;
            }
        }
        // Only the first table entry for the window is used. Its extended panel answers for
        // controls that have no panel of their own.
        return showPanel(window.extendedPanel);
    }
    return false;
}

QWidget* HelpWindow::window() const {
    return dialog_.get();
}

namespace {
// Not owned here: SetApplicationHelpWindow only stores the pointer. While it is null, ShowHelpFor
// and ShowHelpPanel return false.
HelpWindow* gHelpWindow = nullptr;
}

void SetApplicationHelpWindow(HelpWindow* window) {
    gHelpWindow = window;
}
HelpWindow* ApplicationHelpWindow() {
    return gHelpWindow;
}

bool ShowHelpFor(int windowId, int controlId) {
    return gHelpWindow && gHelpWindow->showPanelFor(windowId, controlId);
}

bool ShowHelpPanel(int panel) {
    return gHelpWindow && gHelpWindow->showPanel(panel);
}

} // namespace platform
