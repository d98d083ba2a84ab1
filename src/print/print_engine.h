#pragma once
// The print engine: prints one document on a device. It opens the document, lays pages out
// inside the page set-up's margins, prints up to three header and three footer texts on every
// page, asks the caller's FormatLine for the body lines one at a time, starts and ends pages,
// and reports a failure as one PRINTERR code. It knows nothing of messages: everything it prints
// comes from the callbacks of the job.
//
//   PrintItJob job;
//   job.device = &device;
//   job.formatLine = [&](PrintItJob& j) { ... PrintItTextOut(j, j.left, j.currentY, line);
//                                          j.currentY += j.lineHeight; return -1; };
//   PRINTERR result = PrintIt(job); // 0: printed
//
// Pages are started lazily: a page starts when its first body line is drawn, so a job whose
// lines end exactly at the bottom of a page prints no empty page after it, and a job without
// a line prints no page at all. Any failure after the document was started drops the document
// (nothing is printed, no file is left).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A print engine result: 0 for success, else one of the codes below.
using PRINTERR = std::uint32_t;

inline constexpr PRINTERR kPrintErrLowest = 0xC0000001; // lower bound, never returned
inline constexpr PRINTERR kPrintErrStartDoc = 0xC0000005;
inline constexpr PRINTERR kPrintErrStartPage = 0xC0000006;
inline constexpr PRINTERR kPrintErrEndPage = 0xC0000007;
inline constexpr PRINTERR kPrintErrNoDevice = 0xC0000008;
inline constexpr PRINTERR kPrintErrNoFormatLine = 0xC0000009;
inline constexpr PRINTERR kPrintErrStructureSize = 0xC000000A;
inline constexpr PRINTERR kPrintErrMarginsOverlap = 0xC000000B;
inline constexpr PRINTERR kPrintErrHighest = 0xC000000C; // upper bound, never returned

// Whether a value is a PRINTERR code: its low 29 bits are 2 to 11.
bool IsPrintErr(std::uint32_t value);
// The text of a code as the error box shows it ("Unknown Error" for what is no code).
const char* PrintErrText(std::uint32_t code);

// What the engine needs of a printer. Positions and sizes are device pixels from the sheet's
// top-left corner; texts are UTF-8.
class PrintItDevice {
public:
    struct Measures {
        int width = 0; // the sheet
        int height = 0;
        int dpiX = 0;
        int dpiY = 0;
    };
    struct Extent {
        int width = 0;
        int height = 0;
    };

    virtual ~PrintItDevice() = default;
    // Each returns false when the device failed; lastError() and lastErrorText() then tell why.
    virtual bool startDocument(const std::string& name) = 0;
    virtual bool startPage() = 0;
    virtual bool endPage() = 0;
    virtual bool endDocument() = 0;
    // Drops the document: nothing is printed, no file is left.
    virtual void abortDocument() = 0;
    virtual int lastError() const = 0;
    // The reason in words, as the system gave it; empty when it gave none.
    virtual std::string lastErrorText() const = 0;

    virtual Measures measures() const = 0;
    // The distance from one line of the font to the next.
    virtual int lineHeight() const = 0;
    virtual Extent textExtent(std::string_view text) const = 0;
    // Draws text with its top-left corner at (x, y).
    virtual void textOut(int x, int y, std::string_view text) = 0;
};

// Page margins as the page set-up keeps them.
struct PageMargins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // Hundredths of a millimetre; else thousandths of an inch.
    bool inHundredthsOfMillimetres = false;
};

struct PrintItJob;

// FormatLine prints one line at (left, current y) through PrintItTextOut and adds the line height
// to current y, returning -1; it returns -3 to end the page early and -2 when there is nothing
// more to print.
using FormatLineCallback = std::function<int(PrintItJob& job)>;
// A slot callback fills the text and returns -1 to have it printed in its slot; any other value
// prints nothing and counts as the slot's height (-2 as height 0).
using SlotCallback = std::function<int(PrintItJob& job, std::string& text)>;
// The text area of a page about to start; `area` is null when no page starts.
struct PageArea {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
// Called before each line (and with the area before each page): -3 ends the current page, -2
// ends the job, anything else goes on.
using BeforeLineCallback = std::function<int(PrintItJob& job, const PageArea* area)>;
// Page started: the result is ignored. Page ending: -2 ends the job.
using PageCallback = std::function<int(PrintItJob& job)>;

// Slot codes: bit 16 marks a footer.
inline constexpr int kSlotHeaderLeft = 0;
inline constexpr int kSlotHeaderCentre = 1;
inline constexpr int kSlotHeaderRight = 2;
inline constexpr int kSlotFooterLeft = 16;
inline constexpr int kSlotFooterCentre = 17;
inline constexpr int kSlotFooterRight = 18;

// One document to print: filled by the caller, handed to PrintIt.
struct PrintItJob {
    // Must equal sizeof(PrintItJob); anything else is refused.
    std::size_t structureSize = sizeof(PrintItJob);
    // What is printed on; null: none. Set to null at the end of every job, so that each job
    // needs a device of its own.
    PrintItDevice* device = nullptr;
    std::string documentName;
    // The caller's own: not read by the engine.
    std::string callerText;
    void* callerData = nullptr;

    // Kept by the engine while the job runs, for the callbacks.
    int pageNumber = 0; // pages started so far
    int currentY = 0;   // where the next body line goes
    int lineHeight = 0;
    int left = 0; // the text area of the current page
    int top = 0;
    int right = 0;
    int bottom = 0;

    // The margins to leave out of the sheet; null: none.
    const PageMargins* margins = nullptr;

    FormatLineCallback formatLine; // required
    SlotCallback headerLeft;
    SlotCallback headerCentre;
    SlotCallback headerRight;
    SlotCallback footerLeft;
    SlotCallback footerCentre;
    SlotCallback footerRight;
    BeforeLineCallback beforeLine;
    PageCallback pageStarted;
    PageCallback pageEnding;

    // The device's last error, and its reason in words, when a failure was reported; 0 and
    // empty otherwise.
    int lastError = 0;
    std::string lastErrorText;

    // The engine's own: a page that is laid out but starts only with its first line.
    struct PendingSlot {
        int x = 0;
        int y = 0;
        std::string text;
    };
    struct Page {
        bool laidOut = false;
        bool started = false;
        PRINTERR failure = 0;
        std::vector<PendingSlot> slotTexts;
    } page;
};

// Prints the job's document. Returns 0 when it was printed, else a PRINTERR code.
PRINTERR PrintIt(PrintItJob& job);

// How callbacks draw: text with its top-left corner at (x, y). The first text drawn on a page
// starts it. Returns false when the page could not be started (the job then fails).
bool PrintItTextOut(PrintItJob& job, int x, int y, std::string_view text);
