#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "session/ProductCodes.h"

namespace hollin {

namespace {

// The first eight bytes as one number, in the order of unsigned byte comparison; a shorter text is padded
// with zeros, which sort before any byte of a text. Most codes differ there, so that sorting seldom reads
// the texts themselves.
std::uint64_t SortPrefix(const char* text) {
    std::uint64_t prefix = 0;
    std::size_t i = 0;
    for (; i < 8 && text[i] != '\0'; ++i) prefix = (prefix << 8) | static_cast<unsigned char>(text[i]);
    return i == 0 ? 0 : prefix << (8 * (8 - i));
}

struct SortEntry {
    std::uint64_t prefix;
    const char* text;
};

// Ascending unsigned byte order: by the first eight bytes as one number, then by the whole texts (strcmp
// compares bytes as unsigned). A radix sort of the prefixes was measured at 1.1 to 1.4 times faster on this
// step alone, which is a few per cent of a session: not worth its code.
bool Before(const SortEntry& a, const SortEntry& b) {
    return a.prefix != b.prefix ? a.prefix < b.prefix : std::strcmp(a.text, b.text) < 0;
}

}  // namespace

void ProductCodes::Insert(const char* const* list) {
    std::vector<SortEntry> entries;
    std::size_t count = codes.size();
    for (const char* const* entry = list; *entry != nullptr; ++entry) ++count;
    entries.reserve(count);
    for (const std::string_view code : codes) entries.push_back({SortPrefix(code.data()), code.data()});
    for (const char* const* entry = list; *entry != nullptr; ++entry) entries.push_back({SortPrefix(*entry), *entry});
    std::sort(entries.begin(), entries.end(), Before);
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const SortEntry& a, const SortEntry& b) {
                                  return a.prefix == b.prefix && std::strcmp(a.text, b.text) == 0;
                              }),
                  entries.end());

    std::vector<std::string_view> newCodes;
    newCodes.reserve(entries.size());
    std::size_t size = 0;
    for (const SortEntry& entry : entries) {
        newCodes.emplace_back(entry.text);
        size += newCodes.back().size() + 1;
    }
    std::unique_ptr<char[]> newTexts(size > 0 ? new char[size] : nullptr);
    char* next = newTexts.get();
    for (std::string_view& code : newCodes) {
        std::memcpy(next, code.data(), code.size() + 1);  // with its NUL
        code = std::string_view(next, code.size());
        next += code.size() + 1;
    }
    texts = std::move(newTexts);
    codes = std::move(newCodes);
}

}  // namespace hollin
