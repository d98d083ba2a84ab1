// One copy per data folder: the lock in the folder decides, the socket it records carries the
// request to raise the window, and a copy that no longer answers is waited for.

#include "platform/single_instance.h"

#include "common/temp_dir.h"

#include <QFile>
#include <QLocalServer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using platform::SingleInstance;
using testing_support::TempDir;

namespace {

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
    ASSERT_TRUE(first.claim());
    EXPECT_TRUE(first.problem().isEmpty());
    EXPECT_TRUE(lockTaken());
    EXPECT_EQ(first.lockPath(), folder() + QStringLiteral("/vivadezi.lock"));
    // In the runtime folder, under a name of the data folder's.
    EXPECT_TRUE(first.socketPath().startsWith(folder("runtime") + QStringLiteral("/vivadezi-")));
    EXPECT_EQ(lockFileText(), first.socketPath().toStdString() + "\n");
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
        ASSERT_TRUE(first.claim());

        if (*row.runtime) {
            std::filesystem::create_directories(dir / row.runtime);
            setenv("XDG_RUNTIME_DIR", (dir / row.runtime).c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
        SingleInstance later(folder());
        bool waited = false;
        later.onWaiting([&waited] { waited = true; });
        EXPECT_FALSE(later.claim());
        EXPECT_EQ(raised, 1);
        EXPECT_FALSE(waited);
        // The first copy still holds the folder.
        EXPECT_TRUE(lockTaken());
    }
    setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
}

TEST_F(SingleInstanceTest, CopiesOnTwoFoldersRunSideBySide) {
    std::filesystem::create_directories(dir / "data2");
    SingleInstance first(folder());
    SingleInstance second(folder("data2"));
    ASSERT_TRUE(first.claim());
    ASSERT_TRUE(second.claim());
    EXPECT_NE(first.socketPath(), second.socketPath());
    // Two spellings of one folder are one folder.
    SingleInstance third(folder() + QStringLiteral("/../data/"));
    EXPECT_FALSE(third.claim());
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
        ASSERT_TRUE(leaving->claim());
        leaving->stopListening();
        // A server that takes connections and says nothing, where the leaving copy listened.
        QLocalServer silent;
        if (row.socketOpen) {
            ASSERT_TRUE(silent.listen(leaving->socketPath()));
        }

        SingleInstance later(folder());
        int waits = 0;
        later.onWaiting([&] {
            ++waits;
            // The leaving copy ends while the later one waits, and its socket with it.
            QTimer::singleShot(0, [&] {
                silent.close();
                leaving.reset();
            });
        });
        EXPECT_TRUE(later.claim());
        EXPECT_EQ(waits, 1);
        EXPECT_EQ(raised, 0);
        EXPECT_EQ(leaving, nullptr);
        EXPECT_TRUE(lockTaken());
        // The later copy now answers in its turn.
        EXPECT_EQ(lockFileText(), later.socketPath().toStdString() + "\n");
        SingleInstance third(folder());
        EXPECT_FALSE(third.claim());
    }
}

TEST_F(SingleInstanceTest, AFolderThatCannotBeLockedLeavesTheProgramRunningAndSaysWhy) {
    const QString missing = folder("missing");
    SingleInstance first(missing);
    EXPECT_TRUE(first.claim());
    EXPECT_TRUE(first.problem().startsWith(missing + QStringLiteral("/vivadezi.lock")))
        << first.problem().toStdString();
}

} // namespace
