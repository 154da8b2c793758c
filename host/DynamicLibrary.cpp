#include "host/DynamicLibrary.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#endif

namespace hollin::host {

#ifdef _WIN32

namespace {

std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty()) return {};
    const int bytes = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), bytes, nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), bytes, wide.data(), units);
    return wide;
}

// The system's text for `code` in UTF-8, without its trailing line break, and the code itself.
std::string SystemReason(DWORD code) {
    std::string reason = "system error " + std::to_string(code);
    WCHAR* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<WCHAR*>(&text), 0, nullptr);
    if (length > 0 && text != nullptr) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        std::string message(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
        if (bytes > 0) {
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), bytes, nullptr, nullptr);
        }
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
            message.pop_back();
        }
        if (!message.empty()) reason = message + " (" + reason + ")";
    }
    LocalFree(text);
    return reason;
}

}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(const std::string& path, std::string& error) {
    // A bare name would be searched for in the system's order; the host loads what it is told.
    const bool bare = path.find_first_of("\\/:") == std::string::npos;
    const std::wstring widePath = Utf8ToWide(bare ? ".\\" + path : path);
    if (widePath.empty()) {
        error = path.empty() ? "the path is empty" : "the path is not valid UTF-8";
        return nullptr;
    }
    HMODULE module = LoadLibraryW(widePath.c_str());
    if (module == nullptr) {
        error = SystemReason(GetLastError());
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(module));
}

DynamicLibrary::Function DynamicLibrary::Resolve(const char* name, std::string& error) const {
    const FARPROC address = GetProcAddress(static_cast<HMODULE>(handle), name);
    if (address == nullptr) {
        error = SystemReason(GetLastError());
        return nullptr;
    }
    // Through the generic function type, the one conversion the compiler accepts without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

DynamicLibrary::~DynamicLibrary() { FreeLibrary(static_cast<HMODULE>(handle)); }

bool DynamicLibrary::IsInProcess(const char* name) {
    const std::wstring wideName = Utf8ToWide(name);
    return !wideName.empty() && GetModuleHandleW(wideName.c_str()) != nullptr;
}

std::string FromProgramFolder(const std::string& relative) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD units = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (units == 0) return relative;
        if (units < path.size()) {
            path.resize(units);
            break;
        }
        path.resize(path.size() * 2);  // cut short: a longer path than the buffer
    }
    const std::size_t folderEnd = path.find_last_of(L"\\/");
    if (folderEnd == std::wstring::npos) return relative;
    path.resize(folderEnd + 1);
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return relative;
    std::string folder(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), folder.data(), bytes, nullptr, nullptr);
    return folder + relative;
}

#else

namespace {

std::string LastDlError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown reason";
}

}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "the path is empty";
        return nullptr;
    }
    // A name without a slash would be searched for in the system's order; the host loads what it is told.
    const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
    dlerror();
    void* object = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (object == nullptr) {
        error = LastDlError();
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(object));
}

DynamicLibrary::Function DynamicLibrary::Resolve(const char* name, std::string& error) const {
    dlerror();
    void* address = dlsym(handle, name);
    if (address == nullptr) {
        error = LastDlError();
        return nullptr;
    }
    return reinterpret_cast<Function>(address);
}

DynamicLibrary::~DynamicLibrary() { dlclose(handle); }

bool DynamicLibrary::IsInProcess(const char* name) {
    void* object = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (object == nullptr) return false;
    dlclose(object);  // the look-up took a reference of its own
    return true;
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

#endif

}  // namespace hollin::host
