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
    bool loadedHere = false;
    HMODULE module = GetModuleHandleW(widePath.get());
    if (module == nullptr) {
        module = LoadLibraryW(widePath.get());
        loadedHere = module != nullptr;
    }
    if (module == nullptr) return false;
    // Recorded in both maps or in neither: a failed attempt leaves the maps as they were, and a reference
    // that could not be recorded would never be given back.
    const auto known = knownLibraries.find(name);
    const bool wasKnown = known != knownLibraries.end();
    const HMODULE previous = wasKnown ? known->second : nullptr;
    try {
        const auto recorded = knownLibraries.insert_or_assign(name, module).first;
        try {
            if (loadedHere) loadedLibraries.insert_or_assign(name, module);
        } catch (...) {
            if (wasKnown) {
                recorded->second = previous;
            } else {
                knownLibraries.erase(recorded);
            }
            throw;
        }
    } catch (...) {
        if (loadedHere) FreeLibrary(module);
        throw;
    }
    return true;
}

void ServiceLoader::LoadNamedLibrary(const char* name) {
    if (name[0] == '\0') {
        LogMessage(kCategory, kLogLevelMissing, nullptr, "Tried to load library with no name");
        return;
    }
    if (TryLoadLibrary(name, name)) return;
    for (const std::string& directory : searchDirectories) {
        // Always one backslash more, even after a directory that ends in one: Win32 path rules.
        if (TryLoadLibrary(name, directory + '\\' + name)) return;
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
    SetLastError(0);  // a missing export's reason is this look-up's, not an earlier call's
    const FARPROC address = GetProcAddress(entry->second, symbol);
    if (address == nullptr) {
        LogWithSystemText("%s %s", "Can't locate symbol \"%s\" in library \"%s\": %s", symbol, library);
    }
    return address;
}

ServiceLoader::~ServiceLoader() {
    for (const auto& [name, handle] : loadedLibraries) {
        // Released by name, as the system sees it now: a module that someone else has already unloaded
        // is not released a second time.
        (void)handle;
        WCHAR shortName[260];
        std::unique_ptr<WCHAR[]> longName;
        const WCHAR* wideName = nullptr;
        const int units = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
        if (units >= 1 && units <= static_cast<int>(sizeof shortName / sizeof shortName[0])) {
            // Library names are short: converting on the stack keeps destruction free of allocations.
            if (MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, shortName, units) >= 1) wideName = shortName;
        } else if (units >= 1) {
            try {
                longName = Utf8ToWide(name.c_str());
                wideName = longName.get();
            } catch (const std::bad_alloc&) {
                // Without its name the library cannot be found again; it stays loaded.
            }
        }
        if (wideName == nullptr) continue;
        if (HMODULE module = GetModuleHandleW(wideName)) FreeLibrary(module);
    }
    instance = nullptr;
}

}  // namespace hollin
