// What the outbox's tests share: settings that pass every check, a fixed queueing time, and a
// temporary outbox folder.
#pragma once

#include "common/temporary_directory.h"
#include "compose/outgoing.h"
#include "compose/spool.h"
#include "store/reporting.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

inline void PrintTo(QueueStatus status, std::ostream* out) {
    static const char* const names[] = {"Queued", "Refused",   "NeedsConfirmation",
                                        "Failed", "BeingSent", "LeftTheOutbox"};
    *out << names[static_cast<int>(status)];
}

// Settings of a user who has filled in the Send and Identity pages.
inline SendSettings CompleteSettings() {
    SendSettings settings;
    settings.server = "127.0.0.1";
    settings.port = "25";
    settings.fromName = "Ann Berg";
    settings.fromEmail = "ann@example.org";
    return settings;
}

// A local time: year, month (1-12), day, hour, minute, second; weekday and day of the year
// filled in.
inline std::tm LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    time.tm_isdst = -1;
    std::tm normal = time;
    timegm(&normal); // fills tm_wday and tm_yday without a time zone
    time.tm_wday = normal.tm_wday;
    time.tm_yday = normal.tm_yday;
    return time;
}

// A loopback port that nobody listens on: bound, then closed again. 0 when no port was free.
inline int ClosedLoopbackPort() {
    const int bound = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(bound);
    return port;
}

inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class OutboxTest : public TemporaryDirectoryTest {
protected:
    std::string outbox() const { return directory + "/loutbox.fld/"; }
    std::filesystem::path spoolPath(const std::string& name) const {
        return outbox() + name + kSpoolExtension;
    }
};

// Records what the outbox tells the user, from any thread; installed while it lives.
class RecordingReporter : public StoreReporter {
public:
    struct Line {
        int level;
        std::string text;
    };
    RecordingReporter() { SetStoreReporter(this); }
    ~RecordingReporter() override { SetStoreReporter(nullptr); }
    void logStatus(int level, const std::string& text) override {
        std::lock_guard lock(mutex_);
        lines_.push_back({level, text});
    }
    void showWarning(const std::string&) override {}
    void setExpiryCommandEnabled(bool) override {}

    // The texts logged at `level`, in order.
    std::vector<std::string> texts(int level) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> found;
        for (const Line& line : lines_) {
            if (line.level == level) {
                found.push_back(line.text);
            }
        }
        return found;
    }
    bool logged(int level, const std::string& text) const {
        for (const std::string& each : texts(level)) {
            if (each == text) {
                return true;
            }
        }
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};
