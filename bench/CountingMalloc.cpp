/*
 * Replaces the C allocation functions with wrappers that forward to glibc and, while a flag is up,
 * record each block in one shared tally. HeapCount's constructor zeroes that tally and raises the
 * flag; Stop or the destructor lowers it. Requested bytes add up over the run, while the peak
 * follows usable sizes, which can be read again when a block is freed.
 */
#include "bench/CountingMalloc.h"

#include <malloc.h>

#include <cerrno>
#include <cstdlib>

// glibc's own allocator, under the names it exports for exactly this use.
extern "C" {
void* __libc_malloc(std::size_t size);                           // NOLINT(bugprone-reserved-identifier)
void* __libc_calloc(std::size_t nmemb, std::size_t size);        // NOLINT(bugprone-reserved-identifier)
void* __libc_realloc(void* ptr, std::size_t size);               // NOLINT(bugprone-reserved-identifier)
void* __libc_memalign(std::size_t alignment, std::size_t size);  // NOLINT(bugprone-reserved-identifier)
void __libc_free(void* ptr);                                     // NOLINT(bugprone-reserved-identifier)
}

namespace {

// One thread counts; the benchmarks are single-threaded. Plain variables: no allocation, no guard.
bool counting = false;
hollin::bench::HeapTally tally;
std::int64_t inUse = 0;  // usable bytes of the blocks allocated while counting, less those freed since

void Allocated(void* block, std::size_t size) {
    if (block == nullptr) return;
    ++tally.allocations;
    tally.bytes += size;
    inUse += static_cast<std::int64_t>(malloc_usable_size(block));
    if (inUse > tally.peakGrowth) tally.peakGrowth = inUse;
}

void Freed(void* block) {
    // May take inUse below zero, when a block from before the count is freed; later growth must
    // then make that up before the peak rises.
    if (block != nullptr) inUse -= static_cast<std::int64_t>(malloc_usable_size(block));
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    void* block = __libc_malloc(size);
    if (counting) Allocated(block, size);
    return block;
}

void* calloc(std::size_t nmemb, std::size_t size) {
    void* block = __libc_calloc(nmemb, size);
    // If the product overflows, calloc returns null and Allocated ignores the wrapped size.
    if (counting) Allocated(block, nmemb * size);
    return block;
}

void* realloc(void* ptr, std::size_t size) {
    if (!counting) return __libc_realloc(ptr, size);
    // The old size must be read before realloc can release the block. Growing 24 usable bytes to
    // 40 thus adds 16 to inUse, not 40.
    Freed(ptr);
    void* moved = __libc_realloc(ptr, size);
    // A null result for size 0 is no failure: glibc has freed the block, so the subtraction
    // stands.
    if (moved == nullptr && ptr != nullptr && size != 0) {
        inUse += static_cast<std::int64_t>(malloc_usable_size(ptr));  // the old block stays
        return nullptr;
    }
    Allocated(moved, size);
    return moved;
}

void free(void* ptr) {
    if (counting) Freed(ptr);
    __libc_free(ptr);
}

void* memalign(std::size_t alignment, std::size_t size) {
    void* block = __libc_memalign(alignment, size);
    if (counting) Allocated(block, size);
    return block;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** memptr, std::size_t alignment, std::size_t size) {
    // A power of two shares no bit with its predecessor: 16 & 15 is 0, but 24 & 23 is 16, so 24 is
    // refused.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* block = memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *memptr = block;
    return 0;
}

}  // extern "C"

namespace hollin::bench {

HeapCount::HeapCount() : counted(&tally) {
    tally = HeapTally{};
    inUse = 0;
    counting = true;
}

HeapCount::~HeapCount() { counting = false; }

HeapTally HeapCount::Now() const { return *counted; }

HeapTally HeapCount::Stop() {
    counting = false;
    return *counted;
}

}  // namespace hollin::bench
