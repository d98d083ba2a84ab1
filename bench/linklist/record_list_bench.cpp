// How the typed list behaves on a million records: building, walking, sorting, erasing.
#include "linklist/record_list.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// date is the key that both the sort and the erase compare; subject is the same short text in
// every record.
struct Message {
    int date;
    std::string subject;
};

constexpr int kRecords = 1000000;

RecordList<Message> MakeList(int records) {
    RecordList<Message> list;
    for (int index = 0; index < records; ++index) {
        // The product is taken in long long because index × 7919 passes the int range (999,999 ×
        // 7919 is about 7.9 billion). For example, index 13 gives 102,947 mod 100,003 = 2,944.
        // Dates fall in 0 to 100,002, so a million records repeat them.
        list.append(std::make_unique<Message>(
            Message{static_cast<int>((index * 7919LL) % 100003), "subject"}));
    }
    return list;
}

// Building the list and destroying it at the end of each iteration are both inside the timed loop.
void AppendMillion(benchmark::State& state) {
    for (auto _ : state) {
        RecordList<Message> list = MakeList(kRecords);
        benchmark::DoNotOptimize(list.count());
    }
}
BENCHMARK(AppendMillion)->Unit(benchmark::kMillisecond);

// The list is built once; this benchmark and FirstNextMillion time the same walk, one through
// range-for and one through first and next.
void RangeForMillion(benchmark::State& state) {
    RecordList<Message> list = MakeList(kRecords);
    for (auto _ : state) {
        long sum = 0;
        for (Message* message : list) {
            sum += message->date;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(RangeForMillion)->Unit(benchmark::kMillisecond);

void FirstNextMillion(benchmark::State& state) {
    RecordList<Message> list = MakeList(kRecords);
    for (auto _ : state) {
        long sum = 0;
        for (Message* message = list.first(); message != nullptr; message = list.next(message)) {
            sum += message->date;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(FirstNextMillion)->Unit(benchmark::kMillisecond);

void SortStableMillion(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        RecordList<Message> list = MakeList(kRecords);
        state.ResumeTiming();
        // The comparator returns a difference (negative, zero or positive), not a bool; dates
        // below 100,003 keep it within int.
        list.sortStable([](const Message& a, const Message& b) { return a.date - b.date; });
        state.PauseTiming();
        list.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(SortStableMillion)->Unit(benchmark::kMillisecond);

void EraseIfHalfOfMillion(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        RecordList<Message> list = MakeList(kRecords);
        state.ResumeTiming();
        // Records with even dates are removed, roughly half of them; building and clearing stay
        // outside the timing.
        benchmark::DoNotOptimize(list.eraseIf([](const Message& m) { return m.date % 2 == 0; }));
        state.PauseTiming();
        list.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(EraseIfHalfOfMillion)->Unit(benchmark::kMillisecond);

} // namespace
