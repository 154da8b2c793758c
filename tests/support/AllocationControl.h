// Control of the replaced global allocator that every test executable linking hollin_allocation_control
// gets: count the allocations of this thread, and make the k-th of them fail.
#pragma once

#include <cstddef>

namespace hollin::testkit {

class ArmedAllocations {
public:
    // failAt 0 only counts; failAt k makes the k-th allocation from now fail (throwing new throws
    // std::bad_alloc, nothrow new gives null). Only allocations of the constructing thread count.
    explicit ArmedAllocations(std::size_t failAt = 0);
    ~ArmedAllocations();
    ArmedAllocations(const ArmedAllocations&) = delete;
    ArmedAllocations& operator=(const ArmedAllocations&) = delete;

    std::size_t Count() const;  // allocations asked for while armed, the failed one included
    bool FailureHappened() const;
    // Bytes allocated and not yet released while armed (blocks released later still count down).
    static long long BytesInUse();
    // Allocations asked for by code in [begin, end) are neither counted nor failed, nor are their bytes in
    // use: another module's own heap use, as a DLL with its own runtime has on Windows. Null and null: none.
    static void IgnoreCallersIn(const void* begin, const void* end);
};

}  // namespace hollin::testkit
