// Text conversion: UTF-8 to UTF-16 as the system converts it, invalid bytes included.
#include <cstring>

#include "platform/posix/KernelStandinShared.h"

namespace {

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

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wide,
                        int wideLength) {
    if (codePage != CP_UTF8 || multiByte == nullptr || multiByteLength == 0 || wideLength < 0 ||
        (wide == nullptr && wideLength != 0)) {
        hollin::platform::standin::SetErrorValue(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if ((flags & ~MB_ERR_INVALID_CHARS) != 0) {
        hollin::platform::standin::SetErrorValue(ERROR_INVALID_FLAGS);  // UTF-8 takes no other flag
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
                hollin::platform::standin::SetErrorValue(ERROR_NO_UNICODE_TRANSLATION);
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
            hollin::platform::standin::SetErrorValue(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
    }
    return units;
}
