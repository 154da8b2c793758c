// What a log call hands its sinks: the clear and obscured lines byte for byte, the threshold, delivery to
// every sink, and the calls that must leave no trace at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "diagnostics/Logger.h"
#include "logsinks/ExpandingSink.h"
#include "platform/Process.h"
#include "support/AllocationControl.h"

namespace hollin {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

using platform::ProcessId;

// The logger's shared prefix buffer: it holds the prefix of the last written line, and a marker written
// into it shows whether a call got as far as building a prefix. Its address is taken when the program starts:
// taking it rewrites the prefix with the time of day, which after a log call would change the last line's
// prefix whenever the second turned in between.
char* const prefixBuffer = const_cast<char*>(LogTimePrefix());

char* PrefixBuffer() { return prefixBuffer; }

void MarkPrefixBuffer() {
    static constexpr char kMarker[] = "untouched";
    std::memcpy(PrefixBuffer(), kMarker, sizeof kMarker);
}
std::string PrefixBufferText() { return PrefixBuffer(); }

// ---- the two line forms ---------------------------------------------------------------------------------

struct LineCase {
    const char* name;
    std::int32_t form;
    const char* category;
    const char* argsFormat;
    const char* messageFormat;
    const char* rawTail;       // the line after its prefix, as the sinks receive it
    const char* expandedTail;  // the same with the values "first" and "second" filled in
};

const LineCase kLineCases[] = {
    {"ClearForm0", 0, "QRBService", "%s", "Failed to open KILN database: %s.",
     " QRBService: Failed to open KILN database: %s.\n", " QRBService: Failed to open KILN database: first.\n"},
    {"ClearForm2", 2, "ServiceLoader", "%s %s", "Cannot load %s: %s", " ServiceLoader: Cannot load %s: %s\n",
     " ServiceLoader: Cannot load first: second\n"},
    {"ClearFormMinus1", -1, "QRBService", "%s", "abc", " QRBService: abc\n", " QRBService: abc\n"},
    {"ForcedClearUnderForm1", 1, "QRBService", kForceClearForm, "Failed to read %s.",
     " QRBService: Failed to read %s.\n", " QRBService: Failed to read first.\n"},
    {"ClearNullCategory", 0, nullptr, "%s", "Missing %s", " <undefined>: Missing %s\n",
     " <undefined>: Missing first\n"},
    {"ClearNullArgsFormat", 0, "QRBService", nullptr, "Missing %s", " QRBService: Missing %s\n",
     " QRBService: Missing first\n"},
    {"ClearEmptyMessage", 0, "QRBService", "%s", "", " QRBService: \n", " QRBService: \n"},
    {"Obscured", 1, "QRBService", "%s", "abc", " /QRBService0000026499/ %s\n", " /QRBService0000026499/ first\n"},
    {"ObscuredTwoValues", 1, "ServiceLoader", "%s %s", "Failed to open KILN database: %s.",
     " /ServiceLoader0111609230/ %s %s\n", " /ServiceLoader0111609230/ first second\n"},
    {"ObscuredNullArgsFormat", 1, "QRBService", nullptr, "abc", " /QRBService0000026499/ \n",
     " /QRBService0000026499/ \n"},
    {"ObscuredNullCategory", 1, nullptr, "%s", "abc", " /<undefined>0000026499/ %s\n",
     " /<undefined>0000026499/ first\n"},
    {"ObscuredEmptyMessage", 1, "QRBService", "%s", "", " /QRBService0000000000/ %s\n",
     " /QRBService0000000000/ first\n"},
    {"ObscuredHighByte", 1, "QRBService", nullptr, "\xE9", " /QRBService0268435225/ \n", " /QRBService0268435225/ \n"},
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class LineForm : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineForm, SinkReceivesTheLineByteForByte) {
    const LineCase& c = GetParam();
    CapturingSink sink;
    ScopedLogger installed(sink, 5, c.form);
    MarkPrefixBuffer();

    LogMessage(c.category, 2, c.argsFormat, c.messageFormat, "first", "second");

    const std::string prefix = PrefixBufferText();
    ASSERT_NE(prefix, "untouched");
    ASSERT_EQ(sink.rawLines.size(), 1u);
    EXPECT_EQ(sink.rawLines[0], prefix + c.rawTail);
    EXPECT_EQ(sink.lines[0], prefix + c.expandedTail);
}

INSTANTIATE_TEST_SUITE_P(Diagnostics, LineForm, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase>& param) { return param.param.name; });

// The whole line, prefix included, read without the prefix buffer: two spaces stand between "]" and the rest.
TEST(LogLine, WholeLinesHaveTheirShape) {
    struct Case {
        std::int32_t form;
        const char* rest;
    };
    const Case cases[] = {{0, " QRBService: abc\n"}, {1, " /QRBService0000026499/ %s\n"}};
    const std::string head = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \[)" + std::to_string(ProcessId()) + R"(\] )";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        CapturingSink sink;
        ScopedLogger installed(sink, 0, c.form);
        LogMessage("QRBService", 0, "%s", "abc", "value");
        ASSERT_EQ(sink.rawLines.size(), 1u);
        const std::string& line = sink.rawLines[0];
        const std::string rest = c.rest;
        ASSERT_GT(line.size(), rest.size());
        EXPECT_EQ(line.substr(line.size() - rest.size()), rest);
        EXPECT_TRUE(std::regex_match(line.substr(0, line.size() - rest.size()), std::regex(head))) << line;
    }
}

// ---- the threshold ---------------------------------------------------------------------------------------

TEST(LogThreshold, ComparesLevelsAsSignedNumbers) {
    struct Case {
        std::int32_t threshold;
        std::int32_t level;
        bool written;
    };
    const Case cases[] = {
        {0, 0, true},       {0, 1, false},      {0, -1, true},       {-1, 0, false},
        {5, 5, true},       {5, 6, false},      {5, 2, true},        {-3, -3, true},
        {-3, -2, false},    {0, kMin, true},    {kMin, kMin, true},  {kMin, kMin + 1, false},
        {kMax, kMax, true}, {kMax, kMin, true}, {kMin, kMax, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("threshold " + std::to_string(c.threshold) + ", level " + std::to_string(c.level));
        CapturingSink sink;
        ScopedLogger installed(sink, c.threshold);
        LogMessage("QRBService", c.level, nullptr, "message");
        EXPECT_EQ(sink.rawLines.size(), c.written ? 1u : 0u);
    }
}

// ---- calls without effect --------------------------------------------------------------------------------

TEST(LogState, StartsWithNothingInstalledClearFormAndThresholdZero) {
    EXPECT_EQ(activeLogger, nullptr);
    EXPECT_EQ(logForm, 0);
    EXPECT_EQ(logThreshold, 0);
}

struct RejectedCall {
    const char* category;
    std::int32_t level;
    const char* argsFormat;
    const char* messageFormat;
};

void ExpectNoTrace(const RejectedCall& call) {
    MarkPrefixBuffer();
    const long long bytesBefore = testkit::ArmedAllocations::BytesInUse();
    {
        testkit::ArmedAllocations counted;
        LogMessage(call.category, call.level, call.argsFormat, call.messageFormat, "first", 2);
        EXPECT_EQ(counted.Count(), 0u);
    }
    EXPECT_EQ(testkit::ArmedAllocations::BytesInUse(), bytesBefore);
    EXPECT_EQ(PrefixBufferText(), "untouched");
}

// Whatever the form and threshold say, and whatever the arguments, nothing happens while no logger is installed.
TEST(LogState, WithoutLoggerEveryCallLeavesNoTrace) {
    ASSERT_EQ(activeLogger, nullptr);
    const RejectedCall calls[] = {
        {"QRBService", 2, "%s", "Failed to open KILN database: %s."},
        {"QRBService", kMin, nullptr, "message"},
        {nullptr, 0, kForceClearForm, "message %s"},
        {nullptr, 0, nullptr, nullptr},
        {"ServiceLoader", kMax, "%s %s", ""},
    };
    for (const std::int32_t form : {0, 1}) {
        logForm = form;
        logThreshold = kMax;
        for (const RejectedCall& call : calls) {
            SCOPED_TRACE(std::string("form ") + std::to_string(form) + ", level " + std::to_string(call.level));
            ExpectNoTrace(call);
        }
    }
    logForm = 0;
    logThreshold = 0;
}

TEST(LogState, InstalledLoggerRejectsHighLevelsAndNullMessageFormats) {
    const RejectedCall calls[] = {
        {"QRBService", 6, "%s", "message %s"},
        {"QRBService", kMax, nullptr, "message"},
        {"QRBService", 2, "%s", nullptr},
        {nullptr, kMin, nullptr, nullptr},
    };
    for (const std::int32_t form : {0, 1}) {
        CapturingSink sink;
        ScopedLogger installed(sink, 5, form);
        for (const RejectedCall& call : calls) {
            SCOPED_TRACE(std::string("form ") + std::to_string(form) + ", level " + std::to_string(call.level));
            ExpectNoTrace(call);
        }
        EXPECT_TRUE(sink.rawLines.empty());
    }
}

// ---- delivery --------------------------------------------------------------------------------------------

// Reads its three values straight from the list it is handed, as any sink may. A sink after it sees all
// the values only if each sink is given a list of its own, positioned at the first value.
class ValueReadingSink : public LogSink {
public:
    void Write(const char* line, va_list args) override {
        linePointers.push_back(line);
        const int first = va_arg(args, int);
        const int second = va_arg(args, int);
        const int third = va_arg(args, int);
        values.push_back({first, second, third});
    }

    std::vector<const char*> linePointers;
    std::vector<std::vector<int>> values;
};

TEST(LogDelivery, EverySinkReceivesTheSameLineAndAllValues) {
    struct Case {
        std::int32_t form;
        const char* expandedTail;
    };
    const Case cases[] = {{0, " QRBService: values 11 22 33\n"}, {1, " /QRBService0000026499/ 11 22 33\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        ValueReadingSink first;
        ValueReadingSink second;
        ValueReadingSink third;
        CapturingSink last;
        ScopedLogger installed(first, 5, c.form);
        installed.logger.sinks = {&first, &second, &third, &last};

        LogMessage("QRBService", 2, "%d %d %d", c.form == 1 ? "abc" : "values %d %d %d", 11, 22, 33);

        for (const ValueReadingSink* sink : {&first, &second, &third}) {
            ASSERT_EQ(sink->values.size(), 1u);
            EXPECT_EQ(sink->values[0], (std::vector<int>{11, 22, 33}));
            EXPECT_EQ(sink->linePointers[0], first.linePointers[0]);  // built once for all sinks
        }
        ASSERT_EQ(last.lines.size(), 1u);
        EXPECT_EQ(last.lines[0], PrefixBufferText() + c.expandedTail);
    }
}

// A written line costs one heap block in the clear form and two in the obscured form, all released again;
// with no sinks the line is still built, so the prefix buffer is rewritten.
TEST(LogDelivery, LoggerWithoutSinksBuildsAndReleasesTheLine) {
    struct Case {
        std::int32_t form;
        const char* argsFormat;
        std::size_t blocks;
    };
    const Case cases[] = {{0, "%s", 1}, {2, nullptr, 1}, {1, kForceClearForm, 1}, {1, "%s", 2}, {1, nullptr, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        CapturingSink unused;
        ScopedLogger installed(unused, 5, c.form);
        installed.logger.sinks.clear();
        MarkPrefixBuffer();
        const long long bytesBefore = testkit::ArmedAllocations::BytesInUse();
        {
            testkit::ArmedAllocations counted;
            LogMessage("QRBService", 2, c.argsFormat, "Failed to open KILN database: %s.", "first");
            EXPECT_EQ(counted.Count(), c.blocks);
        }
        EXPECT_EQ(testkit::ArmedAllocations::BytesInUse(), bytesBefore);
        EXPECT_NE(PrefixBufferText(), "untouched");
        EXPECT_TRUE(unused.rawLines.empty());
    }
}

// A line whose heap block cannot be had is dropped; the caller sees nothing and nothing leaks.
TEST(LogDelivery, LineWithoutHeapBlockIsDropped) {
    struct Case {
        std::int32_t form;
        std::size_t failAt;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("form " + std::to_string(c.form) + ", failing block " + std::to_string(c.failAt));
        CapturingSink sink;
        ScopedLogger installed(sink, 5, c.form);
        const long long bytesBefore = testkit::ArmedAllocations::BytesInUse();
        {
            testkit::ArmedAllocations failing(c.failAt);
            LogMessage("QRBService", 2, "%s", "Failed to open KILN database: %s.", "first");
            EXPECT_TRUE(failing.FailureHappened());
        }
        EXPECT_EQ(testkit::ArmedAllocations::BytesInUse(), bytesBefore);
        EXPECT_TRUE(sink.rawLines.empty());
    }
}

}  // namespace
}  // namespace hollin
