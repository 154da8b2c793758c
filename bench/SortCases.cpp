// The product codes' ordering: ProductCodes::Insert over GUID-like codes in random order with one in twenty
// listed twice, as a Master store lists them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/Cases.h"
#include "session/ProductCodes.h"

namespace hollin::bench {

namespace {

std::vector<std::string> GuidCodes(std::int32_t count) {
    std::mt19937_64 random(20261223);
    std::vector<std::string> codes;
    codes.reserve(static_cast<std::size_t>(count));
    char text[64];
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint64_t a = random();
        const std::uint64_t b = random();
        std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(a >> 32),
                      static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                      static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
        codes.emplace_back(text);
        if (i % 20 == 0) codes.push_back(codes[random() % codes.size()]);  // listed twice
    }
    std::shuffle(codes.begin(), codes.end(), random);
    return codes;
}

// The list as the database library hands it out: pointers to its texts, ended by a null pointer.
std::vector<const char*> AsList(const std::vector<std::string>& codes) {
    std::vector<const char*> list;
    list.reserve(codes.size() + 1);
    for (const std::string& code : codes) list.push_back(code.c_str());
    list.push_back(nullptr);
    return list;
}

void Insert(benchmark::State& state) {
    const std::vector<std::string> codes = GuidCodes(static_cast<std::int32_t>(state.range(0)));
    const std::vector<const char*> list = AsList(codes);
    for (auto _ : state) {
        ProductCodes productCodes;
        productCodes.Insert(list.data());
        benchmark::DoNotOptimize(productCodes.size());
    }
    state.counters["codes"] = static_cast<double>(codes.size());
}

}  // namespace

void RegisterSortCases(bool smoke) {
    auto finish = [&](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMicrosecond);
        if (smoke) {
            b->Iterations(1);
        } else {
            b->Repetitions(5)->ReportAggregatesOnly(false);
        }
        for (const std::int64_t n : {10000, 100000, 1000000}) b->Arg(smoke ? 100 : n);
    };
    finish(benchmark::RegisterBenchmark(kSortInsert, Insert));
}

}  // namespace hollin::bench
