#include "store/expiry.h"

#include "ldt/ldt.h"
#include "store/message_db.h"
#include "store/reporting.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <span>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

std::atomic<bool> g_expiryRunning{false};

namespace {

constexpr int LowestPriority = 19;
constexpr int PriorityDrop = 15;
// Keys deleted as one change of the database file. Each group costs a journal and its syncs;
// it holds the database for a few milliseconds.
constexpr std::size_t DeleteGroupKeys = 4000;

std::mutex g_controlMutex; // start, stop and join
std::thread g_expiryThread;
std::atomic<bool> g_threadActive{false};

std::mutex g_sleepMutex;
std::condition_variable g_sleepWake;
bool g_stopRequested = false;

std::atomic<long long> g_pollMilliseconds{15000};

std::mutex g_hookMutex;
std::function<void(const std::string&)> g_walkHook;

// A program that ends without StopExpiry must not end with a running thread (which would
// terminate it): the thread is stopped when the program's static objects are destroyed, this
// one first.
struct StopAtExit {
    ~StopAtExit() { StopExpiry(); }
} g_stopAtExit;

bool StopRequested() {
    std::lock_guard lock(g_sleepMutex);
    return g_stopRequested;
}

// Sleeps one poll interval, or less when a stop is requested; false after a stop request.
bool SleepInterruptibly() {
    std::unique_lock lock(g_sleepMutex);
    g_sleepWake.wait_for(lock, std::chrono::milliseconds(g_pollMilliseconds.load()),
                         [] { return g_stopRequested; });
    return !g_stopRequested;
}

bool DatabaseUnavailable() {
    return g_databaseBusy.load() || !g_messageDb.isOpen();
}

// The expiry must never slow the user's work down: its thread runs at the lowest priority.
void LowerThreadPriority() {
    const auto thread = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (errno == 0) {
        setpriority(PRIO_PROCESS, thread, std::min(current + PriorityDrop, LowestPriority));
    }
}

void CallWalkHook(const std::string& key) {
    std::lock_guard lock(g_hookMutex);
    if (g_walkHook) {
        g_walkHook(key);
    }
}

class RunningFlag {
public:
    RunningFlag() {
        g_expiryRunning.store(true);
        SetExpiryCommandEnabled(false);
    }
    ~RunningFlag() {
        g_expiryRunning.store(false);
        SetExpiryCommandEnabled(true);
    }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;
};

} // namespace

bool ExpiryJob::waitForDatabase() {
    while (DatabaseUnavailable()) {
        if (!SleepInterruptibly()) {
            return false;
        }
    }
    return !StopRequested();
}

void ExpiryJob::run() {
    LowerThreadPriority();
    if (!waitForDatabase()) {
        return;
    }
    const YmdDate today = date_today();
    std::vector<std::string> collected;
    MessageDatabase::Walk walk;
    RunningFlag running;

    // Walk: every key is looked at; a read in between starts the walk again from the first key.
    for (;;) {
        bool waited = false;
        while (DatabaseUnavailable()) {
            waited = true;
            if (!SleepInterruptibly()) {
                return;
            }
        }
        if (StopRequested()) {
            return;
        }
        if (waited) {
            walk = MessageDatabase::Walk{};
            collected.clear();
        }
        std::string key;
        std::int32_t value = 0;
        const int result = g_messageDb.walkNext(walk, key, value);
        if (result == -2) {
            continue; // closed meanwhile: wait for it and start again
        }
        if (result != 0) {
            if (result != 2 && result != 3) {
                ShowStoreWarning(g_messageDb.errorText());
            }
            break;
        }
        CallWalkHook(key);
        // Keys of the program always hold a ':'; anything else is not ours to keep.
        if (key.find(':') == std::string::npos ||
            date_days_between(value & ~UnreadBit, today) > limitDays_) {
            collected.push_back(std::move(key));
        }
    }

    // Deleting, in groups that each reach the file as one change: a kill during the expiry
    // leaves every group deleted whole or not at all, and the file is written (and synced) once
    // per group rather than once per key.
    bool warned = false;
    const std::span<const std::string> keys(collected);
    for (std::size_t first = 0; first < keys.size(); first += DeleteGroupKeys) {
        if (!waitForDatabase()) {
            return;
        }
        const auto group = keys.subspan(first, std::min(DeleteGroupKeys, keys.size() - first));
        std::string failedKey;
        if (g_messageDb.removeGroup(group, &failedKey) < 0) {
            // One box per expiry is enough; a disk that refuses one delete refuses them all.
            const std::string text = g_messageDb.errorText();
            if (!warned) {
                warned = true;
                ShowStoreWarning(text);
            } else {
                ErrorLine("Error deleting key: %s   %s\n", failedKey.c_str(), text.c_str());
            }
        }
    }
}

void StartExpiry(int expirationDays) {
    std::lock_guard lock(g_controlMutex);
    if (g_expiryRunning.load() || g_threadActive.load()) {
        return;
    }
    if (g_expiryThread.joinable()) {
        g_expiryThread.join();
    }
    {
        std::lock_guard sleepLock(g_sleepMutex);
        g_stopRequested = false;
    }
    g_threadActive.store(true);
    g_expiryThread = std::thread([expirationDays] {
        ExpiryJob job(expirationDays);
        job.run();
        g_threadActive.store(false);
    });
}

void StopExpiry() {
    std::lock_guard lock(g_controlMutex);
    {
        std::lock_guard sleepLock(g_sleepMutex);
        g_stopRequested = true;
    }
    g_sleepWake.notify_all();
    if (g_expiryThread.joinable()) {
        g_expiryThread.join();
    }
}

void WaitForExpiry() {
    std::lock_guard lock(g_controlMutex);
    if (g_expiryThread.joinable()) {
        g_expiryThread.join();
    }
}

bool ExpiryActive() {
    return g_threadActive.load();
}

void SetExpiryPollInterval(std::chrono::milliseconds interval) {
    g_pollMilliseconds.store(interval.count());
}

void SetExpiryWalkHook(std::function<void(const std::string& key)> hook) {
    std::lock_guard lock(g_hookMutex);
    g_walkHook = std::move(hook);
}
