// Database expiry: the day boundary, restarts of the walk, and stopping.
#include "store/expiry.h"

#include "store_test_support.h"

#include <gtest/gtest.h>

#include "ldt/ldt.h"

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

class ExpiryTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        SetExpiryPollInterval(5ms);
        ASSERT_TRUE(OpenDB(path("vivadezi.db"), 10, false));
    }
    void TearDown() override {
        SetExpiryWalkHook(nullptr);
        SetExpiryPollInterval(15000ms);
        ldt_clear_fixed_clock();
        StoreTest::TearDown();
    }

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
    EXPECT_EQ(reporter.expiryCommandStates(), (std::vector<bool>{false, true}));
    EXPECT_TRUE(reporter.warnings().empty());
}

TEST_F(ExpiryTest, EmptyDatabaseEndsAtOnce) {
    StartExpiry(30);
    WaitForExpiry();
    EXPECT_TRUE(storedKeys().empty());
    EXPECT_TRUE(reporter.warnings().empty());
    EXPECT_EQ(reporter.expiryCommandStates(), (std::vector<bool>{false, true}));
}

TEST_F(ExpiryTest, ReadDuringTheWalkStartsItAgain) {
    ldt_set_fixed_clock(19990531, 0);
    for (char name = 'a'; name <= 'e'; ++name) {
        ASSERT_TRUE(g_messageDb.store(std::string("/m/") + name + ":1:0", 19990101));
    }
    std::vector<std::string> visited;
    std::thread reader;
    SetExpiryWalkHook([&](const std::string& key) {
        visited.push_back(key);
        if (visited.size() == 3) {
            // A read starts: the expiry must wait for it, then walk from the first key again.
            SetDatabaseBusy();
            reader = std::thread([] {
                std::this_thread::sleep_for(50ms);
                ClearDatabaseBusy();
            });
        }
    });
    StartExpiry(30);
    WaitForExpiry();
    reader.join();
    EXPECT_EQ(visited, (std::vector<std::string>{"/m/a:1:0", "/m/b:1:0", "/m/c:1:0", "/m/a:1:0",
                                                 "/m/b:1:0", "/m/c:1:0", "/m/d:1:0", "/m/e:1:0"}));
    EXPECT_TRUE(storedKeys().empty());
}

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
    SetExpiryPollInterval(15000ms);
    CloseDB(); // the expiry waits for the database
    StartExpiry(30);
    StartExpiry(30); // refused: one expiry at a time
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(ExpiryActive());
    const auto before = std::chrono::steady_clock::now();
    StopExpiry();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    EXPECT_FALSE(ExpiryActive());
    EXPECT_TRUE(reporter.expiryCommandStates().empty()) << "it never walked";
}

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
    while (steps < 10) {
        std::this_thread::sleep_for(1ms);
    }
    StopExpiry();
    EXPECT_FALSE(g_expiryRunning);
    EXPECT_EQ(reporter.expiryCommandStates(), (std::vector<bool>{false, true}));
    EXPECT_EQ(storedKeys().size(), 2000u) << "nothing is deleted before the walk ends";
}

} // namespace
