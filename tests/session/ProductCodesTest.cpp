// The product codes of a session: each once, in ascending unsigned byte order whatever the order and the
// repeats of the list they come from, and copies: the list's texts may change or go once they are in.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "session/ProductCodes.h"
#include "session/SessionState.h"
#include "support/AllocationControl.h"

namespace hollin {
namespace {

using Codes = std::vector<std::string>;

// The texts as the database library lists them: a null-terminated array of pointers to them.
std::vector<const char*> AsList(const Codes& texts) {
    std::vector<const char*> list;
    for (const std::string& text : texts) list.push_back(text.c_str());
    list.push_back(nullptr);
    return list;
}

// Inserts each list in turn, as a null-terminated array of its texts, which are overwritten right after.
Codes Collected(const std::vector<Codes>& lists) {
    ProductCodes codes;
    for (Codes list : lists) {
        codes.Insert(AsList(list).data());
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
        {"codes shorter than eight bytes: padding sorts before every byte",
         {{"a\x01", "a", "", "a\x01\x01", "\x01", "a\x01", "ab"}}},
        {"codes of seven and eight bytes that differ in the eighth",
         {{"abcdefgh", "abcdefg", "abcdefgH", "abcdefg\xE9", "abcdefgh", "abcdefg"}}},
        {"all eight bytes shared, differing after them",
         {{"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01\xFF",
           "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x80",
           "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01"}}},
        {"one code alone in its first byte", {{"{b", "{a", "|", "{a", "{"}}},
        {"added to the codes already there", {{"c", "a", "e"}, {"d", "c", "b", "a"}}},
        {"repeats of the codes already there and among themselves",
         {{"b", "\x80"}, {"\x80", "a", "\x80", "b", "c", "a"}}},
        {"an empty list added to codes", {{"b", "a"}, {}}},
        {"codes added to the empty code", {{"", "z"}, {"", "a"}}},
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

// An insert takes a few blocks, as many for two thousand codes as for three, and when any of them cannot be had
// it throws with the codes as they were, in the same place.
TEST(ProductCodes, AnInsertTakesAFewBlocksAndOnFailureChangesNothing) {
    const auto allocationsOf = [](const Codes& texts) {
        const std::vector<const char*> list = AsList(texts);
        ProductCodes codes;
        const testkit::ArmedAllocations counting;
        codes.Insert(list.data());
        return counting.Count();
    };
    Codes many;
    for (int i = 0; i < 2000; ++i) many.push_back(std::to_string(i * 7919 % 1000));
    const std::size_t allocations = allocationsOf({"c", "a", "b"});
    EXPECT_LE(allocations, 6u);
    EXPECT_EQ(allocationsOf(many), allocations);

    const Codes before = {"b", "d"};
    const Codes added = {"a", "d", "c"};
    const std::vector<const char*> list = AsList(added);
    for (std::size_t k = 1; k <= allocations; ++k) {
        SCOPED_TRACE("failing allocation " + std::to_string(k));
        ProductCodes codes;
        codes.Insert(AsList(before).data());
        const char* const first = codes.begin()->data();
        {
            const testkit::ArmedAllocations failing(k);
            EXPECT_THROW(codes.Insert(list.data()), std::bad_alloc);
            EXPECT_TRUE(failing.FailureHappened());
        }
        EXPECT_EQ(Codes(codes.begin(), codes.end()), before);
        EXPECT_EQ(codes.begin()->data(), first);
    }
}

// Random codes over a few bytes, low and high, with common stems of up to nine bytes, so that many are alike in
// their first eight bytes, many begin others, and some are repeated within a list and from one list to the next.
TEST(ProductCodes, RandomCodesComeOutAsAnOrderedSetOfThem) {
    const std::string stems[] = {"", "{", "{1234567", "{1234567-", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "abcdefgh"};
    const char bytes[] = {'\x01', '-', 'A', 'B', 'a', 'b', '\x7F', '\x80', '\xC3', '\xFF'};
    std::mt19937 random(20261225);
    std::vector<Codes> lists(3);
    for (Codes& list : lists) {
        for (int i = 0; i < 2000; ++i) {
            std::string code = stems[random() % std::size(stems)];
            for (unsigned n = random() % 4; n > 0; --n) code += bytes[random() % std::size(bytes)];
            list.push_back(code);
        }
    }
    EXPECT_EQ(Collected(lists), Expected(lists));
}

}  // namespace
}  // namespace hollin
