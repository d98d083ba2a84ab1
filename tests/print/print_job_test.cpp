// Printing documents into real PDF files, read back with poppler: pages, header and footer,
// margins, the failure boxes and what a failed job leaves, the refusals, and the printing flag
// and Print button around every job.

#include "print/print_job.h"

#include "common/pdf_reader.h"
#include "common/temp_dir.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/frame.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPdfWriter>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

// Readable failures for texts of the toolkit.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

const std::string kListName = "garden@lists.example.org";
constexpr int kPdfResolution = 1200;
// The sizes of an A4 sheet, in hundredths of a millimetre.
constexpr int kA4Width = 21000;
constexpr int kA4Height = 29700;

// A thread of `messages` messages of `lines` body lines each ("message 2 line 7").
PrintDocument Thread(int messages, int lines) {
    PrintDocument document;
    document.name = kListName;
    document.pairs = {{"Sender:", kListName}, {"Number of files:", "1"}};
    for (int m = 1; m <= messages; ++m) {
        PrintedMessage message;
        message.dateText = "Wed, 14 Jun 2000";
        message.timeText = "10:0" + std::to_string(m);
        message.zoneText = "+0100";
        message.from = "Ann <ann@example.org>";
        message.subject = "Tomatoes";
        for (int l = 1; l <= lines; ++l) {
            message.body += "message " + std::to_string(m) + " line " + std::to_string(l) + "\r\n";
        }
        document.messages.push_back(message);
    }
    return document;
}

class PrintJobTest : public ::testing::Test {
protected:
    PrintJobTest() : frame(10000), toolBar(&frame, 10001) {
        toolBar.addButton(kPrintButtonId, QStringLiteral("Print"), 0);
        settings.setup.outputFile = pdf().string();
        settings.hasPrinter = true;
        // The test's own paper and font, whatever the machine's printer and fonts: the font of
        // the package that scripts/setup installs, not whatever "monospace" finds.
        settings.setup.paper = "A4";
        settings.font = platform::MakeFont(QStringLiteral("DejaVu Sans Mono"), 10);
    }
    ~PrintJobTest() override { g_printing = false; }

    std::filesystem::path pdf() const { return dir / "printed.pdf"; }

    // The font as the PDF file measures it, at the print's resolution.
    QFontMetrics pdfMetrics() const {
        QPdfWriter probe(QString::fromStdString((dir / "probe.pdf").string()));
        probe.setResolution(kPdfResolution);
        return QFontMetrics(settings.font, &probe);
    }

    // About how many lines of the font an A4 page holds between its margins.
    int linesPerPage() const {
        const double inches =
            (kA4Height - settings.setup.marginTop - settings.setup.marginBottom) / 2540.0;
        return static_cast<int>(inches * kPdfResolution / pdfMetrics().lineSpacing());
    }

    // The width of `characters` characters of the font, in hundredths of a millimetre.
    int charactersWide(int characters) const {
        return characters * pdfMetrics().horizontalAdvance(QLatin1Char('0')) * 2540 /
               kPdfResolution;
    }

    std::optional<PRINTERR> print(const PrintDocument& document) {
        return PrintDocumentJob(&frame, &toolBar, document, settings);
    }

    std::vector<QString> boxes() const {
        std::vector<QString> texts;
        for (const auto& asked : dialogs.messages()) {
            texts.push_back(asked.text);
        }
        return texts;
    }

    testing_support::TempDir dir;
    platform::ScriptedDialogs dialogs;
    platform::Frame frame;
    platform::ToolBar toolBar;
    PrintJobSettings settings;
};

TEST_F(PrintJobTest, AThreadOfThreePagesHasItsNameAtTheTopAndItsPageNumberAtTheBottom) {
    // Three messages of 4/5 of a page each, with their headings, fill two pages and part of a
    // third whatever the font's size.
    const int bodyLines = linesPerPage() * 4 / 5;
    ASSERT_EQ(print(Thread(3, bodyLines)), PRINTERR(0));
    EXPECT_TRUE(boxes().empty());
    ASSERT_EQ(pdf::PageCount(pdf()), 3);
    const double topMargin = settings.setup.marginTop / 2540.0 * 72;
    const double bottomMargin = settings.setup.marginBottom / 2540.0 * 72;
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        const std::vector<std::string> lines = pdf::TextLines(pdf(), page);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.front(), kListName);
        EXPECT_EQ(lines.back(), "Page " + std::to_string(page));

        const pdf::Page words = pdf::Words(pdf(), page);
        ASSERT_GE(words.words.size(), 3u);
        const pdf::Word& name = words.words.front();
        EXPECT_EQ(name.text, kListName);
        EXPECT_NEAR((name.xMin + name.xMax) / 2, words.width / 2, 1.0);
        EXPECT_NEAR(name.yMin, topMargin, 1.5);
        const pdf::Word& pageWord = words.words[words.words.size() - 2];
        const pdf::Word& number = words.words.back();
        EXPECT_EQ(pageWord.text, "Page");
        EXPECT_NEAR((pageWord.xMin + number.xMax) / 2, words.width / 2, 1.0);
        EXPECT_NEAR(number.yMax, words.height - bottomMargin, 1.5);
    }
    // Every line of the thread is there, in order, after the pairs and each message's heading.
    const std::string text = pdf::Text(pdf());
    // (The reader joins the words of a line with one blank.)
    std::size_t at = text.find("Sender: " + kListName);
    ASSERT_NE(at, std::string::npos) << text;
    for (const char* expected : {"Number of files: 1", "Date: Wed, 14 Jun 2000, 10:01 +0100",
                                 "From: Ann <ann@example.org>", "Subject: Tomatoes"}) {
        at = text.find(expected, at);
        ASSERT_NE(at, std::string::npos) << expected;
    }
    for (int m = 1; m <= 3; ++m) {
        for (int l = 1; l <= bodyLines; ++l) {
            const std::string line =
                "message " + std::to_string(m) + " line " + std::to_string(l) + "\n";
            at = text.find(line, at);
            ASSERT_NE(at, std::string::npos) << line;
        }
    }
}

// A form feed in a message ends the page: what follows it starts the next page, under the
// page's header.
TEST_F(PrintJobTest, AFormFeedInAMessageStartsANewPage) {
    PrintDocument document = Thread(1, 0);
    document.messages[0].body = "before the break\r\nform\ffeed\r\nafter the break\r\n";
    ASSERT_EQ(print(document), PRINTERR(0));
    ASSERT_EQ(pdf::PageCount(pdf()), 2);
    const std::vector<std::string> first = pdf::TextLines(pdf(), 1);
    const std::vector<std::string> second = pdf::TextLines(pdf(), 2);
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[first.size() - 2], "form");
    EXPECT_EQ(first.back(), "Page 1");
    EXPECT_EQ(second, (std::vector<std::string>{kListName, "feed", "after the break", "Page 2"}));
}

// A document name wider than the page is shortened to fit between the margins, with an
// ellipsis, on every page.
TEST_F(PrintJobTest, AHeaderWiderThanThePageIsShortenedWithAnEllipsis) {
    PrintDocument document = Thread(1, 3);
    for (int i = 0; i < 30; ++i) {
        document.name += "garden" + std::to_string(i) + "-";
    }
    ASSERT_EQ(print(document), PRINTERR(0));
    const pdf::Page page = pdf::Words(pdf(), 1);
    ASSERT_FALSE(page.lines.empty());
    const pdf::Line& header = page.lines.front();
    ASSERT_EQ(header.words.size(), 1u);
    const std::string text = header.text();
    EXPECT_TRUE(text.ends_with("\xE2\x80\xA6")) << text;
    EXPECT_TRUE(document.name.starts_with(text.substr(0, text.size() - 3))) << text;
    const double leftMargin = settings.setup.marginLeft / 2540.0 * 72;
    const double rightMargin = settings.setup.marginRight / 2540.0 * 72;
    EXPECT_GE(header.words.front().xMin, leftMargin - 0.5);
    EXPECT_LE(header.words.back().xMax, page.width - rightMargin + 0.5);
}

TEST_F(PrintJobTest, WithOneInchMarginsTheTextStartsOneInchFromTheEdges) {
    settings.setup.marginLeft = settings.setup.marginTop = 2540;
    settings.setup.marginRight = settings.setup.marginBottom = 2540;
    ASSERT_EQ(print(Thread(1, 3)), PRINTERR(0));
    const pdf::Page page = pdf::Words(pdf(), 1);
    ASSERT_FALSE(page.words.empty());
    EXPECT_NEAR(page.words.front().yMin, 72, 1.5); // the name, at the top margin
    bool sawBody = false;
    for (std::size_t i = 0; i < page.words.size(); ++i) {
        const pdf::Word& word = page.words[i];
        if (word.text == "Sender:" || word.text == "message") {
            EXPECT_NEAR(word.xMin, 72, 0.5) << word.text;
            sawBody = true;
        }
        if (word.text == "Sender:" && i + 1 < page.words.size()) {
            // Label, two blanks, value: the value starts nine characters after the label.
            const double character = (word.xMax - word.xMin) / 7;
            EXPECT_NEAR(page.words[i + 1].xMin - word.xMin, 9 * character, 0.5);
        }
    }
    EXPECT_TRUE(sawBody);
}

// A line of 1,000 characters on a page narrower than 72 characters of the font: every printed
// line is as wide as the page holds, none cut again into a long and a short piece.
TEST_F(PrintJobTest, ALongLineOnANarrowPageIsCutOnceAtThePagesWidth) {
    // Room for about 50 characters between the margins.
    settings.setup.marginLeft = kA4Width - settings.setup.marginRight - charactersWide(50) - 50;
    std::string line;
    for (int i = 0; i < 100; ++i) {
        line += "0123456789";
    }
    PrintDocument document;
    document.messages.push_back(PrintedMessage{});
    document.messages.back().body = line + "\r\n";
    ASSERT_EQ(print(document), PRINTERR(0));

    std::vector<std::string> pieces;
    std::string joined;
    for (const std::string& printed : pdf::TextLines(pdf(), 0)) {
        if (printed.find_first_not_of("0123456789") == std::string::npos) {
            pieces.push_back(printed);
            joined += printed;
        }
    }
    EXPECT_EQ(joined, line);
    ASSERT_GT(pieces.size(), 2u);
    const std::size_t width = pieces.front().size();
    EXPECT_LT(width, 72u) << "the page holds fewer than 72 characters";
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].size(), width) << "piece " << i;
    }
}

// Makes a socket file at `path`, as a program that listens there would.
void MakeSocket(const std::filesystem::path& path) {
    const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(socketFd);
}

// Only an ordinary file, or a name that does not exist yet, is written. Anything else is
// refused at the start with the StartDoc box, which says why in the system's words, and is
// left as it was: a missing folder is not made, a directory, a named pipe, a socket or a device
// is not replaced by a file.
TEST_F(PrintJobTest, APathThatCannotBeWrittenGivesTheStartDocBoxWithItsReasonAndIsLeftAlone) {
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::filesystem::file_type type; // what stays there
        std::string reason;              // after the path
    };
    std::filesystem::create_directories(dir / "taken" / "inside");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    MakeSocket(dir / "socket");
    std::vector<Case> cases = {
        {"missing folder", dir / "missing" / "printed.pdf", std::filesystem::file_type::not_found,
         "No such file or directory"},
        {"directory", dir / "taken", std::filesystem::file_type::directory, "Is a directory"},
        {"named pipe", dir / "pipe", std::filesystem::file_type::fifo,
         "not an ordinary file but a named pipe"},
        {"socket", dir / "socket", std::filesystem::file_type::socket,
         "not an ordinary file but a socket"},
    };
    // A device of its own, where the system lets the test make one (as root): the null device.
    if (mknod((dir / "device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        cases.push_back({"device", dir / "device", std::filesystem::file_type::character,
                         "not an ordinary file but a device"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        settings.setup.outputFile = c.path.string();
        EXPECT_EQ(print(Thread(1, 3)), PRINTERR(0xC0000005));
        ASSERT_EQ(dialogs.messages().size(), 1u);
        const auto box = dialogs.messages()[0];
        EXPECT_EQ(box.text.toStdString(), "Printer error[3221225477]StartDoc function returned "
                                          "error code, printing aborted!\n\n" +
                                              c.path.string() + ": " + c.reason);
        EXPECT_EQ(box.title, QStringLiteral("Vivadezi"));
        EXPECT_EQ(box.icon, platform::MessageIcon::Error);
        EXPECT_EQ(box.buttons, platform::MessageButtons::Ok);
        EXPECT_FALSE(g_printing);
        EXPECT_EQ(std::filesystem::symlink_status(c.path).type(), c.type);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken" / "inside"));
}

// A link to an ordinary file is followed: the file it names is printed into, the link stays.
TEST_F(PrintJobTest, ALinkToAnOrdinaryFilePrintsIntoThatFileAndStays) {
    std::filesystem::create_directories(dir / "archive");
    std::ofstream(dir / "archive" / "thread.pdf") << "an older print";
    std::filesystem::create_symlink(dir / "archive" / "thread.pdf", dir / "link.pdf");
    settings.setup.outputFile = (dir / "link.pdf").string();
    EXPECT_EQ(print(Thread(1, 3)), PRINTERR(0));
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.pdf"));
    EXPECT_EQ(pdf::PageCount(dir / "archive" / "thread.pdf"), 1);
}

// A file size limit stands for a disk that fills up during the write.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN); // a write fails instead
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(PrintJobTest, AWriteThatFailsHalfWayGivesAnErrorAndLeavesNoFile) {
    std::optional<PRINTERR> result;
    {
        FileSizeLimit limit(4096);
        result = print(Thread(3, 50));
    }
    EXPECT_EQ(result, PRINTERR(0xC0000007));
    EXPECT_EQ(boxes(), (std::vector<QString>{QString::fromStdString(
                           "Printer error[3221225479]EndPage function returned error code, "
                           "printing aborted!\n\n" +
                           pdf().string() + ": File too large")}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())); // no file, no left-over temporary file
    EXPECT_FALSE(g_printing);

    // With room again the same print works.
    dialogs.clear();
    EXPECT_EQ(print(Thread(3, 50)), PRINTERR(0));
    EXPECT_GT(pdf::PageCount(pdf()), 1);
}

TEST_F(PrintJobTest, PrintingTwiceWorksBothTimesAndReplacesTheFile) {
    PrintDocument first = Thread(1, 2);
    first.name = "first-print";
    PrintDocument second = Thread(1, 2);
    second.name = "second-print";
    EXPECT_EQ(print(first), PRINTERR(0));
    EXPECT_NE(pdf::Text(pdf()).find("first-print"), std::string::npos);
    EXPECT_EQ(print(second), PRINTERR(0));
    const std::string text = pdf::Text(pdf());
    EXPECT_NE(text.find("second-print"), std::string::npos);
    EXPECT_EQ(text.find("first-print"), std::string::npos);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(PrintJobTest, WithoutAPrinterTheJobFailsWithItsBox) {
    settings.hasPrinter = false;
    EXPECT_EQ(print(Thread(1, 2)), PRINTERR(0xC0000008));
    EXPECT_EQ(boxes(), (std::vector<QString>{QStringLiteral(
                           "Printer error[3221225480]PRINTDLG.hDC field was NULL, printing "
                           "aborted!")}));
    EXPECT_EQ(dialogs.messages().at(0).icon, platform::MessageIcon::Error);
    EXPECT_FALSE(std::filesystem::exists(pdf()));
}

TEST_F(PrintJobTest, TheFlagAndThePrintButtonComeBackOnEveryPath) {
    struct Case {
        const char* name;
        bool buttonEnabled;
        bool printer;
    };
    for (const Case& c : std::vector<Case>{{"printed, button enabled", true, true},
                                           {"printed, button disabled", false, true},
                                           {"failed, button enabled", true, false}}) {
        SCOPED_TRACE(c.name);
        toolBar.enableButton(kPrintButtonId, c.buttonEnabled);
        settings.hasPrinter = c.printer;
        ASSERT_TRUE(print(Thread(1, 1)).has_value());
        EXPECT_FALSE(g_printing);
        EXPECT_EQ(toolBar.isButtonEnabled(kPrintButtonId), c.buttonEnabled);
    }
}

TEST_F(PrintJobTest, ASecondPrintWhileOneRunsIsRefusedAndChangesNothing) {
    g_printing = true; // a job is running
    toolBar.enableButton(kPrintButtonId, false);
    EXPECT_EQ(print(Thread(1, 1)), std::nullopt);
    EXPECT_EQ(boxes(), (std::vector<QString>{QStringLiteral(
                           "A file is already being printed.  Please wait until the printing is "
                           "done before printing another file")}));
    EXPECT_EQ(dialogs.messages()[0].icon, platform::MessageIcon::Information);
    EXPECT_TRUE(g_printing);
    EXPECT_FALSE(toolBar.isButtonEnabled(kPrintButtonId));
    EXPECT_FALSE(std::filesystem::exists(pdf()));

    g_printing = false;
    dialogs.clear();
    RefuseEntireDigest(&frame);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("You cannot print an entire digest!"));
    EXPECT_EQ(dialogs.messages()[0].icon, platform::MessageIcon::Error);
    EXPECT_FALSE(g_printing);
}

} // namespace
