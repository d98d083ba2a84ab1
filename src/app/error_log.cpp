/*
 * Formats and appends error-log lines, and tracks the highest level logged so far to choose the
 * status lamp's colour.
 */
#include "app/error_log.h"

#include "app/paths.h"
#include "ldt/ldt.h"

#include <cstdio>
#include <mutex>

// Highest level logged so far; a negative level passed to LampAfterLogging sets it, and a positive
// level can only raise it.
std::atomic<int> g_highestLogLevel{0};

std::string ErrorLogTimeStamp() {
    const YmdDate today = date_today();
    const DaySeconds now = time_now();
    char date[10] = "";
    char time[10] = "";
    // The width 9 leaves the last byte of each 10-byte buffer for the terminator.
    date_format(date, 9, &today, 4, 2313, 0);
    time_format(time, 9, &now, 2, 3, 3);
    return std::string(date) + "  " + time;
}

std::string ErrorLogLine(int level, const std::string& text) {
    return std::to_string(level) + " : " + ErrorLogTimeStamp() + " : " + text + "\n";
}

bool AppendErrorLog(const std::string& outboxDirectory, const std::string& logFile, int level,
                    const std::string& text) {
    // One writer at a time, so that lines from different threads never mix.
    static std::mutex writing;
    // The line is formatted before the lock is taken, so the lock covers only the file work.
    const std::string line = ErrorLogLine(level, text);
    std::lock_guard lock(writing);
    EnsureDirectory(outboxDirectory);
    std::FILE* file = std::fopen(logFile.c_str(), "a");
    if (!file) {
        return false;
    }
    const bool written = std::fputs(line.c_str(), file) >= 0;
    // The file is closed even when fputs fails; true only if both the write and the close succeed.
    return std::fclose(file) == 0 && written;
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
    // On failure compare_exchange_weak reloads `highest`, so the loop ends once any thread holds a
    // level at or above this one. For example, highest 1 and level 2 gives red; highest 2 and
    // level 1 gives 0.
    while (highest < level) {
        if (g_highestLogLevel.compare_exchange_weak(highest, level)) {
            return level == 1 ? kLampYellow : kLampRed;
        }
    }
    return 0;
}
