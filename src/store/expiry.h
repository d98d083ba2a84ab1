// Database expiry: a background thread deletes every entry of the message database that was first
// stored more than a given number of days ago.
//
// The thread runs at the lowest priority, waits while a read holds the database (g_databaseBusy)
// or while it is closed, and walks the keys again from the first when a read starts in the middle
// of its walk. All keys are collected before any is deleted; they are deleted in groups, each one
// change of the database file, so that a kill leaves every group deleted whole or not at all. It
// can be stopped at any moment: its waits end at once on a stop request, which it also checks at
// every step.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

// Set from the moment a walk starts until the expiry ends.
extern std::atomic<bool> g_expiryRunning;

class ExpiryJob {
public:
    explicit ExpiryJob(int limitDays) : limitDays_(limitDays) {}
    void run();

private:
    bool waitForDatabase();
    int limitDays_;
};

// Starts an expiry with the limit in days (the setting, 1 to 999). Does nothing while an expiry
// runs or waits for the database: only one expiry at a time.
void StartExpiry(int expirationDays);

// Asks a running expiry to stop and waits for its thread to end (well under a second). Call it
// before the database is closed at exit.
void StopExpiry();

// Waits until the expiry thread has ended by itself (for tools and tests).
void WaitForExpiry();

// True while an expiry thread exists that has not ended.
bool ExpiryActive();

// How long the expiry sleeps between looks at a busy or closed database (15 seconds).
void SetExpiryPollInterval(std::chrono::milliseconds interval);

// Called with each key the walk reads, on the expiry thread; for tests. Null: none.
void SetExpiryWalkHook(std::function<void(const std::string& key)> hook);
