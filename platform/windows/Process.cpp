/*
 * Wraps the system calls for environment variables, the program's own folder and a thread with a
 * chosen stack size. Names and values are turned into UTF-16 for the system, and results come back
 * as UTF-8. Both look-ups that fill a buffer retry with a larger one until the text fits.
 */
#include "platform/Process.h"

#include "platform/SystemText.h"
#include "platform/windows/UniqueHandle.h"

namespace hollin::platform {

const char kPathSeparator = '\\';

std::string EnvironmentValue(const char* name) {
    const WideString wideName = PathToWide(name);
    if (wideName.empty()) return {};
    WideString value(64, WCHAR{0});
    for (;;) {
        // The size with the NUL when the value does not fit, else its length without it.
        const DWORD units = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
        // Zero covers an unset variable and an empty value alike.
        if (units == 0) return {};
        if (units < value.size()) {
            value.resize(units);
            return WideToUtf8(value);
        }
        // A value of 100 characters makes the first call return 101, so the second has room for
        // the NUL and returns 100. Looping also covers a value that grows between calls.
        value.resize(units);
    }
}

void SetEnvironmentValue(const char* name, const std::string& value) {
    const WideString wideName = PathToWide(name);
    if (wideName.empty()) return;
    // An empty value removes the variable, since null means delete.
    SetEnvironmentVariableW(wideName.c_str(), value.empty() ? nullptr : PathToWide(value).c_str());
}

std::string FromProgramFolder(const std::string& relative) {
    WideString path(MAX_PATH, WCHAR{0});
    for (;;) {
        const DWORD units = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (units == 0) return relative;
        // A cut-short path returns the full buffer size, so only a smaller count is complete.
        if (units < path.size()) {
            path.resize(units);
            break;
        }
        path.resize(path.size() * 2);  // cut short: a longer path than the buffer
    }
    const std::size_t folderEnd = path.find_last_of(L"\\/");
    if (folderEnd == WideString::npos) return relative;
    path.resize(folderEnd + 1);
    return WideToUtf8(path) + relative;
}

namespace {

DWORD WINAPI RunJob(LPVOID job) {
    (*static_cast<const std::function<void()>*>(job))();
    return 0;
}

}  // namespace

bool RunOnThreadWithStack(std::size_t stackBytes, const std::function<void()>& job) {
    // The thread receives only the address of the caller's job, which stays valid because this
    // function waits for the thread to end.
    const UniqueHandle thread(CreateThread(nullptr, stackBytes, RunJob, const_cast<std::function<void()>*>(&job),
                                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) return false;
    WaitForSingleObject(thread.get(), INFINITE);
    return true;
}

}  // namespace hollin::platform
