#pragma once

#include <cstdint>

namespace hollin {

// The constant English text of a database library result code; never null. Codes outside 0..17,
// negative ones included, give "KILN unknown error".
const char* ResultCodeText(std::int32_t code);

}  // namespace hollin
