// What the stand-in needs of the system: its own file name, environment variables, reading a file.
// Paths are UTF-8 inside the stand-in; on Windows they pass the system as UTF-16.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kiln_standin/KilnStandinControl.h"
#include "kiln_standin/Standin.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace kiln_standin {

namespace {

const char addressInThisLibrary = 0;  // any address inside the library names the library

#ifdef _WIN32
// Converts in two passes: the first call has no output buffer and only returns the size needed,
// the second fills a string of that size. The input length is passed explicitly, so no terminating
// zero is counted or written. Empty input returns early because the system call treats a length of
// 0 as an error.
std::string ToUtf8(const std::wstring& wide) {
    if (wide.empty()) return {};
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

std::string Variable(const char* name) {
    const std::wstring wideName = ToWide(name);
    // With no buffer the call returns the size including the terminating zero, while the second
    // call returns the length without it. For the value "abc" that is 4, then 3.
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    // A result not below size means the value grew between the two calls and was not copied, so
    // the text becomes empty.
    value.resize(length < size ? length : 0);
    return ToUtf8(value);
}

std::string LibraryPath() {
    HMODULE module = nullptr;
    // Looks the module up by an address inside it, so the library's file name need not be known.
    // The reference count stays unchanged, so the lookup does not keep the library loaded and
    // needs no matching FreeLibrary.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&addressInThisLibrary), &module)) {
        return {};
    }
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A path that does not fit is cut and reported with the full buffer size, so only a
        // smaller length proves it complete; otherwise the buffer doubles and the call is
        // repeated.
        if (length < path.size()) {
            path.resize(length);
            return ToUtf8(path);
        }
        path.resize(path.size() * 2);
    }
}

std::FILE* OpenForReading(const std::string& path) { return _wfopen(ToWide(path).c_str(), L"rb"); }
#else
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
#endif

struct FileCloser {
    // unique_ptr calls its deleter only for a non-null pointer, so a failed open never reaches
    // fclose.
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string DefaultDataPath() {
    std::string path = Variable(KILN_STANDIN_DATA_VARIABLE);
    if (!path.empty()) return path;
    path = LibraryPath();
    const auto slash = path.find_last_of("/\\");
    // The separator is read before the erase removes it, so the result keeps the style of the
    // library's path: "C:\app\x.dll" gives "C:\app\tarsel_kiln.json". A path without any slash is
    // erased whole, which leaves the bare file name, relative to the working directory.
    const char separator = slash != std::string::npos ? path[slash] : '/';
    path.erase(slash != std::string::npos ? slash : 0);
    if (!path.empty()) path += separator;
    return path + KILN_STANDIN_DATA_FILE_NAME;
}

std::string ReadDataFile(const std::string& path, std::string& error) {
    // Cleared first, so that a value left by an earlier call is not reported as the reason for
    // this failure.
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(OpenForReading(path));
    if (!file) {
        error = std::string("cannot open the data file: ") + (errno != 0 ? std::strerror(errno) : "unknown reason");
        return {};
    }
    std::string text;
    char buffer[64 * 1024];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
    // fread returns 0 both at the end of the file and on an error, and only ferror tells them
    // apart. After an error the part already read is dropped.
    if (std::ferror(file.get())) {
        error = "cannot read the data file";
        return {};
    }
    return text;
}

void CountLoadOrUnload(const char* variable) {
    // An unset variable reads as empty text, which strtol turns into 0, so the first count stored
    // is 1.
    const long count = std::strtol(Variable(variable).c_str(), nullptr, 10) + 1;
    const std::string text = std::to_string(count);
#ifdef _WIN32
    SetEnvironmentVariableA(variable, text.c_str());
#else
    setenv(variable, text.c_str(), 1);
#endif
}

}  // namespace kiln_standin
