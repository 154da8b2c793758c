// The sink that fills a line's placeholders with its values, on which other tests and the host program rely.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "diagnostics/Logger.h"
#include "logsinks/ExpandingSink.h"

namespace hollin {
namespace {

// Packs its variable arguments into the va_list that ExpandLine takes. The result is a string of
// its own, so it stays valid after va_end closes the list.
std::string Expand(const char* line, ...) {
    va_list args;
    va_start(args, line);
    std::string text = ExpandLine(line, args);
    va_end(args);
    return text;
}

TEST(ExpandLine, FillsThePlaceholdersOfEitherForm) {
    EXPECT_EQ(Expand("2026-01-02 03:04:05 [42]  QRBService: Failed to read %s in %s: %s.\n", "Updates", "a",
                     "KILN record not found error"),
              "2026-01-02 03:04:05 [42]  QRBService: Failed to read Updates in a: KILN record not found error.\n");
    EXPECT_EQ(Expand("2026-01-02 03:04:05 [42]  /QRBService0000026499/ %s %d\n", "value", 7),
              "2026-01-02 03:04:05 [42]  /QRBService0000026499/ value 7\n");
    // With no placeholder in the line, no value is passed and the text must come back unchanged.
    EXPECT_EQ(Expand("no values\n"), "no values\n");
}

// Every sink after the first still expands all the values: a sink never consumes the list it is handed.
TEST(CapturingSink, KeepsEachLineRawAndExpanded) {
    const char* prefixBuffer = LogTimePrefix();  // afterwards it holds the prefix of the last line
    CapturingSink first;
    CapturingSink second;
    ScopedLogger installed(first, 5, 1);
    // The logger holds a bare pointer here, so `second` is declared before `installed` and
    // outlives it.
    installed.logger.sinks.push_back(&second);
    // Form 1 picks the first of the two formats, which is the one that matches the values "value"
    // and 7. The other asks for three strings, so this call would not suit form 0.
    LogMessage("QRBService", 5, "%s %d", "Failed to read %s in %s: %s.", "value", 7);

    // Copied after LogMessage, because an earlier copy could hold an older time than the one in
    // the line.
    const std::string prefix = prefixBuffer;
    for (const CapturingSink* sink : {&first, &second}) {
        ASSERT_EQ(sink->rawLines.size(), 1u);
        ASSERT_EQ(sink->lines.size(), 1u);
        EXPECT_EQ(sink->rawLines[0], prefix + " /QRBService0084109646/ %s %d\n");
        EXPECT_EQ(sink->lines[0], prefix + " /QRBService0084109646/ value 7\n");
    }
}

TEST(StreamSink, WritesExpandedLines) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    {
        StreamSink sink(stream);
        ScopedLogger installed(sink, 5, 0);
        LogMessage("ServiceLoader", 2, "%s %s", "Cannot load %s: %s", "tarsel_kiln.dll", "Module not found.");
        LogMessage("ServiceLoader", 6, nullptr, "above the threshold");
    }
    // A stream that was written to needs a repositioning call before it is read; this one also
    // goes back to the start.
    std::rewind(stream);
    std::string text;
    char chunk[256];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, stream)) > 0;) text.append(chunk, got);
    std::fclose(stream);

    const std::string tail = " ServiceLoader: Cannot load tarsel_kiln.dll: Module not found.\n";
    // Guards the subtraction below, which would wrap around if the text were shorter than the
    // tail. The strict comparison also demands something before the tail, whose content varies
    // with the time and so is not compared.
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.find('\n'), text.size() - 1);  // one line only
}

TEST(ScopedLogger, RestoresWhatWasInstalledBefore) {
    CapturingSink outer;
    CapturingSink inner;
    {
        ScopedLogger first(outer, 3, 1);
        {
            ScopedLogger second(inner, 7, 2);
            EXPECT_EQ(activeLogger, &second.logger);
            EXPECT_EQ(logThreshold, 7);
            EXPECT_EQ(logForm, 2);
        }
        EXPECT_EQ(activeLogger, &first.logger);
        EXPECT_EQ(logThreshold, 3);
        EXPECT_EQ(logForm, 1);
    }
    // The starting state is no logger, threshold 0 and form 0, so this holds only if whatever ran
    // earlier in the process also restored it.
    EXPECT_EQ(activeLogger, nullptr);
    EXPECT_EQ(logThreshold, 0);
    EXPECT_EQ(logForm, 0);
}

}  // namespace
}  // namespace hollin
