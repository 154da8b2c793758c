// UTF-16 to UTF-8, the one encoder of the system (its own texts, the stand-in's loader paths), written for any
// string of char so that the kernel-call stand-in can use it with the system's memory.
#pragma once

#include <cstddef>

#include "platform/kernel.h"

namespace hollin::platform {

// Appends the UTF-8 form of `length` UTF-16 units at `text` to `out`. A lone surrogate has no UTF-8 form:
// it becomes U+FFFD when `replaceLoneSurrogates`, and otherwise ends the conversion, returning false.
template <typename String>
bool AppendUtf8(const WCHAR* text, std::size_t length, String& out, bool replaceLoneSurrogates) {
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = static_cast<char16_t>(text[i]);
        const char32_t next = i + 1 < length ? static_cast<char16_t>(text[i + 1]) : 0;
        if (c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (!replaceLoneSurrogates) return false;
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

// The length of a NUL-terminated UTF-16 text, in units.
inline std::size_t WideLength(const WCHAR* text) {
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

}  // namespace hollin::platform
