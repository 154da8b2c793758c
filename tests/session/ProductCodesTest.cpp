// The product codes of a session: each once, in ascending unsigned byte order whatever the order and the
// repeats of the list they come from, and copies: the list's texts may change or go once they are in.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "session/ProductCodes.h"
#include "session/SessionState.h"

namespace hollin {
namespace {

using Codes = std::vector<std::string>;

// Inserts each list in turn, as a null-terminated array of its texts, which are overwritten right after.
Codes Collected(const std::vector<Codes>& lists) {
    ProductCodes codes;
    for (Codes list : lists) {
        std::vector<const char*> entries;
        for (const std::string& text : list) entries.push_back(text.c_str());
        entries.push_back(nullptr);
        codes.Insert(entries.data());
        for (std::string& text : list) text.assign(text.size(), '#');
    }
    Codes texts;
    for (const std::string_view code : codes) {
        EXPECT_EQ(*(code.data() + code.size()), '\0') << code;  // handed to the database library as it stands
        texts.emplace_back(code);
    }
    EXPECT_EQ(codes.size(), texts.size());
    EXPECT_EQ(codes.empty(), texts.empty());
    return texts;
}

// What the codes must be: std::string orders by unsigned bytes, a code that begins another first.
Codes Expected(const std::vector<Codes>& lists) {
    std::set<std::string> codes;
    for (const Codes& list : lists) codes.insert(list.begin(), list.end());
    return Codes(codes.begin(), codes.end());
}

TEST(ProductCodes, AreEachOnceInUnsignedByteOrder) {
    struct Case {
        const char* what;
        std::vector<Codes> lists;
    };
    const Case cases[] = {
        {"an empty list", {{}}},
        {"repeats", {{"b", "a", "b", "a", "b"}}},
        {"a code that begins another comes first", {{"abcdefghij", "abcdefgh", "abcdefghi", "abc", "abcdefghij"}}},
        {"codes alike in their first eight bytes", {{"{1234567-B}", "{1234567-A}", "{1234567-AB}", "{1234567-A}"}}},
        {"bytes above 127 after the others",
         {{"\xC3\xA9", "z", "\x80", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
           "\x7F"}}},
        {"letter case", {{"a", "B", "A", "b"}}},
        {"the empty code", {{"x", "", "", "y"}}},
        {"added to the codes already there", {{"c", "a"}, {"d", "c", "b", "a"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Collected(c.lists), Expected(c.lists));
    }
}

// Many GUID-like codes in no order, with repeats and with groups alike in their first eight bytes.
TEST(ProductCodes, ManyCodesComeOutAsAnOrderedSetOfThem) {
    std::mt19937 random(20241222);
    Codes list;
    for (int i = 0; i < 20000; ++i) {
        char text[40];
        const unsigned group = random() % 64;  // a few leading digits, so that prefixes repeat
        std::snprintf(text, sizeof text, "{%07X-%04X-%08X}", group, static_cast<unsigned>(random() % 0x10000),
                      static_cast<unsigned>(random()));
        list.emplace_back(text);
        if (i % 7 == 0) list.push_back(list[random() % list.size()]);
    }
    EXPECT_EQ(Collected({list}), Expected({list}));
}

}  // namespace
}  // namespace hollin
