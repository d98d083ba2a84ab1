/*
 * Prints a message document through the print engine on the GUI thread, and guards the job.
 * PrintDocumentJob refuses while g_printing is set, then holds PrintingScope for the rest of the
 * call and WaitPointer only around Print. Print builds a PrinterDevice from the settings and a
 * PrintItJob whose formatLine pulls lines from a LineSource. It puts the document name in the
 * centre header and the page number in the centre footer. PrintIt's code, with the device's
 * reason, becomes the failure box text.
 */
#include "print/print_job.h"

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/frame.h"
#include "print/printer_device.h"
#include "settings/notebook.h"

#include <QApplication>
#include <QGuiApplication>

#include <memory>

namespace {

// Without a chosen printer font this is monospace 10 points. The stored point size is in tenths of
// a point: 120 gives 12 points, and 0 or less keeps the 10 points of MakeFont.
QFont PrinterFontOf(const PreferencesNotebook& settings) {
    if (!settings.isPrinterFontSelected()) {
        return platform::MakeFont(QStringLiteral("monospace"), 10);
    }
    const PrinterFont& chosen = settings.printerFont();
    QFont font = platform::MakeFont(QString::fromStdString(chosen.face), 10);
    if (settings.printerPointSize() > 0) {
        font.setPointSizeF(settings.printerPointSize() / 10.0);
    }
    font.setBold(chosen.bold);
    font.setItalic(chosen.italic);
    return font;
}

// "Page %d" with the page number.
std::string PageText(const std::string& format, int page) {
    // Only the first "%d" is replaced: "Page %d" with page 3 gives "Page 3". A format without "%d"
    // comes back unchanged.
    std::string text = format;
    const std::size_t place = text.find("%d");
    if (place != std::string::npos) {
        text.replace(place, 2, std::to_string(page));
    }
    return text;
}

// Sets the printing flag and disables the Print button for the life of a job.
class PrintingScope {
public:
    // The button's state from before the job is kept, so a button that was already disabled stays
    // disabled afterwards.
    explicit PrintingScope(platform::ToolBar* toolBar) : toolBar_(toolBar) {
        g_printing = true;
        if (toolBar_) {
            buttonWasEnabled_ = toolBar_->isButtonEnabled(kPrintButtonId);
            toolBar_->enableButton(kPrintButtonId, false);
        }
    }
    ~PrintingScope() {
        if (toolBar_) {
            toolBar_->enableButton(kPrintButtonId, buttonWasEnabled_);
        }
        // Cleared in the destructor, so a later job is allowed again on every way out, including
        // an exception.
        g_printing = false;
    }
    PrintingScope(const PrintingScope&) = delete;
    PrintingScope& operator=(const PrintingScope&) = delete;

private:
    platform::ToolBar* toolBar_;
    bool buttonWasEnabled_ = false;
};

// The wait pointer while the GUI thread prints.
class WaitPointer {
public:
    WaitPointer() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitPointer() { QGuiApplication::restoreOverrideCursor(); }
    WaitPointer(const WaitPointer&) = delete;
    WaitPointer& operator=(const WaitPointer&) = delete;
};

struct Outcome {
    PRINTERR code = 0;
    std::string reason; // why it failed, as the system said it
};

Outcome Print(const PrintDocument& document, const PrintJobSettings& settings) {
    std::unique_ptr<PrinterDevice> device;
    if (settings.hasPrinter) {
        // Without a printer the device stays null, and PrintIt then fails with kPrintErrNoDevice.
        device = std::make_unique<PrinterDevice>(settings.setup, settings.font);
    }
    // The set-up's margins are hundredths of a millimetre, hence true. The local outlives PrintIt,
    // which only holds a pointer to it.
    const PageMargins margins{settings.setup.marginLeft, settings.setup.marginTop,
                              settings.setup.marginRight, settings.setup.marginBottom, true};
    PrintItJob job;
    job.device = device.get();
    job.documentName = DecodeMailText(document.name);
    job.callerText = "Page %d";
    job.margins = &margins;
    // The fit test reads job.right and job.left when it is called, so it measures against the text
    // area of the page the engine has laid out at that time.
    LineSource lines(document, settings.tabSize, [&job](std::string_view line) {
        return job.device->textExtent(line).width <= job.right - job.left;
    });
    // Returns -2 when the source is empty, which ends the job. A page-break line returns -3 and
    // prints nothing, so the next line starts a new page.
    job.formatLine = [&lines](PrintItJob& current) {
        const std::optional<PrintLine> line = lines.next();
        if (!line) {
            return -2;
        }
        if (line->pageBreak) {
            return -3;
        }
        // The first line drawn on a page starts that page.
        PrintItTextOut(current, current.left, current.currentY, line->text);
        current.currentY += current.lineHeight;
        return -1;
    };
    job.headerCentre = [](PrintItJob& current, std::string& text) {
        if (current.documentName.empty()) {
            // With no name nothing is printed, and the 0 counts as the slot's height.
            return 0;
        }
        text = current.documentName;
        return -1;
    };
    job.footerCentre = [](PrintItJob& current, std::string& text) {
        if (current.callerText.empty()) {
            return 0;
        }
        // pageNumber counts the pages started so far, so it is the number of the page being
        // printed.
        text = PageText(current.callerText, current.pageNumber);
        return -1;
    };
    const PRINTERR code = PrintIt(job);
    // The reason is empty unless the engine reported a device failure.
    return Outcome{code, job.lastErrorText};
}

} // namespace

PrintJobSettings PrintJobSettingsFrom(const PreferencesNotebook& settings) {
    PrintJobSettings values;
    values.setup = settings.printerSetup();
    values.hasPrinter = settings.hasPrinter();
    values.font = PrinterFontOf(settings);
    values.tabSize = settings.printTabWidth();
    return values;
}

bool RefusedWhilePrinting(QWidget* owner) {
    if (!g_printing) {
        return false;
    }
    platform::Tell(owner,
                   QStringLiteral("A file is already being printed.  Please wait until "
                                  "the printing is done before printing another file"),
                   platform::MessageButtons::Ok, platform::MessageIcon::Information);
    return true;
}

void RefuseEntireDigest(QWidget* owner) {
    platform::Tell(owner, QStringLiteral("You cannot print an entire digest!"),
                   platform::MessageButtons::Ok, platform::MessageIcon::Error);
}

std::string PrintFailureText(PRINTERR code, const std::string& reason) {
    std::string text =
        "Printer error[" + std::to_string(code) + "]" + PrintErrText(code) + ", printing aborted!";
    if (!reason.empty()) {
        text += "\n\n" + reason;
    }
    return text;
}

std::optional<PRINTERR> PrintDocumentJob(QWidget* owner, platform::ToolBar* toolBar,
                                         const PrintDocument& document,
                                         const PrintJobSettings& settings) {
    if (RefusedWhilePrinting(owner)) {
        return std::nullopt;
    }
    PrintingScope printing(toolBar);
    Outcome outcome;
    {
        // Scoped so the wait pointer is restored before the failure box opens.
        WaitPointer wait;
        outcome = Print(document, settings);
    }
    if (outcome.code != 0) {
        // PrintingScope is still alive while the box is shown, so a second print is refused until
        // it is closed.
        platform::Tell(owner,
                       QString::fromStdString(PrintFailureText(outcome.code, outcome.reason)),
                       platform::MessageButtons::Ok, platform::MessageIcon::Error);
    }
    return outcome.code;
}

std::optional<PRINTERR> PrintDocumentJob(QWidget* owner, platform::ToolBar* toolBar,
                                         const PrintDocument& document) {
    PrintJobSettings settings;
    if (g_settings) {
        // Without g_settings the default settings have no printer, so the job fails with
        // kPrintErrNoDevice and shows that box.
        settings = PrintJobSettingsFrom(*g_settings);
    }
    return PrintDocumentJob(owner, toolBar, document, settings);
}
