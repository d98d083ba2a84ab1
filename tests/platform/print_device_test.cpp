/*
 * Checks the PDF print device from set-up to file. A set-up naming an output file gives a device
 * whose capabilities describe the whole sheet. Text drawn between a page's start and end lands in
 * the file, where it is then found by text extraction. Other tests pin down the call order
 * (document, page, end page, end document), show that only a finished document replaces the file,
 * cover how unwritable paths and unknown printers fail, and check which kinds of path
 * OutputFileRefusal accepts.
 */
#include "platform/print_device.h"

#include "common/pdf_reader.h"
#include "common/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform;

namespace {

// Only outputFile is set; every other PrinterSetup field keeps its default.
PrinterSetup PdfSetup(const std::filesystem::path& pdf) {
    PrinterSetup setup;
    setup.outputFile = pdf.string();
    return setup;
}

// Reads the file byte for byte, so an older file's exact contents can be compared after a dropped
// document.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(PrintDevice, PrintsTextOnPagesOfAPdfFile) {
    testing_support::TempDir dir;
    const auto pdf = dir / "out.pdf";
    PrinterSetup setup = PdfSetup(pdf);
    setup.paper = "Letter";
    setup.marginLeft = setup.marginRight = 2540; // the caller's to leave out, not the device's
    PrintDevice device(setup);
    const DeviceCapabilities caps = device.capabilities();
    EXPECT_GT(caps.dpiX, 0);
    // The whole Letter sheet: 8.5 by 11 inches.
    EXPECT_NEAR(static_cast<double>(caps.pageWidth) / caps.dpiX, 8.5, 0.01);
    EXPECT_NEAR(static_cast<double>(caps.pageHeight) / caps.dpiY, 11.0, 0.01);

    ASSERT_TRUE(device.startDocument(QStringLiteral("test")));
    device.setFont(QFont(QStringLiteral("monospace"), 10));
    ASSERT_TRUE(device.startPage());
    device.textOut(0, 0, QStringLiteral("First page header"));
    // The second line sits one font height lower, measured with the font just set, so the two
    // lines do not overlap.
    device.textOut(0, device.fontMetrics().height(), QStringLiteral("a body line"));
    ASSERT_TRUE(device.endPage());
    ASSERT_TRUE(device.startPage());
    device.textOut(0, 0, QStringLiteral("Second page"));
    ASSERT_TRUE(device.endPage());
    ASSERT_TRUE(device.endDocument());

    // The extracted text separates pages with a form feed, so the second page's text must come
    // after the first one.
    const std::string text = pdf::Text(pdf);
    EXPECT_NE(text.find("First page header"), std::string::npos) << text;
    EXPECT_NE(text.find("a body line"), std::string::npos);
    const auto pageBreak = text.find('\f');
    ASSERT_NE(pageBreak, std::string::npos);
    EXPECT_GT(text.find("Second page"), pageBreak);
}

TEST(PrintDevice, NothingIsDrawnOutsideAPage) {
    testing_support::TempDir dir;
    PrintDevice device(PdfSetup(dir / "x.pdf"));
    // startPage fails without a document, endPage fails with no page open, and a second startPage
    // fails while a page is open. endDocument still succeeds with a page left open.
    EXPECT_FALSE(device.startPage()); // no document yet
    ASSERT_TRUE(device.startDocument(QStringLiteral("x")));
    EXPECT_FALSE(device.endPage());
    ASSERT_TRUE(device.startPage());
    EXPECT_FALSE(device.startPage()); // already open
    EXPECT_TRUE(device.endDocument());
}

// A document without a page, an aborted one and one that cannot be written leave no file of
// their own; a file printed earlier under the same name stays as it was.
TEST(PrintDevice, OnlyAWholeDocumentReplacesTheFile) {
    testing_support::TempDir dir;
    const auto pdf = dir / "out.pdf";
    {
        PrintDevice device(PdfSetup(pdf));
        ASSERT_TRUE(device.startDocument(QStringLiteral("empty")));
        EXPECT_TRUE(device.endDocument());
    }
    // A document ended without any page writes no file at all.
    EXPECT_FALSE(std::filesystem::exists(pdf));
    {
        PrintDevice device(PdfSetup(pdf));
        ASSERT_TRUE(device.startDocument(QStringLiteral("aborted")));
        ASSERT_TRUE(device.startPage());
        device.textOut(0, 0, QStringLiteral("never seen"));
        device.abortDocument();
    }
    EXPECT_FALSE(std::filesystem::exists(pdf));
    // An empty folder shows that aborting also removed whatever the started document had been
    // writing into.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())); // no temporary file either

    std::ofstream(pdf) << "an older file";
    {
        PrintDevice device(PdfSetup(pdf));
        ASSERT_TRUE(device.startDocument(QStringLiteral("dropped")));
        ASSERT_TRUE(device.startPage());
        // Destroyed with the document open: dropped as if aborted.
    }
    // The older file's bytes are untouched, so nothing replaced it while the document was
    // unfinished.
    EXPECT_EQ(ReadAll(pdf), "an older file");
}

TEST(PrintDevice, APathThatCannotBeWrittenFailsTheDocumentAtOnce) {
    testing_support::TempDir dir;
    std::filesystem::create_directories(dir / "taken" / "inside");
    // A path under a missing folder and a path that is a directory both fail at startDocument,
    // before any page. Each gives an error number and a message that begins with the path.
    for (const auto& path : {dir / "missing" / "out.pdf", dir / "taken"}) {
        SCOPED_TRACE(path.string());
        PrintDevice device(PdfSetup(path));
        EXPECT_FALSE(device.startDocument(QStringLiteral("x")));
        EXPECT_NE(device.lastError(), 0);
        EXPECT_TRUE(device.lastErrorText().startsWith(QString::fromStdString(path.string())));
    }
    // The device creates no missing folder and leaves an existing directory's contents alone.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_TRUE(std::filesystem::exists(dir / "taken" / "inside"));
}

// Only an ordinary file, or a name that does not exist yet, may be printed into; the printer
// set-up dialog asks the same before it lets a name be chosen.
TEST(PrintDevice, OnlyAnOrdinaryFileOrANewNameIsAnOutputFile) {
    testing_support::TempDir dir;
    std::ofstream(dir / "ordinary.pdf") << "an older print";
    std::filesystem::create_directories(dir / "folder");
    // A FIFO and a Unix socket supply the two non-ordinary kinds the refusal must name. The socket
    // is bound and then closed, which leaves its file on disk.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf cuts a path that is too long for sun_path instead of writing past it.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir / "socket").c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(listening);
    struct Case {
        const char* name;
        std::filesystem::path path;
        QString refusal;
        int error;
    };
    const Case cases[] = {
        {"a new name", dir / "new.pdf", QString(), 0},
        {"an ordinary file", dir / "ordinary.pdf", QString(), 0},
        {"in a missing folder (the write says why)", dir / "missing" / "new.pdf", QString(), 0},
        {"a directory", dir / "folder", QStringLiteral("Is a directory"), EISDIR},
        {"a named pipe", dir / "pipe", QStringLiteral("not an ordinary file but a named pipe"),
         EINVAL},
        {"a socket", dir / "socket", QStringLiteral("not an ordinary file but a socket"), EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // error starts at -1, so the check shows it was always set: to 0 when the name is
        // accepted. A name in a missing folder is accepted here and fails only when written.
        int error = -1;
        EXPECT_EQ(OutputFileRefusal(QString::fromStdString(c.path.string()), error), c.refusal);
        EXPECT_EQ(error, c.error);
    }
}

TEST(PrintDevice, APrinterThatDoesNotExistCannotStartADocument) {
    PrinterSetup setup;
    // An unknown printer fails at startDocument with a message naming it; streaming lastErrorText
    // shows the actual message on failure.
    setup.printerName = "no-such-printer-here";
    PrintDevice device(setup);
    EXPECT_FALSE(device.startDocument(QStringLiteral("x")));
    EXPECT_NE(device.lastError(), 0);
    EXPECT_TRUE(device.lastErrorText().startsWith(
        QStringLiteral("The printer \"no-such-printer-here\" was not found")))
        << device.lastErrorText().toStdString();
}
