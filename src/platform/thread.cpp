/*
 * Implements cooperative stop tokens, a process-wide registry of job threads, per-thread priority
 * through the Linux nice value, and hand-off of work to the Qt GUI thread. JobThread::start lists
 * each handle in the registry and installs the job's token as the thread-local current token, so
 * code deep inside a job reaches it through CurrentStopToken. Finished threads are joined lazily:
 * at the next start, in StopOtherThreads, or when the registry is destroyed at exit.
 * RunOnGuiThreadAndWait queues work to the GUI event loop and blocks on a StopToken, with a shared
 * phase value through which the work and the waiter agree on whether it ran.
 */
#include "platform/thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

// ---------------------------------------------------------------- StopToken

void StopToken::requestStop() {
    {
        // Setting the flag under the mutex means a waiter that has just checked its predicate
        // cannot miss the notify that follows.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
}

bool StopToken::waitUntil(const std::function<bool()>& ready) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate runs with mutex_ held, so `ready` must not lock this token's mutex itself.
    wake_.wait(lock, [&] { return ready() || stop_.load(); });
    // Checked again so that readiness arriving together with a stop still counts as ready.
    return ready();
}

bool StopToken::waitFor(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for with a predicate returns the predicate's value, true when a stop ended the wait;
    // negated, a full sleep gives true.
    return !wake_.wait_for(lock, duration, [&] { return stop_.load(); });
}

void StopToken::notify() {
    wake_.notify_all();
}

// ---------------------------------------------------------------- thread registry

namespace {

// Set only inside threads started by JobThread::start, so it is empty on the GUI thread and any
// other.
thread_local std::shared_ptr<StopToken> tCurrentStop;

struct Registry {
    std::mutex mutex;
    // These handles keep each JobThread alive after its caller drops its own, until reap removes
    // it.
    std::vector<std::shared_ptr<JobThread>> threads;

    // Joins and forgets the threads whose jobs have returned.
    void reap() {
        std::vector<std::shared_ptr<JobThread>> finished;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Still-running threads move to the front in their order; [done, end) holds the
            // finished ones.
            auto done = std::stable_partition(threads.begin(), threads.end(),
                                              [](const auto& t) { return t->isRunning(); });
            finished.assign(done, threads.end());
            threads.erase(done, threads.end());
        }
        // Joined after the lock is released, so joining never holds up starts or counts.
        for (auto& thread : finished) {
            thread->join();
        }
    }

    // At static destruction every thread is asked to stop before any is joined, so they wind down
    // together.
    ~Registry() {
        for (auto& thread : threads) {
            thread->requestStop();
        }
        for (auto& thread : threads) {
            thread->join();
        }
    }
};

Registry& Threads() {
    static Registry registry;
    return registry;
}

pid_t CurrentTid() {
    // With this kernel thread id, getpriority and setpriority under PRIO_PROCESS act on this one
    // thread on Linux.
    return static_cast<pid_t>(syscall(SYS_gettid));
}

} // namespace

std::shared_ptr<JobThread> JobThread::start(std::shared_ptr<Job> job) {
    Threads().reap();
    std::shared_ptr<JobThread> handle(new JobThread);
    handle->job_ = job;
    // Set before the thread exists, so reap cannot take a just-started handle for a finished one.
    handle->running_ = true;
    {
        std::lock_guard<std::mutex> lock(Threads().mutex);
        Threads().threads.push_back(handle);
    }
    JobThread* raw = handle.get();
    // The raw pointer stays valid because the registry holds the handle until running_ is false
    // and reap has joined the thread.
    handle->thread_ = std::thread([raw, job] {
        tCurrentStop = job->stopToken();
        job->run();
        tCurrentStop.reset();
        raw->running_ = false;
    });
    // Recorded so that StopOtherThreads can pass over the calling thread.
    handle->id_ = handle->thread_.get_id();
    return handle;
}

JobThread::~JobThread() {
    requestStop();
    join();
}

void JobThread::requestStop() {
    if (job_) {
        job_->stopToken()->requestStop();
    }
}

void JobThread::join() {
    std::lock_guard<std::mutex> lock(joinMutex_);
    // joinMutex_ keeps concurrent joins from reap, StopOtherThreads and the destructor apart; a
    // thread never joins itself, which std::thread would refuse with an exception.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

void StopOtherThreads() {
    // Collected under the lock, stopped and joined outside it, since a job that starts or counts
    // threads takes the same lock.
    std::vector<std::shared_ptr<JobThread>> others;
    {
        std::lock_guard<std::mutex> lock(Threads().mutex);
        for (auto& thread : Threads().threads) {
            if (thread->threadId() != std::this_thread::get_id()) {
                others.push_back(thread);
            }
        }
    }
    // Every stop request goes out before the first join, so the jobs stop in parallel.
    for (auto& thread : others) {
        thread->requestStop();
    }
    for (auto& thread : others) {
        thread->join();
    }
    Threads().reap();
}

int RunningThreadCount() {
    std::lock_guard<std::mutex> lock(Threads().mutex);
    return static_cast<int>(std::count_if(Threads().threads.begin(), Threads().threads.end(),
                                          [](const auto& t) { return t->isRunning(); }));
}

std::shared_ptr<StopToken> CurrentStopToken() {
    return tCurrentStop;
}

bool CurrentJobStopRequested() {
    return tCurrentStop && tCurrentStop->stopRequested();
}

void AdjustCurrentThreadPriority(int delta) {
    const int nice = CurrentThreadNiceValue();
    // Example: nice 5 with delta 2 asks for 3; nice -19 with delta 3 gives -22, clamped to -20.
    const int wanted = std::clamp(nice - delta, -20, 19);
    // Raising the priority needs privileges; a refusal leaves the thread as it is.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(CurrentTid()), wanted);
}

int CurrentThreadNiceValue() {
    // getpriority may return -1 as a real value, so only errno tells a failure, which reads as 0.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentTid()));
    return errno == 0 ? nice : 0;
}

// ---------------------------------------------------------------- GUI thread

bool IsGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no event loop, so every thread counts as the GUI
    // thread and work runs inline.
    return !app || QThread::currentThread() == app->thread();
}

void PostToGuiThread(std::function<void()> work) {
    if (IsGuiThread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

bool RunOnGuiThreadAndWait(std::function<void()> work, std::shared_ptr<StopToken> stop) {
    if (IsGuiThread()) {
        work();
        return true;
    }
    // An explicit token first, then the calling job's, else a fresh one that nothing can stop, so
    // that wait lasts until the work is done.
    if (!stop) {
        stop = CurrentStopToken();
    }
    if (!stop) {
        stop = std::make_shared<StopToken>();
    }
    enum Phase { Pending, Running, Done, Abandoned };
    // Whichever side moves the phase out of Pending first decides whether the work runs.
    auto phase = std::make_shared<std::atomic<int>>(Pending);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [work = std::move(work), phase, stop] {
            int expected = Pending;
            if (!phase->compare_exchange_strong(expected, Running)) {
                return; // the caller stopped waiting before the work began
            }
            work();
            {
                // Stored under the token's mutex so the waiter, whose predicate runs under it,
                // cannot check and then sleep past this change.
                std::lock_guard<std::mutex> lock(stop->mutex());
                phase->store(Done);
            }
            stop->notify();
        },
        Qt::QueuedConnection);
    if (stop->waitUntil([&] { return phase->load() == Done; })) {
        return true;
    }
    int expected = Pending;
    // Abandoned stops work that has not begun; if it is already Running the exchange fails and it
    // finishes with nobody waiting.
    phase->compare_exchange_strong(expected, Abandoned);
    // Done may have been stored between the stop and the exchange, and then the work did run.
    return phase->load() == Done;
}

} // namespace platform
