#include "services/ServiceLoader.h"

#include <cstring>
#include <new>
#include <string_view>

#include "diagnostics/Logger.h"
#include "platform/SystemText.h"

namespace hollin {

using platform::SystemErrorText;
using platform::SystemText;
using platform::SystemTextToUtf8;
using platform::Utf8ToWide;

ServiceLoader* ServiceLoader::instance = nullptr;
std::uint64_t ServiceLoader::generation = 0;

namespace {

constexpr const char* kCategory = "ServiceLoader";
constexpr const char* kNoDetails = "<no details available>";

// Logs `message` whose last value is the 8-bit form of the system's text for the last error. The text is
// fetched in any case (that also sets the last-error value to 0), but turned into its 8-bit form only for a
// line that will be written: a rejected line, as always in the shipped library, costs no allocation, so a
// close whose entry point is missing needs no memory. Without memory for the 8-bit form the line carries
// the text for no details: this runs in destructors, where running out of memory must not end the host.
template <typename... Values>
void LogWithSystemText(const char* argsFormat, const char* message, Values... values) {
    const SystemText text = SystemErrorText();
    if (!LogAccepts(kLogLevelFailure)) return;
    std::string details;
    bool converted = false;
    if (text) {
        try {
            details = SystemTextToUtf8(text.get());
            converted = true;
        } catch (const std::bad_alloc&) {
        }
    }
    LogMessage(kCategory, kLogLevelFailure, argsFormat, message, values..., converted ? details.c_str() : kNoDetails);
}

// The directory, a backslash and the name, as a path that names the file `name` in that directory. Windows
// folds a doubled backslash in an ordinary path, so a backslash is added whatever the directory ends in, as
// it always was; after "\\?\" the system takes the path as written, so there a directory that already ends
// in a backslash gets none.
std::string PathInDirectory(const std::string& directory, const char* name) {
    constexpr std::string_view kLiteralPrefix = "\\\\?\\";
    const std::size_t nameLength = std::strlen(name);
    std::string path;
    path.reserve(directory.size() + 1 + nameLength);
    path += directory;
    const bool literal = std::string_view(directory).substr(0, kLiteralPrefix.size()) == kLiteralPrefix;
    if (!literal || directory.back() != '\\') path += '\\';
    path.append(name, nameLength);
    return path;
}

}  // namespace

ServiceLoader* ServiceLoader::Instance() {
    if (instance == nullptr) instance = new ServiceLoader();
    return instance;
}

void ServiceLoader::DestroyInstance() {
    delete instance;  // the destructor clears `instance`
}

void ServiceLoader::AddSearchDirectory(const std::string& directory) {
    if (!directory.empty()) searchDirectories.push_back(directory);
}

void ServiceLoader::RegisterLibrary(const char* name) {
    if (knownLibraries.find(name) == knownLibraries.end()) knownLibraries.emplace(name, nullptr);
}

bool ServiceLoader::TryLoadLibrary(const char* name, const std::string& path) {
    SetLastError(0);  // what a failed attempt leaves there is this attempt's reason, nobody else's
    const std::unique_ptr<WCHAR[]> widePath = Utf8ToWide(path.c_str());
    if (!widePath) return false;
    // A reference of the loader's own on every library it uses, found in the process or loaded: whoever else
    // holds one (the host, another copy of this library) may give theirs back while a session still calls in.
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(0, widePath.get(), &module)) module = LoadLibraryW(widePath.get());
    if (module == nullptr) return false;
    // Recorded in both maps or in neither: a failed attempt leaves the maps as they were, and a reference
    // that could not be recorded would never be given back.
    const auto known = knownLibraries.find(name);
    const bool wasKnown = known != knownLibraries.end();
    const HMODULE previous = wasKnown ? known->second : nullptr;
    try {
        const auto recorded = knownLibraries.insert_or_assign(name, module).first;
        try {
            loadedLibraries.insert_or_assign(name, module);
        } catch (...) {
            if (wasKnown) {
                recorded->second = previous;
            } else {
                knownLibraries.erase(recorded);
            }
            throw;
        }
    } catch (...) {
        FreeLibrary(module);
        throw;
    }
    // A handle was recorded and one may go: what callers keep of the earlier ones is out of date.
    ++generation;
    // One reference per name: the one on the handle just replaced (the same module, found again) goes back.
    if (previous != nullptr) FreeLibrary(previous);
    return true;
}

void ServiceLoader::LoadNamedLibrary(const char* name) {
    if (name[0] == '\0') {
        LogMessage(kCategory, kLogLevelMissing, nullptr, "Tried to load library with no name");
        return;
    }
    if (TryLoadLibrary(name, name)) return;
    for (const std::string& directory : searchDirectories) {
        if (TryLoadLibrary(name, PathInDirectory(directory, name))) return;
    }
    LogWithSystemText("%s %s", "Failed to load library %s: %s", name);
}

FARPROC ServiceLoader::ResolveSymbol(const char* library, const char* symbol) {
    // Measured once: the map's comparisons then compare bytes, without measuring the name again each time.
    const std::string_view name(library);
    auto entry = knownLibraries.find(name);
    if (entry == knownLibraries.end() || entry->second == nullptr) {
        LoadNamedLibrary(library);
        entry = knownLibraries.find(name);
        if (entry == knownLibraries.end() || entry->second == nullptr) {
            LogMessage(kCategory, kLogLevelFailure, "%s", "Unable to locate library %s", library);
            return nullptr;
        }
    }
    return Export(entry->second, library, symbol);
}

FARPROC ServiceLoader::ResolveAndHint(const char* library, const char* symbol, LibraryHint& hint) {
    const FARPROC address = ResolveSymbol(library, symbol);
    // Found by its name just now (a failed look-up of the symbol still found the library).
    const auto entry = knownLibraries.find(std::string_view(library));
    hint.module = entry != knownLibraries.end() ? entry->second : nullptr;
    hint.generation = generation;
    return address;
}

void ServiceLoader::LogMissingExport(const char* library, const char* symbol) {
    LogWithSystemText("%s %s", "Can't locate symbol \"%s\" in library \"%s\": %s", symbol, library);
}

ServiceLoader::~ServiceLoader() {
    // Exactly the references taken, one on each library recorded, on the handle it was taken on: no other
    // holder can have unloaded it meanwhile, and a look-up by name could find another module of that name.
    for (const auto& entry : loadedLibraries) FreeLibrary(entry.second);
    instance = nullptr;
}

}  // namespace hollin
