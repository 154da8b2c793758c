// The log line builder: random categories, formats, levels, thresholds, forms and sinks. Each sink's raw
// line must have the exact byte layout of its form, the expanded line the values in place, and a call that
// is not written must leave no trace, not even a new time-stamp prefix.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/Logger.h"
#include "logsinks/ExpandingSink.h"
#include "platform/Process.h"

using hollin::platform::ProcessId;

namespace {

// Every call passes sixteen values; a text holds at most five placeholders, a line at most ten.
constexpr const char* kValue = "v";

[[noreturn]] void Fail(const char* what, const std::string& got, const std::string& expected) {
    std::fprintf(stderr, "%s\n  got:      [%s]\n  expected: [%s]\n", what, got.c_str(), expected.c_str());
    std::abort();
}

// Bytes of the input as a C text: no NUL, and a '%' only as "%s" or "%%", so that the expanding sink's
// formatting of the line is defined whatever the text holds.
std::string Text(FuzzedDataProvider& in) {
    const std::string bytes = in.ConsumeRandomLengthString(64);
    std::string text;
    int placeholders = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\0') continue;
        if (c != '%') {
            text += c;
        } else if (i + 1 < bytes.size() && bytes[i + 1] == 's' && placeholders < 5) {
            text += "%s";
            ++placeholders;
            ++i;
        } else {
            text += "%%";
        }
    }
    return text;
}

std::optional<std::string> MaybeText(FuzzedDataProvider& in) {
    if (in.ConsumeIntegralInRange(0, 7) == 0) return std::nullopt;
    return Text(in);
}

std::int32_t SmallOrAny(FuzzedDataProvider& in) {
    return in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int32_t>(-3, 8) : in.ConsumeIntegral<std::int32_t>();
}

// The System V ELF hash, over bytes taken as signed.
std::uint32_t ModelHash(const std::string& text) {
    std::uint32_t h = 0;
    for (const unsigned char byte : text) {
        const std::int32_t value = byte < 128 ? byte : static_cast<std::int32_t>(byte) - 256;
        h = h * 16u + static_cast<std::uint32_t>(value);
        if (const std::uint32_t top = h >> 28) {
            h ^= top << 4;
            h &= 0x0FFFFFFFu;
        }
    }
    return h & 0x7FFFFFFFu;
}

std::string TenDigits(std::uint32_t number) {
    std::string digits = std::to_string(number);
    return std::string(10 - digits.size(), '0') + digits;
}

// "%s" takes the value, "%%" gives "%".
std::string Expanded(const std::string& line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '%' && i + 1 < line.size()) {
            out += line[i + 1] == 's' ? kValue : "%";
            ++i;
        } else {
            out += line[i];
        }
    }
    return out;
}

// "YYYY-MM-DD HH:MM:SS [pid] "
bool IsPrefix(const std::string& prefix) {
    const std::string tail = " [" + std::to_string(ProcessId()) + "] ";
    if (prefix.size() != 19 + tail.size() || prefix.compare(19, std::string::npos, tail) != 0) return false;
    for (std::size_t i = 0; i < 19; ++i) {
        const char expected = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
        const bool digit = std::isdigit(static_cast<unsigned char>(prefix[i])) != 0;
        if (expected == '0' ? !digit : prefix[i] != expected) return false;
    }
    return true;
}

char* PrefixBuffer() {
    static char* const buffer = const_cast<char*>(hollin::LogTimePrefix());
    return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool installed = in.ConsumeIntegralInRange(0, 15) != 0;
    const std::int32_t form = SmallOrAny(in);
    const std::int32_t threshold = SmallOrAny(in);
    const std::int32_t level = SmallOrAny(in);
    const auto sinkCount = in.ConsumeIntegralInRange<std::size_t>(0, 3);
    const std::optional<std::string> category = MaybeText(in);
    const int argsChoice = in.ConsumeIntegralInRange(0, 7);  // 0: null, 1: the all-bits-set value, else a text
    const std::string argsText = Text(in);
    const std::optional<std::string> messageFormat = MaybeText(in);

    const char* argsFormat = argsChoice == 0 ? nullptr : argsChoice == 1 ? hollin::kForceClearForm : argsText.c_str();
    std::vector<hollin::CapturingSink> sinks(sinkCount);
    hollin::Logger logger;
    for (hollin::CapturingSink& sink : sinks) logger.sinks.push_back(&sink);
    hollin::activeLogger = installed ? &logger : nullptr;
    hollin::logForm = form;
    hollin::logThreshold = threshold;
    std::memcpy(PrefixBuffer(), "untouched", sizeof "untouched");

    hollin::LogMessage(category ? category->c_str() : nullptr, level, argsFormat,
                       messageFormat ? messageFormat->c_str() : nullptr, kValue, kValue, kValue, kValue, kValue, kValue,
                       kValue, kValue, kValue, kValue, kValue, kValue, kValue, kValue, kValue, kValue);

    hollin::activeLogger = nullptr;
    hollin::logForm = 0;
    hollin::logThreshold = 0;

    const bool written = installed && level <= threshold && messageFormat.has_value();
    const std::string prefix = PrefixBuffer();
    if (!written) {
        if (prefix != "untouched") Fail("a call that is not written built a prefix", prefix, "untouched");
        for (const hollin::CapturingSink& sink : sinks) {
            if (!sink.rawLines.empty()) Fail("a call that is not written reached a sink", sink.rawLines[0], "");
        }
        return 0;
    }
    if (!IsPrefix(prefix)) Fail("the prefix", prefix, "YYYY-MM-DD HH:MM:SS [pid] ");

    const std::string shownCategory = category ? *category : "<undefined>";
    const bool obscured = form == 1 && argsFormat != hollin::kForceClearForm;
    const std::string expected = obscured ? prefix + " /" + shownCategory + TenDigits(ModelHash(*messageFormat)) +
                                                "/ " + (argsFormat != nullptr ? argsText : "") + "\n"
                                          : prefix + " " + shownCategory + ": " + *messageFormat + "\n";
    for (const hollin::CapturingSink& sink : sinks) {
        if (sink.rawLines.size() != 1) Fail("lines a sink received", std::to_string(sink.rawLines.size()), "1");
        if (sink.rawLines[0] != expected)
            Fail(obscured ? "the obscured line" : "the clear line", sink.rawLines[0], expected);
        if (sink.lines[0] != Expanded(expected)) Fail("the expanded line", sink.lines[0], Expanded(expected));
    }
    return 0;
}
