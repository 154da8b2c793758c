// A loaded DLL's own calls of the C runtime's allocator and of the system's heap, taken over by the test program
// (Windows only): the entries of malloc, calloc, realloc and free, and of HeapAlloc, HeapReAlloc, HeapFree,
// LocalFree and FormatMessageW (whose allocated buffers the caller gives to LocalFree) that the DLL imports, in
// its import address table, are pointed at functions of the test, which count the calls of the C runtime's
// allocator, can make the k-th fail, and count the blocks the DLL holds of each. The entries are
// found by walking the import directory of the loaded module, so that it does not matter which linker made it;
// the C++ runtime that a DLL links statically allocates through them (operator new, the exception objects,
// emulated thread-local storage).
#pragma once

#include <cstddef>

#include "platform/kernel.h"

namespace hollin::testkit {

class LibraryAllocator {
public:
    // Takes over the allocator entries of `library`; one object at a time in a process. Throws
    // std::runtime_error when the module imports no malloc or an entry cannot be written.
    explicit LibraryAllocator(HMODULE library);
    // Puts the entries back, unless the module has left the process (then there is nothing to put back).
    ~LibraryAllocator();
    LibraryAllocator(const LibraryAllocator&) = delete;
    LibraryAllocator& operator=(const LibraryAllocator&) = delete;

    // From now on the k-th call of malloc, calloc or realloc gives null (errno ENOMEM), the others succeed;
    // 0: none fails. The calls are counted from here.
    void FailAt(std::size_t k);
    // Calls of malloc, calloc and realloc since FailAt, the failed one included.
    std::size_t Calls() const;
    bool FailureHappened() const;
    // Blocks the module got through these entries (since the object was made) and has not freed.
    std::size_t BlocksHeld() const;
    // Blocks the module got from the system's heap functions (since the object was made) and has not given
    // back. These calls are counted, never made to fail.
    std::size_t HeapBlocksHeld() const;

private:
    HMODULE module;
};

}  // namespace hollin::testkit
