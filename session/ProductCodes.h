// The product codes of a session: the names of the Master store's subdomains, each once, in ascending
// unsigned byte order.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace hollin {

// Ascending unsigned byte order, a code that begins another coming first, each code once. The texts are
// copies, kept in one block in that order, each followed by a NUL, so that walking the codes walks memory;
// they stay where they are until the object goes.
class ProductCodes {
public:
    using const_iterator = std::vector<std::string_view>::const_iterator;

    // Adds a copy of each text of a list ended by a null pointer; a code already present is not added again.
    // On failure (std::bad_alloc) the codes are as they were.
    void Insert(const char* const* list);

    const_iterator begin() const noexcept { return codes.begin(); }
    const_iterator end() const noexcept { return codes.end(); }
    bool empty() const noexcept { return codes.empty(); }
    std::size_t size() const noexcept { return codes.size(); }

private:
    std::unique_ptr<char[]> texts;
    std::vector<std::string_view> codes;  // into texts
};
using ProductCursor = ProductCodes::const_iterator;

}  // namespace hollin
