// The file filter window, opened from the digest information window: the ranges kept with their
// bounds, the refusals of bad dates, the question, the report, and the whole list removed.

#include "mail_lists_fixture.h"

#include "windows/child_windows.h"
#include "windows/digest_info_window.h"
#include "windows/file_filter_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <optional>

namespace {

using platform::MessageResult;
using testing_support::ClickControl;
using testing_support::TypeInto;
using testing_support::WhenShown;

const std::string kGarden = MailMessage::kGardenList;
// Files of the garden list as stored before any filtering, in storage order. shared.txt also
// belongs to the chess list, which lets the tests check that removal touches only the garden list.
const std::vector<std::string> kAllGardenFiles = {"g1.txt", "g2.txt", "g3.txt", "shared.txt",
                                                  "g4.txt"};

// One table row: the range radio to click, the dates typed, the answer queued when the question is
// expected, every box expected, the garden files left afterwards, and whether the filter window is
// still open after Filter.
struct FilterCase {
    const char* name;
    int radio;
    QString start;
    QString end;
    std::optional<MessageResult> answer; // to the question, when it is asked
    std::vector<QString> boxes;          // every box shown, in order
    std::vector<std::string> kept;       // the garden list's files afterwards
    bool windowStaysOpen;                // for a correction, or after No
};

// Names each row in test output instead of printing its bytes.
void PrintTo(const FilterCase& row, std::ostream* out) {
    *out << row.name;
}

// Radio ids of the three ranges. Keep before removes the later files, keep between removes both
// outer sides, and keep after removes the earlier files.
constexpr int kBefore = FileFilterWindow::kKeepBeforeId;
constexpr int kBetween = FileFilterWindow::kKeepBetweenId;
constexpr int kAfter = FileFilterWindow::kKeepAfterId;

// Builds the confirmation text around the range words, so each row gives only the part that
// differs, which names the side being removed.
QString Question(const char* range) {
    return QStringLiteral("You are about to remove all files ") + QLatin1String(range) +
           QStringLiteral(".  Do you wish to continue?");
}

class FileFilterTest : public MailListsTest {
protected:
    // Opens the digest information window of the garden list and in it the file filter, and
    // runs `user` in the filter. Returns whether the digest information window was still open
    // after the filter closed.
    bool withFilter(std::function<void(FileFilterWindow&)> user, bool filterMayStayOpen = false) {
        bool digestOpenAfter = false;
        // The file filter handler is set up only once the digest window is shown, just before its
        // filter button is clicked from inside that window's handler.
        WhenShown<DigestInfoWindow>(
            [&](DigestInfoWindow& digest) {
                WhenShown<FileFilterWindow>(user, filterMayStayOpen);
                ClickControl(digest, DigestInfoWindow::kFilterFilesId);
                // The digest window closes by itself when the filter removed every file of its
                // list. Only if it is still open is the file count read and OK pressed.
                digestOpenAfter = digest.isVisible();
                if (digestOpenAfter) {
                    fileCountAfter = FileCountShown(digest);
                    ClickControl(digest, DigestInfoWindow::kOkId);
                }
            },
            true);
        // Selects the garden list node first, so the command that follows opens the digest window
        // for that list.
        click(listNode(kGarden));
        main().dispatchCommand(10086);
        return digestOpenAfter;
    }

    // What the digest information window said beside "Number of files:" after the filter.
    QString fileCountAfter;
};

class FilterTableTest : public FileFilterTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterTableTest, RemovesTheFilesOutsideTheRange) {
    const FilterCase& row = GetParam();
    readGardenAndChess();
    // Rows refused before the question carry no answer, so nothing is queued for them.
    if (row.answer) {
        dialogs.answerMessage(*row.answer);
    }
    bool filterOpenAfter = false;
    const bool digestOpenAfter = withFilter(
        [&](FileFilterWindow& filter) {
            ClickControl(filter, row.radio);
            TypeInto(filter, FileFilterWindow::kStartDateId, row.start);
            // The end date is typed only for the between range; the other rows leave that entry
            // untouched.
            if (row.radio == kBetween) {
                TypeInto(filter, FileFilterWindow::kEndDateId, row.end);
            }
            ClickControl(filter, FileFilterWindow::kFilterId);
            // Read right after Filter. The window stays open for a refused date or a No or Cancel
            // answer, and closes once files are removed.
            filterOpenAfter = filter.isVisible();
        },
        true);
    EXPECT_EQ(messageTexts(), row.boxes);
    EXPECT_EQ(filterOpenAfter, row.windowStaysOpen);
    EXPECT_EQ(storedFiles(kGarden), row.kept);
    // When every garden file is removed, the digest window and the garden node must both go with
    // the list.
    EXPECT_EQ(digestOpenAfter, !row.kept.empty()) << "the window closes with its list";
    if (digestOpenAfter) {
        // The count shown follows the files kept: three kept in the first row shows "3".
        EXPECT_EQ(fileCountAfter, QString::number(row.kept.size())) << "the count follows";
    }
    EXPECT_EQ(listNode(kGarden) != nullptr, !row.kept.empty()) << "the tree follows";
    // The chess list keeps its share of the file the two lists have in common.
    EXPECT_EQ(storedFiles(MailMessage::kChessList),
              (std::vector<std::string>{"c1.txt", "shared.txt"}));
    // Every window the test opened is closed again by the end.
    EXPECT_TRUE(ChildWindows().empty());
}

// Five garden files in total. Keep before with a start date removes 2 and keeps 3, so the start
// date itself is kept. Keep after removes 4 and keeps 1. Zero removed still reads "0 file was
// removed", singular like one. Several written date forms are accepted. Equal or reversed bounds,
// a missing year or day, an empty entry and unparsable text are refused with no question asked. No
// and Cancel keep every file and the window.
INSTANTIATE_TEST_SUITE_P(
    Rows, FilterTableTest,
    ::testing::Values(FilterCase{"BeforeKeepsTheStartDate",
                                 kBefore,
                                 "05/05/1999",
                                 "",
                                 MessageResult::Yes,
                                 {Question("after May 05, 1999"), "2 files were removed."},
                                 {"g1.txt", "g2.txt", "g3.txt"},
                                 false},
                      FilterCase{"BetweenKeepsBothBounds",
                                 kBetween,
                                 "05/03/1999",
                                 "7 May 1999",
                                 MessageResult::Yes,
                                 {Question("before May 03, 1999 and after May 07, 1999"),
                                  "2 files were removed."},
                                 {"g2.txt", "g3.txt", "shared.txt"},
                                 false},
                      FilterCase{"AfterKeepsTheStartDate",
                                 kAfter,
                                 "5/10/1999",
                                 "",
                                 MessageResult::Yes,
                                 {Question("before May 10, 1999"), "4 files were removed."},
                                 {"g4.txt"},
                                 false},
                      FilterCase{"OneFileIsSingular",
                                 kBefore,
                                 "05/07/1999",
                                 "",
                                 MessageResult::Yes,
                                 {Question("after May 07, 1999"), "1 file was removed."},
                                 {"g1.txt", "g2.txt", "g3.txt", "shared.txt"},
                                 false},
                      FilterCase{"NoFileIsSingularToo",
                                 kAfter,
                                 "04/30/1999",
                                 "",
                                 MessageResult::Yes,
                                 {Question("before Apr 30, 1999"), "0 file was removed."},
                                 kAllGardenFiles,
                                 false},
                      FilterCase{"TheWholeList",
                                 kAfter,
                                 "1999-12-31",
                                 "",
                                 MessageResult::Yes,
                                 {Question("before Dec 31, 1999"), "5 files were removed."},
                                 {},
                                 false},
                      FilterCase{"EqualDates",
                                 kBetween,
                                 "05/03/1999",
                                 "05/03/1999",
                                 std::nullopt,
                                 {"The end date must be later than the begin date."},
                                 kAllGardenFiles,
                                 true},
                      FilterCase{"ReversedDates",
                                 kBetween,
                                 "05/07/1999",
                                 "05/03/1999",
                                 std::nullopt,
                                 {"The end date must be later than the begin date."},
                                 kAllGardenFiles,
                                 true},
                      FilterCase{"StartWithoutYear",
                                 kBefore,
                                 "5/3",
                                 "",
                                 std::nullopt,
                                 {"You must specify a valid date for the start date"},
                                 kAllGardenFiles,
                                 true},
                      FilterCase{"StartWithoutDay",
                                 kAfter,
                                 "May 1999",
                                 "",
                                 std::nullopt,
                                 {"You must specify a valid date for the start date"},
                                 kAllGardenFiles,
                                 true},
                      FilterCase{"EndWithoutDay",
                                 kBetween,
                                 "05/03/1999",
                                 "05/1999",
                                 std::nullopt,
                                 {"You must specify a valid date for the end date"},
                                 kAllGardenFiles,
                                 true},
                      FilterCase{"EmptyStart",
                                 kAfter,
                                 "",
                                 "",
                                 std::nullopt,
                                 {"You must specify a valid date for the start date"},
                                 kAllGardenFiles,
                                 true},
                      FilterCase{"UnparsableEnd",
                                 kBetween,
                                 "05/03/1999",
                                 "soon",
                                 std::nullopt,
                                 {"You must specify a valid date for the end date"},
                                 kAllGardenFiles,
                                 true},
                      FilterCase{"AnsweredNo",
                                 kBefore,
                                 "05/05/1999",
                                 "",
                                 MessageResult::No,
                                 {Question("after May 05, 1999")},
                                 kAllGardenFiles,
                                 true},
                      FilterCase{"AnsweredCancelOrClosed",
                                 kBefore,
                                 "05/05/1999",
                                 "",
                                 MessageResult::Cancel,
                                 {Question("after May 05, 1999")},
                                 kAllGardenFiles,
                                 true}),
    [](const ::testing::TestParamInfo<FilterCase>& row) { return std::string(row.param.name); });

TEST_F(FileFilterTest, TheQuestionAndTheReportAreBoxesOfTheFilter) {
    // Yes is queued for the question so that the removal runs and the report box follows it.
    readGardenAndChess();
    dialogs.answerMessage(MessageResult::Yes);
    withFilter([&](FileFilterWindow& filter) {
        ClickControl(filter, kBefore);
        TypeInto(filter, FileFilterWindow::kStartDateId, "05/05/1999");
        ClickControl(filter, FileFilterWindow::kFilterId);
    });
    // Exactly two boxes, the question and then the report; their kinds are checked beyond their
    // texts.
    ASSERT_EQ(dialogs.messages().size(), 2u);
    const auto question = dialogs.messages()[0];
    // The question offers Yes, No and Cancel, which is why the Cancel row above is answered like
    // No.
    EXPECT_EQ(question.buttons, platform::MessageButtons::YesNoCancel);
    EXPECT_EQ(question.icon, platform::MessageIcon::Question);
    EXPECT_EQ(question.title, QStringLiteral("Vivadezi"));
    const auto report = dialogs.messages()[1];
    EXPECT_EQ(report.buttons, platform::MessageButtons::Ok);
    EXPECT_EQ(report.icon, platform::MessageIcon::Information);
    // The threads of the removed files left the tree before the report was shown.
    EXPECT_EQ(threadSubjects(kGarden), (std::vector<std::string>{"Roses", "Seeds", "Tulips"}));
}

TEST_F(FileFilterTest, TheRangeChosenShowsTheEndDateOnlyForBetween) {
    readGardenAndChess();
    withFilter([&](FileFilterWindow& filter) {
        // No range is chosen on opening, so Filter is disabled and Close is the default button.
        EXPECT_EQ(filter.windowTitle(), QStringLiteral("File Filter"));
        auto* filterButton =
            platform::FindControl<QPushButton>(&filter, FileFilterWindow::kFilterId);
        auto* closeButton = platform::FindControl<QPushButton>(&filter, FileFilterWindow::kCloseId);
        auto* end = platform::FindControl<QLineEdit>(&filter, FileFilterWindow::kEndDateId);
        auto* endLabel = platform::FindControl<QLabel>(&filter, FileFilterWindow::kEndLabelId);
        // No range yet: nothing to filter.
        EXPECT_FALSE(filterButton->isEnabled());
        EXPECT_TRUE(closeButton->isDefault());
        // Between is visited twice, so the end date must hide after Before and After and show
        // again afterwards. Filter stays enabled and the default for every range.
        for (int radio : {kBefore, kBetween, kAfter, kBetween}) {
            ClickControl(filter, radio);
            const bool between = radio == kBetween;
            EXPECT_EQ(end->isVisible(), between) << radio;
            EXPECT_EQ(end->isEnabled(), between) << radio;
            EXPECT_EQ(endLabel->isVisible(), between) << radio;
            EXPECT_TRUE(filterButton->isEnabled());
            EXPECT_TRUE(filterButton->isDefault());
            EXPECT_FALSE(closeButton->isDefault());
        }
        // A date entry holds at most 30 characters.
        TypeInto(filter, FileFilterWindow::kStartDateId, QString(35, QLatin1Char('1')));
        EXPECT_EQ(platform::FindControl<QLineEdit>(&filter, FileFilterWindow::kStartDateId)
                      ->text()
                      .size(),
                  30);
        ClickControl(filter, FileFilterWindow::kCloseId);
    });
    // Closing without filtering asks nothing and leaves every garden file stored.
    EXPECT_TRUE(dialogs.asked().empty());
    EXPECT_EQ(storedFiles(kGarden), kAllGardenFiles);
}

TEST_F(FileFilterTest, KeepBeforeNeverReadsTheHiddenEndDate) {
    readGardenAndChess();
    dialogs.answerMessage(MessageResult::Yes);
    withFilter([&](FileFilterWindow& filter) {
        ClickControl(filter, kBetween);
        // Text that would be refused as an end date sits in the hidden end entry while keep before
        // is chosen.
        TypeInto(filter, FileFilterWindow::kEndDateId, "no date at all");
        ClickControl(filter, kBefore);
        TypeInto(filter, FileFilterWindow::kStartDateId, "05/05/1999");
        ClickControl(filter, FileFilterWindow::kFilterId);
    });
    // Only the question and the report appear, so the hidden end date was never checked and caused
    // no error box.
    EXPECT_EQ(messageTexts(),
              (std::vector<QString>{Question("after May 05, 1999"), "2 files were removed."}));
}

} // namespace
