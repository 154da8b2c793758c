// The thread's last-error value and the system's message texts: failures set a Win32 error number per
// thread and keep the loader's own text for it.
#include <dlfcn.h>

#include <cstdlib>

#include "platform/posix/KernelStandinShared.h"

namespace hollin::platform::standin {

namespace {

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

}  // namespace

void SetErrorValue(DWORD error) { lastError.value = error; }

void FailWithLoaderText(DWORD error) { FailWithText(error, dlerror()); }

void FailWithText(DWORD error, const char* text) {
    try {
        lastLoaderText = text != nullptr ? text : "";
    } catch (const std::bad_alloc&) {
        lastLoaderText.clear();
    }
    lastError.hasText = !lastLoaderText.empty();
    lastError.value = error;
}

}  // namespace hollin::platform::standin

using hollin::platform::standin::kNotEnoughMemory;
using hollin::platform::standin::lastError;
using hollin::platform::standin::lastLoaderText;

DWORD GetLastError() { return lastError.value; }

void SetLastError(DWORD errorCode) {
    // The kept text described the failure that set the old value, not whatever the caller sets now.
    hollin::platform::standin::ClearLoaderText();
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
