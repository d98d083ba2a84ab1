// Random operations on small pages, checked step by step against std::map, in every cache mode,
// with the file closed and reopened between phases.

#include "btree_test_support.h"

#include "b+tree/bthandle.h"

#include <random>

namespace {

using namespace btree_test;

// One configuration: page size, cache mode and cache size for open_tree, and what is changed on
// the handle after it opens.
struct RandomCase {
    const char* name;
    int page_size;
    int cache_mode;
    int cache_size;
    int sync_limit; // deferred mode: 0 keeps the default
    bool unmapped;  // read every page through the buffers, as when the file cannot be mapped
};

// Lets gtest print a parameter as its case name.
void PrintTo(const RandomCase& c, std::ostream* out) {
    *out << c.name;
}

class RandomAgainstMap : public TemporaryDirectoryTest,
                         public ::testing::WithParamInterface<RandomCase> {};

// Keys from a small alphabet with many shared prefixes, from one byte to the length limit.
std::vector<std::string> make_keys(std::mt19937& random, int max_key, int count) {
    // Every fifth key has the full max_key length; the others have a length drawn from 1..max_key.
    // Each byte is '\xff' with chance 1/4, otherwise one of 'a'..'d' from a second draw, so
    // prefixes are shared often and bytes above 0x7f get ordered. Every seventh key longer than
    // one byte also adds its first half: a 6-byte key adds its first 3 bytes. Keys may repeat.
    std::vector<std::string> keys;
    std::uniform_int_distribution<int> letter(0, 3);
    std::uniform_int_distribution<int> length(1, max_key);
    for (int i = 0; i < count; ++i) {
        const int size = i % 5 == 0 ? max_key : length(random);
        std::string key;
        for (int j = 0; j < size; ++j) {
            key += static_cast<char>(letter(random) == 0 ? '\xff' : 'a' + letter(random));
        }
        keys.push_back(key);
        if (i % 7 == 0 && size > 1) {
            keys.push_back(key.substr(0, size / 2)); // a prefix of another key
        }
    }
    return keys;
}

// The tree and a std::map receive the same random operations, and every result is checked against
// the map as it happens. The file is closed and reopened between the five phases, so all state
// must survive a close.
TEST_P(RandomAgainstMap, MatchesModel) {
    const RandomCase& c = GetParam();
    // bt_maxkey gives the longest key this page size accepts, so generated keys reach the limit.
    const int max_key = bt_maxkey(c.page_size);
    // Seeded from the case, so each case repeats exactly and the cases differ from each other.
    std::mt19937 random(static_cast<unsigned>(c.page_size * 31 + c.cache_mode * 7 + c.cache_size));
    const std::vector<std::string> keys = make_keys(random, max_key, scaled(1200));
    std::uniform_int_distribution<size_t> pick(0, keys.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    const std::string file = path("random.db");
    Model model;
    const int phases = 5;
    const int operations = scaled(3000);

    for (int phase = 0; phase < phases; ++phase) {
        SCOPED_TRACE("phase " + std::to_string(phase));
        bt_handle* handle = open_tree(file, c.page_size, c.cache_mode, c.cache_size);
        ASSERT_NE(handle, nullptr) << bt_codetext(bt_lasterror());
        if (c.unmapped) {
            btree::unmap_file(handle);
        }
        if (c.sync_limit > 0) {
            ASSERT_EQ(bt_setsynclimit(handle, c.sync_limit), 0);
        }
        // Phases 0-2 grow the tree, phase 3 mostly deletes, phase 4 is mixed.
        const int delete_share = phase == 3 ? 70 : phase == 4 ? 35 : 15;
        for (int i = 0; i < operations; ++i) {
            const std::string& key = keys[pick(random)];
            const auto present = model.find(key);
            const int32_t value = static_cast<int32_t>(random());
            const int roll = percent(random);
            // The roll splits as follows: below delete_share a delete, up to 59 an insert, 60..84
            // a find and a walk, and 85..86 a full comparison. In phase 3, delete_share is 70,
            // which is above 60, so there are no inserts there.
            if (roll < delete_share) {
                ASSERT_EQ(remove(handle, key), present == model.end() ? 1 : 0) << key;
                model.erase(key);
            } else if (roll < 60) {
                const int replace = roll % 2;
                const int result = insert(handle, key, value, replace);
                // Without replace, an existing key must fail with BT_DUPKEY and keep its old
                // value, so the model is left alone.
                if (present != model.end() && replace == 0) {
                    ASSERT_EQ(result, -1);
                    ASSERT_EQ(bt_errcode(handle), BT_DUPKEY);
                } else {
                    ASSERT_EQ(result, 0) << bt_codetext(bt_errcode(handle));
                    model[key] = value;
                }
            } else if (roll < 85) {
                // A find, then a few steps either way from where it left the walk.
                int32_t found = 0;
                const int result = find(handle, key, &found);
                ASSERT_EQ(result, present == model.end() ? 1 : 0) << key;
                if (result == 0) {
                    ASSERT_EQ(found, present->second);
                }
                // With no step back, the walk after the find continues at the first key greater
                // than the searched one, found or not.
                auto next = model.upper_bound(key);
                if (roll % 2 == 0) {
                    // A step back first: to the greatest smaller key, found or not.
                    auto below = model.lower_bound(key);
                    Step back = traverse(handle, BT_PREVIOUS);
                    if (below == model.begin()) {
                        ASSERT_EQ(back.result, BT_PREVIOUS);
                        continue;
                    }
                    --below;
                    ASSERT_EQ(back.result, 0);
                    ASSERT_EQ(back.key, below->first);
                    // The walk now sits on below, so the following steps give its successors; when
                    // the searched key is present, the first of them is that key.
                    next = std::next(below);
                }
                for (int steps = 0; steps < 3; ++steps, ++next) {
                    Step step = traverse(handle, BT_NEXT);
                    if (next == model.end()) {
                        ASSERT_EQ(step.result, BT_NEXT);
                        break;
                    }
                    ASSERT_EQ(step.result, 0) << bt_codetext(bt_errcode(handle));
                    ASSERT_EQ(step.key, next->first);
                    ASSERT_EQ(step.value, next->second);
                }
            } else if (roll < 87) {
                expect_same(handle, model);
            }
            // A fatal failure raised inside a called helper does not return from this function, so
            // the loop stops here.
            if (HasFatalFailure()) {
                return;
            }
        }
        expect_same(handle, model);
        ASSERT_EQ(bt_close(handle), 0);
    }

    // Emptying the tree frees every page but the root, which is a leaf again.
    bt_handle* handle = open_tree(file, c.page_size, c.cache_mode, c.cache_size);
    ASSERT_NE(handle, nullptr);
    expect_same(handle, model);
    std::vector<std::string> remaining;
    for (const auto& [key, value] : model) {
        remaining.push_back(key);
    }
    std::shuffle(remaining.begin(), remaining.end(), random);
    for (const std::string& key : remaining) {
        ASSERT_EQ(remove(handle, key), 0) << key;
    }
    expect_same(handle, {});
    ASSERT_EQ(bt_close(handle), 0);
    // The word at 20 starts a chain of free pages, in which each page's first word names the next
    // and -1 ends it. The word at 24 is stored as end, and the page count is derived from it.
    const Bytes bytes = read_file(file);
    EXPECT_EQ(word_at(bytes, 8), 1) << "levels";
    const int32_t end = word_at(bytes, 24);
    int free_pages = 0;
    for (int32_t page = word_at(bytes, 20); page != -1; page = word_at(bytes, page)) {
        ASSERT_EQ(word_at(bytes, page + 8), -2);
        // Bounded by the page count, so a cycle in the chain fails the test instead of looping
        // forever.
        ASSERT_LT(++free_pages, end / c.page_size);
    }
    // For example, if end is 6400 with 64-byte pages, the file has 100 pages, and 98 of them must
    // be on the chain.
    EXPECT_EQ(free_pages, end / c.page_size - 2) << "every page but the superblock and the root";
}

// The cases cover an odd page size (67), each cache mode, sync limits, and reading through the
// buffers instead of the mapping. Each row's name becomes its test id.
INSTANTIATE_TEST_SUITE_P(
    Pages, RandomAgainstMap,
    ::testing::Values(RandomCase{"Page64NoCache", 64, BT_CACHE_NONE, 0, 0, false},
                      RandomCase{"Page64Immediate", 64, BT_CACHE_IMMEDIATE, 0, 0, false},
                      RandomCase{"Page64Deferred", 64, BT_CACHE_DEFERRED, 0, 0, false},
                      RandomCase{"Page64DeferredSyncing", 64, BT_CACHE_DEFERRED, 2, 3, false},
                      RandomCase{"Page128NoCache", 128, BT_CACHE_NONE, 5, 0, false},
                      RandomCase{"Page128Immediate", 128, BT_CACHE_IMMEDIATE, 3, 0, false},
                      RandomCase{"Page128Deferred", 128, BT_CACHE_DEFERRED, 3, 0, false},
                      RandomCase{"Page128DeferredUnmapped", 128, BT_CACHE_DEFERRED, 3, 0, true},
                      RandomCase{"Page67Immediate", 67, BT_CACHE_IMMEDIATE, 2, 0, false},
                      RandomCase{"Page512Immediate", 512, BT_CACHE_IMMEDIATE, 10, 0, false},
                      RandomCase{"Page512ImmediateUnmapped", 512, BT_CACHE_IMMEDIATE, 0, 0, true},
                      RandomCase{"Page512DeferredSyncing", 512, BT_CACHE_DEFERRED, 1, 8, false}),
    [](const ::testing::TestParamInfo<RandomCase>& row) { return row.param.name; });

} // namespace
