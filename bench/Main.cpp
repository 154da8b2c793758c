// hollin_bench: whole sessions against the floors, and the library's hot diagnostics calls.
//
//   hollin_bench [--sizes=100,10000,...] [--rounds=5] [--report=DIR] [--smoke] [--library=PATH]
//                [--standin=PATH] [--profile=library|floor1|floor2] [Google Benchmark flags]
//
// --report writes DIR/latest.md (the tables and how they meet the targets) and DIR/latest.dat (ns per
// product against N, for the plot). --smoke runs each case once over 100 products and fails when a case
// fails: a session that returns other records than the floors, or a library that does not load. --profile
// runs only that side's sessions, `rounds` at each size, for a profiler or an instruction count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/Cases.h"
#include "bench/Options.h"
#include "bench/Sessions.h"

namespace hollin::bench {

namespace {

struct Options : CommonOptions {
    Options() : CommonOptions(HOLLIN_BENCH_LIBRARY, HOLLIN_BENCH_STANDIN) {}
    std::string reportDirectory;
};

// Takes our flags out of argv and leaves Google Benchmark's.
Options ParseOptions(int& argc, char** argv) {
    Options options;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (TakeCommonOption(argv[i], options)) continue;
        std::string value;
        if (TakeValue(argv[i], "--report", value)) {
            options.reportDirectory = value;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return options;
}

// Shows the runs as usual and keeps them for the report.
class KeepingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) kept.push_back(run);
            if (run.error_occurred) ++failures;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::vector<Run> kept;
    int failures = 0;
};

using Run = benchmark::BenchmarkReporter::Run;

double NsPerIteration(const Run& run) { return run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations); }

// The median run of a case, which runs once per round; null when it did not run. The median, not the
// fastest: a neighbour's load on a shared machine slows some rounds of every case, and a lucky round of one
// case would skew the ratios more than a slow one.
const Run* Find(const std::vector<Run>& runs, const std::string& name) {
    std::vector<const Run*> found;
    for (const Run& run : runs) {
        // The name as registered, without what Google Benchmark appends (min_time, real_time, ...).
        const std::string registered =
            run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
        if (registered == name && !run.error_occurred) found.push_back(&run);
    }
    if (found.empty()) return nullptr;
    std::sort(found.begin(), found.end(),
              [](const Run* a, const Run* b) { return NsPerIteration(*a) < NsPerIteration(*b); });
    return found[(found.size() - 1) / 2];
}

double Counter(const Run& run, const char* name) {
    const auto found = run.counters.find(name);
    return found == run.counters.end() ? 0.0 : found->second.value;
}

double NsPerProduct(const Run& run) { return NsPerIteration(run) / Counter(run, "products"); }

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string WithSpaces(std::int64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}

std::string CpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
        }
    }
    return "unknown CPU";
}

std::string Today() {
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&now));
    return text;
}

std::string Verdict(bool met) { return met ? "met" : "**missed**"; }

// Nanoseconds per product of each round of a case, in the order the rounds ran.
std::vector<double> Rounds(const std::vector<Run>& runs, const std::string& name) {
    std::vector<double> rounds;
    for (const Run& run : runs) {
        const std::string registered =
            run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
        if (registered == name && !run.error_occurred) rounds.push_back(NsPerProduct(run));
    }
    return rounds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One size: medians over the rounds. The library and floor 2 of a round run back to back, so their ratio and
// difference are taken round by round before the median: a machine that is slower for a while slows both.
struct SizeRow {
    std::int32_t products = 0;
    const Run* library = nullptr;  // the median run, for its counters
    const Run* lookedUp = nullptr;
    double libraryNs = 0;
    double cachedNs = 0;
    double lookedUpNs = 0;
    double ratio = 0;    // library / floor 2
    double ownCost = 0;  // library - floor 2
};

std::optional<SizeRow> SizeRowOf(const std::vector<Run>& runs, std::int32_t products) {
    const std::string suffix = "/" + std::to_string(products);
    const std::vector<double> library = Rounds(runs, kLibrary + suffix);
    const std::vector<double> cached = Rounds(runs, kFloorCached + suffix);
    const std::vector<double> lookedUp = Rounds(runs, kFloorLookedUp + suffix);
    if (library.empty() || cached.empty() || library.size() != lookedUp.size()) return std::nullopt;
    SizeRow row;
    row.products = products;
    row.library = Find(runs, kLibrary + suffix);
    row.lookedUp = Find(runs, kFloorLookedUp + suffix);
    row.libraryNs = Median(library);
    row.cachedNs = Median(cached);
    row.lookedUpNs = Median(lookedUp);
    std::vector<double> ratios;
    std::vector<double> differences;
    for (std::size_t i = 0; i < library.size(); ++i) {
        ratios.push_back(library[i] / lookedUp[i]);
        differences.push_back(library[i] - lookedUp[i]);
    }
    row.ratio = Median(ratios);
    row.ownCost = Median(differences);
    return row;
}

void WriteReport(const Options& options, const std::vector<Run>& runs) {
    std::vector<SizeRow> rows;
    for (const std::int32_t n : options.sizes) {
        if (const std::optional<SizeRow> row = SizeRowOf(runs, n)) rows.push_back(*row);
    }

    std::ostringstream md;
    md << "Machine: " << std::thread::hardware_concurrency() << " CPUs (nproc), " << CpuModel() << "; " << Today()
       << "; GCC " << __VERSION__ << ", " << HOLLIN_BENCH_BUILD_TYPE << " build.\n\n";
    md << "| products | library | floor 1 | floor 2 | library / floor 2 | library - floor 2 | allocations per returned "
          "product: library session / hollin_GetNext / floors | library peak heap bytes per product |\n";
    md << "|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    std::ofstream dat(options.reportDirectory + "/latest.dat");
    dat << "# products library floor1 floor2 (ns per product)\n";
    // hollin_GetNext's allocations beyond the floors', per session: the working values' buffers growing once.
    double extraAllocationsPerSession = 0;
    for (const SizeRow& row : rows) {
        const double nextAllocations = Counter(*row.library, "next_allocs_per_returned");
        const double floorAllocations = Counter(*row.lookedUp, "allocs_per_returned");
        md << "| " << WithSpaces(row.products) << " | " << Fixed(row.libraryNs, 0) << " | " << Fixed(row.cachedNs, 0)
           << " | " << Fixed(row.lookedUpNs, 0) << " | " << Fixed(row.ratio, 2) << " | " << Fixed(row.ownCost, 0)
           << " | " << Fixed(Counter(*row.library, "allocs_per_returned"), 2) << " / " << Fixed(nextAllocations, 2)
           << " / " << Fixed(floorAllocations, 2) << " | " << Fixed(Counter(*row.library, "peak_bytes_per_product"), 0)
           << " |\n";
        dat << row.products << ' ' << row.libraryNs << ' ' << row.cachedNs << ' ' << row.lookedUpNs << '\n';
        extraAllocationsPerSession = std::max(extraAllocationsPerSession,
                                              (nextAllocations - floorAllocations) * Counter(*row.library, "returned"));
    }
    md << "\nNanoseconds per product, the median of " << options.rounds
       << " rounds (the ratio and the difference taken round by round). Whole sessions (open with the collection of "
          "codes, enumerate to the end, close) over N "
          "generated products, about four in five returned. Floor 1: the same database calls through pointers "
          "resolved once; floor 2: the same with the last error cleared and a look-up by name (dlsym) before every "
          "call, as the library resolves every call. "
          "Both floors also make the record copies that every caller gets, and keep a text of the database library "
          "only as their own copy, as its interface asks of every caller (the product codes of each session's listing "
          "copied into one block, in an order found outside the timing; each update domain, update id and display "
          "name before the next call). Allocations are "
          "counted by a malloc "
          "interposer in the benchmark program; peak is the highest heap growth during the session.\n";

    md << "\n| call | ns per call | allocations per call |\n|---|---:|---:|\n";
    std::optional<double> worstRejected;
    bool rejectedAllocates = false;
    for (const char* name : {kRejectedNoLogger, kRejectedAboveThreshold, kResultCodeText}) {
        const Run* run = Find(runs, name);
        if (run == nullptr) continue;
        md << "| " << name << " | " << Fixed(NsPerIteration(*run), 2) << " | "
           << Fixed(Counter(*run, "allocs_per_call"), 2) << " |\n";
        if (std::strcmp(name, kResultCodeText) != 0) {
            worstRejected = std::max(worstRejected.value_or(0.0), NsPerIteration(*run));
            rejectedAllocates = rejectedAllocates || Counter(*run, "allocs_per_call") > 0;
        }
    }
    for (const char* bytes : {"45", "4096"}) {
        const Run* run = Find(runs, std::string(kMessageFormatHash) + "/" + bytes);
        if (run == nullptr) continue;
        md << "| " << kMessageFormatHash << ", " << bytes << " bytes | " << Fixed(NsPerIteration(*run), 1) << " ("
           << Fixed(NsPerIteration(*run) / std::stod(bytes), 2) << " per byte) | 0 |\n";
    }

    md << "\n| product codes | ProductCodes::Insert, us | ns per code |\n|---:|---:|---:|\n";
    for (const char* codes : {"10000", "100000", "1000000"}) {
        const Run* insert = Find(runs, std::string(kSortInsert) + "/" + codes);
        if (insert == nullptr) continue;
        md << "| " << WithSpaces(std::stoll(codes)) << " | " << Fixed(NsPerIteration(*insert) / 1000, 0) << " | "
           << Fixed(NsPerIteration(*insert) / Counter(*insert, "codes"), 0) << " |\n";
    }
    md << "\nGUID-like codes in random order, one in twenty listed twice, ordered and copied into one block.\n";

    md << "\nTargets:\n\n";
    std::vector<SizeRow> large;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(large),
                 [](const SizeRow& r) { return r.products >= 10000; });
    if (!large.empty()) {
        const auto spread = [&](auto nsOf) {
            double low = 1e300;
            double high = 0;
            for (const SizeRow& row : large) {
                low = std::min(low, nsOf(row));
                high = std::max(high, nsOf(row));
            }
            return high / low;
        };
        double worstRatio = 0;
        for (const SizeRow& row : large) worstRatio = std::max(worstRatio, row.ratio);
        const double librarySpread = spread([](const SizeRow& r) { return r.libraryNs; });
        md << "- library within 1.3x of floor 2 from 10 000 products up: " << Verdict(worstRatio <= 1.3) << " (worst "
           << Fixed(worstRatio, 2) << "x)\n";
        md << "- library ns per product from 10 000 products up within 1.5x of each other: "
           << Verdict(librarySpread <= 1.5) << " (" << Fixed(librarySpread, 2) << "x; floor 1 "
           << Fixed(spread([](const SizeRow& r) { return r.cachedNs; }), 2) << "x, floor 2 "
           << Fixed(spread([](const SizeRow& r) { return r.lookedUpNs; }), 2)
           << "x); the library's own cost, library - floor 2, from " << Fixed(large.front().ownCost, 0) << " to "
           << Fixed(large.back().ownCost, 0) << " ns per product\n";
    }
    if (worstRejected) {
        md << "- a rejected LogMessage under 2 ns with no allocation: "
           << Verdict(*worstRejected < 2.0 && !rejectedAllocates) << " (" << Fixed(*worstRejected, 2) << " ns)\n";
    }
    if (!rows.empty()) {
        md << "- no allocation that does not hold a copied text: hollin_GetNext allocates per "
              "returned product what the floors do, the record texts, and "
           << Fixed(extraAllocationsPerSession, 0)
           << " blocks more per session at most, as the working values' buffers first grow\n";
    }
    std::ofstream(options.reportDirectory + "/latest.md") << md.str();
}

// --profile: only `rounds` sessions of one side at each size, with nothing of Google Benchmark around them,
// for a profiler or an instruction count to see.
int Profile(Bench& bench, const Options& options) {
    const Side side = *SideNamed(options.profile);
    for (const std::int32_t products : options.sizes) {
        bench.Prepare(products);
        const auto start = std::chrono::steady_clock::now();
        for (int round = 0; round < options.rounds; ++round) benchmark::DoNotOptimize(bench.Run(side).returned);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << options.profile << ", " << products
                  << " products: " << Fixed(seconds * 1e9 / (static_cast<double>(products) * options.rounds), 0)
                  << " ns per product\n";
    }
    return 0;
}

}  // namespace

}  // namespace hollin::bench

int main(int argc, char** argv) {
    using namespace hollin::bench;
    const Options options = ParseOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

    std::optional<Bench> bench;
    try {
        bench.emplace(options.library, options.standin);
        if (!options.profile.empty()) return Profile(*bench, options);
    } catch (const std::exception& error) {
        std::cerr << "hollin_bench: " << error.what() << '\n';
        return 1;
    }
    RegisterSessionCases(*bench, options.sizes, options.rounds, options.smoke);
    RegisterCallCases(options.smoke);
    RegisterSortCases(options.smoke);

    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (!options.reportDirectory.empty()) WriteReport(options, reporter.kept);
    return reporter.failures == 0 ? 0 : 1;
}
