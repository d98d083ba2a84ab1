/*
 * Starts the outbox send loop as a background job: StartSendQueuedMessages checks the busy flag
 * and the settings, claims the flag with TryBeginSend, then starts the job's thread; run() sends,
 * lowers the flag and has any registered owner refresh the queued count.
 */
#include "compose/send_job.h"

#include "compose/outbox.h"
#include "compose/outgoing.h"

SendQueuedJob::SendQueuedJob(std::string outboxDirectory, SendSettings settings,
                             std::function<void(const SpoolOutcome&)> onOutcome)
    : outboxDirectory_(std::move(outboxDirectory)), settings_(std::move(settings)) {
    options_.onOutcome = std::move(onOutcome);
}

void SendQueuedJob::run() {
    options_.stopRequested = [token = stopToken()] { return token->stopRequested(); };
    result_ = RunSendLoop(outboxDirectory_, settings_, options_);
    EndSend();
    if (OutboxOwner* owner = g_outboxOwner.load()) {
        owner->queuedCountChanged();
    }
}

SendStart StartSendQueuedMessages(const std::string& outboxDirectory, const SendSettings& settings,
                                  std::function<void(const SpoolOutcome&)> onOutcome) {
    SendStart start;
    // A quick refusal only; TryBeginSend below still decides when two starts race.
    if (g_sendInProgress) {
        start.status = SendStart::Status::AlreadySending;
        return start;
    }
    start.problem = SendSettingsProblem(settings);
    if (!start.problem.empty()) {
        start.status = SendStart::Status::SettingsProblem;
        return start;
    }
    if (!TryBeginSend()) {
        start.status = SendStart::Status::AlreadySending;
        return start;
    }
    start.job = std::make_shared<SendQueuedJob>(outboxDirectory, settings, std::move(onOutcome));
    try {
        start.thread = platform::JobThread::start(start.job);
    } catch (...) {
        // Without this, a thread that failed to start would leave every later start refused as
        // AlreadySending.
        EndSend();
        throw;
    }
    return start;
}
