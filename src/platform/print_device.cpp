#include "platform/print_device.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace platform {

namespace {

QPageSize PageSizeFor(const std::string& paper) {
    for (int id = 0; id <= QPageSize::LastPageSize; ++id) {
        const auto pageId = static_cast<QPageSize::PageSizeId>(id);
        if (QPageSize::key(pageId) == QString::fromStdString(paper)) {
            return QPageSize(pageId);
        }
    }
    return QPageSize(QPageSize::A4);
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

PrintDevice::PrintDevice(const PrinterSetup& setup, const QString& pdfPath)
    : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    if (!pdfPath.isEmpty()) {
        printer_->setOutputFormat(QPrinter::PdfFormat);
        printer_->setOutputFileName(pdfPath);
    } else {
        printer_->setPrinterName(QString::fromStdString(setup.printerName));
    }
    const QMarginsF margins(setup.marginLeft / 100.0, setup.marginTop / 100.0,
                            setup.marginRight / 100.0, setup.marginBottom / 100.0);
    printer_->setPageLayout(QPageLayout(
        PageSizeFor(setup.paper), setup.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
        margins, QPageLayout::Millimeter));
}

PrintDevice::~PrintDevice() {
    if (painter_ && painter_->isActive()) {
        painter_->end();
    }
}

DeviceCapabilities PrintDevice::capabilities() const {
    const QRect page = printer_->pageLayout().paintRectPixels(printer_->resolution());
    return DeviceCapabilities{page.width(), page.height(), printer_->logicalDpiX(),
                              printer_->logicalDpiY()};
}

bool PrintDevice::startDocument(const QString& title) {
    printer_->setDocName(title);
    painter_ = std::make_unique<QPainter>();
    firstPage_ = true;
    pageOpen_ = false;
    return painter_->begin(printer_.get());
}

bool PrintDevice::startPage() {
    if (!painter_ || !painter_->isActive() || pageOpen_) {
        return false;
    }
    if (!firstPage_ && !printer_->newPage()) {
        return false;
    }
    firstPage_ = false;
    pageOpen_ = true;
    painter_->setFont(font_);
    return true;
}

bool PrintDevice::endPage() {
    const bool wasOpen = pageOpen_;
    pageOpen_ = false;
    return wasOpen;
}

bool PrintDevice::endDocument() {
    if (!painter_ || !painter_->isActive()) {
        return false;
    }
    pageOpen_ = false;
    return painter_->end();
}

void PrintDevice::abortDocument() {
    printer_->abort();
    if (painter_ && painter_->isActive()) {
        painter_->end();
    }
}

void PrintDevice::setFont(const QFont& font) {
    font_ = font;
    if (painter_ && painter_->isActive()) {
        painter_->setFont(font_);
    }
}

QFontMetrics PrintDevice::fontMetrics() const {
    return QFontMetrics(font_, printer_.get());
}

void PrintDevice::textOut(int x, int y, const QString& text) {
    if (!painter_ || !pageOpen_) {
        return;
    }
    const QFontMetrics metrics = painter_->fontMetrics();
    painter_->drawText(x, y + metrics.ascent(), text);
}

} // namespace platform

std::atomic<bool> g_printing{false};
