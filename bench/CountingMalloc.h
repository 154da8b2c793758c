// A malloc interposer in the benchmark executable: it sees every heap block of the process, the shared
// library's and the stand-in's included, since the executable's malloc comes first in symbol look-up.
// Counting is off unless a HeapCount is alive; off, malloc costs one well-predicted branch more.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hollin::bench {

struct HeapTally {
    std::uint64_t allocations = 0;  // malloc, calloc, realloc and aligned allocations
    std::uint64_t bytes = 0;        // bytes asked for
    std::int64_t peakGrowth = 0;    // highest bytes in use (usable sizes) above the level at the start
};

// Counts the calling thread's allocations from construction to Stop (or destruction). One at a time.
class HeapCount {
public:
    HeapCount();
    ~HeapCount();
    HeapCount(const HeapCount&) = delete;
    HeapCount& operator=(const HeapCount&) = delete;

    HeapTally Now() const;  // so far
    HeapTally Stop();       // so far, and no more counting

private:
    const HeapTally* counted;
};

}  // namespace hollin::bench
