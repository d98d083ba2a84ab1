/*
 * Adapts the platform print device to PrintItDevice. Text is converted from UTF-8, and
 * measurements come from font metrics taken from the device after the font is set on it.
 */
#include "print/printer_device.h"

#include <QString>

namespace {

QString FromUtf8(std::string_view text) {
    // The size is passed explicitly because a string_view need not be null-terminated.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

PrinterDevice::PrinterDevice(const platform::PrinterSetup& setup, const QFont& font)
    : device_(setup), metrics_(font) {
    device_.setFont(font);
    // Replaces the metrics built from the font alone with the device's own, so sizes match the
    // device.
    metrics_ = device_.fontMetrics();
}

bool PrinterDevice::startDocument(const std::string& name) {
    return device_.startDocument(FromUtf8(name));
}

bool PrinterDevice::startPage() {
    return device_.startPage();
}

bool PrinterDevice::endPage() {
    return device_.endPage();
}

bool PrinterDevice::endDocument() {
    return device_.endDocument();
}

void PrinterDevice::abortDocument() {
    device_.abortDocument();
}

int PrinterDevice::lastError() const {
    return device_.lastError();
}

std::string PrinterDevice::lastErrorText() const {
    return device_.lastErrorText().toStdString();
}

PrintItDevice::Measures PrinterDevice::measures() const {
    const platform::DeviceCapabilities caps = device_.capabilities();
    return Measures{caps.pageWidth, caps.pageHeight, caps.dpiX, caps.dpiY};
}

int PrinterDevice::lineHeight() const {
    return metrics_.lineSpacing();
}

PrintItDevice::Extent PrinterDevice::textExtent(std::string_view text) const {
    // The height is the font height, whereas lineHeight returns the line spacing.
    return Extent{metrics_.horizontalAdvance(FromUtf8(text)), metrics_.height()};
}

void PrinterDevice::textOut(int x, int y, std::string_view text) {
    device_.textOut(x, y, FromUtf8(text));
}
