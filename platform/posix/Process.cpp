// The process's environment and program over POSIX, which the kernel-call stand-in does not supply.
#include "platform/Process.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace hollin::platform {

const char kPathSeparator = '/';

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void SetEnvironmentValue(const char* name, const std::string& value) {
    if (value.empty()) {
        unsetenv(name);
    } else {
        setenv(name, value.c_str(), 1);
    }
}

std::string FromProgramFolder(const std::string& relative) {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t bytes = readlink("/proc/self/exe", path.data(), path.size());
        if (bytes <= 0) return relative;
        if (static_cast<std::size_t>(bytes) < path.size()) {
            path.resize(static_cast<std::size_t>(bytes));
            break;
        }
        path.resize(path.size() * 2);  // cut short: a longer path than the buffer
    }
    path.resize(path.rfind('/') + 1);
    // The folder is a real one (the link names the executable itself), so ".." may be taken away by hand.
    return std::filesystem::path(path + relative).lexically_normal().string();
}

}  // namespace hollin::platform
