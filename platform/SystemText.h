// Text conversions between the system's UTF-16 and the library's 8-bit (UTF-8) texts, and the system's
// message texts.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/kernel.h"

namespace hollin::platform {

struct LocalFreeDeleter {
    void operator()(WCHAR* text) const noexcept { LocalFree(text); }
};
// A text that the system allocated for its caller, given back with LocalFree.
using SystemText = std::unique_ptr<WCHAR, LocalFreeDeleter>;

using WideString = std::basic_string<WCHAR>;

// A new UTF-16 copy of a NUL-terminated UTF-8 text, or null when the system converts it to nothing.
// Invalid bytes become U+FFFD. Throws std::bad_alloc when the copy cannot be had.
std::unique_ptr<WCHAR[]> Utf8ToWide(const char* text);

// The system's message text for the calling thread's last-error value, or null; sets the last-error value
// to 0 either way.
SystemText SystemErrorText();

// The 8-bit (UTF-8) form of a system text, trimmed of the line break and spaces that system messages end in.
std::string SystemTextToUtf8(const WCHAR* text);

// A UTF-8 path or name as the system's UTF-16; empty when `utf8` is empty or not valid UTF-8 (a path is
// never guessed at). Throws std::bad_alloc.
WideString PathToWide(const std::string& utf8);

// The UTF-8 form of `length` UTF-16 units (a path, an argument), untrimmed; a lone surrogate becomes U+FFFD.
// Throws std::bad_alloc.
std::string WideToUtf8(const WCHAR* text, std::size_t length);
std::string WideToUtf8(const WideString& text);

}  // namespace hollin::platform
