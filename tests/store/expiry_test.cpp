// Database expiry: the day boundary, restarts of the walk, and stopping.
#include "store/expiry.h"

#include "store_test_support.h"

#include <gtest/gtest.h>

#include "ldt/ldt.h"

#include "b+tree/bthandle.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Opens a fresh message database for each test with a 5 ms poll, so waiting expiries react
// quickly. TearDown puts back the hook, the 15 s poll and the real clock.
class ExpiryTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        SetExpiryPollInterval(5ms);
        ASSERT_TRUE(OpenDB(path("vivadezi.db"), 10, false));
    }
    // The walk hook and fixed clock are cleared before the base teardown, so later tests do not
    // run stale lambdas or a frozen date.
    void TearDown() override {
        SetExpiryWalkHook(nullptr);
        SetExpiryPollInterval(15000ms);
        ldt_clear_fixed_clock();
        StoreTest::TearDown();
    }

    // Walks the whole database with a new walk position until walkNext returns nonzero, and
    // collects the keys in walk order.
    static std::vector<std::string> storedKeys() {
        std::vector<std::string> keys;
        MessageDatabase::Walk walk;
        std::string key;
        std::int32_t value = 0;
        while (g_messageDb.walkNext(walk, key, value) == 0) {
            keys.push_back(key);
        }
        return keys;
    }
};

// With the clock fixed and a 30-day limit, the test expects the two older entries and the key
// without a colon to be deleted, and the two entries stamped a day later to be kept, whether or
// not they are unread.
TEST_F(ExpiryTest, EntriesOlderThanTheLimitAreDeleted) {
    ldt_set_fixed_clock(19990531, 0);
    ASSERT_TRUE(g_messageDb.store("/m/a.dig:1:19990401", 19990501 | UnreadBit));
    ASSERT_TRUE(g_messageDb.store("/m/a.dig:2:19990401", 19990501));
    ASSERT_TRUE(g_messageDb.store("/m/a.dig:3:19990401", 19990502 | UnreadBit));
    ASSERT_TRUE(g_messageDb.store("/m/a.dig:4:19990401", 19990502));
    ASSERT_TRUE(g_messageDb.store("stray key without colon", 19990531));
    StartExpiry(30);
    WaitForExpiry();
    EXPECT_EQ(storedKeys(),
              (std::vector<std::string>{"/m/a.dig:3:19990401", "/m/a.dig:4:19990401"}));
    EXPECT_FALSE(g_expiryRunning);
    // The expiry command is reported as disabled while the walk runs, then enabled again. Neither
    // step may raise a warning.
    EXPECT_EQ(reporter.expiryCommandStates(), (std::vector<bool>{false, true}));
    EXPECT_TRUE(reporter.warnings().empty());
}

// An empty database still disables and re-enables the command once.
TEST_F(ExpiryTest, EmptyDatabaseEndsAtOnce) {
    StartExpiry(30);
    WaitForExpiry();
    EXPECT_TRUE(storedKeys().empty());
    EXPECT_TRUE(reporter.warnings().empty());
    EXPECT_EQ(reporter.expiryCommandStates(), (std::vector<bool>{false, true}));
}

// Five old keys. A database read that starts at the third step must make the walk wait, then start
// again from the first key, before every key is deleted.
TEST_F(ExpiryTest, ReadDuringTheWalkStartsItAgain) {
    ldt_set_fixed_clock(19990531, 0);
    for (char name = 'a'; name <= 'e'; ++name) {
        ASSERT_TRUE(g_messageDb.store(std::string("/m/") + name + ":1:0", 19990101));
    }
    std::vector<std::string> visited;
    std::thread reader;
    SetExpiryWalkHook([&](const std::string& key) {
        visited.push_back(key);
        // Only the third step starts the read. The restarted walk, which reaches a size of 3 again
        // later, does not trigger it, because the size then grows past 3.
        if (visited.size() == 3) {
            // A read starts: the expiry must wait for it, then walk from the first key again.
            SetDatabaseBusy();
            // The busy flag is cleared from another thread after 50 ms, while the expiry thread
            // waits.
            reader = std::thread([] {
                std::this_thread::sleep_for(50ms);
                ClearDatabaseBusy();
            });
        }
    });
    StartExpiry(30);
    WaitForExpiry();
    // The reader thread is joined before it is destroyed. A thread left joinable would end the
    // process.
    reader.join();
    EXPECT_EQ(visited, (std::vector<std::string>{"/m/a:1:0", "/m/b:1:0", "/m/c:1:0", "/m/a:1:0",
                                                 "/m/b:1:0", "/m/c:1:0", "/m/d:1:0", "/m/e:1:0"}));
    EXPECT_TRUE(storedKeys().empty());
}

// Setting unread bits from inside the walk must neither restart it nor skip keys. Each key is
// visited once, and none is old enough to be deleted.
TEST_F(ExpiryTest, OtherCallsDuringTheWalkNeitherRestartNorSkipIt) {
    ldt_set_fixed_clock(19990531, 0);
    for (char name = 'a'; name <= 'e'; ++name) {
        ASSERT_TRUE(g_messageDb.store(std::string("/m/") + name + ":1:0", 19990530));
    }
    std::vector<std::string> visited;
    SetExpiryWalkHook([&](const std::string& key) {
        visited.push_back(key);
        // Marking messages read moves the library's walk position.
        g_messageDb.setUnreadBit("/m/e:1:0", true, 19990531);
        g_messageDb.setUnreadBit("/m/a:1:0", false, 19990531);
    });
    StartExpiry(30);
    WaitForExpiry();
    EXPECT_EQ(visited, (std::vector<std::string>{"/m/a:1:0", "/m/b:1:0", "/m/c:1:0", "/m/d:1:0",
                                                 "/m/e:1:0"}));
    EXPECT_EQ(storedKeys().size(), 5u);
}

TEST_F(ExpiryTest, WaitingExpiryStopsAtOnceAndOnlyOneRuns) {
    // The long poll means the waiting expiry would sleep for 15 s. StopExpiry must wake it well
    // before that.
    SetExpiryPollInterval(15000ms);
    CloseDB(); // the expiry waits for the database
    StartExpiry(30);
    StartExpiry(30); // refused: one expiry at a time
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(ExpiryActive());
    const auto before = std::chrono::steady_clock::now();
    StopExpiry();
    // The 500 ms bound shows that stopping interrupts the wait rather than sleeping out the poll.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    EXPECT_FALSE(ExpiryActive());
    EXPECT_TRUE(reporter.expiryCommandStates().empty()) << "it never walked";
}

// A 2000-key walk slowed by 1 ms per step is stopped after at least 10 steps. The expiry must
// clear its running flag and enable the command again.
TEST_F(ExpiryTest, ExpiryStoppedWhileItWalksLeavesItsFlagsClear) {
    for (int number = 0; number < 2000; ++number) {
        ASSERT_TRUE(g_messageDb.store("/m/x:" + std::to_string(number) + ":0", 19990101));
    }
    std::atomic<int> steps{0};
    SetExpiryWalkHook([&](const std::string&) {
        ++steps;
        std::this_thread::sleep_for(1ms);
    });
    StartExpiry(30);
    // Waits for the walk to be well under way, so the stop lands in the middle of the walk rather
    // than before it starts.
    while (steps < 10) {
        std::this_thread::sleep_for(1ms);
    }
    StopExpiry();
    EXPECT_FALSE(g_expiryRunning);
    EXPECT_EQ(reporter.expiryCommandStates(), (std::vector<bool>{false, true}));
    EXPECT_EQ(storedKeys().size(), 2000u) << "nothing is deleted before the walk ends";
}

// A killed process: the library's writes counted, and the process killed just before the one
// numbered g_dieAtWrite (0: never).
std::atomic<int> g_writes{0};
std::atomic<int> g_dieAtWrite{0};

// Only writes and removes are counted. The counter is increased before the compare, so
// g_dieAtWrite 1 kills the process before its first write.
int CountWrite(btree::Io what) {
    if ((what == btree::Io::write || what == btree::Io::remove) && ++g_writes == g_dieAtWrite) {
        kill(getpid(), SIGKILL);
    }
    return 0;
}

// Runs expiries with the b-tree I/O hook installed, to count or interrupt the library's writes.
// TearDown removes the hook before the base teardown.
class KilledExpiryTest : public ExpiryTest {
protected:
    void TearDown() override {
        btree::io_hook = nullptr;
        ExpiryTest::TearDown();
    }

    // Runs an expiry of the database in file, killed just before its write number dieAt (0:
    // not killed), and returns the number of writes it made.
    int expire(const std::string& file, int dieAt) {
        // Counters are reset for each run, so the count returned covers only this expiry.
        g_writes = 0;
        g_dieAtWrite = dieAt;
        btree::io_hook = &CountWrite;
        EXPECT_TRUE(OpenDB(file, 10, false));
        StartExpiry(30);
        WaitForExpiry();
        // The database is closed before the hook is removed, so any writes made while closing are
        // counted too.
        CloseDB();
        btree::io_hook = nullptr;
        return g_writes;
    }
};

// The start-up expiry of a database whose old keys fill whole leaves, killed at each of its
// writes: the next start opens the file as it is, never setting it aside, and the keys gone are
// the first old ones in key order.
TEST_F(KilledExpiryTest, AKillAtAnyWriteKeepsTheReadState) {
    // 30 files of 250 messages give 7500 keys. Files whose number modulo 3 is not 2 are old, so 20
    // files, or 5000 keys, are due to expire.
    ldt_set_fixed_clock(19990531, 0);
    std::set<std::string> all;
    std::vector<std::string> old;
    for (int file = 0; file < 30; ++file) {
        const bool expiring = file % 3 != 2;
        const std::string name = "/home/reader/mail/list/" + std::to_string(100 + file) + ".dig";
        for (int sequence = 1; sequence <= 250; ++sequence) {
            const std::string key = BuildMessageKey(name, sequence, 19990401);
            ASSERT_TRUE(g_messageDb.store(key, expiring ? 19990401 | UnreadBit : 19990530));
            all.insert(key);
            if (expiring) {
                old.push_back(key);
            }
        }
    }
    // Sorting the old keys gives key order. The check below expects the keys removed before a kill
    // to be a prefix of this list.
    std::sort(old.begin(), old.end());
    CloseDB();
    const std::string before = path("before.db");
    // before.db keeps the untouched database. counted.db is a throwaway copy for measuring how
    // many writes a full expiry makes.
    std::filesystem::rename(path("vivadezi.db"), before);
    const std::string counted = path("counted.db");
    std::filesystem::copy_file(before, counted);
    // A run that is never killed gives the total number of writes. The loop then kills once at
    // each of them.
    const int writes = expire(counted, 0);
    ASSERT_GT(writes, 2);

    const std::string file = path("vivadezi.db");
    // Every run starts from a fresh copy of before.db, so each kill point is tried against the
    // same state.
    for (int write = 1; write <= writes; ++write) {
        SCOPED_TRACE("killed at write " + std::to_string(write) + " of " + std::to_string(writes));
        std::filesystem::copy_file(before, file, std::filesystem::copy_options::overwrite_existing);
        // The expiry runs in a child process, so SIGKILL ends only the child and the test goes on
        // in the parent.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            expire(file, write);
            // _exit skips the test framework's exit handlers in the child. The parent's status
            // check fails if the child reaches this line.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The child must have died from the kill signal, not by exiting on its own.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        // The startup open must take the file as it is: no ".damaged" copy set aside and nothing
        // logged.
        ASSERT_TRUE(OpenMessageDatabaseAtStartup(file, 10));
        EXPECT_FALSE(std::filesystem::exists(file + ".damaged"));
        EXPECT_TRUE(reporter.errorLog().empty());
        const std::vector<std::string> kept = storedKeys();
        CloseDB();
        std::set<std::string> expected = all;
        // For example, if 1200 keys are missing after a kill, the expected set is all keys minus
        // the first 1200 sorted old keys.
        const size_t gone = all.size() - kept.size();
        ASSERT_LE(gone, old.size());
        for (size_t i = 0; i < gone; ++i) {
            expected.erase(old[i]);
        }
        ASSERT_EQ(std::set<std::string>(kept.begin(), kept.end()), expected);
    }
}

} // namespace
