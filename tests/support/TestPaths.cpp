/*
 * Gives tests a directory path fixed when the program is compiled.
 */
#include "support/TestPaths.h"

namespace hollin::testing {

std::string KilnStandinDirectory() { return HOLLIN_KILN_STANDIN_DIR; }

}  // namespace hollin::testing
