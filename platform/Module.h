// Modules (shared libraries) for the tools and tests: one load reference held as an object, exports by
// name, the system's reason for a failure, and what is mapped into the process. Not part of the shipped
// library, which calls the kernel itself (services/ServiceLoader.cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/kernel.h"

namespace hollin::platform {

struct FreeLibraryDeleter {
    void operator()(HMODULE module) const noexcept { FreeLibrary(module); }
};
// One load reference on a module, given back with FreeLibrary when the object goes.
using UniqueModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, FreeLibraryDeleter>;

// The generic function type that an export's address is handed out as.
using ExportedFunction = void (*)();

// Loads the library of the UTF-8 name or path as LoadLibraryW does: a bare name is looked for in the
// system's order. Null with the reason in the last-error value (ERROR_NO_UNICODE_TRANSLATION when `path` is
// not valid UTF-8, ERROR_INVALID_PARAMETER when it is empty).
UniqueModule LoadModule(const std::string& path);
// The same for the file at `path` only: a bare name is taken from the current folder, never searched for.
UniqueModule LoadModuleFile(const std::string& path);

// The module of that UTF-8 name or path already in the process, or null; takes no reference.
HMODULE ModuleInProcess(const std::string& name);
inline bool IsModuleInProcess(const std::string& name) { return ModuleInProcess(name) != nullptr; }

// The export `name` of `module`, or null with the reason in the last-error value. Inline: the benchmark's
// floor looks up an export before each call, as the library does, and pays only the kernel call.
inline ExportedFunction ExportAddress(HMODULE module, const char* name) {
    // Through the generic function type, the one conversion the compiler accepts without a warning.
    return reinterpret_cast<ExportedFunction>(GetProcAddress(module, name));
}
// The same as the function type it is (any function pointer type).
template <typename Function>
Function ExportAs(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(ExportAddress(module, name));
}

// The calling thread's last error as a reason to show: "the system's text (system error N)", or "system
// error N" when the system has no text for it. Sets the last-error value to 0.
std::string LastErrorText();

// The modules mapped into the process now.
std::size_t LoadedModuleCount();
// The address range [begin, end) of the module that holds `address`; (null, null) where the system cannot
// tell (Windows).
std::pair<const void*, const void*> ModuleRange(const void* address);

}  // namespace hollin::platform
