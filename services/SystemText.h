// Text conversions between the system's UTF-16 and the library's 8-bit texts.
#pragma once

#include <memory>
#include <string>

#include "platform/kernel.h"

namespace hollin {

struct LocalFreeDeleter {
    void operator()(WCHAR* text) const noexcept { LocalFree(text); }
};
using SystemText = std::unique_ptr<WCHAR, LocalFreeDeleter>;

// A new UTF-16 copy of a NUL-terminated UTF-8 text, or null when the system converts it to nothing.
// Throws std::bad_alloc when the copy cannot be had.
std::unique_ptr<WCHAR[]> Utf8ToWide(const char* text);

// The system's message text for the calling thread's last-error value, or null; sets the last-error value
// to 0 either way.
SystemText SystemErrorText();

// The 8-bit (UTF-8) form of a system text, trimmed of the line break and spaces that system messages end in.
std::string SystemTextToUtf8(const WCHAR* text);

}  // namespace hollin
