// The module calls over dlopen/dlsym/dlclose, with the contracts the loader relies on: names and paths
// reach dlopen unchanged except that '\' becomes '/' and a "\\?\" path is taken literally, as Windows takes
// it; GetModuleHandleW takes no reference, GetModuleHandleExW one.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "platform/Unicode.h"
#include "platform/posix/KernelStandinShared.h"

using hollin::platform::standin::FailWithLoaderText;
using hollin::platform::standin::FailWithText;
using hollin::platform::standin::kNotEnoughMemory;
using hollin::platform::standin::SystemString;

namespace {

constexpr char kLiteralPrefix[] = "\\\\?\\";  // a Win32 path that the system takes as it is written

// Converts a name or path for dlopen: UTF-16 back to the UTF-8 bytes that dlopen takes, '\' (the separator
// of Win32 paths) as '/'. A path after "\\?\" is not normalised by Windows: a doubled separator there is an
// empty component that names no file, where POSIX (and Windows in an ordinary path) would fold it. False,
// with the last-error value set, when that cannot be done or the path names nothing.
bool LoaderPathOf(LPCWSTR wide, SystemString& path) {
    try {
        path.clear();
        if (hollin::platform::AppendUtf8(wide, hollin::platform::WideLength(wide), path, false)) {
            const bool literal = path.compare(0, sizeof kLiteralPrefix - 1, kLiteralPrefix) == 0;
            if (literal) path.erase(0, sizeof kLiteralPrefix - 1);
            std::replace(path.begin(), path.end(), '\\', '/');
            if (!literal || path.find("//") == SystemString::npos) return true;
            path.insert(0, kLiteralPrefix);
            path += ": no such file: a path after \\\\?\\ is taken as written, and an empty component names nothing";
            FailWithText(ERROR_MOD_NOT_FOUND, path.c_str());
            return false;
        }
        SetLastError(ERROR_MOD_NOT_FOUND);
    } catch (const std::bad_alloc&) {
        SetLastError(kNotEnoughMemory);
    }
    return false;
}

HMODULE AsModule(void* handle) { return reinterpret_cast<HMODULE>(handle); }

// dlopen of the name or path with `flags`; a failure as ERROR_MOD_NOT_FOUND with the loader's text.
void* Open(LPCWSTR name, int flags) {
    SystemString path;
    if (!LoaderPathOf(name, path)) return nullptr;
    void* handle = dlopen(path.c_str(), flags);
    if (handle == nullptr) FailWithLoaderText(ERROR_MOD_NOT_FOUND);
    return handle;
}

}  // namespace

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    if (moduleName == nullptr) return AsModule(dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD));
    void* handle = Open(moduleName, RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);  // the look-up took a reference that GetModuleHandleW does not
    return AsModule(handle);
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
    if (module == nullptr || flags != 0) {
        if (module != nullptr) *module = nullptr;
        hollin::platform::standin::SetErrorValue(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The look-up's own reference is the one the caller gets.
    *module = AsModule(moduleName == nullptr ? dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD)
                                             : Open(moduleName, RTLD_LAZY | RTLD_NOLOAD));
    return *module != nullptr ? 1 : 0;
}

HMODULE LoadLibraryW(LPCWSTR fileName) {
    if (fileName == nullptr || fileName[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return AsModule(Open(fileName, RTLD_NOW | RTLD_LOCAL));
}

BOOL FreeLibrary(HMODULE module) {
    if (module == nullptr) {
        hollin::platform::standin::SetErrorValue(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return dlclose(module) == 0 ? 1 : 0;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    // dlsym clears the thread's earlier loader error itself: the text taken after a failure is its own.
    void* address = dlsym(module, procName);
    if (address == nullptr) {
        FailWithLoaderText(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    FARPROC function;
    static_assert(sizeof function == sizeof address, "function and object pointers differ in size");
    std::memcpy(&function, &address, sizeof function);
    return function;
}
