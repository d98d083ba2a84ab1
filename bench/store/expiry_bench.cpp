// expiry-bench: times the database expiry as the program runs it at start-up: the expiry thread
// walks the message database (opened with immediate writes and the default cache) and deletes
// every old key, one B+tree delete at a time.
//
//   expiry-bench [--old N] [--kept N] [--rounds N] [--cache PAGES] [--dir DIR]
//
// The database holds N old keys (default 100,000) and N kept keys (default 100,000) in files of
// 400 messages, eight lists with one file a month each: in key order the old months of a list
// come before its new ones, so the expiry empties runs of whole leaves, as it does for a reader
// whose old digests expire. Each round copies the same database afresh and times one expiry;
// the median and the fastest round are printed in seconds, of the wall clock and of processor
// time (user and system). The expiry thread runs at the lowest priority, so on a busy machine
// the wall clock mostly measures the other programs; the processor time does not.
#include "ldt/ldt.h"
#include "store/expiry.h"
#include "store/message_db.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr YmdDate Today = 20250115;
constexpr YmdDate OldDay = 20240101;
constexpr int MessagesPerFile = 400;
constexpr int ExpirationDays = 30;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "expiry-bench: %s\n", what.c_str());
    std::exit(1);
}

long Option(int argc, char** argv, const char* name, long fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return std::atol(argv[i + 1]);
        }
    }
    return fallback;
}

std::string TextOption(int argc, char** argv, const char* name, const std::string& fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return argv[i + 1];
        }
    }
    return fallback;
}

// The keys of one month's digest of one list.
void AddFile(const char* list, int month, bool old, int count) {
    char path[160];
    std::snprintf(path, sizeof path, "/home/reader/mail/lists/%s/%s-%04d.dig", list, list, month);
    for (int sequence = 1; sequence <= count; ++sequence) {
        const YmdDate sent = 20000101 + month % 12 * 100 + sequence % 28;
        const std::string key = BuildMessageKey(path, sequence, sent);
        if (!g_messageDb.store(key, (old ? OldDay : Today) | UnreadBit)) {
            Fail("cannot store " + key);
        }
    }
}

// The old files of every list get the low month numbers, so they sort first within the list.
void BuildDatabase(const std::string& path, long oldKeys, long keptKeys, int cache) {
    static const char* const lists[] = {"astronomy", "sourdough", "birdwatch", "kernel",
                                        "chess",     "homebrew",  "cycling",   "photo"};
    constexpr int ListCount = 8;
    if (!g_messageDb.open(path, cache, true)) {
        Fail("cannot create " + path);
    }
    long oldLeft = oldKeys;
    long keptLeft = keptKeys;
    const long oldFiles = (oldKeys + MessagesPerFile - 1) / MessagesPerFile;
    for (long file = 0; oldLeft > 0 || keptLeft > 0; ++file) {
        const bool old = file < oldFiles;
        long& left = old ? oldLeft : keptLeft;
        const int count = static_cast<int>(std::min<long>(left, MessagesPerFile));
        AddFile(lists[file % ListCount], static_cast<int>(1000 + file / ListCount), old, count);
        left -= count;
    }
    g_messageDb.close();
}

double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Fastest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

long CountKeys() {
    MessageDatabase::Walk walk;
    std::string key;
    std::int32_t value = 0;
    long count = 0;
    while (g_messageDb.walkNext(walk, key, value) == 0) {
        ++count;
    }
    return count;
}

} // namespace

int main(int argc, char** argv) {
    const long oldKeys = Option(argc, argv, "--old", 100000);
    const long keptKeys = Option(argc, argv, "--kept", 100000);
    const int rounds = static_cast<int>(std::max(1L, Option(argc, argv, "--rounds", 5)));
    const int cache = static_cast<int>(Option(argc, argv, "--cache", 10));
    std::string dir = TextOption(argc, argv, "--dir", "");
    const bool ownDir = dir.empty();
    if (ownDir) {
        std::string pattern = std::filesystem::temp_directory_path() / "expiry-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            Fail("cannot make a temporary directory");
        }
        dir = pattern;
    }
    // The library's and the store's diagnostics would drown the figures.
    if (std::freopen("/dev/null", "w", stderr) == nullptr) {
        Fail("cannot silence the error stream");
    }
    ldt_set_fixed_clock(Today, 0);
    SetExpiryPollInterval(std::chrono::milliseconds(1));

    const std::string original = dir + "/original.db";
    const std::string working = dir + "/vivadezi.db";
    BuildDatabase(original, oldKeys, keptKeys, cache);

    std::vector<double> seconds;
    std::vector<double> processor;
    for (int round = 0; round < rounds; ++round) {
        std::filesystem::copy_file(original, working,
                                   std::filesystem::copy_options::overwrite_existing);
        if (!g_messageDb.open(working, cache, false)) {
            Fail("cannot open " + working);
        }
        const auto start = std::chrono::steady_clock::now();
        const double processorStart = ProcessorSeconds();
        StartExpiry(ExpirationDays);
        WaitForExpiry();
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        processor.push_back(ProcessorSeconds() - processorStart);
        if (CountKeys() != keptKeys) {
            Fail("the expiry did not leave exactly the kept keys");
        }
        g_messageDb.close();
    }
    std::printf("expiry of %ld keys (%ld kept), cache %d pages, %d rounds\n"
                "  wall clock: median %.3f s, fastest %.3f s\n"
                "  processor:  median %.3f s, fastest %.3f s\n",
                oldKeys, keptKeys, cache, rounds, Median(seconds), Fastest(seconds),
                Median(processor), Fastest(processor));
    if (ownDir) {
        std::filesystem::remove_all(dir);
    }
    return 0;
}
