// Prints a thread of 1,000 messages (about 45,000 lines) to a PDF file through the print job,
// and draws the same lines straight into a PDF file with the toolkit alone, in the same font
// on the same page, as the mark to measure against. Each way runs in a process of its own, so
// that its peak memory is its own; each figure is the median of five runs.
//   QT_QPA_PLATFORM=offscreen build/bench/print/print_bench [folder]

#include "print/print_document.h"
#include "print/print_job.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMessages = 1000;
constexpr int kBodyLines = 40; // with the heading, 45 lines a message

// The thread as the store holds it: body lines joined by CR LF.
void FillThread(ListGroup& group, ThreadGroup& thread) {
    group.sender = "bench-bounces@lists.example.org";
    group.files.add(std::make_unique<FileEntry>(FileEntry{"/mail/bench.dig", 20261103}));
    thread.subject = "A long discussion";
    for (int m = 0; m < kMessages; ++m) {
        auto message = std::make_unique<MessageRecord>();
        message->dateText = "Mon, 02 Nov 2026";
        message->timeText = "09:15:00";
        message->zoneText = "+0000";
        message->from = "Writer " + std::to_string(m) + " <writer@example.org>";
        message->subject = thread.subject;
        for (int l = 0; l < kBodyLines; ++l) {
            message->body += "Message " + std::to_string(m) + ", line " + std::to_string(l) +
                             ": some words of an ordinary mail\tline.\r\n";
        }
        thread.messages.append(std::move(message));
    }
}

PrintJobSettings Settings(const std::filesystem::path& pdf) {
    PrintJobSettings settings;
    settings.setup.outputFile = pdf.string();
    settings.hasPrinter = true;
    settings.font = QFont(QStringLiteral("monospace"), 10);
    settings.font.setStyleHint(QFont::Monospace);
    return settings;
}

// The print job: the document copied from the records, then printed.
int RunJob(const std::filesystem::path& pdf) {
    ListGroup group;
    ThreadGroup thread;
    FillThread(group, thread);
    QElapsedTimer timer;
    timer.start();
    const PrintDocument document = ThreadDocument(group, thread);
    const std::optional<PRINTERR> result =
        PrintDocumentJob(nullptr, nullptr, document, Settings(pdf));
    std::printf("%lld\n", static_cast<long long>(timer.elapsed()));
    return result == PRINTERR(0) ? 0 : 1;
}

// The toolkit alone: the same lines, font, paper and margins, one drawText a line.
int RunRaw(const std::filesystem::path& pdf) {
    std::vector<std::string> lines;
    for (int m = 0; m < kMessages; ++m) {
        lines.push_back("Date:  Mon, 02 Nov 2026, 09:15:00 +0000");
        lines.push_back("From:  Writer " + std::to_string(m) + " <writer@example.org>");
        lines.push_back("Subject:  A long discussion");
        lines.push_back("");
        for (int l = 0; l < kBodyLines; ++l) {
            lines.push_back("Message " + std::to_string(m) + ", line " + std::to_string(l) +
                            ": some words of an ordinary mail       line.");
        }
        lines.push_back("");
    }
    QElapsedTimer timer;
    timer.start();
    const PrintJobSettings settings = Settings(pdf);
    QPdfWriter writer(QString::fromStdString(pdf.string()));
    writer.setResolution(1200);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    QPainter painter(&writer);
    painter.setFont(settings.font);
    const QFontMetrics metrics(settings.font, &writer);
    int y = 0;
    for (const std::string& line : lines) {
        if (y + metrics.lineSpacing() > writer.height()) {
            writer.newPage();
            y = 0;
        }
        painter.drawText(0, y + metrics.ascent(), QString::fromStdString(line));
        y += metrics.lineSpacing();
    }
    painter.end();
    std::printf("%lld\n", static_cast<long long>(timer.elapsed()));
    return 0;
}

struct Figures {
    long long milliseconds = 0;
    long peakKilobytes = 0;
};

// Runs one way in a child process: its time (printed by the child) and its peak memory.
Figures RunChild(const char* self, const char* mode, const std::filesystem::path& pdf) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        execl(self, self, mode, pdf.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    char buffer[64] = {};
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer - 1);
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", mode);
        std::exit(1);
    }
    return Figures{std::atoll(buffer), usage.ru_maxrss};
}

int PageCount(const std::filesystem::path& pdf) {
    const std::string command = "pdfinfo '" + pdf.string() + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> info(popen(command.c_str(), "r"), pclose);
    char line[256];
    int pages = 0;
    while (info && fgets(line, sizeof line, info.get())) {
        std::sscanf(line, "Pages: %d", &pages);
    }
    return pages;
}

long long Median(std::vector<long long> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3) {
        QApplication application(argc, argv);
        const std::filesystem::path pdf = argv[2];
        return std::string(argv[1]) == "job" ? RunJob(pdf) : RunRaw(pdf);
    }
    const std::filesystem::path folder =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(folder);
    std::printf("%-28s %8s %6s %10s %10s\n", "", "ms", "pages", "peak KiB", "file KiB");
    for (const char* mode : {"raw", "job"}) {
        const std::filesystem::path pdf = folder / (std::string("print-bench-") + mode + ".pdf");
        std::vector<long long> times;
        std::vector<long long> peaks;
        for (int run = 0; run < 5; ++run) {
            const Figures figures = RunChild(argv[0], mode, pdf);
            times.push_back(figures.milliseconds);
            peaks.push_back(figures.peakKilobytes);
        }
        std::printf("%-28s %8lld %6d %10lld %10lld\n",
                    std::string(mode) == "raw" ? "toolkit alone, 45,000 lines"
                                               : "print job, 1,000 messages",
                    Median(times), PageCount(pdf), Median(peaks),
                    static_cast<long long>(std::filesystem::file_size(pdf) / 1024));
    }
    return 0;
}
