#include "platform/print_device.h"

#include "common/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace platform;

namespace {

std::string PdfText(const std::filesystem::path& pdf) {
    const std::string command = "pdftotext -layout '" + pdf.string() + "' -";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get())) {
        text += buffer;
    }
    return text;
}

} // namespace

TEST(PrintDevice, PrintsTextOnPagesOfAPdfFile) {
    testing_support::TempDir dir;
    const auto pdf = dir / "out.pdf";
    PrinterSetup setup;
    setup.paper = "Letter";
    setup.marginLeft = setup.marginRight = 2540; // one inch
    PrintDevice device(setup, QString::fromStdString(pdf.string()));
    const DeviceCapabilities caps = device.capabilities();
    EXPECT_GT(caps.dpiX, 0);
    // Letter is 8.5 inches wide; one inch of margin on each side leaves 6.5.
    EXPECT_NEAR(static_cast<double>(caps.pageWidth) / caps.dpiX, 6.5, 0.05);

    ASSERT_TRUE(device.startDocument(QStringLiteral("test")));
    device.setFont(QFont(QStringLiteral("monospace"), 10));
    ASSERT_TRUE(device.startPage());
    device.textOut(0, 0, QStringLiteral("First page header"));
    device.textOut(0, device.fontMetrics().height(), QStringLiteral("a body line"));
    ASSERT_TRUE(device.endPage());
    ASSERT_TRUE(device.startPage());
    device.textOut(0, 0, QStringLiteral("Second page"));
    ASSERT_TRUE(device.endPage());
    ASSERT_TRUE(device.endDocument());

    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find("First page header"), std::string::npos) << text;
    EXPECT_NE(text.find("a body line"), std::string::npos);
    const auto pageBreak = text.find('\f');
    ASSERT_NE(pageBreak, std::string::npos);
    EXPECT_GT(text.find("Second page"), pageBreak);
}

TEST(PrintDevice, NothingIsDrawnOutsideAPage) {
    testing_support::TempDir dir;
    PrintDevice device(PrinterSetup{}, QString::fromStdString((dir / "x.pdf").string()));
    EXPECT_FALSE(device.startPage()); // no document yet
    ASSERT_TRUE(device.startDocument(QStringLiteral("x")));
    EXPECT_FALSE(device.endPage());
    ASSERT_TRUE(device.startPage());
    EXPECT_FALSE(device.startPage()); // already open
    EXPECT_TRUE(device.endDocument());
}
