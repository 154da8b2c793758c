#pragma once

#include <string>

namespace hollin::testing {

// The build-tree directory that holds the stand-in database library, in the form the system's callers
// pass directories (native paths natively, Windows paths under Wine).
std::string KilnStandinDirectory();

}  // namespace hollin::testing
