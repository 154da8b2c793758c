// The module calls over dlopen/dlsym/dlclose, with the contracts the loader relies on: names and paths
// reach dlopen unchanged except that '\' becomes '/'; "already in the process" takes no reference.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "platform/Unicode.h"
#include "platform/posix/KernelStandinShared.h"

using hollin::platform::standin::FailWithLoaderText;
using hollin::platform::standin::kNotEnoughMemory;
using hollin::platform::standin::SystemString;

namespace {

// Converts a name or path for dlopen: UTF-16 back to the UTF-8 bytes that dlopen takes, '\' (the separator
// of Win32 paths) as '/'. False, with the last-error value set, when that cannot be done.
bool LoaderPathOf(LPCWSTR wide, SystemString& path) {
    try {
        path.clear();
        if (hollin::platform::AppendUtf8(wide, hollin::platform::WideLength(wide), path, false)) {
            std::replace(path.begin(), path.end(), '\\', '/');
            return true;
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
