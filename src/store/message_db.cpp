#include "store/message_db.h"

#include "b+tree/btlib.h"
#include "store/reporting.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

MessageDatabase g_messageDb;
std::atomic<bool> g_databaseBusy{false};

namespace {

constexpr int PageSize = 16384;
constexpr int NewFilePermission = 0600;

// The longest key the library stores with 16384-byte pages.
constexpr int KeyBufferSize = 8192;

// Errors by which the library says the file itself is damaged.
bool IsDamage(int errorCode) {
    return errorCode == BT_BADPOINTER || errorCode == BT_CORRUPT;
}

bool FileExists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// A free name beside the damaged file: "x.db.damaged", then "x.db.damaged.2" and so on.
std::string AsideName(const std::string& path) {
    std::string name = path + ".damaged";
    for (int number = 2; FileExists(name); ++number) {
        name = path + ".damaged." + std::to_string(number);
    }
    return name;
}

} // namespace

MessageDatabase::~MessageDatabase() {
    closeLocked();
}

bool MessageDatabase::open(const std::string& path, int cacheSize, bool deferredWrites) {
    std::lock_guard lock(mutex_);
    return openLocked(path, cacheSize, deferredWrites);
}

bool MessageDatabase::openLocked(const std::string& path, int cacheSize, bool deferredWrites) {
    closeLocked();
    ++generation_;
    ErrorLine("OpenDB, fname: [%s]\n", path.c_str());
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        ErrorLine("File [%s], size: %d\n", path.c_str(), static_cast<int>(status.st_size));
    } else {
        ErrorLine("Error getting file status, file: %s   errno: %d\n", path.c_str(), errno);
    }
    path_ = path;
    cacheSize_ = cacheSize;
    deferredWrites_ = deferredWrites;
    writeFailureLogged_ = false;
    lastOpenFailure_ = OpenFailure::None;
    lastOpenErrno_ = 0;

    // Keys are byte strings; a file that says otherwise is damaged, not searched by another
    // comparison that would find none of its keys.
    handle_ = bt_optopen(path.c_str(), BT_OPT_OPENFLAGS, O_CREAT, BT_OPT_CACHESIZE, cacheSize,
                         BT_OPT_PERMISSION, NewFilePermission, BT_OPT_PAGESIZE, PageSize,
                         BT_OPT_REQUIREKEYTYPE, BT_KEY_BYTES, BT_OPT_CACHEMODE,
                         deferredWrites ? BT_CACHE_DEFERRED : BT_CACHE_IMMEDIATE, BT_OPT_END);
    if (handle_ != nullptr) {
        return true;
    }
    // A file the library refuses as no valid B+tree is damaged; anything else (permission,
    // disk, a directory in the way) is the system's refusal and leaves the file alone.
    if (bt_lasterror() == BT_CORRUPT) {
        lastOpenFailure_ = OpenFailure::Damaged;
    } else {
        lastOpenFailure_ = OpenFailure::System;
        lastOpenErrno_ = bt_lasterror() == BT_FILEERROR ? bt_lasterrno() : EINVAL;
    }
    ShowStoreWarning("Error opening message database!");
    return false;
}

bool MessageDatabase::reopen(bool deferredWrites) {
    std::lock_guard lock(mutex_);
    const std::string path = path_;
    return openOrSetAsideLocked(path, cacheSize_, deferredWrites);
}

bool MessageDatabase::openOrSetAside(const std::string& path, int cacheSize, bool deferredWrites) {
    std::lock_guard lock(mutex_);
    return openOrSetAsideLocked(path, cacheSize, deferredWrites);
}

bool MessageDatabase::openOrSetAsideLocked(const std::string& path, int cacheSize,
                                           bool deferredWrites) {
    if (openLocked(path, cacheSize, deferredWrites)) {
        return true;
    }
    if (lastOpenFailure_ != OpenFailure::Damaged) {
        return false;
    }
    LogStatusText(2, "Corrupted message database, recreated!");
    recreateLocked();
    ErrorLine("Error opening database file\n");
    return handle_ != nullptr;
}

bool MessageDatabase::setAsideIfDamagedLocked() {
    if (handle_ == nullptr || !IsDamage(bt_errcode(handle_))) {
        return false;
    }
    // Damage found while the file is in use is handled as at open: the file is kept aside and
    // a new one takes its place, so that what is read from now on is stored again.
    warnOnce(errorTextLocked());
    LogStatusText(2, "Corrupted message database, recreated!");
    return recreateLocked() && handle_ != nullptr;
}

bool MessageDatabase::recreate() {
    std::lock_guard lock(mutex_);
    return recreateLocked();
}

bool MessageDatabase::recreateLocked() {
    closeLocked();
    const std::string path = path_;
    if (FileExists(path)) {
        const std::string aside = AsideName(path);
        if (std::rename(path.c_str(), aside.c_str()) != 0) {
            const int error = errno;
            ErrorLine("Error renaming damaged database %s to %s   errno: %d\n", path.c_str(),
                      aside.c_str(), error);
            LogStatusText(2, "Damaged message database could not be set aside: " + path + ": " +
                                 std::strerror(error));
            return false;
        }
        LogStatusText(2, "Damaged message database kept as " + aside);
    }
    return openLocked(path, cacheSize_, deferredWrites_);
}

void MessageDatabase::close() {
    std::lock_guard lock(mutex_);
    closeLocked();
}

void MessageDatabase::closeLocked() {
    if (handle_ == nullptr) {
        return;
    }
    ++generation_;
    // Synced first, so that a failure is told with the handle's own text (which names the
    // journal when that was what failed). A deferred read's changes are lost with it.
    const bool synced = bt_sync(handle_) == 0;
    const int errorCode = bt_errcode(handle_);
    std::string text = synced ? std::string() : errorTextLocked();
    const bool closed = bt_close(handle_) == 0;
    handle_ = nullptr;
    if (synced && closed) {
        return;
    }
    if (text.empty()) {
        text = std::string(bt_codetext(bt_lasterror())) + ": " + std::strerror(bt_lasterrno());
    }
    ErrorLine("Error closing message database %s   %s\n", path_.c_str(), text.c_str());
    // Damage is reported where the file is set aside.
    if (!IsDamage(errorCode)) {
        logWriteFailureLocked(text);
    }
}

bool MessageDatabase::isOpen() const {
    std::lock_guard lock(mutex_);
    return handle_ != nullptr;
}

std::string MessageDatabase::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

MessageDatabase::OpenFailure MessageDatabase::lastOpenFailure() const {
    std::lock_guard lock(mutex_);
    return lastOpenFailure_;
}

int MessageDatabase::lastOpenErrno() const {
    std::lock_guard lock(mutex_);
    return lastOpenErrno_;
}

std::string MessageDatabase::errorTextLocked() {
    const char* text = bt_errtext(handle_, "");
    std::string result = text != nullptr ? text : "";
    while (!result.empty() && result.back() == '\n') {
        result.pop_back();
    }
    return result;
}

std::string MessageDatabase::errorText() {
    std::lock_guard lock(mutex_);
    return errorTextLocked();
}

void MessageDatabase::warnOnce(const std::string& text) {
    if (warned_) {
        return;
    }
    warned_ = true;
    ShowStoreWarning(text);
}

void MessageDatabase::logWriteFailureLocked(const std::string& text) {
    if (writeFailureLogged_) {
        return;
    }
    writeFailureLogged_ = true;
    LogStatusText(2, "Message database not updated: " + text);
}

void MessageDatabase::allowWarning() {
    std::lock_guard lock(mutex_);
    warned_ = false;
}

int MessageDatabase::lookUpOrStore(std::string_view key, YmdDate today) {
    std::lock_guard lock(mutex_);
    if (handle_ == nullptr) {
        return 1;
    }
    ++generation_;
    const int keyLength = static_cast<int>(key.size());
    std::int32_t stored = 0;
    int found = bt_find(handle_, key.data(), keyLength, &stored);
    if (found < 0) {
        ErrorLine("Error finding key: %s\n", std::string(key).c_str());
        if (!setAsideIfDamagedLocked()) {
            warnOnce(errorTextLocked());
            return 1;
        }
        found = bt_find(handle_, key.data(), keyLength, &stored);
    }
    if (found == 0) {
        return (stored & UnreadBit) != 0 ? 1 : 0;
    }
    if (found < 0) {
        warnOnce(errorTextLocked());
        return 1;
    }
    for (int attempt = 0;; ++attempt) {
        const int inserted = bt_insert(handle_, key.data(), keyLength, today | UnreadBit, 0);
        if (inserted == 0) {
            return 1;
        }
        const int errorCode = bt_errcode(handle_);
        const std::string text = errorTextLocked();
        ErrorLine("Error inserting into binary tree: %d: %d   %s\n", inserted, errorCode,
                  std::string(key).c_str());
        if (attempt == 0 && setAsideIfDamagedLocked()) {
            continue; // stored in the new file
        }
        // A full disk or a refused key: the database stays as it is. Shown once per read and
        // logged once per open; the error stream names every message that was not stored.
        warnOnce(text);
        logWriteFailureLocked(text);
        return 1;
    }
}

bool MessageDatabase::setUnreadBit(std::string_view key, bool unread, YmdDate today) {
    std::lock_guard lock(mutex_);
    if (handle_ == nullptr) {
        return false; // no database: its open already said so
    }
    ++generation_;
    const int keyLength = static_cast<int>(key.size());
    for (int attempt = 0;; ++attempt) {
        std::int32_t stored = 0;
        const int found = bt_find(handle_, key.data(), keyLength, &stored);
        // A key that is not stored (the database was made new, the expiry took it) is stored
        // now, so that the state the user chose is kept.
        const std::int32_t changed = found == 0
                                         ? (unread ? (stored | UnreadBit) : (stored & ~UnreadBit))
                                         : (unread ? (today | UnreadBit) : today);
        if (found == 0 && changed == stored) {
            markFailureShown_ = false;
            return true;
        }
        if (found >= 0 && bt_insert(handle_, key.data(), keyLength, changed, 1) == 0) {
            markFailureShown_ = false;
            return true;
        }
        const std::string text = errorTextLocked();
        ErrorLine("Error updating key: %s   %s\n", std::string(key).c_str(), text.c_str());
        if (attempt == 0 && setAsideIfDamagedLocked()) {
            continue;
        }
        // Shown once; the error stream names every message whose state was not stored. A
        // state stored again lets the next failure be shown.
        logWriteFailureLocked(text);
        if (!markFailureShown_) {
            markFailureShown_ = true;
            ShowStoreWarning("The read state could not be stored in the message database: " + text);
        }
        return false;
    }
}

std::optional<std::int32_t> MessageDatabase::value(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (handle_ == nullptr) {
        return std::nullopt;
    }
    ++generation_;
    std::int32_t stored = 0;
    if (bt_find(handle_, key.data(), static_cast<int>(key.size()), &stored) != 0) {
        return std::nullopt;
    }
    return stored;
}

bool MessageDatabase::store(std::string_view key, std::int32_t value) {
    std::lock_guard lock(mutex_);
    if (handle_ == nullptr) {
        return false;
    }
    ++generation_;
    return bt_insert(handle_, key.data(), static_cast<int>(key.size()), value, 1) == 0;
}

int MessageDatabase::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (handle_ == nullptr) {
        return -1;
    }
    ++generation_;
    const int result = bt_delete(handle_, key.data(), static_cast<int>(key.size()));
    if (result < 0 && setAsideIfDamagedLocked()) {
        return 1; // the new file holds no key
    }
    if (result < 0) {
        logWriteFailureLocked(errorTextLocked());
    }
    return result;
}

int MessageDatabase::removeGroup(std::span<const std::string> keys, std::string* failedKey) {
    std::lock_guard lock(mutex_);
    if (handle_ == nullptr) {
        return -1;
    }
    ++generation_;
    // A damaged file is set aside as by remove: the new one holds none of the keys.
    auto failed = [this]() {
        if (setAsideIfDamagedLocked()) {
            return 0;
        }
        logWriteFailureLocked(errorTextLocked());
        return -1;
    };
    if (bt_begin(handle_) != 0) {
        return failed();
    }
    for (const std::string& key : keys) {
        if (bt_delete(handle_, key.data(), static_cast<int>(key.size())) < 0) {
            // The library drops the whole group: none of its deletes reaches the file.
            *failedKey = key;
            return failed();
        }
    }
    if (bt_commit(handle_) != 0) {
        *failedKey = keys.empty() ? std::string() : keys.back(); // the group as a whole
        return failed();
    }
    return 0;
}

int MessageDatabase::walkNext(Walk& walk, std::string& key, std::int32_t& value) {
    std::lock_guard lock(mutex_);
    if (handle_ == nullptr) {
        return -2;
    }
    // Damage found on the way sets the file aside; the new one holds nothing to walk.
    if (!walk.started) {
        if (bt_goto(handle_, BT_START) != 0) {
            return setAsideIfDamagedLocked() ? 2 : -1;
        }
        walk.started = true;
    } else if (walk.generation != generation_) {
        // Another call moved the library's walk position: find the last key again, so that
        // the next step gives the key after it (also when it was deleted meanwhile).
        std::int32_t ignored = 0;
        if (bt_find(handle_, walk.lastKey.data(), static_cast<int>(walk.lastKey.size()), &ignored) <
            0) {
            return setAsideIfDamagedLocked() ? 2 : -1;
        }
    }
    walk.generation = generation_;
    std::vector<char> buffer(KeyBufferSize);
    int keyLength = 0;
    const int result =
        bt_traverse(handle_, BT_NEXT, buffer.data(), KeyBufferSize, &keyLength, &value);
    if (result == 0) {
        key.assign(buffer.data(), static_cast<std::size_t>(keyLength));
        walk.lastKey = key;
    } else if (result < 0 && setAsideIfDamagedLocked()) {
        return 2;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------

void SetDatabaseBusy() {
    g_databaseBusy.store(true);
}

void ClearDatabaseBusy() {
    g_databaseBusy.store(false);
}

std::string BuildMessageKey(std::string_view filePath, int sequence, YmdDate date) {
    char numbers[32];
    const int length = std::snprintf(numbers, sizeof numbers, "%d:%d", sequence, date);
    std::string key;
    key.reserve(filePath.size() + 1 + static_cast<std::size_t>(length));
    key.append(filePath);
    key.push_back(':');
    key.append(numbers, static_cast<std::size_t>(length));
    return key;
}

std::string BuildMessageKey(const MessageRecord& record) {
    return BuildMessageKey(record.filePath, record.sequence, record.date);
}

bool OpenDB(const std::string& path, int cacheSize, bool deferredWrites) {
    return g_messageDb.open(path, cacheSize, deferredWrites);
}

bool RecreateDB() {
    return g_messageDb.recreate();
}

void CloseDB() {
    g_messageDb.close();
}

bool OpenMessageDatabaseAtStartup(const std::string& path, int cacheSize) {
    if (g_messageDb.openOrSetAside(path, cacheSize, false)) {
        return true;
    }
    if (g_messageDb.lastOpenFailure() == MessageDatabase::OpenFailure::System) {
        ErrorLine("Cannot open the message database %s: %s\n", path.c_str(),
                  std::strerror(g_messageDb.lastOpenErrno()));
    }
    return false;
}

bool BeginDatabaseRead(const std::string& path, int cacheSize) {
    SetDatabaseBusy();
    return g_messageDb.openOrSetAside(path, cacheSize, true);
}

bool EndDatabaseRead() {
    const bool reopened = g_messageDb.reopen(false);
    ClearDatabaseBusy();
    return reopened;
}

int LookUpStoredMessage(const MessageRecord& record) {
    // One key buffer for the read thread: no allocation per message.
    thread_local std::string key;
    key.clear();
    key.append(record.filePath);
    char numbers[32];
    const int length =
        std::snprintf(numbers, sizeof numbers, ":%d:%d", record.sequence, record.date);
    key.append(numbers, static_cast<std::size_t>(length));
    return g_messageDb.lookUpOrStore(key, date_today());
}

bool SetStoredMessageUnreadBit(const MessageRecord& record, bool unread) {
    return g_messageDb.setUnreadBit(BuildMessageKey(record), unread, date_today());
}
