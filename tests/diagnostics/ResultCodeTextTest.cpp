// The constant texts of the database library's result codes, and every value outside the table.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "diagnostics/ResultCodes.h"

namespace hollin {
namespace {

// One row of the table: a code and the exact text it must give. The text is a literal with static
// storage, so a row can keep the plain pointer.
struct CodeCase {
    std::int32_t code;
    const char* text;
};

// Codes 0 to 17 have texts of their own. From 18 on, and for negative codes, one shared text is
// expected. Row -17 shows that the sign counts, since 17 has its own text, and the two limits
// cover both ends of the 32-bit range.
const CodeCase kCodes[] = {
    {0, "No Error"},
    {1, "KILN initialization error"},
    {2, "KILN de-initialization error"},
    {3, "KILN memory error"},
    {4, "KILN disk error"},
    {5, "KILN resource missing or damaged error"},
    {6, "KILN schema constraint violation error"},
    {7, "KILN record already exists error"},
    {8, "KILN record not found error"},
    {9, "KILN invalid session error"},
    {10, "KILN parameter error"},
    {11, "KILN authorization error"},
    {12, "KILN internal error"},
    {13, "KILN incompatible schema error"},
    {14, "KILN lock timeout error"},
    {15, "KILN thread error"},
    {16, "KILN conflicting payload install error"},
    {17, "KILN upgrade payload not found error"},
    {18, "KILN unknown error"},
    {19, "KILN unknown error"},
    {1000, "KILN unknown error"},
    {std::numeric_limits<std::int32_t>::max(), "KILN unknown error"},
    {-1, "KILN unknown error"},
    {-17, "KILN unknown error"},
    {std::numeric_limits<std::int32_t>::min(), "KILN unknown error"},
};

TEST(ResultCodeText, GivesTheTextOfEveryCode) {
    for (const CodeCase& c : kCodes) {
        SCOPED_TRACE(c.code);
        const char* text = ResultCodeText(c.code);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
        // EXPECT_EQ on two const char pointers compares addresses, whereas EXPECT_STREQ above
        // compares characters.
        EXPECT_EQ(ResultCodeText(c.code), text);  // the same constant text on every call
    }
}

}  // namespace
}  // namespace hollin
