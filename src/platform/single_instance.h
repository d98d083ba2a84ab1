#pragma once
// One running copy per data folder. The database and the outbox live in the data folder, so two
// copies on one folder would read and send the same files: whatever else differs between two
// starts (another XDG_RUNTIME_DIR in an ssh or su session, another terminal), the folder decides.
//
// The first copy holds an flock on "vivadezi.lock" in the data folder (the kernel lets go of it
// when the process ends, however it ends) and listens on a local socket whose name is derived
// from the folder; it writes the socket's path into the lock file. A later start finds the lock
// taken, reads the path there, and asks the running copy to restore and raise its main window;
// when the running copy says it did, the later start ends. A copy that is leaving no longer
// answers: the later start then waits until the lock is free and runs.

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace platform {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The name of the lock file in the data folder.
    static constexpr const char* kLockFileName = "vivadezi.lock";

    // For the data folder `dataDirectory`, which must exist.
    explicit SingleInstance(const QString& dataDirectory, QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this is the only copy on the folder: it holds the lock and listens. False when
    // another copy runs and has raised its window. While the lock is held by a copy that does
    // not answer (one that is leaving), waits until that copy answers or lets the lock go; the
    // events of this thread are processed meanwhile. True as well when the folder cannot be
    // locked at all (problem() says why): the program runs unguarded rather than not at all.
    bool claim();

    // Called in the first copy whenever a later copy asks it to raise its window.
    void onRaiseRequested(std::function<void()> raise) { raise_ = std::move(raise); }
    // Called once, when claim() starts to wait for a copy that does not answer.
    void onWaiting(std::function<void()> waiting) { waiting_ = std::move(waiting); }

    // The program is leaving: later copies are no longer answered, so that they wait for the
    // lock instead of asking a window that is going away. The lock stays held until this object
    // goes (or the process ends).
    void stopListening();

    QString lockPath() const { return lockPath_; }
    // Where this copy listens once it has claimed the folder ("" when it could not listen).
    QString socketPath() const { return listeningPath_; }
    // Why the folder could not be locked ("" when it could).
    const QString& problem() const { return problem_; }

private:
    enum class Lock { Held, Taken, Failed };
    Lock tryLock();
    void listen();
    void answer(QLocalSocket* socket);
    // Asks the copy recorded in the lock file to raise its window; true when it said it did.
    bool askRunningCopy() const;

    QString lockPath_;
    // The socket paths this copy tries, the runtime folder's first.
    QStringList candidatePaths_;
    QString listeningPath_;
    QString problem_;
    int lockFile_ = -1;
    QLocalServer* server_ = nullptr;
    std::function<void()> raise_;
    std::function<void()> waiting_;
};

// Restores a minimised window, shows it and brings it to the front.
void RestoreAndRaise(class QWidget* window);

} // namespace platform
