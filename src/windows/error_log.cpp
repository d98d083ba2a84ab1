#include "windows/error_log.h"

#include "ldt/ldt.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include <sys/stat.h>

std::atomic<int> g_highestLogLevel{0};

namespace {

// One writer at a time, so that lines from different threads never mix and emptying the log
// never meets a line half written.
std::mutex& LogMutex() {
    static std::mutex writing;
    return writing;
}

// The outbox holds queued mail and this log: a folder made here is for the user alone. One that
// exists keeps the mode it has (a folder shared with a group, a link to one).
void MakeOutboxFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), error);
    ::mkdir(folder.c_str(), 0700);
}

} // namespace

std::string ErrorLogTimeStamp() {
    const YmdDate today = date_today();
    const DaySeconds now = time_now();
    char date[10] = "";
    char time[10] = "";
    date_format(date, 9, &today, 4, 2313, 0);
    time_format(time, 9, &now, 2, 3, 3);
    return std::string(date) + "  " + time;
}

std::string ErrorLogLine(int level, const std::string& text) {
    return std::to_string(level) + " : " + ErrorLogTimeStamp() + " : " + text + "\n";
}

bool AppendErrorLog(const std::string& outboxDirectory, const std::string& logFile, int level,
                    const std::string& text) {
    const std::string line = ErrorLogLine(level, text);
    std::lock_guard lock(LogMutex());
    MakeOutboxFolder(outboxDirectory);
    std::FILE* file = std::fopen(logFile.c_str(), "a");
    if (!file) {
        return false;
    }
    const bool written = std::fputs(line.c_str(), file) >= 0;
    return std::fclose(file) == 0 && written;
}

std::vector<std::string> ReadErrorLog(const std::string& logFile) {
    std::vector<std::string> rows;
    std::string text;
    {
        std::lock_guard lock(LogMutex());
        std::ifstream file(logFile, std::ios::binary);
        if (!file) {
            return rows;
        }
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', start)) {
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        rows.push_back(std::move(line));
        start = end + 1;
    }
    // A last line without its line end is being written, or was cut short: it is left out.
    return rows;
}

int EmptyErrorLog(const std::string& logFile) {
    std::lock_guard lock(LogMutex());
    if (std::remove(logFile.c_str()) == 0 || errno == ENOENT) {
        return 0;
    }
    return errno;
}

int LampAfterLogging(int level) {
    int highest = g_highestLogLevel.load();
    if (level < 0) {
        if (level != highest) {
            g_highestLogLevel = level;
            return kLampGreen;
        }
        return 0;
    }
    if (level == 0) {
        return 0;
    }
    while (highest < level) {
        if (g_highestLogLevel.compare_exchange_weak(highest, level)) {
            return level == 1 ? kLampYellow : kLampRed;
        }
    }
    return 0;
}
