/*
 * Takes over the allocation functions of one loaded module by rewriting its import address table,
 * so that a test can count its calls, make a chosen one fail and see which blocks it still holds.
 * The constructor finds the entries by name, saves what they held and points them at the Counted
 * functions, which note each block in a set and pass the call on to the saved original. The
 * destructor puts the entries back. The state is global and shared with whatever threads call into
 * the module: counters are atomic, the sets are guarded by one lock.
 */
#include "support/LibraryAllocator.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace hollin::testkit {
namespace {

using Malloc = void*(__cdecl*)(std::size_t);
using Calloc = void*(__cdecl*)(std::size_t, std::size_t);
using Realloc = void*(__cdecl*)(void*, std::size_t);
using Free = void(__cdecl*)(void*);
using HeapAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using HeapReAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);
using HeapFreeFn = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID);
using LocalFreeFn = HLOCAL(WINAPI*)(HLOCAL);
using FormatMessageWFn = DWORD(WINAPI*)(DWORD, LPCVOID, DWORD, DWORD, LPWSTR, DWORD, va_list*);

// The C runtime's own functions, as the module's entries held them before.
Malloc originalMalloc = nullptr;
Calloc originalCalloc = nullptr;
Realloc originalRealloc = nullptr;
Free originalFree = nullptr;
HeapAllocFn originalHeapAlloc = nullptr;
HeapReAllocFn originalHeapReAlloc = nullptr;
HeapFreeFn originalHeapFree = nullptr;
LocalFreeFn originalLocalFree = nullptr;
FormatMessageWFn originalFormatMessageW = nullptr;

// Calls of malloc, calloc and realloc since the take-over or the latest FailAt; free and the
// system's heap functions do not add to it.
std::atomic<std::size_t> calls{0};
std::atomic<std::size_t> failAt{0};
std::atomic<bool> failed{false};
// The replacements are plain functions with no object to refer to, so their state is global and
// this flag admits one take-over at a time.
std::atomic<bool> inUse{false};
// The entries written, with what they held before.
std::vector<std::pair<void**, void*>> written;

// The blocks the module holds, of the C runtime's allocator and of the system's heap functions. Freed blocks
// it got before the take-over are not in the sets, and not counted.
SRWLOCK blocksLock = SRWLOCK_INIT;
// Null until the first take-over. The destructor leaves both sets in place, and the next
// constructor replaces them.
std::unordered_set<void*>* blocks = nullptr;
std::unordered_set<void*>* heapBlocks = nullptr;

// The set is passed as a reference to its pointer so that the pointer itself is read under the
// lock: the constructor swaps the sets under that same lock, and a copy taken earlier could point
// to a deleted one.
void Held(std::unordered_set<void*>* const& set, void* block) {
    if (block == nullptr) return;
    AcquireSRWLockExclusive(&blocksLock);
    if (set != nullptr) set->insert(block);
    ReleaseSRWLockExclusive(&blocksLock);
}

// Erasing a block that is not in the set does nothing, which is what lets blocks from before the
// take-over be freed.
void Gone(std::unordered_set<void*>* const& set, void* block) {
    if (block == nullptr) return;
    AcquireSRWLockExclusive(&blocksLock);
    if (set != nullptr) set->erase(block);
    ReleaseSRWLockExclusive(&blocksLock);
}

// The short forms stand for the C runtime's set; the heap functions name theirs.
void Held(void* block) { Held(blocks, block); }
void Gone(void* block) { Gone(blocks, block); }

// Counts the call; true for the one that is to fail.
bool ThisCallFails() {
    // fetch_add gives the count before this call, so calls are numbered from 1. With failAt 3 the
    // first two calls pass, the third fails and the fourth passes again; with failAt 0 none fails.
    const std::size_t call = calls.fetch_add(1) + 1;
    if (call != failAt.load()) return false;
    failed = true;
    errno = ENOMEM;
    return true;
}

void* __cdecl CountedMalloc(std::size_t size) {
    if (ThisCallFails()) return nullptr;
    void* block = originalMalloc(size);
    Held(block);
    return block;
}

void* __cdecl CountedCalloc(std::size_t count, std::size_t size) {
    if (ThisCallFails()) return nullptr;
    void* block = originalCalloc(count, size);
    Held(block);
    return block;
}

void* __cdecl CountedRealloc(void* block, std::size_t size) {
    if (ThisCallFails()) return nullptr;  // the old block stays the caller's
    void* moved = originalRealloc(block, size);
    // A null result with a size other than 0 means that the old block is still there, so it stays
    // in the set. Gone comes before Held because a block resized in place keeps its address: the
    // other way round, it would be dropped from the set.
    if (moved != nullptr || size == 0) Gone(block);
    Held(moved);
    return moved;
}

void __cdecl CountedFree(void* block) {
    // Taken out before it is freed: once freed, the address may go to another thread at once, and
    // a late erase would remove that thread's entry.
    Gone(block);
    originalFree(block);
}

// The system's heap functions count blocks but never fail: what fails is the C runtime's allocator, whose
// failures the DLL turns into its failed state.
LPVOID WINAPI CountedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
    void* block = originalHeapAlloc(heap, flags, size);
    Held(heapBlocks, block);
    return block;
}

LPVOID WINAPI CountedHeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T size) {
    void* moved = originalHeapReAlloc(heap, flags, block, size);
    if (moved != nullptr) {
        Gone(heapBlocks, block);
        Held(heapBlocks, moved);
    }
    return moved;
}

BOOL WINAPI CountedHeapFree(HANDLE heap, DWORD flags, LPVOID block) {
    // Before the release, for the same reason as in CountedFree.
    Gone(heapBlocks, block);
    return originalHeapFree(heap, flags, block);
}

HLOCAL WINAPI CountedLocalFree(HLOCAL block) {
    // LocalFree releases blocks such as the message buffers noted below, so it works on the set of
    // the system's heap.
    Gone(heapBlocks, block);
    return originalLocalFree(block);
}

// The buffer that FormatMessageW allocates for its caller (FORMAT_MESSAGE_ALLOCATE_BUFFER) is the caller's to
// give to LocalFree.
DWORD WINAPI CountedFormatMessageW(DWORD flags, LPCVOID source, DWORD message, DWORD language, LPWSTR buffer,
                                   DWORD size, va_list* arguments) {
    const DWORD length = originalFormatMessageW(flags, source, message, language, buffer, size, arguments);
    if (length != 0 && (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0 && buffer != nullptr) {
        // With this flag the buffer parameter is really the address of a pointer, in which the
        // system stores the block. Without it, buffer is the caller's own memory and nothing is to
        // be noted.
        Held(heapBlocks, *reinterpret_cast<void**>(buffer));
    }
    return length;
}

// One function to take over: its import name, what replaces it and where its previous address is
// kept.
struct Redirection {
    const char* name;
    void* replacement;
    void** original;
};

// Apart from malloc, which the constructor insists on, a function that the module does not import
// is simply passed over.
const Redirection kRedirections[] = {
    {"malloc", reinterpret_cast<void*>(&CountedMalloc), reinterpret_cast<void**>(&originalMalloc)},
    {"calloc", reinterpret_cast<void*>(&CountedCalloc), reinterpret_cast<void**>(&originalCalloc)},
    {"realloc", reinterpret_cast<void*>(&CountedRealloc), reinterpret_cast<void**>(&originalRealloc)},
    {"free", reinterpret_cast<void*>(&CountedFree), reinterpret_cast<void**>(&originalFree)},
    {"HeapAlloc", reinterpret_cast<void*>(&CountedHeapAlloc), reinterpret_cast<void**>(&originalHeapAlloc)},
    {"HeapReAlloc", reinterpret_cast<void*>(&CountedHeapReAlloc), reinterpret_cast<void**>(&originalHeapReAlloc)},
    {"HeapFree", reinterpret_cast<void*>(&CountedHeapFree), reinterpret_cast<void**>(&originalHeapFree)},
    {"LocalFree", reinterpret_cast<void*>(&CountedLocalFree), reinterpret_cast<void**>(&originalLocalFree)},
    {"FormatMessageW", reinterpret_cast<void*>(&CountedFormatMessageW),
     reinterpret_cast<void**>(&originalFormatMessageW)},
};

// Offsets in a loaded image count from its base address, and the module handle is that address.
template <typename T>
const T* At(HMODULE module, DWORD offset) {
    return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(module) + offset);
}

// Every import address table entry of `module` for `function`, by name, from any DLL it imports. The names are
// in each import's lookup table; without one (a linker may leave it out), the entry is known by the address
// that the DLL of the import exports under that name.
std::vector<void**> ImportEntries(HMODULE module, const char* function) {
    std::vector<void**> entries;
    const auto* dos = At<IMAGE_DOS_HEADER>(module, 0);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return entries;
    const auto* headers = At<IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew));
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return entries;
    for (const auto* import = At<IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress); import->Name != 0;
         ++import) {
        // FirstThunk leads to the table that the module calls through. The loader has overwritten
        // it with addresses, so names have to come from the lookup table.
        auto* entry = const_cast<IMAGE_THUNK_DATA*>(At<IMAGE_THUNK_DATA>(module, import->FirstThunk));
        if (import->OriginalFirstThunk != 0) {
            // Both tables list the functions in the same order, so name and entry must advance
            // together, past the skipped ones too.
            for (const auto* name = At<IMAGE_THUNK_DATA>(module, import->OriginalFirstThunk);
                 name->u1.AddressOfData != 0; ++name, ++entry) {
                // An import by ordinal carries no name to compare.
                if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
                const auto* byName = At<IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(name->u1.AddressOfData));
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
                    entries.push_back(reinterpret_cast<void**>(&entry->u1.Function));
                }
            }
            continue;
        }
        // GetModuleHandleA loads nothing. If the exporter or the function is not found, address
        // stays 0 and no entry matches.
        const HMODULE exporter = GetModuleHandleA(At<char>(module, import->Name));
        const auto address = exporter != nullptr ? reinterpret_cast<ULONG_PTR>(GetProcAddress(exporter, function)) : 0;
        for (; entry->u1.Function != 0; ++entry) {
            if (address != 0 && entry->u1.Function == address) {
                entries.push_back(reinterpret_cast<void**>(&entry->u1.Function));
            }
        }
    }
    return entries;
}

// False when the entry cannot be made writable.
bool Write(void** entry, void* value) noexcept {
    DWORD protection = 0;
    // The import table may lie in read-only pages, so the page is opened for the write and then
    // given its former protection.
    if (VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &protection) == 0) return false;
    // Swapped in one step, so that a thread calling through the entry meets either the old address
    // or the new one.
    InterlockedExchangePointer(entry, value);
    // VirtualProtect fails without a place for the previous protection, so the variable serves for
    // both.
    VirtualProtect(entry, sizeof *entry, protection, &protection);
    return true;
}

// Looks the module up by address, without adding a reference that would keep it loaded. A null
// handle or another one means that it has gone from there.
bool StillMapped(HMODULE module) {
    HMODULE found = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(module), &found) != 0 &&
           found == module;
}

}  // namespace

// Resets the sets and counters first, then redirects entry by entry, since the replacements can be
// called from the first write on.
LibraryAllocator::LibraryAllocator(HMODULE library) : module(library) {
    // exchange returns the old value, so a second object throws here before it has touched the
    // first one's state.
    if (inUse.exchange(true)) throw std::logic_error("one LibraryAllocator at a time");
    AcquireSRWLockExclusive(&blocksLock);
    delete blocks;
    blocks = new std::unordered_set<void*>();
    delete heapBlocks;
    heapBlocks = new std::unordered_set<void*>();
    ReleaseSRWLockExclusive(&blocksLock);
    calls = 0;
    failAt = 0;
    failed = false;
    // Checked before any entry is written, so nothing has to be put back on this path.
    if (ImportEntries(module, "malloc").empty()) {
        // A constructor that throws gets no destructor call, so the flag is given back here.
        inUse = false;
        throw std::runtime_error("the module imports no malloc");
    }
    written.clear();
    for (const Redirection& redirection : kRedirections) {
        for (void** entry : ImportEntries(module, redirection.name)) {
            *redirection.original = *entry;
            // By now the original is saved, as the replacement needs it from its first call. The
            // entry is listed before the write, so the list never lacks a changed one.
            written.emplace_back(entry, *entry);
            if (!Write(entry, redirection.replacement)) {
                // All or nothing: the entries redirected so far get their old addresses back
                // before the exception leaves.
                for (const auto& [done, original] : written)
                    Write(done, original);  // NOLINT(bugprone-unused-return-value)
                written.clear();
                inUse = false;
                throw std::runtime_error(std::string("cannot make the import address table entry of ") +
                                         redirection.name + " writable");
            }
        }
    }
}

// Once the module is unloaded its table is no longer mapped, and writing to it would crash, so
// restoring is skipped. The saved originals stay set, for a call that is still inside a
// replacement.
LibraryAllocator::~LibraryAllocator() {
    if (StillMapped(module)) {
        for (const auto& [entry, original] : written) Write(entry, original);  // NOLINT(bugprone-unused-return-value)
    }
    written.clear();
    failAt = 0;
    inUse = false;
}

// NOLINTBEGIN(readability-convert-member-functions-to-static): what this object's take-over does and saw
void LibraryAllocator::FailAt(std::size_t k) {
    // Counting starts afresh, so k is relative to this call: 1 is the very next allocation and 0
    // lets all of them through.
    failed = false;
    calls = 0;
    failAt = k;
}

// Includes the call that was made to fail.
std::size_t LibraryAllocator::Calls() const { return calls.load(); }
bool LibraryAllocator::FailureHappened() const { return failed.load(); }
// Counts blocks, not bytes, and only those of the C runtime's allocator obtained since the
// take-over.
std::size_t LibraryAllocator::BlocksHeld() const {
    AcquireSRWLockExclusive(&blocksLock);
    const std::size_t held = blocks->size();
    ReleaseSRWLockExclusive(&blocksLock);
    return held;
}
// The same for HeapAlloc, HeapReAlloc and the buffers of FormatMessageW.
std::size_t LibraryAllocator::HeapBlocksHeld() const {
    AcquireSRWLockExclusive(&blocksLock);
    const std::size_t held = heapBlocks->size();
    ReleaseSRWLockExclusive(&blocksLock);
    return held;
}
// NOLINTEND(readability-convert-member-functions-to-static)

}  // namespace hollin::testkit
