/*
 * Turns each accepted log call into one line and hands it, with the caller's values still
 * unformatted, to the installed logger's sinks in turn. The variable-argument wrapper passes to
 * LogMessageV, which tests the call, builds a time and process prefix and picks the clear or the
 * obscured form. Either form fills a heap block through the bounded string helpers, and the block
 * lives until the last sink returns. Logger, form, threshold and prefix buffer are process-wide
 * and used without a lock.
 */
#include "diagnostics/Logger.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "platform/kernel.h"

namespace hollin {

Logger* activeLogger = nullptr;
std::int32_t logForm = 0;
std::int32_t logThreshold = 0;

namespace {

constexpr std::size_t kPrefixSize = 100;
char prefixBuffer[kPrefixSize];  // shared by all calls: the library expects one call at a time

// Heap blocks that a written call cannot get are no failure of the caller: the line is dropped.
std::unique_ptr<char[]> ZeroFilledBlock(std::size_t size) {
    return std::unique_ptr<char[]>(new (std::nothrow) char[size]());
}

void Deliver(const Logger& logger, const char* line, va_list args) {
    for (LogSink* sink : logger.sinks) {
        // Reading a va_list uses it up, so a second sink could not be handed args itself.
        va_list copy;
        va_copy(copy, args);  // every sink reads the values from the first one
        sink->Write(line, copy);
        va_end(copy);
    }
}

// prefix, " ", category, ": ", message format, line feed
std::unique_ptr<char[]> ClearLine(const char* prefix, const char* category, const char* messageFormat) {
    const std::size_t prefixLength = std::strlen(prefix);
    const std::size_t categoryLength = std::strlen(category);
    const std::size_t messageLength = std::strlen(messageFormat);
    // The 5 covers the space, the two characters of ": ", the line feed and the closing NUL; with
    // less, SafeAppend would cut off the line feed.
    const std::size_t size = prefixLength + categoryLength + messageLength + 5;
    auto line = ZeroFilledBlock(size);
    if (!line) return line;
    SafeCopy(line.get(), size, prefix, prefixLength);
    SafeAppend(line.get(), size, " ", 1);
    SafeAppend(line.get(), size, category, categoryLength);
    SafeAppend(line.get(), size, ": ", 2);
    SafeAppend(line.get(), size, messageFormat, messageLength);
    SafeAppend(line.get(), size, "\n", 1);
    return line;
}

// prefix, " /", category and ten-digit identifier, "/ ", argument format (or nothing), line feed
std::unique_ptr<char[]> ObscuredLine(const char* prefix, const char* category, const char* argsFormat,
                                     const char* messageFormat) {
    const long identifier = MessageFormatHash(messageFormat, std::strlen(messageFormat));
    const std::size_t categoryLength = std::strlen(category);
    // Ten digits and a NUL. The hash stays below 2^28, at most nine digits, so the padded field is
    // exactly ten wide: category "Db" with hash 1650 gives "Db0000001650".
    const std::size_t taggedSize = categoryLength + 11;
    auto tagged = ZeroFilledBlock(taggedSize);
    if (!tagged) return tagged;
    SafeFormat(tagged.get(), taggedSize, "%s%010ld", category, identifier);

    const std::size_t prefixLength = std::strlen(prefix);
    const std::size_t taggedLength = std::strlen(tagged.get());
    const std::size_t argsLength = argsFormat ? std::strlen(argsFormat) : 0;
    const std::size_t size = prefixLength + 2 + taggedLength + 2 + argsLength + 2;
    auto line = ZeroFilledBlock(size);
    if (!line) return line;
    SafeCopy(line.get(), size, prefix, prefixLength);
    SafeAppend(line.get(), size, " /", 2);
    SafeAppend(line.get(), size, tagged.get(), taggedLength);
    SafeAppend(line.get(), size, "/ ", 2);
    // A sink expands this format in place of the message text, so its conversions must match the
    // values in order; with null the line ends after "/ " and shows no values.
    if (argsFormat) SafeAppend(line.get(), size, argsFormat, argsLength);
    SafeAppend(line.get(), size, "\n", 1);
    return line;  // the tagged block goes first, as it leaves this scope
}

}  // namespace

void LogMessageValues(const char* category, std::int32_t level, const char* argsFormat, const char* messageFormat,
                      ...) {
    va_list args;
    va_start(args, messageFormat);
    LogMessageV(category, level, argsFormat, messageFormat, args);
    va_end(args);
}

void LogMessageV(const char* category, std::int32_t level, const char* argsFormat, const char* messageFormat,
                 va_list args) {
    Logger* logger = activeLogger;
    // Repeated here for callers that do not come through LogMessage. A threshold of 3 lets levels
    // 2 and 3 pass and drops 5.
    if (logger == nullptr || level > logThreshold || messageFormat == nullptr) return;
    if (category == nullptr) category = "<undefined>";

    const char* prefix = LogTimePrefix();
    // kForceClearForm is a marker address, not a string: this comparison keeps it away from the
    // strlen in ObscuredLine.
    const bool obscured = logForm == 1 && argsFormat != kForceClearForm;
    const auto line = obscured ? ObscuredLine(prefix, category, argsFormat, messageFormat)
                               : ClearLine(prefix, category, messageFormat);
    if (line) Deliver(*logger, line.get(), args);
}

const char* LogTimePrefix() {
    char timeText[100] = {};
    std::tm local{};
    if (platform::LocalTime(std::time(nullptr), &local)) {
        std::strftime(timeText, sizeof timeText, "%Y-%m-%d %H:%M:%S", &local);
    }
    // When the local time cannot be had, timeText is still empty and the prefix is just " [pid] ".
    SafeFormat(prefixBuffer, kPrefixSize, "%s [%d] ", timeText, static_cast<int>(GetCurrentProcessId()));
    return prefixBuffer;
}

std::int32_t MessageFormatHash(const char* text, std::size_t length) {
    std::uint32_t h = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // Bytes count as signed: 0x80..0xFF add -128..-1, where the ELF hash would add 128..255.
        const auto extended = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(text[i])));
        // For "ab", h is 0x61, then 0x610 + 0x62 = 0x672, which is 1650.
        h = (h << 4) + extended;
        const std::uint32_t g = h & 0xF0000000u;
        if (g != 0) {
            // Folds the top four bits into bits 4 to 7, then clears them, so the next shift loses
            // nothing. A lone byte 0xFF gives 0xFFFFFFFF, which ends as 0x0FFFFF0F.
            h ^= g >> 24;
            h &= ~g;
        }
    }
    return static_cast<std::int32_t>(h & 0x7FFFFFFFu);
}

char* SafeCopy(char* destination, std::size_t size, const char* source, std::size_t count) {
    if (destination == nullptr || size == 0) return destination;
    // Keeps a byte for the NUL: "abcdef" with count 6 into size 4 gives "abc".
    const std::size_t limit = count < size - 1 ? count : size - 1;
    std::size_t copied = 0;
    while (copied < limit && source[copied] != '\0') {
        destination[copied] = source[copied];
        ++copied;
    }
    // Past the source's end, pad with NULs up to `count` characters or the end of the destination.
    const std::size_t padEnd = count < size ? count : size;
    for (std::size_t i = copied; i < padEnd; ++i) destination[i] = '\0';
    destination[copied] = '\0';
    return destination;
}

char* SafeAppend(char* destination, std::size_t size, const char* source, std::size_t count) {
    if (destination == nullptr || size == 0) return destination;
    // A destination with no NUL in its first size - 1 bytes counts as full and is only terminated.
    // With size 5 and "abc" present, appending "xyz" gives "abcx".
    const std::size_t used = strnlen(destination, size - 1);
    std::size_t appended = 0;
    while (appended < count && used + appended + 1 < size && source[appended] != '\0') {
        destination[used + appended] = source[appended];
        ++appended;
    }
    destination[used + appended] = '\0';
    return destination;
}

void SafeFormat(char* destination, std::size_t size, const char* format, ...) {
    if (destination == nullptr || size == 0) return;
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(destination, size, format, args);
    va_end(args);
    // A formatting error leaves an empty string, while text that is too long is cut to size - 1
    // characters.
    if (written < 0) destination[0] = '\0';
    destination[size - 1] = '\0';
}

}  // namespace hollin
