// What a process runs out of when a library it loads and unloads again and again keeps something back, counted
// the way each system lets a test count it; the modules in the process, and a library loaded by path for a while.
//
// On Windows: the next TLS index TlsAlloc hands out (a process has 1088), the handles open in the process, the
// working set. Natively: the open file descriptors, the modules mapped, the resident set. Wine's
// GetProcessHandleCount says 0 whatever is open, so handles are counted by asking the system about each
// possible handle value.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace hollin::reliability {

// Modules mapped into the process now.
std::size_t LoadedModuleCount();
// The address range of the module that holds `address`; (null, null) where the system cannot tell.
std::pair<const void*, const void*> ModuleRange(const void* address);

struct ProcessResource {
    std::string name;
    long long value = 0;
    // How far the value may move over many cycles and still be flat: 0 for counts, some pages for memory.
    long long tolerance = 0;
};

// The process's resources now, always in the same order.
std::vector<ProcessResource> MeasureProcessResources();

// Takes one more of each counted resource (the library at `libraryPath`, not yet loaded, for the modules), and
// gives it back when it goes; `bytes` of memory are touched. The measures must see it: that is what shows that
// they can see a leak.
class ResourceHold {
public:
    ResourceHold(long long bytes, const std::string& libraryPath);
    ResourceHold(const ResourceHold&) = delete;
    ResourceHold& operator=(const ResourceHold&) = delete;
    ~ResourceHold();

private:
    std::vector<void*> held;
    std::vector<char> memory;
};

// A library loaded by path (LoadLibraryW on Windows, dlopen natively) until this object goes.
class LoadedLibrary {
public:
    // Throws std::runtime_error with the system's reason when it cannot be loaded.
    explicit LoadedLibrary(const std::string& path);
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    ~LoadedLibrary();

    // An export by name as a function pointer of type Fn; throws std::runtime_error when it is missing.
    template <typename Fn>
    Fn Export(const char* name) const {
        return reinterpret_cast<Fn>(ExportAddress(name));
    }

private:
    using Address = void (*)();
    Address ExportAddress(const char* name) const;

    void* module = nullptr;
};

// Whether a module loaded from this path is in the process now.
bool IsModuleInProcess(const std::string& path);

// Whether unloading the shipped library takes it out of the process. Natively it stays from its first session
// on: glibc keeps a library loaded while a thread holds one of its thread_local objects that has a destructor,
// and the kernel calls' stand-in (platform/posix) keeps the loader's last text in one.
extern const bool kLibraryLeavesAtUnload;

}  // namespace hollin::reliability
