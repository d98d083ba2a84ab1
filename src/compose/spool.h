// The outbox folder and its spool files.
//
// The outbox is a folder ("loutbox.fld" in the data directory, passed in by the caller) that
// holds one spool file per queued message, named spool name + ".spl". A spool file is a
// SpoolRecord written as spool fields (support/spool_fields.h), in this order:
//   server (string), recipient count (integer), that many recipients (strings), sender,
//   subject and message (strings).
// The message is the header block followed by the body. The server and sender are those of the
// settings when the message was queued.
//
// The writer and every reader share the limits below, so whatever is queued can be read back and
// a damaged file is refused before anything is allocated for it. Lengths count UTF-8 bytes.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

inline constexpr std::size_t kMaxSpoolText = 64999;       // server, sender, subject, message
inline constexpr std::size_t kMaxSpoolRecipient = 1023;   // one recipient
inline constexpr std::int32_t kMaxSpoolRecipients = 1000; // recipients of one message

inline constexpr const char* kSpoolExtension = ".spl";

// Temporary files of the outbox are hidden and named "." + a stem + kTemporaryMarker + six
// characters; one that nobody holds and that is older than kStaleAfterSeconds was left by a
// writer that was killed.
inline constexpr const char* kTemporaryMarker = ".tmp-";
inline constexpr long kStaleAfterSeconds = 60;

// A spool file being sent is renamed "." + its name + kClaimMarker + a tag of the sender (its
// process number, a counter and eight hexadecimal digits): ".BAF3600.spl.sending-4242-1-0badcafe".
// No reader lists it meanwhile (spool_claim.h).
inline constexpr const char* kClaimMarker = ".sending-";

struct SpoolRecord {
    std::string server;
    std::vector<std::string> recipients;
    std::string sender;
    std::string subject;
    std::string message;
};

// The spool name of a message queued at `localTime`, without ".spl": a character for the year
// (the year minus 1933: "A" for 1998, "B" for 1999, on through the character table), the letters
// "A" + day of the year / 26 and "A" + day of the year % 26 (day 0 is 1 January), and the seconds
// since midnight in decimal.
std::string SpoolName(const std::tm& localTime);

// Whether a name is one the outbox may hold: not empty, no "/", no NUL, not "." or "..".
bool IsSafeSpoolName(const std::string& name);

// Reads the spool file `directory` + `name` (the directory ends with "/"). False, with `record`
// untouched, when the file cannot be opened, is damaged (a length or count out of the limits, a
// field cut short) or is not a regular file (a symbolic link is not followed); `error` then says
// why.
bool ReadSpoolFile(const std::string& directory, const std::string& name, SpoolRecord& record,
                   std::string* error = nullptr);

// The same for a spool file open as `fd`, read from where its position stands.
bool ReadSpoolRecord(int fd, SpoolRecord& record, std::string* error = nullptr);

// Why a record cannot be written: a field beyond its limit ("" when it fits).
std::string SpoolRecordProblem(const SpoolRecord& record);

// Writes `record` as a new message into the outbox folder `directory` (created, mode 0700, when
// missing; the mode of a folder that exists is left alone) as `name` + ".spl", or `name` + "_2",
// "_3"... when that name is taken, mode 0600. The file is written under a temporary name, synced
// and then given its name, so a reader never sees half a file and a failure leaves no partial
// spool file. Stale temporary files go first (RemoveStaleTemporaryFiles). Returns the spool name
// used (without ".spl"), or "" on failure with `error` set. (A queued message edited again
// replaces its file with ReplaceSpoolFile, spool_claim.h.)
std::string WriteSpoolFile(const std::string& directory, const std::string& name,
                           const SpoolRecord& record, std::string& error);

// Writes a record to an open file and syncs it. False on any failure, errno saying why.
bool WriteSpoolRecord(int fd, const SpoolRecord& record);

// A new temporary file in the outbox folder `folder`: "." + `stem` + kTemporaryMarker + six
// characters, mode 0600, open for writing as `fd` and locked, so that RemoveStaleTemporaryFiles
// leaves it alone while it is open. Returns its path, or "" with `error` set.
std::string CreateTemporaryFile(const std::string& folder, const std::string& stem, int& fd,
                                std::string& error);

// Gives the file at `from`, which the caller holds locked, the name `name` + `extension` in
// `folder`, or, when a file has that name or a sender has a file of that name in hand (a claim,
// other than `from` itself), `name` + "_2", "_3"... + `extension` (never replacing one). A message
// that goes while another of its name waits would otherwise be taken for that other's older
// version. Returns the name used, without the extension; "" with `error` set on failure.
std::string NameSpoolFileWithoutReplacing(const std::string& from, const std::string& folder,
                                          const std::string& name, std::string& error,
                                          const std::string& extension = kSpoolExtension);

// Whether a name ends in ".spl", in any case (".SPL" too, as the listing's "*.spl" matches).
bool HasSpoolExtension(const std::string& name);

// The name of the spool file a claim name stands for: "BAF3600.spl" for
// ".BAF3600.spl.sending-4242-1-0badcafe". "" for every name of another shape, such as a user's
// ".notes.sending-list".
std::string ClaimedFileName(const std::string& name);

// Whether a sender has the spool file `name` ("BAF3600.spl") of the folder in hand: a claim name
// made from it is in the folder (other than `except`, a name in the folder).
bool IsClaimed(const std::string& folder, const std::string& name, const std::string& except = "");

// Makes the names given in a folder last (after a file in it got its name).
void SyncDirectory(const std::string& directory);

// A folder's path ending with "/" (unchanged when it does, or is empty).
std::string WithSlash(const std::string& directory);

// Whether a name is that of a temporary file of the outbox.
bool IsTemporaryFileName(const std::string& name);

// Removes the temporary files of the outbox folder that nobody holds and that are older than
// kStaleAfterSeconds: those of a writer that was killed. Returns how many went.
int RemoveStaleTemporaryFiles(const std::string& directory);

// The number of spool files ("*.spl") in the outbox folder; 0 when it does not exist. As
// QueuedFileNames, it first gives the files of a sender that ended their names back.
int CountQueuedFiles(const std::string& outboxDirectory);

// The names of the spool files in the outbox folder, in the order the send loop takes them:
// the order in which they were queued, which their names tell ("]AB999.spl" before
// "]AB1000.spl", "]AB5.spl" before "]AB5_2.spl"); names of other making come last. A hidden name
// (".notes.spl") is never a queued message: the program writes none, and its own hidden files
// (temporary files, files being sent) are no queued messages either. A file that
// a sender took and left behind when it ended (killed, or its machine stopped) is queued: it
// gets its name back first (RequeueAbandonedSpoolFiles, spool_claim.h), so that every count,
// list and question shows it.
std::vector<std::string> QueuedFileNames(const std::string& outboxDirectory);

// Whether the open file `fd` is the file `path` names (not through a symbolic link).
bool SameFile(int fd, const std::string& path);

// The names of the hidden entries of a folder (those starting with "."; not "." and "..").
std::vector<std::string> HiddenNames(const std::string& directory);

// Whether a spool file of that name is in the outbox folder now.
bool IsQueued(const std::string& directory, const std::string& name);

// Creates a directory and its missing parents; the last one gets `mode`. False with `error`
// when it cannot be made or a non-directory is in the way.
bool MakeDirectories(const std::string& directory, unsigned mode, std::string& error);
