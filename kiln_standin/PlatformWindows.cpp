// What the stand-in needs of Windows: its own file name, environment variables, reading a file.
#include <windows.h>

#include "kiln_standin/Platform.h"

namespace kiln_standin {

namespace {

const char addressInThisLibrary = 0;  // any address inside the library names the library

std::string ToUtf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    // This call only measures: it returns the number of UTF-8 bytes for exactly wide.size() units,
    // with no terminating zero. The second call must get the same input for the size to fit.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

std::wstring ToWide(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

}  // namespace

std::string Variable(const char* name) {
    const std::wstring wideName = ToWide(name);
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    // On success length leaves out the terminating zero that size includes, so the resize trims
    // it. If another thread lengthened the value in between, length is the larger size now needed,
    // and the result is empty.
    value.resize(length < size ? length : 0);
    return ToUtf8(value);
}

std::string LibraryPath() {
    HMODULE module = nullptr;
    // The second argument is taken as an address, not a name, because of the FROM_ADDRESS flag.
    // The other flag leaves the library's load count alone, so it can still be unloaded.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&addressInThisLibrary), &module)) {
        return {};
    }
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A length equal to the buffer size signals a truncated path, so the loop goes on with
        // twice the room.
        if (length < path.size()) {
            path.resize(length);
            return ToUtf8(path);
        }
        path.resize(path.size() * 2);
    }
}

std::FILE* OpenForReading(const std::string& path) { return _wfopen(ToWide(path).c_str(), L"rb"); }

void SetVariable(const char* name, const std::string& value) {
    // Both converted strings are temporaries that live until the call returns, so the pointers
    // stay valid throughout it.
    SetEnvironmentVariableW(ToWide(name).c_str(), ToWide(value).c_str());
}

}  // namespace kiln_standin
