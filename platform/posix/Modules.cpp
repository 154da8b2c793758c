// What the POSIX loader knows of the process's modules, which the kernel-call stand-in does not supply.
#include <link.h>

#include <cstdint>

#include "platform/Module.h"

namespace hollin::platform {

// Puts "./" before a bare name, so "a.so" becomes "./a.so"; an empty path goes on unchanged.
UniqueModule LoadModuleFile(const std::string& path) {
    // A name without a slash would be looked for in the system's order.
    return LoadModule(path.find_first_of("/\\") == std::string::npos && !path.empty() ? "./" + path : path);
}

std::size_t LoadedModuleCount() {
    std::size_t count = 0;
    dl_iterate_phdr(
        [](dl_phdr_info*, std::size_t, void* data) {
            ++*static_cast<std::size_t*>(data);
            // Zero keeps the walk going, so the count covers the whole list.
            return 0;
        },
        &count);
    return count;
}

// The half-open address range of the module around `address`, or two null pointers when no
// module's range holds it.
std::pair<const void*, const void*> ModuleRange(const void* address) {
    struct Search {
        std::uintptr_t address;
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
    } search{reinterpret_cast<std::uintptr_t>(address)};
    dl_iterate_phdr(
        [](dl_phdr_info* module, std::size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            // Starting from the extremes, a module without PT_LOAD segments keeps an empty range
            // and cannot match.
            std::uintptr_t begin = UINTPTR_MAX;
            std::uintptr_t end = 0;
            for (ElfW(Half) i = 0; i < module->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = module->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD) continue;
                const std::uintptr_t start = module->dlpi_addr + segment.p_vaddr;
                begin = start < begin ? start : begin;
                end = start + segment.p_memsz > end ? start + segment.p_memsz : end;
            }
            // Gaps between segments count as inside: with base 0x10000 and segments at 0 (size
            // 0x200) and 0x1000 (size 0x300), the range is 0x10000 to 0x11300 and holds 0x10800.
            if (s.address < begin || s.address >= end) return 0;
            s.begin = begin;
            s.end = end;
            // Nonzero ends the walk at the first match.
            return 1;
        },
        &search);
    return {reinterpret_cast<const void*>(search.begin), reinterpret_cast<const void*>(search.end)};
}

}  // namespace hollin::platform
