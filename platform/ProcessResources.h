// What a process runs out of when a library it loads and unloads again and again keeps something back,
// counted the way each system lets a test count it (tests only).
//
// On Windows: the next TLS index TlsAlloc hands out (a process has 1088), the next fiber-local (FLS) index
// FlsAlloc hands out, the handles open in the process, the modules loaded, the working set. Natively: the open file
// descriptors, the modules mapped, the resident set. Wine's GetProcessHandleCount says 0 whatever is open, so handles
// are counted by asking the system about each possible handle value.
#pragma once

#include <string>
#include <vector>

#include "platform/Module.h"

namespace hollin::platform {

struct ProcessResource {
    std::string name;
    long long value = 0;  // -1 when the system cannot tell
    // How far the value may move over many cycles and still be flat: 0 for counts, some pages for memory.
    long long tolerance = 0;
};

// Which measures: all, or only the counts that take next to no time (all but the open handles, natively the file
// descriptors, whose count takes about 0.3 s under Wine: every possible handle value is asked about).
enum class Measures : bool { all, quickCounts };

// The process's resources now, always in the same order.
std::vector<ProcessResource> MeasureProcessResources(Measures which = Measures::all);

// Takes one more of each counted resource (the library at `libraryPath`, not yet loaded, for the modules), and
// gives it back when it goes; `bytes` of memory are touched. The measures must see it: that is what shows that
// they can see a leak. Throws std::runtime_error when a resource cannot be had.
class ResourceHold {
public:
    ResourceHold(long long bytes, const std::string& libraryPath);
    ResourceHold(const ResourceHold&) = delete;
    ResourceHold& operator=(const ResourceHold&) = delete;
    ~ResourceHold();

private:
    std::vector<void*> held;  // the system's own handles of what is held besides the module, in the order taken
    UniqueModule module;
    std::vector<char> memory;
};

// Whether the last FreeLibrary of the shipped library takes it out of the process. Natively it stays from its
// first session on: glibc keeps a library loaded while a thread holds one of its thread_local objects that has
// a destructor, and the kernel calls' stand-in keeps the loader's last text in one.
extern const bool kLibraryLeavesAtUnload;

}  // namespace hollin::platform
