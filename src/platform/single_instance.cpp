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
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

const QByteArray kRaise = "raise\n";
const QByteArray kRaised = "raised\n";

// How long a later start waits for the running copy: to connect, and for its answer (a copy
// busy for a moment still answers in time; one that is leaving never does).
constexpr int kConnectMilliseconds = 1000;
constexpr int kAnswerMilliseconds = 2000;
// While it waits for the lock: how often it looks at the lock, and asks again.
constexpr int kLockPollMilliseconds = 100;
constexpr int kAskAgainMilliseconds = 2000;

// Lets the events of this thread run for a while: a running copy in this same process (a test)
// answers meanwhile.
void ProcessEventsFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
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

// The first line of what the lock file holds.
QString ReadRecordedPath(const QString& lockPath) {
    const int file = open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return QString();
    }
    char buffer[4096];
    const ssize_t got = pread(file, buffer, sizeof buffer, 0);
    close(file);
    if (got <= 0) {
        return QString();
    }
    const QByteArray text(buffer, static_cast<qsizetype>(got));
    const qsizetype end = text.indexOf('\n');
    return end < 0 ? QString() : QFile::decodeName(text.left(end));
}

} // namespace

SingleInstance::SingleInstance(const QString& dataDirectory, QObject* parent)
    : QObject(parent), lockPath_(QDir(dataDirectory).filePath(QLatin1String(kLockFileName))) {
    const QString name = SocketName(dataDirectory);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) {
        candidatePaths_.append(QDir(runtime).filePath(name));
    }
    // The shared temporary folder holds every user's sockets: the user id keeps them apart.
    candidatePaths_.append(
        QDir(QDir::tempPath()).filePath(QStringLiteral("%1-%2").arg(name).arg(getuid())));
}

SingleInstance::~SingleInstance() {
    stopListening();
    if (lockFile_ >= 0) {
        close(lockFile_); // lets the lock go
    }
}

bool SingleInstance::claim() {
    if (lockFile_ >= 0) {
        return true;
    }
    lockFile_ = open(QFile::encodeName(lockPath_).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFile_ < 0) {
        problem_ = QStringLiteral("%1 cannot be opened: %2")
                       .arg(lockPath_, QString::fromLocal8Bit(std::strerror(errno)));
        return true;
    }
    bool toldWaiting = false;
    for (;;) {
        QElapsedTimer sinceAsked;
        sinceAsked.start();
        Lock lock = tryLock();
        while (lock == Lock::Taken && toldWaiting && sinceAsked.elapsed() < kAskAgainMilliseconds) {
            ProcessEventsFor(kLockPollMilliseconds);
            lock = tryLock();
        }
        if (lock == Lock::Held) {
            listen();
            return true;
        }
        if (lock == Lock::Failed) {
            close(lockFile_);
            lockFile_ = -1;
            return true;
        }
        if (askRunningCopy()) {
            close(lockFile_);
            lockFile_ = -1;
            return false;
        }
        // Nobody answers: the copy holding the lock is leaving (or not listening yet). Its lock
        // goes with it.
        if (!toldWaiting && waiting_) {
            waiting_();
        }
        toldWaiting = true;
    }
}

SingleInstance::Lock SingleInstance::tryLock() {
    if (flock(lockFile_, LOCK_EX | LOCK_NB) == 0) {
        return Lock::Held;
    }
    if (errno == EWOULDBLOCK || errno == EINTR) {
        return Lock::Taken;
    }
    problem_ = QStringLiteral("%1 cannot be locked: %2")
                   .arg(lockPath_, QString::fromLocal8Bit(std::strerror(errno)));
    return Lock::Failed;
}

void SingleInstance::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    for (const QString& path : candidatePaths_) {
        // A socket file left there belongs to a copy on this folder that ended without
        // closing it: the lock, now ours, says no copy runs.
        QLocalServer::removeServer(path);
        if (server_->listen(path)) {
            listeningPath_ = path;
            break;
        }
    }
    // The path for later starts, which may have another runtime folder.
    const QByteArray record =
        listeningPath_.isEmpty() ? QByteArray() : QFile::encodeName(listeningPath_) + '\n';
    if (ftruncate(lockFile_, 0) != 0 ||
        pwrite(lockFile_, record.constData(), static_cast<std::size_t>(record.size()), 0) !=
            record.size()) {
        listeningPath_.clear(); // later starts cannot find us: they wait for the lock
    }
    if (listeningPath_.isEmpty()) {
        delete server_;
        server_ = nullptr;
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
    if (server_) {
        server_->close(); // also removes the socket file
        delete server_;
        server_ = nullptr;
    }
}

bool SingleInstance::askRunningCopy() const {
    const QString path = ReadRecordedPath(lockPath_);
    if (path.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kConnectMilliseconds)) {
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
