// Single calls of the diagnostics that the library makes on its hot paths, through the static core: a
// rejected LogMessage (what every missing value costs), ResultCodeText, and MessageFormatHash per byte.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/Cases.h"
#include "bench/CountingMalloc.h"
#include "diagnostics/Logger.h"
#include "diagnostics/ResultCodes.h"

namespace hollin::bench {

namespace {

// A rejected call exactly as ReadDomainValue makes it for a missing value.
void RejectedLog(benchmark::State& state, Logger* logger) {
    Logger* const previousLogger = activeLogger;
    const std::int32_t previousThreshold = logThreshold;
    activeLogger = logger;
    logThreshold = 2;  // below the level 5 of the call
    const char* key = "UpdaterVersion";
    const char* domain = "TarselStudio2024.0000002A";
    HeapCount heap;
    for (auto _ : state) {
        benchmark::DoNotOptimize(key);
        benchmark::DoNotOptimize(domain);
        LogMessage("QRBService", 5, nullptr, "No value for key [%s] in hive [%s] in %s.", key, domain, "master");
    }
    const HeapTally tally = heap.Stop();
    activeLogger = previousLogger;
    logThreshold = previousThreshold;
    state.counters["allocs_per_call"] =
        static_cast<double>(tally.allocations) / static_cast<double>(state.iterations());
}

void ResultCodeTexts(benchmark::State& state) {
    // Known codes, unknown ones and negative ones, in an order the branch predictor cannot learn quickly.
    constexpr std::int32_t kCodes[16] = {0, 8, -1, 4, 17, 9, 18, 3, 12, -7, 5, 1, 1000, 16, 2, 8};
    std::uint32_t i = 0;
    HeapCount heap;
    for (auto _ : state) {
        const char* text = ResultCodeText(kCodes[i++ & 15]);
        benchmark::DoNotOptimize(text);
    }
    const HeapTally tally = heap.Stop();
    state.counters["allocs_per_call"] =
        static_cast<double>(tally.allocations) / static_cast<double>(state.iterations());
}

void HashPerByte(benchmark::State& state) {
    const auto length = static_cast<std::size_t>(state.range(0));
    std::string text;
    const std::string message = "Failed to read value for key [%s] in hive [%s]: %s\xE9";
    while (text.size() < length) text += message;
    text.resize(length);
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.data());
        const std::int32_t hash = MessageFormatHash(text.data(), text.size());
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

void RegisterCallCases(bool smoke) {
    static Logger emptyLogger;  // installed but silent: the level is above the threshold
    auto finish = [smoke](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kNanosecond);
        if (smoke) b->Iterations(1);
    };
    finish(benchmark::RegisterBenchmark(kRejectedNoLogger, RejectedLog, nullptr));
    finish(benchmark::RegisterBenchmark(kRejectedAboveThreshold, RejectedLog, &emptyLogger));
    finish(benchmark::RegisterBenchmark(kResultCodeText, ResultCodeTexts));
    finish(benchmark::RegisterBenchmark(kMessageFormatHash, HashPerByte)->Arg(45)->Arg(4096));
}

}  // namespace hollin::bench
