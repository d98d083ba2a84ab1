// What the outbox shares with the rest of the program: the sending flag and what it needs of
// the main window.
#pragma once

#include <atomic>
#include <functional>
#include <string>

// What the outbox and the message windows need of the main window, which implements it and
// installs itself (g_outboxOwner) as soon as it exists.
class OutboxOwner {
public:
    virtual ~OutboxOwner() = default;
    // The outbox folder, ending with "/".
    virtual std::string outboxDirectory() const = 0;
    // The number of queued messages may have changed: the status row counts them again. May be
    // called from any thread.
    virtual void queuedCountChanged() = 0;
    // Marks the message with this message-database key read, in the tree and in the database.
    // False when no message of the tree has the key or it was read already. GUI thread.
    virtual bool markMessageRead(const std::string& messageKey) = 0;
};

// The main window as the outbox's owner; null before it exists and after it is gone.
extern std::atomic<OutboxOwner*> g_outboxOwner;

// Set while the send loop runs: a second send returns at once, and the Exit command asks before
// leaving.
extern std::atomic<bool> g_sendInProgress;

// Raises g_sendInProgress; false, changing nothing, when it was raised already.
bool TryBeginSend();
// Lowers g_sendInProgress.
void EndSend();

// The spool files open in a window for editing ("BAF3600.spl"), counted: each Begin has its End.
// The send loop leaves such a file queued. It looks when it reaches the file, and takes it for
// sending under the same lock (TakeUnlessBeingEdited), so a file is either being sent or being
// edited, never both: a window that begins editing after the file was taken finds it gone.
void BeginEditingSpoolFile(const std::string& name);
void EndEditingSpoolFile(const std::string& name);
bool IsSpoolFileBeingEdited(const std::string& name);
// Runs `take` unless the spool file `name` is being edited, with the list of edited files locked
// meanwhile. False, running nothing, when it is being edited.
bool TakeUnlessBeingEdited(const std::string& name, const std::function<void()>& take);
