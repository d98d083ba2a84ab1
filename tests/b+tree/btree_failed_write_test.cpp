// A write that fails inside a change, in any cache mode, never lets the file lose a change the
// library reported done, nor keep one it reported failed. A run of changes is made once with
// every write, sync and removal counted, then once per counted step with that step made to fail
// (once, for a short burst, or from then on), and the file opened again must hold exactly what
// the run reported done (or, in deferred mode, synced). The same is done with real failures of a
// file-size limit, which cut writes short in the middle of a page.

#include "btree_test_support.h"

#include "b+tree/bthandle.h"

#include <csignal>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace btree_test;

constexpr int kPage = 128;
constexpr int kSyncEvery = 5; // deferred mode: changes between syncs

struct Operation {
    bool insert; // with replace; else a delete
    std::string key;
    int32_t value;
};
using Change = std::vector<Operation>; // one operation, or a group

struct FaultCase {
    const char* name;
    int cache_mode;
    int cache_size;
    int group; // operations per change between bt_begin and bt_commit; 0: none
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

std::string key_of(int number) {
    char key[16];
    std::snprintf(key, sizeof key, "key:%04d", number);
    return key;
}

Model tree_before() {
    Model model;
    for (int i = 0; i < 40; ++i) {
        model[key_of(i * 4)] = i;
    }
    return model;
}

// Inserts that split pages, deletes that free them, and values replaced in place.
std::vector<Change> make_changes(int group) {
    std::mt19937 random(11);
    Model model = tree_before();
    std::vector<Operation> operations;
    for (int i = 0; i < 100; ++i) {
        const int roll = static_cast<int>(random() % 20);
        auto existing = model.lower_bound(key_of(static_cast<int>(random() % 200)));
        if (existing == model.end()) {
            existing = model.begin();
        }
        if (roll < 9 || model.empty()) {
            const std::string key = key_of(static_cast<int>(random() % 200));
            operations.push_back({true, key, 1000 + i});
            model[key] = 1000 + i;
        } else if (roll < 15) {
            operations.push_back({false, existing->first, 0});
            model.erase(existing);
        } else {
            operations.push_back({true, existing->first, 2000 + i});
            existing->second = 2000 + i;
        }
    }
    std::vector<Change> changes;
    const size_t size = group > 0 ? size_t(group) : 1;
    for (size_t first = 0; first < operations.size(); first += size) {
        changes.emplace_back(operations.begin() + first,
                             operations.begin() + std::min(first + size, operations.size()));
    }
    return changes;
}

// ---- Steps made to fail ----

enum class Fault { once, burst, from_then_on };
constexpr int kBurst = 4;

int g_steps = 0;
int g_fail_at = 0; // 0: none
Fault g_fault = Fault::once;
bool g_write_failed = false; // a step other than the journal's creation was made to fail
// The first failure was the folder's sync right after a journal's removal: that commit was done.
bool g_failed_after_removal = false;
btree::Io g_last_step = btree::Io::write;

int fail_step(btree::Io what) {
    ++g_steps;
    const btree::Io previous = g_last_step;
    g_last_step = what;
    const int last = g_fault == Fault::from_then_on ? INT32_MAX
                     : g_fault == Fault::burst      ? g_fail_at + kBurst - 1
                                                    : g_fail_at;
    if (g_fail_at == 0 || g_steps < g_fail_at || g_steps > last) {
        return 0;
    }
    if (!g_write_failed && what == btree::Io::sync_folder && previous == btree::Io::remove) {
        g_failed_after_removal = true;
    }
    if (what != btree::Io::create) {
        g_write_failed = true;
    }
    return EIO;
}

void count_steps_and_fail_at(int step, Fault fault) {
    g_steps = 0;
    g_fail_at = step;
    g_fault = fault;
    g_write_failed = false;
    g_failed_after_removal = false;
    btree::io_hook = &fail_step;
}

// ---- A run and what it reported ----

struct Outcome {
    Model held;           // what the file must hold once closed
    std::string refusals; // calls that succeeded although a write had failed before them
    int closed = 0;
};

// Makes the changes and returns what the file must hold by what each call said: an immediate
// change that succeeded is there; in deferred mode, what the last successful sync or close
// wrote is.
Outcome run_changes(bt_handle* handle, const FaultCase& c, const std::vector<Change>& changes) {
    const bool deferred = c.cache_mode == BT_CACHE_DEFERRED;
    Outcome outcome;
    Model done = tree_before();
    outcome.held = done;
    // A call that succeeded although a write had failed before it began.
    auto succeeded = [&](bool after_failure, const std::string& call) {
        if (after_failure) {
            outcome.refusals += call + " succeeded after a failed write; ";
        }
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        const bool failed_before = g_write_failed;
        Model next = done;
        bool ok = c.group == 0 || bt_begin(handle) == 0;
        for (const Operation& operation : changes[i]) {
            if (!ok) {
                break;
            }
            const int result = operation.insert ? insert(handle, operation.key, operation.value, 1)
                                                : remove(handle, operation.key);
            ok = result >= 0;
            if (operation.insert) {
                next[operation.key] = operation.value;
            } else {
                next.erase(operation.key);
            }
        }
        if (ok && c.group > 0) {
            ok = bt_commit(handle) == 0;
        }
        succeeded(ok && failed_before, "change " + std::to_string(i));
        if (ok) {
            done = next;
        }
        if (!deferred) {
            outcome.held = done;
        } else if ((i + 1) % kSyncEvery == 0) {
            const bool failed_before_sync = g_write_failed;
            const bool synced = bt_sync(handle) == 0;
            succeeded(synced && failed_before_sync, "sync after change " + std::to_string(i));
            if (synced || (!failed_before_sync && g_failed_after_removal)) {
                outcome.held = done;
            }
        }
    }
    const bool failed_before_close = g_write_failed;
    outcome.closed = bt_close(handle);
    succeeded(outcome.closed == 0 && failed_before_close, "close");
    if (outcome.closed == 0 || (!failed_before_close && g_failed_after_removal)) {
        outcome.held = done;
    }
    return outcome;
}

bt_handle* open_case(const std::string& file, const FaultCase& c) {
    bt_handle* handle = open_tree(file, kPage, c.cache_mode, c.cache_size);
    if (handle != nullptr && c.cache_mode == BT_CACHE_DEFERRED) {
        bt_setsynclimit(handle, 1 << 20); // syncs only where the run asks
    }
    return handle;
}

class FailedWrite : public TemporaryDirectoryTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    void SetUp() override {
        // Nothing here cuts the power: the file as the system holds it is what the next open
        // reads, so syncs to the device would only slow the test down.
        btree::sync_to_device = false;
        bt_handle* handle = open_tree(path("before.db"), kPage);
        ASSERT_NE(handle, nullptr);
        for (const auto& [key, value] : tree_before()) {
            ASSERT_EQ(insert(handle, key, value), 0);
        }
        ASSERT_EQ(bt_close(handle), 0);
        changes_ = make_changes(GetParam().group);
    }

    void TearDown() override {
        btree::io_hook = nullptr;
        btree::sync_to_device = true;
    }

    std::string fresh_copy(const std::string& name) {
        const std::string file = path(name);
        write_file(file, read_file(path("before.db")));
        std::filesystem::remove(file + "-journal");
        return file;
    }

    // The file after a run, opened again without any failure, holds exactly `held`.
    void expect_holds(const std::string& file, const Model& held) {
        bt_handle* handle = open_tree(file, kPage);
        ASSERT_NE(handle, nullptr) << bt_codetext(bt_lasterror());
        expect_same(handle, held);
        ASSERT_EQ(bt_close(handle), 0);
        EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
    }

    std::vector<Change> changes_;
};

TEST_P(FailedWrite, ReopenHoldsExactlyWhatWasReportedDone) {
    const FaultCase& c = GetParam();
    // Every step of a run without failures, counted.
    const std::string counted = fresh_copy("counted.db");
    count_steps_and_fail_at(0, Fault::once);
    bt_handle* handle = open_case(counted, c);
    ASSERT_NE(handle, nullptr);
    Outcome clean = run_changes(handle, c, changes_);
    btree::io_hook = nullptr;
    const int total = g_steps;
    ASSERT_EQ(clean.closed, 0);
    ASSERT_GT(total, static_cast<int>(changes_.size()));
    expect_holds(counted, clean.held);

    for (Fault fault : {Fault::once, Fault::burst, Fault::from_then_on}) {
        for (int step = 1; step <= total; ++step) {
            SCOPED_TRACE("step " + std::to_string(step) + " of " + std::to_string(total) +
                         " fails " +
                         (fault == Fault::once    ? "once"
                          : fault == Fault::burst ? "in a burst"
                                                  : "from then on"));
            const std::string file = fresh_copy("failed.db");
            count_steps_and_fail_at(step, fault);
            handle = open_case(file, c);
            ASSERT_NE(handle, nullptr);
            const Outcome outcome = run_changes(handle, c, changes_);
            btree::io_hook = nullptr;
            EXPECT_EQ(outcome.refusals, "");
            if (g_write_failed) {
                EXPECT_EQ(outcome.closed, -1) << "the close says that not all was written";
            }
            expect_holds(file, outcome.held);
            if (HasFailure()) {
                return;
            }
        }
    }
}

// The same runs under a file-size limit, in a child that ignores SIGXFSZ as the program does: a
// write that crosses the limit is cut short inside a page, and every later write beyond it
// fails. The child reports through a pipe what its run says the file holds.
TEST_P(FailedWrite, FileSizeLimitAnywhere) {
    const FaultCase& c = GetParam();
    const auto smallest = static_cast<rlim_t>(std::filesystem::file_size(path("before.db")) / 2);
    const rlim_t largest = smallest * 6;
    int runs_that_failed = 0;
    for (rlim_t limit = smallest; limit <= largest; limit += 61) {
        SCOPED_TRACE("file-size limit " + std::to_string(limit));
        const std::string file = fresh_copy("limited.db");
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(report[0]);
            signal(SIGXFSZ, SIG_IGN);
            bt_handle* handle = open_case(file, c);
            const rlimit bounds{limit, limit};
            if (handle == nullptr || setrlimit(RLIMIT_FSIZE, &bounds) != 0) {
                _exit(20);
            }
            const Outcome outcome = run_changes(handle, c, changes_);
            std::ostringstream text;
            text << (outcome.closed == 0 ? "closed\n" : "failed\n");
            for (const auto& [key, value] : outcome.held) {
                text << key << ' ' << value << '\n';
            }
            const std::string bytes = text.str();
            _exit(write(report[1], bytes.data(), bytes.size()) == ssize_t(bytes.size()) ? 0 : 21);
        }
        close(report[1]);
        const std::string reported = read_to_end(report[0]);
        close(report[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::istringstream lines(reported);
        std::string state;
        lines >> state;
        runs_that_failed += state == "failed";
        Model held;
        std::string key;
        int32_t value = 0;
        while (lines >> key >> value) {
            held[key] = value;
        }
        expect_holds(file, held);
        if (HasFailure()) {
            return;
        }
    }
    EXPECT_GT(runs_that_failed, 5) << "the limits reach into the file's growth";
}

INSTANTIATE_TEST_SUITE_P(CacheModes, FailedWrite,
                         ::testing::Values(FaultCase{"NoCache", BT_CACHE_NONE, 0, 0},
                                           FaultCase{"Immediate", BT_CACHE_IMMEDIATE, 2, 0},
                                           FaultCase{"ImmediateGroups", BT_CACHE_IMMEDIATE, 2, 4},
                                           // Four buffers: new pages are written as they are
                                           // evicted, in the middle of an insert.
                                           FaultCase{"Deferred", BT_CACHE_DEFERRED, 0, 0}),
                         [](const ::testing::TestParamInfo<FaultCase>& row) {
                             return std::string(row.param.name);
                         });

// Deferred mode: an insert that fails in the middle of a split (its left neighbour turns out to
// be damaged) has already changed pages in memory. No later sync may write them: the sync and
// the close fail, and the file stays as it was synced.
TEST(DeferredHalfChange, SplitCutShortIsNeverWritten) {
    testing_support::TempDir temporary;
    const std::string file = (temporary / "half.db").string();
    bt_handle* handle = open_tree(file, kPage);
    ASSERT_NE(handle, nullptr);
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(insert(handle, key_of(i), i), 0);
    }
    ASSERT_EQ(bt_close(handle), 0);
    // The last leaf, down the high pointers, and the key count of its left neighbour made
    // impossible.
    Bytes bytes = read_file(file);
    int32_t page = word_at(bytes, 16);
    for (int level = 1; level < word_at(bytes, 8); ++level) {
        page = word_at(bytes, static_cast<size_t>(page) + 8);
    }
    const int32_t left = word_at(bytes, static_cast<size_t>(page));
    ASSERT_GT(left, 0);
    put_word(bytes, static_cast<size_t>(left) + 12, 1 << 20);
    write_file(file, bytes);

    handle = open_tree(file, kPage, BT_CACHE_DEFERRED, 4);
    ASSERT_NE(handle, nullptr);
    bt_setsynclimit(handle, 1 << 20);
    int failed_at = -1;
    for (int i = 0; i < 20 && failed_at < 0; ++i) {
        if (insert(handle, "zz:" + std::to_string(i), i) != 0) {
            failed_at = i;
        }
    }
    ASSERT_GE(failed_at, 0) << "the last leaf never split";
    EXPECT_EQ(bt_errcode(handle), BT_CORRUPT);
    EXPECT_EQ(bt_sync(handle), -1);
    EXPECT_EQ(bt_errcode(handle), BT_CORRUPT);
    EXPECT_EQ(insert(handle, "after", 1), -1);
    EXPECT_EQ(bt_close(handle), -1);
    EXPECT_EQ(bt_lasterror(), BT_CORRUPT);
    EXPECT_EQ(read_file(file), bytes);
}

} // namespace
