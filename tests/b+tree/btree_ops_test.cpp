// The operations one by one: results, error codes and texts, walks, key types, failures of the
// operating system, and handles that share nothing.

#include "btree_test_support.h"

#include "b+tree/bthandle.h"

#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace btree_test;

// Fixture that gives each test a fresh tree with 16384-byte pages in its own directory. TearDown
// closes whatever handle_ holds and expects 0, so a test that closes the handle itself must point
// handle_ at a new open handle or leave it null.
class OpsTest : public TemporaryDirectoryTest {
protected:
    void SetUp() override {
        TemporaryDirectoryTest::SetUp();
        handle_ = open_tree(path("ops.db"), 16384);
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override {
        // handle_ is null if SetUp's open failed, or if a test reopened the tree and that reopen
        // failed.
        if (handle_ != nullptr) {
            EXPECT_EQ(bt_close(handle_), 0);
        }
        TemporaryDirectoryTest::TearDown();
    }
    bt_handle* handle_ = nullptr;
};

// One row of the length table: the key length passed, and the error code that insert, delete and
// find must each set for it.
struct LengthCase {
    const char* name;
    int length;
    int error;
};

// With 16384-byte pages 8170 bytes is the longest key accepted and 8171 the first refused. The
// insert and find of the longest key prove the limit from the inside before the cases probe it
// from the outside.
TEST_F(OpsTest, KeyLengthsOutsideLimitsFailWithTheirCode) {
    const std::string longest(8170, 'x');
    ASSERT_EQ(insert(handle_, longest, 1), 0);
    int32_t value = 0;
    ASSERT_EQ(find(handle_, longest, &value), 0);
    const LengthCase cases[] = {{"Empty", 0, BT_ZEROKEY},
                                {"Negative", -5, BT_ZEROKEY},
                                {"OneOverLimit", 8171, BT_KEYTOOBIG}};
    // 9000 bytes, so even the 8171-byte case reads only inside the buffer.
    const std::string buffer(9000, 'x');
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A successful call comes before each failing one, so the code left by the previous
        // failure cannot satisfy the next bt_errcode check.
        ASSERT_EQ(insert(handle_, "ok", 1, 1), 0);
        // bt_insert takes the key pointer, its length, the value and a replace flag.
        EXPECT_EQ(bt_insert(handle_, buffer.data(), c.length, 1, 0), -1);
        EXPECT_EQ(bt_errcode(handle_), c.error);
        ASSERT_EQ(insert(handle_, "ok", 1, 1), 0);
        EXPECT_EQ(bt_delete(handle_, buffer.data(), c.length), -1);
        EXPECT_EQ(bt_errcode(handle_), c.error);
        ASSERT_EQ(insert(handle_, "ok", 1, 1), 0);
        EXPECT_EQ(bt_find(handle_, buffer.data(), c.length, &value), -1);
        EXPECT_EQ(bt_errcode(handle_), c.error) << "a failed find reports why";
    }
    // A null key with a positive length fails as BT_BADARGUMENT, a different code from the zero
    // and negative lengths above.
    EXPECT_EQ(bt_find(handle_, nullptr, 3, &value), -1);
    EXPECT_EQ(bt_errcode(handle_), BT_BADARGUMENT);
}

TEST_F(OpsTest, DuplicateNeedsReplace) {
    ASSERT_EQ(insert(handle_, "key", 1), 0);
    EXPECT_EQ(insert(handle_, "key", 2), -1);
    EXPECT_EQ(bt_errcode(handle_), BT_DUPKEY);
    int32_t value = 0;
    ASSERT_EQ(find(handle_, "key", &value), 0);
    EXPECT_EQ(value, 1);
    // The successful find resets the code left by the refused insert to BT_OK.
    EXPECT_EQ(bt_errcode(handle_), BT_OK);
    // The fourth argument 1 asks for replace, so the existing key takes the new value instead of
    // failing with BT_DUPKEY.
    ASSERT_EQ(insert(handle_, "key", 0x10000000 | 20240531, 1), 0);
    ASSERT_EQ(find(handle_, "key", &value), 0);
    EXPECT_EQ(value, 0x10000000 | 20240531);
    EXPECT_EQ(remove(handle_, "key"), 0);
    // Removing an absent key is not an error: it returns 1, as find does for a key it does not
    // hold.
    EXPECT_EQ(remove(handle_, "key"), 1);
    EXPECT_EQ(find(handle_, "key", &value), 1);
}

// Byte keys compare as unsigned bytes, so "B" (0x42) sorts before "a" and "\xff" sorts last. A key
// sorts before every longer key it prefixes: "a" < "a\x01" < "ab" < "abc".
TEST_F(OpsTest, WalksInUnsignedByteOrderShorterPrefixFirst) {
    const std::vector<std::string> keys = {"b", "a", "ab", "abc", "\xff", "a\x01", "B"};
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(insert(handle_, keys[i], static_cast<int32_t>(i)), 0);
    }
    const std::vector<std::string> ascending = {"B", "a", "a\x01", "ab", "abc", "b", "\xff"};
    ASSERT_EQ(bt_goto(handle_, BT_START), 0);
    for (const std::string& key : ascending) {
        EXPECT_EQ(traverse(handle_, BT_NEXT).key, key);
    }
    // Stepping past the last key returns the direction code BT_NEXT itself, not 0 or -1.
    Step end = traverse(handle_, BT_NEXT);
    EXPECT_EQ(end.result, BT_NEXT);
    EXPECT_EQ(traverse(handle_, BT_NEXT).result, BT_NEXT) << "stays at the end";
    EXPECT_EQ(traverse(handle_, BT_PREVIOUS).key, "\xff") << "and turns back from there";

    ASSERT_EQ(bt_goto(handle_, BT_END), 0);
    for (auto key = ascending.rbegin(); key != ascending.rend(); ++key) {
        EXPECT_EQ(traverse(handle_, BT_PREVIOUS).key, *key);
    }
    // Preset to -1, so the check below shows that the call at the start writes a zero length and a
    // zero value.
    int length = -1;
    int32_t value = -1;
    char buffer[8];
    // A step back from the first key returns BT_PREVIOUS and zeroes the length and value outputs.
    EXPECT_EQ(bt_traverse(handle_, BT_PREVIOUS, buffer, 8, &length, &value), BT_PREVIOUS);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(value, 0);
    // A direction that is neither step is refused as BT_BADARGUMENT.
    EXPECT_EQ(bt_traverse(handle_, 7, buffer, 8, &length, &value), -1);
    EXPECT_EQ(bt_errcode(handle_), BT_BADARGUMENT);
}

// A find that misses leaves the walk between the two neighbouring keys: the next step gives the
// smallest greater key and the previous step the greatest smaller one. A miss below the first key
// or above the last puts the walk at that end. A hit places the walk on the key found.
TEST_F(OpsTest, FindPositionsWalkAtNextGreaterKey) {
    for (const char* key : {"apple", "cherry", "plum"}) {
        ASSERT_EQ(insert(handle_, key, 1), 0);
    }
    int32_t value = 0;
    // Each direction is checked after its own find, because a step moves the position.
    ASSERT_EQ(find(handle_, "banana", &value), 1);
    EXPECT_EQ(traverse(handle_, BT_NEXT).key, "cherry");
    ASSERT_EQ(find(handle_, "banana", &value), 1);
    EXPECT_EQ(traverse(handle_, BT_PREVIOUS).key, "apple") << "the greatest smaller key";
    ASSERT_EQ(find(handle_, "aardvark", &value), 1);
    EXPECT_EQ(traverse(handle_, BT_PREVIOUS).result, BT_PREVIOUS);
    ASSERT_EQ(find(handle_, "zebra", &value), 1);
    EXPECT_EQ(traverse(handle_, BT_NEXT).result, BT_NEXT);
    ASSERT_EQ(find(handle_, "cherry", &value), 0);
    EXPECT_EQ(traverse(handle_, BT_NEXT).key, "plum");
    // Inserting or deleting ends the walk: the next step starts again from the start.
    ASSERT_EQ(insert(handle_, "fig", 1), 0);
    EXPECT_EQ(traverse(handle_, BT_NEXT).key, "apple");
}

// "much-longer-key" comes first because 'm' < 's'. A 4-byte buffer is too short for it, so the
// call fails with BT_BUFTOOSMALL and does not advance. The retry with 15 bytes fits the
// 15-character key exactly, because no terminator is written.
TEST_F(OpsTest, ShortWalkBufferReportsErrorAndKeepsPosition) {
    ASSERT_EQ(insert(handle_, "short", 1), 0);
    ASSERT_EQ(insert(handle_, "much-longer-key", 2), 0);
    char buffer[16];
    // Filled with '#' so the check after the failure can see any byte the call wrote.
    std::memset(buffer, '#', sizeof buffer);
    int length = 0;
    int32_t value = 0;
    ASSERT_EQ(bt_goto(handle_, BT_START), 0);
    EXPECT_EQ(bt_traverse(handle_, BT_NEXT, buffer, 4, &length, &value), -1);
    EXPECT_EQ(bt_errcode(handle_), BT_BUFTOOSMALL);
    EXPECT_EQ(std::string(buffer, 16), std::string(16, '#')) << "nothing written";
    ASSERT_EQ(bt_traverse(handle_, BT_NEXT, buffer, 15, &length, &value), 0);
    EXPECT_EQ(std::string(buffer, length), "much-longer-key");
    EXPECT_EQ(traverse(handle_, BT_NEXT).key, "short");
}

// bt_errtext adds the name and ": " in front only when the name is non-empty, and always ends in a
// newline. With a null handle it reports the open failure.
TEST_F(OpsTest, ErrorTexts) {
    ASSERT_EQ(insert(handle_, "key", 1), 0);
    ASSERT_EQ(insert(handle_, "key", 1), -1);
    EXPECT_STREQ(bt_errtext(handle_, nullptr), "duplicate btree key\n");
    EXPECT_STREQ(bt_errtext(handle_, ""), "duplicate btree key\n");
    EXPECT_STREQ(bt_errtext(handle_, "db"), "db: duplicate btree key\n");
    EXPECT_STREQ(bt_errtext(nullptr, nullptr), "cannot open\n");
    EXPECT_STREQ(bt_errtext(nullptr, "db"), "db: cannot open\n");
    // Indexed by code, so the entries must stay in code order from 0 through BT_FILEERROR.
    const char* expected[] = {
        "no btree error",           "btree key too big",      "zero sized btree key",
        "duplicate btree key",      "invalid btree pointer",  "insufficient btree buffers",
        "btree label too big",      "btree buffer too small", "btree page is corrupt",
        "cannot search btree page", "invalid btree argument", "btree file error"};
    for (int code = 0; code <= BT_FILEERROR; ++code) {
        EXPECT_STREQ(bt_codetext(code), expected[code]);
    }
}

// One failed open: whether a directory is made at the path first, the open flags, an extra option
// tag passed with the argument 1, and the library and OS error codes expected afterwards.
struct OpenCase {
    const char* name;
    bool make_directory;
    int flags;
    int tag;
    int error;
    int os_errno;
};

// bt_optopen takes option tags, each followed by its arguments, ended by BT_OPT_END. Each failure
// below returns null, sets bt_lasterror and bt_lasterrno, and prints a "bombout" line to stderr,
// which is captured so it can be checked.
TEST_F(OpsTest, FailedOpensSayWhy) {
    const OpenCase cases[] = {
        {"MissingFileWithoutCreate", false, 0, BT_OPT_END, BT_FILEERROR, ENOENT},
        {"Directory", true, 0, BT_OPT_END, BT_FILEERROR, EISDIR},
        {"UnknownOptionTag", false, O_CREAT, 99, BT_BADARGUMENT, 0},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = path(c.name);
        if (c.make_directory) {
            std::filesystem::create_directory(name);
        }
        ::testing::internal::CaptureStderr();
        bt_handle* failed =
            bt_optopen(name.c_str(), BT_OPT_OPENFLAGS, c.flags, c.tag, 1, BT_OPT_END);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(failed, nullptr);
        EXPECT_EQ(bt_lasterror(), c.error);
        // Only file errors carry an OS errno; the unknown-tag case expects 0.
        EXPECT_EQ(bt_lasterrno(), c.os_errno);
        EXPECT_NE(said.find("bt_optopen, bombout\n"), std::string::npos) << said;
    }
    // Another magic number, and a label that does not fit.
    EXPECT_EQ(bt_optopen(path("ops.db").c_str(), BT_OPT_MAGIC, 1234, BT_OPT_END), nullptr);
    EXPECT_EQ(bt_lasterror(), BT_CORRUPT);
    const std::string label(100, 'l');
    // With 128-byte pages a 100-byte label is refused with BT_LABELTOOBIG.
    EXPECT_EQ(bt_optopen(path("label.db").c_str(), BT_OPT_PAGESIZE, 128, BT_OPT_OPENFLAGS, O_CREAT,
                         BT_OPT_LABEL, label.data(), 100, BT_OPT_END),
              nullptr);
    EXPECT_EQ(bt_lasterror(), BT_LABELTOOBIG);
}

// Under POSIX, O_APPEND makes each write go to the end of the file. The 100 inserts on 64-byte
// pages need many pages. Reopening the file without the flag and comparing it with the model shows
// that every page ended up where the tree expects it.
TEST_F(OpsTest, AppendModeCannotMisplacePages) {
    const std::string file = path("append.db");
    bt_handle* handle = bt_optopen(file.c_str(), BT_OPT_PAGESIZE, 64, BT_OPT_OPENFLAGS,
                                   O_CREAT | O_APPEND, BT_OPT_END);
    ASSERT_NE(handle, nullptr);
    Model model;
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(insert(handle, "key" + std::to_string(i), i), 0);
        model["key" + std::to_string(i)] = i;
    }
    ASSERT_EQ(bt_close(handle), 0);
    handle = open_tree(file, 64);
    ASSERT_NE(handle, nullptr);
    expect_same(handle, model);
    bt_close(handle);
}

TEST_F(OpsTest, NewFileIsPrivateToOwner) {
    // Only the permission bits are compared: the fixture's new file must be read and write for its
    // owner alone.
    struct stat status {};
    ASSERT_EQ(stat(path("ops.db").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A file descriptor swapped behind the handle's back for one opened read-only: reads still work,
// every write fails, and the failure carries errno instead of passing as "no error". The change
// that could not be written is dropped whole: nothing of it waits to be written later. Since not
// even the page as it was could be written back, the handle refuses reads as well as changes
// until it is closed, and the open after it finds the file as it was.
TEST_F(OpsTest, SystemCallFailuresCarryErrno) {
    ASSERT_EQ(insert(handle_, "key", 1), 0);
    // dup2 puts a read-only descriptor for the same file behind the handle's own descriptor
    // number, so every write through the handle now fails with EBADF.
    const int read_only = open(path("ops.db").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(read_only, 0);
    ASSERT_GE(dup2(read_only, handle_->file), 0);
    close(read_only);
    int32_t value = 0;
    // Reads through the swapped descriptor still find the stored key.
    EXPECT_EQ(find(handle_, "key", &value), 0);
    EXPECT_EQ(insert(handle_, "other", 2), -1);
    EXPECT_EQ(bt_errcode(handle_), BT_FILEERROR);
    EXPECT_EQ(bt_oserrno(handle_), EBADF);
    // The text carries strerror and the number, where a library error has only its fixed text.
    const std::string message = bt_errtext(handle_, "db");
    EXPECT_EQ(message, std::string("db: btree file error: ") + std::strerror(EBADF) + " (errno " +
                           std::to_string(EBADF) + ")\n");
    EXPECT_EQ(bt_lasterror(), BT_FILEERROR);
    EXPECT_EQ(find(handle_, "other", &value), -1);
    EXPECT_EQ(bt_oserrno(handle_), EBADF);
    // bt_close cannot write the page back either, so it returns -1. Its errno is reported through
    // bt_lasterrno, which needs no handle.
    EXPECT_EQ(bt_close(handle_), -1);
    EXPECT_EQ(bt_lasterrno(), EBADF);
    // Reassigned, so TearDown closes the reopened handle rather than the one closed above.
    handle_ = open_tree(path("ops.db"), 16384);
    ASSERT_NE(handle_, nullptr);
    expect_same(handle_, {{"key", 1}});
    EXPECT_FALSE(std::filesystem::exists(path("ops.db-journal")));
}

// A full disk, as the file-size limit makes it: a deferred load fails at the sync that close
// runs, and close says so.
TEST_F(OpsTest, FullDiskFailsTheCloseThatWrites) {
    // The file-size limit and the ignored signal are set in a forked child so they do not touch
    // the test process. The child reports by exit status: 10 means the open failed, 11 an insert
    // failed without EFBIG, 12 close did not fail with EFBIG, and 0 either expected failure.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ignored, SIGXFSZ no longer ends the process, so a write past the limit fails with EFBIG
        // instead.
        signal(SIGXFSZ, SIG_IGN);
        bt_handle* handle = open_tree(path("full.db"), 4096, BT_CACHE_DEFERRED, 100);
        if (handle == nullptr) {
            _exit(10);
        }
        // The 64 KiB limit is set after the open, so only the writes made while loading are
        // bounded.
        rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        for (int i = 0; i < 5000; ++i) {
            const std::string key = "/home/user/mail/lists/list.dig:" + std::to_string(i);
            if (insert(handle, key, i) != 0) {
                // A write forced during the load may hit the limit first; that insert must then
                // fail as BT_FILEERROR carrying EFBIG.
                _exit(bt_errcode(handle) == BT_FILEERROR && bt_oserrno(handle) == EFBIG ? 0 : 11);
            }
        }
        const int closed = bt_close(handle);
        _exit(closed == -1 && bt_lasterror() == BT_FILEERROR && bt_lasterrno() == EFBIG ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Compare function for BT_KEY_CUSTOM. Swapping a and b in memcmp reverses the byte order, and when
// the common bytes are equal the longer key sorts first. For example, a="a", b="c" gives
// memcmp("c","a") > 0, so "a" sorts after "c".
int reverse_bytes(const void* a, int a_length, const void* b, int b_length) {
    const int common = std::min(a_length, b_length);
    const int order = std::memcmp(b, a, common);
    return order != 0 ? order : b_length - a_length;
}

TEST_F(OpsTest, KeyTypes) {
    // Collects the values in walk order; the tests check order by value. A step result of 0 means
    // a key was returned, and any other result stops the loop.
    auto walk = [](bt_handle* handle) {
        std::vector<int32_t> values;
        EXPECT_EQ(bt_goto(handle, BT_START), 0);
        for (Step step = traverse(handle, BT_NEXT); step.result == 0;
             step = traverse(handle, BT_NEXT)) {
            values.push_back(step.value);
        }
        return values;
    };
    bt_handle* integers = bt_optopen(path("int.db").c_str(), BT_OPT_KEYTYPE, BT_KEY_INT,
                                     BT_OPT_OPENFLAGS, O_CREAT, BT_OPT_END);
    ASSERT_NE(integers, nullptr);
    // Integer keys compare as signed numbers, so -70000 comes first whatever its bytes are. The
    // float walk likewise expects -7.5, -1.0, 0.25, 2.5, which were inserted with the indexes 3,
    // 1, 2 and 0.
    for (int32_t number : {5, -3, 100000, 0, -70000}) {
        ASSERT_EQ(bt_insert(integers, &number, 4, number, 0), 0);
    }
    EXPECT_EQ(walk(integers), (std::vector<int32_t>{-70000, -3, 0, 5, 100000}));
    bt_close(integers);

    bt_handle* floats = bt_optopen(path("float.db").c_str(), BT_OPT_KEYTYPE, BT_KEY_FLOAT,
                                   BT_OPT_OPENFLAGS, O_CREAT, BT_OPT_END);
    ASSERT_NE(floats, nullptr);
    int32_t order = 0;
    for (float number : {2.5f, -1.0f, 0.25f, -7.5f}) {
        ASSERT_EQ(bt_insert(floats, &number, 4, order++, 0), 0);
    }
    EXPECT_EQ(walk(floats), (std::vector<int32_t>{3, 1, 2, 0}));
    bt_close(floats);

    // For BT_KEY_CUSTOM the compare function follows the key type as one more argument.
    bt_handle* custom = bt_optopen(path("custom.db").c_str(), BT_OPT_KEYTYPE, BT_KEY_CUSTOM,
                                   reverse_bytes, BT_OPT_OPENFLAGS, O_CREAT, BT_OPT_END);
    ASSERT_NE(custom, nullptr);
    ASSERT_EQ(insert(custom, "a", 1), 0);
    ASSERT_EQ(insert(custom, "c", 3), 0);
    ASSERT_EQ(insert(custom, "b", 2), 0);
    EXPECT_EQ(walk(custom), (std::vector<int32_t>{3, 2, 1}));
    bt_close(custom);

    // The same file without its compare function cannot be searched.
    bt_handle* without = bt_optopen(path("custom.db").c_str(), BT_OPT_END);
    ASSERT_NE(without, nullptr);
    int32_t value = 0;
    EXPECT_EQ(find(without, "a", &value), -1);
    EXPECT_EQ(bt_errcode(without), BT_CANTSEARCH);
    EXPECT_EQ(insert(without, "d", 4), -1);
    EXPECT_EQ(bt_errcode(without), BT_CANTSEARCH);
    bt_close(without);
}

// An opener that keeps byte-string keys refuses a file that says its keys are of another type,
// as a file that is not valid: a flipped byte would otherwise compare every key by its first four
// bytes. A new file is made with the type asked for.
TEST_F(OpsTest, RequiredKeyTypeRefusesAFileOfAnotherType) {
    // One row: the key type the file is made with, the type demanded when it is reopened, and
    // whether that reopen must succeed.
    struct Case {
        const char* name;
        int fileType;
        int requiredType;
        bool opens;
    };
    const Case cases[] = {
        {"SameType", BT_KEY_BYTES, BT_KEY_BYTES, true},
        {"IntegerFileForBytes", BT_KEY_INT, BT_KEY_BYTES, false},
        {"FloatFileForBytes", BT_KEY_FLOAT, BT_KEY_BYTES, false},
        {"CustomFileForBytes", BT_KEY_CUSTOM, BT_KEY_BYTES, false},
        {"BytesFileForIntegers", BT_KEY_BYTES, BT_KEY_INT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = path(std::string(c.name) + ".db");
        // A custom-key file needs its compare function when it is made.
        bt_handle* made = c.fileType == BT_KEY_CUSTOM
                              ? bt_optopen(name.c_str(), BT_OPT_KEYTYPE, BT_KEY_CUSTOM,
                                           reverse_bytes, BT_OPT_OPENFLAGS, O_CREAT, BT_OPT_END)
                              : bt_optopen(name.c_str(), BT_OPT_KEYTYPE, c.fileType,
                                           BT_OPT_OPENFLAGS, O_CREAT, BT_OPT_END);
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(bt_close(made), 0);
        bt_handle* opened =
            bt_optopen(name.c_str(), BT_OPT_REQUIREKEYTYPE, c.requiredType, BT_OPT_END);
        EXPECT_EQ(opened != nullptr, c.opens);
        if (opened != nullptr) {
            bt_close(opened);
        } else {
            // A type mismatch is reported as BT_CORRUPT, the same code as a damaged file.
            EXPECT_EQ(bt_lasterror(), BT_CORRUPT);
        }
    }
    // With O_CREAT, BT_OPT_REQUIREKEYTYPE also makes a new file with the type demanded.
    bt_handle* created = bt_optopen(path("new.db").c_str(), BT_OPT_REQUIREKEYTYPE, BT_KEY_BYTES,
                                    BT_OPT_OPENFLAGS, O_CREAT, BT_OPT_END);
    ASSERT_NE(created, nullptr);
    bt_close(created);
    // Demanding BT_KEY_CUSTOM fails as BT_BADARGUMENT, not as the BT_CORRUPT a mismatch would
    // give.
    EXPECT_EQ(bt_optopen(path("new.db").c_str(), BT_OPT_REQUIREKEYTYPE, BT_KEY_CUSTOM, BT_OPT_END),
              nullptr);
    EXPECT_EQ(bt_lasterror(), BT_BADARGUMENT);
}

// Handles share no state: two threads each load their own file, and each thread's last error is
// its own.
TEST_F(OpsTest, HandlesOnSeparateThreadsShareNothing) {
    // Each thread loads 3000 keys into its own file, with 256-byte pages and a 2-page deferred
    // cache, and compares the result with a model. It then requires its own last error to read
    // BT_DUPKEY after a refused duplicate and BT_OK after close, while the other thread keeps
    // changing its own. Results come back through the flags, which are checked after join.
    auto load = [this](const std::string& name, bool* ok) {
        bt_handle* handle = open_tree(path(name), 256, BT_CACHE_DEFERRED, 2);
        *ok = handle != nullptr;
        for (int i = 0; *ok && i < 3000; ++i) {
            *ok = insert(handle, name + std::to_string(i), i) == 0;
        }
        Model model;
        for (int i = 0; i < 3000; ++i) {
            model[name + std::to_string(i)] = i;
        }
        expect_same(handle, model);
        *ok = *ok && insert(handle, name + "0", 0) == -1 && bt_lasterror() == BT_DUPKEY;
        *ok = *ok && bt_close(handle) == 0 && bt_lasterror() == BT_OK;
    };
    bool first = false;
    bool second = false;
    std::thread a(load, "first", &first);
    std::thread b(load, "second", &second);
    a.join();
    b.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

} // namespace
