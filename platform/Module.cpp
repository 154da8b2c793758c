/*
 * Loads or finds modules by UTF-8 name, widened for the system call, and words the thread's last
 * error for people.
 */
#include "platform/Module.h"

#include "platform/SystemText.h"

namespace hollin::platform {

UniqueModule LoadModule(const std::string& path) {
    if (path.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const WideString wide = PathToWide(path);
    // The path is not empty here, so an empty result means the conversion failed.
    if (wide.empty()) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return nullptr;
    }
    return UniqueModule(LoadLibraryW(wide.c_str()));
}

HMODULE ModuleInProcess(const std::string& name) {
    const WideString wide = PathToWide(name);
    return wide.empty() ? nullptr : GetModuleHandleW(wide.c_str());
}

std::string LastErrorText() {
    // The number is taken first, since fetching the system's text can change the last error.
    const std::string number = "system error " + std::to_string(GetLastError());
    const SystemText text = SystemErrorText();
    const std::string message = text ? SystemTextToUtf8(text.get()) : std::string();
    return message.empty() ? number : message + " (" + number + ")";
}

}  // namespace hollin::platform
