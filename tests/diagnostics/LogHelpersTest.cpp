// The pieces a log line is built from: the message identifier, the time-stamp prefix and the bounded
// string operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <regex>
#include <string>

#include "diagnostics/Logger.h"
#include "platform/Process.h"

namespace hollin {
namespace {

// ---- the message identifier ------------------------------------------------------------------------------

TEST(MessageFormatHash, SignExtendsBytesAndStaysBelow2To28) {
    struct Case {
        std::string bytes;
        std::int32_t hash;
    };
    const Case cases[] = {
        {"abc", 26499},
        {"\xE9", 268435225},  // the zero-extending hash would give 233
        {"", 0},
        {"ab", 1650},
        {std::string("ab\0c", 4), 422499},  // the length counts, not the first NUL
        {"\xFF\x80"
         "a",
         268372113},
        {"Caf\xC3\xA9", 4813273},
        {"Failed to open KILN database: %s.", 111609230},  // long enough to fold the top bits back in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(MessageFormatHash(c.bytes.data(), c.bytes.size()), c.hash);
    }
    EXPECT_EQ(MessageFormatHash("abc", 2), 1650);
    EXPECT_EQ(MessageFormatHash(nullptr, 0), 0);
}

// ---- the time-stamp prefix -------------------------------------------------------------------------------

using platform::ProcessId;

std::string LocalTimeText(std::time_t when) {
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::localtime(&when));
    return text;
}

TEST(LogTimePrefix, IsLocalDateAndTimeThenProcessIdInBrackets) {
    const std::string before = LocalTimeText(std::time(nullptr));
    const std::string prefix = LogTimePrefix();
    const std::string after = LocalTimeText(std::time(nullptr));

    std::smatch parts;
    ASSERT_TRUE(std::regex_match(prefix, parts, std::regex(R"((\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}) \[(-?\d+)\] )")))
        << prefix;
    EXPECT_EQ(std::stol(parts[2].str()), ProcessId());
    // Texts of this form order as the times they show.
    EXPECT_LE(before, parts[1].str());
    EXPECT_LE(parts[1].str(), after);
}

TEST(LogTimePrefix, FillsTheOneSharedBuffer) {
    const char* first = LogTimePrefix();
    EXPECT_EQ(LogTimePrefix(), first);
}

// ---- bounded string operations ---------------------------------------------------------------------------

// A destination of `size` bytes inside a larger array filled with '#', so that any byte written past the
// destination shows.
struct Guarded {
    static constexpr std::size_t kCapacity = 24;
    std::array<char, kCapacity> bytes;

    explicit Guarded(const std::string& start = "") {
        bytes.fill('#');
        std::copy(start.begin(), start.end(), bytes.begin());
    }

    char* data() { return bytes.data(); }
    std::string Text() const { return std::string(bytes.data(), kCapacity); }
};

// `written` followed by the untouched '#' bytes up to the guard array's end.
std::string Expect(const std::string& written) {
    return written + std::string(Guarded::kCapacity - written.size(), '#');
}

using namespace std::string_literals;

TEST(SafeCopy, CopiesAtMostCountPadsToCountAndNeverPassesSize) {
    struct Case {
        std::size_t size;
        std::string source;
        std::size_t count;
        std::string written;
    };
    const Case cases[] = {
        {8, "abc", 3, "abc\0"s},
        {8, "abcdef", 2, "ab\0"s},
        {8, "abc", 0, "\0"s},
        {8, "abc", 5, "abc\0\0"s},         // padded up to count
        {8, "abc", 20, "abc\0\0\0\0\0"s},  // padded up to the end of the destination
        {8, "", 3, "\0\0\0"s},
        {4, "abcdef", 6, "abc\0"s},  // cut to size - 1
        {4, "abc", 3, "abc\0"s},     // exactly fits
        {1, "abc", 3, "\0"s},
        {0, "abc", 3, ""s},  // no room at all: nothing written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", source \"" + c.source + "\", count " +
                     std::to_string(c.count));
        Guarded destination;
        EXPECT_EQ(SafeCopy(destination.data(), c.size, c.source.c_str(), c.count), destination.data());
        EXPECT_EQ(destination.Text(), Expect(c.written));
    }
}

TEST(SafeAppend, AppendsAtMostCountAfterTheTextAndNeverPassesSize) {
    struct Case {
        std::size_t size;
        std::string start;  // the destination's text, with its NUL
        std::string source;
        std::size_t count;
        std::string written;
    };
    const Case cases[] = {
        {8, "ab\0"s, "cd", 2, "abcd\0"s},    // the whole source
        {8, "ab\0"s, "cdef", 2, "abcd\0"s},  // cut to count
        {8, "ab\0"s, "cd", 10, "abcd\0"s},   // no padding
        {8, "ab\0"s, "cd", 0, "ab\0"s},      // nothing to append
        {8, "\0"s, "abc", 3, "abc\0"s},      // onto an empty text
        {5, "ab\0"s, "cdef", 4, "abcd\0"s},  // cut to size - 1
        {5, "ab\0"s, "cd", 2, "abcd\0"s},    // exactly fits
        {3, "ab\0"s, "cd", 2, "ab\0"s},      // already full
        {0, "ab\0"s, "cd", 2, "ab\0"s},      // no room at all: nothing written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", source \"" + c.source + "\", count " +
                     std::to_string(c.count));
        Guarded destination(c.start);
        EXPECT_EQ(SafeAppend(destination.data(), c.size, c.source.c_str(), c.count), destination.data());
        EXPECT_EQ(destination.Text(), Expect(c.written));
    }
}

// Only the text and its NUL are asserted inside the destination; nothing past `size` may change.
TEST(SafeFormat, CutsToSizeMinusOneAndAlwaysEndsWithNul) {
    struct Case {
        std::size_t size;
        std::string text;
    };
    const auto check = [](const Case& c, Guarded& destination) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        const std::string all = destination.Text();
        EXPECT_EQ(all.substr(c.size), Expect("").substr(c.size));
        if (c.size == 0) return;
        EXPECT_EQ(all.substr(0, c.text.size() + 1), c.text + '\0');
    };
    for (const Case& c : {Case{8, "ab-42"}, Case{6, "ab-42"}, Case{4, "ab-"}, Case{1, ""}, Case{0, ""}}) {
        Guarded destination;
        SafeFormat(destination.data(), c.size, "%s-%d", "ab", 42);
        check(c, destination);
    }
    // the category and identifier of an obscured line, in a buffer of exactly their size
    Guarded destination;
    SafeFormat(destination.data(), 14, "%s%010ld", "QRB", 26499L);
    check(Case{14, "QRB0000026499"}, destination);
}

}  // namespace
}  // namespace hollin
