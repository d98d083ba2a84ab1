/*
 * Keeps the process-wide send flag and a counted, mutex-guarded registry of spool files open for
 * editing, which the send loop checks through TakeUnlessBeingEdited before taking a file.
 */
#include "compose/outbox.h"

#include <map>
#include <mutex>

std::atomic<OutboxOwner*> g_outboxOwner{nullptr};
std::atomic<bool> g_sendInProgress{false};

bool TryBeginSend() {
    bool expected = false;
    // Only one caller sees the flag turn from false to true; any other caller at the same time
    // gets false.
    return g_sendInProgress.compare_exchange_strong(expected, true);
}

void EndSend() {
    g_sendInProgress = false;
}

namespace {

std::mutex& EditingMutex() {
    static std::mutex mutex;
    return mutex;
}

// Guarded by EditingMutex.
std::map<std::string, int>& FilesBeingEdited() {
    static std::map<std::string, int> files;
    return files;
}

} // namespace

void BeginEditingSpoolFile(const std::string& name) {
    std::lock_guard lock(EditingMutex());
    ++FilesBeingEdited()[name];
}

void EndEditingSpoolFile(const std::string& name) {
    std::lock_guard lock(EditingMutex());
    auto& files = FilesBeingEdited();
    // An End without a matching Begin changes nothing; the entry is erased once its count reaches
    // zero.
    if (auto found = files.find(name); found != files.end() && --found->second <= 0) {
        files.erase(found);
    }
}

bool IsSpoolFileBeingEdited(const std::string& name) {
    std::lock_guard lock(EditingMutex());
    return FilesBeingEdited().count(name) != 0;
}

bool TakeUnlessBeingEdited(const std::string& name, const std::function<void()>& take) {
    std::lock_guard lock(EditingMutex());
    if (FilesBeingEdited().count(name) != 0) {
        return false;
    }
    // `take` runs with the lock held, so it must not call the editing functions here: std::mutex
    // is not recursive.
    take();
    return true;
}
