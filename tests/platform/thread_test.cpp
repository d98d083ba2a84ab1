/*
 * Exercises job threads: starting a job, ending it with a stop request that cuts its interruptible
 * waits short, and joining it, including threads whose handles were dropped. It also checks that a
 * job can post or call work on the GUI thread, that a stop request ends a call the GUI thread
 * never served, and that priority and stop-token queries answer on the job's own thread.
 */
#include "platform/thread.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Polls its stop request between interruptible sleeps, as every long job does.
class Sleeper : public Job {
public:
    void run() override {
        started = true;
        // Each wait lasts up to ten seconds; the loop ends once waitFor returns false, which the
        // tests expect after a stop request.
        while (waitFor(10s)) {
        }
        finished = true;
    }
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
};

} // namespace

TEST(Threads, AStopRequestWakesAnInterruptibleWaitAndTheThreadIsJoined) {
    auto job = std::make_shared<Sleeper>();
    auto thread = JobThread::start(job);
    ASSERT_TRUE(QTest::qWaitFor([&] { return job->started.load(); }, 5000));
    EXPECT_TRUE(thread->isRunning());
    const auto before = std::chrono::steady_clock::now();
    thread->requestStop();
    thread->join();
    // Well under one ten-second wait, so the stop must have woken the sleep rather than let it run
    // out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_TRUE(job->finished.load());
    EXPECT_FALSE(thread->isRunning());
}

TEST(Threads, StopOtherThreadsStopsEveryDroppedJob) {
    auto first = std::make_shared<Sleeper>();
    auto second = std::make_shared<Sleeper>();
    JobThread::start(first); // the handles are dropped; the threads run on
    JobThread::start(second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->started && second->started; }, 5000));
    // Nothing waits after this call, so it must both stop and join every running job thread.
    StopOtherThreads();
    EXPECT_TRUE(first->finished.load());
    EXPECT_TRUE(second->finished.load());
    EXPECT_EQ(RunningThreadCount(), 0);
}

TEST(Threads, JobsPostAndCallWorkOnTheGuiThread) {
    struct Updater : Job {
        std::atomic<bool> postedOnGui{false};
        std::atomic<int> answer{0};
        std::atomic<bool> done{false};
        void run() override {
            EXPECT_FALSE(IsGuiThread());
            PostToGuiThread([this] { postedOnGui = IsGuiThread(); });
            const auto value = CallOnGuiThread<int>([] { return IsGuiThread() ? 42 : -1; });
            // An empty result becomes 0, told apart from the -1 the work returns off the GUI
            // thread.
            answer = value.value_or(0);
            done = true;
        }
    };
    auto job = std::make_shared<Updater>();
    auto thread = JobThread::start(job);
    // qWaitFor turns the GUI event loop while polling, which lets the posted and called work run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return job->done.load(); }, 5000));
    thread->join();
    EXPECT_TRUE(job->postedOnGui.load());
    EXPECT_EQ(job->answer.load(), 42);
}

TEST(Threads, AStopRequestEndsAWaitForTheGuiThread) {
    // The GUI thread is busy (not running its event loop) while the job asks it something;
    // the stop request must end the job's wait and the work must then never run.
    struct Asker : Job {
        std::atomic<bool> asking{false};
        // Starts true so the test passes only if run stores false.
        std::atomic<bool> gotAnswer{true};
        void run() override {
            asking = true;
            gotAnswer = CallOnGuiThread<int>([] { return 1; }).has_value();
        }
    };
    auto job = std::make_shared<Asker>();
    auto thread = JobThread::start(job);
    // Sleeping instead of qWaitFor keeps the GUI thread from processing events, so the call cannot
    // be served.
    while (!job->asking) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(20ms);
    thread->requestStop();
    thread->join();
    EXPECT_FALSE(job->gotAnswer.load());
    QApplication::processEvents(); // the dropped work finds itself abandoned
}

TEST(Threads, LoweringThePriorityRaisesTheNiceValueWithinTheNormalRange) {
    struct Lowering : Job {
        int before = 0, after = 0, clamped = 0;
        void run() override {
            before = CurrentThreadNiceValue();
            AdjustCurrentThreadPriority(-5);
            after = CurrentThreadNiceValue();
            AdjustCurrentThreadPriority(-100);
            clamped = CurrentThreadNiceValue();
        }
    };
    auto job = std::make_shared<Lowering>();
    JobThread::start(job)->join();
    // From nice 0 the job ends at 5; from 17 it would stop at 19.
    EXPECT_EQ(job->after, std::min(job->before + 5, 19));
    EXPECT_EQ(job->clamped, 19);
}

TEST(Threads, TheRunningJobsStopTokenIsKnownOnItsThread) {
    struct Probe : Job {
        bool sawToken = false;
        void run() override { sawToken = CurrentStopToken() == stopToken(); }
    };
    auto job = std::make_shared<Probe>();
    JobThread::start(job)->join();
    EXPECT_TRUE(job->sawToken);
    // The test's own thread runs no job, so it has no stop token.
    EXPECT_EQ(CurrentStopToken(), nullptr);
}
