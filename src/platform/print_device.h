#pragma once
// Printing: the printer set-up as plain values, and a device that prints text at positions on
// pages, into a PDF file or to a printer's queue of the printing system (CUPS). Printing to a PDF
// file is also how most tests check the output.

#include <QFont>
#include <QFontMetrics>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

class QPainter;
class QPdfWriter;
class QSaveFile;
class QTemporaryFile;

namespace platform {

// The printer and page set-up, kept as values (never as records of another process).
struct PrinterSetup {
    std::string printerName; // empty: no printer available
    // A PDF file that every print writes (replacing it), instead of the printer; empty: print
    // to the printer.
    std::string outputFile;
    std::string paper = "A4"; // a page-size key of the toolkit ("A4", "Letter", ...)
    bool landscape = false;
    // Margins in hundredths of a millimetre.
    int marginLeft = 2000;
    int marginTop = 2000;
    int marginRight = 2000;
    int marginBottom = 2000;
    bool operator==(const PrinterSetup&) const = default;
};

// The default printer and its default paper, or an empty printer name when there is none.
PrinterSetup DefaultPrinterSetup();
// Whether a printer of that name exists now.
bool PrinterExists(const std::string& name);

// Why a print cannot be written into the file of that name, in the system's words ("Is a
// directory", "not an ordinary file but a named pipe"), with its errno value in `error`; empty
// when it can. Only an ordinary file, or a name that does not exist yet, is printed into: the
// file is replaced by a new one when the print is finished, which would put an ordinary file in
// the place of a named pipe, a device or a socket.
QString OutputFileRefusal(const QString& path, int& error);

// What a device measures, in device pixels.
struct DeviceCapabilities {
    int pageWidth = 0; // the whole sheet: the margins are the caller's to leave out
    int pageHeight = 0;
    int dpiX = 0;
    int dpiY = 0;
};

// One document at a time on one printer or PDF file. The document is drawn into a PDF file in
// both cases: the file the set-up names, or a spool file that is handed to the printer's queue
// (the printing system's scheduler) when the document is finished. Painting starts with the
// first page, so a document without a page sends nothing to the printer and writes no file. A PDF
// file is written beside its place and put there only when the whole document was written: a
// failed or aborted document leaves no partial file (and an older file of that name as it was).
// Only an ordinary file, or a name that does not exist yet, is written: a directory, a named
// pipe, a device or a socket of that name is refused and left alone.
class PrintDevice {
public:
    // A device for the set-up: its output file when it names one, else its printer.
    explicit PrintDevice(const PrinterSetup& setup);
    ~PrintDevice();
    PrintDevice(const PrintDevice&) = delete;
    PrintDevice& operator=(const PrintDevice&) = delete;

    DeviceCapabilities capabilities() const;
    // Each returns false when the device failed; lastError() and lastErrorText() then tell why.
    // A printer that does not exist, is stopped or does not accept jobs fails the start of the
    // document; a job the printer's queue refuses fails its end.
    bool startDocument(const QString& title);
    bool startPage();
    bool endPage();
    bool endDocument();
    // Drops the document: nothing is printed and no file is left.
    void abortDocument();
    // An errno value, or 0 when nothing failed.
    int lastError() const { return lastError_; }
    // Why it failed, as the system said it: the file's name and the system's error text, or the
    // printing system's own words; empty when nothing failed.
    const QString& lastErrorText() const { return lastErrorText_; }

    void setFont(const QFont& font);
    QFontMetrics fontMetrics() const;
    // Draws text with its top-left corner at (x, y), in device pixels from the sheet's top-left
    // corner.
    void textOut(int x, int y, const QString& text);

private:
    bool fail(int error, const QString& why);
    // A failure of the output file, in the system's words.
    bool failOnFile(int error, const QString& why = QString());
    // A failure to write the document, to its file or to its spool file.
    bool failOnOutput(int error);
    bool openOutputFile();
    bool checkPrinter();
    bool openSpoolFile();
    bool sendToPrinter();
    void dropOutput();

    PrinterSetup setup_;
    QString pdfPath_; // the file the set-up names; empty when printing to the printer
    std::unique_ptr<QSaveFile> file_;
    std::unique_ptr<QTemporaryFile> spool_; // the document on its way to the printer
    std::unique_ptr<QPdfWriter> pdf_;
    std::unique_ptr<QPainter> painter_;
    QString title_;
    QFont font_;
    int ascent_ = 0;
    bool documentOpen_ = false;
    bool pageOpen_ = false;
    bool painting_ = false;
    int lastError_ = 0;
    QString lastErrorText_;
};

} // namespace platform

// Set while a print job is being prepared or runs: the main window then refuses to open, merge
// or close files, the digest information window refuses to remove them, and a second print is
// refused.
extern std::atomic<bool> g_printing;
