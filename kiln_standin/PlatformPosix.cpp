// What the stand-in needs of a POSIX system: its own file name, environment variables, reading a file.
#include <dlfcn.h>

#include <cstdlib>

#include "kiln_standin/Platform.h"

namespace kiln_standin {

namespace {

const char addressInThisLibrary = 0;  // any address inside the library names the library

}  // namespace

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string LibraryPath() {
    Dl_info info{};
    if (dladdr(&addressInThisLibrary, &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

std::FILE* OpenForReading(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

void SetVariable(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

}  // namespace kiln_standin
