/*
 * Expands a printf-style line with its va_list into text, which one sink stores and the other
 * prints and flushes at once; ScopedLogger swaps in its own logger, threshold and form, so nested
 * instances must end in reverse order.
 */
#include "logsinks/ExpandingSink.h"

namespace hollin {

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
std::string ExpandLine(const char* line, va_list args) {
    va_list measure;
    va_copy(measure, args);
    // This pass only measures, on a copy, because a va_list that vsnprintf has consumed cannot be
    // read again.
    const int length = std::vsnprintf(nullptr, 0, line, measure);
    va_end(measure);
    if (length < 0) return line;
    // One char more for the terminator: "a=%d" with 5 measures 3, fills 4, and pop_back leaves 3.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(text.data(), text.size(), line, copy);
    va_end(copy);
    text.pop_back();
    return text;
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

void CapturingSink::Write(const char* line, va_list args) {
    rawLines.emplace_back(line);
    lines.push_back(ExpandLine(line, args));
}

void StreamSink::Write(const char* line, va_list args) {
    const std::string text = ExpandLine(line, args);
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

ScopedLogger::ScopedLogger(LogSink& sink, std::int32_t threshold, std::int32_t form)
    : previousLogger(activeLogger), previousThreshold(logThreshold), previousForm(logForm) {
    logger.sinks.push_back(&sink);
    activeLogger = &logger;
    logThreshold = threshold;
    logForm = form;
}

ScopedLogger::~ScopedLogger() {
    activeLogger = previousLogger;
    logThreshold = previousThreshold;
    logForm = previousForm;
}

}  // namespace hollin
