// The message database's real workload, timed on the B+tree file and, in the same run, on SQLite
// and LMDB: keys "/home/user/mail/lists/<list>.dig:SEQ:YYYYMMDD" inserted file by file (deferred
// writes, one transaction per file), random lookups, 10,000 values replaced one at a time
// (marking messages read), a full walk, then 30% of the keys deleted one at a time (expiry).
//
//   btree_bench [--keys N] [--files N] [--lookups N] [--cache N] [--dir DIR]

#include "b+tree/btlib.h"

#include <lmdb.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Everything the three stores are timed on, built once so each store gets the same keys in the
// same order.
struct Workload {
    std::vector<std::vector<std::string>> files; // keys of each file, in reading order
    std::vector<std::string> lookups;            // existing keys, random order
    std::vector<std::string> replaced;           // existing keys, random order
    std::vector<std::string> expired;            // every key of the oldest files, in key order
    // The number of keys made, which every full walk has to count exactly.
    size_t key_count = 0;
};

// A flag bit ORed onto kToday for every stored value; 20250115 is below 0x10000000 (268435456), so
// the two never share bits and clearing kUnread gives back exactly kToday.
constexpr int32_t kUnread = 0x10000000;
constexpr int32_t kToday = 20250115;

// Builds key_count keys spread over file_count files, then draws the lookup and replacement keys
// from them.
Workload make_workload(size_t key_count, int file_count, size_t lookup_count) {
    Workload work;
    // A fixed seed: every run, and every store within a run, sees the same random picks.
    std::mt19937_64 random(42);
    const char* lists[] = {"astronomy-club", "sourdough", "birdwatch", "linux-kernel-digest",
                           "chess-openings", "homebrew",  "cycling",   "photography"};
    // With the defaults, 1,000,000 / 300 gives 3333 keys per file.
    const size_t per_file = key_count / file_count;
    std::vector<std::string> all;
    for (int f = 0; f < file_count; ++f) {
        // File f gets month 1 + f % 12 and year 2000 + (f / 12) % 25: files 0 to 11 are months 1
        // to 12 of 2000, file 12 is month 1 of 2001, and file 299 is month 12 of 2024.
        const int year = 2000 + f / 12 % 25;
        const int month = 1 + f % 12;
        char path[128];
        std::snprintf(path, sizeof path, "/home/user/mail/lists/%s-%04d-%02d.dig", lists[f % 8],
                      year, month);
        std::vector<std::string> keys;
        // The last file also takes the remainder of the division: 1,000,000 - 3333 * 299 = 3433
        // keys.
        const size_t count = f == file_count - 1 ? key_count - per_file * f : per_file;
        for (size_t seq = 1; seq <= count; ++seq) {
            // seq runs from 1 to count, so seq * 28 / (count + 1) stays between 0 and 27 and the
            // day between 1 and 28; for count 3333, seq 1 gives day 1 and seq 3333 gives day 28.
            const int day = 1 + static_cast<int>(seq * 28 / (count + 1));
            keys.push_back(std::string(path) + ":" + std::to_string(seq) + ":" +
                           std::to_string(year * 10000 + month * 100 + day));
        }
        all.insert(all.end(), keys.begin(), keys.end());
        // The first 30% of the files, in order of making: 90 of 300 files, about 300,000 keys.
        if (f < file_count * 3 / 10) {
            work.expired.insert(work.expired.end(), keys.begin(), keys.end());
        }
        work.files.push_back(std::move(keys));
    }
    work.key_count = all.size();
    // Sorted so that the deletions walk the key space in order rather than in reading order.
    std::sort(work.expired.begin(), work.expired.end());
    // Drawn with repetition, so a key may be looked up more than once; every pick is a stored key,
    // so each lookup must find it.
    for (size_t i = 0; i < lookup_count; ++i) {
        work.lookups.push_back(all[random() % all.size()]);
    }
    // Always 10,000 replacements, whatever --keys says; the printed table counts on that number.
    for (size_t i = 0; i < 10000; ++i) {
        work.replaced.push_back(all[random() % all.size()]);
    }
    return work;
}

// Wall-clock seconds on the steady clock, so a clock change during a run cannot skew a timing.
double seconds_of(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "btree_bench: %s\n", what);
    std::exit(1);
}

// A path that stat cannot read adds nothing, so a store file that is absent after closing counts
// as zero.
double file_mib(const std::vector<std::string>& paths) {
    double bytes = 0;
    for (const std::string& path : paths) {
        struct stat status {};
        if (stat(path.c_str(), &status) == 0) {
            bytes += static_cast<double>(status.st_size);
        }
    }
    return bytes / (1024.0 * 1024.0);
}

// Seconds per phase, plus the store's size on disk once it is closed.
struct Result {
    double insert = 0, lookup = 0, replace = 0, walk = 0, remove = 0, size_mib = 0;
};

// ---- The B+tree file, as the program uses it ----

Result run_btree(const Workload& work, const std::string& dir, int cache) {
    const std::string path = dir + "/btree.db";
    // Starts from an empty file so the load phase inserts into nothing left from an earlier run.
    std::filesystem::remove(path);
    Result result;
    // Every opening uses the same page size and cache page count; only the cache mode changes
    // between the load and the later phases.
    auto open_db = [&](int mode) {
        bt_handle* handle = bt_optopen(path.c_str(), BT_OPT_OPENFLAGS, O_CREAT, BT_OPT_CACHESIZE,
                                       cache, BT_OPT_PERMISSION, 0600, BT_OPT_PAGESIZE, 16384,
                                       BT_OPT_CACHEMODE, mode, BT_OPT_END);
        if (handle == nullptr) {
            fail("cannot open the B+tree file");
        }
        return handle;
    };
    // The load is timed under deferred caching and includes the close, so writing out the deferred
    // pages counts toward the insert time.
    result.insert = seconds_of([&] {
        bt_handle* handle = open_db(BT_CACHE_DEFERRED);
        for (const auto& file : work.files) {
            for (const std::string& key : file) {
                if (bt_insert(handle, key.data(), int(key.size()), kToday | kUnread, 0) != 0) {
                    fail(bt_errtext(handle, "insert"));
                }
            }
        }
        if (bt_close(handle) != 0) {
            fail("close after the load");
        }
    });
    // Reopened with immediate caching for the remaining phases, which share this one handle.
    bt_handle* handle = open_db(BT_CACHE_IMMEDIATE);
    result.lookup = seconds_of([&] {
        int32_t value = 0;
        for (const std::string& key : work.lookups) {
            if (bt_find(handle, key.data(), int(key.size()), &value) != 0) {
                fail("lookup");
            }
        }
    });
    result.replace = seconds_of([&] {
        int32_t value = 0;
        for (const std::string& key : work.replaced) {
            // The value is read first so that only the kUnread bit is cleared and the stored
            // kToday part is kept.
            if (bt_find(handle, key.data(), int(key.size()), &value) != 0 ||
                bt_insert(handle, key.data(), int(key.size()), value & ~kUnread, 1) != 0) {
                fail("replace");
            }
        }
    });
    result.walk = seconds_of([&] {
        // Room for the longest key: the path is at most 127 characters, plus the two colons, the
        // sequence number and the eight digits after it.
        char key[2048];
        int length = 0;
        int32_t value = 0;
        size_t count = 0;
        // Starts the walk from the first key; it ends when bt_traverse stops returning 0.
        bt_goto(handle, BT_START);
        while (bt_traverse(handle, BT_NEXT, key, sizeof key, &length, &value) == 0) {
            ++count;
        }
        // A count that differs from key_count means the load lost or duplicated keys.
        if (count != work.key_count) {
            fail("walk");
        }
    });
    result.remove = seconds_of([&] {
        for (const std::string& key : work.expired) {
            if (bt_delete(handle, key.data(), int(key.size())) != 0) {
                fail("delete");
            }
        }
    });
    bt_close(handle);
    // Measured after closing, so the size includes whatever the close wrote out.
    result.size_mib = file_mib({path});
    return result;
}

// ---- SQLite: a WITHOUT ROWID table, WAL with synchronous=NORMAL (no sync per commit) ----

void exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    // Any error text from SQLite goes to fail, which ends the program.
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        fail(message);
    }
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        fail(sqlite3_errmsg(db));
    }
    return statement;
}

// Resets the statement after each step so it can run again; its bound values stay in place until
// the next bind.
void step_done(sqlite3_stmt* statement, int expected) {
    if (sqlite3_step(statement) != expected) {
        fail("sqlite step");
    }
    sqlite3_reset(statement);
}

Result run_sqlite(const Workload& work, const std::string& dir) {
    const std::string path = dir + "/sqlite.db";
    // Removes the journal and shared-memory files too, so WAL mode does not pick up the state of
    // an earlier run.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(path + suffix);
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        fail("sqlite open");
    }
    // In WAL mode with synchronous=NORMAL, a commit does not wait for a sync, which matches how
    // the B+tree and LMDB runs skip syncing per commit.
    exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    exec(db, "CREATE TABLE messages(key BLOB PRIMARY KEY, value INTEGER) WITHOUT ROWID");
    Result result;
    sqlite3_stmt* insert = prepare(db, "INSERT INTO messages VALUES(?, ?)");
    // One explicit transaction per file, as with the B+tree's deferred writes; without BEGIN each
    // row would be its own transaction.
    result.insert = seconds_of([&] {
        for (const auto& file : work.files) {
            exec(db, "BEGIN");
            for (const std::string& key : file) {
                // SQLITE_STATIC is enough because the key string outlives the step, and step_done
                // resets the statement before the next bind.
                sqlite3_bind_blob(insert, 1, key.data(), int(key.size()), SQLITE_STATIC);
                sqlite3_bind_int(insert, 2, kToday | kUnread);
                step_done(insert, SQLITE_DONE);
            }
            exec(db, "COMMIT");
        }
    });
    sqlite3_finalize(insert);
    sqlite3_stmt* select = prepare(db, "SELECT value FROM messages WHERE key = ?");
    result.lookup = seconds_of([&] {
        // All lookups share one read transaction; a key that is not found gives no row and ends
        // the run.
        exec(db, "BEGIN");
        for (const std::string& key : work.lookups) {
            sqlite3_bind_blob(select, 1, key.data(), int(key.size()), SQLITE_STATIC);
            step_done(select, SQLITE_ROW);
        }
        exec(db, "COMMIT");
    });
    sqlite3_stmt* update = prepare(db, "UPDATE messages SET value = ? WHERE key = ?");
    // No BEGIN here, so each UPDATE commits on its own, one change at a time as the other stores
    // do it.
    result.replace = seconds_of([&] {
        for (const std::string& key : work.replaced) {
            sqlite3_bind_blob(select, 1, key.data(), int(key.size()), SQLITE_STATIC);
            if (sqlite3_step(select) != SQLITE_ROW) {
                fail("sqlite find before replace");
            }
            const int value = sqlite3_column_int(select, 0);
            // The select is reset before the update runs, so it holds no read position while the
            // same table is written.
            sqlite3_reset(select);
            sqlite3_bind_int(update, 1, value & ~kUnread);
            sqlite3_bind_blob(update, 2, key.data(), int(key.size()), SQLITE_STATIC);
            step_done(update, SQLITE_DONE);
        }
    });
    sqlite3_finalize(update);
    sqlite3_finalize(select);
    sqlite3_stmt* walk = prepare(db, "SELECT key, value FROM messages ORDER BY key");
    result.walk = seconds_of([&] {
        size_t count = 0;
        while (sqlite3_step(walk) == SQLITE_ROW) {
            // Counts only rows with a non-empty key; every key made is non-empty, so this must
            // equal key_count.
            count += sqlite3_column_bytes(walk, 0) > 0;
        }
        if (count != work.key_count) {
            fail("sqlite walk");
        }
    });
    sqlite3_finalize(walk);
    sqlite3_stmt* remove = prepare(db, "DELETE FROM messages WHERE key = ?");
    result.remove = seconds_of([&] {
        for (const std::string& key : work.expired) {
            sqlite3_bind_blob(remove, 1, key.data(), int(key.size()), SQLITE_STATIC);
            step_done(remove, SQLITE_DONE);
        }
    });
    sqlite3_finalize(remove);
    sqlite3_close(db);
    // The WAL file is counted because rows may still be there rather than in the main file; the
    // shared-memory file is not counted.
    result.size_mib = file_mib({path, path + "-wal"});
    return result;
}

// ---- LMDB: one write transaction per file or per change, no sync per commit ----

void check(int rc, const char* what) {
    // Ends the run on any LMDB error, printing LMDB's text for the code.
    if (rc != 0) {
        std::fprintf(stderr, "btree_bench: %s: %s\n", what, mdb_strerror(rc));
        std::exit(1);
    }
}

Result run_lmdb(const Workload& work, const std::string& dir) {
    const std::string path = dir + "/lmdb";
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    MDB_env* env = nullptr;
    check(mdb_env_create(&env), "env");
    // 8 << 30 bytes, that is 8 GiB, is the most the map may grow to, not a size allocated up
    // front.
    check(mdb_env_set_mapsize(env, size_t{8} << 30), "mapsize");
    // With MDB_NOSYNC a commit does not flush, so the insert and remove phases end with one
    // explicit mdb_env_sync.
    check(mdb_env_open(env, path.c_str(), MDB_NOSYNC, 0600), "open");
    MDB_dbi dbi = 0;
    {
        MDB_txn* txn = nullptr;
        // Opens the unnamed main database once in its own committed transaction, so the handle is
        // valid in every later transaction.
        check(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
        check(mdb_dbi_open(txn, nullptr, 0, &dbi), "dbi");
        check(mdb_txn_commit(txn), "commit");
    }
    // Points at the string's own bytes without copying, so the string must outlive the call that
    // uses the value.
    auto val = [](const std::string& s) { return MDB_val{s.size(), const_cast<char*>(s.data())}; };
    Result result;
    result.insert = seconds_of([&] {
        for (const auto& file : work.files) {
            MDB_txn* txn = nullptr;
            check(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
            for (const std::string& key : file) {
                MDB_val k = val(key);
                int32_t value = kToday | kUnread;
                MDB_val v{sizeof value, &value};
                // MDB_NOOVERWRITE makes a second copy of a key fail instead of replacing the
                // first.
                check(mdb_put(txn, dbi, &k, &v, MDB_NOOVERWRITE), "put");
            }
            check(mdb_txn_commit(txn), "commit");
        }
        check(mdb_env_sync(env, 1), "sync");
    });
    result.lookup = seconds_of([&] {
        MDB_txn* txn = nullptr;
        // One read-only transaction for all lookups, ended by abort because it has nothing to
        // commit.
        check(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), "begin");
        for (const std::string& key : work.lookups) {
            MDB_val k = val(key);
            MDB_val v;
            check(mdb_get(txn, dbi, &k, &v), "get");
        }
        mdb_txn_abort(txn);
    });
    result.replace = seconds_of([&] {
        for (const std::string& key : work.replaced) {
            MDB_txn* txn = nullptr;
            check(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
            MDB_val k = val(key);
            MDB_val v;
            check(mdb_get(txn, dbi, &k, &v), "get");
            int32_t value = 0;
            // The value pointer is only good inside this transaction, and memcpy also avoids
            // assuming it is aligned, so the value is copied out before the put.
            std::memcpy(&value, v.mv_data, sizeof value);
            value &= ~kUnread;
            MDB_val nv{sizeof value, &value};
            check(mdb_put(txn, dbi, &k, &nv, 0), "put");
            check(mdb_txn_commit(txn), "commit");
        }
    });
    result.walk = seconds_of([&] {
        MDB_txn* txn = nullptr;
        MDB_cursor* cursor = nullptr;
        check(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), "begin");
        check(mdb_cursor_open(txn, dbi, &cursor), "cursor");
        MDB_val k;
        MDB_val v;
        size_t count = 0;
        // A new cursor starts before the first key, so MDB_NEXT walks from the start.
        while (mdb_cursor_get(cursor, &k, &v, MDB_NEXT) == 0) {
            ++count;
        }
        mdb_cursor_close(cursor);
        mdb_txn_abort(txn);
        if (count != work.key_count) {
            fail("lmdb walk");
        }
    });
    result.remove = seconds_of([&] {
        for (const std::string& key : work.expired) {
            MDB_txn* txn = nullptr;
            check(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
            MDB_val k = val(key);
            check(mdb_del(txn, dbi, &k, nullptr), "del");
            check(mdb_txn_commit(txn), "commit");
        }
        check(mdb_env_sync(env, 1), "sync");
    });
    mdb_env_close(env);
    result.size_mib = file_mib({path + "/data.mdb"});
    return result;
}

// Only an argument that has a value after it is taken as a name; the first match wins, and text
// that is not a number reads as 0.
long option(int argc, char** argv, const char* name, long fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return std::atol(argv[i + 1]);
        }
    }
    return fallback;
}

std::string text_option(int argc, char** argv, const char* name, const std::string& fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return argv[i + 1];
        }
    }
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    const auto keys = static_cast<size_t>(option(argc, argv, "--keys", 1000000));
    const int files = static_cast<int>(option(argc, argv, "--files", 300));
    const auto lookups = static_cast<size_t>(option(argc, argv, "--lookups", 1000000));
    const int cache = static_cast<int>(option(argc, argv, "--cache", 10));
    std::string dir = text_option(argc, argv, "--dir", "");
    // Only a directory this run made is removed at the end; a directory given with --dir keeps its
    // store files.
    bool own_dir = dir.empty();
    if (own_dir) {
        std::string pattern = (std::filesystem::temp_directory_path() / "btree-bench-XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) {
            fail("cannot make a temporary directory");
        }
        dir = pattern;
    }
    std::freopen("/dev/null", "w", stderr); // the library's open lines
    const Workload work = make_workload(keys, files, lookups);
    std::printf("%zu keys in %d files, %zu lookups, 10000 replacements, %zu deletions; "
                "B+tree cache %d pages of 16 KiB\n\n",
                work.key_count, files, work.lookups.size(), work.expired.size(), cache);
    const Result btree = run_btree(work, dir, cache);
    const Result sqlite = run_sqlite(work, dir);
    const Result lmdb = run_lmdb(work, dir);

    // Turns each store's seconds into operations per second: count divided by that store's time
    // for the phase.
    auto row = [](const char* name, double count, double a, double b, double c) {
        std::printf("| %-28s | %12.0f | %12.0f | %12.0f |\n", name, count / a, count / b,
                    count / c);
    };
    std::printf("| %-28s | %12s | %12s | %12s |\n", "operations per second", "B+tree", "SQLite",
                "LMDB");
    // Dash runs 2 wider than the fields, to cover the spaces that pad each cell.
    std::printf("|%s|%s|%s|%s|\n", std::string(30, '-').c_str(), std::string(14, '-').c_str(),
                std::string(14, '-').c_str(), std::string(14, '-').c_str());
    const double n = static_cast<double>(work.key_count);
    row("insert, file by file", n, btree.insert, sqlite.insert, lmdb.insert);
    row("random lookup", double(work.lookups.size()), btree.lookup, sqlite.lookup, lmdb.lookup);
    row("replace one at a time", 10000, btree.replace, sqlite.replace, lmdb.replace);
    row("full walk (keys)", n, btree.walk, sqlite.walk, lmdb.walk);
    row("delete 30% one at a time", double(work.expired.size()), btree.remove, sqlite.remove,
        lmdb.remove);
    std::printf("| %-28s | %12.1f | %12.1f | %12.1f |\n", "file size (MiB)", btree.size_mib,
                sqlite.size_mib, lmdb.size_mib);
    if (own_dir) {
        std::filesystem::remove_all(dir);
    }
    return 0;
}
