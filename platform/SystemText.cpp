/*
 * Converts text both ways: towards UTF-16, MultiByteToWideChar first reports the size and then
 * fills a buffer of that size; towards UTF-8, AppendUtf8 does the encoding. Utf8ToWide replaces
 * bad bytes, while PathToWide refuses the whole text. SystemErrorText consumes the thread's
 * last-error value, so it has to run before another call overwrites that value.
 */
#include "platform/SystemText.h"

#include "platform/Unicode.h"

namespace hollin::platform {

namespace {
constexpr DWORD kUserDefaultLanguage = 0x400;
}

std::unique_ptr<WCHAR[]> Utf8ToWide(const char* text) {
    // Length -1 counts the terminating NUL too, so "ab" gives 3 units.
    const int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (units < 1) return nullptr;
    std::unique_ptr<WCHAR[]> wide(new WCHAR[static_cast<std::size_t>(units)]());
    if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.get(), units) < 1) return nullptr;
    return wide;
}

SystemText SystemErrorText() {
    const DWORD error = GetLastError();
    WCHAR* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system takes the address of our pointer in the buffer argument.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, kUserDefaultLanguage, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    SetLastError(0);  // the error has been reported: the next call's reason starts from nothing
    return SystemText(text);
}

// `text` must not be null, which SystemErrorText can return: WideLength reads it at once.
std::string SystemTextToUtf8(const WCHAR* text) {
    std::string out = WideToUtf8(text, WideLength(text));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out;
}

WideString PathToWide(const std::string& utf8) {
    if (utf8.empty() || utf8.size() > 0x7FFFFFFF) return {};
    // The explicit length leaves out the NUL, so `units` does too; the string keeps its own
    // terminator.
    const int bytes = static_cast<int>(utf8.size());
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), bytes, nullptr, 0);
    if (units <= 0) return {};
    WideString wide(static_cast<std::size_t>(units), WCHAR{0});
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), bytes, wide.data(), units) != units) return {};
    return wide;
}

std::string WideToUtf8(const WCHAR* text, std::size_t length) {
    std::string out;
    AppendUtf8(text, length, out, true);
    return out;
}

std::string WideToUtf8(const WideString& text) { return WideToUtf8(text.data(), text.size()); }

}  // namespace hollin::platform
