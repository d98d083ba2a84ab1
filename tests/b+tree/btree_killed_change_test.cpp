// A process killed at any write of an immediate-mode change (an insert that splits pages, a delete
// that frees them, a group of either) leaves a file that opens whole, holding every key as it was
// before that change or after it. Each case runs its changes once to count their writes, then
// once per write in a child that dies just before it, and checks what the child left.

#include "btree_test_support.h"

#include "b+tree/bthandle.h"

#include <csignal>
#include <optional>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace btree_test;

constexpr int kPage = 128;

// ---- The file as it is on disk, read without the library ----

struct Page {
    int32_t left = 0;
    int32_t right = 0;
    int32_t high = 0;
    std::vector<std::string> keys;
    std::vector<int32_t> values;
};

// The tree page at offset; false when its counts or key ends do not fit in it.
bool decode(const Bytes& file, int32_t page_size, int32_t offset, Page* page) {
    const int32_t count = word_at(file, offset + 12);
    const int32_t key_bytes = word_at(file, offset + 16);
    if (count < 0 || key_bytes < 0 || 24 + int64_t{key_bytes} + 8 * int64_t{count} > page_size) {
        return false;
    }
    page->left = word_at(file, offset);
    page->right = word_at(file, offset + 4);
    page->high = word_at(file, offset + 8);
    const size_t ends = offset + 20 + key_bytes + (4 - key_bytes % 4);
    int32_t previous = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t end = word_at(file, ends + 4 * i);
        if (end <= previous || end > key_bytes) {
            return false;
        }
        page->keys.emplace_back(file.begin() + offset + 20 + previous,
                                file.begin() + offset + 20 + end);
        page->values.push_back(word_at(file, ends + 4 * count + 4 * i));
        previous = end;
    }
    return previous == key_bytes;
}

// Checks that a file holds one whole tree: every page the root leads to sits at its level, keeps
// its keys in order and within the bounds its parent gives it, every level is chained left to
// right both ways, and every other page below the end of file is on a free list of marked pages.
// Returns what is wrong (empty when nothing is) and the keys of the leaves.
class WholeTree {
public:
    explicit WholeTree(Bytes file) : file_(std::move(file)) {}

    std::string check(Model* keys) {
        if (file_.size() < 28) {
            return "no superblock";
        }
        page_size_ = word_at(file_, 4);
        levels_ = word_at(file_, 8);
        end_ = word_at(file_, 24);
        if (page_size_ < 28 || end_ % page_size_ != 0 || end_ > int64_t(file_.size()) ||
            levels_ < 1) {
            return "superblock does not fit the file";
        }
        by_level_.assign(levels_, {});
        std::string fault = visit(word_at(file_, 16), 0, std::nullopt, std::nullopt, keys);
        if (fault.empty()) {
            fault = check_chains();
        }
        if (fault.empty()) {
            fault = check_free_list();
        }
        return fault;
    }

private:
    bool valid(int32_t offset) const {
        return offset >= page_size_ && offset < end_ && offset % page_size_ == 0;
    }

    std::string visit(int32_t offset, int depth, const std::optional<std::string>& above,
                      const std::optional<std::string>& up_to, Model* keys) {
        const std::string where = "page " + std::to_string(offset) + ": ";
        if (!valid(offset) || !in_tree_.insert(offset).second) {
            return where + "not a page, or reached twice";
        }
        Page page;
        if (!decode(file_, page_size_, offset, &page)) {
            return where + "does not fit its page";
        }
        const bool leaf = depth == levels_ - 1;
        if (page.high == -2 || (page.high == -1) != leaf) {
            return where + "free, or not at its level";
        }
        by_level_[depth].push_back(offset);
        for (size_t i = 0; i < page.keys.size(); ++i) {
            if ((i > 0 && page.keys[i] <= page.keys[i - 1]) || (above && page.keys[i] <= *above) ||
                (up_to && page.keys[i] > *up_to)) {
                return where + "key out of order: " + page.keys[i];
            }
        }
        if (leaf) {
            for (size_t i = 0; i < page.keys.size(); ++i) {
                (*keys)[page.keys[i]] = page.values[i];
            }
            return "";
        }
        for (size_t i = 0; i <= page.keys.size(); ++i) {
            const bool high_child = i == page.keys.size();
            const std::optional<std::string> low = i == 0 ? above : page.keys[i - 1];
            const std::optional<std::string> high = high_child ? up_to : page.keys[i];
            std::string fault =
                visit(high_child ? page.high : page.values[i], depth + 1, low, high, keys);
            if (!fault.empty()) {
                return fault;
            }
        }
        return "";
    }

    std::string check_chains() const {
        for (int depth = 0; depth < levels_; ++depth) {
            const std::vector<int32_t>& pages = by_level_[depth];
            for (size_t i = 0; i < pages.size(); ++i) {
                const int32_t left = word_at(file_, pages[i]);
                const int32_t right = word_at(file_, pages[i] + 4);
                if (left != (i == 0 ? -1 : pages[i - 1]) ||
                    right != (i + 1 == pages.size() ? -1 : pages[i + 1])) {
                    return "level " + std::to_string(depth) + ": page " + std::to_string(pages[i]) +
                           " is chained to the wrong siblings";
                }
            }
        }
        return "";
    }

    std::string check_free_list() const {
        std::set<int32_t> free;
        for (int32_t offset = word_at(file_, 20); offset != -1; offset = word_at(file_, offset)) {
            if (!valid(offset) || in_tree_.count(offset) != 0 || !free.insert(offset).second ||
                word_at(file_, offset + 8) != -2) {
                return "free list: page " + std::to_string(offset) + " is not a free page";
            }
        }
        for (int32_t offset = page_size_; offset < end_; offset += page_size_) {
            if (in_tree_.count(offset) == 0 && free.count(offset) == 0) {
                return "page " + std::to_string(offset) + " is lost: neither in the tree nor free";
            }
        }
        return "";
    }

    Bytes file_;
    int32_t page_size_ = 0;
    int32_t levels_ = 0;
    int32_t end_ = 0;
    std::set<int32_t> in_tree_;
    std::vector<std::vector<int32_t>> by_level_;
};

// ---- Changes, and children that die at a chosen write ----

struct Operation {
    bool insert;
    std::string key;
    int32_t value;
};

// One change: a single insert or delete, or a group of them between bt_begin and bt_commit.
using Change = std::vector<Operation>;

int g_writes = 0;
int g_die_at = 0; // 0: never

int count_write(btree::Io what) {
    if ((what == btree::Io::write || what == btree::Io::remove) && ++g_writes == g_die_at) {
        kill(getpid(), SIGKILL);
    }
    return 0;
}

// Makes the changes; false at the first that fails. writes_before[k] is the number of writes
// made before change k began.
bool make_changes(bt_handle* handle, const std::vector<Change>& changes, bool grouped,
                  std::vector<int>* writes_before) {
    for (const Change& change : changes) {
        writes_before->push_back(g_writes);
        if (grouped && bt_begin(handle) != 0) {
            return false;
        }
        for (const Operation& operation : change) {
            const int result = operation.insert ? insert(handle, operation.key, operation.value)
                                                : remove(handle, operation.key);
            if (result != 0) {
                return false;
            }
        }
        if (grouped && bt_commit(handle) != 0) {
            return false;
        }
    }
    return true;
}

std::string message_key(int file, int sequence) {
    return "/m/list-" + std::to_string(10 + file) + ".dig:" + std::to_string(sequence) +
           ":19990501";
}

struct KillCase {
    const char* name;
    int files;                    // of the tree before: files x 12 keys
    std::set<int> files_expiring; // their keys are deleted, in key order
    int inserted;                 // keys then inserted in a shuffled order
    int group;                    // changes of this many operations each; 0: each on its own
};

void PrintTo(const KillCase& c, std::ostream* out) {
    *out << c.name;
}

class KilledChange : public TemporaryDirectoryTest, public ::testing::WithParamInterface<KillCase> {
protected:
    void SetUp() override {
        // Nothing here simulates a power cut: a killed process loses nothing the system has
        // accepted, so syncs to the device would only slow the test down.
        btree::sync_to_device = false;
        const KillCase& c = GetParam();
        bt_handle* handle = open_tree(path("before.db"), kPage);
        ASSERT_NE(handle, nullptr);
        std::vector<Operation> operations;
        for (int file = 0; file < c.files; ++file) {
            for (int sequence = 1; sequence <= 12; ++sequence) {
                const std::string key = message_key(file, sequence);
                ASSERT_EQ(insert(handle, key, file * 100 + sequence), 0);
                before_[key] = file * 100 + sequence;
                if (c.files_expiring.count(file) != 0) {
                    operations.push_back({false, key, 0});
                }
            }
        }
        ASSERT_EQ(bt_close(handle), 0);
        std::sort(operations.begin(), operations.end(),
                  [](const Operation& a, const Operation& b) { return a.key < b.key; });
        std::vector<Operation> inserts;
        for (int i = 0; i < c.inserted; ++i) {
            inserts.push_back({true, message_key(c.files + i % 7, 20 + i), 5000 + i});
        }
        std::shuffle(inserts.begin(), inserts.end(), std::mt19937(7));
        operations.insert(operations.end(), inserts.begin(), inserts.end());
        const size_t size = c.group > 0 ? size_t(c.group) : 1;
        for (size_t first = 0; first < operations.size(); first += size) {
            changes_.emplace_back(operations.begin() + first,
                                  operations.begin() + std::min(first + size, operations.size()));
        }
        states_.push_back(before_);
        for (const Change& change : changes_) {
            Model next = states_.back();
            for (const Operation& operation : change) {
                if (operation.insert) {
                    next[operation.key] = operation.value;
                } else {
                    next.erase(operation.key);
                }
            }
            states_.push_back(std::move(next));
        }
    }

    void TearDown() override {
        btree::io_hook = nullptr;
        btree::sync_to_device = true;
    }

    // Runs every change once, counting writes: writes_before_ gets one entry per change and
    // the total at the end.
    void count_writes() {
        const std::string file = path("counted.db");
        write_file(file, read_file(path("before.db")));
        g_writes = 0;
        g_die_at = 0;
        btree::io_hook = &count_write;
        bt_handle* handle = open_tree(file, kPage);
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(make_changes(handle, changes_, GetParam().group > 0, &writes_before_));
        ASSERT_EQ(bt_close(handle), 0);
        writes_before_.push_back(g_writes);
        btree::io_hook = nullptr;
        ASSERT_EQ(WholeTree(read_file(file)).check(&after_all_), "");
        ASSERT_TRUE(after_all_ == states_.back());
    }

    // A child makes the changes and is killed just before its write number `write`.
    void die_at(const std::string& file, int write) {
        write_file(file, read_file(path("before.db")));
        std::filesystem::remove(file + "-journal");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            g_writes = 0;
            g_die_at = write;
            btree::io_hook = &count_write;
            bt_handle* handle = open_tree(file, kPage);
            std::vector<int> ignored;
            if (handle == nullptr ||
                !make_changes(handle, changes_, GetParam().group > 0, &ignored)) {
                _exit(1);
            }
            bt_close(handle);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child was to die at write " << write << ", status " << status;
    }

    Model before_;
    std::vector<Change> changes_;
    std::vector<Model> states_; // states_[k]: before change k; the last after every change
    std::vector<int> writes_before_;
    Model after_all_;
};

TEST_P(KilledChange, LeavesEveryKeyAsBeforeOrAfterTheChange) {
    count_writes();
    const int total = writes_before_.back();
    ASSERT_GT(total, static_cast<int>(changes_.size())) << "some change writes more than once";
    const std::string file = path("killed.db");
    size_t change = 0;
    for (int write = 1; write <= total; ++write) {
        SCOPED_TRACE("killed at write " + std::to_string(write) + " of " + std::to_string(total));
        while (writes_before_[change + 1] < write) {
            ++change;
        }
        die_at(file, write);
        bt_handle* handle = open_tree(file, kPage);
        ASSERT_NE(handle, nullptr) << bt_codetext(bt_lasterror());
        ASSERT_EQ(bt_close(handle), 0);
        EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
        Model keys;
        ASSERT_EQ(WholeTree(read_file(file)).check(&keys), "");
        ASSERT_TRUE(keys == states_[change] || keys == states_[change + 1])
            << "change " << change << " of " << changes_.size() << " is neither undone nor done";
        // The library reads the same keys, both ways, and can change the tree again.
        handle = open_tree(file, kPage);
        ASSERT_NE(handle, nullptr);
        expect_same(handle, keys);
        for (const auto& [key, value] : states_.back()) {
            ASSERT_EQ(insert(handle, key, value, 1), 0);
        }
        for (const auto& [key, value] : keys) {
            if (states_.back().count(key) == 0) {
                ASSERT_EQ(remove(handle, key), 0);
            }
        }
        ASSERT_EQ(bt_close(handle), 0);
        Model finished;
        ASSERT_EQ(WholeTree(read_file(file)).check(&finished), "");
        ASSERT_TRUE(finished == states_.back());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Immediate, KilledChange,
    ::testing::Values(
        // Runs of old keys that fill whole leaves, and whole inner pages above them.
        KillCase{"ExpiryEmptyingLeaves", 14, {1, 2, 3, 7, 11, 12}, 0, 0},
        // The tree shrinks back to an empty root leaf.
        KillCase{"ExpiryOfEveryKey", 5, {0, 1, 2, 3, 4}, 0, 0},
        // Leaves split, then their parents, up to new roots.
        KillCase{"InsertsThatSplit", 2, {}, scaled(90), 0},
        // Groups of deletes and inserts, each one change.
        KillCase{"GroupsOfChanges", 10, {2, 3, 4, 8}, scaled(40), 15}),
    [](const ::testing::TestParamInfo<KillCase>& row) { return std::string(row.param.name); });

} // namespace
