#pragma once
// Printing: the printer set-up as plain values, and a device that prints text at positions on
// pages, over the toolkit's printer. Printing to a PDF file is how tests check the output.

#include <QFont>
#include <QFontMetrics>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

class QPainter;
class QPrinter;

namespace platform {

// The printer and page set-up, kept as values (never as records of another process).
struct PrinterSetup {
    std::string printerName;  // empty: no printer available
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

// What a device measures, in device pixels.
struct DeviceCapabilities {
    int pageWidth = 0; // the printable area
    int pageHeight = 0;
    int dpiX = 0;
    int dpiY = 0;
};

class PrintDevice {
public:
    // A device for the set-up's printer, or writing a PDF file when `pdfPath` is given.
    explicit PrintDevice(const PrinterSetup& setup, const QString& pdfPath = QString());
    ~PrintDevice();
    PrintDevice(const PrintDevice&) = delete;
    PrintDevice& operator=(const PrintDevice&) = delete;

    DeviceCapabilities capabilities() const;
    // Each returns false when the device failed.
    bool startDocument(const QString& title);
    bool startPage();
    bool endPage();
    bool endDocument();
    void abortDocument();

    void setFont(const QFont& font);
    QFontMetrics fontMetrics() const;
    // Draws text with its top-left corner at (x, y), in device pixels from the page's
    // printable top-left corner.
    void textOut(int x, int y, const QString& text);

private:
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPainter> painter_;
    QFont font_;
    bool pageOpen_ = false;
    bool firstPage_ = true;
};

} // namespace platform

// Set while a print job is being prepared or runs: the main window then refuses to open, merge
// or close files, the digest information window refuses to remove them, and a second print is
// refused.
extern std::atomic<bool> g_printing;
