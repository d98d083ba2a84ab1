// Sending the outbox in the background: the Send queued messages command, the exit question's
// Yes, and a message queued with "Send mail immediately" on all start the send loop here.
//
// The loop runs as a platform job on a thread of its own with the settings taken when it
// started, so the windows stay usable meanwhile. g_sendInProgress is raised while it runs; a
// second start returns at once. At exit StopOtherThreads asks it to stop: the connection or the
// external program is ended within a second and the spool file being sent stays queued.
#pragma once

#include "compose/send_loop.h"
#include "platform/thread.h"
#include "settings/read_settings.h"

#include <functional>
#include <memory>
#include <string>

class SendQueuedJob : public platform::Job {
public:
    SendQueuedJob(std::string outboxDirectory, SendSettings settings,
                  std::function<void(const SpoolOutcome&)> onOutcome = {});
    // Runs the send loop, then lowers g_sendInProgress and has the owner show the queued count.
    void run() override;
    // What became of each spool file, once run() has returned.
    const SendLoopResult& result() const { return result_; }
    // The loop's options (time-outs, the SMTP client) before the job starts.
    SendLoopOptions& options() { return options_; }

private:
    std::string outboxDirectory_;
    SendSettings settings_;
    SendLoopOptions options_;
    SendLoopResult result_;
};

struct SendStart {
    enum class Status {
        Started,        // the job runs on `thread`
        AlreadySending, // another send runs; nothing was done
        SettingsProblem // `problem` is the message box text; nothing was started
    } status = Status::Started;
    std::string problem;
    std::shared_ptr<SendQueuedJob> job;
    std::shared_ptr<platform::JobThread> thread;
};

// Starts sending every spool file of the outbox folder with these settings (a snapshot taken on
// the GUI thread, PreferencesNotebook::sendSettings). The settings are checked first, as when a
// message is queued. `onOutcome` is told about each spool file, on the job's thread.
SendStart StartSendQueuedMessages(const std::string& outboxDirectory, const SendSettings& settings,
                                  std::function<void(const SpoolOutcome&)> onOutcome = {});
