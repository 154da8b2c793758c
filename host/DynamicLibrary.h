// A shared library loaded by path at run time, and unloaded when the object goes.
#pragma once

#include <memory>
#include <string>

namespace hollin::host {

class DynamicLibrary {
public:
    using Function = void (*)();

    // Loads the library at `path` (UTF-8). Null, with the system's reason in `error`, when it cannot.
    static std::unique_ptr<DynamicLibrary> Load(const std::string& path, std::string& error);

    // The exported function `name`, or null with the system's reason in `error`.
    Function Resolve(const char* name, std::string& error) const;

    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

private:
    explicit DynamicLibrary(void* systemHandle) : handle(systemHandle) {}
    void* handle;
};

}  // namespace hollin::host
