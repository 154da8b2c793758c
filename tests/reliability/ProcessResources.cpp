#include "ProcessResources.h"

#include <cstdint>
#include <stdexcept>

// What a test can count differs per system: this file's two halves say how each lets it.
#ifdef _WIN32
#include <windows.h>
// after windows.h, which it needs
#include <psapi.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#endif

namespace hollin::reliability {

namespace {

// Four times this much is what a leak of one page per cycle reaches in a thousand cycles.
constexpr long long kMemoryTolerance = 1024LL * 1024;

}  // namespace

#ifdef _WIN32
namespace {

long long NextTlsIndex() {
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) return -1;
    TlsFree(index);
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

// One more TLS index and one more handle.
std::vector<void*> TakeOneOfEach() {
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) throw std::runtime_error("no TLS index left");
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        TlsFree(index);
        throw std::runtime_error("cannot create an event");
    }
    return {reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)), event};
}

void GiveBack(const std::vector<void*>& held) {
    CloseHandle(held[1]);
    TlsFree(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(held[0])));
}

}  // namespace

std::vector<ProcessResource> MeasureProcessResources() {
    return {{"next free TLS index", NextTlsIndex(), 0},
            {"open handles", OpenHandles(), 0},
            {"loaded modules", static_cast<long long>(platform::LoadedModuleCount()), 0},
            {"working set bytes", WorkingSet(), kMemoryTolerance}};
}

const bool kLibraryLeavesAtUnload = true;
#else
namespace {

long long OpenFileDescriptors() {
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return -1;
    long long count = 0;
    while (readdir(folder) != nullptr) ++count;
    closedir(folder);
    return count - 3;  // ".", ".." and the folder's own descriptor
}

long long ResidentSet() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0;
    long long resident = -1;
    statm >> size >> resident;
    return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE);
}

// One more file descriptor.
std::vector<void*> TakeOneOfEach() {
    const int descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) throw std::runtime_error("cannot open /dev/null");
    return {reinterpret_cast<void*>(static_cast<std::intptr_t>(descriptor))};
}

void GiveBack(const std::vector<void*>& held) { close(static_cast<int>(reinterpret_cast<std::intptr_t>(held[0]))); }

}  // namespace

std::vector<ProcessResource> MeasureProcessResources() {
    return {{"open file descriptors", OpenFileDescriptors(), 0},
            {"loaded modules", static_cast<long long>(platform::LoadedModuleCount()), 0},
            {"resident set bytes", ResidentSet(), kMemoryTolerance}};
}

const bool kLibraryLeavesAtUnload = false;
#endif

ResourceHold::ResourceHold(long long bytes, const std::string& libraryPath)
    : held(TakeOneOfEach()), module(platform::LoadModule(libraryPath)), memory(static_cast<std::size_t>(bytes), '\1') {
    if (!module) {
        GiveBack(held);
        throw std::runtime_error("cannot load " + libraryPath + ": " + platform::LastErrorText());
    }
}

ResourceHold::~ResourceHold() { GiveBack(held); }

}  // namespace hollin::reliability
