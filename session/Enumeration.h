// The working call of the library: the body of hollin_GetNext, and the product folder it hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tarsel_hollin.h"

namespace hollin {

// The body of hollin_GetNext, inside the exported frame: fills the record with the next product that
// qualifies and returns 1, or returns 0.
std::uint8_t NextRecord(UpdateRecord* record);

// The folder before the path's second-to-last backslash, or the whole path when it has fewer than two.
std::string ProductFolder(const std::string& configPath);
// The folder's length: it is always the beginning of the path.
std::size_t ProductFolderLength(std::string_view configPath);

}  // namespace hollin
