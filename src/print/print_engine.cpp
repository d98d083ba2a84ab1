/*
 * Drives a print job over a PrintItDevice: Run lays out pages, asks the job's formatLine callback
 * for lines until it signals the end, and ends each page once the cursor passes the last line
 * position. Pages start lazily: layOutPage only stores the header and footer texts, and the first
 * PrintItTextOut on the page starts the device page and draws them, so a page without text is
 * never sent. Callbacks return -2 to end the job and -3 to end the page. A failure aborts the
 * whole document and returns a PRINTERR code, whose text PrintErrText finds.
 */
#include "print/print_engine.h"

#include "print/characters.h"

#include <algorithm>

namespace {

// Only the low 29 bits select a code; IsPrintErr and PrintErrText ignore the bits above.
constexpr std::uint32_t kCodeBits = 0x1FFFFFFF;

// The texts of the codes, by their low 29 bits.
const char* const kCodeTexts[] = {
    nullptr,
    "All PRINTERR codes are greater than this one",
    "Unable to GlobalLock the PRINTDLG hDevNames structure",
    "SetAbort function returned error code",
    "Unable to create Abort Dialog",
    "StartDoc function returned error code",
    "StartPage function returned error code",
    "EndPage function returned error code",
    "PRINTDLG.hDC field was NULL",
    "FormatLine function NULL",
    "Incorrect structure size",
    "Vertical margins overlap",
    "All PRINTERR codes less than this one",
};

// A margin in device pixels: hundredths of a millimetre become thousandths of an inch first.
int MarginPixels(int margin, bool inHundredthsOfMillimetres, int dotsPerInch) {
    // Example: 2540 hundredths of a millimetre are 1000 thousandths of an inch, 300 pixels at 300
    // dpi; long long keeps the products from overflowing, and division truncates.
    long long thousandths = margin;
    if (inHundredthsOfMillimetres) {
        thousandths = thousandths * 1000 / 2540;
    }
    return static_cast<int>(thousandths * dotsPerInch / 1000);
}

// One run of PrintIt.
class Run {
public:
    explicit Run(PrintItJob& job) : job_(job), device_(*job.device) {}

    PRINTERR run() {
        // The document starts first, since the page area and line height are read from the device.
        if (!device_.startDocument(job_.documentName)) {
            return fail(kPrintErrStartDoc);
        }
        area_ = pageArea();
        job_.lineHeight = device_.lineHeight();
        job_.pageNumber = 0;
        for (;;) {
            bool endJob = false;
            // Before the first line of a page the page is laid out; on later lines beforeLine is
            // asked with a null area instead.
            if (!job_.page.laidOut) {
                if (const PRINTERR failure = layOutPage(endJob)) {
                    return fail(failure);
                }
                if (endJob) {
                    break;
                }
            } else if (job_.beforeLine) {
                const int result = job_.beforeLine(job_, nullptr);
                if (result == -2) {
                    break;
                }
                // -3 from beforeLine ends the page without asking formatLine for a line; the next
                // turn lays out a new page.
                if (result == -3) {
                    if (const PRINTERR failure = endPage(endJob)) {
                        return fail(failure);
                    }
                    if (endJob) {
                        break;
                    }
                    continue;
                }
            }
            const int result = job_.formatLine(job_);
            // A failure set by PrintItTextOut, such as a page that would not start, outranks
            // formatLine's result.
            if (job_.page.failure) {
                return fail(job_.page.failure);
            }
            if (result == -2) {
                break;
            }
            if (result == -3) {
                // Moving the cursor just past the last line position makes the check below end the
                // page.
                job_.currentY = lastLineY_ + 1;
            }
            // formatLine advances currentY; once it passes lastLineY_ no further line fits on the
            // page.
            if (job_.currentY > lastLineY_) {
                if (const PRINTERR failure = endPage(endJob)) {
                    return fail(failure);
                }
                if (endJob) {
                    break;
                }
            }
        }
        bool ignored = false;
        // Ends the last page; whether it asks to end the job no longer matters.
        if (const PRINTERR failure = endPage(ignored)) {
            return fail(failure);
        }
        if (!device_.endDocument()) {
            // A failed end of document is reported as an end-page failure.
            return fail(kPrintErrEndPage);
        }
        job_.device = nullptr;
        return 0;
    }

private:
    // The sheet less the margins.
    PageArea pageArea() const {
        const PrintItDevice::Measures sheet = device_.measures();
        // Without margins the area is the whole sheet.
        PageArea area{0, 0, sheet.width, sheet.height};
        if (const PageMargins* margins = job_.margins) {
            const bool mm = margins->inHundredthsOfMillimetres;
            area.left = MarginPixels(margins->left, mm, sheet.dpiX);
            area.right -= MarginPixels(margins->right, mm, sheet.dpiX);
            area.top = MarginPixels(margins->top, mm, sheet.dpiY);
            area.bottom -= MarginPixels(margins->bottom, mm, sheet.dpiY);
        }
        return area;
    }

    // Lays the next page out: its text area, its header and footer texts, where its lines go.
    // The page itself starts with its first line (PrintItTextOut).
    PRINTERR layOutPage(bool& endJob) {
        job_.left = area_.left;
        job_.top = area_.top;
        job_.right = area_.right;
        job_.bottom = area_.bottom;
        // A -2 here ends the job before anything of the page is laid out or counted.
        if (job_.beforeLine && job_.beforeLine(job_, &area_) == -2) {
            endJob = true;
            return 0;
        }
        job_.page.laidOut = true;
        job_.page.started = false;
        job_.page.slotTexts.clear();
        job_.lineHeight = device_.lineHeight();
        // Taken back in endPage or fail when the page never starts, so page numbers count printed
        // pages only.
        ++job_.pageNumber;
        // Each band is as tall as its tallest slot; header slots hang from the top, footer slots
        // stand on the bottom.
        const int header = std::max({slot(job_.top, job_.headerLeft, kSlotHeaderLeft),
                                     slot(job_.top, job_.headerCentre, kSlotHeaderCentre),
                                     slot(job_.top, job_.headerRight, kSlotHeaderRight)});
        const int footer = std::max({slot(job_.bottom, job_.footerLeft, kSlotFooterLeft),
                                     slot(job_.bottom, job_.footerCentre, kSlotFooterCentre),
                                     slot(job_.bottom, job_.footerRight, kSlotFooterRight)});
        job_.top += header;
        job_.bottom -= footer;
        job_.currentY = job_.top;
        // Example: top 100 after the header, bottom 1000 after the footer, line height 50:
        // lastLineY_ is 950, the last y where a whole line still fits.
        lastLineY_ = job_.bottom - job_.lineHeight;
        if (lastLineY_ < job_.currentY) {
            // The margins, header and footer leave no room for a single line.
            return kPrintErrMarginsOverlap;
        }
        return 0;
    }

    // Asks a slot for its text and places it; returns the slot's height.
    int slot(int y, const SlotCallback& callback, int code) {
        if (!callback) {
            return 0;
        }
        std::string text;
        const int result = callback(job_, text);
        if (result == -2) {
            return 0;
        }
        // Any other result is taken as the slot's height, with no text placed.
        if (result != -1) {
            return result;
        }
        // A text wider than the text area is shortened to fit, with an ellipsis, rather than
        // running off the sheet.
        text = ElideToWidth(text, job_.right - job_.left, [this](std::string_view part) {
            return device_.textExtent(part).width;
        });
        const PrintItDevice::Extent extent = device_.textExtent(text);
        int x = job_.left;
        // Clearing the kSlotFooterLeft bit lets footer codes share the header cases; left slots
        // keep x at the left edge.
        switch (code & ~kSlotFooterLeft) {
        case kSlotHeaderCentre:
            // Example: left 100, right 1100, text 200 wide: x = 100 + 500 - 100 = 500.
            x = job_.left + (job_.right - job_.left) / 2 - extent.width / 2;
            break;
        case kSlotHeaderRight:
            x = job_.right - extent.width;
            break;
        }
        // Where not even the ellipsis fits, it starts at the left edge, not in the margin.
        x = std::max(x, job_.left);
        const bool footer = (code & kSlotFooterLeft) != 0;
        // A footer text is placed its height above y so it ends at the bottom edge; texts are only
        // stored here and drawn when the page starts.
        job_.page.slotTexts.push_back({x, footer ? y - extent.height : y, std::move(text)});
        return extent.height;
    }

    // Ends the page that is laid out; a page that never started is forgotten.
    PRINTERR endPage(bool& endJob) {
        if (!job_.page.laidOut) {
            return 0;
        }
        job_.page.laidOut = false;
        // A page that received no text sends nothing to the device.
        if (!job_.page.started) {
            --job_.pageNumber;
            return 0;
        }
        job_.page.started = false;
        // A -2 from pageEnding still lets this page end on the device; the job stops after it.
        if (job_.pageEnding && job_.pageEnding(job_) == -2) {
            endJob = true;
        }
        if (!device_.endPage()) {
            return kPrintErrEndPage;
        }
        return 0;
    }

    // A failure drops the whole document.
    PRINTERR fail(PRINTERR code) {
        job_.lastError = device_.lastError();
        job_.lastErrorText = device_.lastErrorText();
        device_.abortDocument();
        if (job_.page.laidOut && !job_.page.started) {
            --job_.pageNumber;
        }
        job_.page.laidOut = false;
        job_.page.started = false;
        job_.device = nullptr;
        return code;
    }

    PrintItJob& job_;
    PrintItDevice& device_;
    PageArea area_;
    int lastLineY_ = 0;
};

} // namespace

bool IsPrintErr(std::uint32_t value) {
    const std::uint32_t index = value & kCodeBits;
    // Codes 2 through 11 have texts; entry 0 has none, and entries 1 and 12 mark the bounds.
    return index >= 2 && index <= 11;
}

const char* PrintErrText(std::uint32_t code) {
    return IsPrintErr(code) ? kCodeTexts[code & kCodeBits] : "Unknown Error";
}

PRINTERR PrintIt(PrintItJob& job) {
    // Checked before anything else, so a job whose size differs is left untouched.
    if (job.structureSize != sizeof(PrintItJob)) {
        return kPrintErrStructureSize;
    }
    job.lastError = 0;
    job.lastErrorText.clear();
    if (!job.device) {
        return kPrintErrNoDevice;
    }
    if (!job.formatLine) {
        return kPrintErrNoFormatLine;
    }
    // Clears page state left by an earlier run of the same job.
    job.page = PrintItJob::Page{};
    return Run(job).run();
}

bool PrintItTextOut(PrintItJob& job, int x, int y, std::string_view text) {
    if (!job.device || job.page.failure) {
        return false;
    }
    PrintItJob::Page& page = job.page;
    // The first text on a laid-out page starts the device page, calls pageStarted, then draws the
    // stored header and footer texts before this text.
    if (page.laidOut && !page.started) {
        if (!job.device->startPage()) {
            // Kept in the page so that Run fails the document once formatLine returns.
            page.failure = kPrintErrStartPage;
            return false;
        }
        page.started = true;
        if (job.pageStarted) {
            job.pageStarted(job);
        }
        for (const PrintItJob::PendingSlot& slot : page.slotTexts) {
            job.device->textOut(slot.x, slot.y, slot.text);
        }
    }
    // Text arriving outside a started page is not drawn and reports false.
    if (!page.started) {
        return false;
    }
    job.device->textOut(x, y, text);
    return true;
}
