#pragma once
// The print engine's device over the platform's printer: the printer or PDF file of a set-up,
// in one font.

#include "platform/print_device.h"
#include "print/print_engine.h"

#include <QFont>
#include <QFontMetrics>

class PrinterDevice : public PrintItDevice {
public:
    PrinterDevice(const platform::PrinterSetup& setup, const QFont& font);

    bool startDocument(const std::string& name) override;
    bool startPage() override;
    bool endPage() override;
    bool endDocument() override;
    void abortDocument() override;
    int lastError() const override;
    std::string lastErrorText() const override;

    Measures measures() const override;
    int lineHeight() const override;
    Extent textExtent(std::string_view text) const override;
    void textOut(int x, int y, std::string_view text) override;

private:
    platform::PrintDevice device_;
    QFontMetrics metrics_;
};
