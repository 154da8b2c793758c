// hollin_dll_bench: the shipped DLL's whole sessions and its walk against the two floors, built by the same
// toolchain and run in the same process (under Wine here). Google Benchmark is not built for MinGW-w64 on
// this machine, so this driver of our own times the cases: each round runs the library and floor 2 back to
// back (in alternating order) and then floor 1, and every figure is the median over the rounds, the ratios
// taken round by round, so that a neighbour's load slows both sides of a ratio alike.
//
//   hollin_dll_bench [--sizes=100,10000,...] [--rounds=5] [--report=FILE] [--title=TEXT] [--smoke]
//                    [--library=PATH] [--standin=PATH] [--profile=library|floor1|floor2]
//
// --profile runs only that side's sessions, at each size as often as the rounds would, for a profiler.
// --report writes FILE, a Markdown table. --smoke runs each case once over 100 products and fails when the
// library's records differ from the floors' or the library cannot be loaded.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/Options.h"
#include "bench/Sessions.h"
#include "platform/kernel.h"
#include "support/LibraryAllocator.h"

namespace hollin::bench {
namespace {

// The folder of this program, with a slash at the end ("" when the system cannot tell).
std::string ProgramFolder() {
    char path[4096];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return "";
    std::string folder(path, length);
    const std::size_t separator = folder.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : folder.substr(0, separator + 1);
}

struct Options : CommonOptions {
    Options() : CommonOptions(ProgramFolder() + HOLLIN_BENCH_LIBRARY, ProgramFolder() + HOLLIN_BENCH_STANDIN) {}
    std::string report;
    std::string title = HOLLIN_BENCH_TARGET;
};

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (TakeCommonOption(argv[i], options)) continue;
        std::string value;
        if (TakeValue(argv[i], "--report", value)) {
            options.report = value;
        } else if (TakeValue(argv[i], "--title", value)) {
            options.title = value;
        } else {
            std::cerr << "hollin_dll_bench: unknown argument " << argv[i] << '\n';
            return std::nullopt;
        }
    }
    return options;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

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

// Nanoseconds per product of `sessions` whole sessions of one side, and of their walks alone.
struct Sample {
    double sessionNs = 0;
    double walkNs = 0;
};

Sample Time(const Bench& bench, Side side, int sessions) {
    std::uint64_t products = 0;
    double walkSeconds = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < sessions; ++i) {
        const SessionResult result = bench.Run(side, false, true);
        walkSeconds += result.walkSeconds;
        products += static_cast<std::uint64_t>(bench.Count());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds * 1e9 / static_cast<double>(products), walkSeconds * 1e9 / static_cast<double>(products)};
}

struct Row {
    std::int32_t products = 0;
    int rounds = 0;
    double library = 0;
    double cached = 0;
    double lookedUp = 0;
    double ratio = 0;  // library / floor 2, whole sessions
    double libraryWalk = 0;
    double lookedUpWalk = 0;
    double walkRatio = 0;  // library / floor 2, walks
    // Heap calls (malloc, calloc, realloc) of the DLL per returned product, over a session and over its
    // walk; the floors' are the record copies they make.
    double sessionHeapCalls = 0;
    double walkHeapCalls = 0;
    double floorHeapCalls = 0;
};

// One session of the library, its records digested and the DLL's own heap calls counted through its import
// table, per returned product, over the whole session and over its walk.
SessionResult CountedSession(const Bench& bench, Row& row) {
    const testkit::LibraryAllocator allocator(bench.LibraryModule());
    SessionResult result;
    result.digesting = true;
    bench.Open();
    const std::size_t afterOpen = allocator.Calls();
    UpdateRecord record{};
    while (bench.Next(record)) result.Add(record);
    const std::size_t afterWalk = allocator.Calls();
    bench.Close();
    const std::size_t total = allocator.Calls();
    const double perProduct = result.returned > 0 ? 1.0 / static_cast<double>(result.returned) : 0.0;
    row.sessionHeapCalls = static_cast<double>(total) * perProduct;
    row.walkHeapCalls = static_cast<double>(afterWalk - afterOpen) * perProduct;
    return result;
}

// One size: the records compared, then the rounds.
std::optional<Row> Measure(Bench& bench, std::int32_t products, const Options& options) {
    bench.Prepare(products);
    Row row;
    const SessionResult library = CountedSession(bench, row);
    // Floor 1 runs the very code of floor 2 through other pointers: its records are floor 2's.
    const SessionResult lookedUp = bench.FloorLookedUp(true);
    row.floorHeapCalls =
        static_cast<double>(lookedUp.texts) / static_cast<double>(std::max<std::size_t>(1, lookedUp.returned));
    if (library.returned != lookedUp.returned || library.digest != lookedUp.digest) {
        std::cerr << "hollin_dll_bench: at " << products << " products the library returned " << library.returned
                  << " records, the floors " << lookedUp.returned
                  << (library.digest != lookedUp.digest ? ", with other texts" : "") << '\n';
        return std::nullopt;
    }
    // About 30 000 products per sample (at least one session): long enough for the clock, short enough that
    // many rounds fit, whose median a neighbour's burst of load does not move.
    const int sessions = options.smoke ? 1 : std::max(1, 30000 / std::max(1, products));
    // A session of a million products takes seconds: there, two rounds at most.
    const int rounds = products >= 1000000 ? std::min(options.rounds, 2) : options.rounds;
    if (!options.profile.empty()) {
        const Sample sample = Time(bench, *SideNamed(options.profile), sessions * rounds);
        // Where the DLL lies, for reading a profiler's addresses against its PDB.
        std::cout << options.profile << ", " << products << " products: " << Fixed(sample.sessionNs, 0)
                  << " ns per product; the library at " << static_cast<const void*>(bench.LibraryModule()) << '\n';
        return std::nullopt;
    }
    std::vector<double> librarySessions;
    std::vector<double> cachedSessions;
    std::vector<double> lookedUpSessions;
    std::vector<double> libraryWalks;
    std::vector<double> lookedUpWalks;
    std::vector<double> ratios;
    std::vector<double> walkRatios;
    for (int round = 0; round < rounds; ++round) {
        Sample own;
        Sample floor;
        if (round % 2 == 0) {
            own = Time(bench, Side::library, sessions);
            floor = Time(bench, Side::floorLookedUp, sessions);
        } else {
            floor = Time(bench, Side::floorLookedUp, sessions);
            own = Time(bench, Side::library, sessions);
        }
        const Sample cachedSample = Time(bench, Side::floorCached, sessions);
        librarySessions.push_back(own.sessionNs);
        lookedUpSessions.push_back(floor.sessionNs);
        cachedSessions.push_back(cachedSample.sessionNs);
        libraryWalks.push_back(own.walkNs);
        lookedUpWalks.push_back(floor.walkNs);
        ratios.push_back(own.sessionNs / floor.sessionNs);
        walkRatios.push_back(own.walkNs / floor.walkNs);
    }
    row.products = products;
    row.rounds = rounds;
    row.library = Median(librarySessions);
    row.cached = Median(cachedSessions);
    row.lookedUp = Median(lookedUpSessions);
    row.ratio = Median(ratios);
    row.libraryWalk = Median(libraryWalks);
    row.lookedUpWalk = Median(lookedUpWalks);
    row.walkRatio = Median(walkRatios);
    return row;
}

std::string Table(const Options& options, const std::vector<Row>& rows) {
    std::ostringstream md;
    md << options.title << ", nanoseconds per product, median of the rounds:\n\n";
    md << "| products | rounds | library | floor 1 | floor 2 | library / floor 2 | walk: library / floor 2 | walk / "
          "floor 2's "
          "walk | heap calls per returned product: DLL session / hollin_GetNext / floors |\n";
    md << "|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const Row& row : rows) {
        md << "| " << WithSpaces(row.products) << " | " << row.rounds << " | " << Fixed(row.library, 0) << " | "
           << Fixed(row.cached, 0) << " | " << Fixed(row.lookedUp, 0) << " | " << Fixed(row.ratio, 2) << " | "
           << Fixed(row.libraryWalk, 0) << " / " << Fixed(row.lookedUpWalk, 0) << " | " << Fixed(row.walkRatio, 2)
           << " | " << Fixed(row.sessionHeapCalls, 2) << " / " << Fixed(row.walkHeapCalls, 2) << " / "
           << Fixed(row.floorHeapCalls, 2) << " |\n";
    }
    return md.str();
}

}  // namespace
}  // namespace hollin::bench

int main(int argc, char** argv) {
    using namespace hollin::bench;
    const std::optional<Options> options = ParseOptions(argc, argv);
    if (!options) return 2;
    try {
        Bench bench(options->library, options->standin);
        std::vector<Row> rows;
        for (const std::int32_t products : options->sizes) {
            const std::optional<Row> row = Measure(bench, products, *options);
            if (!options->profile.empty()) continue;
            if (!row) return 1;
            rows.push_back(*row);
            std::cout << Table(*options, {*row}) << std::flush;
        }
        if (!options->profile.empty()) return 0;
        const std::string table = Table(*options, rows);
        if (!options->report.empty()) std::ofstream(options->report) << table;
        std::cout << '\n' << table;
    } catch (const std::exception& error) {
        std::cerr << "hollin_dll_bench: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
