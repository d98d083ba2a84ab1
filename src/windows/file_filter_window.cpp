/*
 * Removes files from a list group by date: the user keeps the files before, between or after dates
 * typed in the window. Typed dates go through ParseFilterDate, which tries several date orders and
 * rejects readings that have no year or whose day was taken from a longer number. FilterDateText
 * writes the dates back for the confirmation question. FileLeaves picks the files to drop, and
 * they are collected under g_listGroupsMutex before removal. The Filter button stays disabled
 * until a radio button is chosen. rangeChosen then shows the end date for Between only and makes
 * Filter the default button.
 */
#include "windows/file_filter_window.h"

#include "platform/canvas.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/flyover.h"
#include "platform/help.h"
#include "windows/main_window_interface.h"
#include "windows/window_support.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cctype>
#include <mutex>
#include <unordered_set>

namespace {

const char* const kTitle = "File Filter";

// Month first, as the file list writes dates, then the orders of mail dates. The orders without
// a year (23, 32) read a year of 0, which no file date has: such a text counts as no date.
constexpr int kDateOrders[] = {234, 324, 231, 23, 321, 32, 423, 123};

// Whether the day of a date read from the text stands in it as a number of its own (one or two
// digits), or the text is one number ("19990503"). The date reader takes a day from the front of
// a longer number: "May 1999" reads as 19 May 1999, a day the user never typed.
bool HasDayOfItsOwn(const std::string& text, YmdDate date) {
    // The cast to unsigned char keeps std::isdigit defined for chars with negative values.
    const auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    int numbers = 0;
    bool onlyDigitsAndBlanks = true;
    // Walks the text one run of digits at a time. For "3 May 1999" read as 19990503, the run "3"
    // equals date % 100, which is 3, so the result is true. For "May 1999" the only run, "1999",
    // is longer than two digits, and the letters make the text more than one bare number, so the
    // result is false.
    for (std::size_t place = 0; place < text.size();) {
        if (!isDigit(text[place])) {
            // Any non-digit other than a blank means the text is not a single bare number.
            onlyDigitsAndBlanks = onlyDigitsAndBlanks && text[place] == ' ';
            ++place;
            continue;
        }
        const std::size_t start = place;
        while (place < text.size() && isDigit(text[place])) {
            ++place;
        }
        ++numbers;
        if (place - start <= 2 && std::stoi(text.substr(start, place - start)) == date % 100) {
            return true;
        }
    }
    // Reached when no short run matched the day. A text made of just one number and blanks, such
    // as "19990503", is still accepted.
    return numbers == 1 && onlyDigitsAndBlanks;
}

} // namespace

std::optional<YmdDate> ParseFilterDate(const std::string& text) {
    // kDateLimit is also the entries' maximum length, so only empty text or text set by other
    // means is refused here.
    if (text.empty() || text.size() > FileFilterWindow::kDateLimit) {
        return std::nullopt;
    }
    // The first order that both parses and passes HasDayOfItsOwn wins, so for a text that several
    // orders accept, the earlier entry in kDateOrders decides.
    for (int order : kDateOrders) {
        YmdDate date = 0;
        if (date_parse(text.c_str(), static_cast<int>(text.size()), &date, sizeof date, order, 1) ==
            LDT_OK) {
            // The search stops here rather than trying later orders, so a yearless reading gives
            // no date even when a later order might have read a year.
            if (date / 10000 == 0) {
                return std::nullopt;
            }
            // A reading whose day came out of a longer number falls through to the next order
            // instead of being returned.
            if (HasDayOfItsOwn(text, date)) {
                return date;
            }
        }
    }
    return std::nullopt;
}

std::string FilterDateText(YmdDate date) {
    char text[31];
    if (date_format(text, 30, &date, sizeof date, 5341, 0) != LDT_OK) {
        // On a format failure the text is empty, and the confirmation question then shows no date.
        return std::string();
    }
    std::string shown(text);
    while (!shown.empty() && shown.back() == ' ') {
        shown.pop_back();
    }
    // "MAY 03, 1999" becomes "May 03, 1999".
    for (std::size_t i = 1; i < 3 && i < shown.size(); ++i) {
        shown[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(shown[i])));
    }
    return shown;
}

// Sample call with start 19990503. Before drops a file dated 19990504 and keeps one dated
// 19990503. Between drops anything outside start to end, both ends kept. After drops 19990502 and
// keeps the start day. `end` is read only for Between.
bool FileLeaves(KeptRange range, YmdDate fileDate, YmdDate start, YmdDate end) {
    switch (range) {
    case KeptRange::Before:
        return fileDate > start;
    case KeptRange::Between:
        return fileDate < start || fileDate > end;
    case KeptRange::After:
        return fileDate < start;
    }
    // Only reached for a value outside the three enumerators; such a file is kept.
    return false;
}

// ---------------------------------------------------------------- FileFilterWindow

FileFilterWindow::FileFilterWindow(QWidget* owner, MainWindowInterface& mainWindow,
                                   const ListGroupRef& group)
    : Frame(kId, owner), owner_(owner), mainWindow_(mainWindow), group_(group) {
    // String 10363 is the window's fly-over text, not its title.
    setWindowTitle(QString::fromLatin1(kTitle));
    platform::SetBackgroundColor(this, platform::IndexedColor(platform::kPaleGray));

    client_ = new platform::MultiCellCanvas(kClientId, this);
    keepBefore_ = platform::CreateControl<QRadioButton>(kKeepBeforeId, client_,
                                                        QStringLiteral("Keep files before:"));
    keepBetween_ = platform::CreateControl<QRadioButton>(kKeepBetweenId, client_,
                                                         QStringLiteral("Keep files between:"));
    keepAfter_ = platform::CreateControl<QRadioButton>(kKeepAfterId, client_,
                                                       QStringLiteral("Keep files after:"));
    radios_ = new QButtonGroup(this);
    for (QRadioButton* radio : {keepBefore_, keepBetween_, keepAfter_}) {
        radios_->addButton(radio);
        // Within the exclusive group, the radio button being turned off also emits toggled(false).
        // Acting only on `on` runs rangeChosen once per change.
        connect(radio, &QRadioButton::toggled, this, [this](bool on) {
            if (on) {
                rangeChosen();
            }
        });
    }
    startLabel_ =
        platform::CreateControl<QLabel>(kStartLabelId, client_, QStringLiteral("Start date:"));
    endLabel_ = platform::CreateControl<QLabel>(kEndLabelId, client_, QStringLiteral("End date:"));
    startDate_ = platform::CreateControl<QLineEdit>(kStartDateId, client_);
    endDate_ = platform::CreateControl<QLineEdit>(kEndDateId, client_);
    for (QLineEdit* entry : {startDate_, endDate_}) {
        entry->setMaxLength(kDateLimit);
        platform::SetBackgroundColor(entry, Qt::white);
        // Enter in a date filters, as the Filter button (the default one) does.
        connect(entry, &QLineEdit::returnPressed, this,
                [this] { dispatchCommand(kFilterId, platform::CommandSource::PushButton); });
    }

    buttonCanvas_ = new platform::MultiCellCanvas(kButtonCanvasId, client_);
    filterButton_ = platform::CreateControl<QPushButton>(kFilterId, buttonCanvas_,
                                                         platform::MnemonicText("~Filter"));
    closeButton_ = platform::CreateControl<QPushButton>(kCloseId, buttonCanvas_,
                                                        platform::MnemonicText("~Close"));
    helpButton_ = platform::CreateControl<QPushButton>(kHelpId, buttonCanvas_,
                                                       platform::MnemonicText("~Help"));
    for (QPushButton* button : {filterButton_, closeButton_, helpButton_}) {
        connectButton(button);
    }
    // No range yet: nothing to filter, and Enter closes.
    filterButton_->setEnabled(false);
    closeButton_->setDefault(true);

    // layOut fills the cells before SizeAndCentre, so the window is sized to the laid-out client.
    layOut();
    setClient(client_);
    SizeAndCentre(this, client_);
    setTabOrder(keepBefore_, keepBetween_);
    setTabOrder(keepBetween_, keepAfter_);
    setTabOrder(keepAfter_, startDate_);
    setTabOrder(startDate_, endDate_);
    setTabOrder(endDate_, filterButton_);
    flyOver_ = MakeFlyOverHelp(this);
    commandHandlers().attach(this);
    // Escape goes through command as kCloseId and closes the window without filtering.
    addAccelerator(QKeySequence(Qt::Key_Escape), kCloseId);
}

FileFilterWindow::~FileFilterWindow() {
    commandHandlers().detach(this);
}

void FileFilterWindow::layOut() {
    setFont(GeneralFont());
    // Room for a date written out ("Wednesday, 12 November 2026").
    const int dateWidth = 28 * QFontMetrics(GeneralFont()).averageCharWidth();
    startDate_->setMinimumWidth(dateWidth);
    endDate_->setMinimumWidth(dateWidth);
    for (QPushButton* button : {filterButton_, closeButton_, helpButton_}) {
        button->setFont(ButtonFont());
    }
    // layOut makes a new group box each time it runs, so it runs once, from the constructor.
    auto* frame = platform::CreateControl<QGroupBox>(kRangeFrameId, client_,
                                                     QStringLiteral("File Filter Range"));
    client_->addToCell(frame, 2, 2, 5, 5);
    // The frame shares the cells of the radio buttons and entries placed after it; lowering it
    // keeps those controls in front of it.
    frame->lower();
    client_->addToCell(keepBefore_, 3, 4);
    client_->addToCell(keepBetween_, 3, 5);
    client_->addToCell(keepAfter_, 3, 6);
    client_->addToCell(startLabel_, 4, 4);
    client_->addToCell(startDate_, 5, 4);
    client_->addToCell(endLabel_, 4, 5);
    client_->addToCell(endDate_, 5, 5);
    client_->addToCell(buttonCanvas_, 3, 8, 3, 1);
    buttonCanvas_->addToCell(filterButton_, 1, 1);
    buttonCanvas_->addToCell(closeButton_, 3, 1);
    buttonCanvas_->addToCell(helpButton_, 5, 1);
    for (int row = 1; row <= 9; ++row) {
        client_->setDefaultRowHeight(row, row == 4);
    }
    for (int column = 1; column <= 7; ++column) {
        client_->setDefaultColumnWidth(column, column >= 3 && column <= 5);
    }
    // The end date keeps its place while hidden, so the window does not change its layout.
    for (QWidget* widget : {static_cast<QWidget*>(endLabel_), static_cast<QWidget*>(endDate_)}) {
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
    }
}

int FileFilterWindow::showModally() {
    keepBefore_->setFocus();
    return ShowModallyOverOwner(*this, owner_);
}

// Empty until a radio button has been checked; none is checked when the window opens.
std::optional<KeptRange> FileFilterWindow::chosenRange() const {
    if (keepBefore_->isChecked()) {
        return KeptRange::Before;
    }
    if (keepBetween_->isChecked()) {
        return KeptRange::Between;
    }
    if (keepAfter_->isChecked()) {
        return KeptRange::After;
    }
    return std::nullopt;
}

void FileFilterWindow::rangeChosen() {
    const bool between = keepBetween_->isChecked();
    endLabel_->setVisible(between);
    endDate_->setVisible(between);
    endDate_->setEnabled(between);
    filterButton_->setEnabled(true);
    // From the first choice of a range on, Enter filters. A checked radio button in the exclusive
    // group cannot be unchecked, so Close never becomes the default again.
    closeButton_->setDefault(false);
    filterButton_->setDefault(true);
}

bool FileFilterWindow::command(platform::Frame&, const platform::CommandEvent& event) {
    switch (event.id) {
    case kFilterId:
        // The enabled check makes Enter in a date entry do nothing until a range is chosen. It
        // also does nothing while a filter has disabled the button.
        if (filterButton_->isEnabled()) {
            filterPressed();
        }
        break;
    case kCloseId:
        close();
        break;
    case kHelpId:
        platform::ShowHelpPanel(kHelpPanel);
        break;
    default:
        break;
    }
    return false;
}

void FileFilterWindow::refuse(const char* text) {
    // The window stays open for a correction; the box stands over it, not behind it.
    platform::Tell(this, QString::fromLatin1(text), platform::MessageButtons::Ok,
                   platform::MessageIcon::Error);
}

// Checks run in this order: a range is chosen, the start date parses, for Between the end date
// parses, then end is later than start. The first failure refuses and leaves the window open for a
// correction.
void FileFilterWindow::filterPressed() {
    const std::optional<KeptRange> range = chosenRange();
    if (!range) {
        refuse("You must specify how you want to filter the files.");
        return;
    }
    const std::optional<YmdDate> start =
        ParseFilterDate(startDate_->text().trimmed().toStdString());
    if (!start) {
        refuse("You must specify a valid date for the start date");
        return;
    }
    std::optional<YmdDate> end;
    if (*range == KeptRange::Between) {
        end = ParseFilterDate(endDate_->text().trimmed().toStdString());
        if (!end) {
            refuse("You must specify a valid date for the end date");
            return;
        }
    }

    std::string question;
    switch (*range) {
    case KeptRange::Before:
        question = "You are about to remove all files after " + FilterDateText(*start);
        break;
    case KeptRange::Between:
        // Equal dates are refused too; for example, start 1 June 1999 with end 1 June 1999 gets
        // this message.
        if (*end <= *start) {
            refuse("The end date must be later than the begin date.");
            return;
        }
        question = "You are about to remove all files before " + FilterDateText(*start) +
                   " and after " + FilterDateText(*end);
        break;
    case KeptRange::After:
        question = "You are about to remove all files before " + FilterDateText(*start);
        break;
    }
    question += ".  Do you wish to continue?";
    // No, Cancel or dismissing the box all return without removing anything, and the window stays
    // open.
    if (platform::Tell(this, QString::fromStdString(question),
                       platform::MessageButtons::YesNoCancel,
                       platform::MessageIcon::Question) != platform::MessageResult::Yes) {
        return;
    }

    filterButton_->setEnabled(false); // one filter at a time
    // For Before and After, end is passed as 0, which FileLeaves never reads for those ranges.
    const int removed = removeFilesOutside(*range, *start, end.value_or(0));
    platform::Tell(this,
                   QString::number(removed) + (removed > 1 ? QStringLiteral(" files were removed.")
                                                           : QStringLiteral(" file was removed.")),
                   platform::MessageButtons::Ok, platform::MessageIcon::Information);
    // The window closes after the report whatever the number of files removed.
    close();
}

int FileFilterWindow::removeFilesOutside(KeptRange range, YmdDate start, YmdDate end) {
    // The function has no early return, so the wait cursor set here is always restored before
    // returning.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::unordered_set<std::string> leaving;
    {
        // The lock covers only reading the group's entries. The paths are copied into `leaving`,
        // so no pointer into the group is used after the lock is released.
        std::lock_guard lock(g_listGroupsMutex);
        // When the group cannot be resolved, nothing is collected and no removal or tree refill
        // takes place.
        if (const ListGroup* group = ResolveListGroup(group_)) {
            for (const FileEntry* entry : group->files) {
                if (FileLeaves(range, entry->fileDate, start, end)) {
                    leaving.insert(entry->path);
                }
            }
        }
    }
    FileRemoval removal;
    // With no file outside the range, the group and the tree are left untouched.
    if (!leaving.empty()) {
        removal = RemoveFilesFromListGroup(group_, leaving);
        // The tree's nodes stand for the records just freed: it is refilled before anything
        // else can draw it.
        mainWindow_.fillTreePane();
    }
    removedWholeList_ = removal.groupRemoved;
    QApplication::restoreOverrideCursor();
    return removal.filesRemoved;
}
