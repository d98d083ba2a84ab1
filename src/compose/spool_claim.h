// Taking a spool file for sending, so that two senders on one outbox never send one message.
//
// Two senders may work on one outbox at once (the program and outbox-tool, say). Before a sender
// reads a spool file it takes it: it renames the file to a hidden name of its own ("." + name +
// kClaimMarker + a tag, spool.h), which no other sender lists, and locks it (flock) for as long as
// it holds it. The rename is atomic, so one sender alone takes each file; and a file the outbox
// lets be renamed is one it lets be removed, so a message is never sent that would then stay
// queued and go again. When the message went, the sender removes the file; when it did not, the
// file gets its name back.
//
// A sender that is killed leaves its file under the hidden name, but the kernel drops the lock:
// RequeueAbandonedSpoolFiles, at the start of every send, gives each such file whose lock is free
// its name back. A file whose lock is held belongs to a live sender and is left alone.
#pragma once

#include "compose/spool.h"

#include <string>
#include <vector>

class ClaimedSpoolFile {
public:
    enum class Take {
        Taken,         // the file is held: read it, then remove or release it
        Gone,          // no such file now: another sender has it, or it was deleted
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
    Take take(const std::string& directory, const std::string& name, std::string& error);
    // Reads the record of the held file.
    bool read(SpoolRecord& record, std::string* error) const;
    // Replaces the record of the held file (with the recipients still to do); the new file is
    // held in its place. False with `error` when it cannot be written: the old one stays.
    bool rewrite(const SpoolRecord& record, std::string& error);
    // The message went: the held file is removed. False with `error` when it cannot be.
    bool remove(std::string& error);
    // The message stays queued: the held file gets its name back, or, when a message of that
    // name was queued meanwhile, a free one like it ("BAF3600_2.spl"). Returns the name it got;
    // "" with `error` when it cannot be renamed (the next send gives it its name back).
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
// stopped) its name back, unless a live sender holds it. Returns the names they got.
std::vector<std::string> RequeueAbandonedSpoolFiles(const std::string& directory);
