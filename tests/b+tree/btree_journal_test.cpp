// The journal's own file: its removal is on the device when bt_sync or bt_close returns, a change
// that needs it is never written without it, and nothing but a regular file of the library's own
// is ever read or written at its name.

#include "btree_test_support.h"

#include "b+tree/bthandle.h"
#include "common/permissions_apply.h"

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace btree_test;

constexpr int kPage = 128;

std::string key_of(int number) {
    char key[16];
    std::snprintf(key, sizeof key, "key:%04d", number);
    return key;
}

// A tree of two levels: keys of even numbers.
Model fill(bt_handle* handle) {
    Model model;
    for (int i = 2; i < 60; i += 2) {
        EXPECT_EQ(insert(handle, key_of(i), i), 0);
        model[key_of(i)] = i;
    }
    return model;
}

// Inserts keys of odd numbers into the first leaf, each a change of one page, until one splits
// it, which needs the journal. Returns that insert's result; the model gets every key inserted.
int insert_until_split(bt_handle* handle, Model* model) {
    const int32_t end = handle->super.end_of_file;
    for (int i = 1; i < 60; i += 2) {
        const int result = insert(handle, key_of(i), i);
        if (result == 0) {
            (*model)[key_of(i)] = i;
        }
        if (result != 0 || handle->super.end_of_file != end) {
            return result;
        }
    }
    ADD_FAILURE() << "the first leaf never split";
    return -2;
}

// ---- The folder's sync after the journal's removal ----

std::vector<btree::Io> g_steps;

int record_step(btree::Io what) {
    g_steps.push_back(what);
    return 0;
}

// Whether the journal's last removal among the steps is followed by a sync of the folder.
bool last_removal_synced(const std::vector<btree::Io>& steps) {
    bool pending = false;
    for (btree::Io step : steps) {
        if (step == btree::Io::remove) {
            pending = true;
        } else if (step == btree::Io::sync_folder) {
            pending = false;
        }
    }
    return !pending;
}

struct RemovalCase {
    const char* name;
    int cache_mode;
    int one_page_changes_after; // values replaced after the change that needed the journal
    bool close;                 // bt_close, else bt_sync
};

void PrintTo(const RemovalCase& c, std::ostream* out) {
    *out << c.name;
}

class JournalRemoval : public TemporaryDirectoryTest,
                       public ::testing::WithParamInterface<RemovalCase> {
protected:
    void TearDown() override { btree::io_hook = nullptr; }
};

TEST_P(JournalRemoval, IsOnTheDeviceWhenSyncOrCloseReturns) {
    const RemovalCase& c = GetParam();
    bt_handle* handle = open_tree(path("sync.db"), kPage, c.cache_mode);
    ASSERT_NE(handle, nullptr);
    fill(handle);
    ASSERT_EQ(bt_sync(handle), 0);
    Model model;
    g_steps.clear();
    btree::io_hook = &record_step;
    ASSERT_EQ(insert_until_split(handle, &model), 0); // through the journal
    for (int i = 0; i < c.one_page_changes_after; ++i) {
        ASSERT_EQ(insert(handle, key_of(40), 100 + i, 1), 0);
    }
    if (c.close) {
        ASSERT_EQ(bt_close(handle), 0);
        handle = nullptr;
    } else {
        ASSERT_EQ(bt_sync(handle), 0);
    }
    EXPECT_NE(std::count(g_steps.begin(), g_steps.end(), btree::Io::remove), 0);
    EXPECT_TRUE(last_removal_synced(g_steps)) << "the journal may come back after a power cut";
    if (handle != nullptr) {
        // Cheap when nothing is pending: a sync with no removal since the last one leaves the
        // folder alone (in deferred mode a changed page would need a journal of its own).
        g_steps.clear();
        if (c.cache_mode != BT_CACHE_DEFERRED) {
            ASSERT_EQ(insert(handle, key_of(40), 7, 1), 0);
        }
        ASSERT_EQ(bt_sync(handle), 0);
        EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), btree::Io::sync_folder), 0);
        ASSERT_EQ(bt_close(handle), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, JournalRemoval,
    ::testing::Values(RemovalCase{"ImmediateClose", BT_CACHE_IMMEDIATE, 0, true},
                      RemovalCase{"ImmediateCloseAfterOnePageChanges", BT_CACHE_IMMEDIATE, 3, true},
                      RemovalCase{"ImmediateSync", BT_CACHE_IMMEDIATE, 0, false},
                      RemovalCase{"ImmediateSyncAfterOnePageChanges", BT_CACHE_IMMEDIATE, 3, false},
                      RemovalCase{"NoCacheClose", BT_CACHE_NONE, 2, true},
                      RemovalCase{"DeferredSync", BT_CACHE_DEFERRED, 2, false}),
    [](const ::testing::TestParamInfo<RemovalCase>& row) { return std::string(row.param.name); });

// ---- A journal that cannot be written ----

bool g_journal_created = false;

// Every write from the journal's first one on fails, as on a disk that has just filled up.
int fail_writes_from_the_journal_on(btree::Io what) {
    g_journal_created = g_journal_created || what == btree::Io::create;
    return g_journal_created && what == btree::Io::write ? ENOSPC : 0;
}

// The journal could not be written whole, so the file was never touched: there is nothing to put
// back and nothing left at the journal's name. The handle refuses changes, but finds and walks
// go on, reading the file as it is.
TEST(UnwrittenJournal, LeavesTheFileAndItsReadsAsTheyWere) {
    testing_support::TempDir temporary;
    const std::string file = (temporary / "full.db").string();
    bt_handle* handle = open_tree(file, kPage);
    ASSERT_NE(handle, nullptr);
    Model model = fill(handle);
    g_journal_created = false;
    btree::io_hook = &fail_writes_from_the_journal_on;
    const int split = insert_until_split(handle, &model);
    btree::io_hook = nullptr;
    EXPECT_EQ(split, -1);
    EXPECT_EQ(bt_oserrno(handle), ENOSPC);
    EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
    expect_same(handle, model);
    EXPECT_EQ(insert(handle, key_of(30), 300, 1), -1) << "refused after a failed write";
    EXPECT_EQ(bt_oserrno(handle), ENOSPC);
    EXPECT_EQ(bt_close(handle), -1);
    handle = open_tree(file, kPage);
    ASSERT_NE(handle, nullptr);
    expect_same(handle, model);
    ASSERT_EQ(bt_close(handle), 0);
}

// ---- A folder where no journal can be made ----

// A folder the user may read but not write (also when the test runs as root), holding a
// database file the user may write: a change that needs the journal fails with the reason and
// leaves the file as it was, while a change of one page still goes through.
TEST(ReadOnlyFolder, ChangeThatNeedsTheJournalFailsAndLeavesTheFile) {
    testing_support::TempDir temporary;
    const std::string folder = (temporary / "data").string();
    std::filesystem::create_directory(folder);
    const std::string file = folder + "/locked.db";
    for (int mode : {BT_CACHE_IMMEDIATE, BT_CACHE_DEFERRED}) {
        SCOPED_TRACE(mode == BT_CACHE_DEFERRED ? "deferred" : "immediate");
        std::filesystem::remove(file);
        bt_handle* handle = open_tree(file, kPage);
        ASSERT_NE(handle, nullptr);
        Model model = fill(handle);
        ASSERT_EQ(bt_close(handle), 0);
        const Bytes before = read_file(file);

        ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
        {
            PermissionsApply permissions_apply;
            ASSERT_LT(open((folder + "/probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600), 0)
                << "the folder must refuse new files";
            handle = open_tree(file, kPage, mode);
            ASSERT_NE(handle, nullptr);
            ::testing::internal::CaptureStderr();
            Model inserted = model;
            const int split = insert_until_split(handle, &inserted);
            const int synced = bt_sync(handle);
            const std::string said = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(mode == BT_CACHE_DEFERRED ? synced : split, -1);
            EXPECT_EQ(bt_errcode(handle), BT_FILEERROR);
            EXPECT_EQ(bt_oserrno(handle), EACCES);
            ::testing::internal::CaptureStderr();
            const std::string text = bt_errtext(handle, nullptr);
            ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(text, "btree file error: " + file + "-journal: " + std::strerror(EACCES) +
                                " (errno " + std::to_string(EACCES) + ")\n");
            EXPECT_NE(said.find("btree journal cannot be made: " + file + "-journal"),
                      std::string::npos)
                << said;
            if (mode == BT_CACHE_IMMEDIATE) {
                model = inserted; // the changes of one page before the split
                // The handle goes on: a change of one page needs no journal.
                ASSERT_EQ(insert(handle, key_of(30), 300, 1), 0);
                model[key_of(30)] = 300;
                ASSERT_EQ(bt_close(handle), 0);
            } else {
                // The deferred changes were never written: the close says so.
                EXPECT_EQ(read_file(file), before) << "nothing written without the journal";
                int32_t value = 0;
                EXPECT_EQ(find(handle, key_of(1), &value), 0) << "still held in memory";
                EXPECT_EQ(bt_close(handle), -1);
                EXPECT_EQ(read_file(file), before);
            }
        }
        ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
        handle = open_tree(file, kPage);
        ASSERT_NE(handle, nullptr);
        expect_same(handle, model);
        ASSERT_EQ(bt_close(handle), 0);
    }
}

// ---- Odd files at the journal's name ----

struct OddCase {
    const char* name;
    int error;
};

void PrintTo(const OddCase& c, std::ostream* out) {
    *out << c.name;
}

class OddJournal : public TemporaryDirectoryTest, public ::testing::WithParamInterface<OddCase> {
protected:
    void SetUp() override {
        bt_handle* handle = open_tree(file(), kPage);
        ASSERT_NE(handle, nullptr);
        model_ = fill(handle);
        ASSERT_EQ(bt_close(handle), 0);
        std::filesystem::create_directory(path("elsewhere"));
        write_file(outside(), text("precious"));
    }

    std::string file() const { return path("odd.db"); }
    std::string journal() const { return path("odd.db-journal"); }
    std::string outside() const { return path("elsewhere/target"); }

    // Puts the odd file of the case at the journal's name.
    void make_odd_file() {
        const std::string name = GetParam().name;
        if (name == "DanglingLink") {
            ASSERT_EQ(symlink(path("elsewhere/missing").c_str(), journal().c_str()), 0);
        } else if (name == "LinkToAFile") {
            ASSERT_EQ(symlink(outside().c_str(), journal().c_str()), 0);
        } else if (name == "Fifo") {
            ASSERT_EQ(mkfifo(journal().c_str(), 0600), 0);
        } else {
            ASSERT_TRUE(std::filesystem::create_directory(journal()));
        }
    }

    void expect_left_alone() {
        EXPECT_EQ(read_file(outside()), text("precious"));
        EXPECT_FALSE(std::filesystem::exists(path("elsewhere/missing")));
        EXPECT_TRUE(std::filesystem::is_symlink(journal()) || std::filesystem::exists(journal()))
            << "not ours to remove";
    }

    Model model_;
};

// The open fails with the reason and says where, at once: a FIFO would keep a blocking open
// waiting for ever, so the open runs in a child that an alarm ends.
TEST_P(OddJournal, OpenFailsAtOnceNamingIt) {
    make_odd_file();
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);
        dup2(said[1], STDERR_FILENO);
        bt_handle* handle = open_tree(file(), kPage);
        _exit(handle == nullptr && bt_lasterror() == BT_FILEERROR ? bt_lasterrno() : 0);
    }
    close(said[1]);
    const std::string stderr_text = read_to_end(said[0]);
    close(said[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the open hung, or died: " << status;
    EXPECT_EQ(WEXITSTATUS(status), GetParam().error);
    EXPECT_NE(stderr_text.find(" at the journal's name: " + journal()), std::string::npos)
        << stderr_text;
    expect_left_alone();
}

// One put there while the file is open: the change that needs the journal fails and writes
// nothing through it; a change of one page goes on.
TEST_P(OddJournal, ChangeAfterOneAppearsFailsAndWritesNothingThroughIt) {
    bt_handle* handle = open_tree(file(), kPage);
    ASSERT_NE(handle, nullptr);
    make_odd_file();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(insert_until_split(handle, &model_), -1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(bt_errcode(handle), BT_FILEERROR);
    EXPECT_EQ(bt_oserrno(handle), EEXIST);
    ASSERT_EQ(insert(handle, key_of(30), 300, 1), 0);
    model_[key_of(30)] = 300;
    ASSERT_EQ(bt_close(handle), 0);
    expect_left_alone();
    if (std::filesystem::is_symlink(journal()) || !std::filesystem::is_directory(journal())) {
        std::filesystem::remove(journal());
    } else {
        std::filesystem::remove_all(journal());
    }
    handle = open_tree(file(), kPage);
    ASSERT_NE(handle, nullptr);
    expect_same(handle, model_);
    ASSERT_EQ(bt_close(handle), 0);
}

INSTANTIATE_TEST_SUITE_P(AtTheJournalsName, OddJournal,
                         ::testing::Values(OddCase{"DanglingLink", ELOOP},
                                           OddCase{"LinkToAFile", ELOOP}, OddCase{"Fifo", ENXIO},
                                           OddCase{"Directory", EISDIR}),
                         [](const ::testing::TestParamInfo<OddCase>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
