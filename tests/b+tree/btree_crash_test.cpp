// A process killed while it loads keys in deferred-write mode leaves the tree of its last
// finished sync: pages of that tree are never written before a sync, and a sync that is cut
// short is undone from its journal at the next open.

#include "btree_test_support.h"

#include "b+tree/bthandle.h"

#include <csignal>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace btree_test;

constexpr int kPage = 128;

struct Operation {
    enum Kind { insert, replace, remove } kind;
    std::string key;
    int32_t value;
};

// The same endless sequence in the child that runs it and the parent that checks the result.
class Script {
public:
    explicit Script(unsigned seed) : random_(seed) {}

    Operation next(const Model& model) {
        const int roll = static_cast<int>(random_() % 10);
        const auto value = static_cast<int32_t>(random_());
        if (roll < 6 || model.empty()) {
            return {Operation::insert, "new:" + std::to_string(counter_++), value};
        }
        auto existing = model.lower_bound("old:" + std::to_string(random_() % 100000));
        if (existing == model.end()) {
            existing = model.begin();
        }
        return {roll < 8 ? Operation::replace : Operation::remove, existing->first, value};
    }

private:
    std::mt19937 random_;
    int counter_ = 0;
};

void apply(Model& model, const Operation& operation) {
    if (operation.kind == Operation::remove) {
        model.erase(operation.key);
    } else {
        model[operation.key] = operation.value;
    }
}

Model first_phase() {
    Model model;
    for (int i = 0; i < 3000; ++i) {
        model["old:" + std::to_string(i * 37 % 100000)] = i;
    }
    return model;
}

struct CrashCase {
    const char* name;
    bool reopen_after_first_phase; // close and reopen rather than bt_sync
    int sync_limit;                // 0: never sync on its own during the second phase
    int rounds;
};

void PrintTo(const CrashCase& c, std::ostream* out) {
    *out << c.name;
}

class KilledLoad : public TemporaryDirectoryTest,
                   public ::testing::WithParamInterface<CrashCase> {};

[[noreturn]] void run_child(const std::string& file, const CrashCase& c, unsigned seed,
                            int ready_pipe) {
    auto open_deferred = [&] { return open_tree(file, kPage, BT_CACHE_DEFERRED, 2); };
    bt_handle* handle = open_deferred();
    if (handle == nullptr) {
        _exit(20);
    }
    Model model = first_phase();
    for (const auto& [key, value] : model) {
        if (insert(handle, key, value) != 0) {
            _exit(21);
        }
    }
    if (c.reopen_after_first_phase) {
        if (bt_close(handle) != 0 || (handle = open_deferred()) == nullptr) {
            _exit(22);
        }
    } else if (bt_sync(handle) != 0) {
        _exit(22);
    }
    bt_setsynclimit(handle, c.sync_limit > 0 ? c.sync_limit : 1 << 30);
    (void)!write(ready_pipe, "r", 1);
    Script script(seed);
    for (int i = 0; i < 400000; ++i) {
        const Operation operation = script.next(model);
        const int result = operation.kind == Operation::remove
                               ? remove(handle, operation.key)
                               : insert(handle, operation.key, operation.value,
                                        operation.kind == Operation::replace);
        if (result != 0) {
            _exit(23);
        }
        apply(model, operation);
    }
    _exit(0); // not closed: whatever was not synced is lost, as if killed
}

// Whether the recovered tree is the first phase's tree followed by some prefix of the script.
bool is_synced_state(const Model& recovered, unsigned seed, int most_operations) {
    Model model = first_phase();
    std::set<std::string> differing;
    auto compare = [&](const std::string& key) {
        const auto mine = model.find(key);
        const auto theirs = recovered.find(key);
        const bool same = mine == model.end()
                              ? theirs == recovered.end()
                              : theirs != recovered.end() && theirs->second == mine->second;
        if (same) {
            differing.erase(key);
        } else {
            differing.insert(key);
        }
    };
    for (const auto& entry : model) {
        compare(entry.first);
    }
    for (const auto& entry : recovered) {
        compare(entry.first);
    }
    Script script(seed);
    for (int i = 0; !differing.empty() && i < most_operations; ++i) {
        const Operation operation = script.next(model);
        apply(model, operation);
        compare(operation.key);
    }
    return differing.empty();
}

TEST_P(KilledLoad, LeavesTreeOfLastSync) {
    const CrashCase& c = GetParam();
    for (int round = 0; round < c.rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string file = path("killed" + std::to_string(round) + ".db");
        const unsigned seed = 1000 + round;
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            run_child(file, c, seed, ready[1]);
        }
        close(ready[1]);
        char signal_byte = 0;
        const bool started = read(ready[0], &signal_byte, 1) == 1;
        close(ready[0]);
        if (started) {
            usleep(1000 * (1 + round * 7 % 40));
        }
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(started) << "child failed before its load, status " << status;
        ASSERT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 0) << WEXITSTATUS(status);

        bt_handle* handle = open_tree(file, kPage);
        ASSERT_NE(handle, nullptr) << bt_codetext(bt_lasterror());
        Model recovered;
        ASSERT_EQ(bt_goto(handle, BT_START), 0) << bt_codetext(bt_errcode(handle));
        for (Step step = traverse(handle, BT_NEXT); step.result != BT_NEXT;
             step = traverse(handle, BT_NEXT)) {
            ASSERT_EQ(step.result, 0) << bt_codetext(bt_errcode(handle));
            recovered[step.key] = step.value;
        }
        ASSERT_EQ(bt_close(handle), 0);
        EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
        if (c.sync_limit == 0) {
            ASSERT_TRUE(recovered == first_phase()) << "the tree of the last sync, exactly";
        } else {
            ASSERT_TRUE(is_synced_state(recovered, seed, 400000)) << "the tree of some sync";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Deferred, KilledLoad,
                         ::testing::Values(CrashCase{"AfterSync", false, 0, 6},
                                           CrashCase{"AfterReopen", true, 0, 6},
                                           CrashCase{"SyncingOnItsOwn", false, 40, scaled(60)}),
                         [](const ::testing::TestParamInfo<CrashCase>& row) {
                             return std::string(row.param.name);
                         });

// A sync cut short by hand, at chosen points, in a child process that then dies: the open
// that follows undoes it, or throws away a journal that does not belong.
class InterruptedSync : public TemporaryDirectoryTest {
protected:
    // State A on disk, then in a child: changes held in memory, the journal written, the first
    // pages_written of the changed pages written in place, and death.
    void die_inside_sync(const std::string& file, int pages_written) {
        bt_handle* handle = open_tree(file, kPage);
        ASSERT_NE(handle, nullptr);
        for (const auto& [key, value] : first_phase()) {
            ASSERT_EQ(insert(handle, key, value), 0);
        }
        ASSERT_EQ(bt_close(handle), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bt_handle* deferred = open_tree(file, kPage, BT_CACHE_DEFERRED, 2);
            bt_setsynclimit(deferred, 1 << 30);
            for (const auto& [key, value] : first_phase()) {
                insert(deferred, key, value + 1, 1);
                insert(deferred, key + "+", value);
            }
            std::vector<bt_cachebuf*> in_place;
            for (bt_cachebuf* b = deferred->cache_head; b != nullptr; b = b->next) {
                if (b->state == BT_BUF_CHANGED && b->offset != -1 &&
                    b->offset < deferred->synced_end) {
                    in_place.push_back(b);
                }
            }
            if (in_place.size() < 10 || btree::write_journal(deferred, in_place) != 0) {
                _exit(1);
            }
            for (int i = 0; i < pages_written; ++i) {
                btree::write_exact(deferred, in_place[i]->page, kPage, in_place[i]->offset);
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_TRUE(std::filesystem::exists(file + "-journal"));
    }

    void expect_state_a(const std::string& file) {
        bt_handle* handle = open_tree(file, kPage);
        ASSERT_NE(handle, nullptr) << bt_codetext(bt_lasterror());
        expect_same(handle, first_phase());
        ASSERT_EQ(bt_close(handle), 0);
        EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
    }
};

TEST_F(InterruptedSync, HalfWrittenSyncIsUndone) {
    const std::string file = path("half.db");
    die_inside_sync(file, 5);
    expect_state_a(file);
}

// The folder copied or restored after the kill (cp -a, rsync, a backup): the file and its journal
// have other inodes, and the journal still undoes the change, in the copy as in the original.
TEST_F(InterruptedSync, CopiedFolderIsUndoneToo) {
    const std::string file = path("half.db");
    die_inside_sync(file, 5);
    std::filesystem::create_directory(path("copy"));
    const std::string copy = path("copy/half.db");
    std::filesystem::copy_file(file, copy);
    std::filesystem::copy_file(file + "-journal", copy + "-journal");
    expect_state_a(copy);
    expect_state_a(file);
}

TEST_F(InterruptedSync, JournalCutShortIsDropped) {
    const std::string file = path("torn.db");
    die_inside_sync(file, 0);
    std::filesystem::resize_file(file + "-journal",
                                 std::filesystem::file_size(file + "-journal") - 1);
    expect_state_a(file);
}

TEST_F(InterruptedSync, JournalOfAnotherFileIsDropped) {
    const std::string other = path("other.db");
    die_inside_sync(other, 0);
    const std::string file = path("mine.db");
    bt_handle* handle = open_tree(file, kPage);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(insert(handle, "mine", 1), 0);
    ASSERT_EQ(bt_close(handle), 0);
    const Bytes before = read_file(file);
    std::filesystem::rename(other + "-journal", file + "-journal");
    handle = open_tree(file, kPage);
    ASSERT_NE(handle, nullptr);
    expect_same(handle, {{"mine", 1}});
    ASSERT_EQ(bt_close(handle), 0);
    EXPECT_EQ(read_file(file), before);
    EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
}

} // namespace
