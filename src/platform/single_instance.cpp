#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

const QByteArray kRaise = "raise\n";
const QByteArray kRaised = "raised\n";
const QByteArray kLeaving = "leaving";

// How long a later start waits for the running copy: to connect, and for its answer (a copy
// busy for a moment still answers in time; one that is leaving never does).
constexpr int kConnectMilliseconds = 1000;
constexpr int kAnswerMilliseconds = 2000;
// While it waits for the lock: how often it looks at the lock, and asks again.
constexpr int kLockPollMilliseconds = 100;
constexpr int kAskAgainMilliseconds = 2000;

// The longest path a local socket can have, in bytes.
constexpr qsizetype kSocketPathLimit = sizeof(sockaddr_un::sun_path) - 1;

// Lets the events of this thread run for a while: a running copy in this same process (a test)
// answers meanwhile.
void ProcessEventsFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The socket's name for a data folder: two spellings of one folder give one name, two folders
// two names.
QString SocketName(const QString& dataDirectory) {
    QString folder = QFileInfo(dataDirectory).canonicalFilePath();
    if (folder.isEmpty()) {
        folder = QFileInfo(dataDirectory).absoluteFilePath();
    }
    const QByteArray digest =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("vivadezi-") + QString::fromLatin1(digest);
}

// Why a server could not listen, without the toolkit's prefix ("QLocalServer::listen: ").
QString ListenError(const QLocalServer& server) {
    const QString text = server.errorString();
    const qsizetype colon = text.indexOf(QLatin1String(": "));
    return colon < 0 ? text : text.mid(colon + 2);
}

// Who holds the folder while its record is being replaced: no copy that can be asked yet.
constexpr pid_t kNoHolderYet = -1;

// An allowance as the messages give it: "30" (seconds), "0.5".
QString Seconds(int milliseconds) {
    return QString::number(milliseconds / 1000.0);
}

bool ProcessRuns(pid_t pid) {
    return kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

// What the lock file holds. A record is complete once its first line is; a copy that has just
// taken the lock may not have written it yet.
struct SingleInstance::Record {
    bool complete = false;
    QString socketPath;
    pid_t pid = 0; // 0: not recorded
    bool leaving = false;

    // Whether the copy it names still runs. The record of a copy that ended stays in the file
    // until the next copy, holding the lock now, writes its own.
    bool holderRuns() const { return pid == 0 || ProcessRuns(pid); }

    static Record Read(int file) {
        char buffer[4096];
        const ssize_t got = pread(file, buffer, sizeof buffer, 0);
        Record record;
        if (got <= 0) {
            return record;
        }
        const QList<QByteArray> lines = QByteArray(buffer, got).split('\n');
        // The last piece follows the last line end: it is no whole line.
        record.complete = lines.size() > 1;
        if (!record.complete) {
            return record;
        }
        record.socketPath = QFile::decodeName(lines[0]);
        if (lines.size() > 2) {
            bool number = false;
            const int pid = lines[1].toInt(&number); // a process id fits an int
            record.pid = number && pid > 0 ? pid : 0;
        }
        record.leaving = lines.size() > 3 && lines[2] == kLeaving;
        return record;
    }
};

SingleInstance::SingleInstance(const QString& dataDirectory, QObject* parent)
    : QObject(parent), lockPath_(QDir(dataDirectory).filePath(QLatin1String(kLockFileName))),
      dataFolder_(dataDirectory), socketName_(SocketName(dataDirectory)),
      sharedSocketName_(QStringLiteral("%1-%2").arg(socketName_).arg(getuid())) {
    // Written clean and absolute ("/run/user/1000//" as "/run/user/1000"), as later starts
    // expect a path of this program's to be.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) {
        candidatePaths_.append(QDir::cleanPath(QDir(runtime).absoluteFilePath(socketName_)));
    }
    // The shared temporary folder holds every user's sockets: the user id keeps them apart.
    candidatePaths_.append(
        QDir::cleanPath(QDir(QDir::tempPath()).absoluteFilePath(sharedSocketName_)));
}

SingleInstance::~SingleInstance() {
    stopListening();
    closeLockFile(); // lets the lock go
}

SingleInstance::Claim SingleInstance::claim() {
    if (held_) {
        return Claim::OnlyCopy;
    }
    problem_.clear();
    if (!openLockFile()) {
        return Claim::Failed;
    }
    // Since this start began: bounds the wait for a copy that is leaving.
    QElapsedTimer waited;
    waited.start();
    // Since the copy that holds the folder now was first seen holding it: the answer allowance
    // counts from then. A copy that took the folder when the last one had ended, after a long
    // Exit, gets the whole allowance, however long this start has waited already.
    QElapsedTimer holderSeen;
    holderSeen.start();
    std::optional<pid_t> holder;
    QElapsedTimer sinceAsked; // not started until the first question to the holder
    bool toldWaiting = false;
    for (;;) {
        const Lock lock = tryLock();
        if (lock == Lock::Held) {
            held_ = true;
            listen();
            return Claim::OnlyCopy;
        }
        if (lock == Lock::Failed) {
            closeLockFile();
            return Claim::Failed;
        }
        // A record that is not complete, or names a copy that has ended, is being replaced by
        // the copy that has just taken the lock (or is about to): the folder is changing hands.
        // It is read again in a moment.
        const Record record = Record::Read(lockFile_);
        const bool settled = record.complete && record.holderRuns();
        const bool leaving = settled && record.leaving;
        if (const pid_t now = settled ? record.pid : kNoHolderYet; holder != now) {
            if (holder) {
                holderSeen.start();
                sinceAsked.invalidate(); // the new holder is asked at once
            }
            holder = now;
        }
        QString unreachable;
        if (settled && !leaving) {
            unreachable = whyUnreachable(record);
            if (unreachable.isEmpty() &&
                (!sinceAsked.isValid() || sinceAsked.elapsed() >= kAskAgainMilliseconds)) {
                if (askRunningCopy(record, unreachable)) {
                    closeLockFile();
                    return Claim::Raised;
                }
                sinceAsked.start();
            }
        }
        if (!unreachable.isEmpty()) {
            problem_ = QStringLiteral("%1, which later starts cannot reach: %2")
                           .arg(holderText(record), unreachable);
            closeLockFile();
            return Claim::Unreachable;
        }
        // A copy that has not answered may be busy: starting, printing, or leaving (its threads
        // stopping, its database closing) before its record says so.
        if ((leaving || sinceAsked.isValid()) && !toldWaiting) {
            toldWaiting = true;
            if (waiting_) {
                waiting_(leaving);
            }
        }
        // However often the folder changes hands, the wait ends: a leave and an answer at most.
        const bool tooLong = leaving ? waited.elapsed() >= leavingAllowance_
                                     : holderSeen.elapsed() >= answerAllowance_ ||
                                           waited.elapsed() >= leavingAllowance_ + answerAllowance_;
        if (tooLong) {
            problem_ = leaving ? QStringLiteral("%1, which has been leaving for %2 seconds: "
                                                "start again once it has ended")
                                     .arg(holderText(record), Seconds(leavingAllowance_))
                               : QStringLiteral("%1, which has not answered for %2 seconds")
                                     .arg(holderText(record), Seconds(answerAllowance_));
            closeLockFile();
            return Claim::Unreachable;
        }
        ProcessEventsFor(kLockPollMilliseconds);
    }
}

void SingleInstance::setAllowances(int answerMilliseconds, int leavingMilliseconds) {
    answerAllowance_ = answerMilliseconds;
    leavingAllowance_ = leavingMilliseconds;
}

QString SingleInstance::whyUnreachable(const Record& record) const {
    if (record.socketPath.isEmpty()) {
        return QStringLiteral("it could not make its socket");
    }
    if (!isOwnSocketPath(record.socketPath)) {
        return QStringLiteral("%1 names %2, which is not a socket of this program's")
            .arg(lockPath_, record.socketPath);
    }
    return QString();
}

QString SingleInstance::holderText(const Record& record) const {
    const QString copy =
        record.pid > 0 && record.holderRuns()
            ? QStringLiteral("another copy of the program (process %1)").arg(record.pid)
            : QStringLiteral("another copy of the program");
    return QStringLiteral("the data folder %1 is held by %2").arg(dataFolder_, copy);
}

bool SingleInstance::openLockFile() {
    const QByteArray path = QFile::encodeName(lockPath_);
    // A link is never followed: the record must not go into a file elsewhere.
    lockFile_ = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    int error = errno;
    struct stat status {};
    if (lockFile_ >= 0 && fstat(lockFile_, &status) == 0 && !S_ISREG(status.st_mode)) {
        error = EINVAL; // a named pipe, say: it holds no record
        closeLockFile();
    }
    if (lockFile_ >= 0) {
        return true;
    }
    QString reason = SystemError(error);
    if (lstat(path.constData(), &status) == 0) {
        if (S_ISLNK(status.st_mode)) {
            reason += QStringLiteral(" (it is a symbolic link)");
        } else if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
            reason += QStringLiteral(" (it is not an ordinary file)");
        }
    }
    problem_ = QStringLiteral("the lock file %1 cannot be opened: %2").arg(lockPath_, reason);
    return false;
}

void SingleInstance::closeLockFile() {
    if (lockFile_ >= 0) {
        close(lockFile_);
        lockFile_ = -1;
    }
    held_ = false;
}

SingleInstance::Lock SingleInstance::tryLock() {
    if (flock(lockFile_, LOCK_EX | LOCK_NB) == 0) {
        return Lock::Held;
    }
    if (errno == EWOULDBLOCK || errno == EINTR) {
        return Lock::Taken;
    }
    problem_ =
        QStringLiteral("the lock file %1 cannot be locked: %2").arg(lockPath_, SystemError(errno));
    return Lock::Failed;
}

void SingleInstance::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QStringList failures;
    for (const QString& path : candidatePaths_) {
        if (QFile::encodeName(path).size() > kSocketPathLimit) {
            failures.append(QStringLiteral("%1: the path is longer than the %2 bytes a local "
                                           "socket may have")
                                .arg(path)
                                .arg(kSocketPathLimit));
            continue;
        }
        // A socket file left there belongs to a copy on this folder that ended without
        // closing it: the lock, now ours, says no copy runs.
        QLocalServer::removeServer(path);
        if (server_->listen(path)) {
            listeningPath_ = path;
            break;
        }
        failures.append(path + QStringLiteral(": ") + ListenError(*server_));
    }
    // Where later starts find this copy (they may have another runtime folder), or that they
    // cannot find it.
    if (!writeRecord(false) && !listeningPath_.isEmpty()) {
        failures.append(lockPath_ + QStringLiteral(": ") + SystemError(errno));
        listeningPath_.clear();
    }
    if (listeningPath_.isEmpty()) {
        delete server_; // also removes the socket file
        server_ = nullptr;
        listenProblem_ = failures.join(QStringLiteral("; "));
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (socket->bytesAvailable() > 0) {
                answer(socket);
            }
        }
    });
}

bool SingleInstance::writeRecord(bool leaving) {
    QByteArray record = leaving ? QByteArray() : QFile::encodeName(listeningPath_);
    record += '\n' + QByteArray::number(getpid()) + '\n';
    if (leaving) {
        record += kLeaving + '\n';
    }
    // A later start that reads the file between the two calls finds no complete record, and
    // reads it again.
    return ftruncate(lockFile_, 0) == 0 &&
           pwrite(lockFile_, record.constData(), static_cast<std::size_t>(record.size()), 0) ==
               record.size();
}

void SingleInstance::answer(QLocalSocket* socket) {
    if (!socket->readAll().contains(kRaise.trimmed())) {
        return;
    }
    // The answer first: the later start ends at once, whatever raising the window takes.
    socket->write(kRaised);
    socket->flush();
    if (raise_) {
        raise_();
    }
}

void SingleInstance::stopListening() {
    if (held_ && !leaving_) {
        // Said before the socket goes: a later start that finds it gone already knows why.
        leaving_ = true;
        writeRecord(true);
    }
    if (server_) {
        server_->close(); // also removes the socket file
        delete server_;
        server_ = nullptr;
    }
}

bool SingleInstance::isOwnSocketPath(const QString& path) const {
    if (!QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path) {
        return false;
    }
    const QFileInfo info(path);
    if (info.fileName() != socketName_ && info.fileName() != sharedSocketName_) {
        return false;
    }
    // A socket of this user's, in a folder that no one else may change: the runtime folder, or
    // a shared temporary folder where only a file's owner may remove or replace it. The folder
    // may be reached through a link.
    struct stat socket {};
    struct stat folder {};
    return lstat(QFile::encodeName(path).constData(), &socket) == 0 && S_ISSOCK(socket.st_mode) &&
           socket.st_uid == getuid() &&
           stat(QFile::encodeName(info.path()).constData(), &folder) == 0 &&
           S_ISDIR(folder.st_mode) && (folder.st_uid == getuid() || folder.st_uid == 0) &&
           ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (folder.st_mode & S_ISVTX) != 0);
}

bool SingleInstance::askRunningCopy(const Record& record, QString& stranger) const {
    QLocalSocket socket;
    socket.connectToServer(record.socketPath);
    if (!socket.waitForConnected(kConnectMilliseconds)) {
        return false;
    }
    // The process that listens must be the copy the record names, running as this user.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                   &size) != 0 ||
        peer.uid != getuid() || (record.pid != 0 && peer.pid != record.pid)) {
        stranger = QStringLiteral("%1 is served by process %2, not by that copy")
                       .arg(record.socketPath)
                       .arg(peer.pid);
        return false;
    }
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(kConnectMilliseconds)) {
        return false;
    }
    // The answer comes through this thread's events, so that a copy in this same process can
    // give it too.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(&socket, &QLocalSocket::readyRead, &loop, &QEventLoop::quit);
    connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
    deadline.start(kAnswerMilliseconds);
    QByteArray answer;
    for (;;) {
        answer += socket.readAll();
        if (answer.contains('\n') || !deadline.isActive() ||
            socket.state() != QLocalSocket::ConnectedState) {
            break;
        }
        loop.exec();
    }
    return answer.startsWith(kRaised);
}

void RestoreAndRaise(QWidget* window) {
    if (!window) {
        return;
    }
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace platform
