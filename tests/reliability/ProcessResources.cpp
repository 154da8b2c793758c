#include "ProcessResources.h"

#include <cstdint>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
// after windows.h, which it needs
#include <psapi.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <fstream>
#endif

namespace hollin::reliability {

namespace {

// Four times this much is what a leak of one page per cycle reaches in a thousand cycles.
constexpr long long kMemoryTolerance = 1024LL * 1024;

}  // namespace

#ifdef _WIN32
std::size_t LoadedModuleCount() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snapshot == INVALID_HANDLE_VALUE) throw std::runtime_error("no module snapshot");
    std::size_t count = 0;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) ++count;
    CloseHandle(snapshot);
    return count;
}

std::pair<const void*, const void*> ModuleRange(const void*) { return {nullptr, nullptr}; }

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

std::wstring Wide(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
    wide.resize(wide.size() - 1);
    return wide;
}

}  // namespace

std::vector<ProcessResource> MeasureProcessResources() {
    return {{"next free TLS index", NextTlsIndex(), 0},
            {"open handles", OpenHandles(), 0},
            {"loaded modules", static_cast<long long>(LoadedModuleCount()), 0},
            {"working set bytes", WorkingSet(), kMemoryTolerance}};
}

ResourceHold::ResourceHold(long long bytes, const std::string& libraryPath)
    : memory(static_cast<std::size_t>(bytes), '\1') {
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) throw std::runtime_error("no TLS index left");
    held.push_back(reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)));
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) throw std::runtime_error("cannot create an event");
    held.push_back(event);
    HMODULE module = LoadLibraryW(Wide(libraryPath).c_str());
    if (module == nullptr) throw std::runtime_error("cannot load " + libraryPath);
    held.push_back(module);
}

ResourceHold::~ResourceHold() {
    if (held.size() > 2) FreeLibrary(static_cast<HMODULE>(held[2]));
    if (held.size() > 1) CloseHandle(held[1]);
    if (!held.empty()) TlsFree(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(held[0])));
}

LoadedLibrary::LoadedLibrary(const std::string& path) {
    module = LoadLibraryW(Wide(path).c_str());
    if (module == nullptr) {
        throw std::runtime_error("cannot load " + path + ": system error " + std::to_string(GetLastError()));
    }
}

LoadedLibrary::~LoadedLibrary() { FreeLibrary(static_cast<HMODULE>(module)); }

LoadedLibrary::Address LoadedLibrary::ExportAddress(const char* name) const {
    const FARPROC address = GetProcAddress(static_cast<HMODULE>(module), name);
    if (address == nullptr) throw std::runtime_error(std::string("no export ") + name);
    return reinterpret_cast<Address>(address);
}

bool IsModuleInProcess(const std::string& path) { return GetModuleHandleW(Wide(path).c_str()) != nullptr; }

const bool kLibraryLeavesAtUnload = true;
#else
std::size_t LoadedModuleCount() {
    std::size_t count = 0;
    dl_iterate_phdr(
        [](dl_phdr_info*, std::size_t, void* data) {
            ++*static_cast<std::size_t*>(data);
            return 0;
        },
        &count);
    return count;
}

std::pair<const void*, const void*> ModuleRange(const void* address) {
    struct Search {
        std::uintptr_t address;
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
    } search{reinterpret_cast<std::uintptr_t>(address)};
    dl_iterate_phdr(
        [](dl_phdr_info* module, std::size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            std::uintptr_t begin = UINTPTR_MAX;
            std::uintptr_t end = 0;
            for (ElfW(Half) i = 0; i < module->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = module->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD) continue;
                const std::uintptr_t start = module->dlpi_addr + segment.p_vaddr;
                begin = start < begin ? start : begin;
                end = start + segment.p_memsz > end ? start + segment.p_memsz : end;
            }
            if (s.address < begin || s.address >= end) return 0;
            s.begin = begin;
            s.end = end;
            return 1;
        },
        &search);
    return {reinterpret_cast<const void*>(search.begin), reinterpret_cast<const void*>(search.end)};
}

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

}  // namespace

std::vector<ProcessResource> MeasureProcessResources() {
    return {{"open file descriptors", OpenFileDescriptors(), 0},
            {"loaded modules", static_cast<long long>(LoadedModuleCount()), 0},
            {"resident set bytes", ResidentSet(), kMemoryTolerance}};
}

ResourceHold::ResourceHold(long long bytes, const std::string& libraryPath)
    : memory(static_cast<std::size_t>(bytes), '\1') {
    const int descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) throw std::runtime_error("cannot open /dev/null");
    held.push_back(reinterpret_cast<void*>(static_cast<std::intptr_t>(descriptor)));
    void* module = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) throw std::runtime_error("cannot load " + libraryPath + ": " + dlerror());
    held.push_back(module);
}

ResourceHold::~ResourceHold() {
    if (held.size() > 1) dlclose(held[1]);
    if (!held.empty()) close(static_cast<int>(reinterpret_cast<std::intptr_t>(held[0])));
}

LoadedLibrary::LoadedLibrary(const std::string& path) {
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) throw std::runtime_error("cannot load " + path + ": " + dlerror());
}

LoadedLibrary::~LoadedLibrary() { dlclose(module); }

LoadedLibrary::Address LoadedLibrary::ExportAddress(const char* name) const {
    void* address = dlsym(module, name);
    if (address == nullptr) throw std::runtime_error(std::string("no export ") + name);
    return reinterpret_cast<Address>(address);
}

bool IsModuleInProcess(const std::string& path) {
    void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (module != nullptr) dlclose(module);
    return module != nullptr;
}

const bool kLibraryLeavesAtUnload = false;
#endif

}  // namespace hollin::reliability
