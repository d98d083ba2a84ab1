// Helpers shared by the B+tree tests: whole-file reads and writes, little-endian words, and a walk
// that compares a tree with a std::map.
#ifndef VIVADEZI_TESTS_BTREE_SUPPORT_H
#define VIVADEZI_TESTS_BTREE_SUPPORT_H

#include "b+tree/btlib.h"
#include "common/temporary_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace btree_test {

using Bytes = std::vector<unsigned char>;
using Model = std::map<std::string, int32_t>;

// Reads the whole file as bytes; a file that cannot be opened yields an empty vector.
inline Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates first, so the file ends up holding exactly these bytes.
inline void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Everything a pipe or file descriptor gives until its end.
inline std::string read_to_end(int descriptor) {
    std::string all;
    char buffer[4096];
    // The loop ends when read returns 0 at the end or -1 on an error, so an error returns whatever
    // arrived before it.
    for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) > 0;) {
        all.append(buffer, static_cast<size_t>(got));
    }
    return all;
}

// Builds the word from the highest byte down, so the bytes are read little-endian: 01 02 00 00 at
// the offset gives 0x0201 = 513. at() throws std::out_of_range when fewer than four bytes follow
// the offset.
inline int32_t word_at(const Bytes& bytes, size_t offset) {
    uint32_t word = 0;
    for (int i = 3; i >= 0; --i) {
        word = (word << 8) | bytes.at(offset + i);
    }
    return static_cast<int32_t>(word);
}

// Writes the lowest byte first, the mirror of word_at. The vector must already hold offset + 4
// bytes, since at() does not grow it.
inline void put_word(Bytes& bytes, size_t offset, int32_t value) {
    auto word = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        bytes.at(offset + i) = static_cast<unsigned char>(word >> (8 * i));
    }
}

// Little-endian bytes of the given 32-bit words.
inline Bytes words(std::initializer_list<int32_t> values) {
    // Sized up front for put_word: words({1, -1}) gives 01 00 00 00 FF FF FF FF.
    Bytes bytes(values.size() * 4);
    size_t at = 0;
    for (int32_t value : values) {
        put_word(bytes, at, value);
        at += 4;
    }
    return bytes;
}

inline Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

inline Bytes zeros(size_t count) {
    return Bytes(count, 0);
}

// O_CREAT makes the file when it does not exist. The cache mode and cache size default to 1 unless
// a test passes others.
inline bt_handle* open_tree(const std::string& path, int page_size, int cache_mode = 1,
                            int cache_size = 1) {
    return bt_optopen(path.c_str(), BT_OPT_PAGESIZE, page_size, BT_OPT_CACHEMODE, cache_mode,
                      BT_OPT_CACHESIZE, cache_size, BT_OPT_OPENFLAGS, O_CREAT, BT_OPT_END);
}

// The key's length is passed explicitly, so keys with zero bytes inside are sent whole.
inline int insert(bt_handle* handle, const std::string& key, int32_t value, int replace = 0) {
    return bt_insert(handle, key.data(), static_cast<int>(key.size()), value, replace);
}

inline int find(bt_handle* handle, const std::string& key, int32_t* value) {
    return bt_find(handle, key.data(), static_cast<int>(key.size()), value);
}

inline int remove(bt_handle* handle, const std::string& key) {
    return bt_delete(handle, key.data(), static_cast<int>(key.size()));
}

// result stays -1 until bt_traverse fills it in, and key stays empty unless that result is 0.
struct Step {
    int result = -1;
    std::string key;
    int32_t value = 0;
};

inline Step traverse(bt_handle* handle, int direction) {
    // Keys longer than this buffer cannot be returned through this helper.
    char buffer[16384];
    int length = -1;
    Step step;
    step.result = bt_traverse(handle, direction, buffer, sizeof buffer, &length, &step.value);
    if (step.result == 0) {
        step.key.assign(buffer, static_cast<size_t>(length));
    }
    return step;
}

// Walks the whole tree both ways and compares it with the model.
inline void expect_same(bt_handle* handle, const Model& model) {
    ASSERT_EQ(bt_goto(handle, BT_START), 0);
    auto expected = model.begin();
    for (;;) {
        Step step = traverse(handle, BT_NEXT);
        // A result equal to the direction itself ends the walk; any other nonzero result fails the
        // test with the handle's error text.
        if (step.result == BT_NEXT) {
            break;
        }
        ASSERT_EQ(step.result, 0) << bt_codetext(bt_errcode(handle));
        ASSERT_NE(expected, model.end()) << "extra key " << step.key;
        ASSERT_EQ(step.key, expected->first);
        ASSERT_EQ(step.value, expected->second);
        ++expected;
    }
    // The message is built only when the assertion fails, that is when expected is not at the end,
    // so dereferencing it there is valid.
    ASSERT_EQ(expected, model.end()) << "missing key " << expected->first;
    ASSERT_EQ(bt_goto(handle, BT_END), 0);
    // The backward pass compares keys only; values were already checked going forward.
    auto backward = model.rbegin();
    for (;;) {
        Step step = traverse(handle, BT_PREVIOUS);
        if (step.result == BT_PREVIOUS) {
            break;
        }
        ASSERT_EQ(step.result, 0) << bt_codetext(bt_errcode(handle));
        ASSERT_NE(backward, model.rend());
        ASSERT_EQ(step.key, backward->first);
        ++backward;
    }
    ASSERT_EQ(backward, model.rend());
}

// Operation counts: smaller in the sanitizer build, overridable by VIVADEZI_BTREE_SCALE.
inline int scaled(int count) {
#ifdef VIVADEZI_BTREE_SMALL
    int percent = 50;
#else
    int percent = 100;
#endif
    // The variable replaces the build's default percentage. A value atoi cannot read gives 0,
    // which the clamp below raises to 1.
    if (const char* scale = std::getenv("VIVADEZI_BTREE_SCALE")) {
        percent = std::atoi(scale);
    }
    // With 50 percent, scaled(1000) is 500 and scaled(1) is 1, never 0.
    return std::max(1, count * percent / 100);
}

} // namespace btree_test

#endif
