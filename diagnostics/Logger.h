// The library's one diagnostic channel. Every call is rejected at once unless a logger is installed; the
// shipped library installs none, so only tests and tools (which link the static core) ever see a line.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hollin {

// Receives each finished line, still unexpanded, with the caller's values positioned at the first one.
class LogSink {
public:
    virtual void Write(const char* line, va_list args) = 0;
    virtual ~LogSink() = default;
};

struct Logger {
    std::vector<LogSink*> sinks;  // not owned; each line goes to them in this order
};

// Process-wide logger state, read afresh at every call. Whoever installs a logger owns it and its sinks.
extern Logger* activeLogger;
extern std::int32_t logForm;       // 1: the obscured form; every other value: the clear form
extern std::int32_t logThreshold;  // a call is written only when its level is at most this

// The levels of the library's own messages.
constexpr std::int32_t kLogLevelFailure = 2;       // a failure to open, to read a payload, to load or to resolve
constexpr std::int32_t kLogLevelCloseFailure = 3;  // a failure to close
constexpr std::int32_t kLogLevelMissing = 5;       // a missing value, a failed domain read, a misuse

// An argument format with all bits set forces the clear form whatever logForm holds.
inline const char* const kForceClearForm = reinterpret_cast<const char*>(~std::uintptr_t{0});

void LogMessageV(const char* category, std::int32_t level, const char* argsFormat, const char* messageFormat,
                 va_list args);
// The variable-argument call behind LogMessage: passes its values on to LogMessageV as one list.
void LogMessageValues(const char* category, std::int32_t level, const char* argsFormat, const char* messageFormat, ...);

// True when a call of this level would be written: a logger is installed and the level passes the threshold.
// A caller whose values cost work (a conversion, an allocation) asks first and spares it for a rejected line.
inline bool LogAccepts(std::int32_t level) noexcept { return activeLogger != nullptr && level <= logThreshold; }

// The one logging call. Rejection is decided here, inline at the caller: a rejected call costs two
// comparisons and makes no call at all. Values pass as they would through "...".
template <typename... Values>
inline void LogMessage(const char* category, std::int32_t level, const char* argsFormat, const char* messageFormat,
                       Values... values) {
    if (!LogAccepts(level)) return;
    LogMessageValues(category, level, argsFormat, messageFormat, values...);
}

// Fills the shared 100-byte prefix buffer with "YYYY-MM-DD HH:MM:SS [pid] " and returns it.
const char* LogTimePrefix();

// The message identifier: the System V ELF hash over sign-extended bytes, always below 2^28.
std::int32_t MessageFormatHash(const char* text, std::size_t length);

// Bounded string operations; none ever writes past `size` bytes of the destination.
char* SafeCopy(char* destination, std::size_t size, const char* source, std::size_t count);
char* SafeAppend(char* destination, std::size_t size, const char* source, std::size_t count);
void SafeFormat(char* destination, std::size_t size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

}  // namespace hollin
