// The one place where the system touches the system's dynamic loader. Services name the libraries they
// need; the loader finds each once (already in the process, by bare name, or in a search directory),
// remembers it under the name it was asked for, and resolves exports by name whenever asked.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/kernel.h"

namespace hollin {

class ServiceLoader {
public:
    using LibraryMap = std::map<std::string, HMODULE, std::less<>>;  // unsigned byte order, case-sensitive

    // What a caller keeps of the library it resolves from, so that a look-up need not find the library by
    // its name again: the handle found last, together with the loader's generation at that moment. Every
    // loader's creation and every library it records (which may give a reference back) starts a new
    // generation, so a kept handle is used only while the reference it was found under is still held. One per
    // library name; empty at first.
    class LibraryHint {
    public:
        LibraryHint() = default;

    private:
        friend class ServiceLoader;
        std::uint64_t generation = 0;  // never a loader's
        HMODULE module = nullptr;
    };

    // The process-wide loader, created empty when there is none.
    static ServiceLoader* Instance();
    // Destroys the loader, when there is one, giving back the one reference it holds on each library it used.
    static void DestroyInstance();
    // The loader if one exists, without creating it.
    static ServiceLoader* Current() noexcept { return instance; }

    // Directories to look in after the bare name, in the order added; an empty one is ignored.
    void AddSearchDirectory(const std::string& directory);
    // Notes the name with no handle unless it is noted already; loads nothing.
    void RegisterLibrary(const char* name);
    // Finds or loads the library; the outcome shows in KnownLibraries().
    void LoadNamedLibrary(const char* name);
    // The address of an export, loading the library first when it has no handle yet; null when either
    // cannot be found (and logged why). Nothing is cached per symbol.
    FARPROC ResolveSymbol(const char* library, const char* symbol);
    // The same, through the handle `hint` keeps while it is current; otherwise as above, and `hint` then
    // keeps the handle found. Always the same `library` with the same hint. The current hint's look-up is
    // inline: it runs at every call into a library, and is no more than the two kernel calls.
    FARPROC ResolveSymbol(const char* library, const char* symbol, LibraryHint& hint) {
        if (hint.generation != generation || hint.module == nullptr) return ResolveAndHint(library, symbol, hint);
        return Export(hint.module, library, symbol);
    }

    const LibraryMap& KnownLibraries() const noexcept { return knownLibraries; }
    const LibraryMap& LoadedLibraries() const noexcept { return loadedLibraries; }
    const std::vector<std::string>& SearchDirectories() const noexcept { return searchDirectories; }

    ServiceLoader(const ServiceLoader&) = delete;
    ServiceLoader& operator=(const ServiceLoader&) = delete;

private:
    ServiceLoader() { ++generation; }
    ~ServiceLoader();

    // One attempt: the module already in the process, or a new load of `path`, with a reference of the
    // loader's own either way; recorded under `name`.
    bool TryLoadLibrary(const char* name, const std::string& path);
    // The address of `symbol` in `module`, logged under `library` when it has none.
    static FARPROC Export(HMODULE module, const char* library, const char* symbol) {
        SetLastError(0);  // a missing export's reason is this look-up's, not an earlier call's
        const FARPROC address = GetProcAddress(module, symbol);
        if (address == nullptr) LogMissingExport(library, symbol);
        return address;
    }
    // Logs that `library` has no `symbol`, with the system's text for the look-up's last error.
    static void LogMissingExport(const char* library, const char* symbol);
    // ResolveSymbol by name, for a hint that is not current; the hint then keeps the handle found.
    FARPROC ResolveAndHint(const char* library, const char* symbol, LibraryHint& hint);

    LibraryMap knownLibraries;
    // The libraries this loader holds one reference on: every one it found in the process or loaded, so the
    // same handles as knownLibraries without its null ones.
    LibraryMap loadedLibraries;
    std::vector<std::string> searchDirectories;

    static ServiceLoader* instance;
    // The generation of the handles recorded: process-wide, so that no later loader, even one at the same
    // address, starts where an earlier one left off.
    static std::uint64_t generation;
};

}  // namespace hollin
