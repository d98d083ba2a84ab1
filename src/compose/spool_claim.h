// Taking a spool file for sending, so that two senders on one outbox never send one message.
//
// Two senders may work on one outbox at once (the program and outbox-tool, say). Before a sender
// reads a spool file it takes it: it locks the file (flock) and then renames it to a hidden name
// of its own ("." + name + kClaimMarker + a tag, spool.h), which no reader lists, and it keeps
// the lock for as long as it holds the file. A claim name is only ever on a file whose lock its
// sender holds: whoever gives a file a name (a writer, a sender giving a file its name back)
// holds the lock until it is done, and a sender that finds a file locked waits for it. The
// rename is atomic, so one sender alone takes each file; and a file the outbox lets be renamed is
// one it lets be removed, so a message is never sent that would then stay queued and go again.
// When the message went, the sender removes the file; when it did not, the file gets its name
// back.
//
// A sender that is killed leaves its file under the hidden name, but the kernel drops the lock:
// RequeueAbandonedSpoolFiles, whenever the outbox is listed or counted, gives each such file
// whose lock is free its name back. A file whose lock is held belongs to a live sender and is
// left alone.
#pragma once

#include "compose/spool.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// How long a sender or an edit waits for a spool file that another program holds: one that a
// writer has just named and is still syncing, or that a sender is giving its name back.
inline constexpr std::chrono::milliseconds kHeldFileWait{5000};

// How ClaimedSpoolFile::take goes about it.
struct SpoolTakeOptions {
    // Asked with the file locked, at the moment it would be renamed: runs `rename` and returns
    // true, or returns false without running it (Take::Refused).
    std::function<bool(const std::function<void()>& rename)> guard;
    // How long a file that another program holds is waited for; a stop request ends the wait.
    std::chrono::milliseconds wait = kHeldFileWait;
    std::function<bool()> stopRequested;
};

class ClaimedSpoolFile {
public:
    enum class Take {
        Taken,         // the file is held: read it, then remove or release it
        Gone,          // no such file now: another sender has it, or it was deleted
        Busy,          // another program held it all the while it was waited for: it stays queued
        Refused,       // the guard kept it: it stays queued
        NotASpoolFile, // not a name the outbox holds, a symbolic link, a folder, a pipe...
        Unremovable,   // the outbox does not let it be renamed, nor so removed once it is sent
    };

    ClaimedSpoolFile() = default;
    // A file still held gets its name back.
    ~ClaimedSpoolFile();
    ClaimedSpoolFile(const ClaimedSpoolFile&) = delete;
    ClaimedSpoolFile& operator=(const ClaimedSpoolFile&) = delete;

    // Takes the spool file `name` ("BAF3600.spl") of the outbox folder `directory` (ending with
    // "/"). `error` says why when it is not taken.
    Take take(const std::string& directory, const std::string& name, std::string& error,
              const SpoolTakeOptions& options = {});
    // Reads the record of the held file.
    bool read(SpoolRecord& record, std::string* error) const;
    // Replaces the record of the held file (with the recipients still to do); the new file is
    // held in its place. False with `error` when it cannot be written: the old one stays.
    bool rewrite(const SpoolRecord& record, std::string& error);
    // The message went: the held file is removed. False with `error` when it cannot be.
    bool remove(std::string& error);
    // The message stays queued: the held file gets its name back, or, when a message of that
    // name was queued meanwhile, a free one like it ("BAF3600_2.spl"). Returns the name it got;
    // "" with `error` when it cannot be renamed (the next listing gives it its name back).
    std::string release(std::string& error);

    bool held() const { return fd_ >= 0; }
    // The spool file's own name ("BAF3600.spl").
    const std::string& name() const { return name_; }

private:
    void letGo();

    std::string directory_;
    std::string name_;
    std::string claimPath_;
    int fd_ = -1;
};

// Gives every spool file that a sender took and left behind (it was killed, or its machine
// stopped) its name back, unless a live sender holds it, logs each one and has the outbox's owner
// count the queue again. Returns the names they got.
std::vector<std::string> RequeueAbandonedSpoolFiles(const std::string& directory);

// What became of a queued message edited again.
enum class Replace {
    Replaced,  // the file has the new text
    BeingSent, // another sender has it in hand: nothing was written
    Gone,      // it left the outbox (sent or deleted): nothing was written
    Failed,    // it could not be written: `error` says why
};

// Replaces the queued message `name` ("BAF3600.spl") of the outbox folder `directory` with
// `record`. The old file is held meanwhile, so a sender takes either the old text or the new one,
// never both, and a file in a sender's hands is never replaced behind its back.
Replace ReplaceSpoolFile(const std::string& directory, const std::string& name,
                         const SpoolRecord& record, std::string& error);

// What became of a queued message the user deleted.
enum class Deletion {
    Deleted,   // its file is removed: it will not be sent
    BeingSent, // a sender has it in hand: it stays, and goes or comes back to the outbox
    Gone,      // it had left the outbox already (sent, or deleted elsewhere)
    Failed,    // it could not be removed: `error` gives the system's reason; it stays queued
};

// Deletes the queued message `name` ("BAF3600.spl") of the outbox folder `directory`. A message
// that a sender holds is not deleted (the sender would give it back to the outbox when its send
// fails, and it would go after all): BeingSent says so.
Deletion DeleteSpoolFile(const std::string& directory, const std::string& name, std::string& error);
