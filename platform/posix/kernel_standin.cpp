// The Windows kernel calls of the system, over dlopen/dlsym/dlclose, with the contracts the loader relies
// on: names and paths reach dlopen unchanged except that '\' becomes '/'; "already in the process" takes no
// reference; failures set a Win32 error number per thread and keep the loader's own text for it.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/kernel.h"

namespace {

// The system's own memory: these calls stand for the kernel's, so they neither use the C++ allocator (which
// tests replace to fail the core's allocations) nor throw; running out shows as a failed call.
template <typename T>
struct SystemAllocator {
    using value_type = T;
    SystemAllocator() = default;
    template <typename U>
    SystemAllocator(const SystemAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (void* block = std::malloc(n * sizeof(T))) return static_cast<T*>(block);
        throw std::bad_alloc();
    }
    void deallocate(T* block, std::size_t) noexcept { std::free(block); }
    friend bool operator==(const SystemAllocator&, const SystemAllocator&) { return true; }
    friend bool operator!=(const SystemAllocator&, const SystemAllocator&) { return false; }
};
using SystemString = std::basic_string<char, std::char_traits<char>, SystemAllocator<char>>;

constexpr DWORD kNotEnoughMemory = 8;  // ERROR_NOT_ENOUGH_MEMORY

// The calling thread's last-error value. A plain object apart from the text, so that setting or reading the
// value, as every look-up of a symbol does, reaches the thread's storage once and never the text.
struct LastError {
    DWORD value = 0;
    bool hasText = false;  // lastLoaderText is not empty
};
thread_local LastError lastError;
thread_local SystemString lastLoaderText;  // dlerror() of the last failed load or look-up on this thread

void ClearLoaderText() {
    if (!lastError.hasText) return;
    lastLoaderText.clear();
    lastError.hasText = false;
}

// UTF-16 back to the UTF-8 bytes that dlopen takes; '\' becomes '/', the separator of Win32 paths.
bool ToLoaderPath(LPCWSTR wide, SystemString& path) {
    path.clear();
    for (LPCWSTR p = wide; *p != 0; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00u);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return false;
        }
        if (c == u'\\') c = u'/';
        if (c < 0x80) {
            path += static_cast<char>(c);
        } else if (c < 0x800) {
            path += static_cast<char>(0xC0 | (c >> 6));
            path += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            path += static_cast<char>(0xE0 | (c >> 12));
            path += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            path += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            path += static_cast<char>(0xF0 | (c >> 18));
            path += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            path += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            path += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

void FailWith(DWORD error) {
    const char* text = dlerror();
    try {
        lastLoaderText = text != nullptr ? text : "";
    } catch (const std::bad_alloc&) {
        lastLoaderText.clear();
    }
    lastError.hasText = !lastLoaderText.empty();
    lastError.value = error;
}

// Converts a name or path for dlopen; false (with the last-error value set) when that cannot be done.
bool LoaderPathOf(LPCWSTR wide, SystemString& path) {
    try {
        if (ToLoaderPath(wide, path)) return true;
        lastError.value = ERROR_MOD_NOT_FOUND;
    } catch (const std::bad_alloc&) {
        lastError.value = kNotEnoughMemory;
    }
    ClearLoaderText();
    return false;
}

HMODULE AsModule(void* handle) { return reinterpret_cast<HMODULE>(handle); }

// One code point from UTF-8 at `s` (length `n`), as the system decodes it: shortest forms only, no
// surrogates, nothing above U+10FFFF. Returns the bytes taken, and `valid` false for a bad sequence, of
// which the system takes the lead byte with the continuation bytes that follow it, up to the one that
// shows the sequence bad (an overlong form, a surrogate or a value above U+10FFFF already shows in the
// second byte, which is then taken too).
std::size_t DecodeUtf8(const unsigned char* s, std::size_t n, char32_t& c, bool& valid) {
    valid = false;
    const unsigned char b = s[0];
    std::size_t length;
    char32_t minimum;
    if (b < 0x80) {
        c = b;
        valid = true;
        return 1;
    }
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1F;
        minimum = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0F;
        minimum = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07;
        minimum = 0x10000;
    } else {
        return 1;
    }
    std::size_t taken = 1;
    for (; taken < length; ++taken) {
        if (taken >= n || (s[taken] & 0xC0) != 0x80) return taken;
        c = (c << 6) | (s[taken] & 0x3F);
        if (taken == 1) {
            if ((b == 0xE0 && s[1] < 0xA0) || (b == 0xED && s[1] > 0x9F) || (b == 0xF0 && s[1] < 0x90) ||
                (b == 0xF4 && s[1] > 0x8F)) {
                return 2;
            }
        }
    }
    valid = c >= minimum;
    return taken;
}

}  // namespace

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    if (moduleName == nullptr) return AsModule(dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD));
    SystemString path;
    if (!LoaderPathOf(moduleName, path)) return nullptr;
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
        FailWith(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    dlclose(handle);  // the look-up took a reference that GetModuleHandleW does not
    return AsModule(handle);
}

HMODULE LoadLibraryW(LPCWSTR fileName) {
    SystemString path;
    if (fileName == nullptr || fileName[0] == 0) {
        ClearLoaderText();
        lastError.value = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    if (!LoaderPathOf(fileName, path)) return nullptr;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        FailWith(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return AsModule(handle);
}

BOOL FreeLibrary(HMODULE module) {
    if (module == nullptr) {
        lastError.value = ERROR_INVALID_PARAMETER;
        return 0;
    }
    return dlclose(module) == 0 ? 1 : 0;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    // dlsym clears the thread's earlier loader error itself: the text taken after a failure is its own.
    void* address = dlsym(module, procName);
    if (address == nullptr) {
        FailWith(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    FARPROC function;
    static_assert(sizeof function == sizeof address, "function and object pointers differ in size");
    std::memcpy(&function, &address, sizeof function);
    return function;
}

DWORD GetLastError() { return lastError.value; }

void SetLastError(DWORD errorCode) {
    // The kept text described the failure that set the old value, not whatever the caller sets now.
    ClearLoaderText();
    lastError.value = errorCode;
}

DWORD FormatMessageW(DWORD flags, LPCVOID /*source*/, DWORD messageId, DWORD /*languageId*/, LPWSTR buffer,
                     DWORD /*size*/, void* /*arguments*/) {
    // Only the form the loader uses: the system's text, in a buffer that the caller gives to LocalFree.
    if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) == 0 || (flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 ||
        buffer == nullptr) {
        lastError.value = ERROR_INVALID_PARAMETER;
        return 0;
    }
    const char* text;
    if (messageId == lastError.value && lastError.hasText) {
        text = lastLoaderText.c_str();
    } else if (messageId == ERROR_MOD_NOT_FOUND) {
        text = "The specified module could not be found.";
    } else if (messageId == ERROR_PROC_NOT_FOUND) {
        text = "The specified procedure could not be found.";
    } else if (messageId == ERROR_INVALID_PARAMETER) {
        text = "The parameter is incorrect.";
    } else if (messageId == kNotEnoughMemory) {
        text = "Not enough memory resources are available to process this command.";
    } else {
        lastError.value = 317;  // ERROR_MR_MID_NOT_FOUND: no text for this number
        return 0;
    }
    // The system's texts end in a line break.
    const int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0) + 2;
    auto* block = static_cast<WCHAR*>(std::calloc(static_cast<std::size_t>(units), sizeof(WCHAR)));
    if (block == nullptr) {
        lastError.value = kNotEnoughMemory;
        return 0;
    }
    MultiByteToWideChar(CP_UTF8, 0, text, -1, block, units);
    block[units - 3] = u'\r';
    block[units - 2] = u'\n';
    *reinterpret_cast<LPWSTR*>(buffer) = block;
    return static_cast<DWORD>(units - 1);
}

HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wide,
                        int wideLength) {
    if (codePage != CP_UTF8 || multiByte == nullptr || multiByteLength == 0 || wideLength < 0 ||
        (wide == nullptr && wideLength != 0)) {
        lastError.value = ERROR_INVALID_PARAMETER;
        return 0;
    }
    if ((flags & ~MB_ERR_INVALID_CHARS) != 0) {
        lastError.value = ERROR_INVALID_FLAGS;  // UTF-8 takes no other flag
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(multiByte);
    // -1: up to and including the terminating NUL, which is converted too.
    const std::size_t n = multiByteLength < 0 ? std::strlen(multiByte) + 1 : static_cast<std::size_t>(multiByteLength);
    int units = 0;
    auto put = [&](char16_t unit) -> bool {
        if (wideLength != 0) {
            if (units >= wideLength) return false;
            wide[units] = unit;
        }
        ++units;
        return true;
    };
    for (std::size_t i = 0; i < n;) {
        char32_t c = 0;
        bool valid = false;
        i += DecodeUtf8(bytes + i, n - i, c, valid);
        if (!valid) {
            if ((flags & MB_ERR_INVALID_CHARS) != 0) {
                lastError.value = ERROR_NO_UNICODE_TRANSLATION;
                return 0;
            }
            c = 0xFFFD;  // the system's replacement character
        }
        bool fits;
        if (c >= 0x10000) {
            fits = put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10))) &&
                   put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            fits = put(static_cast<char16_t>(c));
        }
        if (!fits) {
            lastError.value = ERROR_INSUFFICIENT_BUFFER;
            return 0;
        }
    }
    return units;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

// A default mutex, statically initialised, fails neither to lock nor to unlock when used as a lock is meant
// to be (unlocked by the thread that holds it).
void AcquireSRWLockExclusive(SRWLOCK* lock) { pthread_mutex_lock(&lock->mutex); }
void ReleaseSRWLockExclusive(SRWLOCK* lock) { pthread_mutex_unlock(&lock->mutex); }
