// Sinks that expand each log line with its values: the line's placeholders (the message format in the
// clear form, the argument format in the obscured form) take the values in order. Not part of the shipped
// library; tests assert whole messages with them, and the host program shows a person the diagnostics.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "diagnostics/Logger.h"

namespace hollin {

// The expanded text of one line.
std::string ExpandLine(const char* line, va_list args);

// Keeps every line it receives, unexpanded and expanded.
class CapturingSink : public LogSink {
public:
    void Write(const char* line, va_list args) override;

    std::vector<std::string> rawLines;
    std::vector<std::string> lines;  // expanded
};

// Writes each expanded line to a stream.
class StreamSink : public LogSink {
public:
    explicit StreamSink(std::FILE* target) : stream(target) {}
    void Write(const char* line, va_list args) override;

private:
    std::FILE* stream;
};

// Installs a logger with one sink for the lifetime of the object and restores the previous state after.
class ScopedLogger {
public:
    explicit ScopedLogger(LogSink& sink, std::int32_t threshold = 100, std::int32_t form = 0);
    ~ScopedLogger();
    ScopedLogger(const ScopedLogger&) = delete;
    ScopedLogger& operator=(const ScopedLogger&) = delete;

    Logger logger;

private:
    Logger* previousLogger;
    std::int32_t previousThreshold;
    std::int32_t previousForm;
};

}  // namespace hollin
