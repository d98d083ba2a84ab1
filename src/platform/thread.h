#pragma once
// Background jobs and the GUI thread.
//
// A Job runs once on a thread of its own (JobThread::start), held by a reference-counted
// handle (std::shared_ptr). Stopping is cooperative: a stop request sets a flag that the job
// polls (stopRequested) and wakes its waits (waitFor, CallOnGuiThread). Every started thread
// is listed, so that StopOtherThreads can stop and join them at exit; none is ever killed.
//
// Widgets may only be touched on the GUI thread. A job that updates a window posts the update
// (PostToGuiThread); where it needs an answer (a message box) it waits for the GUI thread
// (CallOnGuiThread), and a stop request ends that wait.

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace platform {

// The stop request of one job, shared by the job, its thread handle and its waits.
class StopToken {
public:
    void requestStop();
    bool stopRequested() const { return stop_.load(); }
    // Waits until `ready` returns true (checked under the token's lock, re-checked on every
    // notify) or a stop is requested; true when `ready` came first.
    bool waitUntil(const std::function<bool()>& ready);
    // Sleeps up to `duration`; false when a stop request ended the sleep.
    bool waitFor(std::chrono::milliseconds duration);
    // Wakes the waiters so that they check their condition again.
    void notify();
    std::mutex& mutex() { return mutex_; }

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
};

class Job {
public:
    virtual ~Job() = default;
    // The job's work, on its own thread.
    virtual void run() = 0;

    bool stopRequested() const { return stop_->stopRequested(); }
    // Sleeps, waking early on a stop request; false when stopped.
    bool waitFor(std::chrono::milliseconds duration) { return stop_->waitFor(duration); }
    const std::shared_ptr<StopToken>& stopToken() const { return stop_; }

private:
    std::shared_ptr<StopToken> stop_ = std::make_shared<StopToken>();
};

class JobThread {
public:
    // Starts `job` on a new thread. The returned handle may be dropped: the thread runs on,
    // keeping the job alive until run() returns.
    static std::shared_ptr<JobThread> start(std::shared_ptr<Job> job);

    ~JobThread();
    void requestStop();
    // Waits until the job has returned.
    void join();
    bool isRunning() const { return running_.load(); }
    std::thread::id threadId() const { return id_; }

private:
    JobThread() = default;
    std::shared_ptr<Job> job_;
    std::thread thread_;
    std::thread::id id_;
    std::atomic<bool> running_{false};
    std::mutex joinMutex_;
};

// Asks every started thread but the calling one to stop, and joins them.
void StopOtherThreads();
// The number of started threads still running.
int RunningThreadCount();

// The stop token of the job running on the calling thread, or nullptr on other threads.
std::shared_ptr<StopToken> CurrentStopToken();
bool CurrentJobStopRequested();

// Changes the calling thread's priority by `delta` steps: negative lowers it, positive raises
// it (nice-style, clamped to the normal range; raising needs privileges and may be refused).
void AdjustCurrentThreadPriority(int delta);
// The calling thread's nice value (higher is lower priority).
int CurrentThreadNiceValue();

// ---- the GUI thread

bool IsGuiThread();
// Runs `work` on the GUI thread: at once when called there, else queued to its event loop.
void PostToGuiThread(std::function<void()> work);
// Runs `work` on the GUI thread and waits for it; true when it has run. The wait ends early
// when `stop` (the calling job's token by default) is requested: the work is then dropped if it
// has not started, or left to finish on its own, and the result is false. So `work` must hold
// what it uses by value.
bool RunOnGuiThreadAndWait(std::function<void()> work, std::shared_ptr<StopToken> stop = {});

// The same for work with a result; empty when a stop request ended the wait.
template <class Result>
std::optional<Result> CallOnGuiThread(std::function<Result()> work,
                                      std::shared_ptr<StopToken> stop = {}) {
    auto slot = std::make_shared<std::optional<Result>>();
    auto store = [work = std::move(work), slot] { *slot = work(); };
    if (!RunOnGuiThreadAndWait(store, std::move(stop))) {
        return std::nullopt;
    }
    return *slot;
}

} // namespace platform
