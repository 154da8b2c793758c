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

    // Whether a library of the file name `name` is in the process now, however it came there (on Windows a
    // module of that name; elsewhere an object loaded under that name or with it as its SONAME). Loads nothing.
    static bool IsInProcess(const char* name);

    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

private:
    explicit DynamicLibrary(void* systemHandle) : handle(systemHandle) {}
    void* handle;
};

// `relative` (with this system's separators) taken from the folder of this program's executable; `relative`
// as it is when the system cannot say where the program is.
std::string FromProgramFolder(const std::string& relative);

}  // namespace hollin::host
