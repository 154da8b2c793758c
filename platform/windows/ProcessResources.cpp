#include "platform/ProcessResources.h"
// after windows.h (platform/kernel.h), which it needs
#include <psapi.h>

#include <cstdint>
#include <stdexcept>

#include "platform/windows/UniqueHandle.h"

namespace hollin::platform {

namespace {

// Four times this much is what a leak of one page per cycle reaches in a thousand cycles.
constexpr long long kMemoryTolerance = 1024LL * 1024;

long long NextTlsIndex() {
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) return -1;
    TlsFree(index);
    return index;
}

// Fiber-local slots are a resource of their own (a process has 4080 under Wine, 128 on older Windows): the
// thread primitives of our DLLs keep their keys in them.
long long NextFlsIndex() {
    const DWORD index = FlsAlloc(nullptr);
    if (index == FLS_OUT_OF_INDEXES) return -1;
    FlsFree(index);
    return index;
}

// Handle values are multiples of four handed out lowest first; the count stops after a long run of values
// that are not handles.
long long OpenHandles() {
    constexpr std::uintptr_t kRunAfterLast = std::uintptr_t{4} * 4096;
    long long count = 0;
    std::uintptr_t last = 0;
    for (std::uintptr_t value = 4; value <= last + kRunAfterLast; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) == 0) continue;
        ++count;
        last = value;
    }
    return count;
}

long long WorkingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) == 0) return -1;
    return static_cast<long long>(counters.WorkingSetSize);
}

}  // namespace

std::vector<ProcessResource> MeasureProcessResources(Measures which) {
    std::vector<ProcessResource> resources = {{"next free TLS index", NextTlsIndex(), 0},
                                              {"next free FLS index", NextFlsIndex(), 0}};
    if (which == Measures::all) resources.push_back({"open handles", OpenHandles(), 0});
    resources.push_back({"loaded modules", static_cast<long long>(LoadedModuleCount()), 0});
    if (which == Measures::all) resources.push_back({"working set bytes", WorkingSet(), kMemoryTolerance});
    return resources;
}

ResourceHold::ResourceHold(long long bytes, const std::string& libraryPath)
    : memory(static_cast<std::size_t>(bytes), '\1') {
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) throw std::runtime_error("no TLS index left");
    held.push_back(reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)));
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));  // closed here until the hold is whole
    if (!event) {
        TlsFree(index);
        throw std::runtime_error("cannot create an event");
    }
    held.push_back(event.get());
    const DWORD slot = FlsAlloc(nullptr);
    if (slot == FLS_OUT_OF_INDEXES) {
        TlsFree(index);
        throw std::runtime_error("no FLS index left");
    }
    held.push_back(reinterpret_cast<void*>(static_cast<std::uintptr_t>(slot)));
    module = LoadModule(libraryPath);
    if (!module) {
        FlsFree(slot);
        TlsFree(index);
        throw std::runtime_error("cannot load " + libraryPath + ": " + LastErrorText());
    }
    held[1] = event.release();  // from here on the destructor closes it
}

ResourceHold::~ResourceHold() {
    module.reset();
    FlsFree(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(held[2])));
    UniqueHandle(held[1]).reset();  // the event
    TlsFree(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(held[0])));
}

const bool kLibraryLeavesAtUnload = true;

}  // namespace hollin::platform
