// The message database: for every message ever read, the day it was first seen and whether it is
// still unread, in one B+tree file.
//
// Key: the message's file path, ":", its sequence number in the file, ":", its date value
// ("/home/me/list.dig:3:19990503"). Value: the YmdDate of the day the key was first stored, with
// UnreadBit set while the message is unread.
//
// The database is one object, g_messageDb, shared by the read job, the GUI thread (marking
// messages) and the expiry thread. Every B+tree call and every close-and-reopen runs under its
// mutex, so each operation is whole whichever thread calls it.
//
// Damaged files are never deleted: a file the B+tree library refuses at open (also one whose keys
// are not byte strings), or one found damaged by any later operation (a corrupt page, a bad
// pointer), is renamed aside (its new name goes to the error log at level 2) and a new file is
// created; the operation then goes on in the new file. A permission or disk error is reported
// once and the file left alone.
//
// A change that cannot be written (a full or failing disk, a folder where the library cannot make
// its journal) goes to the error log as "Message database not updated: " and the library's
// reason, once per open of the file: after a failed write the library refuses every change
// until the file is opened again, which the next read of files does.
#pragma once

#include "store/records.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

typedef struct bt_handle bt_handle;

inline constexpr std::int32_t UnreadBit = 0x10000000;

class MessageDatabase {
public:
    MessageDatabase() = default;
    ~MessageDatabase();
    MessageDatabase(const MessageDatabase&) = delete;
    MessageDatabase& operator=(const MessageDatabase&) = delete;

    // Why the last open failed.
    enum class OpenFailure { None, Damaged, System };

    // Opens (creating when missing) the file with 16384-byte pages and the given cache size,
    // with deferred page writes when asked. An open database is closed first. Shows "Error
    // opening message database!" when the open fails.
    bool open(const std::string& path, int cacheSize, bool deferredWrites);
    // As open, but a damaged file is set aside ("Corrupted message database, recreated!" in the
    // error log) and a new one created, as one step.
    bool openOrSetAside(const std::string& path, int cacheSize, bool deferredWrites);
    // Closes the database and opens it again with the remembered path and cache size, in the
    // given write mode, as one step; a damaged file is set aside as by openOrSetAside.
    bool reopen(bool deferredWrites);
    // Sets the damaged file aside and creates a new one with the remembered settings.
    bool recreate();
    void close();

    bool isOpen() const;
    std::string path() const;
    OpenFailure lastOpenFailure() const;
    int lastOpenErrno() const;

    // Looks a message key up; a new key is stored with today's date and the unread bit.
    // Returns 1 when the message is unread (also when the database is closed or failed), 0 when
    // it was read.
    int lookUpOrStore(std::string_view key, YmdDate today);
    // Sets or clears the unread bit of a key; a key that is not stored is stored with today's
    // date. False when the state could not be stored (or no database is open); the first such
    // failure since a state was last stored is shown to the user.
    bool setUnreadBit(std::string_view key, bool unread, YmdDate today);
    // The stored value of a key, or none.
    std::optional<std::int32_t> value(std::string_view key);
    // Stores a value as it is (replacing an old one); for tools and tests.
    bool store(std::string_view key, std::int32_t value);
    // Deletes a key: 0 deleted, 1 not stored, -1 error (see errorText).
    int remove(std::string_view key);
    // Deletes the keys (those not stored are passed over) as one change of the file: a process
    // killed meanwhile leaves all of them deleted or none. 0, or -1 on an error (see errorText),
    // with the key that failed in *failedKey (the last one when the group as a whole could not
    // be written); the file then keeps every key of the group.
    int removeGroup(std::span<const std::string> keys, std::string* failedKey);

    // A walk over every key in ascending order that survives the other threads' calls in between
    // (each of which moves the library's one walk position).
    struct Walk {
        bool started = false;
        std::string lastKey;
        std::uint64_t generation = 0;
    };
    // The next key and value: 0 with them, 2 at the end, -1 on an error (see errorText), and -2
    // when the database is closed.
    int walkNext(Walk& walk, std::string& key, std::int32_t& value);

    // The B+tree library's text for its last error.
    std::string errorText();

    // Warnings about failed lookups and stores are shown once per read (the rest go to the
    // error stream); a new read allows one again.
    void allowWarning();

private:
    bool openLocked(const std::string& path, int cacheSize, bool deferredWrites);
    bool openOrSetAsideLocked(const std::string& path, int cacheSize, bool deferredWrites);
    // After a failed call: when the library found the file damaged, sets it aside and opens a
    // new one. True when the new one is open, so the call can be made again.
    bool setAsideIfDamagedLocked();
    bool recreateLocked();
    void closeLocked();
    std::string errorTextLocked();
    void warnOnce(const std::string& text);
    // The error log line of a change that could not be written, once per open of the file.
    void logWriteFailureLocked(const std::string& text);

    mutable std::mutex mutex_;
    bt_handle* handle_ = nullptr;
    std::string path_;
    int cacheSize_ = 1;
    bool deferredWrites_ = false;
    OpenFailure lastOpenFailure_ = OpenFailure::None;
    int lastOpenErrno_ = 0;
    std::uint64_t generation_ = 0; // grows with every call that moves the walk position
    bool warned_ = false;
    bool markFailureShown_ = false;
    bool writeFailureLogged_ = false;
};

extern MessageDatabase g_messageDb;

// Raised while files are read into the store; the expiry waits while it is raised.
extern std::atomic<bool> g_databaseBusy;

void SetDatabaseBusy();
void ClearDatabaseBusy();

// The message key of a record: its file path, sequence number and date.
std::string BuildMessageKey(const MessageRecord& record);
std::string BuildMessageKey(std::string_view filePath, int sequence, YmdDate date);

// OpenDB and RecreateDB act on g_messageDb (see MessageDatabase::open and recreate).
bool OpenDB(const std::string& path, int cacheSize, bool deferredWrites);
bool RecreateDB();
void CloseDB();

// Opens the database at program start: a damaged file is logged ("Corrupted message database,
// recreated!", level 2), set aside and replaced by a new one. Returns false when the database
// cannot be opened (a permission or disk error), after a line on the error stream; the program
// then ends with exit code 1.
bool OpenMessageDatabaseAtStartup(const std::string& path, int cacheSize);

// The bracket of a read job: raise the busy flag and reopen the database with deferred page
// writes; afterwards reopen it with immediate writes and lower the flag. The end also runs when
// the read was stopped, so the database is always left closed cleanly and open again. A file
// found damaged is set aside and a new one created, as at start-up.
bool BeginDatabaseRead(const std::string& path, int cacheSize);
bool EndDatabaseRead();

// The database half of filing a message: its unread flag, storing the key when it is new.
int LookUpStoredMessage(const MessageRecord& record);
// Sets the unread bit of a record's key (storing the key when it is missing).
bool SetStoredMessageUnreadBit(const MessageRecord& record, bool unread);
