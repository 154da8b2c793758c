/*
 * Turns the records the library fills in into values a test can compare and print, reads the
 * sample database, and asks the system about the modules in the process. EnumerateAll draws on the
 * session that is already open and passes each record through RecordOf. The module queries have
 * one form for Windows and one for the ELF loader, and keep no state between calls.
 */
#include "WholeSession.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
// after windows.h, which it needs
#include <tlhelp32.h>
#else
#include <link.h>
#endif

namespace hollin::reliability {

Record RecordOf(const UpdateRecord& record) {
    Record out{record.updateId, record.displayName, record.productFolder, std::nullopt};
    // A null version stays nullopt, distinct from an empty string; assigning the null pointer
    // would be undefined.
    if (record.updaterVersion != nullptr) out.updaterVersion = record.updaterVersion;
    return out;
}

std::vector<Record> EnumerateAll() {
    std::vector<Record> records;
    // One record is filled anew on each pass, so it is converted before the next call. Any result
    // but 1 ends the loop.
    UpdateRecord record{};
    while (hollin_GetNext(&record) == 1) records.push_back(RecordOf(record));
    return records;
}

std::string SampleDatabasePath() { return HOLLIN_SAMPLE_DATABASE; }

std::string SampleDatabaseText() {
    // Binary mode keeps Windows from translating line ends.
    std::ifstream file(SampleDatabasePath(), std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + SampleDatabasePath());
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

#ifdef _WIN32
std::size_t LoadedModuleCount() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snapshot == INVALID_HANDLE_VALUE) throw std::runtime_error("no module snapshot");
    std::size_t count = 0;
    MODULEENTRY32W entry{};
    // Module32FirstW fails unless the size is set first.
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) ++count;
    CloseHandle(snapshot);
    return count;
}

std::pair<const void*, const void*> ModuleRange(const void*) { return {nullptr, nullptr}; }
#else
std::size_t LoadedModuleCount() {
    std::size_t count = 0;
    dl_iterate_phdr(
        [](dl_phdr_info*, std::size_t, void* data) {
            // Returning 0 continues the walk; the main program counts too.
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
                // With a load address of 0x7000, segments at 0 (size 0x500) and 0x1000 (size
                // 0x800) give 0x7000 to 0x8800, end excluded, gap included.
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
    // Without a match both bounds are still 0, giving the null pair.
    return {reinterpret_cast<const void*>(search.begin), reinterpret_cast<const void*>(search.end)};
}
#endif

void PrintTo(const Record& record, std::ostream* out) {
    auto shown = [](const std::string& text) {
        // 80 bytes print whole; 81 become the first 40 and "...(81 bytes)".
        return text.size() <= 80 ? text : text.substr(0, 40) + "...(" + std::to_string(text.size()) + " bytes)";
    };
    *out << "{" << shown(record.updateId) << " | " << shown(record.displayName) << " | " << shown(record.productFolder)
         << " | " << (record.updaterVersion ? shown(*record.updaterVersion) : std::string("<null>")) << "}";
}

}  // namespace hollin::reliability
