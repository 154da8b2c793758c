/*
 * Turns a database library result code into fixed English text by indexing one table.
 */
#include "diagnostics/ResultCodes.h"

namespace hollin {

namespace {
// The position is the code, so 8 gives "record not found"; inserting or reordering entries would
// shift the later texts.
constexpr const char* kResultTexts[] = {
    "No Error",
    "KILN initialization error",
    "KILN de-initialization error",
    "KILN memory error",
    "KILN disk error",
    "KILN resource missing or damaged error",
    "KILN schema constraint violation error",
    "KILN record already exists error",
    "KILN record not found error",
    "KILN invalid session error",
    "KILN parameter error",
    "KILN authorization error",
    "KILN internal error",
    "KILN incompatible schema error",
    "KILN lock timeout error",
    "KILN thread error",
    "KILN conflicting payload install error",
    "KILN upgrade payload not found error",
};
// Derived from the table, 18 entries giving 17, so the bound follows when a text is appended.
constexpr std::uint32_t kLastKnownCode = sizeof(kResultTexts) / sizeof(kResultTexts[0]) - 1;
}  // namespace

const char* ResultCodeText(std::int32_t code) {
    // One unsigned comparison sends every negative code to the unknown text as well.
    const auto index = static_cast<std::uint32_t>(code);
    // For example, -1 becomes 4294967295, above 17, and the table is not read.
    return index <= kLastKnownCode ? kResultTexts[index] : "KILN unknown error";
}

}  // namespace hollin
