// The print engine on a device that keeps what it is given: pages, margins, header and footer
// slots, the codes of every failure, and what a failed job leaves.

#include "fake_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A job that prints `lines` numbered lines ("line 1", ...), ending each page after every line
// when `pagePerLine` is set.
struct LinesJob {
    // The callback captures this, so a LinesJob must stay where it was made: a copy's callback
    // would still count lines in the original. Returning -2 once every line is printed ends the
    // job, -1 goes on to the next line, and -3 ends the page after the line.
    explicit LinesJob(FakeDevice& device, int lines, bool pagePerLine = false) {
        job.device = &device;
        job.documentName = "Test document";
        job.formatLine = [this, lines, pagePerLine](PrintItJob& current) {
            if (printed == lines) {
                return -2;
            }
            ++printed;
            // Each line is drawn at the text area's left edge and the current height, which then
            // moves down by one line height (100 dots on the fake device).
            PrintItTextOut(current, current.left, current.currentY,
                           "line " + std::to_string(printed));
            current.currentY += current.lineHeight;
            return pagePerLine ? -3 : -1;
        };
    }
    PrintItJob job;
    int printed = 0;
};

// The texts of one page, in the order they were drawn.
std::vector<std::string> Texts(const std::vector<PrintedText>& page) {
    std::vector<std::string> texts;
    for (const PrintedText& printed : page) {
        texts.push_back(printed.text);
    }
    return texts;
}

// Bound with a fixed text through std::bind, this makes a slot callback that always shows that
// text. Returning -1 shows it, while a slot that returns 0 draws nothing.
int TextSlot(PrintItJob&, std::string& text, const char* value) {
    text = value;
    return -1;
}

} // namespace

// With no lines, the first formatLine call returns -2, so no page is started. The document is
// still ended under its name, and the page number stays 0.
TEST(PrintEngine, AJobWithoutALinePrintsNoPage) {
    FakeDevice device;
    LinesJob lines(device, 0);
    EXPECT_EQ(PrintIt(lines.job), 0u);
    EXPECT_TRUE(device.pages.empty());
    EXPECT_TRUE(device.ended);
    EXPECT_EQ(device.documentName(), "Test document");
    EXPECT_EQ(lines.job.pageNumber, 0);
    EXPECT_EQ(lines.job.device, nullptr); // every job needs a device of its own
}

// The last field says the margins are in hundredths of a millimetre rather than thousandths of an
// inch. The fake sheet is 6000 by 8000 dots at 600 dpi, so 1000 thousandths give 600 dots, right
// is 6000 - 600 = 5400 and bottom is 8000 - 600 = 7400. In the third case, 2000 gives 1200 dots,
// so right is 4800.
TEST(PrintEngine, MarginsAreLeftOutInDevicePixels) {
    struct Case {
        const char* name;
        PageMargins margins;
        int left, top, right, bottom;
    };
    const std::vector<Case> cases = {
        {"one inch in thousandths at 600 dpi",
         {1000, 1000, 1000, 1000, false},
         600,
         600,
         5400,
         7400},
        {"one inch in hundredths of a millimetre",
         {2540, 2540, 2540, 2540, true},
         600,
         600,
         5400,
         7400},
        {"each side its own", {500, 250, 2000, 0, false}, 300, 150, 4800, 8000},
        // 1 mm is 39 thousandths of an inch (integer division), 23 pixels.
        {"one millimetre", {100, 100, 100, 100, true}, 23, 23, 5977, 7977},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice device;
        LinesJob lines(device, 1);
        lines.job.margins = &c.margins;
        ASSERT_EQ(PrintIt(lines.job), 0u);
        EXPECT_EQ(lines.job.left, c.left);
        EXPECT_EQ(lines.job.top, c.top);
        EXPECT_EQ(lines.job.right, c.right);
        EXPECT_EQ(lines.job.bottom, c.bottom);
        ASSERT_EQ(device.pages.size(), 1u);
        // LinesJob sets no slots, so the first text drawn is the body's first line, at the area's
        // top-left corner.
        EXPECT_EQ(device.pages[0][0], (PrintedText{c.left, c.top, "line 1"}));
    }
    // Without margins the whole sheet is the text area.
    FakeDevice device;
    LinesJob lines(device, 1);
    ASSERT_EQ(PrintIt(lines.job), 0u);
    EXPECT_EQ(device.pages[0][0], (PrintedText{0, 0, "line 1"}));
    EXPECT_EQ(lines.job.right, 6000);
}

// The area runs from 600 to 5400 across, so centred texts sit about x = 3000 and are 10 dots per
// character wide. "Page 1" is 60 wide, so it starts at 2970, and the 80-dot slot height puts it at
// 7400 - 80.
TEST(PrintEngine, HeaderAndFooterSlotsStandInTheirPlacesOnEveryPage) {
    FakeDevice device;
    LinesJob lines(device, 100); // 100-dot lines: 66 fit between header and footer
    const PageMargins margins{1000, 1000, 1000, 1000, false}; // area 600..5400 by 600..7400
    lines.job.margins = &margins;
    using namespace std::placeholders;
    lines.job.headerLeft = std::bind(TextSlot, _1, _2, "left");
    lines.job.headerCentre = std::bind(TextSlot, _1, _2, "Test document");
    lines.job.headerRight = std::bind(TextSlot, _1, _2, "right");
    lines.job.footerCentre = [](PrintItJob& job, std::string& text) {
        text = "Page " + std::to_string(job.pageNumber);
        return -1;
    };
    // This slot shows nothing, so only four slot texts come before the body. That is why the body
    // begins at index 4.
    lines.job.footerRight = [](PrintItJob&, std::string&) { return 0; }; // nothing to show
    ASSERT_EQ(PrintIt(lines.job), 0u);
    ASSERT_EQ(device.pages.size(), 2u);
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        const std::vector<PrintedText>& texts = device.pages[page - 1];
        const std::string footer = "Page " + std::to_string(page);
        ASSERT_GE(texts.size(), 5u);
        EXPECT_EQ(texts[0], (PrintedText{600, 600, "left"}));
        EXPECT_EQ(texts[1], (PrintedText{3000 - 65, 600, "Test document"})); // 130 wide
        EXPECT_EQ(texts[2], (PrintedText{5400 - 50, 600, "right"}));
        EXPECT_EQ(texts[3], (PrintedText{3000 - 30, 7400 - 80, footer})); // ends at the bottom
        // The body starts below the header and its last line ends above the footer.
        EXPECT_EQ(texts[4].y, 680);
        EXPECT_LE(texts.back().y + 100, 7400 - 80);
    }
    // Body room is 7320 - 680 = 6640 dots, which holds 66 lines of 100. Of the 100 lines, 66 go on
    // page 1 and 34 on page 2.
    EXPECT_EQ(device.pages[0].size() - 4, 66u);
    EXPECT_EQ(Texts(device.pages[1]).back(), "line 100");
    EXPECT_EQ(lines.job.pageNumber, 2);
}

// A slot text wider than the text area is shortened to fit with an ellipsis ("…", three bytes
// and so 30 dots wide on the fake device), never cutting a character, and stays on the sheet.
TEST(PrintEngine, ASlotTextWiderThanTheAreaIsShortenedToFitWithAnEllipsis) {
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string accent = "\xC3\xA9"; // "é": two bytes, 20 dots
    struct Case {
        const char* name;
        std::string text;
        std::string printed;
    };
    // The margins leave 1200 dots, which is 120 characters. A cut needs room for the 30-dot
    // ellipsis, so 117 x's plus the ellipsis make exactly 1200. Trailing blanks before the cut are
    // dropped. For the accents, 58 × 20 + 30 = 1190 fits, but 59 × 20 + 30 = 1210 does not.
    const Case cases[] = {
        {"fits exactly", std::string(120, 'x'), std::string(120, 'x')},
        {"one character too many", std::string(121, 'x'), std::string(117, 'x') + ellipsis},
        {"far too wide", std::string(500, 'x'), std::string(117, 'x') + ellipsis},
        {"blanks before the cut go", std::string(110, 'x') + std::string(20, ' ') + "y",
         std::string(110, 'x') + ellipsis},
        {"never half a character",
         [&] {
             std::string text;
             for (int i = 0; i < 100; ++i) {
                 text += accent;
             }
             return text;
         }(),
         [&] {
             std::string text;
             for (int i = 0; i < 58; ++i) {
                 text += accent;
             }
             return text + ellipsis;
         }()},
    };
    // Pointers to members let every case run through each of the six slots with the same code.
    const std::pair<const char*, SlotCallback PrintItJob::*> slots[] = {
        {"header left", &PrintItJob::headerLeft},     {"header centre", &PrintItJob::headerCentre},
        {"header right", &PrintItJob::headerRight},   {"footer left", &PrintItJob::footerLeft},
        {"footer centre", &PrintItJob::footerCentre}, {"footer right", &PrintItJob::footerRight},
    };
    for (const Case& c : cases) {
        for (const auto& [slotName, slot] : slots) {
            SCOPED_TRACE(std::string(c.name) + ", " + slotName);
            FakeDevice device;
            LinesJob lines(device, 1);
            // Clearing the centre slots makes the slot under test the first text drawn, which the
            // check on pages[0][0] relies on.
            lines.job.headerCentre = nullptr;
            lines.job.footerCentre = nullptr;
            const PageMargins margins{4000, 0, 4000, 0, false}; // 1200 dots wide: 120 characters
            lines.job.margins = &margins;
            lines.job.*slot = [&c](PrintItJob&, std::string& text) {
                text = c.text;
                return -1;
            };
            ASSERT_EQ(PrintIt(lines.job), 0u);
            ASSERT_FALSE(device.pages.empty());
            const PrintedText& printed = device.pages[0][0];
            EXPECT_EQ(printed.text, c.printed);
            EXPECT_GE(printed.x, 2400);
            // The byte count times 10 is the text's width on the fake device, so the text must lie
            // within the area from 2400 to 3600.
            EXPECT_LE(printed.x + static_cast<int>(printed.text.size()) * 10, 3600);
        }
    }
}

// Eighty lines of 100 dots fill the 8000-dot sheet with no margins exactly. The job must end
// without starting a second, empty page.
TEST(PrintEngine, LinesThatFillAPageExactlyLeaveNoEmptyPageAfterThem) {
    FakeDevice device;
    LinesJob lines(device, 80); // 8000 dots: exactly one page
    ASSERT_EQ(PrintIt(lines.job), 0u);
    ASSERT_EQ(device.pages.size(), 1u);
    EXPECT_EQ(device.pages[0].size(), 80u);
    EXPECT_EQ(lines.job.pageNumber, 1);
}

// Returning -3 ends each page after its line, so each page holds its footer, drawn before the
// body, and then one line.
TEST(PrintEngine, EndingThePageAfterEachLinePutsOneLineOnEachPage) {
    FakeDevice device;
    LinesJob lines(device, 3, true);
    lines.job.footerCentre = [](PrintItJob& job, std::string& text) {
        text = "Page " + std::to_string(job.pageNumber);
        return -1;
    };
    ASSERT_EQ(PrintIt(lines.job), 0u);
    ASSERT_EQ(device.pages.size(), 3u);
    for (int page = 0; page < 3; ++page) {
        EXPECT_EQ(Texts(device.pages[page]),
                  (std::vector<std::string>{"Page " + std::to_string(page + 1),
                                            "line " + std::to_string(page + 1)}));
    }
}

TEST(PrintEngine, OverlappingMarginsAreRefusedBeforeALineIsPrinted) {
    struct Case {
        const char* name;
        PageMargins margins;
        bool withSlots;
    };
    // The sheet is 8000 dots high, a line 100 and a slot text 80; 1000 thousandths of an inch
    // are 600 dots.
    const std::vector<Case> cases = {
        {"margins meet", {0, 6667, 0, 6667, false}, false},
        {"room for less than a line", {0, 6585, 0, 6585, false}, false},
        {"header and footer take the line's room", {0, 6500, 0, 6500, false}, true},
        {"bottom margin above the top one", {0, 10000, 0, 10000, false}, false},
    };
    // Dots are found with integer division. 6667 thousandths give 4000 dots, so top and bottom
    // meet at 4000. 6585 gives 3951 to 4049, which is 98 dots, short of a 100-dot line. 6500 gives
    // 3900 to 4100, but the two 80-dot slots leave only 40. 10000 gives a top of 6000 and a bottom
    // of 2000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice device;
        LinesJob lines(device, 5);
        lines.job.margins = &c.margins;
        if (c.withSlots) {
            using namespace std::placeholders;
            lines.job.headerCentre = std::bind(TextSlot, _1, _2, "name");
            lines.job.footerCentre = std::bind(TextSlot, _1, _2, "Page");
        }
        // The refusal comes before formatLine is called. The document is aborted rather than
        // ended, and the job's device is cleared as on every other outcome.
        EXPECT_EQ(PrintIt(lines.job), kPrintErrMarginsOverlap);
        EXPECT_EQ(lines.printed, 0);
        EXPECT_TRUE(device.pages.empty());
        EXPECT_TRUE(device.aborted);
        EXPECT_EQ(lines.job.device, nullptr);
    }
    // Exactly one line of room is enough.
    FakeDevice device;
    LinesJob lines(device, 2);
    // 6584 thousandths give 3950 dots, so the bottom is 4050 and there are exactly 100 dots of
    // room. The two lines then take one page each.
    const PageMargins oneLine{0, 6584, 0, 6584, false};
    lines.job.margins = &oneLine;
    EXPECT_EQ(PrintIt(lines.job), 0u);
    EXPECT_EQ(device.pages.size(), 2u);
}

TEST(PrintEngine, EveryFailureHasItsCodeAndTextAndDropsTheDocument) {
    using Step = FakeDevice::Step;
    struct Case {
        const char* name;
        Step step;
        int call;
        PRINTERR code;
        const char* text;
        std::size_t pagesStarted;
    };
    const std::vector<Case> cases = {
        {"start of the document", Step::StartDocument, 1, 0xC0000005,
         "StartDoc function returned error code", 0},
        {"first page", Step::StartPage, 1, 0xC0000006, "StartPage function returned error code", 0},
        {"second page", Step::StartPage, 2, 0xC0000006, "StartPage function returned error code",
         1},
        {"end of the first page", Step::EndPage, 1, 0xC0000007,
         "EndPage function returned error code", 1},
        {"end of the last page", Step::EndPage, 2, 0xC0000007,
         "EndPage function returned error code", 2},
        {"end of the document (a full disk)", Step::EndDocument, 1, 0xC0000007,
         "EndPage function returned error code", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice device;
        // The job of 150 lines fills 80 lines on page 1 and 70 on page 2. So a failure at the
        // second StartPage leaves one page begun, and a failure at the end of the document leaves
        // two. A failure while ending the document is reported with the EndPage code.
        device.failAt(c.step, c.call);
        LinesJob lines(device, 150); // two pages
        const PRINTERR result = PrintIt(lines.job);
        EXPECT_EQ(result, c.code);
        EXPECT_STREQ(PrintErrText(result), c.text);
        EXPECT_EQ(device.pages.size(), c.pagesStarted);
        EXPECT_TRUE(device.aborted);
        EXPECT_FALSE(device.ended);
        // The return value carries the engine's code, while lastError and lastErrorText keep what
        // the device itself reported.
        EXPECT_EQ(lines.job.lastError, FakeDevice::kError);
        EXPECT_EQ(lines.job.lastErrorText, FakeDevice::kErrorText);
        EXPECT_EQ(lines.job.device, nullptr);
        EXPECT_FALSE(device.outsideAPage);
    }
}

// All three refusals happen before anything reaches the device, so one device can serve the three
// jobs and still be untouched at the end.
TEST(PrintEngine, AJobThatCannotStartIsRefusedWithItsCode) {
    FakeDevice device;
    LinesJob noDevice(device, 1);
    noDevice.job.device = nullptr;
    EXPECT_EQ(PrintIt(noDevice.job), 0xC0000008u);
    EXPECT_STREQ(PrintErrText(0xC0000008), "PRINTDLG.hDC field was NULL");

    LinesJob noFormatLine(device, 1);
    noFormatLine.job.formatLine = nullptr;
    EXPECT_EQ(PrintIt(noFormatLine.job), 0xC0000009u);
    EXPECT_STREQ(PrintErrText(0xC0000009), "FormatLine function NULL");

    LinesJob wrongSize(device, 1);
    // structureSize must equal sizeof(PrintItJob). A wrong size is refused without writing any
    // field, so lastError keeps 7 and the device is not cleared.
    wrongSize.job.structureSize = sizeof(PrintItJob) - 4;
    wrongSize.job.lastError = 7;
    EXPECT_EQ(PrintIt(wrongSize.job), 0xC000000Au);
    EXPECT_STREQ(PrintErrText(0xC000000A), "Incorrect structure size");
    EXPECT_EQ(wrongSize.job.lastError, 7); // touches nothing else
    EXPECT_EQ(wrongSize.job.device, &device);

    EXPECT_TRUE(device.pages.empty());
    EXPECT_TRUE(device.documentName().empty());
}

// The texts come from the low 29 bits of the code. 0xFFFFFFFF gives 0x1FFFFFFF, which is outside
// the range, and 0 is below it, so both are unknown.
TEST(PrintEngine, OnlyCodesInTheirRangeHaveTexts) {
    struct Case {
        std::uint32_t value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0xC000000B, "Vertical margins overlap"},
        {0x0000000B, "Vertical margins overlap"}, // the low 29 bits decide
        {0xC0000001, "Unknown Error"},            // the bounds are never returned
        {0xC000000C, "Unknown Error"},
        {0, "Unknown Error"},
        {0xFFFFFFFF, "Unknown Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_STREQ(PrintErrText(c.value), c.text);
    }
}

// A finished job clears its device pointer. Each run therefore needs a fresh FakeDevice, and
// running the same job again returns kPrintErrNoDevice.
TEST(PrintEngine, TwoJobsInARowEachWithItsOwnDevice) {
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        FakeDevice device;
        LinesJob lines(device, 3);
        EXPECT_EQ(PrintIt(lines.job), 0u);
        EXPECT_EQ(device.pages.size(), 1u);
        EXPECT_TRUE(device.ended);
    }
    // A job run again without a new device is refused, not printed on a finished one.
    FakeDevice device;
    LinesJob lines(device, 3);
    ASSERT_EQ(PrintIt(lines.job), 0u);
    EXPECT_EQ(PrintIt(lines.job), kPrintErrNoDevice);
}

TEST(PrintEngine, PageCallbacksSeeEachPageAndCanEndTheJob) {
    FakeDevice device;
    LinesJob lines(device, 200);
    std::vector<std::string> events;
    lines.job.beforeLine = [&events](PrintItJob& job, const PageArea* area) {
        if (area) {
            events.push_back("area " + std::to_string(area->bottom));
        }
        // A null area marks a call made for a line rather than for a page. Returning -2 there on
        // page 2 stops the job, which still returns 0 and still ends page 2.
        return job.pageNumber == 2 && !area ? -2 : -1; // ends the job on the second page
    };
    lines.job.pageStarted = [&events](PrintItJob& job) {
        events.push_back("started " + std::to_string(job.pageNumber));
        return 0;
    };
    lines.job.pageEnding = [&events](PrintItJob& job) {
        events.push_back("ending " + std::to_string(job.pageNumber));
        return -1;
    };
    ASSERT_EQ(PrintIt(lines.job), 0u);
    // Each "area" entry comes before its page starts, and its bottom is 8000 because this job has
    // no margins.
    EXPECT_EQ(events, (std::vector<std::string>{"area 8000", "started 1", "ending 1", "area 8000",
                                                "started 2", "ending 2"}));
    EXPECT_EQ(lines.printed, 81); // 80 on the first page, one on the second
}
