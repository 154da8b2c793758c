// The process's resources over POSIX and /proc, which the kernel-call stand-in does not supply.
#include "platform/ProcessResources.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace hollin::platform {

namespace {

// Four times this much is what a leak of one page per cycle reaches in a thousand cycles.
constexpr long long kMemoryTolerance = 1024LL * 1024;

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

}  // namespace

std::vector<ProcessResource> MeasureProcessResources(Measures which) {
    std::vector<ProcessResource> resources;
    if (which == Measures::all) resources.push_back({"open file descriptors", OpenFileDescriptors(), 0});
    resources.push_back({"loaded modules", static_cast<long long>(LoadedModuleCount()), 0});
    if (which == Measures::all) resources.push_back({"resident set bytes", ResidentSet(), kMemoryTolerance});
    return resources;
}

ResourceHold::ResourceHold(long long bytes, const std::string& libraryPath)
    : memory(static_cast<std::size_t>(bytes), '\1') {
    const int descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) throw std::runtime_error("cannot open /dev/null");
    held.push_back(reinterpret_cast<void*>(static_cast<std::intptr_t>(descriptor)));
    module = LoadModule(libraryPath);
    if (!module) {
        close(descriptor);
        throw std::runtime_error("cannot load " + libraryPath + ": " + LastErrorText());
    }
}

ResourceHold::~ResourceHold() {
    module.reset();
    close(static_cast<int>(reinterpret_cast<std::intptr_t>(held[0])));
}

const bool kLibraryLeavesAtUnload = false;

}  // namespace hollin::platform
