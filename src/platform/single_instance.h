#pragma once
// One running copy per data folder. The database and the outbox live in the data folder, so two
// copies on one folder would read and send the same files: whatever else differs between two
// starts (another XDG_RUNTIME_DIR in an ssh or su session, another terminal), the folder decides.
//
// The first copy holds an flock on "vivadezi.lock" in the data folder (the kernel lets go of it
// when the process ends, however it ends) and listens on a local socket whose name is derived
// from the folder. It records in the lock file where it listens and its process id:
//
//   /run/user/1000/vivadezi-0123456789abcdef     <- the socket; an empty line when it has none
//   4711                                          <- the process id
//   leaving                                       <- only once the copy is leaving
//
// A later start finds the lock taken, reads the record, and asks the running copy to restore and
// raise its window; when the running copy says it did, the later start ends. A copy that is
// leaving no longer answers: the later start waits until the lock is free, and runs. When
// several starts wait so, one takes the folder and the others ask it in its turn: it has the
// whole answer allowance, counted from the moment it took the folder, to get its window up. A
// record naming a copy that has ended stays until the next holder writes its own: the folder
// is free or changing hands then, and the record is read again. Every wait is bounded: a copy
// that cannot be reached (it has no socket, its record names a socket this program does not
// make, or it does not answer) and one that takes too long to leave are named with their
// process id, and the later start does not run. Nor does a start that cannot lock the folder:
// two copies would then write one database.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace platform {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The name of the lock file in the data folder.
    static constexpr const char* kLockFileName = "vivadezi.lock";

    enum class Claim {
        OnlyCopy,    // this copy holds the folder; it listens unless listenProblem() says why not
        Raised,      // another copy runs on the folder and has raised its window
        Unreachable, // another copy holds the folder and cannot be asked: problem() names it
        Failed,      // the folder cannot be locked: problem() says why
    };

    // For the data folder `dataDirectory`, which must exist.
    explicit SingleInstance(const QString& dataDirectory, QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Settles whether this copy may run on the folder. While the lock is held by a copy that is
    // leaving, or that has not answered yet, waits (within bounds) for its answer or its lock;
    // the events of this thread are processed meanwhile.
    Claim claim();

    // Called in the first copy whenever a later copy asks it to raise its window.
    void onRaiseRequested(std::function<void()> raise) { raise_ = std::move(raise); }
    // Called once, when claim() starts to wait: for a copy that is leaving (true), or for one
    // that has not answered yet (false), busy starting, working or leaving.
    void onWaiting(std::function<void(bool leaving)> waiting) { waiting_ = std::move(waiting); }

    // The program is leaving: the record says so and later copies are no longer answered, so
    // that they wait for the lock instead of asking a window that is going away. The lock stays
    // held until this object goes (or the process ends).
    void stopListening();

    QString lockPath() const { return lockPath_; }
    // Where this copy listens once it has claimed the folder ("" when it could not listen).
    QString socketPath() const { return listeningPath_; }
    // Why the claim did not give this copy the folder ("" when it did).
    const QString& problem() const { return problem_; }
    // Why this copy, holding the folder, could not listen ("" when it listens).
    const QString& listenProblem() const { return listenProblem_; }

    // How long claim() waits for a copy that neither answers nor leaves (counted from the moment
    // it was first seen holding the folder), and for one that is leaving (counted from the start
    // of the wait), in milliseconds.
    static constexpr int kAnswerBoundMilliseconds = 30000;
    static constexpr int kLeavingBoundMilliseconds = 60000;
    // Other allowances than those, for tests that play a copy slow to answer or to leave.
    void setAllowances(int answerMilliseconds, int leavingMilliseconds);

private:
    struct Record;
    enum class Lock { Held, Taken, Failed };
    bool openLockFile();
    void closeLockFile();
    Lock tryLock();
    void listen();
    bool writeRecord(bool leaving);
    void answer(QLocalSocket* socket);
    // Why the copy of a record cannot be asked ("" when it can).
    QString whyUnreachable(const Record& record) const;
    // Whether `path` is a socket this program makes for this folder, in a folder of the user's.
    bool isOwnSocketPath(const QString& path) const;
    // Asks the copy of the record to raise its window; true when it said it did. When another
    // process listens there, `stranger` says which.
    bool askRunningCopy(const Record& record, QString& stranger) const;
    // The holder of the folder, as a later start names it.
    QString holderText(const Record& record) const;

    QString lockPath_;
    QString dataFolder_;
    // The socket's names: in a runtime folder, and in the shared temporary folder.
    QString socketName_;
    QString sharedSocketName_;
    // The socket paths this copy tries, the runtime folder's first.
    QStringList candidatePaths_;
    QString listeningPath_;
    QString problem_;
    QString listenProblem_;
    int lockFile_ = -1;
    bool held_ = false;
    bool leaving_ = false;
    int answerAllowance_ = kAnswerBoundMilliseconds;
    int leavingAllowance_ = kLeavingBoundMilliseconds;
    QLocalServer* server_ = nullptr;
    std::function<void()> raise_;
    std::function<void(bool leaving)> waiting_;
};

// Restores a minimised window, shows it and brings it to the front.
void RestoreAndRaise(class QWidget* window);

} // namespace platform
