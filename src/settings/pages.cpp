/*
 * Builds the eight preference pages as grids of cells. Each page constructor places group boxes,
 * labels, radios, check boxes, entries and spin buttons into cells of itself or of sub-canvases,
 * gives some controls their first-run values, and keeps the controls in public members for the
 * notebook to read. PreferencesPage's helpers make every control in one of the three stored fonts,
 * and route push-button clicks to the notebook through connectButton. Each page ends with
 * buttonCanvas, which adds OK, Cancel and that page's Help button. FontsPage also maps each font
 * button's id to its button and its font, and showFonts copies each font onto its button.
 */
#include "settings/pages.h"

#include "platform/canvas.h"
#include "platform/container.h"
#include "platform/controls.h"
#include "settings/layouts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

using platform::CreateControl;
using platform::MnemonicText;
using platform::MultiCellCanvas;
using platform::NumericSpinButton;

namespace {

// Pages are pale gray; their entry fields keep their own white.
void PaintPaleGray(QWidget* widget) {
    // Only the Window and Button roles change; Base, which line edits fill with, keeps its value.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, platform::IndexedColor(platform::kPaleGray));
    palette.setColor(QPalette::Button, platform::IndexedColor(platform::kPaleGray));
    widget->setPalette(palette);
    // A child widget paints its Window color only when auto-fill is on; without it the page would
    // show its parent's background.
    widget->setAutoFillBackground(true);
}

// A radio or check box drawn across the top edge of a group box covers the box's line.
void CoverGroupEdge(QWidget* widget) {
    // Filling its own background lets the control paint over the frame line beneath it. A fixed
    // size policy keeps the control at its text's width, so only that stretch of the line is
    // covered.
    widget->setAutoFillBackground(true);
    widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

} // namespace

// ---------------------------------------------------------------- PreferencesPage

PreferencesPage::PreferencesPage(int id, PreferencesNotebook* notebook)
    : MultiCellCanvas(id), notebook_(notebook), generalFont_(StoredGeneralFont()),
      buttonFont_(StoredButtonFont()), composeFont_(StoredComposeFont()) {
    // The three fonts are copied when the page is built; every control the helpers make later uses
    // these copies.
    PaintPaleGray(this);
    // Children inherit this font unless given their own, so sub-canvases made by subCanvas carry
    // it.
    setFont(platform::MakeFont(QStringLiteral("Helv"), 8));
}

QLabel* PreferencesPage::label(const char* text, int column, int row, int columns,
                               MultiCellCanvas* canvas) {
    // A null canvas means the page itself; groupBox, radio, checkBox and spin follow the same
    // rule.
    canvas = canvas ? canvas : this;
    auto* label = new QLabel(QString::fromUtf8(text), canvas);
    label->setFont(generalFont_);
    canvas->addToCell(label, column, row, columns, 1);
    return label;
}

QGroupBox* PreferencesPage::groupBox(int id, const char* title, int column, int row, int columns,
                                     int rows, MultiCellCanvas* canvas) {
    canvas = canvas ? canvas : this;
    auto* box = CreateControl<QGroupBox>(id, canvas, QString::fromUtf8(title));
    box->setFont(generalFont_);
    canvas->addToCell(box, column, row, columns, rows);
    // Lowering puts the box at the bottom of its siblings' stacking order. In GeneralPage the
    // sub-canvas is made before the box that frames it, and without this the box would be drawn
    // over it.
    box->lower(); // beneath the controls it frames
    return box;
}

QRadioButton* PreferencesPage::radio(int id, const char* text, int column, int row, int columns,
                                     MultiCellCanvas* canvas) {
    canvas = canvas ? canvas : this;
    auto* button = CreateControl<QRadioButton>(id, canvas, MnemonicText(text));
    button->setFont(generalFont_);
    canvas->addToCell(button, column, row, columns, 1);
    return button;
}

QCheckBox* PreferencesPage::checkBox(int id, const char* text, int column, int row, int columns,
                                     MultiCellCanvas* canvas) {
    canvas = canvas ? canvas : this;
    auto* box = CreateControl<QCheckBox>(id, canvas, MnemonicText(text));
    box->setFont(generalFont_);
    canvas->addToCell(box, column, row, columns, 1);
    return box;
}

// Entries always go into the page itself. A maxLength of zero or less keeps Qt's default limit.
// The minimum width is 24 average characters of the compose font.
QLineEdit* PreferencesPage::entry(int id, int column, int row, int columns, int maxLength) {
    auto* edit = CreateControl<QLineEdit>(id, this);
    edit->setFont(composeFont_);
    if (maxLength > 0) {
        edit->setMaxLength(maxLength);
    }
    edit->setMinimumWidth(QFontMetrics(composeFont_).averageCharWidth() * 24);
    addToCell(edit, column, row, columns, 1);
    return edit;
}

QPushButton* PreferencesPage::pushButton(int id, const char* text, int column, int row, int columns,
                                         int rows) {
    auto* button = CreateControl<QPushButton>(id, this, MnemonicText(text));
    button->setFont(buttonFont_);
    // Keeps the button out of Qt's auto-default handling of Enter, which the notebook's
    // keyPressEvent does itself.
    button->setAutoDefault(false);
    addToCell(button, column, row, columns, rows);
    // Only push buttons made here and in buttonCanvas, plus the printer-font tool button, are
    // connected this way; radios and check boxes made by the helpers are not.
    notebook_->connectButton(button);
    return button;
}

NumericSpinButton* PreferencesPage::spin(int id, int minimum, int maximum, int digits, int value,
                                         int column, int row, MultiCellCanvas* canvas,
                                         const QFont& font) {
    canvas = canvas ? canvas : this;
    auto* spin = new NumericSpinButton(minimum, maximum, digits, canvas);
    platform::SetControlId(spin, id);
    spin->setFont(font);
    // The range is set by the constructor first, so the starting value lands inside it. For
    // example, the reflow column is 72 within 40..255.
    spin->setValue(value);
    // The two-argument form fills one cell.
    canvas->addToCell(spin, column, row);
    return spin;
}

MultiCellCanvas* PreferencesPage::subCanvas(int id, int column, int row, int columns, int rows) {
    auto* canvas = new MultiCellCanvas(id, this);
    addToCell(canvas, column, row, columns, rows);
    return canvas;
}

void PreferencesPage::buttonCanvas(int helpId, int column, int row, int columns, int rows) {
    // The canvas id and the OK and Cancel ids (10173, 10174) are the same on every page; only the
    // Help id passed in differs.
    auto* canvas = subCanvas(10172, column, row, columns, rows);
    // The buttons sit in row 1 of the sub-canvas, at columns 2, 4 and 6, with columns 1 and 7 on
    // either side.
    auto make = [&](int id, const char* text, int cell) {
        auto* button = CreateControl<QPushButton>(id, canvas, MnemonicText(text));
        button->setFont(buttonFont_);
        button->setAutoDefault(false);
        canvas->addToCell(button, cell, 1);
        notebook_->connectButton(button);
        return button;
    };
    // Each page gets its own OK, Cancel and Help buttons; the members point at this page's copies.
    okButton = make(10173, "~Ok", 2);
    cancelButton = make(10174, "~Cancel", 4);
    helpButton = make(helpId, "~Help", 6);
    canvas->setDefaultColumnWidth(1, true);
    canvas->setDefaultColumnWidth(7, true);
    canvas->setDefaultRowHeight(2, false);
}

// ---------------------------------------------------------------- Send

SendPage::SendPage(PreferencesNotebook* notebook) : PreferencesPage(10021, notebook) {
    // The outer box spans columns 2–10 and rows 2–19. The two untitled boxes inside each frame one
    // transport.
    groupBox(1002, "Mail Transport", 2, 2, 9, 18);
    groupBox(10160, "", 3, 4, 6, 8);
    // The radio shares row 4 with the top of its box, so CoverGroupEdge lets it sit on the box's
    // top line.
    smtp = radio(10161, "SMTP Server", 4, 4);
    CoverGroupEdge(smtp);
    label("SMTP Server:", 4, 5);
    server = entry(10162, 5, 5, 3);
    label("Port:", 4, 7);
    port = entry(10163, 5, 7, 3);
    sendImmediately = checkBox(10229, "Send mail immediately", 4, 9);
    serverBugFix = checkBox(10228, "Server bug fix", 4, 10);
    groupBox(10164, "", 3, 12, 6, 7);
    externalProgram = radio(10165, "External Mail Program", 4, 13);
    CoverGroupEdge(externalProgram);
    label("External mail program path:", 4, 14);
    // Only the program path has a length limit (255); the server and port entries take Qt's
    // default.
    externalProgramPath = entry(10166, 5, 14, 3, 255);
    label("Put a %f where the filename should go", 5, 15, 3);
    label("Put a %e where the e-mail address should go", 5, 16, 3);
    label("Put a %s where the subject should go", 5, 17, 3);
    buttonCanvas(10261, 2, 21, 8, 2);
    // The two transport radios stand in separate boxes; the notebook keeps them exclusive.
    smtp->setAutoExclusive(false);
    externalProgram->setAutoExclusive(false);
    platform::SetRadioChecked(smtp, true);
    // This is the first-run port; the constructor of the notebook loads the profile over it.
    port->setText(QStringLiteral("25"));
    setDefaultColumnWidth(11, true);
    setDefaultRowHeight(23, true);
}

// ---------------------------------------------------------------- Send 2

Send2Page::Send2Page(PreferencesNotebook* notebook) : PreferencesPage(10307, notebook) {
    groupBox(10167, "", 2, 2, 9, 4);
    // This check box shares row 2 with the top of its box, and CoverGroupEdge puts it over the box
    // line.
    wrapText = checkBox(10168, "Wrap Text", 4, 2);
    CoverGroupEdge(wrapText);
    // Cell coordinates inside the sub-canvas start again at 1, so the reflow spin at (3,2) is in
    // the sub-canvas, not the page.
    MultiCellCanvas* wrap = subCanvas(1001, 3, 3, 3, 2);
    wysiwig = radio(10169, "WYSIWIG wrapping", 1, 1, 1, wrap);
    reflowAtSend = radio(10170, "At send, reflow messages to", 1, 2, 2, wrap);
    reflowColumn = spin(10171, 40, 255, 3, 72, 3, 2, wrap, composeFont_);
    label("  characters", 4, 2, 1, wrap);
    groupBox(10247, "Send/save message copy", 2, 7, 9, 6);
    saveCopy = checkBox(10248, "Save copy in:", 4, 9);
    appendCopy = checkBox(10250, "Append copy to:", 4, 10);
    appendCopyFile = entry(10251, 5, 10);
    saveCopyFolder = entry(10249, 5, 9);
    sendCopy = checkBox(10252, "Send copy to:", 4, 11);
    sendCopyAddress = entry(10253, 5, 11);
    buttonCanvas(10265, 2, 14, 6, 2);
    wrapText->setChecked(true);
    wysiwig->setChecked(true);
    setDefaultColumnWidth(11, true);
    setDefaultRowHeight(16, true);
}

// ---------------------------------------------------------------- Identity

IdentityPage::IdentityPage(PreferencesNotebook* notebook) : PreferencesPage(10175, notebook) {
    // The labels go in column 3 and the entries in columns 4–6, inside the From box (rows 2–7) and
    // the Reply-To box (rows 10–14).
    groupBox(10176, "From", 2, 2, 6, 6);
    label("Name:", 3, 4);
    fromName = entry(10177, 4, 4, 3);
    label("E-mail address:", 3, 5);
    fromEmail = entry(10178, 4, 5, 3);
    groupBox(10179, "Reply-To:", 2, 10, 6, 5);
    label("Name:", 3, 12);
    replyToName = entry(10180, 4, 12, 3);
    label("E-mail address:", 3, 13);
    replyToEmail = entry(10181, 4, 13, 3);
    buttonCanvas(10262, 2, 16, 6, 2);
    setDefaultColumnWidth(8, true);
    setDefaultRowHeight(18, true);
}

// ---------------------------------------------------------------- Filters

FiltersPage::FiltersPage(PreferencesNotebook* notebook) : PreferencesPage(10182, notebook) {
    groupBox(10183, "File Filters", 2, 2, 6, 8);
    label("Filter:", 3, 4);
    // The filter text is limited to 13 characters. The minimum width set next, 16 average
    // characters, replaces the 24 set by entry.
    filter = entry(10184, 4, 4, 1, 13);
    filter->setMinimumWidth(QFontMetrics(composeFont_).averageCharWidth() * 16);
    // The list has no helper, so its font, height (six lines of the compose font) and cell (rows
    // 5–8) are set here.
    filters = CreateControl<QListWidget>(10185, this);
    filters->setFont(composeFont_);
    filters->setMinimumHeight(QFontMetrics(composeFont_).height() * 6);
    addToCell(filters, 4, 5, 1, 4);
    add = pushButton(10186, "~Add", 6, 5);
    remove = pushButton(10187, "~Delete", 6, 6);
    buttonCanvas(10263, 2, 12, 6, 2);
    setDefaultColumnWidth(8, true);
    setDefaultRowHeight(14, true);
}

// ---------------------------------------------------------------- Shortcuts

ShortcutsPage::ShortcutsPage(PreferencesNotebook* notebook) : PreferencesPage(10188, notebook) {
    groupBox(10183, "Shortcuts", 2, 2, 11, 10);
    label("Shortcut:", 3, 4);
    // The shortcut name is limited to 10 characters and narrowed to 12 average characters. The
    // path below allows 255.
    name = entry(10198, 5, 4, 1, 10);
    name->setMinimumWidth(QFontMetrics(composeFont_).averageCharWidth() * 12);
    label("Path:", 7, 4);
    path = entry(10197, 9, 4, 1, 255);
    frame = new platform::SplitCanvas(10200, this);
    shortcuts = new platform::Container(10199);
    shortcuts->setFont(composeFont_);
    // The container owns the objects put into it.
    shortcuts->setOwnsObjects(true);
    // Extended selection lets several rows be selected at once.
    shortcuts->setSelectionPolicy(platform::Container::SelectionPolicy::Extended);
    // Both column getters cast each object to ShortcutItem, so only ShortcutItem objects may be
    // inserted. The first column starts at width 110.
    shortcuts->addColumn({QStringLiteral("Shortcut"),
                          [](const platform::ContainerObject& o) {
                              return QString::fromStdString(
                                  static_cast<const ShortcutItem&>(o).name());
                          },
                          110});
    shortcuts->addColumn({QStringLiteral("Directory Path"), [](const platform::ContainerObject& o) {
                              return QString::fromStdString(
                                  static_cast<const ShortcutItem&>(o).path());
                          }});
    shortcuts->setView(platform::Container::View::Details);
    shortcuts->setMinimumHeight(QFontMetrics(composeFont_).height() * 7);
    // The container is made without a parent; addChild puts it inside the split canvas, which then
    // takes the page cell.
    frame->addChild(shortcuts);
    addToCell(frame, 4, 6, 6, 4);
    add = pushButton(10189, "~Add", 11, 4);
    browse = pushButton(10191, "~Browse", 11, 5);
    remove = pushButton(10190, "~Delete", 11, 7);
    buttonCanvas(10264, 2, 14, 11, 2);
    setDefaultColumnWidth(9, true);
    setDefaultColumnWidth(13, true);
    setDefaultRowHeight(7, true);
    setDefaultRowHeight(16, true);
}

// ---------------------------------------------------------------- Fonts

FontsPage::FontsPage(PreferencesNotebook* notebook) : PreferencesPage(10020, notebook) {
    groupBox(10201, "Main Window", 2, 2, 5, 6);
    // The tree button spans rows 4–6, beside the detail button (row 4) and the message button (row
    // 6).
    treeButton = pushButton(10202, "Tree Pane Font", 3, 4, 1, 3);
    detailButton = pushButton(10203, "Detail Pane Font", 5, 4);
    messageButton = pushButton(10204, "Message Pane Font", 5, 6);
    groupBox(10205, "Message Windows", 2, 9, 5, 8);
    messageWindowButton = pushButton(10206, "Message Window Font", 3, 11, 3, 2);
    composeWindowButton = pushButton(10207, "Compose Window Font", 3, 14, 3, 2);
    groupBox(10220, "General Fonts", 8, 2, 4, 9);
    buttonFontButton = pushButton(10221, "Button Font", 9, 4, 2, 1);
    generalFontButton = pushButton(10222, "General Font", 9, 6, 2, 1);
    // The printer-font control is a tool button so it can show a 40×40 bitmap with its text
    // underneath. It is styled and connected by hand because pushButton makes only QPushButtons.
    printerFontButton = CreateControl<QToolButton>(10223, this);
    printerFontButton->setText(QStringLiteral("Printer Font"));
    printerFontButton->setFont(buttonFont_);
    printerFontButton->setIcon(QIcon(platform::LoadBitmap(10116, 40)));
    printerFontButton->setIconSize(QSize(40, 40));
    printerFontButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    addToCell(printerFontButton, 9, 8, 2, 2);
    notebook_->connectButton(printerFontButton);
    buttonCanvas(10259, 2, 19, 10, 2);
    // Six of the seven font buttons get a white face; the Button Font button keeps the page's pale
    // gray.
    for (QPushButton* button : {treeButton, detailButton, messageButton, messageWindowButton,
                                composeWindowButton, generalFontButton}) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::Button, Qt::white);
        button->setPalette(palette);
    }
    // A default-constructed QFont is the application's default font. All seven fonts start equal,
    // and the buttons show them only after showFonts runs.
    const QFont system = QFont();
    treeFont = detailFont = messageFont = system;
    messageWindowFont = composeWindowFont = buttonsFont = generalFont = system;
    setDefaultColumnWidth(12, true);
    setDefaultRowHeight(21, true);
}

// The cases are the seven font-button ids given to pushButton above; any other id, the printer
// font's 10223 included, gives null.
QPushButton* FontsPage::buttonFor(int id) const {
    switch (id) {
    case 10202:
        return treeButton;
    case 10203:
        return detailButton;
    case 10204:
        return messageButton;
    case 10206:
        return messageWindowButton;
    case 10207:
        return composeWindowButton;
    case 10221:
        return buttonFontButton;
    case 10222:
        return generalFontButton;
    default:
        return nullptr;
    }
}

// Takes the same seven ids as buttonFor and returns the stored font, which the caller may change
// in place.
QFont* FontsPage::fontFor(int id) {
    switch (id) {
    case 10202:
        return &treeFont;
    case 10203:
        return &detailFont;
    case 10204:
        return &messageFont;
    case 10206:
        return &messageWindowFont;
    case 10207:
        return &composeWindowFont;
    case 10221:
        return &buttonsFont;
    case 10222:
        return &generalFont;
    default:
        return nullptr;
    }
}

void FontsPage::showFonts() {
    // Both lookups are dereferenced unchecked. This holds because the list names exactly the ids
    // both switches handle, so a new font button needs a case in each switch and an entry here.
    for (int id : {10202, 10203, 10204, 10206, 10207, 10221, 10222}) {
        buttonFor(id)->setFont(*fontFor(id));
    }
}

// ---------------------------------------------------------------- General

GeneralPage::GeneralPage(PreferencesNotebook* notebook) : PreferencesPage(10306, notebook) {
    // Auto-exclusivity of radios applies among siblings with the same parent. Putting the
    // toolbar-style radios, the location radios and the open-level radios in separate sub-canvases
    // makes each set a group of its own.
    MultiCellCanvas* options = subCanvas(10308, 3, 3, 2, 7);
    groupBox(10309, "Toolbar Options", 2, 2, 4, 10);
    iconsOnly = radio(10310, "Icons only", 1, 2, 1, options);
    iconsAndText = radio(10311, "Icons and text", 1, 3, 1, options);
    textOnly = radio(10312, "Text only", 1, 4, 1, options);
    smallIcons = checkBox(10313, "Small icons on toolbars", 2, 2, 1, options);
    flyoverHelp = checkBox(10314, "Fly-over help", 1, 5, 1, options);
    label("Fly-over help delay (1/10 sec):", 1, 6, 1, options);
    // The delay is in tenths of a second, 0..100, so the first-run value of 10 is one second.
    flyoverDelay = spin(10315, 0, 100, 3, 10, 2, 6, options, composeFont_);
    label("Fly-over help color:", 1, 7, 1, options);
    flyoverColor = CreateControl<QComboBox>(10316, options);
    flyoverColor->setFont(composeFont_);
    flyoverColor->setEditable(false);
    // One item per indexed color, in index order, so combo index i names color i.
    for (int i = 0; i < platform::kColorCount; ++i) {
        flyoverColor->addItem(QString::fromUtf8(platform::IndexedColorName(i)));
    }
    flyoverColor->setCurrentIndex(6);
    options->addToCell(flyoverColor, 2, 7);
    options->setDefaultColumnWidth(3, false);

    MultiCellCanvas* location = subCanvas(10317, 9, 3, 1, 5);
    groupBox(10318, "Toolbar Location", 8, 2, 3, 7);
    toolbarActive = checkBox(10319, "Toolbar Active", 1, 2, 3, location);
    // The location radios form a compass: Top at (2,3), Left (1,4), Floating in the middle (2,4),
    // Right (3,4), Bottom (2,5).
    left = radio(10320, "Left", 1, 4, 1, location);
    right = radio(10321, "Right", 3, 4, 1, location);
    top = radio(10322, "Top", 2, 3, 1, location);
    bottom = radio(10323, "Bottom", 2, 5, 1, location);
    floating = radio(10324, "Floating", 2, 4, 1, location);
    for (int row : {3, 4, 5}) {
        location->setDefaultRowHeight(row, true);
    }

    groupBox(10325, "Prompts", 2, 12, 4, 7);
    confirmClosePrint = checkBox(10326, "Confirm close when printing is in progress", 3, 14, 2);
    confirmCloseSend = checkBox(10327, "Confirm close when send is in progress", 3, 15, 2);
    confirmClose = checkBox(10328, "Confirm close", 3, 16, 2);
    label("Tabsize on print:", 3, 17);
    // The tab-size spin goes into the page itself (null canvas), with a range of 4..16 and a
    // first-run value of 8.
    printTabSize = spin(10329, 4, 16, 2, 8, 4, 17, nullptr, composeFont_);

    MultiCellCanvas* open = subCanvas(10330, 9, 13, 1, 5);
    groupBox(10331, "Tree Pane Open Options", 8, 12, 3, 8);
    digestLevel = radio(10332, "Digest level", 1, 2, 1, open);
    threadLevel = radio(10333, "Thread level", 1, 3, 1, open);
    detailLevel = radio(10334, "Detail level", 1, 4, 1, open);

    buttonCanvas(10260, 2, 20, 9, 2);
    // These are the first-run checks; the profile load replaces them. No open-level radio starts
    // checked.
    iconsAndText->setChecked(true);
    flyoverHelp->setChecked(true);
    toolbarActive->setChecked(true);
    top->setChecked(true);
    confirmClosePrint->setChecked(true);
    confirmCloseSend->setChecked(true);
    confirmClose->setChecked(true);
    setDefaultColumnWidth(11, true);
    setDefaultRowHeight(22, true);
}

// ---------------------------------------------------------------- General/Sort

GeneralSortPage::GeneralSortPage(PreferencesNotebook* notebook) : PreferencesPage(10375, notebook) {
    // Each group lives in a one-cell sub-canvas with its own coordinates. This also keeps the
    // primary and secondary radios in separate exclusive groups, so one of each can be checked.
    MultiCellCanvas* primary = subCanvas(10376, 2, 2, 1, 1);
    groupBox(10377, "Primary Sort Settings", 1, 1, 5, 7, primary);
    primaryDate = radio(10378, "By date", 2, 3, 1, primary);
    primarySender = radio(10379, "By sender", 2, 4, 1, primary);
    primarySubject = radio(10380, "By subject", 2, 5, 1, primary);
    primaryDescending = checkBox(10381, "Descending", 2, 6, 1, primary);

    MultiCellCanvas* secondary = subCanvas(10382, 4, 2, 1, 1);
    groupBox(10383, "Secondary Sort Settings", 1, 1, 6, 6, secondary);
    secondaryDate = radio(10384, "By date", 2, 3, 1, secondary);
    secondarySender = radio(10385, "By sender", 2, 4, 1, secondary);
    secondaryDescending = checkBox(10386, "Descending", 2, 5, 1, secondary);

    MultiCellCanvas* database = subCanvas(10402, 2, 4, 1, 1);
    groupBox(10403, "Database settings", 1, 1, 5, 7, database);
    label("Expire database entries after:", 2, 3, 1, database);
    // Both database spins take the button font, where the other pages' spins take the compose
    // font. Expiry runs 1..999 days (first-run value 30), and the cache runs 1..99 blocks
    // (first-run value 10).
    expiration = spin(10404, 1, 999, 3, 30, 3, 3, database, buttonFont_);
    label("  days", 4, 3, 1, database);
    label("Cache size:", 2, 4, 1, database);
    cacheSize = spin(10405, 1, 99, 2, 10, 3, 4, database, buttonFont_);
    label("  blocks", 4, 4, 1, database);

    // Here the button canvas takes 3 columns and a single row, where the other pages give it two
    // rows.
    buttonCanvas(10387, 2, 6, 3, 1);
    setDefaultColumnWidth(5, true);
    setDefaultRowHeight(7, true);
}
