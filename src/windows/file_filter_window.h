// The file filter window: removes from one mailing list every file whose file date lies
// outside a range the user gives: keep the files up to a start date, between a start and an
// end date, or from a start date on. The files stay on the disk; only the message lists change.
// Opened by the digest information window's Filter files button.
#pragma once

#include "ldt/ldt.h"
#include "platform/frame.h"
#include "platform/handlers.h"
#include "store/list_group_info.h"

#include <optional>
#include <string>

class MainWindowInterface;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace platform {
class FlyOverHelp;
class MultiCellCanvas;
} // namespace platform

// Which files a filter keeps.
enum class KeptRange { Before, Between, After };

// A date typed into the filter, read the way the list shows dates ("05/03/1999" is 3 May)
// before the other orders mail dates come in; none for a text that is no date, or a date
// without a year or without a day ("May 1999").
std::optional<YmdDate> ParseFilterDate(const std::string& text);
// A date as the filter's question names it: "May 03, 1999".
std::string FilterDateText(YmdDate date);
// Whether a file of that date leaves the list: files dated on a bound stay.
bool FileLeaves(KeptRange range, YmdDate fileDate, YmdDate start, YmdDate end);

class FileFilterWindow : public platform::Frame, private platform::CommandHandler {
    Q_OBJECT
public:
    static constexpr int kId = 10363;
    static constexpr int kClientId = 101;
    static constexpr int kRangeFrameId = 1000;
    static constexpr int kKeepBeforeId = 10366;
    static constexpr int kKeepBetweenId = 10367;
    static constexpr int kKeepAfterId = 10368;
    static constexpr int kStartLabelId = 1;
    static constexpr int kEndLabelId = 10373;
    static constexpr int kStartDateId = 10364;
    static constexpr int kEndDateId = 10365;
    static constexpr int kButtonCanvasId = 10172;
    static constexpr int kFilterId = 10369;
    static constexpr int kCloseId = 10370;
    static constexpr int kHelpId = 10371;
    static constexpr int kHelpPanel = 10363;
    static constexpr int kDateLimit = 30;

    // A filter of the mailing list `group`, over `owner` (the digest information window).
    FileFilterWindow(QWidget* owner, MainWindowInterface& mainWindow, const ListGroupRef& group);
    ~FileFilterWindow() override;

    // Shows the window modally over its owner; returns when it has closed.
    int showModally();
    // After a filter: whether it took the mailing list's last file (the list is gone).
    bool removedWholeList() const { return removedWholeList_; }

    platform::FlyOverHelp* flyOverHelp() const { return flyOver_; }

private:
    bool command(platform::Frame& frame, const platform::CommandEvent& event) override;

    void layOut();
    void rangeChosen();
    std::optional<KeptRange> chosenRange() const;
    void filterPressed();
    // Takes the files outside the range out of the list; returns how many.
    int removeFilesOutside(KeptRange range, YmdDate start, YmdDate end);
    void refuse(const char* text);

    QWidget* owner_;
    MainWindowInterface& mainWindow_;
    ListGroupRef group_;
    platform::MultiCellCanvas* client_;
    QRadioButton* keepBefore_;
    QRadioButton* keepBetween_;
    QRadioButton* keepAfter_;
    QButtonGroup* radios_;
    QLabel* startLabel_;
    QLabel* endLabel_;
    QLineEdit* startDate_;
    QLineEdit* endDate_;
    platform::MultiCellCanvas* buttonCanvas_;
    QPushButton* filterButton_;
    QPushButton* closeButton_;
    QPushButton* helpButton_;
    platform::FlyOverHelp* flyOver_;
    bool removedWholeList_ = false;
};
