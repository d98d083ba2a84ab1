// store-read: reads mail files into the message store exactly as the program's read job does,
// and prints what it found.
//
//   store-read --db FILE [--cache PAGES] [--threads N] [--messages] [NAME|PATTERN]...
//
// --cache is the database cache size in pages (the setting's default, 10, unless given);
// --threads the number of threads that read and split files (default: as many as the
// processors, at most 4). Names and patterns are those of the program's command line (a name
// holding '*' is a pattern); without any, the default patterns are read in the current directory.
// The message database at FILE is created when missing and reused when present, so a second run
// shows the read state kept. Prints one line per mailing list, tab-separated: sender, message
// count, unread count, thread count; with --messages, then one line per filed message in tree
// order, tab-separated: list sender, thread subject, From, date text, number of body lines; then
//   total: F files, M messages, L lists, T threads, S seconds, P MiB peak
// where S is the time from opening the database to closing it after the read and the sort.
// Warnings and error-log lines go to standard error, as do the store's diagnostics.
#include "store/file_scan.h"
#include "store/message_db.h"
#include "store/records.h"
#include "store/reporting.h"
#include "store/sorting.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

class ConsoleReporter : public StoreReporter {
public:
    void logStatus(int level, const std::string& text) override {
        if (level >= 1) {
            std::fprintf(stderr, "error log (level %d): %s\n", level, text.c_str());
        }
    }
    void showWarning(const std::string& text) override {
        std::fprintf(stderr, "warning: %s\n", text.c_str());
    }
    void setExpiryCommandEnabled(bool) override {}
};

int Usage() {
    std::fprintf(stderr, "usage: store-read --db FILE [--cache PAGES] [--threads N] [--messages] "
                         "[NAME|PATTERN]...\n");
    return 2;
}

// Lines of a body as the store keeps it: each ends in CR LF.
long BodyLineCount(const std::string& body) {
    long lines = 0;
    for (std::size_t at = body.find("\r\n"); at != std::string::npos;
         at = body.find("\r\n", at + 2)) {
        ++lines;
    }
    return lines;
}

void PrintMessages() {
    for (const ListGroup* group : g_listGroups) {
        for (const ThreadGroup* thread : group->threads) {
            for (const MessageRecord* message : thread->messages) {
                std::printf("%s\t%s\t%s\t%s\t%ld\n", group->sender.c_str(), thread->subject.c_str(),
                            message->from.value_or("").c_str(), message->dateText.c_str(),
                            BodyLineCount(message->body));
            }
        }
    }
}

// The largest resident set of this program. The kernel's rusage figure also holds what the
// process that started it held before it was replaced by this program (a benchmark script, say);
// VmHWM is this program's own.
long PeakMebibytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status != nullptr) {
        char line[256];
        long kilobytes = -1;
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1) {
                break;
            }
        }
        std::fclose(status);
        if (kilobytes >= 0) {
            return kilobytes / 1024;
        }
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024; // kilobytes on Linux
}

} // namespace

int main(int argc, char** argv) {
    std::string database;
    int cacheSize = 10; // the program's default
    bool listMessages = false;
    std::vector<std::string> names;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--db" && index + 1 < argc) {
            database = argv[++index];
        } else if (argument == "--cache" && index + 1 < argc) {
            cacheSize = std::atoi(argv[++index]);
        } else if (argument == "--threads" && index + 1 < argc) {
            SetReadThreads(std::atoi(argv[++index]));
        } else if (argument == "--messages") {
            listMessages = true;
        } else if (argument.rfind("--", 0) == 0) {
            return Usage();
        } else {
            names.push_back(argument);
        }
    }
    if (database.empty()) {
        return Usage();
    }

    // The diagnostics are many (a line per file and per mail); buffer them as a file would be.
    static char errorBuffer[1 << 16];
    std::setvbuf(stderr, errorBuffer, _IOFBF, sizeof errorBuffer);
    ConsoleReporter reporter;
    SetStoreReporter(&reporter);

    const auto start = std::chrono::steady_clock::now();
    if (!OpenMessageDatabaseAtStartup(database, cacheSize)) {
        std::fflush(stderr);
        return 1;
    }
    std::vector<const char*> arguments{"store-read"};
    for (const std::string& name : names) {
        arguments.push_back(name.c_str());
    }
    arguments.push_back(nullptr);

    BeginDatabaseRead(database, cacheSize);
    ReadFileList(static_cast<int>(arguments.size()) - 1, arguments.data(), false);
    EndDatabaseRead();
    g_primarySortKey = SortByDate;
    g_secondarySortKey = SortByDate;
    SortThreadGroups(0);
    CloseDB();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;

    long messages = 0;
    long threads = 0;
    for (const ListGroup* group : g_listGroups) {
        std::printf("%s\t%d\t%d\t%d\n", group->sender.c_str(), group->messageCount,
                    group->unreadCount, group->threads.count());
        messages += group->messageCount;
        threads += group->threads.count();
    }
    if (listMessages) {
        PrintMessages();
    }
    std::printf("total: %zu files, %ld messages, %d lists, %ld threads, %.2f seconds, %ld MiB "
                "peak\n",
                g_scannedFiles.size(), messages, g_listGroups.count(), threads, seconds.count(),
                PeakMebibytes());
    std::fflush(stdout);
    std::fflush(stderr);
    // The tree is not freed one record at a time: the process ends here.
    std::_Exit(0);
}
