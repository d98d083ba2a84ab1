#include "platform/print_device.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>

#include <cerrno>
#include <filesystem>

namespace platform {

namespace {

// The resolution of a PDF file: fine enough that whole-pixel positions look exact.
constexpr int kPdfResolution = 1200;

QPageSize PageSizeFor(const std::string& paper) {
    for (int id = 0; id <= QPageSize::LastPageSize; ++id) {
        const auto pageId = static_cast<QPageSize::PageSizeId>(id);
        if (QPageSize::key(pageId) == QString::fromStdString(paper)) {
            return QPageSize(pageId);
        }
    }
    return QPageSize(QPageSize::A4);
}

// The whole sheet, without margins: the print engine leaves out the page set-up's margins
// itself, so the device must not leave them out a second time.
QPageLayout FullSheet(const PrinterSetup& setup) {
    QPageLayout layout(PageSizeFor(setup.paper),
                       setup.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    // A printer's own minimum margins would otherwise move the sheet's origin.
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

// The errno of a failure, or a general one when the toolkit left none.
int ErrorOrIo() {
    return errno != 0 ? errno : EIO;
}

} // namespace

PrinterSetup DefaultPrinterSetup() {
    PrinterSetup setup;
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        return setup;
    }
    setup.printerName = info.printerName().toStdString();
    setup.paper = QPageSize::key(info.defaultPageSize().id()).toStdString();
    return setup;
}

bool PrinterExists(const std::string& name) {
    return !name.empty() && !QPrinterInfo::printerInfo(QString::fromStdString(name)).isNull();
}

PrintDevice::PrintDevice(const PrinterSetup& setup) {
    if (!setup.outputFile.empty()) {
        pdfPath_ = QString::fromStdString(setup.outputFile);
        file_ = std::make_unique<QSaveFile>(pdfPath_);
        pdf_ = std::make_unique<QPdfWriter>(file_.get());
        pdf_->setResolution(kPdfResolution);
        pdf_->setPageLayout(FullSheet(setup));
        device_ = pdf_.get();
    } else {
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer_->setPrinterName(QString::fromStdString(setup.printerName));
        printer_->setPageLayout(FullSheet(setup));
        printer_->setFullPage(true);
        device_ = printer_.get();
    }
    ascent_ = QFontMetrics(font_, device_).ascent();
}

PrintDevice::~PrintDevice() {
    if (documentOpen_) {
        abortDocument();
    }
}

DeviceCapabilities PrintDevice::capabilities() const {
    const int resolution = pdf_ ? pdf_->resolution() : printer_->resolution();
    const QRect sheet = device_->pageLayout().fullRectPixels(resolution);
    return DeviceCapabilities{sheet.width(), sheet.height(), device_->logicalDpiX(),
                              device_->logicalDpiY()};
}

bool PrintDevice::fail(int error) {
    lastError_ = error;
    return false;
}

bool PrintDevice::startDocument(const QString& title) {
    if (documentOpen_) {
        return fail(EBUSY);
    }
    lastError_ = 0;
    if (pdf_) {
        std::error_code ignored;
        if (std::filesystem::is_directory(pdfPath_.toStdString(), ignored)) {
            return fail(EISDIR);
        }
        errno = 0;
        if (!file_->open(QIODevice::WriteOnly)) {
            return fail(ErrorOrIo());
        }
        pdf_->setTitle(title);
    } else {
        // The toolkit turns a printer it does not know into a PDF file without a name.
        if (printer_->outputFormat() != QPrinter::NativeFormat || !printer_->isValid()) {
            return fail(ENODEV);
        }
        printer_->setDocName(title);
    }
    documentOpen_ = true;
    return true;
}

bool PrintDevice::startPage() {
    if (!documentOpen_ || pageOpen_) {
        return fail(EINVAL);
    }
    errno = 0;
    if (!painting_) {
        // The toolkit opens the first page when painting begins.
        painter_ = std::make_unique<QPainter>();
        if (!painter_->begin(device_)) {
            return fail(ErrorOrIo());
        }
        painting_ = true;
    } else if (!device_->newPage()) {
        return fail(ErrorOrIo());
    }
    pageOpen_ = true;
    painter_->setFont(font_);
    return true;
}

bool PrintDevice::endPage() {
    if (!pageOpen_) {
        return fail(EINVAL);
    }
    pageOpen_ = false;
    return true;
}

bool PrintDevice::endDocument() {
    if (!documentOpen_) {
        return fail(EINVAL);
    }
    errno = 0;
    const bool painted = painting_;
    const bool painterEnded = !painting_ || painter_->end();
    painting_ = false;
    pageOpen_ = false;
    documentOpen_ = false;
    if (!pdf_) {
        return painterEnded ? true : fail(ErrorOrIo());
    }
    // The toolkit reports no failed write of a PDF file; the file does, when it is committed.
    if (!painted || !painterEnded) {
        file_->cancelWriting();
        file_->commit();
        return painterEnded ? true : fail(ErrorOrIo());
    }
    // The file keeps the end of the document in its buffer; a write of it that fails when the
    // file is committed would go unnoticed, so it is written out first.
    if (!file_->flush()) {
        const int error = ErrorOrIo();
        file_->cancelWriting();
        file_->commit();
        return fail(error);
    }
    if (!file_->commit()) {
        return fail(ErrorOrIo());
    }
    return true;
}

void PrintDevice::abortDocument() {
    if (printer_ && painting_) {
        printer_->abort();
    }
    if (painter_ && painter_->isActive()) {
        painter_->end();
    }
    if (file_ && file_->isOpen()) {
        file_->cancelWriting();
        file_->commit(); // removes what was written
    }
    painting_ = false;
    pageOpen_ = false;
    documentOpen_ = false;
}

void PrintDevice::setFont(const QFont& font) {
    font_ = font;
    ascent_ = QFontMetrics(font_, device_).ascent();
    if (painter_ && painter_->isActive()) {
        painter_->setFont(font_);
    }
}

QFontMetrics PrintDevice::fontMetrics() const {
    return QFontMetrics(font_, device_);
}

void PrintDevice::textOut(int x, int y, const QString& text) {
    if (!pageOpen_) {
        return;
    }
    painter_->drawText(x, y + ascent_, text);
}

} // namespace platform

std::atomic<bool> g_printing{false};
