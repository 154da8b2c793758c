// What the stand-in's files share: the system's own memory and the thread's last error as the other files
// set it (KernelStandinLastError.cpp holds it).
#pragma once

#include <cstdlib>
#include <new>
#include <string>

#include "platform/kernel.h"

namespace hollin::platform::standin {

// The system's own memory: these calls stand for the kernel's, so they neither use the C++ allocator (which
// tests replace to fail the core's allocations) nor throw; running out shows as a failed call.
template <typename T>
struct SystemAllocator {
    using value_type = T;
    SystemAllocator() = default;
    template <typename U>
    SystemAllocator(const SystemAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (void* block = std::malloc(n * sizeof(T))) return static_cast<T*>(block);
        throw std::bad_alloc();
    }
    void deallocate(T* block, std::size_t) noexcept { std::free(block); }
    friend bool operator==(const SystemAllocator&, const SystemAllocator&) { return true; }
    friend bool operator!=(const SystemAllocator&, const SystemAllocator&) { return false; }
};
using SystemString = std::basic_string<char, std::char_traits<char>, SystemAllocator<char>>;

constexpr DWORD kNotEnoughMemory = 8;  // ERROR_NOT_ENOUGH_MEMORY

// The value alone, keeping any text of the loader's (as the system changes the number a failed call sets).
void SetErrorValue(DWORD error);
// `error`, with the loader's dlerror() text of the failure that set it.
void FailWithLoaderText(DWORD error);
// `error`, with a text of the stand-in's own for a failure that never reached the loader.
void FailWithText(DWORD error, const char* text);

}  // namespace hollin::platform::standin
