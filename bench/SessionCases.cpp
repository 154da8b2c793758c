// Whole sessions over N generated products: the library, and the two floors over the same data.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>

#include "bench/Cases.h"
#include "bench/CountingMalloc.h"
#include "bench/Sessions.h"

namespace hollin::bench {

namespace {

struct Counted {
    SessionResult result;
    HeapTally session;                  // the whole session
    std::uint64_t nextAllocations = 0;  // of the library's hollin_GetNext calls only
    bool matches = false;               // the same records as floor 1's
};

// One session with the heap counted; it also warms the caches for the timed ones.
Counted CountedSession(const Bench& bench, Side side) {
    Counted counted;
    HeapCount heap;
    if (side != Side::library) {
        counted.result = bench.Run(side, true);
        counted.session = heap.Stop();
        return counted;
    }
    counted.result.digesting = true;
    bench.Open();
    const std::uint64_t opened = heap.Now().allocations;
    UpdateRecord record{};
    while (bench.Next(record)) counted.result.Add(record);
    counted.nextAllocations = heap.Now().allocations - opened;
    bench.Close();
    counted.session = heap.Stop();
    return counted;
}

double PerItem(double total, std::size_t items) { return items == 0 ? 0.0 : total / static_cast<double>(items); }

void Session(benchmark::State& state, Bench* bench, Side side, std::int32_t products) {
    try {
        bench->Prepare(products);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    // Once per side and size: a session with the heap counted, checked against floor 1's records text
    // for text; it also warms the caches for the timed sessions.
    static std::map<std::pair<Side, std::int32_t>, Counted> countedSessions;
    auto found = countedSessions.find({side, products});
    if (found == countedSessions.end()) {
        const SessionResult reference = bench->FloorCached(true);
        Counted checked = CountedSession(*bench, side);
        checked.matches = checked.result.digest == reference.digest;
        found = countedSessions.emplace(std::pair{side, products}, checked).first;
    } else {
        bench->Run(side);  // warm-up
    }
    const Counted& counted = found->second;
    if (counted.result.returned != static_cast<std::size_t>(bench->Qualifying()) || !counted.matches) {
        const std::string message = "returned " + std::to_string(counted.result.returned) + " records, expected " +
                                    std::to_string(bench->Qualifying()) + (counted.matches ? "" : ", with other texts");
        state.SkipWithError(message.c_str());
        return;
    }
    for (auto _ : state) {
        const SessionResult result = bench->Run(side);
        benchmark::DoNotOptimize(result.returned);
    }
    const std::size_t returned = counted.result.returned;
    state.counters["products"] = products;
    state.counters["returned"] = static_cast<double>(returned);
    state.counters["per_product"] =
        benchmark::Counter(products, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_returned"] = PerItem(static_cast<double>(counted.session.allocations), returned);
    if (side == Side::library) {
        state.counters["next_allocs_per_returned"] = PerItem(static_cast<double>(counted.nextAllocations), returned);
    }
    state.counters["peak_bytes_per_product"] =
        PerItem(static_cast<double>(counted.session.peakGrowth), static_cast<std::size_t>(products));
}

}  // namespace

void RegisterSessionCases(Bench& bench, const std::vector<std::int32_t>& sizes, int rounds, bool smoke) {
    // Grouped by size, since the stand-in holds one data set at a time; within a size the three cases take
    // turns, round after round, so that a neighbour's load on the machine meets all three alike. The report
    // takes each case's best round.
    for (const std::int32_t products : sizes) {
        for (int round = 0; round < rounds; ++round) {
            for (const auto& [name, side] :
                 {std::pair{kLibrary, Side::library}, std::pair{kFloorCached, Side::floorCached},
                  std::pair{kFloorLookedUp, Side::floorLookedUp}}) {
                const std::string fullName = std::string(name) + "/" + std::to_string(products);
                auto* b = benchmark::RegisterBenchmark(fullName.c_str(), Session, &bench, side, products);
                b->Unit(benchmark::kMillisecond)->UseRealTime();
                if (smoke) {
                    b->Iterations(1);
                } else {
                    b->MinTime(1.0);
                }
            }
        }
    }
}

}  // namespace hollin::bench
