// The process's environment and program over POSIX, which the kernel-call stand-in does not supply.
#include "platform/Process.h"

#include <pthread.h>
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

bool RunOnThreadWithStack(std::size_t stackBytes, const std::function<void()>& job) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
                         pthread_create(
                             &thread, &attributes,
                             [](void* context) -> void* {
                                 (*static_cast<const std::function<void()>*>(context))();
                                 return nullptr;
                             },
                             const_cast<std::function<void()>*>(&job)) == 0;
    pthread_attr_destroy(&attributes);
    if (started) pthread_join(thread, nullptr);
    return started;
}

}  // namespace hollin::platform
