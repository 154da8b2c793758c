/*
 * Converts text between UTF-8 and the system's UTF-16, and fetches the system's message for the
 * last error. The message arrives in a buffer the system allocates, which SystemText owns and
 * frees with LocalFree.
 */
#include "services/SystemText.h"

namespace hollin {

namespace {
constexpr DWORD kUserDefaultLanguage = 0x400;
}

std::unique_ptr<WCHAR[]> Utf8ToWide(const char* text) {
    // The length -1 makes the count include the NUL, so an empty text gives 1 and only a failure
    // gives 0.
    const int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (units < 1) return nullptr;
    std::unique_ptr<WCHAR[]> wide(new WCHAR[static_cast<std::size_t>(units)]());
    if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.get(), units) < 1) return nullptr;
    return wide;
}

SystemText SystemErrorText() {
    // Read first, before another call can change it.
    const DWORD error = GetLastError();
    WCHAR* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system takes the address of our pointer in the buffer argument.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, kUserDefaultLanguage, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    SetLastError(0);  // the error has been reported: the next call's reason starts from nothing
    // Still null when the system has no message for the error.
    return SystemText(text);
}

std::string SystemTextToUtf8(const WCHAR* text) {
    std::string out;
    for (const WCHAR* p = text; *p != 0; ++p) {
        char32_t c = static_cast<char16_t>(*p);
        // Looking one unit ahead stays within the text: after the last character it reads the NUL,
        // which is no low surrogate.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(p[1]) - 0xDC00u);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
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
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace hollin
