#include "platform/Module.h"
// after windows.h (platform/kernel.h), which it needs
#include <tlhelp32.h>

#include <stdexcept>

#include "platform/windows/UniqueHandle.h"

namespace hollin::platform {

UniqueModule LoadModuleFile(const std::string& path) {
    // A name without a folder or drive would be looked for in the system's order.
    return LoadModule(path.find_first_of("\\/:") == std::string::npos && !path.empty() ? ".\\" + path : path);
}

std::size_t LoadedModuleCount() {
    const HANDLE taken = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (taken == INVALID_HANDLE_VALUE) throw std::runtime_error("no module snapshot");
    const UniqueHandle snapshot(taken);
    std::size_t count = 0;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot.get(), &entry); more; more = Module32NextW(snapshot.get(), &entry)) {
        ++count;
    }
    return count;
}

std::pair<const void*, const void*> ModuleRange(const void*) { return {nullptr, nullptr}; }

}  // namespace hollin::platform
