// One copy per data folder: the lock in the folder decides, the socket it records carries the
// request to raise the window, and a copy that no longer answers is waited for.

#include "platform/single_instance.h"

#include "common/ended_process.h"
#include "common/temp_dir.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::SingleInstance;
using testing_support::EndedProcess;
using testing_support::TempDir;
using Claim = platform::SingleInstance::Claim;

namespace platform {
// Readable failures.
inline void PrintTo(SingleInstance::Claim claim, std::ostream* out) {
    const char* names[] = {"OnlyCopy", "Raised", "Unreachable", "Failed"};
    *out << names[static_cast<int>(claim)];
}
} // namespace platform

namespace {

const std::string kPid = std::to_string(getpid());

class SingleInstanceTest : public ::testing::Test {
protected:
    SingleInstanceTest() {
        dir.useForXdg();
        std::filesystem::create_directories(dir / "data");
    }

    QString folder(const std::string& name = "data") const {
        return QString::fromStdString((dir / name).string());
    }

    // Whether someone holds the lock of a folder (tried through a descriptor of our own).
    bool lockTaken(const std::string& name = "data") const {
        const int file = open((dir / name / SingleInstance::kLockFileName).c_str(), O_RDWR);
        if (file < 0) {
            return false;
        }
        const bool taken = flock(file, LOCK_EX | LOCK_NB) != 0;
        close(file);
        return taken;
    }

    std::string lockFileText() const {
        std::ifstream file(dir / "data" / SingleInstance::kLockFileName);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    TempDir dir;
};

TEST_F(SingleInstanceTest, TheFirstCopyLocksTheFolderAndRecordsWhereItListens) {
    SingleInstance first(folder());
    EXPECT_FALSE(lockTaken());
    ASSERT_EQ(first.claim(), Claim::OnlyCopy);
    EXPECT_TRUE(first.problem().isEmpty());
    EXPECT_TRUE(lockTaken());
    EXPECT_EQ(first.lockPath(), folder() + QStringLiteral("/vivadezi.lock"));
    // In the runtime folder, under a name of the data folder's.
    EXPECT_TRUE(first.socketPath().startsWith(folder("runtime") + QStringLiteral("/vivadezi-")));
    EXPECT_EQ(lockFileText(), first.socketPath().toStdString() + "\n" + kPid + "\n");
}

TEST_F(SingleInstanceTest, ALaterCopyOnTheFolderHasTheFirstRaiseItsWindowWhateverItsRuntimeFolder) {
    struct Case {
        const char* name;
        const char* runtime; // the later copy's XDG_RUNTIME_DIR ("" unset)
    };
    const Case cases[] = {
        {"the same runtime folder", "runtime"},
        {"another runtime folder", "other-runtime"},
        {"no runtime folder", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
        SingleInstance first(folder());
        int raised = 0;
        first.onRaiseRequested([&raised] { ++raised; });
        ASSERT_EQ(first.claim(), Claim::OnlyCopy);

        if (*row.runtime) {
            std::filesystem::create_directories(dir / row.runtime);
            setenv("XDG_RUNTIME_DIR", (dir / row.runtime).c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
        SingleInstance later(folder());
        bool waited = false;
        later.onWaiting([&waited](bool) { waited = true; });
        EXPECT_EQ(later.claim(), Claim::Raised);
        EXPECT_EQ(raised, 1);
        EXPECT_FALSE(waited);
        // The first copy still holds the folder.
        EXPECT_TRUE(lockTaken());
    }
    setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
}

// However the first copy's runtime folder is spelled, the path it records is one that a later
// start takes for this program's own.
TEST_F(SingleInstanceTest, AFirstCopyWithAnOddlySpelledRuntimeFolderIsReached) {
    std::filesystem::create_directory_symlink(dir / "runtime", dir / "runtime-link");
    const std::string spellings[] = {(dir / "runtime").string() + "//",
                                     (dir / "runtime-link").string()};
    for (const std::string& runtime : spellings) {
        SCOPED_TRACE(runtime);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        SingleInstance first(folder());
        int raised = 0;
        first.onRaiseRequested([&raised] { ++raised; });
        ASSERT_EQ(first.claim(), Claim::OnlyCopy);
        setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
        SingleInstance later(folder());
        EXPECT_EQ(later.claim(), Claim::Raised) << later.problem().toStdString();
        EXPECT_EQ(raised, 1);
    }
}

TEST_F(SingleInstanceTest, CopiesOnTwoFoldersRunSideBySide) {
    std::filesystem::create_directories(dir / "data2");
    SingleInstance first(folder());
    SingleInstance second(folder("data2"));
    ASSERT_EQ(first.claim(), Claim::OnlyCopy);
    ASSERT_EQ(second.claim(), Claim::OnlyCopy);
    EXPECT_NE(first.socketPath(), second.socketPath());
    // Two spellings of one folder are one folder.
    SingleInstance third(folder() + QStringLiteral("/../data/"));
    EXPECT_EQ(third.claim(), Claim::Raised);
}

// A copy that is leaving holds the lock to its end but no longer answers: either it has closed
// its socket, or it is busy shutting down and never reads it. A later start waits for the lock
// and runs.
TEST_F(SingleInstanceTest, ALaterCopyWaitsForACopyThatIsLeavingAndThenRuns) {
    struct Case {
        const char* name;
        bool socketOpen;
    };
    for (const Case& row : {Case{"socket closed", false}, Case{"socket open, no answer", true}}) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<SingleInstance> leaving = std::make_unique<SingleInstance>(folder());
        int raised = 0;
        leaving->onRaiseRequested([&raised] { ++raised; });
        ASSERT_EQ(leaving->claim(), Claim::OnlyCopy);
        leaving->stopListening();
        // A server that takes connections and says nothing, where the leaving copy listened.
        QLocalServer silent;
        if (row.socketOpen) {
            ASSERT_TRUE(silent.listen(leaving->socketPath()));
        }

        SingleInstance later(folder());
        int waits = 0;
        later.onWaiting([&](bool forLeaving) {
            ++waits;
            EXPECT_TRUE(forLeaving);
            // The leaving copy ends while the later one waits, and its socket with it.
            QTimer::singleShot(0, [&] {
                silent.close();
                leaving.reset();
            });
        });
        EXPECT_EQ(later.claim(), Claim::OnlyCopy);
        EXPECT_EQ(waits, 1);
        EXPECT_EQ(raised, 0);
        EXPECT_EQ(leaving, nullptr);
        EXPECT_TRUE(lockTaken());
        // The later copy now answers in its turn.
        EXPECT_EQ(lockFileText(), later.socketPath().toStdString() + "\n" + kPid + "\n");
        SingleInstance third(folder());
        EXPECT_EQ(third.claim(), Claim::Raised);
    }
}

// Without the lock the program does not run: another copy could run beside it.
TEST_F(SingleInstanceTest, ALockFileThatCannotBeOpenedFailsTheClaimWithItsPathAndTheReason) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& lock)> make; // what stands there
        std::string reason;
    };
    const Case cases[] = {
        {"a directory",
         [](const std::filesystem::path& lock) { std::filesystem::create_directory(lock); },
         "Is a directory"},
        {"a link to nothing",
         [](const std::filesystem::path& lock) {
             std::filesystem::create_symlink("nowhere", lock);
         },
         "Too many levels of symbolic links (it is a symbolic link)"},
        {"a named pipe", [](const std::filesystem::path& lock) { mkfifo(lock.c_str(), 0600); },
         "Invalid argument (it is not an ordinary file)"},
        {"nothing, in a folder that is missing",
         [](const std::filesystem::path& lock) { std::filesystem::remove(lock.parent_path()); },
         "No such file or directory"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::filesystem::create_directories(dir / "odd");
        const std::filesystem::path lock = dir / "odd" / SingleInstance::kLockFileName;
        row.make(lock);
        for (int copy = 1; copy <= 2; ++copy) {
            SingleInstance instance(folder("odd"));
            EXPECT_EQ(instance.claim(), Claim::Failed);
            EXPECT_EQ(instance.problem().toStdString(),
                      "the lock file " + lock.string() + " cannot be opened: " + row.reason);
        }
        std::filesystem::remove_all(dir / "odd");
    }
}

// The copy holding the folder, as a test plays it: the lock taken and a record written, as the
// program writes one.
class HeldFolder {
public:
    HeldFolder(const std::filesystem::path& lock, const std::string& record) {
        file_ = open(lock.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(flock(file_, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(write(file_, record.data(), record.size()), static_cast<ssize_t>(record.size()));
    }
    ~HeldFolder() { release(); }
    // Writes another record, as the program does: emptied, then written.
    void rewrite(const std::string& record) {
        EXPECT_EQ(ftruncate(file_, 0), 0);
        EXPECT_EQ(pwrite(file_, record.data(), record.size(), 0),
                  static_cast<ssize_t>(record.size()));
    }
    void release() {
        if (file_ >= 0) {
            close(file_);
            file_ = -1;
        }
    }

private:
    int file_ = -1;
};

// A local server that answers "raised" to anyone, counting who asked.
class ForeignServer {
public:
    explicit ForeignServer(const QString& path) {
        QLocalServer::removeServer(path);
        EXPECT_TRUE(server.listen(path)) << path.toStdString();
        QObject::connect(&server, &QLocalServer::newConnection, [this] {
            QLocalSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QLocalSocket::readyRead, [this, socket] {
                asked += socket->readAll().contains("raise");
                socket->write("raised\n");
            });
        });
    }
    QLocalServer server;
    int asked = 0;
};

TEST_F(SingleInstanceTest, ACopyThatCouldNotMakeItsSocketIsNamedByALaterStartWhichDoesNotRun) {
    // A temporary folder whose path leaves no room for the socket's name, and no runtime folder.
    const std::filesystem::path longTemporary = dir / std::string(100, 't');
    std::filesystem::create_directories(longTemporary);
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string temporary = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", longTemporary.c_str(), 1);
    SingleInstance first(folder());
    const Claim claimed = first.claim();
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    temporary.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", temporary.c_str(), 1);

    ASSERT_EQ(claimed, Claim::OnlyCopy);
    EXPECT_EQ(first.socketPath(), QString());
    EXPECT_TRUE(first.listenProblem().startsWith(QString::fromStdString(longTemporary.string())))
        << first.listenProblem().toStdString();
    EXPECT_TRUE(first.listenProblem().endsWith(
        QStringLiteral("the path is longer than the 107 bytes a local socket may have")))
        << first.listenProblem().toStdString();
    EXPECT_EQ(lockFileText(), "\n" + kPid + "\n");

    int raised = 0;
    first.onRaiseRequested([&raised] { ++raised; });
    SingleInstance later(folder());
    bool waited = false;
    later.onWaiting([&waited](bool) { waited = true; });
    EXPECT_EQ(later.claim(), Claim::Unreachable);
    EXPECT_EQ(later.problem().toStdString(),
              "the data folder " + folder().toStdString() +
                  " is held by another copy of the program (process " + kPid +
                  "), which later starts cannot reach: it could not make its socket");
    EXPECT_FALSE(waited);
    // The first copy goes on as it was.
    EXPECT_EQ(raised, 0);
    EXPECT_TRUE(lockTaken());
    EXPECT_EQ(lockFileText(), "\n" + kPid + "\n");
}

// Only a socket this program makes for the folder, in a folder of the user's, served by the copy
// that the record names, is asked: anything else in the lock file counts as a copy that cannot
// be reached, whatever listens there.
TEST_F(SingleInstanceTest, ARecordNamingASocketThatIsNotTheProgramsIsNeverAsked) {
    // The socket's name for the folder, and where the program would listen.
    QString ownPath;
    {
        SingleInstance probe(folder());
        ASSERT_EQ(probe.claim(), Claim::OnlyCopy);
        ownPath = probe.socketPath();
    }
    const QString ownName = QFileInfo(ownPath).fileName();
    std::filesystem::create_directories(dir / "open");
    std::filesystem::permissions(dir / "open", std::filesystem::perms::all);
    const pid_t otherProcess = getppid();

    struct Case {
        const char* name;
        QString socket;
        pid_t recordedPid;
        std::string why;
    };
    const Case cases[] = {
        {"another name in the runtime folder", folder("runtime") + QStringLiteral("/other"),
         getpid(), "names " + (dir / "runtime" / "other").string() + ", which is not a socket"},
        {"the program's name in a folder anyone may change",
         folder("open") + QLatin1Char('/') + ownName, getpid(),
         "names " + (dir / "open").string() + "/" + ownName.toStdString() +
             ", which is not a socket"},
        {"the program's own path, served by another process than the record names", ownPath,
         otherProcess,
         ownPath.toStdString() + " is served by process " + kPid + ", not by that copy"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ForeignServer foreign(row.socket);
        HeldFolder held(dir / "data" / SingleInstance::kLockFileName,
                        row.socket.toStdString() + "\n" + std::to_string(row.recordedPid) + "\n");
        SingleInstance later(folder());
        EXPECT_EQ(later.claim(), Claim::Unreachable);
        EXPECT_NE(later.problem().toStdString().find(
                      "held by another copy of the program (process " +
                      std::to_string(row.recordedPid) + "), which later starts cannot reach: "),
                  std::string::npos)
            << later.problem().toStdString();
        EXPECT_NE(later.problem().toStdString().find(row.why), std::string::npos)
            << later.problem().toStdString();
        QTest::qWait(50);
        EXPECT_EQ(foreign.asked, 0);
    }
}

// A copy busy for a while (printing, say) does not answer at once: a later start waits, asks
// again, and ends once it answers.
TEST_F(SingleInstanceTest, ACopyThatAnswersOnlyTheSecondQuestionIsWaitedFor) {
    QString ownPath;
    {
        SingleInstance probe(folder());
        ASSERT_EQ(probe.claim(), Claim::OnlyCopy);
        ownPath = probe.socketPath();
    }
    QLocalServer busy;
    ASSERT_TRUE(busy.listen(ownPath));
    int questions = 0;
    QObject::connect(&busy, &QLocalServer::newConnection, [&] {
        QLocalSocket* socket = busy.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, [&questions, socket] {
            socket->readAll();
            if (++questions > 1) {
                socket->write("raised\n");
            }
        });
    });
    HeldFolder held(dir / "data" / SingleInstance::kLockFileName,
                    ownPath.toStdString() + "\n" + kPid + "\n");
    SingleInstance later(folder());
    std::vector<bool> waits;
    later.onWaiting([&waits](bool leaving) { waits.push_back(leaving); });
    EXPECT_EQ(later.claim(), Claim::Raised) << later.problem().toStdString();
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(waits, std::vector<bool>{false});
}

// The record of a copy that has ended stays in the lock file until the copy that takes the lock
// next writes its own: a later start that reads it meanwhile does not believe it.
TEST_F(SingleInstanceTest, TheRecordOfACopyThatHasEndedIsNotBelieved) {
    const std::string ended = std::to_string(EndedProcess());
    for (const std::string& stale : {"\n" + ended + "\n", "/nowhere\n" + ended + "\n",
                                     "\n" + ended + "\nleaving\n", std::string("/runtime/vi")}) {
        SCOPED_TRACE(stale);
        auto held =
            std::make_unique<HeldFolder>(dir / "data" / SingleInstance::kLockFileName, stale);
        SingleInstance later(folder());
        QTimer::singleShot(300, [&held] { held->release(); });
        EXPECT_EQ(later.claim(), Claim::OnlyCopy) << later.problem().toStdString();
    }
}

// A copy whose Exit takes longer than the answer allowance: when it ends, the copy that takes
// the folder next (another start that waited) gets the whole allowance to answer, counted from
// the moment it took the folder, not from the start of this one's wait. Before the new copy's
// record is written the ended copy's stays in the file: the folder is changing hands, no copy
// has failed to answer.
TEST_F(SingleInstanceTest, ACopyThatTakesTheFolderAfterALongExitHasTheWholeAllowanceToAnswer) {
    QString ownPath;
    {
        SingleInstance probe(folder());
        ASSERT_EQ(probe.claim(), Claim::OnlyCopy);
        ownPath = probe.socketPath();
    }
    const std::filesystem::path lock = dir / "data" / SingleInstance::kLockFileName;
    const std::string ended = std::to_string(EndedProcess());
    struct Case {
        const char* name;
        int allowance;       // the later start's answer allowance, in milliseconds
        int oldRecordFor;    // how long the ended copy's record stays once the new copy holds
        int answersQuestion; // the new copy answers this question first (busy starting before)
    };
    const Case cases[] = {
        {"the ended copy's record read first", 2000, 300, 1},
        {"the new copy's record read at once, its first question unanswered", 6000, 0, 2},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Another process than the next copy (played by this one): the one that ran this test.
        auto leaving =
            std::make_unique<HeldFolder>(lock, "\n" + std::to_string(getppid()) + "\nleaving\n");
        std::unique_ptr<HeldFolder> next;
        QLocalServer nextCopy;
        int questions = 0;
        QObject::connect(&nextCopy, &QLocalServer::newConnection, [&] {
            QLocalSocket* socket = nextCopy.nextPendingConnection();
            QObject::connect(socket, &QLocalSocket::readyRead, [&questions, &row, socket] {
                socket->readAll();
                if (++questions >= row.answersQuestion) {
                    socket->write("raised\n");
                }
            });
        });
        // The next copy writes its record once it listens.
        auto writeNextRecord = [&] {
            QLocalServer::removeServer(ownPath);
            ASSERT_TRUE(nextCopy.listen(ownPath));
            next->rewrite(ownPath.toStdString() + "\n" + kPid + "\n");
        };
        // The Exit ends past the allowance; the next copy takes the folder at once.
        QTimer::singleShot(row.allowance + 500, [&] {
            leaving->release();
            next = std::make_unique<HeldFolder>(lock, "\n" + ended + "\nleaving\n");
            if (row.oldRecordFor == 0) {
                writeNextRecord();
            } else {
                QTimer::singleShot(row.oldRecordFor, writeNextRecord);
            }
        });

        SingleInstance later(folder());
        later.setAllowances(row.allowance, SingleInstance::kLeavingBoundMilliseconds);
        std::vector<bool> waits;
        later.onWaiting([&waits](bool forLeaving) { waits.push_back(forLeaving); });
        EXPECT_EQ(later.claim(), Claim::Raised) << later.problem().toStdString();
        EXPECT_EQ(questions, row.answersQuestion);
        EXPECT_EQ(waits, std::vector<bool>{true});
    }
}

} // namespace
