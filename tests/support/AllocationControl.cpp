#include "support/AllocationControl.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

thread_local bool armed = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t failAt = 0;
thread_local bool failed = false;

// Every block carries its size in front, so that the bytes in use can be counted down on release; 0 for
// the blocks of ignored callers, which are not counted at all.
struct alignas(std::max_align_t) Header {
    std::size_t size;
};
long long bytesInUse = 0;
std::uintptr_t ignoredBegin = 0;
std::uintptr_t ignoredEnd = 0;

bool Ignored(const void* caller) {
    const auto address = reinterpret_cast<std::uintptr_t>(caller);
    return address >= ignoredBegin && address < ignoredEnd;
}

void* Allocate(std::size_t size, bool mayThrow, const void* caller) {
    const bool ignored = Ignored(caller);
    if (armed && !ignored) {
        ++allocations;
        if (allocations == failAt) {
            failed = true;
            if (mayThrow) throw std::bad_alloc();
            return nullptr;
        }
    }
    auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + (size == 0 ? 1 : size)));
    if (header == nullptr) {
        if (mayThrow) throw std::bad_alloc();
        return nullptr;
    }
    header->size = ignored ? 0 : size;
    __atomic_add_fetch(&bytesInUse, static_cast<long long>(header->size), __ATOMIC_RELAXED);
    return header + 1;
}

void Release(void* block) noexcept {
    if (block == nullptr) return;
    Header* header = static_cast<Header*>(block) - 1;
    __atomic_sub_fetch(&bytesInUse, static_cast<long long>(header->size), __ATOMIC_RELAXED);
    std::free(header);
}

}  // namespace

namespace hollin::testkit {

ArmedAllocations::ArmedAllocations(std::size_t failAtAllocation) {
    allocations = 0;
    failAt = failAtAllocation;
    failed = false;
    armed = true;
}

ArmedAllocations::~ArmedAllocations() { armed = false; }

// Asked of the armed guard, as what its window saw, though the counts are the thread's.
// NOLINTBEGIN(readability-convert-member-functions-to-static)
std::size_t ArmedAllocations::Count() const { return allocations; }

bool ArmedAllocations::FailureHappened() const { return failed; }
// NOLINTEND(readability-convert-member-functions-to-static)

long long ArmedAllocations::BytesInUse() { return __atomic_load_n(&bytesInUse, __ATOMIC_RELAXED); }

void ArmedAllocations::IgnoreCallersIn(const void* begin, const void* end) {
    ignoredBegin = reinterpret_cast<std::uintptr_t>(begin);
    ignoredEnd = reinterpret_cast<std::uintptr_t>(end);
}

}  // namespace hollin::testkit

// The caller is the code that asked for the block: the return address of the operator itself.
void* operator new(std::size_t size) { return Allocate(size, true, __builtin_return_address(0)); }
void* operator new[](std::size_t size) { return Allocate(size, true, __builtin_return_address(0)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, false, __builtin_return_address(0));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, false, __builtin_return_address(0));
}
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
