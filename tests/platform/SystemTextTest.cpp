// The loader's text helpers: names to the system's UTF-16, and the system's error texts back to 8 bits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SystemText.h"

namespace hollin::platform {
namespace {

// Each number becomes one code unit, so a character above U+FFFF has to be given as its two
// surrogates. A 0 is kept like any other unit.
std::basic_string<WCHAR> Units(std::initializer_list<unsigned> units) {
    std::basic_string<WCHAR> text;
    for (unsigned unit : units) text.push_back(static_cast<WCHAR>(unit));
    return text;
}

TEST(Utf8ToWide, ConvertsUpToAndWithTheTerminatingNul) {
    struct Case {
        const char* label;
        const char* text;
        std::basic_string<WCHAR> units;  // without the terminating NUL
    };
    // U+1F600 shows the surrogate arithmetic: less 0x10000 it is 0xF600, whose upper bits 0x3D
    // give 0xD83D and whose low ten bits 0x200 give 0xDE00. In the invalid case 0xFF can start no
    // sequence and the final 0xC3 lacks its second byte; each becomes one U+FFFD.
    const Case cases[] = {
        {"ascii name", "tarsel_kiln.dll",
         Units({'t', 'a', 'r', 's', 'e', 'l', '_', 'k', 'i', 'l', 'n', '.', 'd', 'l', 'l'})},
        {"path with backslashes", "C:\\a\\b", Units({'C', ':', '\\', 'a', '\\', 'b'})},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", Units({0xE9, 0x20AC, 0xD83D, 0xDE00})},
        {"invalid bytes become the replacement character", "\x61\xFF\x62\xC3", Units({'a', 0xFFFD, 'b', 0xFFFD})},
        {"empty", "", Units({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::unique_ptr<WCHAR[]> wide = Utf8ToWide(c.text);
        ASSERT_NE(wide, nullptr);
        // The string is built from the bare pointer and so reads up to the first NUL, which makes
        // this comparison depend on the terminator too.
        EXPECT_EQ(std::basic_string<WCHAR>(wide.get()), c.units);
    }
}

TEST(SystemErrorText, GivesTheSystemsTextAndClearsTheLastError) {
    // The last error is the input here: SystemErrorText takes no argument.
    SetLastError(ERROR_MOD_NOT_FOUND);
    const SystemText text = SystemErrorText();
    EXPECT_EQ(GetLastError(), 0u);
    ASSERT_NE(text, nullptr);
#if defined(_WIN32)
    EXPECT_EQ(SystemTextToUtf8(text.get()), "Module not found.");
#else
    EXPECT_EQ(SystemTextToUtf8(text.get()), "The specified module could not be found.");
#endif
}

#if !defined(_WIN32)
// The stand-in has texts only for the numbers it sets itself; the system has one for every number.
TEST(SystemErrorText, IsNullWhenTheSystemHasNoText) {
    SetLastError(12345);
    EXPECT_EQ(SystemErrorText(), nullptr);
    // The last error is cleared even when no text came back.
    EXPECT_EQ(GetLastError(), 0u);
}
#endif

TEST(SystemTextToUtf8, GivesUtf8WithoutTheTrailingLineBreak) {
    struct Case {
        const char* label;
        std::basic_string<WCHAR> text;
        std::string utf8;
    };
    // Only a break at the very end goes, whether "\r\n" or a lone "\n": "a\r\nb\n" keeps its inner
    // break and loses the last one.
    const Case cases[] = {
        {"a system text", Units({'N', 'o', '.', '\r', '\n'}), "No."},
        {"line breaks inside stay", Units({'a', '\r', '\n', 'b', '\n'}), "a\r\nb"},
        {"no line break", Units({'a', 'b'}), "ab"},
        {"two, three and four bytes", Units({0xE9, 0x20AC, 0xD83D, 0xDE00}), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a lone surrogate becomes the replacement character", Units({0xD83D, 'a', 0xDE00}),
         "\xEF\xBF\xBD\x61\xEF\xBF\xBD"},
        {"empty", Units({}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SystemTextToUtf8(c.text.c_str()), c.utf8);
    }
}

// Paths and arguments, both ways: a path that is not UTF-8 names no file, and a lone surrogate (which no
// UTF-8 text can name) becomes U+FFFD.
TEST(PathToWide, IsStrictAndWideToUtf8GivesItBack) {
    struct Case {
        const char* label;
        std::string utf8;
        std::basic_string<WCHAR> units;
    };
    const Case cases[] = {
        {"a Windows path", "C:\\a b\\c.dll", Units({'C', ':', '\\', 'a', ' ', 'b', '\\', 'c', '.', 'd', 'l', 'l'})},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", Units({0xE9, 0x20AC, 0xD83D, 0xDE00})},
        {"an embedded NUL", std::string("a\0b", 3), Units({'a', 0, 'b'})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(PathToWide(c.utf8), c.units);
        EXPECT_EQ(WideToUtf8(c.units), c.utf8);
        EXPECT_EQ(WideToUtf8(c.units.data(), c.units.size()), c.utf8);
    }
    // An empty result stands for refusal, where Utf8ToWide would put U+FFFD. The last text, ED A0
    // 80, would decode to the surrogate 0xD800, which UTF-8 does not allow.
    for (const std::string& invalid :
         {std::string(), std::string("a\xFF"), std::string("\xC3"), std::string("\xED\xA0\x80")}) {
        SCOPED_TRACE(invalid);
        EXPECT_EQ(PathToWide(invalid), WideString());
    }
    // The expected literal is split before "b" because b is a hex digit and would otherwise be
    // read as part of the \xBD escape.
    EXPECT_EQ(WideToUtf8(Units({'a', 0xD800, 'b', 0xDC00})),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_EQ(WideToUtf8(Units({0xDBFF})), "\xEF\xBF\xBD");  // a high surrogate at the end
}

}  // namespace
}  // namespace hollin::platform
