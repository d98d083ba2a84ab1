// Queueing a message into an outbox that already holds 1,000 queued messages, and counting them
// again for the status row, as the message window's Send does.

#include "compose/outgoing.h"
#include "compose/spool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Twenty-seven lines of 68 bytes each make a body of 1,836 bytes, addressed to two recipients.
ComposedMessage TwoKilobyteMessage() {
    ComposedMessage message;
    message.recipients = {"ann@example.org", "bob@example.net"};
    message.subject = "A reply";
    for (int i = 0; i < 27; ++i) {
        message.body += "This line is part of a message of about two kilobytes, sent to two.\n";
    }
    return message;
}

// Built afresh on every call; only the server and the sender are set, and everything else keeps
// the defaults of SendSettings.
SendSettings Settings() {
    SendSettings settings;
    settings.server = "127.0.0.1";
    settings.fromName = "Bench";
    settings.fromEmail = "bench@example.org";
    return settings;
}

class FullOutbox : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State&) override {
        std::string pattern = (std::filesystem::temp_directory_path() / "outbox-XXXXXX").string();
        // mkdtemp replaces the XXXXXX inside pattern itself and returns that same buffer, so
        // directory names a newly made empty directory.
        directory = mkdtemp(pattern.data());
        outbox = directory + "/loutbox.fld/";
        const ComposedMessage message = TwoKilobyteMessage();
        std::tm time = LocalTimeNow();
        time.tm_yday = 0; // the benchmark's own names do not meet these
        for (int i = 0; i < 1000; ++i) {
            // Each i gives its own time of day, so the thousand messages are queued under distinct
            // times; for example, i = 999 becomes 00:16:39.
            time.tm_hour = i / 3600;
            time.tm_min = i / 60 % 60;
            time.tm_sec = i % 60;
            QueueMessage(message, Settings(), outbox, time);
        }
    }
    void TearDown(const benchmark::State&) override { std::filesystem::remove_all(directory); }

    std::string directory;
    std::string outbox;
};

BENCHMARK_F(FullOutbox, QueueOneWith1000Queued)(benchmark::State& state) {
    const ComposedMessage message = TwoKilobyteMessage();
    std::tm time = LocalTimeNow();
    time.tm_yday = 200;
    for (auto _ : state) {
        const QueueResult result = QueueMessage(message, Settings(), outbox, time);
        // The new spool file is deleted outside the timed part, which keeps the outbox at exactly
        // 1,000 messages for every iteration.
        state.PauseTiming();
        std::filesystem::remove(outbox + result.spoolName + kSpoolExtension);
        state.ResumeTiming();
    }
}

BENCHMARK_F(FullOutbox, CountQueuedWith1000Queued)(benchmark::State& state) {
    for (auto _ : state) {
        // DoNotOptimize keeps the count from being dropped as unused.
        benchmark::DoNotOptimize(CountQueuedFiles(outbox));
    }
}

} // namespace

BENCHMARK_MAIN();
